// What the scheduler writes to its history over a day, and the wake-up check at
// start-up: the record written at the power-off and judged at the next start.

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

struct Scheduler {
  explicit Scheduler(const QStringList& lines, QDateTime now) : folder(lines) { platform.clock.SetNow(now); }
  KitPlatform platform;
  RecordingOperator op;
  SettingsFolder folder;
  SchedulerModule m{platform, op, folder.Path()};
  const std::vector<HistoryEvent>& Events() const { return platform.history.events; }
  const HistoryEvent& Last(const char* name) const {
    const HistoryEvent* e = platform.history.Last(QString::fromLatin1(name));
    static const HistoryEvent none;
    return e ? *e : none;
  }
};

QStringList DayFile() {
  return {"[起動終了時刻]", "0-2-0=8:30", "1-2-0=17:30", "0-2-1=17:45", "1-2-1=18:30", "0-3-0=8:30", "1-3-0=17:30",
          "[手動実行時プログラム]", "パス0=/opt/zetrin/mail.exe", "遅延0=2", "パス1=/opt/zetrin/report.xls",
          "[時刻指定プログラム]", "プログラム名2=Backup", "パス2=/opt/zetrin/backup.exe", "プログラム名3=Backup",
          "パス3=sed",
          "[時刻指定プログラム実行予定]", "開始時刻2-0=12:00", "番号2-0=2", "開始時刻2-1=12:30", "番号2-1=3",
          "開始時刻2-2=13:00", "番号2-2=3",
          "[休日不在]", "優先=0"};
}

TEST(History, AWholeDayInOrderWithItsFields) {
  Scheduler s(DayFile(), At(2027, 1, 6, 8, 0, 0));
  s.m.BootKind = 0;
  s.m.RunStartup();
  VirtualTimer timer(s.platform.clock, s.m, s.op);
  bool cancelled = false;
  timer.on_step = [&] {
    if (!cancelled && s.op.labels.size() == 2 && s.op.countdown_visible) {
      cancelled = true;
      s.m.OnCountdownCancel();
    }
  };
  timer.RunUntil(At(2027, 1, 6, 19, 0, 0));
  ASSERT_EQ(s.op.ended, 1);

  EXPECT_EQ(s.platform.history.Names(),
            (QStringList{"start", "wake-check", "list-start", "program-start", "program-start", "timed-run",
                         "timed-stop", "timed-stop", "countdown-start", "countdown-end", "countdown-start",
                         "clock-shift", "power-off", "countdown-end"}));
  const auto& e = s.Events();
  EXPECT_EQ(e[0].Value("ZETRIN_BOOT_KIND"), "manual");
  EXPECT_EQ(e[0].Value("ZETRIN_CLOCK_SET"), "none");
  EXPECT_EQ(e[0].Value("ZETRIN_TODAY_END"), "17:30:00");
  EXPECT_EQ(e[1].Value("ZETRIN_RESULT"), "no-record");
  EXPECT_EQ(e[2].Value("ZETRIN_LIST"), "manual");
  EXPECT_EQ(e[3].Value("ZETRIN_PATH"), "/opt/zetrin/mail.exe");
  EXPECT_EQ(e[3].Value("ZETRIN_KIND"), "program");
  EXPECT_EQ(e[3].Value("ZETRIN_RESULT"), "started");
  EXPECT_EQ(e[4].Value("ZETRIN_KIND"), "workbook");
  EXPECT_EQ(e[4].Value("ZETRIN_INDEX"), "1");
  EXPECT_EQ(e[5].Value("ZETRIN_PLANNED"), "12:00");
  EXPECT_EQ(e[5].Value("ZETRIN_PROGRAM"), "Backup");
  EXPECT_EQ(e[5].Value("ZETRIN_ENTRY"), "0");
  EXPECT_EQ(e[6].Value("ZETRIN_RESULT"), "stopped");
  EXPECT_EQ(e[7].Value("ZETRIN_RESULT"), "not-running");
  EXPECT_EQ(e[9].Value("ZETRIN_OUTCOME"), "cancelled");
  EXPECT_EQ(e[10].Value("ZETRIN_TODAY_END"), "18:30:00");
  EXPECT_EQ(e[11].Value("ZETRIN_SHIFTED_TO"), "10:00:10");
  EXPECT_EQ(e[11].Value("ZETRIN_RESULT"), "shifted");
  EXPECT_EQ(e[12].Value("ZETRIN_TRIGGER"), "countdown");
  EXPECT_EQ(e[12].Value("ZETRIN_RESULT"), "requested");
  const QDateTime expected = At(2027, 1, 7, 8, 30);
  EXPECT_EQ(QDateTime::fromString(e[12].Value("ZETRIN_EXPECTED"), Qt::ISODate), expected);
  EXPECT_TRUE(e[12].Value("ZETRIN_EXPECTED").startsWith("2027-01-07T08:30:00"));
  EXPECT_EQ(e[13].Value("ZETRIN_OUTCOME"), "powered-off");
  for (const auto& event : e) EXPECT_FALSE(event.message.isEmpty()) << event.event.toStdString();
  EXPECT_EQ(s.folder.Read("次回起動", "予定日時"), "2027/1/7 8:30");
  EXPECT_EQ(s.folder.Read("次回起動", "時刻"), "8:30");
}

TEST(History, RefusalsAndFailuresSayWhy) {
  Scheduler s({"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:30", "[休日不在]", "優先=0"},
              At(2027, 1, 4, 17, 29, 50));
  s.platform.power.refuse = true;
  s.m.LoadSettings();
  s.m.ComputeDayPlan();
  s.m.SetTimer1Interval(1000);
  VirtualTimer timer(s.platform.clock, s.m, s.op);
  timer.RunUntil(At(2027, 1, 4, 17, 31, 0));

  const HistoryEvent& off = s.Last("power-off");
  EXPECT_EQ(off.Value("ZETRIN_RESULT"), "refused");
  EXPECT_EQ(off.Value("ZETRIN_REASON"), s.platform.power.refusal);
  EXPECT_EQ(off.Value("ZETRIN_CLOCK_RESTORED"), "yes");
  EXPECT_EQ(off.priority, HistoryEvent::kWarning);
  const HistoryEvent& end = s.Last("countdown-end");
  EXPECT_EQ(end.Value("ZETRIN_OUTCOME"), "refused");
  EXPECT_EQ(end.Value("ZETRIN_REASON"), s.platform.power.refusal);

  // A settings file that cannot be replaced (a folder stands in its place): no
  // power-off without the next start on record, and the history names what was
  // not written.
  Scheduler w({}, At(2027, 1, 4, 17, 30, 10));
  ASSERT_TRUE(QFile::remove(w.folder.File()));
  ASSERT_TRUE(QDir().mkdir(w.folder.File()));
  w.m.SetNextStart(TimeOfDay(8, 30));
  w.m.PowerOff();
  EXPECT_EQ(w.platform.power.calls, 0);
  EXPECT_EQ(w.Last("power-off").Value("ZETRIN_RESULT"), "refused");
  const HistoryEvent& failed = w.Last("settings-write-failed");
  EXPECT_EQ(failed.Value("ZETRIN_SECTION"), "次回起動");
  EXPECT_EQ(failed.Value("ZETRIN_FILE"), w.folder.File());
  EXPECT_FALSE(failed.Value("ZETRIN_REASON").isEmpty());
  EXPECT_EQ(failed.priority, HistoryEvent::kError);
}

TEST(History, FailedListProgramIsRecordedWithTheShellsReason) {
  Scheduler s({"[手動実行時プログラム]", "パス0=/opt/zetrin/missing.exe", "遅延0=30"}, At(2027, 1, 6, 8, 0, 0));
  s.platform.shell.fail_start = true;
  s.m.LoadSettings();
  s.m.RunManualStartPrograms();
  const HistoryEvent& e = s.Last("program-start");
  EXPECT_EQ(e.Value("ZETRIN_RESULT"), "failed");
  EXPECT_EQ(e.Value("ZETRIN_REASON"), "cannot start");
  EXPECT_EQ(e.priority, HistoryEvent::kWarning);
  EXPECT_EQ(s.platform.clock.LocalNow(), At(2027, 1, 6, 8, 0, 0));  // no delay after a failed start
}

TEST(WakeUp, ExpectedMomentIsTheNextStartAfterTheTrueTime) {
  struct Case {
    const char* name;
    QDateTime now;
    TimeOfDay next;
    QDateTime expected;
  };
  const Case cases[] = {
      {"evening to morning", At(2027, 1, 6, 17, 30, 10), TimeOfDay(8, 30), At(2027, 1, 7, 8, 30)},
      {"later the same day", At(2027, 1, 6, 12, 0, 10), TimeOfDay(13, 0), At(2027, 1, 6, 13, 0)},
      {"now to the second", At(2027, 1, 6, 8, 30, 0), TimeOfDay(8, 30), At(2027, 1, 7, 8, 30)},
      {"across the year", At(2027, 12, 31, 18, 0), TimeOfDay(0, 5), At(2028, 1, 1, 0, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Shutdown::ExpectedWakeMoment(c.now, c.next), c.expected);
  }
}

TEST(WakeUp, PowerOffRecordsTheMomentFromTheTrueTimeNotTheShiftedClock) {
  // 12:00:10 with a next start of 13:00: the clock is shifted to 23:00:10, which
  // read naively would put the wake-up at 13:00 tomorrow.
  Scheduler s({"[起動終了時刻]", "0-2-0=13:00", "1-2-0=12:00", "[休日不在]", "優先=0"}, At(2027, 1, 6, 12, 0, 10));
  s.m.LoadSettings();
  s.m.ComputeDayPlan();
  ASSERT_EQ(s.m.NextStart, TimeOfDay(13, 0));
  s.m.ShiftClockToNextStart();
  ASSERT_EQ(s.platform.clock.LocalNow().time(), QTime(23, 0, 10));
  s.m.PowerOff();
  EXPECT_EQ(s.folder.Read("次回起動", "予定日時"), "2027/1/6 13:00");
}

QStringList WakeFile(const QString& recorded) {
  return {"[起動終了時刻]", "0-3-0=8:30", "1-3-0=17:30", "0-4-0=8:30", "1-4-0=17:30", "[休日不在]", "優先=0", "[次回起動]", "時刻=8:30",
          "予定日時=" + recorded};
}

TEST(WakeUp, MissedWakeUpIsToldOnceInANotification) {
  Scheduler s(WakeFile("2027/1/7 8:30"), At(2027, 1, 7, 9, 30, 12));
  s.m.BootKind = 0;
  s.m.RunStartup();

  ASSERT_EQ(s.platform.notifications.shown.size(), 1u);
  const QString text = s.platform.notifications.shown[0].text;
  EXPECT_EQ(s.platform.notifications.shown[0].title, "Zetrin起動終了");
  for (const char* part : {"2027/1/7 8:30", "2027/1/7 9:30", "0:00", "ハードウェア時計", "電池"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in " << text.toStdString();
  EXPECT_TRUE(s.platform.messages.shown.empty());  // no box that blocks
  const HistoryEvent& check = s.Last("wake-check");
  EXPECT_EQ(check.Value("ZETRIN_RESULT"), "missed");
  EXPECT_EQ(check.priority, HistoryEvent::kWarning);
  EXPECT_TRUE(check.Value("ZETRIN_EXPECTED").startsWith("2027-01-07T08:30:00"));
  EXPECT_TRUE(check.Value("ZETRIN_ACTUAL").startsWith("2027-01-07T09:30:1"));
  EXPECT_EQ(s.m.WakeCheckText, "起動確認: 1/7 8:30 起動せず (9:30 手動)");
  EXPECT_EQ(s.folder.Read("次回起動", "予定日時"), "");
  EXPECT_EQ(s.folder.Read("次回起動", "起動確認"), s.m.WakeCheckText);
  EXPECT_EQ(s.folder.Read("次回起動", "時刻"), "8:30");  // the original's key is left alone
  EXPECT_EQ(s.op.interval, 1000);                      // the day goes on

  // The editor's restart an hour later: the same miss is not told again, the line stays.
  SchedulerModule m2{s.platform, s.op, s.folder.Path()};
  s.platform.clock.SetNow(At(2027, 1, 7, 10, 30));
  m2.CheckWakeUp();
  EXPECT_EQ(s.platform.notifications.shown.size(), 1u);
  EXPECT_EQ(s.platform.history.Last("wake-check")->Value("ZETRIN_RESULT"), "no-record");
  EXPECT_EQ(m2.WakeCheckText, s.m.WakeCheckText);
}

// With the icon switched off the module still tells it; the platform finds the way.
TEST(WakeUp, MissedWakeUpIsToldWithTheIconSwitchedOff) {
  QStringList file = WakeFile("2027/1/7 8:30");
  file << "[タスクトレイ]" << "アイコン表示=0";
  Scheduler s(file, At(2027, 1, 7, 9, 30, 12));
  s.m.BootKind = 0;
  s.m.RunStartup();
  EXPECT_FALSE(s.op.tray_visible);
  ASSERT_EQ(s.platform.notifications.shown.size(), 1u);
  EXPECT_TRUE(s.platform.notifications.shown[0].text.contains("2027/1/7 8:30"));
  EXPECT_TRUE(s.platform.messages.shown.empty());
}

TEST(WakeUp, NothingToldForEarlyAutomaticOrUnusableRecords) {
  struct Case {
    const char* name;
    const char* recorded;
    int boot_kind;
    const char* result;
    const char* line;
  };
  const Case cases[] = {
      {"early", "2027/1/7 8:30", 0, "early", "起動確認: 1/7 8:30 の前に手動 (8:05)"},
      {"automatic", "2027/1/7 8:30", 1, "confirmed", "起動確認: 1/7 8:30 自動起動 OK"},
      {"garbage", "壊れた値", 0, "invalid", "起動確認: 予定日時の記録が不正"},
      {"clock wrong at power-off", "2031/5/1 8:30", 0, "invalid", "起動確認: 予定日時の記録が不正"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scheduler s(WakeFile(QString::fromUtf8(c.recorded)),
                c.boot_kind == 1 ? At(2027, 1, 7, 8, 30, 40) : At(2027, 1, 7, 8, 5));
    s.m.BootKind = c.boot_kind;
    s.m.RunStartup();
    EXPECT_TRUE(s.platform.notifications.shown.empty());
    EXPECT_TRUE(s.platform.messages.shown.empty());
    const HistoryEvent& check = s.Last("wake-check");
    EXPECT_EQ(check.Value("ZETRIN_RESULT"), c.result);
    if (QByteArray(c.result) == "invalid") EXPECT_EQ(check.Value("ZETRIN_FOUND"), QString::fromUtf8(c.recorded));
    EXPECT_EQ(s.m.WakeCheckText, QString::fromUtf8(c.line));
    EXPECT_EQ(s.folder.Read("次回起動", "予定日時"), "");
    EXPECT_EQ(s.op.interval, 1000);
  }
}

}  // namespace
}  // namespace zetrin::scheduler
