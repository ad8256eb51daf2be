#pragma once

// The resident scheduler's module: the module-wide values and the procedures that
// all of its forms share. Plain C++ over the platform services and the operator
// interface, so the whole daily cycle runs in a test without a window. It is the
// face: the decisions live in the units it owns (the timetable, the day plan,
// the clock's trust, the shutdown, the launcher, the wake-up check, the waiting
// requests); it runs the start-up, the tick and the reloads over them.
//
// Re-entrancy. Every wait keeps the event loop running, so Timer1 can call
// TickSecond while an earlier TickSecond is still inside a wait. The rules:
//  - a tick that arrives while a countdown runs (its ten steps, a day-plan message
//    before it, the ten-second wait after a cancel) or while a power-off is under
//    way is dropped: there is nothing it could do that the running countdown does
//    not already decide, and a second countdown must never start;
//  - a tick that arrives while a time-specified run waits for its document or
//    command to end (the shell case) is handled in full, so the end-of-day
//    countdown still comes while a document stays open;
//  - an entry is marked done before it is started, so a tick handled during its
//    own wait never starts it again;
//  - one shutdown at a time: a manual shutdown asked for while a countdown, a
//    clock shift or a power-off request is under way is refused (and told once
//    that is over), never run inside it, since a second shift would move the
//    clock twice.
//
// A refused shutdown (the clock shift or the power-off) never leaves the PC to
// wake at another time than the next start without a word: nothing is powered
// off unshifted, the operator is told the service's reason, the icon and the
// tick stay, and a new countdown comes every ten minutes until one succeeds, the
// operator cancels one, or the next start is too close.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

#include "ClockTrust.h"
#include "DayPlan.h"
#include "Platform.h"
#include "ProgramFolder.h"
#include "ProgramLauncher.h"
#include "SchedulerOperator.h"
#include "SettingsNames.h"
#include "Shutdown.h"
#include "Status.h"
#include "TimeText.h"
#include "Timetable.h"
#include "WaitingRequests.h"

namespace zetrin::scheduler {

class ClockSync;

// Message boxes carry the program title.
inline const QString& kMessageTitle = kSchedulerTitle;

class SchedulerModule {
  // First: the units and the module's values below refer into them.
  Platform& platform_;
  SchedulerOperator& op_;
  QString program_folder_;
  Timetable table_;
  DayPlan plan_{table_};
  ClockTrust clock_trust_{platform_.Clock(), platform_.History(), platform_.Ntp().retry_ms};
  Shutdown shutdown_;
  ProgramLauncher launcher_{platform_, table_, [this] { return ProgramEnded; }};

 public:
  static constexpr int kTickIntervalMs = 1000;
  static constexpr int kStartPeriodWindowSeconds = 60;
  // program_folder holds the settings file (the program's own folder).
  SchedulerModule(Platform& platform, SchedulerOperator& op, QString program_folder);
  ~SchedulerModule();
  SchedulerModule(const SchedulerModule&) = delete;
  SchedulerModule& operator=(const SchedulerModule&) = delete;

  // The start-up clock sync RunStartup calls. Without one (tests), the clock is
  // left alone and BootKind keeps the value it has.
  void SetClockSync(ClockSync* sync) {
    clock_sync_ = sync;
    clock_trust_.SetClockSync(sync);
  }

  // ---- Start-up (Form1's load, then RunStartup) ----
  // Sets SettingsPath and reads "起動時調整時間" "時間" into StartupAdjustSeconds
  // (0 when it is not a 16-bit integer).
  void ReadStartupAdjustSeconds();
  void RunStartup();

  // ---- Settings and the day plan ----
  void LoadSettings();
  enum class LoadFailure { kEndProgram, kKeepTables };
  // kKeepTables: a file that does not load leaves every table as it was and is
  // told; the program goes on. Returns whether the file was loaded.
  bool LoadSettings(LoadFailure on_failure);
  void ComputeDayPlan();

  // ---- The launcher ----
  // The automatic list of the current day class and StartPeriod, and the manual list.
  void RunAutoStartPrograms() { launcher_.RunAutoStartPrograms(DayClasses[1], StartPeriod); }
  void RunManualStartPrograms() { launcher_.RunManualStartPrograms(); }

  // ---- The tick, the countdown, the power-off ----
  void TickSecond();
  // Fails (and leaves the clock as it was) when the clock service refuses.
  Status ShiftClockToNextStart() { return shutdown_.ShiftClockToNextStart(); }
  void ManualShutdown() { shutdown_.ManualShutdown(); }
  void PowerOff() { shutdown_.PowerOff(); }
  // Whether the servers are still to be asked again (the start took its time from
  // the note of the shift, or could not set the clock).
  bool ClockRetryPending() const { return clock_trust_.RetryPending(); }
  // The clock is known to be off by more than a minute and could not be set: the
  // end of day and the timed runs wait until a later retry sets it.
  bool ClockHeld() const { return clock_trust_.Held(); }

  // ---- The wake-up check ----
  // Reads the recorded wake-up moment, judges it against this start, tells a
  // missed wake-up in a notification, records the result in the history and
  // keeps its line for the panel; the record is then removed.
  void CheckWakeUp();

  // ---- Calls from the forms ----
  void OnCountdownCancel() { shutdown_.OnCountdownCancel(); }  // 中止 on Form3 (or Esc)
  void OnCloseRequest();     // the editor's close request to the hidden window
  // Loads the settings again and works the plan out anew, as a changed settings
  // file asks: the command line's reload and the editor's Zetrin再起動 end here.
  // A stopped timer runs again. after_reload (the open panel) is told afterwards.
  void ReloadSettings();
  void SetAfterReload(std::function<void()> after_reload) { after_reload_ = std::move(after_reload); }
  // A reload asked from outside. During a countdown, the wait after its cancel, a
  // shutdown or a power-off it waits until that is over, so the end already
  // running is never worked out again under it; answer(true) once reloaded,
  // answer(false) when the program ended instead (a settings fault). A power-off
  // that goes through ends the program without an answer.
  void RequestReload(std::function<void(bool)> answer) { waiting_.RequestReload(std::move(answer)); }
  // Whether the start-up (which has not begun until RunStartup is called), a
  // countdown, a shutdown or a power-off is under way.
  bool Busy() const;
  // Runs action now, or once the start-up is over when it is still under way.
  void WhenStarted(std::function<void()> action) { waiting_.WhenStarted(std::move(action)); }
  void UpdateTrayIcon();
  void RemoveTrayIcon();
  // The real end of the program: the platform notes it, the operator ends the process.
  void EndProgram();
  void SetTimer1Interval(int interval_ms);
  int Timer1Interval() const;
  // Whether a countdown (with the wait after its cancel), a clock shift or a
  // power-off is under way.
  bool ShutdownBusy() const { return shutdown_.Busy(); }
  // The countdown that follows a refused shutdown, if one is due.
  bool ShutdownRetryArmed() const { return shutdown_.RetryArmed(); }
  void CancelShutdownRetry() { shutdown_.CancelRetry(); }

  Platform& GetPlatform() { return platform_; }
  SchedulerOperator& Operator() { return op_; }
  const QString& ProgramFolderPath() const { return program_folder_; }

  // ---- Working days ----
  // Sets WorkingDay and DayClasses from the clock as it stands now.
  void ClassifyWorkingDay();
  // When the clock has passed into another working day: the classes, the done
  // flags and the plan follow it (the tables stay as loaded).
  void FollowWorkingDay();
  // An end passed unacted is caught up with unless the next start is this close.
  static constexpr int kLateEndMinimumSeconds = 600;

  // ---- Module-wide values ----
  QString SettingsPath;
  int StartupAdjustSeconds = 0;
  // 1 while a next start the operator typed holds (never for one the plan left).
  int& NextStartEdited = plan_.NextStartEdited;
  // The done flags of the time-specified entries on the current working day, by
  // class and entry: an entry that ran for one class leaves the same number of
  // another class (after the absence toggle) free to run.
  ProgramLauncher::DoneFlags& TimedRunDone = launcher_.TimedRunDone;
  int TimerStopped = 0;
  int& ShutdownCancelled = shutdown_.ShutdownCancelled;
  int BootKind = 0;
  int StartPeriod = 0;

  // What the time-specified runs launched (see ProgramLauncher).
  const int& LastLaunched = launcher_.LastLaunched;
  const QStringList& LaunchedNames = launcher_.LaunchedNames;
  const bool& SpreadsheetApp = launcher_.SpreadsheetApp;

  // The timetable as loaded and the day plan worked out from it.
  Timetable& Table() { return table_; }
  const Timetable& Table() const { return table_; }
  DayPlan& Plan() { return plan_; }
  const DayPlan& Plan() const { return plan_; }
  const TimeOfDay& DayBoundary = table_.DayBoundary;
  const QString& AbsencePriority = table_.AbsencePriority;
  const std::array<int, 3>& DayClasses = plan_.DayClasses;
  const QDate& WorkingDay = plan_.WorkingDay;
  int SettingsLoaded = 0;

  // The day plan as dated local moments, and their times of day (see DayPlan).
  const QDateTime& TodayEndAt() const { return plan_.TodayEndAt(); }
  const QDateTime& NextStartAt() const { return plan_.NextStartAt(); }
  const TimeOfDay& TodayEnd = plan_.TodayEnd();
  const TimeOfDay& NextStart = plan_.NextStart();
  void SetTodayEnd(const QDateTime& at) { plan_.SetTodayEnd(at); }
  void SetNextStart(const QDateTime& at) { plan_.SetNextStart(at); }
  // The operator's time of day: its first occurrence from now on, now included.
  void SetTodayEnd(TimeOfDay t) { SetTodayEnd(NextOccurrence(t)); }
  void SetNextStart(TimeOfDay t) { SetNextStart(NextOccurrence(t)); }
  QDateTime NextOccurrence(TimeOfDay t) { return DayPlan::NextOccurrence(t, LocalNowSeconds()); }

  // ---- The operator's own times (the panel) ----
  // A typed end holds until it comes and a typed next start until a power-off
  // has used it or its moment has passed, whatever day plan is worked out
  // meanwhile (a cancelled countdown, the absence toggle, a reload that keeps
  // them). DropOperatorTimes (再読込) gives the plan back; true when there was one.
  void SetOperatorEnd(TimeOfDay t) { plan_.SetOperatorEnd(t, LocalNowSeconds()); }
  void SetOperatorNextStart(TimeOfDay t) { plan_.SetOperatorNextStart(t, LocalNowSeconds()); }
  bool DropOperatorTimes() { return plan_.DropOperatorTimes(); }
  bool OperatorEndSet() const { return plan_.OperatorEndSet(); }
  bool OperatorNextStartSet() const { return plan_.OperatorNextStartSet(); }
  // Shown from the event loop once no shutdown is under way.
  void TellOperator(const QString& text) { Tell(text); }
  // A write of the settings file that failed goes to the history.
  void NoteWrite(const Status& status, const QString& section, const QString& key);
  QString TrayIconSetting;
  QString TrayTooltip;
  // The last wake-up check in one line, as the panel shows it (empty: none yet).
  QString WakeCheckText;

  // Set once EndProgram ran; every procedure returns at once after it.
  bool ProgramEnded = false;
  // Whether the countdown (or the wait after its cancel) is running.
  bool CountdownRunning() const { return shutdown_.CountdownRunning(); }

 private:
  TimeOfDay Now();
  void ShowMessage(const QString& text);
  void FailLoad(int step);
  // Shows the box from the event loop once no shutdown is under way, so that a
  // box nobody closes never holds up a countdown or the tick.
  void Tell(const QString& text) { waiting_.Tell(text); }
  Shutdown::Hooks ShutdownHooks();
  WaitingRequests::Hooks WaitingHooks();
  void Record(const HistoryEvent& event) { platform_.History().Record(event); }
  void RetryClockIfDue();
  // An end that passed after since with no tick to see it (the clock stepped
  // past it, or the start-up still waited) is held as the plan's end, so the tick
  // acts on it late as on any end it missed; the operator is told when it is not
  // acted on.
  void CatchPassedEnd(const QDateTime& since);
  // A start by hand with no end left in its working day is told when the next
  // end comes, with its date.
  void TellNextEndIfNotToday();
  // The start's history entry.
  void RecordStart();

  QDateTime LocalNowSeconds();

  ClockSync* clock_sync_ = nullptr;

  std::function<void()> after_reload_;
  // True until RunStartup has run: a program that has not started yet takes no
  // reload, or Timer1 would tick before the start-up lists ran.
  bool starting_up_ = true;
  WaitingRequests waiting_{WaitingHooks()};
};

}  // namespace zetrin::scheduler
