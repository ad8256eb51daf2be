#pragma once

// Page 3 of the settings editor ("祝日不在設定"): the holiday and absence date
// lists. The form only mirrors EditorModule::page3 and forwards events.

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <array>

#include "EditorModule.h"
#include "EditorWidgets.h"

namespace zetrin::editor {

class Form3 : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidthTwips = 4050;
  static constexpr int kHeightTwips = 4245;

  explicit Form3(EditorModule& module, QWidget* parent = nullptr);
  void Refresh();

  std::array<QRadioButton*, 2> Option1{};
  QListWidget* List1 = nullptr;
  CheckedBox* Text1 = nullptr;
  QPushButton* Command1 = nullptr;
  QPushButton* Command2 = nullptr;
  QPushButton* Command3 = nullptr;
  QPushButton* Command4 = nullptr;
  QPushButton* Command5 = nullptr;  // 祝日の自動入力

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  EditorModule& module_;
};

}  // namespace zetrin::editor
