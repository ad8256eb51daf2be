#pragma once

// "起動終了操作": the operations panel. Every event goes to PanelLogic.

#include <QDialog>

#include "Panel.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zetrin::scheduler {

class SchedulerModule;
class Tray;

class Form4 : public QDialog, public PanelView {
  Q_OBJECT
 public:
  Form4(SchedulerModule& module, Tray& tray, QWidget* parent = nullptr);

  // The panel's load: shows the current values and centres it on the screen.
  void Load();
  PanelLogic& Logic() { return logic_; }

  // PanelView
  void SetEndTimeText(const QString& text) override;
  void SetNextStartText(const QString& text) override;
  QString DayClassText() const override;
  void SetDayClassText(const QString& text) override;
  void SetAbsenceToggleEnabled(bool enabled) override;
  void SetWakeCheckText(const QString& text) override;
  void KeepTimeBox(TimeBox box, const QString& why) override;
  bool DayListVisible() const override;
  void RefillDayListToday() override;
  void ShowDayListBeside() override;

  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
  // The last wake-up check, in one line under the buttons.
  QLabel* Label9;
  QLineEdit *Text1, *Text2;
  QPushButton *Command1, *Command2, *Command3, *Command4, *Command5, *Command6, *Command8,
      *Command9, *Command10, *Command11;

 private:
  QLabel* AddLabel(const char* name, const QString& text, int left, int top, int width);
  QPushButton* AddButton(const char* name, const QString& text, int left, int top, int width,
                         int height);

  Tray& tray_;
  PanelLogic logic_;
};

}  // namespace zetrin::scheduler
