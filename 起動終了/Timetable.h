#pragma once

// The timetable as the settings file holds it: the start and end times, the two
// program lists, the automatic-run marks, the time-specified programs and runs,
// the priority, the day boundary and the date lists. Owns reading them out of one
// image of the file, all or nothing, and the texts told when that fails.

#include <QDate>
#include <QList>
#include <QString>
#include <array>
#include <optional>

#include "ProfileFile.h"
#include "SettingsNames.h"
#include "TimeText.h"

namespace zetrin::scheduler {

struct Timetable {
  static constexpr int kDayClasses = settings::kDayClassCount;
  static constexpr int kPeriods = settings::kPeriodCount;
  static constexpr int kAutoPrograms = settings::kAutoProgramCount;
  static constexpr int kManualPrograms = settings::kManualProgramCount;
  static constexpr int kTimedPrograms = settings::kTimedProgramCount;
  static constexpr int kTimedEntries = settings::kTimedEntryCount;

  // Texts unchanged. [class][period], [program][class][period], [class][entry].
  using PeriodTable = std::array<std::array<QString, kPeriods>, kDayClasses>;
  PeriodTable StartTimes;
  PeriodTable EndTimes;
  std::array<QString, kAutoPrograms> AutoProgramPaths;
  std::array<QString, kAutoPrograms> AutoProgramDelays;
  std::array<QString, kManualPrograms> ManualProgramPaths;
  std::array<QString, kManualPrograms> ManualProgramDelays;
  std::array<PeriodTable, kAutoPrograms> AutoRunPlan;
  std::array<QString, kTimedPrograms> TimedProgramNames;
  std::array<QString, kTimedPrograms> TimedProgramPaths;
  std::array<std::array<QString, kTimedEntries>, kDayClasses> TimedRunTimes;
  std::array<std::array<QString, kTimedEntries>, kDayClasses> TimedRunPrograms;
  QString AbsencePriority;
  TimeOfDay DayBoundary;
  // The dates of the holiday and absence lists as loaded.
  QList<QDate> HolidayDates;
  QList<QDate> AbsenceDates;
};

// Reads the whole timetable out of image into table. Returns 0, or the step
// that failed (7: the day boundary, 8: a date list); a failed read leaves table
// as it was. A missing priority keeps the one table had.
int LoadTimetable(const ProfileImage& image, Timetable& table);

// The operator's text for a failed load step (1..8).
const QString& LoadFailureText(int step);

// A text converted as a 16-bit integer: spaces around, a sign, digits and a
// fraction rounded half to even; nullopt when it is not a number or out of range.
std::optional<int> ToInteger16(const QString& text);

// A time of day of the timetable; nullopt for an empty text or one that is no time.
std::optional<TimeOfDay> TimeOfText(const QString& text);

}  // namespace zetrin::scheduler
