#pragma once

// The wake-up check at start-up: the moment the last power-off recorded for the
// firmware's wake, judged against this start. A missed wake is told in a
// notification, every verdict goes to the history, and the record is used once.

#include <QDateTime>
#include <QString>

#include "Platform.h"

namespace zetrin::scheduler {

// A recorded wake-up further off than this was written by a wrong clock.
inline constexpr int kWakeRecordPastDays = 365;
inline constexpr int kWakeRecordFutureDays = 7;
// A start by hand this soon after the moment (beyond the start-up wait) is no miss.
inline constexpr int kWakeGraceSeconds = 300;

// What a start found of the wake-up it expected.
struct WakeVerdict {
  // kUnsure: by hand, but so soon after the moment that the firmware may well
  // have switched it on and the start was only slow. kHop: switched on by the
  // firmware on a day before the one recorded (its daily wake, a hop of the
  // alarm); the record stays for the start it leads to.
  enum class Result { kNoRecord, kConfirmed, kMissed, kEarly, kInvalid, kUnsure, kHop };
  Result result = Result::kNoRecord;
  QDateTime expected;  // valid when the record was a date and time
  QString why;         // kInvalid: what was found wrong
};

// The recorded text against a start at actual (true time, after the sync).
WakeVerdict JudgeWake(const QString& recorded, const QDateTime& actual, int boot_kind, int grace_seconds);

// The panel's line for a verdict.
QString WakeCheckLine(const WakeVerdict& verdict, const QDateTime& actual);

// Judges the record in the settings file against a start now (the synced clock)
// of boot_kind after adjust_seconds of start-up wait, tells and records it, and
// replaces the record by the verdict's line. Returns the panel's line: the one
// kept from an earlier start when there is no record.
QString CheckRecordedWake(Platform& platform, const QString& settings_path, int boot_kind, int adjust_seconds);

}  // namespace zetrin::scheduler
