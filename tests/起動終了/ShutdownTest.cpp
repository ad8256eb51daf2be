// The end of the day on its own: the shift arithmetic, the countdown that ends
// in a power-off, a refusal and its retry, and one shutdown at a time, with the
// scheduler around it replaced by hooks that note what they were asked.

#include <gtest/gtest.h>

#include "ClockTrust.h"
#include "DayPlan.h"
#include "SchedulerTestKit.h"
#include "Shutdown.h"

namespace zetrin::scheduler {
namespace {

using testing::At;
using testing::RecordingOperator;
using testing::SettingsFolder;
using Replan = Shutdown::Replan;

// A shutdown over a plan of an end now and a start at 8:30 the next morning.
struct Sequence {
  explicit Sequence(const QDateTime& now) {
    platform.clock.SetNow(now);
    plan.SetTodayEnd(now);
    plan.SetNextStart(QDateTime(now.date().addDays(1), QTime(8, 30)));
  }
  Shutdown::Hooks Hooks() {
    Shutdown::Hooks h;
    h.ended = [this] { return ended; };
    h.replan = [this](Replan how) {
      replans.push_back(how);
      if (on_replan) on_replan(how);
    };
    h.show_tray = [this] { ++tray_shown; };
    h.hide_tray = [this] { ++tray_hidden; };
    h.end_program = [this] { ended = true; };
    h.tell = [this](const QString& text) { told.push_back(text); };
    h.tell_refusal = [this](const QString& text) { told.push_back(text); };
    h.idle = [this] { ++idle; };
    return h;
  }
  zetrin::testing::FakePlatform platform;
  RecordingOperator op;
  SettingsFolder folder;
  Timetable table;
  DayPlan plan{table};
  ClockTrust trust{platform.clock, platform.history, 600'000};
  Shutdown shutdown{platform, op, plan, trust, folder.File(), Hooks()};

  bool ended = false;
  std::vector<Replan> replans;
  std::function<void(Replan)> on_replan;
  int tray_shown = 0, tray_hidden = 0, idle = 0;
  std::vector<QString> told;
};

// When a clock set to `shifted` at now, counting real seconds, first shows midnight.
QDateTime FirmwareWake(const QDateTime& now, TimeOfDay shifted) {
  return now.addSecs(TimeOfDay::kSecondsPerDay - shifted.Seconds());
}

// The process's time zone for one scope; the tests' own zone after it.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) { Set(zone); }
  ~ZoneScope() { Set("Asia/Tokyo"); }

 private:
  static void Set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
};

TEST(ClockShift, ArithmeticTable) {
  const struct {
    const char* name;
    TimeOfDay now;
    TimeOfDay next_start;
    TimeOfDay want;
  } rows[] = {
      {"evening power-off, start tomorrow morning", {17, 30, 10}, {8, 30}, {9, 0, 10}},
      {"noon power-off, start this afternoon", {12, 0, 10}, {13, 0}, {23, 0, 10}},
      {"start equal to now: a whole day away", {9, 0, 0}, {9, 0, 0}, {0, 0, 0}},
      {"no start found: woken at 23:59:59 today", {17, 30, 0}, {23, 59, 59}, {17, 30, 1}},
      {"just after midnight, start at 23:59:59", {0, 0, 0}, {23, 59, 59}, {0, 0, 1}},
      {"at 23:59:59, start at midnight", {23, 59, 59}, {0, 0}, {23, 59, 59}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QDateTime now(QDate(2027, 1, 4), QTime(row.now.Hour(), row.now.Minute(), row.now.Second(), 700));
    const TimeOfDay got = Shutdown::ShiftedTimeOfDay(now, row.next_start);
    EXPECT_EQ(FormatHMMSS(got), FormatHMMSS(row.want));
    // Whatever the case, the shifted clock reaches midnight when the true clock reaches the start.
    const int until_start = (row.next_start.Seconds() - row.now.Seconds() + 86400 - 1) % 86400 + 1;
    EXPECT_EQ((got.Seconds() + until_start) % 86400, 0);
  }
}

// Zones with daylight saving time: the night of a change is an hour shorter or
// longer than the clock face says, and the firmware's clock counts real seconds.
TEST(ClockShift, CountsTheRealTimeOverAChangeOfDaylightSavingTime) {
  const struct {
    const char* name;
    const char* zone;
    QDateTime now;  // local, in zone
    TimeOfDay next_start;
    TimeOfDay want;
  } rows[] = {
      {"Berlin, the night the clocks go forward", "Europe/Berlin", At(2027, 3, 27, 17, 30, 10), {8, 30}, {10, 0, 10}},
      {"Berlin, the night the clocks go back", "Europe/Berlin", At(2027, 10, 30, 17, 30, 10), {8, 30}, {8, 0, 10}},
      {"Berlin, an ordinary night", "Europe/Berlin", At(2027, 1, 4, 17, 30, 10), {8, 30}, {9, 0, 10}},
      {"Berlin, the morning after the change", "Europe/Berlin", At(2027, 3, 28, 17, 30, 10), {8, 30}, {9, 0, 10}},
      {"Berlin, just before the change, start the same day", "Europe/Berlin", At(2027, 3, 28, 0, 30), {13, 0},
       {12, 30, 0}},
      {"New York, the night the clocks go forward", "America/New_York", At(2027, 3, 13, 17, 30, 10), {8, 30},
       {10, 0, 10}},
      {"New York, the night the clocks go back", "America/New_York", At(2027, 11, 6, 17, 30, 10), {8, 30},
       {8, 0, 10}},
      {"New York, start equal to now the day before going forward", "America/New_York",
       At(2027, 3, 13, 9, 0, 0), {9, 0}, {1, 0, 0}},
      {"Tokyo, the same night as Berlin's change", "Asia/Tokyo", At(2027, 3, 27, 17, 30, 10), {8, 30}, {9, 0, 10}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ZoneScope zone(row.zone);
    const QDateTime now(row.now.date(), row.now.time());  // read in the zone
    const TimeOfDay got = Shutdown::ShiftedTimeOfDay(now, row.next_start);
    EXPECT_EQ(FormatHMMSS(got), FormatHMMSS(row.want));
    const QDateTime wake = FirmwareWake(now, got);
    EXPECT_EQ(wake.time(), QTime(row.next_start.Hour(), row.next_start.Minute(), row.next_start.Second()))
        << wake.toString(Qt::ISODate).toStdString();
    EXPECT_LE(now.secsTo(wake), 86400);
    EXPECT_GT(now.secsTo(wake), 0);
  }
}

// The shift in Berlin on the night the clocks go forward: the clock, run on in
// real time, shows midnight when the true time is the next start.
TEST(ClockShift, ShiftsByTheRealNight) {
  ZoneScope zone("Europe/Berlin");
  Sequence q(At(2027, 3, 27, 17, 30, 10));
  q.plan.SetNextStart(At(2027, 3, 28, 8, 30));
  const std::int64_t until_start = At(2027, 3, 27, 17, 30, 10).secsTo(At(2027, 3, 28, 8, 30));
  ASSERT_EQ(until_start, 13 * 3600 + 59 * 60 + 50);

  ASSERT_TRUE(q.shutdown.ShiftClockToNextStart().ok);
  ASSERT_EQ(q.platform.clock.set_time_calls.size(), 1u);
  EXPECT_EQ(FormatHMMSS(q.platform.clock.set_time_calls[0]), QStringLiteral("10:00:10"));
  q.platform.clock.Advance(until_start * 1000);
  EXPECT_EQ(q.platform.clock.LocalNow(), At(2027, 3, 28, 0, 0, 0));
}

// Switched off within the hour after the start time, the day before the clocks go
// back: the start is more than a day of real time away, which a daily alarm cannot
// wait for. The PC comes on a day after the power-off, not within the hour.
TEST(ClockShift, StartMoreThanADayAwayIsWokenADayLater) {
  ZoneScope zone("Europe/Berlin");
  const QDateTime now(QDate(2027, 10, 30), QTime(8, 30, 30));
  const TimeOfDay got = Shutdown::ShiftedTimeOfDay(now, TimeOfDay(8, 30));
  EXPECT_EQ(FormatHMMSS(got), QStringLiteral("0:00:00"));
  EXPECT_EQ(now.secsTo(FirmwareWake(now, got)), 86400);
}

TEST(Shutdown, ACountdownThatRunsOutRecordsTheNextStartAndPowersOff) {
  Sequence q(At(2027, 1, 4, 17, 30, 0));
  q.shutdown.RunCountdown(false);
  EXPECT_EQ(q.replans, std::vector<Replan>{Replan::kEvening});
  ASSERT_EQ(q.op.labels.size(), 10u);
  EXPECT_EQ(q.op.labels.front(), "あと10秒でシャットダウンします。");
  EXPECT_EQ(q.op.labels.back(), "あと1秒でシャットダウンします。");
  ASSERT_EQ(q.platform.clock.set_time_calls.size(), 1u);
  EXPECT_EQ(q.platform.clock.set_time_calls[0], TimeOfDay(9, 0, 10));  // at 17:30:10 for 8:30
  EXPECT_EQ(q.folder.Read("次回起動", "時刻"), "8:30");
  EXPECT_EQ(q.folder.Read("次回起動", "予定日時"), "2027/1/5 8:30");
  EXPECT_EQ(q.folder.Read("次回起動", "ずらし秒数"), "-30600");
  EXPECT_EQ(q.tray_hidden, 1);
  EXPECT_EQ(q.platform.power.calls, 1);
  EXPECT_TRUE(q.ended);
  EXPECT_TRUE(q.told.empty());
  EXPECT_FALSE(q.shutdown.Busy());
}

// Friday evening, the next start on Monday: the shifted clock's 00:00 comes on
// Saturday, and that is the power-on the next start checks against.
TEST(Shutdown, BeforeDaysOffTheRecordedWakeIsTheFirmwaresNotTheNextStart) {
  Sequence q(At(2027, 1, 8, 17, 30, 0));
  q.plan.SetNextStart(At(2027, 1, 11, 8, 30));
  q.shutdown.RunCountdown(false);
  ASSERT_EQ(q.platform.clock.set_time_calls.size(), 1u);
  EXPECT_EQ(FirmwareWake(At(2027, 1, 8, 17, 30, 10), q.platform.clock.set_time_calls[0]), At(2027, 1, 9, 8, 30));
  EXPECT_EQ(q.folder.Read("次回起動", "予定日時"), "2027/1/9 8:30");
  EXPECT_EQ(q.platform.power.calls, 1);
}

TEST(Shutdown, ARefusalPutsTheClockBackTellsAndCountsDownAgainTenMinutesLater) {
  Sequence q(At(2027, 1, 4, 17, 30, 0));
  q.platform.power.refuse = true;
  q.shutdown.RunCountdown(false);
  EXPECT_EQ(q.platform.power.calls, 1);
  EXPECT_FALSE(q.ended);
  ASSERT_EQ(q.platform.clock.set_utc_calls.size(), 1u);
  EXPECT_EQ(q.platform.clock.LocalNow(), At(2027, 1, 4, 17, 30, 10));
  EXPECT_EQ(q.folder.Read("次回起動", "ずらし秒数"), "");  // put back, the note goes
  // The plan and the icon before the box.
  EXPECT_EQ(q.replans, (std::vector<Replan>{Replan::kEvening, Replan::kPlanOnly}));
  EXPECT_EQ(q.tray_shown, 1);
  ASSERT_EQ(q.told.size(), 1u);
  EXPECT_TRUE(q.told[0].startsWith(q.platform.power.refusal));
  EXPECT_TRUE(q.told[0].contains("時計は元に戻しました。"));
  EXPECT_TRUE(q.told[0].endsWith("10分後にもう一度シャットダウンします（カウントダウンの「中止」で取りやめます）。"));
  EXPECT_TRUE(q.shutdown.RetryArmed());
  EXPECT_FALSE(q.shutdown.Busy());
  EXPECT_GT(q.idle, 0);

  q.platform.power.refuse = false;
  q.platform.clock.Advance(599'000);
  q.shutdown.RetryIfDue(q.platform.clock.LocalNow());
  EXPECT_EQ(q.op.countdowns_shown, 1);
  q.platform.clock.Advance(1'000);
  q.shutdown.RetryIfDue(q.platform.clock.LocalNow());
  EXPECT_EQ(q.op.countdowns_shown, 2);
  // The retry keeps the plan worked out at the refusal.
  EXPECT_EQ(q.replans, (std::vector<Replan>{Replan::kEvening, Replan::kPlanOnly}));
  EXPECT_EQ(q.platform.power.calls, 2);
  EXPECT_TRUE(q.ended);
}

TEST(Shutdown, AManualShutdownInsideTheCountdownIsRefusedAndTold) {
  Sequence q(At(2027, 1, 4, 17, 30, 0));
  q.on_replan = [&](Replan) { q.shutdown.ManualShutdown(); };
  q.shutdown.RunCountdown(false);
  EXPECT_EQ(q.replans, std::vector<Replan>{Replan::kEvening});
  EXPECT_EQ(q.told, std::vector<QString>{"シャットダウンの処理中のため、手動シャットダウンは行いませんでした。"});
  EXPECT_EQ(q.platform.clock.set_time_calls.size(), 1u);  // shifted once
  EXPECT_EQ(q.platform.power.calls, 1);
}

// The guards of the retry read the dated next start: a time of day alone takes
// Monday's 8:30 for Saturday's, and a start at 18:15 tomorrow for one in minutes.
TEST(Shutdown, TheRetriesFollowTheDatedNextStart) {
  struct Case {
    const char* name;
    QDateTime refused;     // when the power-off is refused
    QDateTime next_start;
    QDateTime retry_at;    // where the clock stands when the retry falls due
    bool armed;
    bool retried;
  } cases[] = {
      {"FridayEveningRetriedOnSaturdayMorning", At(2027, 1, 8, 18, 0, 0), At(2027, 1, 11, 8, 30, 0),
       At(2027, 1, 9, 8, 21, 0), true, true},
      {"StartAtQuarterPastTomorrow", At(2027, 1, 4, 18, 0, 0), At(2027, 1, 5, 18, 15, 0), At(2027, 1, 4, 18, 10, 10),
       true, true},
      {"StartInFifteenMinutes", At(2027, 1, 4, 18, 0, 0), At(2027, 1, 4, 18, 15, 0), At(2027, 1, 4, 18, 10, 10),
       false, false},
      {"StartComesCloseMeanwhile", At(2027, 1, 11, 7, 50, 0), At(2027, 1, 11, 8, 30, 0),
       At(2027, 1, 11, 8, 21, 0), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sequence q(c.refused);
    q.plan.SetNextStart(c.next_start);
    q.platform.power.refuse = true;
    q.shutdown.RunCountdown(false);
    EXPECT_EQ(q.shutdown.RetryArmed(), c.armed);
    if (!c.armed) continue;
    q.platform.clock.SetNow(c.retry_at.addSecs(-600));
    q.platform.clock.Advance(600'000);
    q.shutdown.RetryIfDue(q.platform.clock.LocalNow());
    EXPECT_EQ(q.op.countdowns_shown, c.retried ? 2 : 1);
  }
}

}  // namespace
}  // namespace zetrin::scheduler
