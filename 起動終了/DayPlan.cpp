#include "DayPlan.h"

#include <algorithm>

namespace zetrin::scheduler {

namespace s = zetrin::settings;

namespace {

// Monday 0 .. Sunday 6.
int Weekday(const QDate& d) { return d.dayOfWeek() - 1; }

bool IsKnownPriority(const QString& priority) {
  return priority == QLatin1String("0") || priority == QLatin1String("1");
}

int ClassOf(const QDate& d, int kind, const QString& priority) {
  const int wd = Weekday(d);
  if (priority == QLatin1String("0")) {
    if (kind == 3) return s::kAbsenceClass;
    if (kind == 2 && wd <= 4) return s::kHolidayClass;
    return wd;
  }
  if (kind == 2 && wd <= 4) return s::kHolidayClass;
  if (wd == 6) return 6;
  if (wd == 5) return 5;
  if (kind == 3) return s::kAbsenceClass;
  return wd;
}

}  // namespace

QDate DayPlan::WorkingDayOf(const QDateTime& local) const {
  const QDate date = local.date();
  return TimeOfDay::FromQTime(local.time()) >= table_.DayBoundary ? date : date.addDays(-1);
}

QDateTime DayPlan::StartMoment(const QDate& d, TimeOfDay t) const {
  const QTime time(t.Hour(), t.Minute(), t.Second());
  return QDateTime(t >= table_.DayBoundary ? d : d.addDays(1), time);
}

QDateTime DayPlan::EndMoment(const QDate& d, TimeOfDay t) const {
  const QTime time(t.Hour(), t.Minute(), t.Second());
  return QDateTime(t > table_.DayBoundary ? d : d.addDays(1), time);
}

int DayPlan::DayClassOn(const QDate& d, const QDateTime& now) const {
  const QString& priority = table_.AbsencePriority;
  if (!IsKnownPriority(priority)) {
    // Nothing to classify by: the classes stay as they were, the current working
    // day's and the next's for every day after it.
    const QDate current = WorkingDay.isValid() ? WorkingDay : WorkingDayOf(now);
    return d <= current ? DayClasses[1] : DayClasses[2];
  }
  const int holiday = table_.HolidayDates.contains(d) ? 2 : 1;
  const int absence = table_.AbsenceDates.contains(d) ? 3 : 1;
  int kind;
  if (priority == QLatin1String("0")) {
    kind = absence == 3 ? 3 : holiday;
  } else {
    kind = holiday == 2 ? 2 : absence;
  }
  return ClassOf(d, kind, priority);
}

std::optional<QDate> DayPlan::Classify(const QDateTime& now) {
  const QDate day = WorkingDayOf(now);
  if (IsKnownPriority(table_.AbsencePriority)) {
    DayClasses[1] = DayClassOn(day, now);
    DayClasses[2] = DayClassOn(day.addDays(1), now);
  }
  std::optional<QDate> left;
  if (WorkingDay.isValid() && day != WorkingDay) left = WorkingDay;
  WorkingDay = day;
  return left;
}

QDateTime DayPlan::Search(const Timetable::PeriodTable& table, bool ends, const QDateTime& now) const {
  const QDateTime horizon = now.addDays(kSearchDays);
  const QDate first_day = WorkingDayOf(now);
  QDateTime best;
  // Each working day's times lie before the next one's, so the first day that
  // has one holds the earliest. A text that is not a time leaves its period unused.
  for (int k = 0; k <= kSearchDays && !best.isValid(); ++k) {
    const QDate day = first_day.addDays(k);
    const int c = DayClassOn(day, now);
    if (c < 0 || c >= Timetable::kDayClasses) continue;
    for (int p = 0; p < Timetable::kPeriods; ++p) {
      const auto t = TimeOfText(table[c][p]);
      if (!t) continue;
      const QDateTime at = ends ? EndMoment(day, *t) : StartMoment(day, *t);
      if (at <= now || at > horizon) continue;
      if (ends && at == acted_end_) continue;
      if (!best.isValid() || at < best) best = at;
    }
  }
  return best;
}

std::optional<int> DayPlan::StartPeriodAt(int c, TimeOfDay now, int window_seconds) const {
  if (c < 0 || c >= Timetable::kDayClasses) return std::nullopt;
  std::optional<int> found;
  for (int p = 0; p < Timetable::kPeriods; ++p) {
    const auto t = TimeOfText(table_.StartTimes[c][p]);
    if (!t) continue;
    if (t->Seconds() <= now.Seconds() && now.Seconds() <= t->Seconds() + window_seconds) return p;
    found = 0;
  }
  return found;
}

DayPlan::Found DayPlan::Compute(const QDateTime& now) {
  SetTodayEnd(Search(table_.EndTimes, true, now));
  SetNextStart(Search(table_.StartTimes, false, now));
  ApplyOperatorTimes(now);
  if (!today_end_at_.isValid()) return Found::kNoEnd;
  if (!next_start_at_.isValid()) return Found::kNoStart;
  return Found::kBoth;
}

bool DayPlan::EndIsDue(const QDateTime& now, int window_seconds, int late_minimum_seconds) const {
  if (!today_end_at_.isValid() || now < today_end_at_) return false;
  if (now < today_end_at_.addSecs(window_seconds)) return true;
  // Passed while nothing ticked (a start-up that ended after it, a wait or a box
  // that held the tick): acted on late, as long as it closes the working day that
  // runs now and the PC is not needed again within minutes.
  const TimeOfDay b = table_.DayBoundary;
  if (today_end_at_ <= QDateTime(WorkingDay, QTime(b.Hour(), b.Minute(), b.Second()))) return false;
  return !next_start_at_.isValid() || now.secsTo(next_start_at_) >= late_minimum_seconds;
}

QDateTime DayPlan::EndPassedBetween(const QDateTime& from, const QDateTime& now) const {
  QDateTime last;
  // Only the ends of the last few working days can matter: one further back
  // closes no working day that still runs.
  const QDate first = WorkingDayOf(std::max(from, now.addDays(-2))).addDays(-1);
  for (QDate day = first; day <= WorkingDayOf(now); day = day.addDays(1)) {
    const int c = DayClassOn(day, now);
    if (c < 0 || c >= Timetable::kDayClasses) continue;
    for (int p = 0; p < Timetable::kPeriods; ++p) {
      const auto t = TimeOfText(table_.EndTimes[c][p]);
      if (!t) continue;
      const QDateTime at = EndMoment(day, *t);
      if (at <= from || at > now || at == acted_end_) continue;
      if (!last.isValid() || at > last) last = at;
    }
  }
  return last;
}

bool DayPlan::IsTimetableEnd(const QDateTime& at, const QDateTime& now) const {
  if (!at.isValid()) return false;
  const QDate day = WorkingDayClosedBy(at);
  const int c = DayClassOn(day, now);
  if (c < 0 || c >= Timetable::kDayClasses) return false;
  for (int p = 0; p < Timetable::kPeriods; ++p) {
    const auto t = TimeOfText(table_.EndTimes[c][p]);
    if (t && EndMoment(day, *t) == at) return true;
  }
  return false;
}

QDateTime DayPlan::EndDueWithin(const QDateTime& now, int window_seconds) const {
  const QDateTime& end = today_end_at_;
  return end.isValid() && now >= end && now < end.addSecs(window_seconds) ? end : QDateTime();
}

QDateTime DayPlan::NextOccurrence(TimeOfDay t, const QDateTime& now) {
  QDateTime at(now.date(), QTime(t.Hour(), t.Minute(), t.Second()));
  if (at < now) at = at.addDays(1);
  return at;
}

void DayPlan::SetTodayEnd(const QDateTime& at) {
  today_end_at_ = at;
  today_end_ = at.isValid() ? TimeOfDay::FromQTime(at.time()) : kNotFoundTime;
}

void DayPlan::SetNextStart(const QDateTime& at) {
  next_start_at_ = at;
  next_start_ = at.isValid() ? TimeOfDay::FromQTime(at.time()) : kNotFoundTime;
}

void DayPlan::SetOperatorEnd(TimeOfDay t, const QDateTime& now) {
  typed_end_at_ = NextOccurrence(t, now);
  SetTodayEnd(typed_end_at_);
  // A start typed before is meant for the power-off the operator now plans.
  if (typed_start_at_.isValid()) typed_start_for_end_ = typed_end_at_;
}

void DayPlan::SetOperatorNextStart(TimeOfDay t, const QDateTime& now) {
  typed_start_at_ = NextOccurrence(t, now);
  typed_start_for_end_ = today_end_at_;
  NextStartEdited = 1;
  SetNextStart(typed_start_at_);
}

bool DayPlan::TypedStartHolds(const QDateTime& now) {
  if (!typed_start_at_.isValid()) return false;
  // A start whose time of day comes before the power-off it was typed for (16:00
  // typed at 15:00 for a 17:30 end) can only mean the day after that power-off.
  while (typed_start_at_ <= now && typed_start_for_end_.isValid() && typed_start_at_ < typed_start_for_end_)
    typed_start_at_ = typed_start_at_.addDays(1);
  if (typed_start_at_ > now) return true;
  typed_start_at_ = QDateTime();
  NextStartEdited = 0;
  return false;
}

bool DayPlan::DropOperatorTimes() {
  const bool had = typed_end_at_.isValid() || typed_start_at_.isValid();
  typed_end_at_ = QDateTime();
  typed_start_at_ = QDateTime();
  NextStartEdited = 0;
  return had;
}

void DayPlan::ExpireOperatorTimes(const QDateTime& now) {
  if (typed_end_at_.isValid() && typed_end_at_ < now) typed_end_at_ = QDateTime();
  if (TypedStartHolds(now)) SetNextStart(typed_start_at_);
}

void DayPlan::ApplyOperatorTimes(const QDateTime& now) {
  // The end's moment has come once the plan is worked out at or after it: the
  // countdown that began there is the one it asked for.
  if (typed_end_at_.isValid() && typed_end_at_ > now) {
    SetTodayEnd(typed_end_at_);
  } else {
    typed_end_at_ = QDateTime();
  }
  if (TypedStartHolds(now)) {
    SetNextStart(typed_start_at_);
    NextStartEdited = 1;
  }
}

}  // namespace zetrin::scheduler
