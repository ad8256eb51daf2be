#pragma once

// How the PC comes on again at the next start, the one way the settings file
// chooses: the clock shift for the firmware's daily 00:00 power-on (the default,
// which every PC set up for the Windows programs relies on) or the PC's own RTC
// wake alarm, which leaves the clock alone. The power-off paths call Arrange just
// before the next start is recorded and the power-off asked for.

#include <QDateTime>
#include <QString>
#include <functional>

#include "Platform.h"
#include "Status.h"
#include "TimeText.h"

namespace zetrin::scheduler {

enum class WakeMethod { kClockShift, kAlarm };

// "時計" or "アラーム"; anything else (missing and empty included) is the clock
// shift, with *known false.
WakeMethod ParseWakeMethod(const QString& text, bool* known = nullptr);

// The true moment of the next start: the next start on the first day on which it
// falls after now (today while it is still ahead, tomorrow from then on).
QDateTime NextStartMoment(const QDateTime& now, TimeOfDay next_start);

class WakeChoice {
 public:
  explicit WakeChoice(Platform& platform) : platform_(platform) {}

  // The way the settings file names now; a value that names neither way is said
  // once per run, on standard error and in the history (a missing or empty one
  // is the clock shift without a word).
  WakeMethod Read(const QString& settings_path);

  // The furthest a wake alarm may lie ahead: the package's helper takes no more.
  static constexpr int kHelperReachDays = 8;

  // Arranges the next start: shift_clock for the clock shift, or the wake alarm.
  // The alarm goes to next_start_at, the dated next start, so that the PC sleeps
  // through the days between; where the RTC refuses that moment (many take no
  // alarm more than a day ahead) or it lies beyond what the helper takes, the
  // alarm hops: it goes to the next start's time of day within a day, the PC
  // comes on then, finds no start and goes off again with the next alarm. Each
  // hop goes to the history. *wake_at is the moment the alarm was set for
  // (left alone for the clock shift). A failure carries the operator's text,
  // which says that the PC was not switched off; there is never a fallback to
  // the other way (on a PC set up for the alarm the firmware's daily power-on is
  // off).
  Status Arrange(const QString& settings_path, TimeOfDay next_start, const QDateTime& next_start_at,
                 const std::function<Status()>& shift_clock, QDateTime* wake_at);

 private:
  Status SetAlarm(const QDateTime& moment, TimeOfDay next_start, const QDateTime& next_start_at,
                  const QString& hop_reason);

  Platform& platform_;
  bool unknown_told_ = false;
};

}  // namespace zetrin::scheduler
