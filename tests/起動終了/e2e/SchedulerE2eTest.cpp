// The simulated scheduler as a real process: the clock set from a loopback SNTP
// responder, the end-of-day countdown, the clock shift and the power-off, and a
// refused power-off after which the scheduler puts the clock back and ticks on.

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>

#include "ProfileFile.h"
#include "SimProgram.h"
#include "SntpResponder.h"
#include "TimeText.h"
#include "common/LocalInstance.h"

namespace zetrin {
namespace {

using zetrin::testing::AnswerWithVirtualClock;
using zetrin::testing::JournalLine;
using zetrin::testing::SntpResponder;
using zetrin::testing::TwoServers;
using zetrin::testing::WaitFor;

// The scheduler, with a loopback responder on its NTP port that answers the
// virtual clock; %DIR% in the settings stands for the program's folder.
class SimScheduler : public zetrin::testing::SimProgram {
 public:
  // virtual_start: where the virtual clock stands when the program starts.
  SimScheduler(QStringList settings, const QDateTime& virtual_start, const QString& refuse = {}) {
    SetVirtualNow(virtual_start);
    AnswerWithVirtualClock(responder_, ClockOffsetMs());
    // A program for the start-up lists, beside the scheduler.
    WriteScript("hello.exe", "#!/bin/sh\nexit 0\n");
    // A Linux program: no ".exe", and it runs far longer than the test.
    WriteScript("backup", "#!/bin/sh\nsleep 30\n");
    QFile notes(FilePath("notes.txt"));
    notes.open(QIODevice::WriteOnly);
    notes.close();
    WriteSettings(settings.replaceInStrings("%DIR%", Folder()));
    SetNtpPort(responder_.Port());
    if (!refuse.isEmpty()) SetVariable("ZETRIN_SIM_REFUSE", refuse);
    Start();
  }

  TwoServers responder_;
};

// Early enough that a slow start-up (a loaded machine, a sanitizer build) still
// reaches the tick before the end time.
const QDateTime kWednesdayBeforeEnd(QDate(2027, 1, 6), QTime(17, 29, 42));

// Wednesday 8:30-17:30 and a period that starts at 17:29 with its own program;
// Thursday 8:30-17:00. extra lines go at the end.
QStringList OfficeSettings(const QStringList& extra = {}) {
  return QStringList{"[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1", "サーバー1=127.0.0.2",
                     "[タスクトレイ]", "アイコン表示=0", "[起動終了時刻]", "0-2-0=8:30", "1-2-0=17:30",
                     "0-2-1=17:29", "0-3-0=8:30", "1-3-0=17:00", "[自動実行時プログラム]",
                     "パス0=%DIR%/hello.exe", "遅延0=1", "[自動実行時プログラム実行予定]", "0-2-1=1",
                     "[手動実行時プログラム]", "パス0=%DIR%/hello.exe", "パス1=%DIR%/backup", "パス2=%DIR%/notes.txt",
                     "[時刻指定プログラム]", "プログラム名0=Late", "パス0=/bin/true",
                     "[時刻指定プログラム実行予定]", "開始時刻2-0=17:30:25", "番号2-0=0", "[休日不在]",
                     "優先=0"} +
         extra;
}

// The shifted time of day a power-off at a journal time asks for, for Thursday 8:30.
bool IsShiftFor(const QString& shifted, const QDateTime& at) {
  const TimeOfDay t = TimeOfDay::FromQTime(at.time());
  for (int back : {0, 1}) {
    const TimeOfDay want = TimeOfDay(9, 0, 0).AddSeconds(t.Seconds() - TimeOfDay(17, 30).Seconds() - back);
    if (shifted == FormatHHMMSS(want)) return true;
  }
  return false;
}

TEST(SchedulerEndToEnd, AutomaticStartSyncsRunsItsProgramCountsDownShiftsAndPowersOff) {
  // Switched on for the 17:29 start: the recorded start plus the adjust second
  // holds the first answer, so one server is enough.
  SimScheduler sim(OfficeSettings({"[次回起動]", "時刻=17:29"}), kWednesdayBeforeEnd);
  ASSERT_TRUE(sim.responder_.IsListening());
  ASSERT_TRUE(sim.Started());
  ASSERT_TRUE(WaitFor([&] { return !sim.Running(); }, 60000)) << "the scheduler did not end";

  const auto journal = sim.Journal();
  QStringList events;
  for (const auto& l : journal) events << l.event;
  ASSERT_EQ(events, (QStringList{"set-utc", "start", "set-time-of-day", "power-off", "exit"}));
  const QDateTime synced = QDateTime::fromString(journal[0].details.value(0), "yyyy-MM-dd hh:mm:ss");
  // The adjust second after the start, in UTC.
  EXPECT_LE(std::abs(synced.secsTo(kWednesdayBeforeEnd.addSecs(1 - 9 * 3600))), 3)
      << journal[0].details.value(0).toStdString();
  EXPECT_TRUE(journal[1].details.value(0).endsWith("/hello.exe"));  // period 1's program
  // Ten seconds after the tick that began the countdown; on a loaded machine (a
  // sanitizer build) that tick may come a second or two into the end time's window.
  const int shift_at = QTime(17, 30, 0).secsTo(journal[2].at.time());
  EXPECT_GE(shift_at, 10) << journal[2].at.toString().toStdString();
  EXPECT_LE(shift_at, 12) << journal[2].at.toString().toStdString();
  EXPECT_TRUE(IsShiftFor(journal[2].details.value(0), journal[2].at)) << journal[2].details.value(0).toStdString();
  EXPECT_EQ(ReadProfileString(sim.SettingsFile(), "次回起動", "時刻"), "8:30");
  EXPECT_EQ(sim.responder_.Requests(), 1);
}

TEST(SchedulerEndToEnd, ManualStartRunsTheManualListThenPowersOff) {
  SimScheduler sim(OfficeSettings(), kWednesdayBeforeEnd);
  ASSERT_TRUE(sim.Started());
  ASSERT_TRUE(WaitFor([&] { return !sim.Running(); }, 60000)) << "the scheduler did not end";
  const auto journal = sim.Journal();
  QStringList events;
  for (const auto& l : journal) events << l.event;
  // Two servers that agree: a start by hand, whose list holds two programs and a
  // document. The clock is set once.
  ASSERT_EQ(events, (QStringList{"set-utc", "start", "start", "toggle-desktop", "open", "set-time-of-day",
                                 "power-off", "exit"}));
  EXPECT_TRUE(journal[2].details.value(0).endsWith("/backup"));
  // The program is not waited for: the document follows at once.
  EXPECT_LE(journal[2].at.secsTo(journal[4].at), 1);
  EXPECT_EQ(ReadProfileString(sim.SettingsFile(), "次回起動", "時刻"), "8:30");
}

TEST(SchedulerEndToEnd, ARefusedClockIsToldOnceTheTickRuns) {
  SimScheduler sim(OfficeSettings(), QDateTime(QDate(2027, 1, 6), QTime(10, 0)), "set-time");
  ASSERT_TRUE(sim.Started());
  ASSERT_TRUE(WaitFor([&] { return sim.HasEvent("message"); }, 40000));
  const auto journal = sim.Journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal[0].event, "set-utc");
  EXPECT_EQ(journal[0].details.value(0), "refused");
  QString message;
  for (const auto& l : journal)
    if (l.event == "message") message = l.details.value(0);
  EXPECT_TRUE(message.startsWith("時計を合わせることができませんでした。")) << message.toStdString();
  EXPECT_TRUE(sim.Running());
}

TEST(SchedulerEndToEnd, RefusedPowerOffPutsTheClockBackAndTicksOn) {
  SimScheduler sim(OfficeSettings(), kWednesdayBeforeEnd, "power-off");
  ASSERT_TRUE(sim.Started());
  const auto late_run = [&] {
    for (const auto& l : sim.Journal())
      if (l.event == "start" && l.details == QStringList{"/bin/true"}) return true;
    return false;
  };
  ASSERT_TRUE(WaitFor(late_run, 60000)) << "no timed run after the refusal";
  EXPECT_TRUE(sim.Running());

  // The editor's close request ends it.
  platform::LocalInstanceService editor(sim.RuntimeDir());
  EXPECT_TRUE(editor.IsRunning("Zetrin起動終了"));
  EXPECT_TRUE(editor.RequestClose("Zetrin起動終了", 10000));
  ASSERT_TRUE(WaitFor([&] { return !sim.Running(); }, 10000));

  auto journal = sim.Journal();
  // From the end of the start-up on (the manual list ran before).
  const auto first_shift = std::find_if(journal.begin(), journal.end(),
                                        [](const JournalLine& l) { return l.event == "set-time-of-day"; });
  ASSERT_NE(first_shift, journal.end());
  journal.erase(journal.begin(), first_shift);
  QStringList events;
  for (const auto& l : journal) events << l.event;
  ASSERT_EQ(events, (QStringList{"set-time-of-day", "power-off", "set-utc", "message", "start", "exit"}));
  EXPECT_TRUE(IsShiftFor(journal[0].details.value(0), journal[0].at));
  EXPECT_EQ(journal[1].details, QStringList{"refused"});
  // Put back to the true time, about ten seconds after the end.
  const QDateTime back =
      QDateTime::fromString(journal[2].details.value(0), "yyyy-MM-dd hh:mm:ss").addSecs(9 * 3600);
  EXPECT_LE(std::abs(back.secsTo(QDateTime(QDate(2027, 1, 6), QTime(17, 30, 10)))), 1)
      << journal[2].details.value(0).toStdString();
  // The service's reason once, then what became of the clock and what comes next.
  const QStringList told = journal[3].details.value(0).split("\\n");
  ASSERT_EQ(told.size(), 4) << journal[3].details.value(0).toStdString();
  EXPECT_EQ(told[0], "電源を切れませんでした。");
  EXPECT_EQ(told[2], "時計は元に戻しました。");
  EXPECT_TRUE(told[3].startsWith("10分後にもう一度シャットダウンします")) << told[3].toStdString();
  // Still ticking on the true clock: the 17:30:25 entry ran.
  EXPECT_EQ(journal[4].at.time().toString("hh:mm"), "17:30");
  EXPECT_EQ(ReadProfileString(sim.SettingsFile(), "次回起動", "時刻"), "8:30");

  // The history gives the refusal with the service's reason, and the clock put back.
  QStringList countdown;
  zetrin::testing::HistoryLine refused_power_off, refused_end;
  for (const auto& l : sim.History()) {
    if (l.event.startsWith("countdown") || l.event == "clock-shift" || l.event == "power-off") countdown << l.event;
    if (l.event == "power-off") refused_power_off = l;
    if (l.event == "countdown-end") refused_end = l;
  }
  EXPECT_EQ(countdown, (QStringList{"countdown-start", "clock-shift", "power-off", "countdown-end"}));
  EXPECT_EQ(refused_power_off.fields.value("ZETRIN_RESULT"), "refused");
  EXPECT_EQ(refused_power_off.fields.value("ZETRIN_CLOCK_RESTORED"), "yes");
  EXPECT_EQ(refused_end.fields.value("ZETRIN_OUTCOME"), "refused");
  EXPECT_TRUE(refused_end.fields.value("ZETRIN_REASON").startsWith("電源を切れませんでした。"))
      << refused_end.fields.value("ZETRIN_REASON").toStdString();
}

TEST(SchedulerEndToEnd, ARefusedClockShiftDoesNotPowerOff) {
  SimScheduler sim(OfficeSettings(), kWednesdayBeforeEnd, "set-time");
  ASSERT_TRUE(sim.Started());
  const auto told = [&] {
    for (const auto& l : sim.Journal())
      if (l.event == "message" && l.details.value(0).contains("電源を切りませんでした")) return true;
    return false;
  };
  ASSERT_TRUE(WaitFor(told, 60000)) << sim.JournalText().toStdString();
  // Still there after the refusal, ticking on: the 17:30:25 entry runs.
  const auto late_run = [&] {
    for (const auto& l : sim.Journal())
      if (l.event == "start" && l.details == QStringList{"/bin/true"}) return true;
    return false;
  };
  ASSERT_TRUE(WaitFor(late_run, 30000)) << sim.JournalText().toStdString();
  EXPECT_TRUE(sim.Running());
  EXPECT_FALSE(sim.HasEvent("power-off"));
  platform::LocalInstanceService editor(sim.RuntimeDir());
  EXPECT_TRUE(editor.RequestClose("Zetrin起動終了", 10000));
  ASSERT_TRUE(WaitFor([&] { return !sim.Running(); }, 10000));

  QString shift, message;
  for (const auto& l : sim.Journal()) {
    if (l.event == "set-time-of-day") shift = l.details.join(' ');
    if (l.event == "message" && l.details.value(0).contains("電源を切りませんでした")) message = l.details.value(0);
  }
  EXPECT_TRUE(shift.startsWith("refused")) << shift.toStdString();
  // The clock service's own reason, and the next attempt.
  EXPECT_TRUE(message.contains("時刻を設定できませんでした。")) << message.toStdString();
  EXPECT_TRUE(message.contains("10分後にもう一度シャットダウンします")) << message.toStdString();
  EXPECT_FALSE(sim.HasEvent("power-off"));
  // Nothing recorded: the PC was not switched off.
  EXPECT_EQ(ReadProfileString(sim.SettingsFile(), "次回起動", "時刻"), "");
}

// A second copy by the same user ends at once whatever its environment: a start
// under su, ssh or cron may have no XDG_RUNTIME_DIR, or another one.
TEST(SchedulerEndToEnd, ASecondCopyEndsWithoutATraceWhateverItsEnvironment) {
  SimScheduler first(OfficeSettings(), QDateTime(QDate(2027, 1, 6), QTime(10, 0)));
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(WaitFor([&] { return first.HasEvent("set-utc"); }, 30000));
  platform::LocalInstanceService probe(first.RuntimeDir());
  ASSERT_TRUE(probe.IsRunning("Zetrin起動終了"));

  const struct {
    const char* name;
    std::optional<QString> runtime;  // nullopt: not set at all
    bool logged_on;                  // the log-on has made the session's run folder
  } cases[] = {{"the same environment", first.FilePath("xdg"), false},
               {"without XDG_RUNTIME_DIR", std::nullopt, false},
               {"another XDG_RUNTIME_DIR", first.FilePath("elsewhere"), false},
               // The first copy came before the log-on, as cron's @reboot does.
               {"after the log-on", first.FilePath("xdg"), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir().mkpath(first.FilePath("elsewhere"));
    if (c.logged_on) {
      const QString session = QDir(first.RootDir()).filePath("run/user/" + QString::number(::geteuid()));
      ASSERT_TRUE(QDir().mkpath(session));
      ASSERT_TRUE(QFile::setPermissions(session, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner));
    }
    QProcess second;
    QProcessEnvironment env = first.Environment();
    env.remove("XDG_RUNTIME_DIR");
    if (c.runtime) env.insert("XDG_RUNTIME_DIR", *c.runtime);
    const QString journal = first.FilePath("second-journal");
    env.insert("ZETRIN_SIM_JOURNAL", journal);
    second.setProcessEnvironment(env);
    second.start(first.ProgramPath(), {});
    ASSERT_TRUE(zetrin::testing::WaitForExit(second, 10000)) << "the second copy runs beside the first";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_TRUE(first.Running());
  }
}

// The command line's reload: 3 while no copy runs; with one running, 0, and the
// end from the new timetable is the one the PC powers off at.
TEST(SchedulerEndToEnd, ReloadCommandMakesTheRunningCopyTakeTheNewEnd) {
  const QStringList before = {"[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1",
                              "サーバー1=127.0.0.2", "[タスクトレイ]", "アイコン表示=0", "[起動終了時刻]",
                              "0-2-0=8:30", "1-2-0=22:00", "0-3-0=8:30", "1-3-0=22:00", "[休日不在]", "優先=0"};
  QStringList after = before;
  after.replaceInStrings("1-2-0=22:00", "1-2-0=11:00");
  SimScheduler sim(before, QDateTime(QDate(2027, 1, 6), QTime(10, 59, 35)));
  ASSERT_TRUE(sim.Started());

  auto reload = [&](QString* err) {
    QProcess p;
    QProcessEnvironment env = sim.Environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(sim.ProgramPath(), {"--reload"});
    // The running copy may still be asking the responder for the time.
    if (!zetrin::testing::WaitForExit(p, 100000)) return -1;
    *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  };

  ASSERT_TRUE(WaitFor([&] { return sim.HasEvent("set-utc"); }, 30000));
  ASSERT_TRUE(sim.WriteSettings(after));
  QString err;
  EXPECT_EQ(reload(&err), 0) << err.toStdString();
  ASSERT_TRUE(WaitFor([&] { return sim.HasEvent("power-off"); }, 60000)) << sim.JournalText().toStdString();
  // The shift comes right before the power-off and is journalled on the true clock.
  for (const auto& l : sim.Journal()) {
    if (l.event != "set-time-of-day") continue;
    EXPECT_LE(std::abs(l.at.secsTo(QDateTime(QDate(2027, 1, 6), QTime(11, 0, 10)))), 2)
        << l.at.toString(Qt::ISODate).toStdString();
  }
  ASSERT_TRUE(WaitFor([&] { return !sim.Running(); }, 10000));
  EXPECT_EQ(reload(&err), 3);
  EXPECT_TRUE(err.contains("動作していません")) << err.toStdString();
}


// The PC set up for its RTC wake alarm; Thursday's first period runs hello.exe.
QStringList AlarmSettings(const QStringList& extra = {}) {
  QStringList lines = OfficeSettings({"[起動方式]", "方式=アラーム"}) + extra;
  lines.insert(lines.indexOf("0-2-1=1") + 1, "0-3-0=1");
  return lines;
}

TEST(SchedulerEndToEnd, AlarmDayPowersOffWithTheAlarmAtTheNextStartAndTheNextStartIsAutomatic) {
  QString recorded;
  {
    SimScheduler sim(AlarmSettings({"[次回起動]", "時刻=17:29"}), kWednesdayBeforeEnd);
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(WaitFor([&] { return !sim.Running(); }, 60000)) << sim.JournalText().toStdString();
    const auto journal = sim.Journal();
    QStringList events;
    for (const auto& l : journal) {
      if (l.event != "history") events << l.event;
    }
    // The start-up sync is the only clock set of the day.
    ASSERT_EQ(events, (QStringList{"set-utc", "start", "wake-alarm", "power-off", "exit"}))
        << sim.JournalText().toStdString();
    for (const auto& l : journal) {
      if (l.event == "wake-alarm") EXPECT_EQ(l.details, QStringList{"2027-01-07 08:30:00"});
    }
    recorded = ReadProfileString(sim.SettingsFile(), "次回起動", "時刻");
    EXPECT_EQ(recorded, "8:30");
  }

  // The alarm switches the PC on at 8:30: the recorded start is recognised.
  SimScheduler next(AlarmSettings({"[次回起動]", "時刻=" + recorded}), QDateTime(QDate(2027, 1, 7), QTime(8, 30)));
  ASSERT_TRUE(next.Started());
  ASSERT_TRUE(WaitFor([&] { return next.HasEvent("start"); }, 30000)) << next.JournalText().toStdString();
  // Long enough for a manual list, which has no delays, to have gone on to its second program.
  WaitFor([] { return false; }, 3000);
  platform::LocalInstanceService editor(next.RuntimeDir());
  // The automatic list of the period alone; a start by hand would run the manual list.
  ASSERT_TRUE(WaitFor([&] { return editor.IsRunning("Zetrin起動終了"); }, 10000));
  ASSERT_TRUE(editor.RequestClose("Zetrin起動終了", 10000));
  ASSERT_TRUE(WaitFor([&] { return !next.Running(); }, 10000));
  QStringList started;
  for (const auto& l : next.Journal()) {
    if (l.event == "start") started << l.details.value(0);
    EXPECT_NE(l.event, "open");
  }
  ASSERT_EQ(started.size(), 1) << next.JournalText().toStdString();
  EXPECT_TRUE(started[0].endsWith("/hello.exe"));
}

TEST(SchedulerEndToEnd, ARefusedWakeAlarmIsToldAndThePcStaysOn) {
  SimScheduler sim(AlarmSettings(), kWednesdayBeforeEnd, "wake-alarm");
  ASSERT_TRUE(sim.Started());
  const auto told = [&] {
    for (const auto& l : sim.Journal())
      if (l.event == "message" && l.details.value(0).contains("電源を切りませんでした")) return true;
    return false;
  };
  ASSERT_TRUE(WaitFor(told, 60000)) << sim.JournalText().toStdString();
  EXPECT_TRUE(sim.Running());
  platform::LocalInstanceService editor(sim.RuntimeDir());
  EXPECT_TRUE(editor.RequestClose("Zetrin起動終了", 10000));
  ASSERT_TRUE(WaitFor([&] { return !sim.Running(); }, 10000));

  QString alarm, message;
  int clock_sets = 0;
  for (const auto& l : sim.Journal()) {
    if (l.event == "wake-alarm") alarm = l.details.join(' ');
    if (l.event == "set-time-of-day") ++clock_sets;
    if (l.event == "message" && l.details.value(0).contains("電源を切りませんでした")) message = l.details.value(0);
  }
  EXPECT_EQ(alarm, "refused 2027-01-07 08:30:00");
  EXPECT_TRUE(message.contains("起動アラームを設定できませんでした。")) << message.toStdString();
  EXPECT_TRUE(message.contains("10分後にもう一度シャットダウンします")) << message.toStdString();
  // Never the clock shift in its place.
  EXPECT_EQ(clock_sets, 0);
  EXPECT_FALSE(sim.HasEvent("power-off"));
  EXPECT_EQ(ReadProfileString(sim.SettingsFile(), "次回起動", "時刻"), "");
}

}  // namespace
}  // namespace zetrin
