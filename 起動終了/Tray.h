#pragma once

// The scheduler's notification-area icon, its popup menu `mnu` and the windows
// the menu opens. The icon is the only way the operator reaches the scheduler.
//
// The menu goes with the icon as its context menu, so every host shows it on
// a right click: a StatusNotifierItem host reads it over D-Bus and opens it
// itself (many never ask the item for its menu), an XEmbed tray gets it popped
// up on the right-button press. A host that asks the item for its context menu
// instead gets it popped up here. A left click or a double click opens nothing.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include "SchedulerWindows.h"

class QAction;
class QMenu;

namespace zetrin::scheduler {

class Form4;
class Form5;
class SchedulerModule;

class Tray : public QObject, public TrayIconView {
  Q_OBJECT
 public:
  explicit Tray(SchedulerModule& module, QObject* parent = nullptr);
  ~Tray() override;

  // Adds the icon, drawn afresh, with the tooltip; Remove takes it away (nothing
  // when it is not shown). The module's UpdateTrayIcon and RemoveTrayIcon end here.
  void Show(const QString& tooltip) override;
  void Remove() override;
  bool IsShown() const;
  QString ToolTip() const;

  // The five commands of the menu.
  void OpenPanel();      // mnuTime
  void OpenDayList();    // mnu予定
  void OpenSettings();   // mnuSet
  void ManualShutdown(); // mnuShutDown
  void EndProgram();     // mnuEnd

  // The open windows; DayList(true) loads the list when it is not loaded.
  Form4* Panel() const;
  Form5* DayList(bool load_if_needed);
  // Unloads the panel and the list (the program is ending).
  void CloseWindows();

  QMenu* mnu = nullptr;
  QAction* mnuTime = nullptr;
  QAction* mnu予定 = nullptr;
  QAction* mnuSet = nullptr;
  QAction* mnuShutDown = nullptr;
  QAction* mnuEnd = nullptr;
  QSystemTrayIcon* Icon() const { return icon_; }

 private:
  void OnActivated(QSystemTrayIcon::ActivationReason reason);

  SchedulerModule& module_;
  QSystemTrayIcon* icon_ = nullptr;
  QPointer<Form4> panel_;
  QPointer<Form5> day_list_;
};

}  // namespace zetrin::scheduler
