#pragma once

// What the operations panel does, apart from its widgets: Form4 forwards each
// event here and shows what it is told.

#include <QString>

namespace zetrin::scheduler {

class SchedulerModule;

// What the logic needs of the panel's window (Form4 implements it; tests may
// record it).
class PanelView {
 public:
  virtual ~PanelView() = default;
  virtual void SetEndTimeText(const QString& text) = 0;    // Label3
  virtual void SetNextStartText(const QString& text) = 0;  // Label4
  virtual QString DayClassText() const = 0;                // Label7
  virtual void SetDayClassText(const QString& text) = 0;
  virtual void SetAbsenceToggleEnabled(bool enabled) = 0;  // Command8
  virtual void SetWakeCheckText(const QString& text) = 0;  // Label9, the last wake-up check
  // A time box whose text was refused keeps the focus, marked, with why.
  enum class TimeBox { kEnd, kNextStart };                 // Text1, Text2
  virtual void KeepTimeBox(TimeBox box, const QString& why) = 0;
  // The day schedule list: whether it is shown; select "本日" and refill it;
  // select "本日" and show it right beside the panel.
  virtual bool DayListVisible() const = 0;
  virtual void RefillDayListToday() = 0;
  virtual void ShowDayListBeside() = 0;
};

class PanelLogic {
 public:
  PanelLogic(SchedulerModule& module, PanelView& view) : module_(module), view_(view) {}

  void Load();
  // 再読込: the settings and the plan as they are, the operator's typed times
  // dropped (and told so when there were any).
  void Reload();
  // Shows the module's values as they stand, without loading anything (after a
  // reload that came from outside the panel).
  void ShowCurrent();
  void ChangeEndTime(const QString& typed);      // 変更 of Text1
  void ChangeNextStart(const QString& typed);    // 変更 of Text2
  void ToggleAbsence();                          // 通常　⇔　不在
  void ShowDayList();                            // 本日の予定
  void OpenSettings();                           // 設　　定
  void StopTimer();                              // タイマーの停止
  void ManualShutdown();                         // 手動シャットダウン
  void EndProgram();                             // プログラムの終了

 private:
  // The reload that opening the panel and the absence toggle run: the operator's
  // typed times stay.
  void ReloadKeepingTypedTimes();
  void ShowMessage(const QString& text);
  void Refuse(PanelView::TimeBox box, const QString& why);
  SchedulerModule& module_;
  PanelView& view_;
};

// Starts the settings editor from the scheduler's folder when it is there;
// nothing otherwise. The tray menu's "設定" and the panel's "設　　定".
void StartSettingsEditor(SchedulerModule& module);

}  // namespace zetrin::scheduler
