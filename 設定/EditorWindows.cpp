#include "EditorWindows.h"

#include <algorithm>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QGuiApplication>
#include <QScreen>

#include "EditorWidgets.h"
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"

namespace zetrin::editor {

namespace {

void ShowCentred(QWidget* w) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = w->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    w->move(frame.topLeft());
  }
  w->show();
  w->activateWindow();
}

}  // namespace

std::unique_ptr<QFileDialog> CreateFileChooser(QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("ファイルの選択"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  // Wide enough for the name beside the size, kind and date of a file.
  dialog->resize(std::max(dialog->width(), 760), std::max(dialog->height(), 440));
  return dialog;
}

EditorWindows::EditorWindows(EditorModule& module) : module_(module) { module_.SetHost(this); }

EditorWindows::~EditorWindows() {
  module_.SetHost(nullptr);
  CheckedBox::SetChecking(false);
  delete current_;
  CheckedBox::SetChecking(true);
}

void EditorWindows::Start() { OpenPage(1); }

Form1* EditorWindows::page1() const { return page_ == 1 ? static_cast<Form1*>(current_.data()) : nullptr; }
Form2* EditorWindows::page2() const { return page_ == 2 ? static_cast<Form2*>(current_.data()) : nullptr; }
Form3* EditorWindows::page3() const { return page_ == 3 ? static_cast<Form3*>(current_.data()) : nullptr; }

void EditorWindows::RefreshPage(int page) {
  if (page != page_ || !current_) return;
  if (auto* f = page1()) f->Refresh();
  if (auto* f = page2()) f->Refresh();
  if (auto* f = page3()) f->Refresh();
}

// The page that asked is still inside one of its own event handlers, so it is
// hidden now and deleted once that handler has returned.
void EditorWindows::CloseCurrent() {
  if (!current_) return;
  CheckedBox::SetChecking(false);
  current_->hide();
  current_->deleteLater();
  CheckedBox::SetChecking(true);
  current_ = nullptr;
  page_ = 0;
}

void EditorWindows::OpenPage(int page) {
  CloseCurrent();
  QWidget* form = nullptr;
  if (page == 1) form = new Form1(module_);
  if (page == 2) form = new Form2(module_);
  if (page == 3) form = new Form3(module_);
  if (!form) return;
  form->setAttribute(Qt::WA_DeleteOnClose, false);
  current_ = form;
  page_ = page;
  if (page == 1) module_.Form1Load();
  if (page == 2) module_.Form2Load();
  if (page == 3) module_.Form3Load();
  if (module_.Ended() || current_ != form) return;
  RefreshPage(page);
  ShowCentred(form);
}

void EditorWindows::EndEditor() {
  CloseCurrent();
  QCoreApplication::exit(0);
}

std::optional<QString> EditorWindows::ChooseFile() {
  if (choose_file) return choose_file();
  const std::unique_ptr<QFileDialog> dialog = CreateFileChooser(current_);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog->selectedFiles().first();
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace zetrin::editor
