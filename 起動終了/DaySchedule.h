#pragma once

// The lines of the day schedule list: every start, end and time-specified run
// of one day class, in the order they happen from the day boundary on.

#include <QString>
#include <QStringList>

#include "TimeText.h"
#include "Timetable.h"

namespace zetrin::scheduler {

// One day class's part of the timetable, texts exactly as loaded.
struct DayScheduleInput {
  QStringList start_times;    // by period
  QStringList end_times;      // by period
  QStringList run_times;      // by time-specified entry
  QStringList run_programs;   // by entry: 0-based program number as text
  QStringList program_names;  // by program number
  TimeOfDay boundary;
};

// Shown for a run whose program number names no program, so the operator still
// sees that something is planned at that time.
inline const QString kUnknownProgramLabel = QStringLiteral("(プログラム未登録)");

// One line per event, formatted for a fixed-pitch font so that "8:30" lines up
// under "17:30". Texts that are not times are left out.
QStringList DayScheduleLines(const DayScheduleInput& input);

}  // namespace zetrin::scheduler

namespace zetrin::scheduler {

// The input for day class c (the current working day's or the next one's) from
// the loaded timetable.
DayScheduleInput DayScheduleInputFor(const Timetable& table, int c);

}  // namespace zetrin::scheduler
