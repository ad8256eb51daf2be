#pragma once

// The day columns of the timetable sheet: for each kind of day its start and
// end times and its timed runs, in the order in which they happen from the day
// start time on.

#include <QString>
#include <array>
#include <vector>

#include "ScheduleWorkbook.h"
#include "TimeText.h"

namespace zetrin::workbook {

inline const QString kStartLabel = QStringLiteral("起動");
inline const QString kEndLabel = QStringLiteral("終了");

struct DayEntry {
  TimeOfDay time;
  QString label;  // "起動", "終了", or the timed program's name (may be empty)
};
using DayColumn = std::vector<DayEntry>;
using DayColumns = std::array<DayColumn, settings::kDayClassCount>;

// The day start box read as a time of day; 0:00 when it is empty or no time.
TimeOfDay DayStartTime(const QString& text);

// Starts (period 1 first), then ends, then timed entries (entry 1 first), each
// skipped when its time is empty; split into the day part (starts and ends at
// or after the day start, timed entries after it) and the after-midnight part,
// each sorted by time with equal times in that order, the day part first.
DayColumns BuildDayColumns(const ScheduleInput& input);

}  // namespace zetrin::workbook
