#pragma once

// The timetable's rules, checked over the filled day columns: a start after a
// start or an end after an end, anything listed while the PC is off, the PC
// off or on for more than a day, and an entry at the same time as the one above
// it. A marked entry shows its time in red; the marks are advice only.

#include <array>
#include <vector>

#include "ScheduleLayout.h"

namespace zetrin::workbook {

// marks[d][k] is true when entry k of day class d breaks a rule.
using DayMarks = std::array<std::vector<bool>, settings::kDayClassCount>;

DayMarks ComputeMarks(const DayColumns& columns, TimeOfDay day_start);

}  // namespace zetrin::workbook
