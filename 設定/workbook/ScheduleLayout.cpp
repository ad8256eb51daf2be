#include "ScheduleLayout.h"

#include <algorithm>

namespace zetrin::workbook {

TimeOfDay DayStartTime(const QString& text) {
  if (text.isEmpty()) return {};
  return ParseTimeOfDay(text).value_or(TimeOfDay{});
}

DayColumns BuildDayColumns(const ScheduleInput& input) {
  const TimeOfDay start = DayStartTime(input.day_start_text);
  DayColumns columns;
  for (int d = 0; d < settings::kDayClassCount; ++d) {
    DayColumn day, night;
    // A time the parser does not take has nowhere to go in the week; the page
    // checks refuse such texts before an export, so it is left out here.
    // A start or a run at the day start opens the working day; an end at it
    // closes the day and so comes last.
    auto add = [&](const QString& text, const QString& label, bool is_end) {
      if (text.isEmpty()) return;
      const std::optional<TimeOfDay> t = ParseTimeOfDay(text);
      if (!t) return;
      const bool in_day = is_end ? *t > start : *t >= start;
      (in_day ? day : night).push_back({*t, label});
    };
    for (int p = 0; p < settings::kPeriodCount; ++p)
      add(input.saved_times[ScheduleInput::StartIndex(d, p)], kStartLabel, false);
    for (int p = 0; p < settings::kPeriodCount; ++p)
      add(input.saved_times[ScheduleInput::EndIndex(d, p)], kEndLabel, true);
    for (int e = 0; e < settings::kTimedEntryCount; ++e) {
      const int i = ScheduleInput::RunIndex(d, e);
      bool ok = false;
      const int program = input.timed_run_programs[i].trimmed().toInt(&ok);
      const QString name = ok && program >= 0 && program < settings::kTimedProgramCount
                               ? input.timed_program_names[program]
                               : QString();
      add(input.timed_run_times[i], name, false);
    }
    auto by_time = [](const DayEntry& a, const DayEntry& b) { return a.time < b.time; };
    std::stable_sort(day.begin(), day.end(), by_time);
    std::stable_sort(night.begin(), night.end(), by_time);
    day.insert(day.end(), night.begin(), night.end());
    columns[d] = std::move(day);
  }
  return columns;
}

}  // namespace zetrin::workbook
