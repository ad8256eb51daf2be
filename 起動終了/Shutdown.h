#pragma once

// The end of the day: the ten-second countdown and its cancel, arranging the
// next start's wake (the clock shift or the wake alarm), recording the next
// start and asking for the power-off, and what follows a refusal: the clock put
// back, the operator told why, and a new countdown every ten minutes until one
// succeeds. One shutdown at a time: a manual shutdown asked for while any of it
// is under way is refused and told, never run inside it.
//
// It reads the plan it is given and asks the scheduler, through the hooks, to
// work the plan out again, to show or hide the icon and to end the program.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "ClockTrust.h"
#include "DayPlan.h"
#include "Platform.h"
#include "SchedulerOperator.h"
#include "WakeChoice.h"

namespace zetrin::scheduler {

class Shutdown {
 public:
  static constexpr int kCountdownSteps = 10;
  static constexpr int kCancelWaitSeconds = 10;
  static constexpr int kShutdownRetrySeconds = 10 * 60;

  // How the plan is worked out again for a shutdown.
  enum class Replan {
    // The evening's plan from the file as it is now; a file that does not load
    // keeps the tables and is told, it never ends the program at the day's end.
    kEvening,
    // Before a manual shutdown: a typed start that has passed is dropped, the
    // settings are loaded (a fault ends the program) and the plan is worked out
    // unless a typed start holds.
    kManual,
    // The plan as the loaded tables give it (after a cancel or a refusal).
    kPlanOnly,
  };
  struct Hooks {
    std::function<bool()> ended;  // the program has ended: every step returns at once
    std::function<void(Replan)> replan;
    std::function<void()> show_tray;  // the icon as the plan now stands
    std::function<void()> hide_tray;  // before the power-off, where the icon is shown
    std::function<void()> end_program;
    std::function<void(const QString&)> tell;  // shown once no shutdown is under way
    // A refusal: as tell, but never a second box while the first is still open.
    std::function<void(const QString&)> tell_refusal;
    std::function<void()> idle;                // a part of the shutdown is over
  };

  Shutdown(Platform& platform, SchedulerOperator& op, const DayPlan& plan, ClockTrust& trust,
           QString settings_path, Hooks hooks);
  Shutdown(const Shutdown&) = delete;
  Shutdown& operator=(const Shutdown&) = delete;

  // The countdown for the end of day (or, retry, the one after a refusal, which
  // keeps the plan worked out then).
  void RunCountdown(bool retry);
  void OnCountdownCancel();
  void ManualShutdown();
  void PowerOff();
  // Fails (and leaves the clock as it was) when the clock service refuses.
  Status ShiftClockToNextStart();
  // In the tick: the countdown after a refused shutdown once it is due, unless
  // the dated next start is too close for it.
  void RetryIfDue(const QDateTime& now);

  // Whether a countdown (with the wait after its cancel), a clock shift or a
  // power-off is under way.
  bool Busy() const { return in_countdown_ || shifting_ || powering_off_ || shutting_down_; }
  bool CountdownRunning() const { return in_countdown_; }
  bool RetryArmed() const { return retry_at_ms_.has_value(); }
  void CancelRetry() { retry_at_ms_.reset(); }

  // The local time of day to set at local moment now so that a clock that counts
  // real seconds from it reaches 00:00:00 when the local clock face next shows
  // next_start (now itself counts as a day away).
  static TimeOfDay ShiftedTimeOfDay(const QDateTime& now, TimeOfDay next_start);
  // The true moment the firmware is expected to switch the PC on: next_start on
  // the first day on which it lies after true_now.
  static QDateTime ExpectedWakeMoment(const QDateTime& true_now, TimeOfDay next_start);

  // 1 once the operator cancelled the countdown that runs.
  int ShutdownCancelled = 0;

 private:
  // The next start arranged the way the settings choose; a failure carries the
  // operator's text.
  Status ArrangeWake();
  // After the shift or the power-off was refused; cancelled when the operator
  // pressed 中止 while it was being asked for.
  void RefusedShutdown(const QString& text, bool cancelled);
  // Whether the next start leaves at least seconds from now: none ahead leaves all the time there is.
  bool NextStartFarEnough(const QDateTime& now, int seconds) const;
  void Record(const HistoryEvent& event) { platform_.History().Record(event); }

  Platform& platform_;
  SchedulerOperator& op_;
  const DayPlan& plan_;
  ClockTrust& trust_;
  const QString settings_path_;
  Hooks hooks_;
  WakeChoice wake_choice_{platform_};
  // The moment the last arrangement set the wake alarm for; invalid for the
  // clock shift.
  QDateTime alarm_at_;

  bool in_countdown_ = false;
  bool shifting_ = false;
  bool powering_off_ = false;
  bool shutting_down_ = false;
  // Set by the countdown for the power-off it leads to, for the history.
  bool power_off_from_countdown_ = false;
  // Monotonic time of the next countdown after a refused shutdown.
  std::optional<std::int64_t> retry_at_ms_;
};

}  // namespace zetrin::scheduler
