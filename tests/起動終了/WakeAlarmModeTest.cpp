// The choice between the clock shift and the RTC wake alarm, and the power-off in
// alarm mode on both of its paths.

#include <gtest/gtest.h>

#include "SchedulerTestKit.h"
#include "WakeChoice.h"

namespace zetrin::scheduler {
namespace {

using testing::At;
using testing::KitPlatform;
using testing::RecordingOperator;
using testing::SettingsFolder;
using testing::VirtualTimer;

// Blanks around the word are ignored, but the rest must match exactly: the half-width spelling, or
// a longer word that begins with the right one, falls back to the clock shift with known false.
TEST(WakeMethodSetting, OnlyTheAlarmWordChoosesTheAlarm) {
  const struct {
    const char* text;
    WakeMethod method;
    bool known;
  } rows[] = {
      {"時計", WakeMethod::kClockShift, true},     {"アラーム", WakeMethod::kAlarm, true},
      {" アラーム ", WakeMethod::kAlarm, true},    {"", WakeMethod::kClockShift, false},
      {"alarm", WakeMethod::kClockShift, false},  {"ｱﾗｰﾑ", WakeMethod::kClockShift, false},
      {"アラーム時計", WakeMethod::kClockShift, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // Starts as the opposite of what is expected, so a parse that never writes the flag fails the
    // check.
    bool known = !row.known;
    EXPECT_EQ(ParseWakeMethod(QString::fromUtf8(row.text), &known), row.method);
    EXPECT_EQ(known, row.known);
  }
}

// The moment must lie strictly after now: at 9:00:00 a 9:00 start means tomorrow, while at
// 12:00:10 a 13:00 start is still today.
TEST(WakeMethodSetting, NextStartMomentIsTheFirstOneAfterNow) {
  const struct {
    const char* name;
    QDateTime now;
    TimeOfDay next_start;
    QDateTime want;
  } rows[] = {
      {"evening, start tomorrow morning", At(2027, 1, 4, 17, 30, 10), {8, 30}, At(2027, 1, 5, 8, 30, 0)},
      {"noon, start this afternoon", At(2027, 1, 4, 12, 0, 10), {13, 0}, At(2027, 1, 4, 13, 0, 0)},
      {"start equal to now: tomorrow", At(2027, 1, 4, 9, 0, 0), {9, 0}, At(2027, 1, 5, 9, 0, 0)},
      {"no start found: 23:59:59 today", At(2027, 1, 4, 17, 30, 0), {23, 59, 59}, At(2027, 1, 4, 23, 59, 59)},
      {"across the month's end", At(2027, 1, 31, 18, 0, 0), {8, 0}, At(2027, 2, 1, 8, 0, 0)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(NextStartMoment(row.now, row.next_start), row.want);
    // The wanted moments are whole seconds, so the milliseconds of now must not leak into the
    // result.
    EXPECT_EQ(NextStartMoment(row.now.addMSecs(400), row.next_start), row.want);
  }
}

// Monday 8:30-17:30, Tuesday 8:30-17:00; the PC set up for the wake alarm.
QStringList AlarmWeek(const char* method = "アラーム") {
  // The middle number of each key is the weekday, counted from Monday as 0. The method is a
  // parameter so that other tests can keep the same week and change only how the PC is woken.
  return {"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:00",
          "[休日不在]",     "優先=0",     "[起動方式]", QStringLiteral("方式=") + QString::fromUtf8(method)};
}

// Looks at what is recorded and set at the moment the power-off is asked for.
class PowerProbe : public PowerService {
 public:
  PowerProbe(KitPlatform& platform, const SettingsFolder& folder) : platform_(platform), folder_(folder) {}
  Status PowerOff() override {
    ++calls;
    // The count is taken inside the power-off call, so it proves the order: 1 means the alarm was
    // already set. The initial -1 stands for a power-off that was never asked for.
    alarms_before = static_cast<int>(platform_.wake_alarm.set_calls.size());
    recorded_before = folder_.Read(QStringLiteral("次回起動"), QStringLiteral("時刻"));
    powered_off_before = folder_.Read(QStringLiteral("次回起動"), QStringLiteral("停止日時"));
    // The probe never refuses, so where a test using it expects a refusal, that refusal comes from
    // the alarm.
    return Status::Ok();
  }
  int calls = 0;
  int alarms_before = -1;
  QString recorded_before;
  QString powered_off_before;

 private:
  KitPlatform& platform_;
  const SettingsFolder& folder_;
};

// One scheduler run on a given day. Member order matters: the module takes the platform, the
// operator and the folder, and the timer takes the module, so each must be declared after what it
// is built from.
struct AlarmDay {
  explicit AlarmDay(const QDateTime& now, const QStringList& lines = AlarmWeek()) : folder(lines) {
    // The clock has to be set before the day plan is computed, or the plan would be worked out for
    // another day.
    platform.clock.SetNow(now);
    platform.power_override = &probe;
    // The next start must not be on record yet when the alarm is set.
    platform.wake_alarm.on_set = [this](const QDateTime&) {
      recorded_at_alarm = folder.Read(QStringLiteral("次回起動"), QStringLiteral("時刻"));
    };
    m.LoadSettings();
    m.ComputeDayPlan();
    m.SetTimer1Interval(1000);
  }
  KitPlatform platform;
  RecordingOperator op;
  SettingsFolder folder;
  PowerProbe probe{platform, folder};
  SchedulerModule m{platform, op, folder.Path()};
  VirtualTimer timer{platform.clock, m, op};
  // The placeholder differs from an empty string, so a test that expects an empty record also
  // proves that the alarm was really set.
  QString recorded_at_alarm = QStringLiteral("(not set)");
};

TEST(AlarmMode, BothPowerOffPathsSetTheAlarmThenRecordThenPowerOffAndLeaveTheClock) {
  for (const bool by_hand : {false, true}) {
    SCOPED_TRACE(by_hand ? "manual shutdown" : "countdown");
    // The manual path powers off at once, at 15:00:00. The other starts five seconds before the
    // end time, so the ten-second countdown runs from 17:30:00 to 17:30:10, inside the 20 seconds
    // run below.
    AlarmDay d(by_hand ? At(2027, 1, 4, 15, 0, 0) : At(2027, 1, 4, 17, 29, 55));
    if (by_hand) {
      d.m.ManualShutdown();
    } else {
      d.timer.RunSeconds(20);
    }
    ASSERT_EQ(d.platform.wake_alarm.set_calls.size(), 1u);
    EXPECT_EQ(d.platform.wake_alarm.set_calls[0], At(2027, 1, 5, 8, 30, 0));
    EXPECT_EQ(d.recorded_at_alarm, "");
    EXPECT_EQ(d.probe.calls, 1);
    EXPECT_EQ(d.probe.alarms_before, 1);
    EXPECT_EQ(d.probe.recorded_before, "8:30");
    // The next start's sync takes the unshifted clock as its estimate only when
    // it reads later than this.
    EXPECT_EQ(d.probe.powered_off_before, by_hand ? "2027/1/4 15:00:00" : "2027/1/4 17:30:10");
    EXPECT_TRUE(d.platform.clock.set_time_calls.empty());
    EXPECT_TRUE(d.platform.clock.set_utc_calls.empty());
    EXPECT_EQ(d.op.ended, 1);
    const HistoryEvent* e = d.platform.history.Last(QStringLiteral("wake-alarm"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Value("ZETRIN_RESULT"), "set");
    EXPECT_EQ(e->Value("ZETRIN_ALARM_AT"), "2027-01-05T08:30:00+09:00");
  }
}

TEST(AlarmMode, ClockModeAndUnknownValuesShiftTheClockAndSetNoAlarm) {
  for (const char* method : {"時計", "", "目覚まし"}) {
    SCOPED_TRACE(method);
    AlarmDay d(At(2027, 1, 4, 15, 0, 0), AlarmWeek(method));
    d.m.ManualShutdown();
    // The first shutdown marks the program as ended; clearing the mark lets the second one run in
    // the same module, which is what the once-per-run check needs.
    d.m.ProgramEnded = false;  // a second power-off in the same run
    d.m.ManualShutdown();
    EXPECT_TRUE(d.platform.wake_alarm.set_calls.empty());
    EXPECT_EQ(d.platform.clock.set_time_calls.size(), 2u);
    EXPECT_EQ(d.probe.calls, 2);
    // Said once per run, and only for a value that names neither way.
    const bool told = QString::fromUtf8(method) == QStringLiteral("目覚まし");
    EXPECT_EQ(d.platform.history.Names().count(QStringLiteral("wake-method")), told ? 1 : 0);
  }
}

// The alarm is set before anything is recorded or powered off, so its failure stops the sequence
// while the PC, the clock and the file are still as they were.
TEST(AlarmMode, AFailedAlarmIsARefusalWithNoPowerOffAndNoClockShift) {
  for (const bool by_hand : {false, true}) {
    SCOPED_TRACE(by_hand ? "manual shutdown" : "countdown");
    AlarmDay d(by_hand ? At(2027, 1, 4, 15, 0, 0) : At(2027, 1, 4, 17, 29, 55));
    d.platform.wake_alarm.refuse = true;
    d.platform.wake_alarm.refusal = QStringLiteral("起動アラームを設定できませんでした。\nread back 0");
    if (by_hand) {
      d.m.ManualShutdown();
    } else {
      d.timer.RunSeconds(20);
    }
    EXPECT_EQ(d.probe.calls, 0);
    EXPECT_EQ(d.op.ended, 0);
    EXPECT_TRUE(d.op.tray_visible);
    EXPECT_EQ(d.op.interval, 1000);
    // Never the other way round: the firmware's daily power-on is likely off.
    EXPECT_TRUE(d.platform.clock.set_time_calls.empty());
    EXPECT_EQ(d.folder.Read("次回起動", "時刻"), "");
    // The box is shown from the event loop and not from within the shutdown, so the loop must run
    // before the messages are read.
    QCoreApplication::processEvents();
    ASSERT_EQ(d.platform.messages.shown.size(), 1u);
    const QString told = d.platform.messages.shown[0];
    EXPECT_TRUE(told.contains("電源を切りませんでした")) << told.toStdString();
    EXPECT_TRUE(told.contains("read back 0")) << told.toStdString();
    EXPECT_TRUE(d.m.ShutdownRetryArmed());
    const HistoryEvent* e = d.platform.history.Last(QStringLiteral("wake-alarm"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Value("ZETRIN_RESULT"), "refused");

    // The retry ten minutes later sets the alarm again and goes through.
    d.platform.wake_alarm.refuse = false;
    // Ten minutes for the retry to fall due, then 20 seconds to cover its ten-second countdown.
    d.timer.RunSeconds(10 * 60 + 20);
    EXPECT_EQ(d.probe.calls, 1);
    // The refused attempt is counted as well: one call from the refusal and one from the retry.
    EXPECT_EQ(d.platform.wake_alarm.set_calls.size(), 2u);
    EXPECT_TRUE(d.platform.clock.set_time_calls.empty());
  }
}

// Monday .. Friday 8:30-17:30 with the alarm; Friday 1/8 at the end of day.
struct FridayEvening {
  // The constructor plays the whole end of day, so the tests only look at the outcome. The
  // function given decides for each moment whether the RTC refuses it; a null one refuses nothing.
  // It is installed before the timer runs, because the alarm is set during that run.
  explicit FridayEvening(std::function<bool(const QDateTime&)> rtc_refuses, QStringList extra = {})
      : d(At(2027, 1, 8, 17, 29, 55), Week(extra)) {
    d.platform.wake_alarm.refuses = std::move(rtc_refuses);
    d.platform.wake_alarm.refusal = QStringLiteral("起動アラームを設定できませんでした。\nInvalid argument");
    d.timer.RunSeconds(20);
  }
  static QStringList Week(const QStringList& extra) {
    QStringList lines = {"[起動終了時刻]"};
    for (int c = 0; c < 5; ++c) lines << QStringLiteral("0-%1-0=8:30").arg(c) << QStringLiteral("1-%1-0=17:30").arg(c);
    return lines << "[休日不在]" << "優先=1" << "[起動方式]" << "方式=アラーム" << extra;
  }
  AlarmDay d;
};

// The next start itself is tried first. If the RTC refuses it, or it is too far ahead to ask for,
// the alarm goes to the same time of day on the next day, and the PC gets to the start by daily
// hops.
TEST(AlarmMode, TheAlarmGoesToTheNextStartItselfWhereTheRtcTakesItAndHopsWhereItDoesNot) {
  // The limit is 24 hours after the power-off at 17:30:10 on Friday, so Saturday 8:30 is accepted
  // and Monday 8:30 is not.
  const auto more_than_a_day = [](const QDateTime& m) { return m > At(2027, 1, 9, 17, 30, 10); };
  const struct {
    const char* name;
    std::function<bool(const QDateTime&)> rtc_refuses;
    QStringList holidays;
    // Every moment asked for, in order, refused ones included. With the holidays of the last row
    // the next start is Wednesday 1/20, more than eight days away, so only Saturday is tried.
    std::vector<QDateTime> tried;
    bool hop;
    const char* reason;
  } rows[] = {
      {"an RTC with a date alarm sleeps through the weekend", nullptr, {}, {At(2027, 1, 11, 8, 30, 0)}, false, ""},
      {"an RTC of a day's reach refuses Monday: hop to Saturday", more_than_a_day, {},
       {At(2027, 1, 11, 8, 30, 0), At(2027, 1, 9, 8, 30, 0)}, true, "Invalid argument"},
      {"a closure of twelve days lies beyond the helper: hop without asking for it", nullptr,
       {"[祝日]", "登録日1=2027/1/11", "登録日2=2027/1/12", "登録日3=2027/1/13", "登録日4=2027/1/14",
        "登録日5=2027/1/15", "登録日6=2027/1/18", "登録日7=2027/1/19"},
       {At(2027, 1, 9, 8, 30, 0)}, true, "8 日より先"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FridayEvening f(row.rtc_refuses, row.holidays);
    EXPECT_EQ(f.d.platform.wake_alarm.set_calls, row.tried);
    EXPECT_EQ(f.d.probe.calls, 1);
    EXPECT_TRUE(f.d.platform.messages.shown.empty());
    // The wake-up check of the next power-on expects the alarm's moment.
    EXPECT_EQ(f.d.folder.Read("次回起動", "予定日時"),
              row.tried.back().toString(QStringLiteral("yyyy/M/d H:mm")));
    const HistoryEvent* e = f.d.platform.history.Last(QStringLiteral("wake-alarm"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Value("ZETRIN_RESULT"), "set");
    EXPECT_EQ(e->Value("ZETRIN_HOP"), row.hop ? "yes" : "no");
    EXPECT_TRUE(e->Value("ZETRIN_HOP_REASON").contains(QString::fromUtf8(row.reason)))
        << e->Value("ZETRIN_HOP_REASON").toStdString();
  }
}

TEST(AlarmMode, AnRtcThatRefusesTheHopTooIsToldAndNothingIsPoweredOff) {
  FridayEvening f([](const QDateTime&) { return true; });
  // Two calls, Monday's start and then Saturday's hop. There is no third choice, so the shutdown
  // ends as a refusal with its retry armed.
  EXPECT_EQ(f.d.platform.wake_alarm.set_calls.size(), 2u);
  EXPECT_EQ(f.d.probe.calls, 0);
  EXPECT_EQ(f.d.op.ended, 0);
  QCoreApplication::processEvents();
  ASSERT_EQ(f.d.platform.messages.shown.size(), 1u);
  EXPECT_TRUE(f.d.platform.messages.shown[0].contains("電源を切りませんでした"));
  EXPECT_TRUE(f.d.m.ShutdownRetryArmed());
}

}  // namespace
}  // namespace zetrin::scheduler
