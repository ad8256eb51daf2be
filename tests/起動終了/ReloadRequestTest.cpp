// A reload asked from outside the panel (the command line, the editor): taken at
// once when the scheduler is idle, held back during the start-up, a countdown or
// a power-off and taken when that is over.

#include <gtest/gtest.h>

#include <optional>

#include "CommandLine.h"
#include "SchedulerTestKit.h"

namespace zetrin::scheduler {
namespace {

using testing::At;
using testing::KitPlatform;
using testing::RecordingOperator;
using testing::SettingsFolder;
using testing::VirtualTimer;

QStringList Week(const QString& end) {
  return {"[起動時調整時間]", "時間=0", "[起動終了時刻]", "0-0-0=8:30", "1-0-0=" + end, "0-1-0=8:30",
          "1-1-0=" + end, "[休日不在]", "優先=0"};
}

struct Scheduler {
  explicit Scheduler(QDateTime now) : folder(Week("17:30")) { platform.clock.SetNow(now); }
  KitPlatform platform;
  RecordingOperator op;
  SettingsFolder folder;
  SchedulerModule m{platform, op, folder.Path()};
  std::optional<bool> answer;
  void Request() {
    m.RequestReload([this](bool done) { answer = done; });
  }
};

TEST(ReloadRequest, WaitsForTheStartUpThenTakesTheNewTimetable) {
  Scheduler s(At(2027, 1, 4, 9, 0, 0));  // a Monday
  int shown_panel_at_reloads = -1;
  s.m.SetAfterReload([&] { shown_panel_at_reloads = static_cast<int>(s.op.tooltips.size()); });

  // Asked before the start-up has run: nothing yet, not even the timer.
  s.folder.Write(Week("19:00"));
  s.Request();
  EXPECT_FALSE(s.answer.has_value());
  EXPECT_EQ(s.op.interval, 0);

  s.m.RunStartup();
  EXPECT_FALSE(s.answer.has_value());  // from the event loop, once the start-up returned
  QCoreApplication::processEvents();
  ASSERT_TRUE(s.answer.has_value());
  EXPECT_TRUE(*s.answer);
  EXPECT_EQ(s.m.TodayEnd, TimeOfDay(19, 0));
  EXPECT_GT(shown_panel_at_reloads, 0);

  // Idle, with the timer stopped on the panel: at once, and the timer runs again.
  s.m.TimerStopped = 1;
  s.m.SetTimer1Interval(0);
  s.folder.Write(Week("20:15"));
  s.answer.reset();
  s.Request();
  ASSERT_TRUE(s.answer.has_value());
  EXPECT_TRUE(*s.answer);
  EXPECT_EQ(s.m.TodayEnd, TimeOfDay(20, 15));
  EXPECT_EQ(s.m.TimerStopped, 0);
  EXPECT_EQ(s.op.interval, 1000);
  EXPECT_EQ(s.op.tooltips.back(), "終了:20:15\n起動:8:30");
  // Each reload is in the history with the plan it made.
  ASSERT_FALSE(s.platform.history.events.empty());
  const HistoryEvent& last = s.platform.history.events.back();
  EXPECT_EQ(last.event, "reload");
  EXPECT_EQ(last.Value("ZETRIN_TODAY_END"), "20:15:00");
  EXPECT_EQ(last.Value("ZETRIN_NEXT_START"), "8:30:00");
}

TEST(ReloadRequest, DuringTheCountdownWaitsUntilItIsOver) {
  for (const bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "powered off");
    Scheduler s(At(2027, 1, 4, 17, 29, 55));
    s.m.RunStartup();
    QCoreApplication::processEvents();
    VirtualTimer timer(s.platform.clock, s.m, s.op);
    std::optional<QDateTime> reloaded_at;
    s.m.SetAfterReload([&] { reloaded_at = s.platform.clock.LocalNow(); });
    bool asked = false;
    timer.on_step = [&] {
      if (!asked && s.op.labels.size() == 3) {
        // The office's new timetable arrives in the third second.
        asked = true;
        s.folder.Write(Week("19:00"));
        s.Request();
        if (cancelled) s.m.OnCountdownCancel();
      }
    };
    timer.RunUntil(At(2027, 1, 4, 17, 31, 0));
    ASSERT_TRUE(asked);
    EXPECT_EQ(s.op.countdowns_shown, 1);
    if (cancelled) {
      ASSERT_TRUE(s.answer.has_value());
      EXPECT_TRUE(*s.answer);
      // Not before the ten seconds after the cancel (in the third second) were over.
      ASSERT_TRUE(reloaded_at.has_value());
      EXPECT_GE(*reloaded_at, At(2027, 1, 4, 17, 30, 12));
      EXPECT_EQ(s.m.TodayEnd, TimeOfDay(19, 0));
      EXPECT_EQ(s.platform.power.calls, 0);
    } else {
      // The power-off went through: the program ended without reloading.
      EXPECT_FALSE(s.answer.has_value());
      EXPECT_FALSE(reloaded_at.has_value());
      EXPECT_EQ(s.platform.power.calls, 1);
      EXPECT_EQ(s.op.ended, 1);
    }
  }
}

TEST(ReloadRequest, AFaultyFileEndsTheProgramAndAnswersNo) {
  Scheduler s(At(2027, 1, 4, 9, 0, 0));
  s.m.RunStartup();
  QCoreApplication::processEvents();
  s.folder.Write({"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "[一日の区切り]", "時刻=abc"});
  s.Request();
  ASSERT_TRUE(s.answer.has_value());
  EXPECT_FALSE(*s.answer);
  EXPECT_EQ(s.op.ended, 1);
  EXPECT_EQ(s.platform.messages.shown.size(), 1u);
}

TEST(ReloadCommand, ExitStatusAndWordsForEachOutcome) {
  EXPECT_EQ(ParseSchedulerCommand({"Zetrin_121"}), SchedulerCommand::kRun);
  EXPECT_EQ(ParseSchedulerCommand({"Zetrin_121", "--reload"}), SchedulerCommand::kReload);
  EXPECT_EQ(ParseSchedulerCommand({"Zetrin_121", "--reload", "x"}), SchedulerCommand::kUsage);
  EXPECT_EQ(ParseSchedulerCommand({"Zetrin_121", "-reload"}), SchedulerCommand::kUsage);

  const struct {
    RequestOutcome outcome;
    int status;
    const char* says;
  } rows[] = {{RequestOutcome::kDone, 0, ""},
              {RequestOutcome::kNotRunning, 3, "動作していません"},
              {RequestOutcome::kFailed, 1, "読み込み直せませんでした"},
              {RequestOutcome::kNoAnswer, 1, "応答しませんでした"}};
  for (const auto& row : rows) {
    zetrin::testing::FakeInstance instance;
    instance.on_send = [&](InstanceRequest r) {
      EXPECT_EQ(r, InstanceRequest::kReload);
      return row.outcome;
    };
    QString said;
    QTextStream err(&said);
    EXPECT_EQ(RunReloadCommand(instance, err, 5000), row.status) << row.says;
    EXPECT_EQ(instance.last_timeout_ms, 5000);
    EXPECT_EQ(said.isEmpty(), row.status == 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromUtf8(row.says))) << said.toStdString();
  }
}

}  // namespace
}  // namespace zetrin::scheduler
