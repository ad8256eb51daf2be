// The scheduler's day on the virtual clock: start-up, the program lists, the
// timed runs, the countdown with and without 中止, and the power-off; and what
// happens when ticks arrive while the module is inside a wait.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "SchedulerTestKit.h"

namespace zetrin::scheduler {
namespace {

using testing::At;
using testing::VirtualTimer;

using Scheduler = testing::ModuleOnFakes;

QStringList WholeDayFile() {
  return {"[起動時調整時間]", "時間=30",
          "[起動終了時刻]", "0-2-0=8:30", "1-2-0=17:30", "0-2-1=17:45", "1-2-1=18:30",
          "0-3-0=8:30", "1-3-0=17:30",
          "[自動実行時プログラム]", "パス0=/opt/zetrin/mail.exe", "遅延0=5",
          "パス1=/opt/zetrin/never.exe", "遅延1=7", "パス2=/opt/zetrin/unmarked.exe",
          "パス3=C:\\Tools\\Report.EXE", "遅延3=2", "パス4=", "遅延4=9",
          "パス5=/opt/zetrin/period1.exe",
          "[自動実行時プログラム実行予定]", "0-2-0=1", "1-2-0=0", "3-2-0=1", "4-2-0=1", "5-2-1=1",
          "0-3-0=1",
          "[時刻指定プログラム]", "プログラム名2=Backup", "パス2=/opt/zetrin/backup.exe",
          "[時刻指定プログラム実行予定]", "開始時刻2-0=12:00", "番号2-0=2", "開始時刻2-1=12:00",
          "番号2-1=25", "開始時刻2-2=13:00", "番号2-2=", "開始時刻2-3=ひる", "番号2-3=2",
          "[休日不在]", "優先=0"};
}

TEST(DailyCycle, AWholeWednesday) {
  Scheduler s(WholeDayFile(), At(2027, 1, 6, 8, 30, 9));
  s.m.BootKind = 1;  // what the clock sync found: the planned start
  s.m.ReadStartupAdjustSeconds();
  s.m.RunStartup();

  // Start-up: 30 adjust seconds, then the marked programs of period 0 in order.
  EXPECT_EQ(s.m.StartupAdjustSeconds, 30);
  EXPECT_EQ(s.m.DayClasses[1], 2);
  EXPECT_EQ(s.m.StartPeriod, 0);
  ASSERT_EQ(s.Started(), (std::vector<QString>{"/opt/zetrin/mail.exe", "C:\\Tools\\Report.EXE"}));
  EXPECT_EQ(s.shell.times[0], At(2027, 1, 6, 8, 30, 40));
  EXPECT_EQ(s.shell.times[1], At(2027, 1, 6, 8, 30, 45));  // after mail's 5 seconds
  EXPECT_EQ(s.platform.clock.LocalNow(), At(2027, 1, 6, 8, 30, 47));  // and Report's 2
  EXPECT_EQ(s.op.interval, 1000);
  EXPECT_EQ(s.m.TodayEnd, TimeOfDay(17, 30));
  EXPECT_EQ(s.m.NextStart, TimeOfDay(17, 45));
  EXPECT_EQ(s.op.tooltips.back(), "終了:17:30\n起動:17:45");

  VirtualTimer timer(s.platform.clock, s.m, s.op);
  int cancels = 0;
  timer.on_step = [&] {
    // Esc in the third second of the first countdown.
    if (cancels == 0 && s.op.labels.size() == 3 && s.op.countdown_visible) {
      ++cancels;
      s.m.OnCountdownCancel();
    }
  };

  // Noon: the backup starts once; the entries with a bad number or time are passed over.
  timer.RunUntil(At(2027, 1, 6, 12, 0, 30));
  ASSERT_EQ(s.Started().size(), 3u);
  EXPECT_EQ(s.Started()[2], "/opt/zetrin/backup.exe");
  EXPECT_EQ(s.shell.times[2], At(2027, 1, 6, 12, 0, 0));
  EXPECT_EQ(s.m.LaunchedNames, QStringList{"Backup"});
  EXPECT_EQ(s.m.LastLaunched, 0);
  EXPECT_EQ(s.op.countdowns_shown, 0);

  // 17:30: the countdown, cancelled in its third second; ten seconds later the new plan.
  timer.RunUntil(At(2027, 1, 6, 17, 31, 0));
  EXPECT_EQ(s.op.countdowns_shown, 1);
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(s.op.countdown_visible);
  ASSERT_EQ(s.op.labels.size(), 3u);
  EXPECT_EQ(s.op.labels[0], "あと10秒でシャットダウンします。");
  EXPECT_EQ(s.op.labels[2], "あと8秒でシャットダウンします。");
  EXPECT_EQ(s.m.TodayEnd, TimeOfDay(18, 30));
  EXPECT_EQ(s.m.NextStart, TimeOfDay(17, 45));
  EXPECT_EQ(s.op.tooltips.back(), "起動:17:45\n終了:18:30");
  EXPECT_EQ(s.m.ShutdownCancelled, 0);
  EXPECT_TRUE(s.platform.clock.set_time_calls.empty());
  EXPECT_EQ(s.platform.power.calls, 0);

  // 18:30: the full countdown, the shift towards Thursday 8:30, the record, the power-off.
  timer.RunUntil(At(2027, 1, 6, 19, 0, 0));
  EXPECT_EQ(s.op.countdowns_shown, 2);
  ASSERT_EQ(s.op.labels.size(), 13u);
  EXPECT_EQ(s.op.labels[3], "あと10秒でシャットダウンします。");
  EXPECT_EQ(s.op.labels[12], "あと1秒でシャットダウンします。");
  EXPECT_EQ(s.m.NextStart, TimeOfDay(8, 30));
  ASSERT_EQ(s.platform.clock.set_time_calls.size(), 1u);
  EXPECT_EQ(s.platform.clock.set_time_calls[0], TimeOfDay(10, 0, 10));  // at 18:30:10
  EXPECT_EQ(s.folder.Read("次回起動", "時刻"), "8:30");
  EXPECT_EQ(s.platform.power.calls, 1);
  EXPECT_EQ(s.op.ended, 1);
  EXPECT_EQ(s.platform.exits, 1);
  EXPECT_FALSE(s.op.tray_visible);
  EXPECT_EQ(s.Started().size(), 3u);  // nothing ran twice
}

TEST(DailyCycle, RefusedPowerOffKeepsTicking) {
  Scheduler s({"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:30",
               "[時刻指定プログラム]", "パス0=/opt/zetrin/late.exe",
               "[時刻指定プログラム実行予定]", "開始時刻0-0=17:31", "番号0-0=0", "[休日不在]", "優先=0"},
              At(2027, 1, 4, 17, 29, 50));
  s.platform.power.refuse = true;
  s.Ready();
  VirtualTimer timer(s.platform.clock, s.m, s.op);
  timer.RunUntil(At(2027, 1, 4, 17, 32, 0));

  EXPECT_EQ(s.platform.power.calls, 1);
  ASSERT_EQ(s.platform.clock.set_time_calls.size(), 1u);
  EXPECT_EQ(s.platform.clock.set_time_calls[0], TimeOfDay(9, 0, 10));
  ASSERT_EQ(s.platform.clock.set_utc_calls.size(), 1u);
  EXPECT_EQ(s.platform.clock.set_utc_calls[0].toLocalTime(), At(2027, 1, 4, 17, 30, 10));
  EXPECT_EQ(s.platform.clock.LocalNow(), At(2027, 1, 4, 17, 32, 0));  // the true time
  // Tuesday's 17:30, a whole day ahead of Monday's, is found: only the refusal is told.
  ASSERT_EQ(s.platform.messages.shown.size(), 1u);
  EXPECT_TRUE(s.platform.messages.shown[0].contains(s.platform.power.refusal));
  EXPECT_EQ(s.m.TodayEndAt(), At(2027, 1, 5, 17, 30));
  EXPECT_FALSE(s.op.countdown_visible);
  EXPECT_EQ(s.op.ended, 0);
  EXPECT_EQ(s.m.TodayEnd, TimeOfDay(17, 30));  // Tuesday's
  EXPECT_TRUE(s.op.tray_visible);
  // Still ticking: the entry at 17:31 ran, and no second countdown came.
  EXPECT_EQ(s.Started(), std::vector<QString>{"/opt/zetrin/late.exe"});
  EXPECT_EQ(s.op.countdowns_shown, 1);
  EXPECT_EQ(s.op.interval, 1000);
}

TEST(DailyCycle, StartPeriodWindow) {
  const struct {
    const char* name;
    QTime before_wait;  // the wait without adjust seconds ends at the next whole second
    int want;
  } rows[] = {{"8:30:45 is inside", QTime(8, 30, 44), 2},
              {"8:31:00 still is", QTime(8, 30, 59), 2},
              {"8:31:01 is not: period 0", QTime(8, 31, 0), 0},
              {"8:30:00 exactly", QTime(8, 29, 59), 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Scheduler s({"[起動終了時刻]", "0-2-0=7:00", "1-2-0=8:00", "0-2-2=8:30", "0-2-5=8:30", "1-2-5=17:00",
                 "0-3-0=7:00", "[自動実行時プログラム]", "パス0=/opt/p0.exe", "パス2=/opt/p2.exe",
                 "パス5=/opt/p5.exe", "[自動実行時プログラム実行予定]", "0-2-0=1", "2-2-2=1", "5-2-5=1",
                 "[休日不在]", "優先=0"},
                QDateTime(QDate(2027, 1, 6), row.before_wait));
    s.m.BootKind = 1;
    s.m.RunStartup();
    EXPECT_EQ(s.m.StartPeriod, row.want);  // of two periods at 8:30 the lower one wins
    EXPECT_EQ(s.Started(), std::vector<QString>{QStringLiteral("/opt/p%1.exe").arg(row.want)});
  }
}

// A folder where the settings file should be: read as a file with nothing set,
// the start would only fail to find time servers.
TEST(DailyCycle, ASettingsFileThatCannotBeReadIsToldAndEndsTheStart) {
  Scheduler s({"[起動時調整時間]", "時間=1"}, At(2027, 1, 6, 8, 30, 0));
  ASSERT_TRUE(QFile::remove(s.folder.File()));
  ASSERT_TRUE(QDir().mkdir(s.folder.File()));
  s.m.ReadStartupAdjustSeconds();
  s.m.RunStartup();
  ASSERT_EQ(s.platform.messages.shown.size(), 1u);
  EXPECT_TRUE(s.platform.messages.shown[0].startsWith(QStringLiteral("設定ファイル ")))
      << s.platform.messages.shown[0].toStdString();
  EXPECT_TRUE(s.platform.messages.shown[0].contains(QStringLiteral("読めません")));
  EXPECT_EQ(s.op.ended, 1);
  EXPECT_TRUE(s.platform.clock.set_utc_calls.empty());
  EXPECT_EQ(s.platform.power.calls, 0);
  EXPECT_EQ(s.op.interval, 0);
  EXPECT_NE(s.platform.history.Last(QStringLiteral("load-failed")), nullptr);
}

TEST(DailyCycle, ManualStartRunsTheManualListAcrossMidnight) {
  Scheduler s({"[起動時調整時間]", "時間=30", "[起動終了時刻]", "0-3-0=8:30", "1-3-0=17:30",
               "[手動実行時プログラム]", "パス0=/opt/m0.exe", "遅延0=abc", "パス2=/opt/m2.exe",
               "[自動実行時プログラム]", "パス0=/opt/a0.exe", "[自動実行時プログラム実行予定]", "0-2-0=1",
               "0-3-0=1", "[休日不在]", "優先=0"},
              At(2027, 1, 6, 23, 59, 50));
  s.m.BootKind = 0;
  s.m.ReadStartupAdjustSeconds();
  s.m.RunStartup();
  EXPECT_EQ(s.platform.clock.LocalNow(), At(2027, 1, 7, 0, 0, 21));
  EXPECT_EQ(s.Started(), (std::vector<QString>{"/opt/m0.exe", "/opt/m2.exe"}));
  EXPECT_EQ(s.shell.times[1], s.shell.times[0]);  // a delay that is no number: no wait
  EXPECT_EQ(s.op.interval, 1000);
}

// An end that passes while the start-up still waits is acted on once the day is
// planned; a start by hand on a day with nothing planned is told the next end,
// with its date, and its history says so too.
TEST(DailyCycle, TheStartUpKnowsTheEndsThatPassedAndTellsAFarOffEnd) {
  const QStringList week = {"[起動時調整時間]", "時間=30", "[起動終了時刻]", "0-0-0=8:30", "1-0-0=18:00",
                            "0-2-0=8:30", "1-2-0=18:00", "0-3-0=8:30", "1-3-0=18:00", "[休日不在]", "優先=0"};
  {
    SCOPED_TRACE("started at 17:59:50 on Wednesday");
    Scheduler s(week, At(2027, 1, 6, 17, 59, 50));
    s.m.ReadStartupAdjustSeconds();
    VirtualTimer timer(s.platform.clock, s.m, s.op);
    s.m.RunStartup();
    ASSERT_GT(s.platform.clock.LocalNow(), At(2027, 1, 6, 18, 0, 10));
    timer.RunSeconds(15);
    EXPECT_EQ(s.op.countdowns_shown, 1);
    EXPECT_EQ(s.platform.power.calls, 1);
    const HistoryEvent* late = s.platform.history.Last("late-end");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->Value("ZETRIN_RESULT"), "acted");
    EXPECT_TRUE(s.platform.notifications.shown.empty());
  }
  {
    SCOPED_TRACE("by hand on a Saturday");
    Scheduler s(week, At(2027, 1, 9, 10, 0));
    s.m.ReadStartupAdjustSeconds();
    s.m.RunStartup();
    ASSERT_EQ(s.platform.notifications.shown.size(), 1u);
    EXPECT_TRUE(s.platform.notifications.shown[0].text.contains("2027/1/11 18:00"))
        << s.platform.notifications.shown[0].text.toStdString();
    const HistoryEvent* start = s.platform.history.Last("start");
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->message.contains("終了時刻 2027/1/11 18:00、次回起動 2027/1/11 8:30")) << start->message.toStdString();
    EXPECT_EQ(s.platform.history.Last("late-end"), nullptr);
    EXPECT_EQ(s.op.countdowns_shown, 0);
  }
  {
    SCOPED_TRACE("by hand on a Wednesday morning");
    Scheduler s(week, At(2027, 1, 6, 9, 0));
    s.m.ReadStartupAdjustSeconds();
    s.m.RunStartup();
    EXPECT_TRUE(s.platform.notifications.shown.empty());
    EXPECT_TRUE(s.platform.history.Last("start")->message.contains("終了時刻 18:00、次回起動 8:30"));
  }
}

TEST(Tick, EndTimeTestWindow) {
  const struct {
    const char* name;
    QTime now;
    int stopped;
    bool countdown;
    QDateTime next_start;
  } rows[] = {{"at the end", QTime(17, 30, 0), 0, true, At(2027, 1, 5, 8, 30)},
              {"the first tick at 17:30:09", QTime(17, 30, 9), 0, true, At(2027, 1, 5, 8, 30)},
              {"passed unacted: caught up with", QTime(17, 30, 10), 0, true, At(2027, 1, 5, 8, 30)},
              {"hours late, still today", QTime(23, 0), 0, true, At(2027, 1, 5, 8, 30)},
              {"late, the next start ten minutes away", QTime(17, 50), 0, true, At(2027, 1, 4, 18, 0)},
              {"late, the next start nine minutes away", QTime(17, 51), 0, false, At(2027, 1, 4, 18, 0)},
              {"a second early", QTime(17, 29, 59), 0, false, At(2027, 1, 5, 8, 30)},
              {"timer stopped by the operator", QTime(17, 30, 0), 1, false, At(2027, 1, 5, 8, 30)},
              {"stopped, late", QTime(17, 35), 1, false, At(2027, 1, 5, 8, 30)}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Scheduler s({}, QDateTime(QDate(2027, 1, 4), row.now));
    s.m.Plan().WorkingDay = QDate(2027, 1, 4);
    s.m.SetTodayEnd(At(2027, 1, 4, 17, 30));
    s.m.SetNextStart(row.next_start);
    s.m.TimerStopped = row.stopped;
    s.m.TickSecond();
    EXPECT_EQ(s.op.countdowns_shown, row.countdown ? 1 : 0);
    EXPECT_EQ(s.platform.power.calls, row.countdown ? 1 : 0);
  }
}

TEST(Tick, CountdownRunsOnAcrossMidnight) {
  Scheduler s({"[起動終了時刻]", "0-2-0=8:30", "1-2-0=23:59:55", "0-3-0=8:30", "[休日不在]", "優先=0"},
              At(2027, 1, 6, 23, 59, 50));
  s.Ready();
  VirtualTimer timer(s.platform.clock, s.m, s.op);
  timer.RunSeconds(30);
  EXPECT_EQ(s.op.labels.size(), 10u);
  ASSERT_EQ(s.platform.clock.set_time_calls.size(), 1u);
  EXPECT_EQ(s.platform.clock.set_time_calls[0], TimeOfDay(15, 30, 5));  // at 0:00:05, for 8:30
  EXPECT_EQ(s.platform.power.calls, 1);
}

TEST(Tick, TwoEntriesAtOneTimeStartOnceInNumberOrder) {
  Scheduler s({"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "[時刻指定プログラム]",
               "パス0=/opt/a.exe", "パス19=/opt/t.exe", "[時刻指定プログラム実行予定]", "開始時刻0-5=12:00",
               "番号0-5=19", "開始時刻0-2=12:00", "番号0-2=0", "開始時刻0-3=12:00", "番号0-3=-1",
               "開始時刻0-4=12:00", "番号0-4=20", "[休日不在]", "優先=0"},
              At(2027, 1, 4, 11, 59, 58));
  s.Ready();
  VirtualTimer timer(s.platform.clock, s.m, s.op);
  timer.RunSeconds(20);
  EXPECT_EQ(s.Started(), (std::vector<QString>{"/opt/a.exe", "/opt/t.exe"}));
  EXPECT_EQ(s.shell.times[0], At(2027, 1, 4, 12, 0, 0));
  EXPECT_EQ(s.shell.times[1], At(2027, 1, 4, 12, 0, 0));
  EXPECT_EQ(s.m.TimedRunDone[s.m.DayClasses[1]][2], 1);
  EXPECT_EQ(s.m.TimedRunDone[s.m.DayClasses[1]][5], 1);
}

TEST(Tick, EntryAtTheEndTimeIsMissedAfterACancel) {
  Scheduler s({"[起動終了時刻]", "0-0-0=8:30", "1-0-0=12:00", "0-0-1=13:00", "1-0-1=17:30",
               "[時刻指定プログラム]", "パス0=/opt/a.exe", "[時刻指定プログラム実行予定]",
               "開始時刻0-0=12:00", "番号0-0=0", "[休日不在]", "優先=0"},
              At(2027, 1, 4, 11, 59, 58));
  s.Ready();
  VirtualTimer timer(s.platform.clock, s.m, s.op);
  timer.on_step = [&] {
    if (s.op.countdown_visible) s.m.OnCountdownCancel();
  };
  timer.RunSeconds(60);
  EXPECT_EQ(s.op.countdowns_shown, 1);
  EXPECT_TRUE(s.Started().empty());
  EXPECT_EQ(s.m.TimedRunDone[s.m.DayClasses[1]][0], 0);
  EXPECT_EQ(s.m.TodayEnd, TimeOfDay(17, 30));
}

// A document of a timed run stays open past the end time.
struct OpenDocument : Scheduler {
  OpenDocument()
      : Scheduler({}, At(2027, 1, 6, 16, 59, 58)) {
    QFile(folder.Path() + "/notes.txt").open(QIODevice::WriteOnly);
    folder.Write({"[起動終了時刻]", "0-2-0=8:30", "1-2-0=17:30", "0-3-0=8:30", "1-3-0=17:30",
                  "[時刻指定プログラム]", "プログラム名0=Notes", "パス0=" + folder.Path() + "/notes.txt",
                  "[時刻指定プログラム実行予定]", "開始時刻2-0=17:00", "番号2-0=0",
                  "[休日不在]", "優先=0"});
    Ready();
    // Open for two hours, unless the program ends first.
    shell.on_open = [this](const QString&) {
      platform.clock.WaitUntil(2 * 3600 * 1000, [this] { return m.ProgramEnded; });
    };
  }
};

TEST(Reentrancy, CountdownComesWhileADocumentIsOpen) {
  OpenDocument s;
  VirtualTimer timer(s.platform.clock, s.m, s.op);
  timer.RunSeconds(10);
  EXPECT_EQ(s.shell.Count("open"), 1);
  EXPECT_EQ(s.shell.Count("toggle-desktop"), 1);
  EXPECT_EQ(s.op.countdowns_shown, 1);
  EXPECT_EQ(s.op.labels.size(), 10u);  // ticks during the countdown did not start another
  EXPECT_EQ(s.platform.power.calls, 1);
  EXPECT_EQ(s.op.ended, 1);
  ASSERT_EQ(s.platform.clock.set_time_calls.size(), 1u);
  EXPECT_EQ(s.platform.clock.set_time_calls[0], TimeOfDay(9, 0, 10));  // from 17:30:10
}

TEST(Reentrancy, CancelledCountdownReturnsToTheOpenDocument) {
  OpenDocument s;
  VirtualTimer timer(s.platform.clock, s.m, s.op);
  timer.on_step = [&] {
    if (s.op.countdown_visible && s.op.labels.size() == 1) s.m.OnCountdownCancel();
  };
  timer.RunSeconds(10);
  ASSERT_EQ(s.shell.returned.size(), 1u);
  EXPECT_GE(s.shell.returned[0], At(2027, 1, 6, 19, 0, 0));  // the document's two hours
  EXPECT_EQ(s.shell.Count("open"), 1);                       // the 17:00 entry ran once
  EXPECT_EQ(s.op.countdowns_shown, 1);
  EXPECT_EQ(s.platform.power.calls, 0);
  EXPECT_EQ(s.op.ended, 0);
  EXPECT_EQ(s.m.TodayEnd, TimeOfDay(17, 30));  // Thursday's
  EXPECT_FALSE(s.m.CountdownRunning());
}

}  // namespace
}  // namespace zetrin::scheduler
