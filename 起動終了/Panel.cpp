#include "Panel.h"

#include <QDir>
#include <QFileInfo>

#include "Module.h"
#include "PanelText.h"
#include "ProgramFolder.h"
#include "SettingsNames.h"

namespace zetrin::scheduler {

void PanelLogic::ShowMessage(const QString& text) {
  module_.GetPlatform().Messages().Show(kMessageTitle, text);
}

void PanelLogic::Load() {
  if (module_.TimerStopped == 0) {
    ReloadKeepingTypedTimes();
  } else {
    view_.SetEndTimeText(kTimerStoppedText);
    view_.SetNextStartText(kTimerStoppedText);
  }
  const TimeOfDay now = module_.GetPlatform().Clock().NowTimeOfDay();
  view_.SetAbsenceToggleEnabled(AbsenceToggleEnabled(now, module_.DayBoundary));
  view_.SetWakeCheckText(module_.WakeCheckText.isEmpty() ? kNoWakeCheckText : module_.WakeCheckText);
}

void PanelLogic::Reload() {
  const bool dropped = module_.DropOperatorTimes();
  ReloadKeepingTypedTimes();
  if (dropped && !module_.ProgramEnded) ShowMessage(kOperatorTimesDroppedMessage);
}

void PanelLogic::ReloadKeepingTypedTimes() {
  module_.LoadSettings();
  if (module_.ProgramEnded) return;
  TimeOfDay now = module_.GetPlatform().Clock().NowTimeOfDay();
  view_.SetDayClassText(DayClassLabelText(module_.DayClasses[1], module_.DayClasses[2], now,
                                          module_.DayBoundary, view_.DayClassText()));
  // Restarted before the plan, so that the tooltip the plan shows is no longer "停止中".
  module_.TimerStopped = 0;
  module_.ComputeDayPlan();
  if (module_.ProgramEnded) return;
  // The day plan may have waited on a message: the labels use the time after it.
  const QDateTime now_at = module_.GetPlatform().Clock().LocalNow();
  view_.SetEndTimeText(EndTimeLabelText(now_at, module_.TodayEndAt()));
  view_.SetNextStartText(NextStartLabelText(now_at, module_.NextStartAt()));
  module_.SetTimer1Interval(SchedulerModule::kTickIntervalMs);
  if (view_.DayListVisible()) view_.RefillDayListToday();
}

void PanelLogic::ShowCurrent() {
  const TimeOfDay now = module_.GetPlatform().Clock().NowTimeOfDay();
  view_.SetDayClassText(DayClassLabelText(module_.DayClasses[1], module_.DayClasses[2], now,
                                          module_.DayBoundary, view_.DayClassText()));
  if (module_.TimerStopped == 0) {
    const QDateTime now_at = module_.GetPlatform().Clock().LocalNow();
    view_.SetEndTimeText(EndTimeLabelText(now_at, module_.TodayEndAt()));
    view_.SetNextStartText(NextStartLabelText(now_at, module_.NextStartAt()));
  } else {
    view_.SetEndTimeText(kTimerStoppedText);
    view_.SetNextStartText(kTimerStoppedText);
  }
  view_.SetAbsenceToggleEnabled(AbsenceToggleEnabled(now, module_.DayBoundary));
  if (view_.DayListVisible()) view_.RefillDayListToday();
}

void PanelLogic::Refuse(PanelView::TimeBox box, const QString& why) {
  ShowMessage(why);
  view_.KeepTimeBox(box, why);
}

void PanelLogic::ChangeEndTime(const QString& typed) {
  if (typed.isEmpty()) return;
  const auto t = ParseTimeOfDay(typed);
  if (!t) return Refuse(PanelView::TimeBox::kEnd, NotATimeMessage(typed));
  // The power-off would record as the next start the very moment it happens.
  if (module_.NextStartAt().isValid() && *t == module_.NextStart)
    return Refuse(PanelView::TimeBox::kEnd, EndEqualsNextStartMessage(module_.NextStart));
  module_.SetOperatorEnd(*t);
  module_.TimerStopped = 0;
  module_.SetTimer1Interval(SchedulerModule::kTickIntervalMs);
  view_.SetEndTimeText(FormatHMM(*t));
  module_.UpdateTrayIcon();
}

void PanelLogic::ChangeNextStart(const QString& typed) {
  if (!typed.isEmpty()) {
    const auto t = ParseTimeOfDay(typed);
    if (!t) return Refuse(PanelView::TimeBox::kNextStart, NotATimeMessage(typed));
    if (module_.TodayEndAt().isValid() && *t == module_.TodayEnd)
      return Refuse(PanelView::TimeBox::kNextStart, NextStartEqualsEndMessage(module_.TodayEnd));
    view_.SetNextStartText(typed);
    module_.SetOperatorNextStart(*t);
  }
  module_.UpdateTrayIcon();
}

void PanelLogic::ToggleAbsence() {
  module_.SettingsPath = QDir(module_.ProgramFolderPath()).filePath(settings::kFileName);
  const QDateTime local = module_.GetPlatform().Clock().LocalNow();
  Status written;
  const auto result = scheduler::ToggleAbsence(
      module_.SettingsPath, local.date(), TimeOfDay::FromQTime(local.time()), module_.DayBoundary,
      module_.DayClasses[1], module_.AbsencePriority, &written);
  if (result == AbsenceToggleResult::kRefused) {
    ShowMessage(kAbsenceRefusedMessage);
    return;
  }
  // The day stays what it was; the reload below shows that, the message says why.
  if (!written) {
    // The toggle replaces the whole list, so no single key names what was lost.
    module_.NoteWrite(written, settings::kAbsences, QString());
    ShowMessage(QStringLiteral("不在の切り替えを設定ファイルに保存できませんでした。\n%1").arg(written.error));
  }
  if (view_.DayListVisible()) view_.RefillDayListToday();
  ReloadKeepingTypedTimes();
}

void PanelLogic::ShowDayList() {
  if (module_.SettingsLoaded != 1) {
    ShowMessage(kNotLoadedMessage);
    return;
  }
  view_.ShowDayListBeside();
}

void PanelLogic::OpenSettings() { StartSettingsEditor(module_); }

void PanelLogic::StopTimer() {
  // A stop asked for while the countdown runs means what 中止 means.
  if (module_.CountdownRunning()) module_.OnCountdownCancel();
  module_.TimerStopped = 1;
  module_.SetTimer1Interval(0);
  module_.CancelShutdownRetry();
  view_.SetEndTimeText(kTimerStoppedText);
  view_.SetNextStartText(kTimerStoppedText);
  module_.UpdateTrayIcon();
  module_.TellOperator(kTimerStoppedMessage);
}

void PanelLogic::ManualShutdown() { module_.ManualShutdown(); }

void PanelLogic::EndProgram() {
  module_.RemoveTrayIcon();
  module_.EndProgram();
}

void StartSettingsEditor(SchedulerModule& module) {
  const QString path = QDir(module.ProgramFolderPath()).filePath(kEditorFileName);
  if (!QFileInfo(path).isFile()) return;
  // The editor lives on by itself; nothing here waits on it or ends it.
  (void)module.GetPlatform().Shell().Start(path, {});
}

}  // namespace zetrin::scheduler
