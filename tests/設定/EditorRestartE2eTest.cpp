// "Zetrin再起動" between real processes: the simulated scheduler runs from the
// editor's folder; the editor module, on the simulated platform, closes it and
// starts it again. The environment of this process is the simulated system's,
// so this test has a program of its own.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "EditorModule.h"
#include "ProfileFile.h"
#include "ProgramFolder.h"
#include "SimProgram.h"
#include "SntpResponder.h"
#include "common/LocalInstance.h"

namespace zetrin::editor {
namespace {

using zetrin::testing::AnswerWithVirtualClock;
using zetrin::testing::SimProgram;
using zetrin::testing::SntpResponder;
using zetrin::testing::TwoServers;
using zetrin::testing::WaitFor;

// One program's journal lines, each as its event and details joined by blanks.
QStringList JournalEvents(const SimProgram& sim, const QString& program) {
  QStringList events;
  for (const auto& line : sim.Journal())
    if (line.program == program) events << (QStringList{line.event} + line.details).join(' ');
  return events;
}

// Every kind of day 8:30-22:00, so that page 1 passes the checks the restart
// runs, and a manual list of one program.
QStringList RestartSettings() {
  QStringList lines{"[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1",
                    "サーバー1=127.0.0.2", "[タスクトレイ]", "アイコン表示=0", "[起動終了時刻]"};
  for (int c = 0; c < settings::kDayClassCount; ++c)
    lines << QStringLiteral("0-%1-0=8:30").arg(c) << QStringLiteral("1-%1-0=22:00").arg(c);
  return lines << "[休日不在]" << "優先=1" << "[手動実行時プログラム]" << "プログラム名0=true" << "パス0=/bin/true"
               << "遅延0=0";
}

// Zetrin再起動 with a scheduler running: it reloads and runs on (no second start,
// no end); with none running: one is started and takes the single-copy name.
TEST(EditorRestartEndToEnd, ReloadsTheRunningSchedulerAndStartsOneOnlyWhenNoneRuns) {
  SimProgram sim(kSchedulerFileName);
  ASSERT_TRUE(sim.IsValid());
  const QString folder = sim.Folder();
  const QString scheduler = sim.ProgramPath();
  const QString runtime = sim.RuntimeDir();

  // A Wednesday morning on the virtual clock, far from any end time.
  ASSERT_TRUE(sim.SetVirtualNow(QDateTime(QDate(2027, 1, 6), QTime(10, 0))));
  TwoServers responder;
  ASSERT_TRUE(responder.IsListening());
  AnswerWithVirtualClock(responder, sim.ClockOffsetMs());

  const QString settings = sim.SettingsFile();
  ASSERT_TRUE(sim.WriteSettings(RestartSettings()));

  // Both the first scheduler and one the editor starts inherit these.
  sim.SetNtpPort(responder.Port());
  for (auto it = sim.Variables().cbegin(); it != sim.Variables().cend(); ++it)
    qputenv(it.key().toLocal8Bit(), it.value().toLocal8Bit());

  sim.Start();
  ASSERT_TRUE(sim.Started());
  QProcess& first = sim.Process();
  platform::LocalInstanceService probe(runtime);
  // Whatever fails below, no scheduler is left running.
  struct CloseAtEnd {
    platform::LocalInstanceService& probe;
    ~CloseAtEnd() {
      if (probe.IsRunning(kSchedulerTitle)) probe.RequestClose(kSchedulerTitle, 10000);
    }
  } close_at_end{probe};
  // Running: it holds its title and has run its manual-start list.
  auto manual_runs = [&] {
    return JournalEvents(sim, kSchedulerFileName)
        .filter(QRegularExpression(QStringLiteral("^(start|open) /bin/true$")))
        .size();
  };
  ASSERT_TRUE(WaitFor([&] { return probe.IsRunning(kSchedulerTitle) && manual_runs() == 1; }, 30000))
      << sim.JournalText().toStdString();

  auto platform = CreatePlatform(kEditorFileName);
  EditorModule module(*platform, folder);
  module.Form1Load();
  EXPECT_TRUE(module.page1.Command3Enabled);
  module.page1.Text1[TimeBoxIndex(1, 2, 0)] = QStringLiteral("21:00");
  module.Command3Click();

  EXPECT_EQ(ReadProfileString(settings, settings::kStartEndTimes, settings::EndKey(2, 0)), "21:00");
  EXPECT_EQ(first.state(), QProcess::Running);
  QStringList editor_events = JournalEvents(sim, kEditorFileName);
  EXPECT_FALSE(editor_events.contains("start " + scheduler)) << editor_events.join(" | ").toStdString();
  EXPECT_TRUE(editor_events.contains("message " + kReloadedMessage)) << editor_events.join(" | ").toStdString();
  EXPECT_EQ(JournalEvents(sim, kSchedulerFileName).count("exit"), 0);
  EXPECT_EQ(manual_runs(), 1);  // a reload runs no start-up list

  // Ended; the button now starts one, which holds the title when the editor says so.
  ASSERT_TRUE(probe.RequestClose(kSchedulerTitle, 10000));
  ASSERT_TRUE(WaitFor([&] { return first.state() == QProcess::NotRunning; }, 10000));
  module.Command3Click();
  editor_events = JournalEvents(sim, kEditorFileName);
  EXPECT_TRUE(editor_events.contains("start " + scheduler)) << editor_events.join(" | ").toStdString();
  EXPECT_TRUE(editor_events.contains("message " + kStartedMessage)) << editor_events.join(" | ").toStdString();
  EXPECT_TRUE(probe.IsRunning(kSchedulerTitle));
  EXPECT_TRUE(WaitFor([&] { return manual_runs() == 2; }, 30000));

  EXPECT_TRUE(probe.RequestClose(kSchedulerTitle, 10000));
  EXPECT_FALSE(probe.IsRunning(kSchedulerTitle));
}

TEST(EditorSingleCopy, ASecondEditorEndsAtOnceWithoutATrace) {
  SimProgram sim(kEditorFileName);
  ASSERT_TRUE(sim.IsValid());
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZETRIN_TEST_DATA_DIR "/設定/fixtures/editor.ini"), sim.SettingsFile()));

  sim.Start();
  ASSERT_TRUE(sim.Started());
  QProcess second;
  second.setProcessEnvironment(sim.Environment());
  platform::LocalInstanceService probe(sim.RuntimeDir());
  ASSERT_TRUE(WaitFor([&] { return probe.IsRunning(kEditorFileName); }, 10000));

  second.start(sim.ProgramPath(), {});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(sim.Process().state(), QProcess::Running);
  EXPECT_TRUE(JournalEvents(sim, kEditorFileName).isEmpty());
}

}  // namespace
}  // namespace zetrin::editor

namespace zetrin::editor {
namespace {

// Zetrin再起動 pressed while the scheduler counts down to the day's end: the
// scheduler holds the reload, switches the PC off and ends. No new copy is
// started on the PC that is going down (it would set the shifted clock back and
// run the manual list at night); the editor says why, and the new end is saved.
TEST(EditorRestartEndToEnd, DuringTheCountdownNoNewSchedulerIsStartedOnAPcGoingDown) {
  SimProgram sim(kSchedulerFileName);
  ASSERT_TRUE(sim.IsValid());
  ASSERT_TRUE(sim.SetVirtualNow(QDateTime(QDate(2027, 1, 6), QTime(21, 59, 45))));
  TwoServers responder;
  ASSERT_TRUE(responder.IsListening());
  AnswerWithVirtualClock(responder, sim.ClockOffsetMs());
  ASSERT_TRUE(sim.WriteSettings(RestartSettings()));
  sim.SetNtpPort(responder.Port());
  for (auto it = sim.Variables().cbegin(); it != sim.Variables().cend(); ++it)
    qputenv(it.key().toLocal8Bit(), it.value().toLocal8Bit());
  sim.Start();
  ASSERT_TRUE(sim.Started());
  platform::LocalInstanceService probe(sim.RuntimeDir());
  struct CloseAtEnd {
    platform::LocalInstanceService& probe;
    ~CloseAtEnd() {
      if (probe.IsRunning(kSchedulerTitle)) probe.RequestClose(kSchedulerTitle, 10000);
    }
  } close_at_end{probe};
  const auto counting_down = [&] {
    for (const auto& line : sim.History())
      if (line.event == QLatin1String("countdown-start")) return true;
    return false;
  };
  ASSERT_TRUE(WaitFor(counting_down, 60000)) << sim.JournalText().toStdString();

  auto platform = CreatePlatform(kEditorFileName);
  EditorModule module(*platform, sim.Folder());
  module.Form1Load();
  module.page1.Text1[TimeBoxIndex(1, 2, 0)] = QStringLiteral("23:00");
  module.Command3Click();

  EXPECT_EQ(ReadProfileString(sim.SettingsFile(), settings::kStartEndTimes, settings::EndKey(2, 0)), "23:00");
  const QStringList editor_events = JournalEvents(sim, kEditorFileName);
  EXPECT_TRUE(editor_events.contains("message " + kEndedAfterHoldingMessage)) << sim.JournalText().toStdString();
  EXPECT_FALSE(editor_events.filter(QRegularExpression(QStringLiteral("^start "))).size() > 0)
      << sim.JournalText().toStdString();
  EXPECT_EQ(JournalEvents(sim, kSchedulerFileName).count("power-off"), 1);
  EXPECT_FALSE(probe.IsRunning(kSchedulerTitle));
}

}  // namespace
}  // namespace zetrin::editor
