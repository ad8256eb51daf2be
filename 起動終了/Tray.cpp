#include "Tray.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "Form4.h"
#include "Form5.h"
#include "Icon.h"
#include "Module.h"
#include "Panel.h"
#include "PanelStyle.h"
#include "PanelText.h"

namespace zetrin::scheduler {

Tray::Tray(SchedulerModule& module, QObject* parent) : QObject(parent), module_(module) {
  mnu = new QMenu(QStringLiteral("メニュー"));
  mnu->setObjectName(QStringLiteral("mnu"));
  // Names the popup window, so that tools on the desktop can tell it from the others.
  mnu->setWindowTitle(QStringLiteral("メニュー"));
  mnu->setFont(PanelFont());
  auto add = [this](const char* name, const QString& caption, void (Tray::*slot)()) {
    QAction* a = mnu->addAction(caption);
    a->setObjectName(QString::fromUtf8(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  mnuTime = add("mnuTime", QStringLiteral("起動終了操作"), &Tray::OpenPanel);
  mnu予定 = add("mnu予定", QStringLiteral("本日の予定"), &Tray::OpenDayList);
  mnuSet = add("mnuSet", QStringLiteral("設定"), &Tray::OpenSettings);
  mnuShutDown = add("mnuShutDown", QStringLiteral("手動シャットダウン"), &Tray::ManualShutdown);
  mnuEnd = add("mnuEnd", QStringLiteral("プログラムの終了"), &Tray::EndProgram);

  icon_ = new QSystemTrayIcon(this);
  icon_->setContextMenu(mnu);
  connect(icon_, &QSystemTrayIcon::activated, this, &Tray::OnActivated);
}

Tray::~Tray() {
  CloseWindows();
  if (icon_) icon_->hide();
  delete mnu;
}

void Tray::Show(const QString& tooltip) {
  // A fresh icon each time, as if the shell had never seen the old one.
  icon_->setIcon(ProgramIcon());
  icon_->setToolTip(tooltip);
  icon_->show();
  // Notifications come from the icon while it is shown; without it they find another way.
  module_.GetPlatform().Notifications().SetTrayIcon(icon_);
}

void Tray::Remove() {
  module_.GetPlatform().Notifications().SetTrayIcon(nullptr);
  if (icon_->isVisible()) icon_->hide();
}

bool Tray::IsShown() const { return icon_->isVisible(); }
QString Tray::ToolTip() const { return icon_->toolTip(); }

void Tray::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason != QSystemTrayIcon::Context) return;
  // On an XEmbed tray Qt has popped the menu up already; a StatusNotifierItem
  // host that shows the exported menu itself never sends this.
  if (mnu->isVisible()) return;
  mnu->popup(QCursor::pos());
  // With the keyboard the menu answers arrows and Esc; a click elsewhere closes it.
  mnu->activateWindow();
}

void Tray::OpenPanel() {
  if (!panel_) {
    panel_ = new Form4(module_, *this);
    panel_->Load();
    // The load may have ended the program (a settings error) or been closed by then.
    if (!panel_ || module_.ProgramEnded) return;
  }
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
}

Form4* Tray::Panel() const { return panel_; }

Form5* Tray::DayList(bool load_if_needed) {
  if (!day_list_ && load_if_needed) {
    day_list_ = new Form5(module_);
    day_list_->Load();
  }
  return day_list_;
}

void Tray::OpenDayList() {
  if (module_.SettingsLoaded != 1) {
    module_.GetPlatform().Messages().Show(kMessageTitle, kNotLoadedMessage);
    return;
  }
  Form5* list = DayList(true);
  list->show();
  list->raise();
  list->activateWindow();
}

void Tray::OpenSettings() { StartSettingsEditor(module_); }

void Tray::ManualShutdown() { module_.ManualShutdown(); }

void Tray::EndProgram() {
  module_.RemoveTrayIcon();
  module_.EndProgram();
}

void Tray::CloseWindows() {
  delete panel_.data();
  delete day_list_.data();
}

}  // namespace zetrin::scheduler
