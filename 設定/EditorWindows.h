#pragma once

// The editor's windows: one page on view at a time, opened and closed as the
// module asks, the file chooser, and the end of the program.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "EditorModule.h"

class QFileDialog;

namespace zetrin::editor {

class Form1;
class Form2;
class Form3;

// Qt's own file chooser "ファイルの選択" for one existing file, whatever the
// desktop offers, so that its texts are the Japanese ones the program loads;
// its columns take the width of their texts.
std::unique_ptr<QFileDialog> CreateFileChooser(QWidget* parent);

class EditorWindows : public EditorHost {
 public:
  explicit EditorWindows(EditorModule& module);
  ~EditorWindows() override;

  // Opens page 1, which loads the whole settings file.
  void Start();

  void RefreshPage(int page) override;
  void OpenPage(int page) override;
  void EndEditor() override;
  std::optional<QString> ChooseFile() override;

  // The file chooser; tests put their own in place of the dialog.
  std::function<std::optional<QString>()> choose_file;

  // The page on view (1, 2, 3), 0 when none; and its window.
  int PageOnView() const { return page_; }
  QWidget* Current() const { return current_; }
  Form1* page1() const;
  Form2* page2() const;
  Form3* page3() const;

 private:
  void CloseCurrent();

  EditorModule& module_;
  QPointer<QWidget> current_;
  int page_ = 0;
};

}  // namespace zetrin::editor
