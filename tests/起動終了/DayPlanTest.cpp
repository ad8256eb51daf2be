// The day plan: the next end and the next start over the working days ahead,
// worked out from a timetable alone, and how the scheduler tells a plan without one.

#include <gtest/gtest.h>

#include "DayPlan.h"
#include "SchedulerTestKit.h"

namespace zetrin::scheduler {
namespace {

using testing::At;
using testing::ImageOf;
using testing::RecordingOperator;
using testing::SettingsFolder;

struct Slot {
  int day_class;
  int period;
  const char* text;
};

enum class Message { kNone, kNoEnd, kNoStart };

struct Row {
  const char* name;
  TimeOfDay boundary;
  TimeOfDay now;
  int c1;
  int c2;
  std::vector<Slot> starts;
  std::vector<Slot> ends;
  TimeOfDay want_end;
  TimeOfDay want_start;
  Message message;
};

const TimeOfDay kNone = kNotFoundTime;

const Row kRows[] = {
    {"Monday 9:00: end later today, start tomorrow", {0, 0}, {9, 0}, 0, 1,
     {{0, 0, "8:30"}, {1, 0, "8:30"}}, {{0, 0, "17:30"}, {1, 0, "17:30"}}, {17, 30}, {8, 30},
     Message::kNone},
    {"Monday 7:00: both later today", {0, 0}, {7, 0}, 0, 1, {{0, 0, "8:30"}, {1, 0, "8:30"}},
     {{0, 0, "17:30"}, {1, 0, "17:30"}}, {17, 30}, {8, 30}, Message::kNone},
    {"two periods at 9:00: the first end and the second start", {0, 0}, {9, 0}, 0, 1,
     {{0, 0, "8:30"}, {0, 1, "13:00"}}, {{0, 0, "12:00"}, {0, 1, "17:30"}}, {12, 0}, {13, 0},
     Message::kNone},
    {"boundary 4:00 at 20:00: an end at 1:30 after midnight", {4, 0}, {20, 0}, 0, 1,
     {{0, 0, "8:30"}, {1, 0, "8:30"}}, {{0, 0, "1:30"}}, {1, 30}, {8, 30}, Message::kNone},
    {"boundary 4:00 at 2:00: yesterday's working day ends at 3:00", {4, 0}, {2, 0}, 0, 1,
     {{1, 0, "8:30"}}, {{0, 0, "3:00"}, {1, 0, "17:30"}}, {3, 0}, {8, 30}, Message::kNone},
    {"boundary 4:00 at 2:00: no end left, so today's after 4:00", {4, 0}, {2, 0}, 0, 1,
     {{1, 0, "8:30"}}, {{0, 0, "23:00"}, {1, 0, "17:30"}}, {17, 30}, {8, 30}, Message::kNone},
    {"boundary 4:00 at 2:00: the next night, earlier than now", {4, 0}, {2, 0}, 0, 1, {{1, 0, "1:00"}},
     {{1, 0, "0:30"}}, {0, 30}, {1, 0}, Message::kNone},
    {"the end acted on at 17:30:00 with an empty Saturday", {0, 0}, {17, 30}, 4, 5, {{4, 0, "8:30"}},
     {{4, 0, "17:30"}}, kNone, kNone, Message::kNoEnd},
    {"an end but no start anywhere", {0, 0}, {9, 0}, 0, 1, {}, {{0, 0, "17:30"}}, {17, 30}, kNone,
     Message::kNoStart},
    {"a start and an end at the same time are both taken", {0, 0}, {9, 0}, 0, 1, {{0, 0, "12:00"}},
     {{0, 0, "12:00"}}, {12, 0}, {12, 0}, Message::kNone},
    {"23:59:59 alone is taken and counts as found", {0, 0}, {9, 0}, 0, 1, {{1, 0, "8:30"}},
     {{0, 0, "23:59:59"}}, {23, 59, 59}, {8, 30}, Message::kNone},
    {"23:59:59 comes before 2:00 of the night after", {4, 0}, {9, 0}, 0, 1, {{1, 0, "8:30"}},
     {{0, 0, "23:59:59"}, {0, 1, "2:00"}}, {23, 59, 59}, {8, 30}, Message::kNone},
    {"now equal to the boundary: the first row applies", {4, 0}, {4, 0}, 0, 1, {{0, 0, "8:30"}},
     {{0, 0, "3:00"}, {1, 0, "5:00"}}, {3, 0}, {8, 30}, Message::kNone},
    {"an end equal to now is not taken", {0, 0}, {17, 30}, 0, 1, {{1, 0, "8:30"}},
     {{0, 0, "12:00"}, {0, 1, "17:30"}, {1, 0, "12:00"}}, {12, 0}, {8, 30}, Message::kNone},
    {"the earliest time of a window wins whatever its period", {0, 0}, {9, 0}, 0, 1,
     {{0, 5, "13:00"}, {0, 2, "12:30"}}, {{0, 0, "18:00"}, {0, 1, "17:30"}}, {17, 30}, {12, 30},
     Message::kNone},
    {"a text that is not a time leaves its period unused", {0, 0}, {9, 0}, 0, 1,
     {{0, 1, "朝"}, {1, 0, "8:30"}}, {{0, 0, "abc"}, {0, 1, "17:30"}}, {17, 30}, {8, 30},
     Message::kNone},
    {"next day's times 24 hours or more ahead are taken", {0, 0}, {9, 0}, 0, 1, {{1, 0, "9:00"}},
     {{1, 0, "9:30"}}, {9, 30}, {9, 0}, Message::kNone},
};

TEST(DayPlan, Windows) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // No priority: the classes given stand for today and every day after it.
    Timetable table;
    table.DayBoundary = row.boundary;
    for (const Slot& s : row.starts) table.StartTimes[s.day_class][s.period] = QString::fromUtf8(s.text);
    for (const Slot& s : row.ends) table.EndTimes[s.day_class][s.period] = QString::fromUtf8(s.text);
    DayPlan plan(table);
    plan.DayClasses = {0, row.c1, row.c2};

    const DayPlan::Found found =
        plan.Compute(QDateTime(QDate(2027, 1, 4), QTime(row.now.Hour(), row.now.Minute(), row.now.Second())));

    EXPECT_EQ(FormatHMMSS(plan.TodayEnd()), FormatHMMSS(row.want_end));
    EXPECT_EQ(FormatHMMSS(plan.NextStart()), FormatHMMSS(row.want_start));
    const DayPlan::Found want = row.message == Message::kNoEnd     ? DayPlan::Found::kNoEnd
                                : row.message == Message::kNoStart ? DayPlan::Found::kNoStart
                                                                   : DayPlan::Found::kBoth;
    EXPECT_EQ(found, want);
  }
}

// A week as offices keep it: weekdays 8:30 to 17:30, Saturday and Sunday 9:00 to
// 9:10, a holiday of 10:00 to 12:00 on Wednesday the 13th and an absence (no
// periods) on Friday the 15th.
const QStringList kOfficeWeek = {
    "[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:30", "0-2-0=8:30",
    "1-2-0=17:30", "0-3-0=8:30", "1-3-0=17:30", "0-4-0=8:30", "1-4-0=17:30", "0-5-0=9:00",
    "1-5-0=9:10", "0-6-0=9:00", "1-6-0=9:10", "0-7-0=10:00", "1-7-0=12:00",
    "[休日不在]", "優先=0", "[祝日]", "登録日1=2027/1/13", "[不在]", "登録日1=2027/1/15"};

// Weekdays from the day start at 4:00 to 12:00, and the holiday on the 13th from
// 10:00 to the day start of the next morning.
const QStringList kEarlyDays = {
    "[起動終了時刻]", "0-0-0=4:00", "1-0-0=12:00", "0-1-0=4:00", "1-1-0=12:00", "0-2-0=4:00",
    "1-2-0=12:00", "0-3-0=4:00", "1-3-0=12:00", "0-4-0=4:00", "1-4-0=12:00", "0-7-0=10:00",
    "1-7-0=4:00", "[休日不在]", "優先=0", "[一日の区切り]", "時刻=240", "[祝日]", "登録日1=2027/1/13"};

// Weekdays 8:30 to 17:30 and nothing else; the office is closed over the New
// Year from 12/28 to 1/4 and, later, a clerk is away for three weeks.
const QStringList kLongBreaks = {
    "[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:30", "0-2-0=8:30",
    "1-2-0=17:30", "0-3-0=8:30", "1-3-0=17:30", "0-4-0=8:30", "1-4-0=17:30", "[休日不在]", "優先=0",
    "[祝日]", "登録日1=2026/12/28", "登録日2=2026/12/29", "登録日3=2026/12/30", "登録日4=2026/12/31",
    "登録日5=2027/1/1", "登録日6=2027/1/4", "[不在]", "登録日1=2027/2/1", "登録日2=2027/2/2",
    "登録日3=2027/2/3", "登録日4=2027/2/4", "登録日5=2027/2/5", "登録日6=2027/2/8", "登録日7=2027/2/9",
    "登録日8=2027/2/10", "登録日9=2027/2/11", "登録日10=2027/2/12", "登録日11=2027/2/15",
    "登録日12=2027/2/16", "登録日13=2027/2/17", "登録日14=2027/2/18", "登録日15=2027/2/19"};

TEST(DatedDayPlan, NextEndAndStartOverTheDaysAhead) {
  const struct {
    const char* name;
    const QStringList& lines;
    QDateTime now;
    QDateTime end;
    QDateTime start;
  } rows[] = {
      // 2027/1/4 is a Monday.
      {"Wednesday's end acted on: Thursday's exactly 24 hours ahead", kOfficeWeek,
       At(2027, 1, 6, 17, 30), At(2027, 1, 7, 17, 30), At(2027, 1, 7, 8, 30)},
      {"a second later: 24 hours less a second", kOfficeWeek, At(2027, 1, 6, 17, 30, 1),
       At(2027, 1, 7, 17, 30), At(2027, 1, 7, 8, 30)},
      {"Friday 9:00: Saturday's start exactly 24 hours ahead", kOfficeWeek, At(2027, 1, 8, 9, 0),
       At(2027, 1, 8, 17, 30), At(2027, 1, 9, 9, 0)},
      {"Friday 8:59:59: 24 hours and a second", kOfficeWeek, At(2027, 1, 8, 8, 59, 59),
       At(2027, 1, 8, 17, 30), At(2027, 1, 9, 9, 0)},
      {"Sunday's end: Monday's end 32 hours ahead", kOfficeWeek, At(2027, 1, 10, 9, 10),
       At(2027, 1, 11, 17, 30), At(2027, 1, 11, 8, 30)},
      {"the day before the holiday: the holiday's later times", kOfficeWeek,
       At(2027, 1, 12, 17, 30), At(2027, 1, 13, 12, 0), At(2027, 1, 13, 10, 0)},
      {"the day before the absence: over it to Saturday", kOfficeWeek, At(2027, 1, 14, 17, 30),
       At(2027, 1, 16, 9, 10), At(2027, 1, 16, 9, 0)},
      {"day start 4:00, a second before it: the start at the day start", kEarlyDays,
       At(2027, 1, 12, 3, 59, 59), At(2027, 1, 12, 12, 0), At(2027, 1, 12, 4, 0)},
      {"at the day start: the start is now, so the next is the holiday's", kEarlyDays,
       At(2027, 1, 12, 4, 0), At(2027, 1, 12, 12, 0), At(2027, 1, 13, 10, 0)},
      {"at the holiday's day start: its own times, its end at the next day start", kEarlyDays,
       At(2027, 1, 13, 4, 0), At(2027, 1, 14, 4, 0), At(2027, 1, 13, 10, 0)},
      {"a second before the holiday: Tuesday's day is over", kEarlyDays,
       At(2027, 1, 13, 3, 59, 59), At(2027, 1, 14, 4, 0), At(2027, 1, 13, 10, 0)},
      {"the holiday's last second: its end and Thursday's start", kEarlyDays,
       At(2027, 1, 14, 3, 59, 59), At(2027, 1, 14, 4, 0), At(2027, 1, 14, 4, 0)},
      {"a second after: Thursday's end and Friday's start", kEarlyDays, At(2027, 1, 14, 4, 0, 1),
       At(2027, 1, 14, 12, 0), At(2027, 1, 15, 4, 0)},
      {"Friday's end: Monday's start at the day start", kEarlyDays, At(2027, 1, 15, 12, 0),
       At(2027, 1, 18, 12, 0), At(2027, 1, 18, 4, 0)},
      {"a late shift ends at the midnight after it", {"[起動終了時刻]", "0-0-0=16:00", "1-0-0=0:00",
                                                      "[休日不在]", "優先=0"},
       At(2027, 1, 4, 20, 0), At(2027, 1, 5, 0, 0), At(2027, 1, 11, 16, 0)},
      {"a start at midnight begins its day", {"[起動終了時刻]", "0-1-0=0:00", "1-1-0=8:00",
                                              "[休日不在]", "優先=0"},
       At(2027, 1, 4, 20, 0), At(2027, 1, 5, 8, 0), At(2027, 1, 5, 0, 0)},
      {"Christmas Friday's end: the New Year closure, then Tuesday", kLongBreaks,
       QDateTime(QDate(2026, 12, 25), QTime(17, 30)), At(2027, 1, 5, 17, 30), At(2027, 1, 5, 8, 30)},
      {"a wake during the closure", kLongBreaks, QDateTime(QDate(2026, 12, 31), QTime(8, 30)),
       At(2027, 1, 5, 17, 30), At(2027, 1, 5, 8, 30)},
      {"three weeks away: the Monday after", kLongBreaks, At(2027, 1, 29, 17, 30), At(2027, 2, 22, 17, 30),
       At(2027, 2, 22, 8, 30)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Timetable table;
    ASSERT_EQ(LoadTimetable(ImageOf(row.lines), table), 0);
    DayPlan plan(table);
    plan.Classify(row.now);
    EXPECT_EQ(plan.Compute(row.now), DayPlan::Found::kBoth);
    EXPECT_EQ(plan.TodayEndAt(), row.end);
    EXPECT_EQ(plan.NextStartAt(), row.start);
    EXPECT_EQ(plan.TodayEnd(), TimeOfDay::FromQTime(row.end.time()));
    EXPECT_EQ(plan.NextStart(), TimeOfDay::FromQTime(row.start.time()));
  }
}

TEST(DatedDayPlan, AStartFarAheadIsFoundAndNoStartAtAllIsNot) {
  // The only start is the holiday's: nine days ahead it is found; with no holiday
  // listed there is none, however far the plan looks.
  const QStringList holiday_only = {"[起動終了時刻]", "1-0-0=17:30", "0-7-0=10:00", "[休日不在]", "優先=0"};
  const QDateTime now = At(2027, 1, 5, 12, 0);
  Timetable table;
  ASSERT_EQ(LoadTimetable(ImageOf(holiday_only + QStringList{"[祝日]", "登録日1=2027/1/14"}), table), 0);
  DayPlan plan(table);
  plan.Classify(now);
  EXPECT_EQ(plan.Compute(now), DayPlan::Found::kBoth);
  EXPECT_EQ(plan.NextStartAt(), At(2027, 1, 14, 10, 0));

  ASSERT_EQ(LoadTimetable(ImageOf(holiday_only), table), 0);
  EXPECT_EQ(plan.Compute(now), DayPlan::Found::kNoStart);
  EXPECT_FALSE(plan.NextStartAt().isValid());
  EXPECT_EQ(plan.NextStart(), kNotFoundTime);
}

TEST(DayPlan, TheStartPeriodIsTheOneThatBeganWithinTheWindow) {
  Timetable table;
  table.StartTimes[0][0] = QStringLiteral("8:30");
  table.StartTimes[0][1] = QStringLiteral("朝");
  table.StartTimes[0][2] = QStringLiteral("13:00");
  const DayPlan plan(table);
  const struct {
    const char* name;
    int c;
    TimeOfDay now;
    std::optional<int> want;
  } rows[] = {
      {"at the start", 0, {8, 30}, 0},
      {"the window's last second", 0, {13, 1}, 2},
      {"past the window: period 0", 0, {13, 1, 1}, 0},
      {"before any start: period 0", 0, {7, 0}, 0},
      {"a class without a start", 1, {8, 30}, std::nullopt},
      {"no class", -1, {8, 30}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(plan.StartPeriodAt(row.c, row.now, 60), row.want);
  }
}

// The ends a step of the clock or the start-up's waits went past, and whether a
// moment is still an end of the timetable: 8:30-12:00 and 13:00-18:00 on Monday
// and Tuesday, boundary 4:00 with a night end at 1:30 on Tuesday.
TEST(DatedDayPlan, EndsPassedBetweenTwoMomentsAndEndsOfTheTimetable) {
  Timetable table;
  ASSERT_EQ(LoadTimetable(ImageOf({"[起動終了時刻]", "0-0-0=8:30", "1-0-0=12:00", "0-0-1=13:00", "1-0-1=18:00",
                                   "0-1-0=8:30", "1-1-0=12:00", "1-1-1=1:30", "[休日不在]", "優先=0",
                                   "[一日の区切り]", "時刻=240"}),
                          table),
            0);
  DayPlan plan(table);
  const struct {
    const char* name;
    QDateTime from, now;
    QDateTime passed;  // invalid: none
  } rows[] = {
      {"three hours forward past 18:00", At(2027, 1, 4, 15, 30), At(2027, 1, 4, 18, 30), At(2027, 1, 4, 18, 0)},
      {"past both ends: the last one", At(2027, 1, 4, 11, 0), At(2027, 1, 4, 18, 30), At(2027, 1, 4, 18, 0)},
      {"from the end itself: not passed again", At(2027, 1, 4, 18, 0), At(2027, 1, 4, 18, 30), QDateTime()},
      {"up to the end itself", At(2027, 1, 4, 17, 59, 50), At(2027, 1, 4, 18, 0), At(2027, 1, 4, 18, 0)},
      {"nothing between", At(2027, 1, 4, 13, 0), At(2027, 1, 4, 17, 0), QDateTime()},
      {"over midnight to the night end", At(2027, 1, 5, 23, 0), At(2027, 1, 6, 2, 0), At(2027, 1, 6, 1, 30)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    plan.Classify(row.now);
    EXPECT_EQ(plan.EndPassedBetween(row.from, row.now), row.passed);
  }
  // The end a countdown acted on is never passed again.
  plan.Classify(At(2027, 1, 4, 18, 0));
  plan.Compute(At(2027, 1, 4, 17, 59));
  plan.MarkEndActedOn();
  EXPECT_EQ(plan.EndPassedBetween(At(2027, 1, 4, 11, 0), At(2027, 1, 4, 18, 30)), At(2027, 1, 4, 12, 0));

  const QDateTime now = At(2027, 1, 4, 17, 0);
  EXPECT_TRUE(plan.IsTimetableEnd(At(2027, 1, 4, 18, 0), now));
  EXPECT_TRUE(plan.IsTimetableEnd(At(2027, 1, 6, 1, 30), now));  // Tuesday's working day
  EXPECT_FALSE(plan.IsTimetableEnd(At(2027, 1, 4, 19, 0), now));
  EXPECT_FALSE(plan.IsTimetableEnd(At(2027, 1, 5, 18, 0), now));  // Tuesday has no 18:00
  EXPECT_FALSE(plan.IsTimetableEnd(QDateTime(), now));
  EXPECT_EQ(plan.WorkingDayClosedBy(At(2027, 1, 6, 1, 30)), QDate(2027, 1, 5));
}

// The scheduler over the plan: what it tells and how the tray icon follows.
struct PlanOnFakes {
  explicit PlanOnFakes(const QStringList& lines, const QDateTime& now) : folder(lines) {
    platform.clock.SetNow(now);
  }
  void Plan(const QStringList& lines) {
    folder.Write(lines);
    m.LoadSettings();
    m.ComputeDayPlan();
  }
  zetrin::testing::FakePlatform platform;
  RecordingOperator op;
  SettingsFolder folder;
  SchedulerModule m{platform, op, folder.Path()};
};

TEST(DayPlan, ASchedulerTellsAPlanWithoutAnEndOrAStart) {
  const struct {
    const char* name;
    QStringList lines;
    std::vector<QString> told;
  } rows[] = {
      {"no end at all", {"[起動終了時刻]", "0-1-0=8:30", "[休日不在]", "優先=0"}, {"終了時刻を設定し直してください。"}},
      {"an end but no start", {"[起動終了時刻]", "1-0-0=17:30", "[休日不在]", "優先=0"},
       {"次回起動時刻を設定し直してください。"}},
      {"both", {"[起動終了時刻]", "1-0-0=17:30", "0-1-0=8:30", "[休日不在]", "優先=0"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PlanOnFakes p({}, At(2027, 1, 4, 9, 0));
    p.m.TrayTooltip = QStringLiteral("前の表示");
    p.Plan(row.lines);
    EXPECT_EQ(p.platform.messages.shown, row.told);
    EXPECT_EQ(p.op.tray_visible, row.told.empty());
  }
  // With no start ahead the clock is left true rather than woken at 23:59:59.
  PlanOnFakes p({"[起動終了時刻]", "1-0-0=17:30", "[休日不在]", "優先=0"}, At(2027, 1, 4, 9, 0));
  p.m.LoadSettings();
  p.m.ComputeDayPlan();
  p.m.ShiftClockToNextStart();
  EXPECT_TRUE(p.platform.clock.set_time_calls.empty());
}

TEST(DayPlan, TrayIconFollowsThePlan) {
  // 2027/1/4 is a Monday (class 0), the Tuesday after it class 1.
  const QStringList head = {"[タスクトレイ]", "アイコン表示=", "[休日不在]", "優先=0", "[起動終了時刻]"};
  PlanOnFakes p({}, At(2027, 1, 4, 9, 0));
  p.Plan(head + QStringList{"0-0-1=13:00", "1-0-0=12:00", "1-0-1=17:30"});
  // An empty setting shows the icon; the end comes first here.
  ASSERT_EQ(p.op.tooltips.size(), 1u);
  EXPECT_EQ(p.op.tooltips[0], "終了:12:00\n起動:13:00");
  EXPECT_EQ(p.m.TrayIconSetting, "1");

  p.platform.clock.SetNow(At(2027, 1, 4, 12, 30));
  p.m.ComputeDayPlan();  // between the periods the start comes before the end
  EXPECT_EQ(p.op.tooltips.back(), "起動:13:00\n終了:17:30");
  p.platform.clock.SetNow(At(2027, 1, 4, 9, 0));

  p.Plan(head + QStringList{"0-1-0=8:30", "1-0-0=12:00", "1-0-1=17:30"});
  EXPECT_EQ(p.op.tooltips.back(), "終了:12:00\n起動:8:30");

  // A start and an end at one time keep the text shown before.
  p.platform.clock.SetNow(At(2027, 1, 4, 7, 0));
  p.Plan(head + QStringList{"0-0-0=8:30", "1-0-0=8:30"});
  EXPECT_EQ(p.m.TodayEnd, TimeOfDay(8, 30));
  EXPECT_EQ(p.m.NextStart, TimeOfDay(8, 30));
  EXPECT_EQ(p.op.tooltips.back(), "終了:12:00\n起動:8:30");

  p.folder.Write({"[タスクトレイ]", "アイコン表示=0"});
  p.m.ComputeDayPlan();
  EXPECT_FALSE(p.op.tray_visible);
  EXPECT_EQ(p.op.tooltips.size(), 4u);
}

}  // namespace
}  // namespace zetrin::scheduler
