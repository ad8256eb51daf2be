// The scheduler's power-off on both paths: what is recorded, the refusals and
// their retries, and one shutdown at a time.

#include <gtest/gtest.h>

#include <QDir>

#include "SchedulerTestKit.h"

namespace zetrin::scheduler {
namespace {

using testing::At;
using testing::KitPlatform;
using testing::RecordingOperator;
using testing::SettingsFolder;
using testing::VirtualTimer;

// Looks at the module's state at the moment the power-off is asked for.
class PowerProbe : public PowerService {
 public:
  PowerProbe(zetrin::testing::FakeClock& clock, RecordingOperator& op, const SettingsFolder& folder)
      : clock_(clock), op_(op), folder_(folder) {}
  Status PowerOff() override {
    ++calls;
    shifts_before = static_cast<int>(clock_.set_time_calls.size());
    recorded_before = folder_.Read(QStringLiteral("次回起動"), QStringLiteral("時刻"));
    tray_before = op_.tray_visible;
    return Status::Ok();
  }
  int calls = 0;
  int shifts_before = -1;
  QString recorded_before;
  bool tray_before = true;

 private:
  zetrin::testing::FakeClock& clock_;
  RecordingOperator& op_;
  const SettingsFolder& folder_;
};

TEST(PowerOff, ShiftsRecordsRemovesTheIconThenAsksAndEnds) {
  const struct {
    TimeOfDay next_start;
    const char* recorded;
  } rows[] = {{{8, 30, 0}, "8:30"}, {{17, 5, 0}, "17:05"}, {{0, 0, 0}, "0:00"}, {{23, 59, 59}, "23:59"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.recorded);
    KitPlatform platform;
    platform.clock.SetNow(At(2027, 1, 4, 17, 30, 10));
    RecordingOperator op;
    SettingsFolder folder({"[次回起動]", "時刻=7:00"});
    PowerProbe probe(platform.clock, op, folder);
    platform.power_override = &probe;
    SchedulerModule m(platform, op, folder.Path());
    m.SetNextStart(row.next_start);
    m.UpdateTrayIcon();
    ASSERT_TRUE(op.tray_visible);

    m.ShiftClockToNextStart();
    m.PowerOff();

    ASSERT_EQ(platform.clock.set_time_calls.size(), 1u);
    EXPECT_EQ(platform.clock.set_time_calls[0],
              Shutdown::ShiftedTimeOfDay(At(2027, 1, 4, 17, 30, 10), row.next_start));
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.shifts_before, 1);
    EXPECT_EQ(probe.recorded_before, row.recorded);
    EXPECT_FALSE(probe.tray_before);
    EXPECT_EQ(op.ended, 1);
    EXPECT_EQ(platform.exits, 1);
    EXPECT_EQ(op.interval, 0);
  }
}

const QStringList kOfficeWeek = {
    "[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:30",
    "[休日不在]", "優先=0"};

TEST(ManualShutdown, ReloadsAndWorksOutTheNextStart) {
  KitPlatform platform;
  platform.clock.SetNow(At(2027, 1, 4, 15, 0, 0));  // a Monday
  RecordingOperator op;
  SettingsFolder folder(kOfficeWeek);
  SchedulerModule m(platform, op, folder.Path());
  m.SetNextStart(TimeOfDay(11, 0));  // an older plan; the shutdown works it out again

  m.ManualShutdown();

  EXPECT_EQ(m.SettingsLoaded, 1);
  EXPECT_EQ(m.NextStart, TimeOfDay(8, 30));
  ASSERT_EQ(platform.clock.set_time_calls.size(), 1u);
  EXPECT_EQ(platform.clock.set_time_calls[0], TimeOfDay(6, 30));  // 8:30 is 17:30 h away
  EXPECT_EQ(folder.Read("次回起動", "時刻"), "8:30");
  EXPECT_EQ(platform.power.calls, 1);
  EXPECT_EQ(op.ended, 1);
}

TEST(ManualShutdown, KeepsTheOperatorsNextStart) {
  KitPlatform platform;
  platform.clock.SetNow(At(2027, 1, 4, 15, 0, 0));
  RecordingOperator op;
  SettingsFolder folder(kOfficeWeek);
  SchedulerModule m(platform, op, folder.Path());
  m.NextStartEdited = 1;
  m.SetNextStart(TimeOfDay(10, 0));

  m.ManualShutdown();

  EXPECT_EQ(m.SettingsLoaded, 1);  // reloaded all the same
  ASSERT_EQ(platform.clock.set_time_calls.size(), 1u);
  EXPECT_EQ(platform.clock.set_time_calls[0], TimeOfDay(5, 0));
  EXPECT_EQ(folder.Read("次回起動", "時刻"), "10:00");
  EXPECT_EQ(platform.power.calls, 1);
}

TEST(ManualShutdown, ALoadThatFailsEndsBeforeAnythingIsShifted) {
  KitPlatform platform;
  RecordingOperator op;
  SettingsFolder folder({"[祝日]", "登録日1=いつか"});
  SchedulerModule m(platform, op, folder.Path());
  m.ManualShutdown();
  EXPECT_EQ(op.ended, 1);
  EXPECT_TRUE(platform.clock.set_time_calls.empty());
  EXPECT_EQ(platform.power.calls, 0);
  EXPECT_EQ(folder.Read("次回起動", "時刻"), "");
}

TEST(PowerOff, RefusedPutsTheClockBackTellsAndGoesOn) {
  KitPlatform platform;
  platform.power.refuse = true;
  platform.clock.SetNow(At(2027, 1, 4, 15, 0, 0));
  RecordingOperator op;
  SettingsFolder folder(kOfficeWeek);
  SchedulerModule m(platform, op, folder.Path());
  m.LoadSettings();
  m.SetTimer1Interval(1000);

  m.ManualShutdown();

  EXPECT_EQ(platform.power.calls, 1);
  EXPECT_EQ(op.ended, 0);
  EXPECT_FALSE(m.ProgramEnded);
  ASSERT_EQ(platform.clock.set_utc_calls.size(), 1u);
  // Back at the true time, not at the shifted 6:30.
  EXPECT_EQ(platform.clock.LocalNow(), At(2027, 1, 4, 15, 0, 0));
  // The box comes from the event loop, after the shutdown has returned.
  EXPECT_TRUE(platform.messages.shown.empty());
  QCoreApplication::processEvents();
  ASSERT_EQ(platform.messages.shown.size(), 1u);
  EXPECT_TRUE(platform.messages.shown[0].contains(platform.power.refusal));
  EXPECT_TRUE(platform.messages.shown[0].contains("時計は元に戻しました。"));
  EXPECT_EQ(platform.messages.last_title, "Zetrin起動終了");
  EXPECT_TRUE(op.tray_visible);  // the day plan was worked out again
  EXPECT_EQ(m.TodayEnd, TimeOfDay(17, 30));
  EXPECT_EQ(op.interval, 1000);
}

// The next start cannot be recorded: no power-off that the next start-up would
// misread; the clock goes back and the operator is told why.
TEST(PowerOff, NextStartThatCannotBeRecordedKeepsThePcOnAndTells) {
  KitPlatform platform;
  platform.clock.SetNow(At(2027, 1, 4, 15, 0, 0));
  RecordingOperator op;
  SettingsFolder folder(kOfficeWeek);
  // The replacement's temporary name is taken by a folder: the write cannot land.
  ASSERT_TRUE(QDir().mkpath(QDir(folder.Path()).filePath(QStringLiteral(".Zetrin設定.ini.tmp/x"))));
  SchedulerModule m(platform, op, folder.Path());
  m.LoadSettings();
  m.SetTimer1Interval(1000);

  m.ManualShutdown();

  EXPECT_EQ(platform.power.calls, 0);
  EXPECT_EQ(op.ended, 0);
  EXPECT_FALSE(m.ProgramEnded);
  EXPECT_EQ(platform.clock.LocalNow(), At(2027, 1, 4, 15, 0, 0));
  EXPECT_EQ(folder.Read("次回起動", "時刻"), "");
  QCoreApplication::processEvents();
  ASSERT_EQ(platform.messages.shown.size(), 1u);
  EXPECT_TRUE(platform.messages.shown[0].startsWith("次回起動の時刻を設定ファイルに記録できないため"))
      << platform.messages.shown[0].toStdString();
  EXPECT_TRUE(platform.messages.shown[0].contains("Zetrin設定.ini"));
  EXPECT_TRUE(op.tray_visible);
}

TEST(PowerOff, RefusalBoxLeftOpenDoesNotHoldUpTheNextEndOfDay) {
  KitPlatform platform;
  platform.power.refuse = true;
  platform.clock.SetNow(At(2027, 1, 4, 17, 30, 0));  // Monday's end
  RecordingOperator op;
  SettingsFolder folder(kOfficeWeek);
  SchedulerModule m(platform, op, folder.Path());
  m.LoadSettings();
  m.ComputeDayPlan();
  m.SetTodayEnd(TimeOfDay(17, 30));
  m.SetTimer1Interval(1000);
  // Nobody is at the PC: while the refusal is still on the screen, the next
  // day's end comes and this time the power-off goes through.
  int ticks_while_open = 0;
  platform.messages.on_show = [&](const QString& text) {
    if (!text.contains(platform.power.refusal)) return;
    ++ticks_while_open;
    platform.power.refuse = false;
    platform.clock.SetNow(At(2027, 1, 5, 17, 30, 0));
    m.TickSecond();
  };

  m.TickSecond();
  EXPECT_EQ(platform.power.calls, 1);
  EXPECT_EQ(m.TodayEnd, TimeOfDay(17, 30));  // Tuesday's, worked out before the box
  QCoreApplication::processEvents();

  EXPECT_EQ(ticks_while_open, 1);
  EXPECT_EQ(platform.power.calls, 2);
  EXPECT_EQ(op.ended, 1);
}


// Monday 8:30-17:30, Tuesday 8:30-17:00.
const QStringList kShortTuesday = {"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:00",
                                   "[休日不在]", "優先=0"};

// The module before Monday's end with the tick running, for the refusal paths.
struct EndOfDay {
  explicit EndOfDay(const QDateTime& now = At(2027, 1, 4, 17, 29, 55), const QStringList& lines = kShortTuesday)
      : folder(lines) {
    platform.clock.SetNow(now);
    m.LoadSettings();
    m.ComputeDayPlan();
    m.SetTimer1Interval(1000);
  }
  int Told(const QString& part) const {
    int n = 0;
    for (const QString& text : platform.messages.shown) n += text.contains(part) ? 1 : 0;
    return n;
  }
  KitPlatform platform;
  RecordingOperator op;
  SettingsFolder folder;
  SchedulerModule m{platform, op, folder.Path()};
  VirtualTimer timer{platform.clock, m, op};
};

const QString kNotSwitchedOff = QStringLiteral("電源を切りませんでした");
const QString kRetryNote = QStringLiteral("10分後にもう一度シャットダウンします");

TEST(RefusedShift, NeverPowersOffUnshiftedAndTellsWhy) {
  for (const bool by_hand : {false, true}) {
    SCOPED_TRACE(by_hand ? "manual shutdown" : "countdown");
    EndOfDay d(by_hand ? At(2027, 1, 4, 15, 0, 0) : At(2027, 1, 4, 17, 29, 55));
    d.platform.clock.refuse_set = true;
    if (by_hand) {
      d.m.ManualShutdown();
    } else {
      d.timer.RunSeconds(20);
    }
    EXPECT_EQ(d.platform.power.calls, 0);
    EXPECT_EQ(d.op.ended, 0);
    EXPECT_FALSE(d.op.countdown_visible);
    EXPECT_TRUE(d.op.tray_visible);
    EXPECT_EQ(d.op.interval, 1000);
    EXPECT_EQ(d.folder.Read("次回起動", "時刻"), "");  // nothing recorded
    QCoreApplication::processEvents();
    ASSERT_EQ(d.Told(kNotSwitchedOff), 1);
    for (const QString& text : d.platform.messages.shown) {
      if (!text.contains(kNotSwitchedOff)) continue;
      EXPECT_TRUE(text.contains("refused")) << text.toStdString();  // the service's own reason
      EXPECT_TRUE(text.contains(kRetryNote));
    }
    EXPECT_TRUE(d.m.ShutdownRetryArmed());
    EXPECT_EQ(d.m.TodayEnd, by_hand ? TimeOfDay(17, 30) : TimeOfDay(17, 0));
  }
}

TEST(RefusedShutdown, TriedAgainEveryTenMinutesUntilItGoesThrough) {
  EndOfDay d;
  d.platform.power.refuse = true;
  d.timer.RunSeconds(20);
  ASSERT_EQ(d.platform.power.calls, 1);
  ASSERT_TRUE(d.m.ShutdownRetryArmed());
  // Not before the ten minutes are up.
  d.timer.RunSeconds(9 * 60 + 40);
  EXPECT_EQ(d.op.countdowns_shown, 1);
  d.timer.RunSeconds(30);
  EXPECT_EQ(d.op.countdowns_shown, 2);
  EXPECT_EQ(d.platform.power.calls, 2);
  d.platform.power.refuse = false;
  d.timer.RunSeconds(10 * 60 + 30);
  EXPECT_EQ(d.op.countdowns_shown, 3);
  EXPECT_EQ(d.platform.power.calls, 3);
  EXPECT_EQ(d.op.ended, 1);
  // Each attempt shifted the clock for Tuesday's 8:30 and recorded it.
  EXPECT_EQ(d.platform.clock.set_time_calls.size(), 3u);
  EXPECT_EQ(d.folder.Read("次回起動", "時刻"), "8:30");
}

TEST(RefusedShutdown, RetryEndsWhenTheOperatorCancelsOrTheStartIsNear) {
  {
    SCOPED_TRACE("cancelled retry");
    EndOfDay d;
    d.platform.power.refuse = true;
    d.timer.RunSeconds(20);
    d.timer.on_step = [&] {
      if (d.op.countdowns_shown == 2 && d.op.countdown_visible) d.m.OnCountdownCancel();
    };
    d.timer.RunSeconds(10 * 60 + 5);
    EXPECT_EQ(d.op.countdowns_shown, 2);
    d.timer.on_step = nullptr;
    d.timer.RunSeconds(60 * 60);
    EXPECT_EQ(d.op.countdowns_shown, 2);
    EXPECT_EQ(d.platform.power.calls, 1);
    EXPECT_FALSE(d.m.ShutdownRetryArmed());
  }
  {
    SCOPED_TRACE("start at 8:30, refused at 8:12");
    EndOfDay d(At(2027, 1, 5, 8, 12, 0));
    d.platform.power.refuse = true;
    d.m.ManualShutdown();
    EXPECT_EQ(d.m.NextStart, TimeOfDay(8, 30));
    EXPECT_FALSE(d.m.ShutdownRetryArmed());
    QCoreApplication::processEvents();
    EXPECT_EQ(d.Told(kRetryNote), 0);
  }
}

// Calls the module back while the power-off is being asked for.
class ProbePower : public PowerService {
 public:
  Status PowerOff() override {
    ++calls;
    if (during) during();
    return refuse ? Status::Fail(QStringLiteral("抑止されています。")) : Status::Ok();
  }
  int calls = 0;
  bool refuse = true;
  std::function<void()> during;
};

TEST(OneShutdownAtATime, ManualShutdownInsideAShutdownIsRefusedAndTold) {
  const char* moments[] = {"countdown", "shift", "power-off"};
  for (const char* moment : moments) {
    SCOPED_TRACE(moment);
    EndOfDay d;
    ProbePower power;
    d.platform.power_override = &power;
    int inside = 0;
    const auto shut = [&] {
      ++inside;
      d.m.ManualShutdown();
    };
    if (std::string(moment) == "countdown") {
      d.timer.on_step = [&] {
        if (d.op.countdown_visible && inside == 0) shut();
      };
    } else if (std::string(moment) == "shift") {
      d.platform.clock.on_set_time = [&] {
        if (inside == 0) shut();
      };
    } else {
      power.during = [&] {
        if (inside == 0) shut();
      };
    }
    int shown_inside = 0;
    d.platform.messages.on_show = [&](const QString&) { shown_inside += d.m.ShutdownBusy() ? 1 : 0; };
    d.timer.RunSeconds(20);
    ASSERT_EQ(inside, 1);
    EXPECT_EQ(d.platform.clock.set_time_calls.size(), 1u);  // the clock moved once
    EXPECT_EQ(power.calls, 1);
    EXPECT_EQ(shown_inside, 0);  // no box inside the shutdown to hold it up
    QCoreApplication::processEvents();
    EXPECT_EQ(d.Told("手動シャットダウンは行いませんでした"), 1);
    EXPECT_EQ(d.Told("抑止されています。"), 1);
  }
}

TEST(RefusedShutdown, CancelDuringTheRequestDiesWithItsCountdown) {
  EndOfDay d;
  ProbePower power;
  d.platform.power_override = &power;
  power.during = [&] { d.m.OnCountdownCancel(); };  // the click lands after the tenth step
  d.timer.RunSeconds(20);
  ASSERT_EQ(power.calls, 1);
  EXPECT_EQ(d.m.ShutdownCancelled, 0);
  EXPECT_FALSE(d.m.ShutdownRetryArmed());  // the operator said no
  // Tuesday's countdown runs to its end.
  power.during = nullptr;
  power.refuse = false;
  d.timer.RunUntil(At(2027, 1, 5, 17, 0, 12));
  EXPECT_EQ(power.calls, 2);
  EXPECT_EQ(d.op.ended, 1);
}

TEST(RefusedShutdown, KeepsTheTypedNextStartAndTheIcon) {
  // After Monday's end nothing ends within 24 hours: the plan tells so and
  // leaves the icon alone, which the refusal must not.
  const QStringList lines = {"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "[休日不在]", "優先=0"};
  EndOfDay d(At(2027, 1, 4, 17, 45, 0), lines);
  d.platform.power.refuse = true;
  d.m.SetOperatorNextStart(TimeOfDay(7, 0));
  d.m.ManualShutdown();
  ASSERT_EQ(d.platform.power.calls, 1);
  EXPECT_TRUE(d.op.tray_visible);
  EXPECT_TRUE(d.op.tooltips.back().contains("7:00")) << d.op.tooltips.back().toStdString();
  QCoreApplication::processEvents();
  // The service's line comes once, not under a heading that says the same.
  for (const QString& text : d.platform.messages.shown) {
    if (text.contains(d.platform.power.refusal)) EXPECT_TRUE(text.startsWith(d.platform.power.refusal));
  }

  d.platform.power.refuse = false;
  d.m.ManualShutdown();
  EXPECT_EQ(d.platform.power.calls, 2);
  EXPECT_EQ(d.folder.Read("次回起動", "時刻"), "7:00");
  EXPECT_EQ(d.platform.clock.set_time_calls.back(),
            Shutdown::ShiftedTimeOfDay(At(2027, 1, 4, 17, 45, 0), TimeOfDay(7, 0)));
}

}  // namespace
}  // namespace zetrin::scheduler
