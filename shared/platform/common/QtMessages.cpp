#include "QtMessages.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace zetrin::platform {
namespace {

void ArmAutoClose(QMessageBox& box, QAbstractButton* button, int ms) {
  if (ms < 0) return;
  QPointer<QAbstractButton> target(button);
  QTimer::singleShot(ms, &box, [target] {
    if (target) target->click();
  });
}

}  // namespace

void QtMessageService::Show(const QString& title, const QString& text) {
  if (before_show) before_show(text);
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  ArmAutoClose(box, ok, auto_close_ms_);
  box.exec();
}

bool QtMessageService::AskYesNo(const QString& title, const QString& text) {
  if (before_show) before_show(text);
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton);
  QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  ArmAutoClose(box, yes, auto_close_ms_);
  box.exec();
  return box.clickedButton() == yes;
}

}  // namespace zetrin::platform
