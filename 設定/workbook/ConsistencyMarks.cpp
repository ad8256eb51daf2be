#include "ConsistencyMarks.h"

namespace zetrin::workbook {

namespace {

enum class Power { kNone, kOn, kOff };

// Times past midnight but before the day start belong to the same working day:
// they count from the day start on, a day later. An end at the day start itself
// closes the working day, a whole day after it began.
int Adjusted(TimeOfDay t, TimeOfDay day_start, bool is_end) {
  const bool next_morning = is_end ? t <= day_start : t < day_start;
  return next_morning ? t.Seconds() + TimeOfDay::kSecondsPerDay : t.Seconds();
}

struct Moment {
  int day = 0;
  int time = 0;
};

// What the walks carry from one entry to the next.
struct WalkState {
  Power power = Power::kNone;
  Moment last_start;
  Moment last_end;
};

bool IsStart(const DayEntry& e) { return e.label == kStartLabel; }
bool IsEnd(const DayEntry& e) { return e.label == kEndLabel; }

// A start after a start, an end after an end.
bool Alternation(const WalkState& s, const DayEntry& e) {
  return (IsStart(e) && s.power == Power::kOn) || (IsEnd(e) && s.power == Power::kOff);
}

// Anything but a start (or an unnamed run) while the PC is off.
bool WhileOff(const WalkState& s, const DayEntry& e) {
  return s.power == Power::kOff && !e.label.isEmpty() && !IsStart(e);
}

// Later than one day after the other moment.
bool MoreThanADay(const Moment& now, const Moment& before, bool only_next_day) {
  const int days = now.day - before.day;
  if (only_next_day) return days == 1 && now.time > before.time;
  return days >= 2 || (days == 1 && now.time > before.time);
}

// Moves the state on a start or an end; true when the PC was off (on a start)
// or on (on an end) for more than a day.
bool Step(WalkState& s, const DayEntry& e, int day, TimeOfDay day_start, bool only_next_day) {
  const Moment m{day, Adjusted(e.time, day_start, e.label == kEndLabel)};
  if (IsStart(e)) {
    s.power = Power::kOn;
    s.last_start = m;
    return MoreThanADay(s.last_start, s.last_end, only_next_day);
  }
  if (IsEnd(e)) {
    s.power = Power::kOff;
    s.last_end = m;
    return MoreThanADay(s.last_end, s.last_start, only_next_day);
  }
  return false;
}

bool SameTimeAsAbove(const DayColumn& column, std::size_t k) {
  return k > 0 && column[k].time == column[k - 1].time;
}

}  // namespace

DayMarks ComputeMarks(const DayColumns& columns, TimeOfDay day_start) {
  DayMarks marks;
  for (int d = 0; d < settings::kDayClassCount; ++d) marks[d].assign(columns[d].size(), false);
  auto mark = [&marks](int d, std::size_t k, bool hit) {
    if (hit) marks[d][k] = true;
  };

  // The week, Monday to Sunday, one day after the other.
  WalkState s;
  for (int d = 0; d <= 6; ++d) {
    const DayColumn& col = columns[d];
    for (std::size_t k = 0; k < col.size(); ++k) {
      mark(d, k, Alternation(s, col[k]));
      mark(d, k, WhileOff(s, col[k]));
      mark(d, k, Step(s, col[k], d, day_start, false));
      mark(d, k, SameTimeAsAbove(col, k));
    }
  }

  // The turn of the week: Sunday as day 0 sets the state, Monday as day 1 is checked.
  for (const DayEntry& e : columns[6]) Step(s, e, 0, day_start, false);
  for (std::size_t k = 0; k < columns[0].size(); ++k) {
    const DayEntry& e = columns[0][k];
    mark(0, k, Alternation(s, e));
    mark(0, k, WhileOff(s, e));
    mark(0, k, Step(s, e, 1, day_start, true));
  }

  // Holidays and absence days, each on its own, with no day count.
  for (int d : {settings::kHolidayClass, settings::kAbsenceClass}) {
    WalkState own;
    const DayColumn& col = columns[d];
    for (std::size_t k = 0; k < col.size(); ++k) {
      mark(d, k, Alternation(own, col[k]));
      mark(d, k, WhileOff(own, col[k]));
      if (IsStart(col[k])) own.power = Power::kOn;
      if (IsEnd(col[k])) own.power = Power::kOff;
      mark(d, k, SameTimeAsAbove(col, k));
    }
  }
  return marks;
}

}  // namespace zetrin::workbook
