#include "QtMessages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "DesktopHabits.h"

namespace zetrin::platform {
namespace {

void ArmAutoClose(QMessageBox& box, QAbstractButton* button, int ms) {
  if (ms < 0) return;
  QPointer<QAbstractButton> target(button);
  QTimer::singleShot(ms, &box, [target] {
    if (target) target->click();
  });
}

// A box holds up the window it was opened from (the panel, an editor page), not
// the whole program: the power-off countdown must take 中止 and Esc whatever box
// is open, and a box from the tick or the start-up belongs to no window at all.
void MakeModalToItsWindow(QMessageBox& box) {
  box.setWindowFlags(FixedSizeWindowFlags(Qt::Dialog, false));
  box.setWindowModality(Qt::WindowModal);
  QWidget* owner = QApplication::activeWindow();
  if (owner && (IsOutsideBoxModality(owner) || !owner->isVisible())) owner = nullptr;
  box.winId();
  QWindow* window = box.windowHandle();
  if (!window) return;
  QWindow* owner_window = owner ? owner->windowHandle() : nullptr;
  window->setTransientParent(owner_window);
  if (!owner_window) return;
  // A click on the window it holds up gives that window the window manager's
  // focus, where Qt drops every key: the box takes the keyboard back, as the
  // operator expects of a box that is waiting for an answer.
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &box, [&box, owner_window](QWindow* now) {
    if (now != owner_window || !box.isVisible()) return;
    QTimer::singleShot(0, &box, [&box] {
      box.raise();
      box.activateWindow();
    });
  });
}

}  // namespace

void QtMessageService::Show(const QString& title, const QString& text) {
  if (before_show) before_show(text);
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  MakeModalToItsWindow(box);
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
  MakeModalToItsWindow(box);
  ArmAutoClose(box, yes, auto_close_ms_);
  box.exec();
  return box.clickedButton() == yes;
}

}  // namespace zetrin::platform
