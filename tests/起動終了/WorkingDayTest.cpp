// A scheduler that stays on across days: the change of working day, the clock set
// back, ends that passed while nothing ticked, the evening's plan from the file as
// it is, and the start-up period of an automatic start.

#include <gtest/gtest.h>

#include <QFile>

#include "SchedulerTestKit.h"

namespace zetrin::scheduler {
namespace {

using testing::At;
using testing::VirtualTimer;

using Pc = testing::ModuleOnFakes;

// 2027/1/4 is a Monday. Monday's and Tuesday's classes each with an entry at the
// same time of day, and an ordinary working day each.
QStringList TwoDays(const QString& boundary, const QString& entry_time) {
  return {"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:00",
          "[時刻指定プログラム]", "パス0=/opt/mon.exe", "パス1=/opt/tue.exe",
          "[時刻指定プログラム実行予定]", "開始時刻0-0=" + entry_time, "番号0-0=0",
          "開始時刻1-0=" + entry_time, "番号1-0=1",
          "[休日不在]", "優先=0", "[一日の区切り]", "時刻=" + boundary};
}

TEST(WorkingDayChange, AStartByHandInTheEveningRunsTheNextWorkingDaysEntries) {
  const struct {
    const char* name;
    QString boundary;
    QString entry;
    QDateTime start;
    QDateTime until;
    const char* ran;
    QDateTime end;
  } rows[] = {
      {"midnight boundary: Tuesday's 0:01", "0", "0:01", At(2027, 1, 4, 23, 59, 40),
       At(2027, 1, 5, 0, 2), "/opt/tue.exe", At(2027, 1, 5, 17, 0)},
      {"4:00 boundary: 0:01 is still Monday's", "240", "0:01", At(2027, 1, 4, 23, 59, 40),
       At(2027, 1, 5, 0, 2), "/opt/mon.exe", At(2027, 1, 5, 17, 0)},
      {"4:00 boundary: Tuesday's 4:01", "240", "4:01", At(2027, 1, 5, 3, 59, 40), At(2027, 1, 5, 4, 2),
       "/opt/tue.exe", At(2027, 1, 5, 17, 0)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Pc pc(TwoDays(row.boundary, row.entry), row.start);
    VirtualTimer timer(pc.platform.clock, pc.m, pc.op);
    pc.m.BootKind = 0;
    pc.m.RunStartup();
    timer.RunUntil(row.until);
    const QString other = QString::fromUtf8(row.ran) == "/opt/tue.exe" ? "/opt/mon.exe" : "/opt/tue.exe";
    EXPECT_EQ(pc.Runs(QString::fromUtf8(row.ran)), 1);
    EXPECT_EQ(pc.Runs(other), 0);
    EXPECT_EQ(pc.m.TodayEndAt(), row.end);
    EXPECT_EQ(pc.m.NextStartAt(), At(2027, 1, 5, 8, 30));
    EXPECT_TRUE(pc.platform.messages.shown.empty());
  }
}

TEST(WorkingDayChange, ACancelledCountdownThenTheNextDaysRunAndEnd) {
  // Monday until 23:59:30; Tuesday's entry at 0:01 and a short night period.
  Pc pc({"[起動終了時刻]", "0-0-0=8:30", "1-0-0=23:59:30", "0-1-0=0:02", "1-1-0=0:05",
         "[時刻指定プログラム]", "パス0=/opt/tue.exe",
         "[時刻指定プログラム実行予定]", "開始時刻1-0=0:01", "番号1-0=0", "[休日不在]", "優先=0"},
        At(2027, 1, 4, 23, 59, 20));
  pc.Ready();
  VirtualTimer timer(pc.platform.clock, pc.m, pc.op);
  timer.on_step = [&] {
    if (pc.op.countdown_visible && pc.op.countdowns_shown == 1 && pc.op.labels.size() == 2) {
      pc.m.OnCountdownCancel();
    }
  };
  timer.RunUntil(At(2027, 1, 5, 0, 6));
  EXPECT_EQ(pc.Runs("/opt/tue.exe"), 1);
  EXPECT_EQ(pc.op.countdowns_shown, 2);
  EXPECT_EQ(pc.platform.power.calls, 1);
  ASSERT_EQ(pc.platform.clock.set_time_calls.size(), 1u);
  // No other class has a period: the next start is Monday's, a week ahead.
  EXPECT_EQ(pc.m.NextStartAt(), At(2027, 1, 11, 8, 30));
  EXPECT_EQ(pc.folder.Read("次回起動", "時刻"), "8:30");
}

TEST(WorkingDayChange, AClockSetBackNeverRunsAnEntryTwiceForOneDay) {
  Pc pc({"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:30",
         "[時刻指定プログラム]", "パス0=/opt/mon.exe", "パス1=/opt/tue.exe",
         "[時刻指定プログラム実行予定]", "開始時刻0-0=23:59:50", "番号0-0=0", "開始時刻1-0=0:00:05",
         "番号1-0=1", "[休日不在]", "優先=0"},
        At(2027, 1, 4, 23, 59, 40));
  pc.Ready();
  VirtualTimer timer(pc.platform.clock, pc.m, pc.op);
  timer.RunUntil(At(2027, 1, 5, 0, 0, 10));
  EXPECT_EQ(pc.Runs("/opt/mon.exe"), 1);
  EXPECT_EQ(pc.Runs("/opt/tue.exe"), 1);
  EXPECT_EQ(pc.m.DayClasses[1], 1);

  // A correction puts the clock back across midnight: Monday's classes again, and
  // Monday's entry has run already.
  pc.platform.clock.SetNow(At(2027, 1, 4, 23, 59, 45));
  timer.RunSeconds(2);
  EXPECT_EQ(pc.m.DayClasses[1], 0);
  EXPECT_EQ(pc.m.TodayEndAt(), At(2027, 1, 5, 17, 30));
  timer.RunUntil(At(2027, 1, 5, 0, 0, 20));
  EXPECT_EQ(pc.Runs("/opt/mon.exe"), 1);
  EXPECT_EQ(pc.Runs("/opt/tue.exe"), 1);
}

// Weekdays 8:30 to 17:30; Saturday has an end but no start, Sunday nothing.
const QStringList kEndsOnlySaturday = {
    "[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:30", "0-2-0=8:30",
    "1-2-0=17:30", "0-3-0=8:30", "1-3-0=17:30", "0-4-0=8:30", "1-4-0=17:30", "1-5-0=12:00",
    "[自動実行時プログラム]", "パス0=/opt/morning.exe", "[自動実行時プログラム実行予定]", "0-5-0=1",
    "0-0-0=1", "[休日不在]", "優先=0"};

TEST(NothingToDo, FridaysPlanAndTheSaturdayWakeThatPowersOffAgain) {
  {
    Pc friday(kEndsOnlySaturday, At(2027, 1, 8, 17, 29, 58));
    friday.Ready();
    VirtualTimer timer(friday.platform.clock, friday.m, friday.op);
    timer.RunSeconds(15);
    EXPECT_TRUE(friday.platform.messages.shown.empty());
    EXPECT_EQ(friday.m.NextStartAt(), At(2027, 1, 11, 8, 30));
    EXPECT_EQ(friday.m.TodayEndAt(), At(2027, 1, 9, 12, 0));
    ASSERT_EQ(friday.platform.clock.set_time_calls.size(), 1u);
    EXPECT_EQ(friday.platform.clock.set_time_calls[0], TimeOfDay(9, 0, 10));  // 17:30:10 for 8:30
    EXPECT_EQ(friday.folder.Read("次回起動", "時刻"), "8:30");
  }
  // The firmware's daily wake at the shifted midnight: Saturday 8:30, an
  // automatic start on a day without a start.
  Pc saturday(kEndsOnlySaturday, At(2027, 1, 9, 8, 30, 4));
  VirtualTimer timer(saturday.platform.clock, saturday.m, saturday.op);
  saturday.m.BootKind = 1;
  saturday.m.RunStartup();
  timer.RunSeconds(20);
  EXPECT_EQ(saturday.op.countdowns_shown, 1);
  EXPECT_EQ(saturday.platform.power.calls, 1);
  EXPECT_TRUE(saturday.shell.calls.empty());  // no list on a day with nothing to do
  ASSERT_EQ(saturday.platform.clock.set_time_calls.size(), 1u);
  // Ten seconds after the wake, aimed at 8:30 again: the next wake is Sunday's.
  EXPECT_EQ(saturday.platform.clock.set_time_calls[0], TimeOfDay(0, 0, 15));
  EXPECT_EQ(saturday.folder.Read("次回起動", "時刻"), "8:30");
  EXPECT_TRUE(saturday.platform.messages.shown.empty());
}

TEST(LateEnd, AStartUpListStillWaitingWhenTheEndComes) {
  const struct {
    const char* name;
    QStringList manual;
  } rows[] = {
      {"a program with a 90-second delay", {"[手動実行時プログラム]", "パス0=/opt/slow.exe", "遅延0=90"}},
      {"a document left open", {"[手動実行時プログラム]", "パス0=%DIR%/notes.txt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Pc pc({}, At(2027, 1, 4, 17, 29, 0));
    QFile(pc.folder.Path() + "/notes.txt").open(QIODevice::WriteOnly);
    QStringList manual = row.manual;
    pc.folder.Write(QStringList{"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:30",
                                "[時刻指定プログラム]", "パス0=/opt/late.exe",
                                "[時刻指定プログラム実行予定]", "開始時刻0-0=17:29:40", "番号0-0=0",
                                "[休日不在]", "優先=0"} +
                    manual.replaceInStrings("%DIR%", pc.folder.Path()));
    pc.shell.on_open = [&](const QString&) {
      pc.platform.clock.WaitUntil(8 * 3600 * 1000, [&] { return pc.m.ProgramEnded; });
    };
    VirtualTimer timer(pc.platform.clock, pc.m, pc.op);
    pc.m.BootKind = 0;
    pc.m.RunStartup();
    EXPECT_EQ(pc.Runs("/opt/late.exe"), 1);
    EXPECT_EQ(pc.op.countdowns_shown, 1);
    EXPECT_EQ(pc.platform.power.calls, 1);
    ASSERT_EQ(pc.platform.clock.set_time_calls.size(), 1u);
    EXPECT_EQ(pc.platform.clock.set_time_calls[0], TimeOfDay(9, 0, 10));  // at 17:30:10
  }
}

TEST(LateEnd, TheClockSetBackAcrossAnEndActedOnGivesNoSecondCountdown) {
  // An end and a start at the same time: the evening period follows the day's.
  Pc pc({"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-0-1=17:30", "1-0-1=20:00", "0-1-0=8:30",
         "1-1-0=17:30", "[休日不在]", "優先=0"},
        At(2027, 1, 4, 17, 29, 58));
  pc.Ready();
  VirtualTimer timer(pc.platform.clock, pc.m, pc.op);
  timer.on_step = [&] {
    if (pc.op.countdown_visible && pc.op.labels.size() == 3) pc.m.OnCountdownCancel();
  };
  timer.RunSeconds(20);
  EXPECT_EQ(pc.op.countdowns_shown, 1);
  EXPECT_EQ(pc.m.TodayEndAt(), At(2027, 1, 4, 20, 0));
  pc.platform.clock.SetNow(At(2027, 1, 4, 17, 29, 55));
  timer.RunSeconds(30);
  EXPECT_EQ(pc.op.countdowns_shown, 1);
  EXPECT_EQ(pc.platform.power.calls, 0);
}

// A settings file saved in UTF-8 by a Linux text editor is the week the
// scheduler runs; the history says so, and the evening's record of the next
// start leaves the file in CP932.
TEST(EveningPlan, AUtf8FileIsTheWeekThatRunsAndIsCp932AfterTheEvening) {
  const QStringList week = {"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:30",
                            "[休日不在]", "優先=0"};
  Pc pc(week, At(2027, 1, 4, 17, 29, 58));
  QFile file(pc.folder.File());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(week.join(u'\n').toUtf8() + '\n');
  file.close();
  pc.Ready();
  EXPECT_EQ(pc.m.TodayEndAt(), At(2027, 1, 4, 17, 30));
  EXPECT_EQ(pc.m.NextStartAt(), At(2027, 1, 5, 8, 30));
  int told = 0;
  for (const auto& e : pc.platform.history.events) told += e.event == "settings-encoding" ? 1 : 0;
  EXPECT_EQ(told, 1);
  VirtualTimer timer(pc.platform.clock, pc.m, pc.op);
  timer.RunSeconds(15);
  EXPECT_EQ(pc.platform.power.calls, 1);
  EXPECT_EQ(pc.folder.Read("次回起動", "時刻"), "8:30");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const ProfileImage after = ProfileImage::FromBytes(file.readAll());
  EXPECT_FALSE(after.Source().utf8);
  EXPECT_EQ(after.Value("起動終了時刻", "1-1-0"), "17:30");
}

TEST(EveningPlan, TheCountdownPlansFromTheFileAsItIsNow) {
  const QStringList week = {"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:30",
                            "0-7-0=10:00", "1-7-0=12:00", "[休日不在]", "優先=0"};
  {
    Pc pc(week, At(2027, 1, 4, 17, 29, 58));
    pc.Ready();
    EXPECT_EQ(pc.m.NextStartAt(), At(2027, 1, 5, 8, 30));
    // The editor saves Tuesday as a holiday during the day.
    pc.folder.Write(week + QStringList{"[祝日]", "登録日1=2027/1/5"});
    VirtualTimer timer(pc.platform.clock, pc.m, pc.op);
    timer.RunSeconds(15);
    EXPECT_EQ(pc.platform.power.calls, 1);
    EXPECT_EQ(pc.folder.Read("次回起動", "時刻"), "10:00");
    ASSERT_EQ(pc.platform.clock.set_time_calls.size(), 1u);
    EXPECT_EQ(pc.platform.clock.set_time_calls[0], TimeOfDay(7, 30, 10));
  }
  {
    // A file that does not load at the day's end: the tables stay, the day ends
    // as planned, and the fault is told once the operator cancels.
    Pc pc(week, At(2027, 1, 4, 17, 29, 58));
    pc.Ready();
    pc.folder.Write(week + QStringList{"[祝日]", "登録日1=あした"});
    VirtualTimer timer(pc.platform.clock, pc.m, pc.op);
    timer.on_step = [&] {
      if (pc.op.countdown_visible && pc.op.labels.size() == 2) pc.m.OnCountdownCancel();
    };
    timer.RunSeconds(20);
    EXPECT_EQ(pc.op.ended, 0);
    EXPECT_EQ(pc.m.SettingsLoaded, 1);
    EXPECT_EQ(pc.m.TodayEndAt(), At(2027, 1, 5, 17, 30));
    EXPECT_EQ(pc.m.Table().EndTimes[0][0], "17:30");
    ASSERT_EQ(pc.platform.messages.shown.size(), 1u);
    EXPECT_TRUE(pc.platform.messages.shown[0].startsWith("不在設定日および祝日設定日の読取中にエラーが発生しました。"));
    int load_failed = 0;
    for (const auto& e : pc.platform.history.events) load_failed += e.event == "load-failed" ? 1 : 0;
    EXPECT_EQ(load_failed, 1);
  }
  // A file that is gone or taken by a folder at the day's end is no empty
  // timetable: read as one, the PC would stay on with no end and no next start.
  const struct {
    const char* name;
    bool folder;
  } gone[] = {{"the file removed", false}, {"a folder in the file's place", true}};
  for (const auto& row : gone) {
    SCOPED_TRACE(row.name);
    Pc pc(week, At(2027, 1, 4, 17, 29, 50));
    pc.Ready();
    ASSERT_TRUE(QFile::remove(pc.folder.File()));
    if (row.folder) {
      ASSERT_TRUE(QDir().mkdir(pc.folder.File()));
    }
    VirtualTimer timer(pc.platform.clock, pc.m, pc.op);
    timer.on_step = [&] {
      if (pc.op.countdown_visible && pc.op.labels.size() == 2) pc.m.OnCountdownCancel();
    };
    timer.RunSeconds(30);
    EXPECT_EQ(pc.op.ended, 0);
    EXPECT_EQ(pc.op.countdowns_shown, 1);
    EXPECT_EQ(pc.m.SettingsLoaded, 1);
    EXPECT_EQ(pc.m.Table().EndTimes[0][0], "17:30");
    EXPECT_EQ(pc.m.TodayEndAt(), At(2027, 1, 5, 17, 30));
    EXPECT_EQ(pc.m.NextStartAt(), At(2027, 1, 5, 8, 30));
    ASSERT_EQ(pc.platform.messages.shown.size(), 1u);
    EXPECT_TRUE(pc.platform.messages.shown[0].startsWith("設定ファイル ")) << pc.platform.messages.shown[0].toStdString();
    EXPECT_TRUE(pc.platform.messages.shown[0].endsWith("前回読み込んだ設定で続けます。"));
    int load_failed = 0;
    for (const auto& e : pc.platform.history.events) load_failed += e.event == "load-failed" ? 1 : 0;
    EXPECT_EQ(load_failed, 1);
  }
}

TEST(StartPeriod, TheAdjustSecondsCountInTheWindow) {
  const struct {
    const char* name;
    QDateTime boot;
    int want;
  } rows[] = {
      {"a 35-second boot and 30 adjust seconds", At(2027, 1, 4, 13, 0, 35), 1},
      {"the window's last second", At(2027, 1, 4, 13, 0, 59), 1},
      {"past it: period 0", At(2027, 1, 4, 13, 1, 0), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Pc pc({"[起動時調整時間]", "時間=30", "[起動終了時刻]", "0-0-0=8:30", "1-0-0=12:00", "0-0-1=13:00",
           "1-0-1=17:30", "0-1-0=8:30", "[自動実行時プログラム]", "パス0=/opt/morning.exe",
           "パス1=/opt/afternoon.exe", "[自動実行時プログラム実行予定]", "0-0-0=1", "1-0-1=1",
           "[休日不在]", "優先=0"},
          row.boot);
    pc.m.ReadStartupAdjustSeconds();
    pc.m.BootKind = 1;
    pc.m.RunStartup();
    EXPECT_EQ(pc.m.StartPeriod, row.want);
    EXPECT_EQ(pc.Runs(row.want == 1 ? "/opt/afternoon.exe" : "/opt/morning.exe"), 1);
    EXPECT_EQ(pc.Runs(row.want == 1 ? "/opt/morning.exe" : "/opt/afternoon.exe"), 0);
  }
}

}  // namespace
}  // namespace zetrin::scheduler
