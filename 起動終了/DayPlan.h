#pragma once

// The day plan: which working day a moment belongs to and its day classes, the
// dated next end and next start over the days ahead (up to a year), and the
// operator's typed times that override them. Pure: it reads the timetable it is
// given and never the clock; every "now" is a parameter.

#include <QDate>
#include <QDateTime>
#include <array>
#include <optional>

#include "TimeText.h"
#include "Timetable.h"

namespace zetrin::scheduler {

class DayPlan {
 public:
  // How far the plan looks for the next end and start. An office closed over the
  // New Year or a summer break still has its next start, and the daily wakes of
  // the days between go off again; only a timetable with no such time at all is
  // told to be set again.
  static constexpr int kSearchDays = 366;

  explicit DayPlan(const Timetable& table) : table_(table) {}
  DayPlan(const DayPlan&) = delete;
  DayPlan& operator=(const DayPlan&) = delete;

  // The working day a local moment belongs to: it begins at the day boundary of
  // its date, and the second at the boundary is already the new day's.
  QDate WorkingDayOf(const QDateTime& local) const;
  // Where a timetable time of working day d lies. A start at the boundary begins
  // the working day; an end at the boundary closes it, on the next calendar day.
  QDateTime StartMoment(const QDate& d, TimeOfDay t) const;
  QDateTime EndMoment(const QDate& d, TimeOfDay t) const;
  // The day class of the working day that begins on d, by the lists and priority;
  // without a known priority the classes of the last classification stand.
  int DayClassOn(const QDate& d, const QDateTime& now) const;
  // Sets WorkingDay and DayClasses for now. Returns the working day left behind
  // when now lies in another one.
  std::optional<QDate> Classify(const QDateTime& now);

  // The period of day class c whose start time lies at most window_seconds
  // before now (0 when none does); nullopt when the class has no start time.
  std::optional<int> StartPeriodAt(int c, TimeOfDay now, int window_seconds) const;

  // Works out the next end and start after now, the operator's times applied.
  enum class Found { kBoth, kNoEnd, kNoStart };
  Found Compute(const QDateTime& now);

  // Whether the planned end calls for the countdown at now: within window_seconds
  // of it, or later, when it closes the working day that runs now and the next
  // start is at least late_minimum_seconds away.
  bool EndIsDue(const QDateTime& now, int window_seconds, int late_minimum_seconds) const;
  // The last end of the timetable after from and at or before now that no
  // countdown acted on: one that a step of the clock, or the start-up's own
  // waits, took the clock past with no tick to see it. Invalid when there is none.
  QDateTime EndPassedBetween(const QDateTime& from, const QDateTime& now) const;
  // Whether at is an end of the timetable as it stands now.
  bool IsTimetableEnd(const QDateTime& at, const QDateTime& now) const;
  // The working day an end closes: one at the boundary closes the day before.
  QDate WorkingDayClosedBy(const QDateTime& end) const { return WorkingDayOf(end.addSecs(-1)); }
  // The planned end when now lies within window_seconds after it, else invalid.
  QDateTime EndDueWithin(const QDateTime& now, int window_seconds) const;
  // The end a countdown now acts on: never planned again.
  void MarkEndActedOn() { acted_end_ = today_end_at_; }
  const QDateTime& EndActedOn() const { return acted_end_; }

  // Invalid when none lies within the days the plan looks at. TodayEnd and
  // NextStart are their times of day (23:59:59 when not found); they change only
  // with the moments, through the setters.
  const QDateTime& TodayEndAt() const { return today_end_at_; }
  const QDateTime& NextStartAt() const { return next_start_at_; }
  const TimeOfDay& TodayEnd() const { return today_end_; }
  const TimeOfDay& NextStart() const { return next_start_; }
  void SetTodayEnd(const QDateTime& at);
  void SetNextStart(const QDateTime& at);
  // A time of day's first occurrence from now on, now included.
  static QDateTime NextOccurrence(TimeOfDay t, const QDateTime& now);

  // The operator's own times. A typed end holds until it comes and a typed next
  // start until a power-off has used it or its moment has passed, whatever plan
  // is worked out meanwhile. DropOperatorTimes gives the plan back; true when
  // there was one.
  void SetOperatorEnd(TimeOfDay t, const QDateTime& now);
  void SetOperatorNextStart(TimeOfDay t, const QDateTime& now);
  bool DropOperatorTimes();
  // A typed end whose moment has passed is dropped; a typed start that still
  // holds stands as the next start.
  void ExpireOperatorTimes(const QDateTime& now);
  bool OperatorEndSet() const { return typed_end_at_.isValid(); }
  bool OperatorNextStartSet() const { return typed_start_at_.isValid(); }

  std::array<int, 3> DayClasses{};  // index 1 the current working day, 2 the next
  // The date on which the current working day began, as DayClasses[1] was worked
  // out for; invalid before the first classification.
  QDate WorkingDay;
  // 1 while a next start the operator typed holds (never for one the plan left).
  int NextStartEdited = 0;

 private:
  bool TypedStartHolds(const QDateTime& now);
  void ApplyOperatorTimes(const QDateTime& now);
  QDateTime Search(const Timetable::PeriodTable& table, bool ends, const QDateTime& now) const;

  const Timetable& table_;
  QDateTime today_end_at_;
  QDateTime next_start_at_;
  TimeOfDay today_end_ = kNotFoundTime;
  TimeOfDay next_start_ = kNotFoundTime;
  // The end the last countdown acted on: never acted on twice, also when the
  // clock is set back across it.
  QDateTime acted_end_;
  QDateTime typed_end_at_;
  QDateTime typed_start_at_;
  // The end that was to come when the start was typed: the power-off it is for.
  QDateTime typed_start_for_end_;
};

}  // namespace zetrin::scheduler
