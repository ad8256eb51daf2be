// The history and the wake-up check of the simulated scheduler as real processes
// in one folder: an office day read back from the journal file, then the mornings
// after it (a wake-up that did not come, someone in early, the firmware on time);
// an evening whose write of the next start fails; and a day whose first end the
// operator cancels with 中止 on a real X display.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QThread>
#include <cstdlib>

#include "ProfileFile.h"
#include "SimProgram.h"
#include "SntpResponder.h"
#include "XDesktop.h"
#include "common/LocalInstance.h"

namespace zetrin {
namespace {

using zetrin::testing::AnswerWithVirtualClock;
using zetrin::testing::HistoryLine;
using zetrin::testing::JournalLine;
using zetrin::testing::SimProgram;
using zetrin::testing::SntpResponder;
using zetrin::testing::TwoServers;
using zetrin::testing::WaitFor;
using zetrin::testing::XDesktop;

class Office : public SimProgram {
 public:
  Office() {
    WriteScript("hello.exe", "#!/bin/sh\nexit 0\n");
    WriteScript("late.exe", "#!/bin/sh\nexec sleep 60\n");
    QFile notes(FilePath("notes.txt"));
    notes.open(QIODevice::WriteOnly);
    notes.close();
    QStringList lines = {"[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1", "サーバー1=127.0.0.2",
                         "[タスクトレイ]", "アイコン表示=0", "[起動終了時刻]"};
    for (int c = 0; c <= 4; ++c) lines << QStringLiteral("0-%1-0=8:30").arg(c) << QStringLiteral("1-%1-0=17:30").arg(c);
    lines << "[手動実行時プログラム]" << "パス0=" + FilePath("hello.exe") << "パス1=" + FilePath("notes.txt")
          << "[時刻指定プログラム]" << "プログラム名0=Late" << "パス0=" + FilePath("late.exe") << "プログラム名1=Late"
          << "パス1=sed"
          << "[時刻指定プログラム実行予定]" << "開始時刻2-0=17:29:50" << "番号2-0=0" << "開始時刻2-1=17:29:55"
          << "番号2-1=1" << "[休日不在]" << "優先=0";
    WriteSettings(lines);
    SetNtpPort(responder_.Port());
    // The missed wake-up must not reach the desktop of whoever runs the test.
    SetVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + FilePath("no-bus"));
  }

  // Starts the scheduler with the virtual clock at virtual_start.
  void StartAt(const QDateTime& virtual_start) {
    journal_before_ = static_cast<int>(AllJournal().size());
    SetVirtualNow(virtual_start);
    AnswerWithVirtualClock(responder_, ClockOffsetMs());
    Start();
  }
  // What this run added to the history and to the notifications.
  std::vector<HistoryLine> RunHistory() const {
    std::vector<HistoryLine> all = History();
    int before = 0;
    for (int i = 0; i < journal_before_ && i < static_cast<int>(AllJournal().size()); ++i)
      before += AllJournal()[i].event == "history" ? 1 : 0;
    return {all.begin() + before, all.end()};
  }
  QStringList RunNotifications() const {
    QStringList texts;
    const auto all = AllJournal();
    for (size_t i = journal_before_; i < all.size(); ++i)
      if (all[i].event == "notify") texts << all[i].details.value(1);
    return texts;
  }
  // The first line of that event in this run; an empty line when there is none.
  HistoryLine RunEvent(const QString& event) const {
    for (const auto& l : RunHistory())
      if (l.event == event) return l;
    return {};
  }
  // The editor's close request, once the wake-up check is in the history.
  void CloseAfterTheCheck() {
    ASSERT_TRUE(WaitFor([&] { return !RunEvent("wake-check").event.isEmpty(); }, 40000)) << "no wake-up check";
    platform::LocalInstanceService editor(RuntimeDir());
    EXPECT_TRUE(editor.RequestClose("Zetrin起動終了", 10000));
    ASSERT_TRUE(WaitFor([&] { return !Running(); }, 10000));
  }
  QString Setting(const QString& key) const { return ReadProfileString(SettingsFile(), "次回起動", key); }

 private:
  TwoServers responder_;
  int journal_before_ = 0;
};

QStringList Names(const std::vector<HistoryLine>& lines) {
  QStringList names;
  for (const auto& l : lines) names << l.event;
  return names;
}

TEST(HistoryEndToEnd, ADayThenTheMorningsAfterIt) {
  Office office;
  ASSERT_TRUE(office.IsValid());

  // Wednesday: started by hand just before the end, the list, a timed run and its
  // stop, the countdown, the shift and the power-off.
  office.StartAt(QDateTime(QDate(2027, 1, 6), QTime(17, 29, 40)));
  ASSERT_TRUE(office.Started());
  ASSERT_TRUE(WaitFor([&] { return !office.Running(); }, 60000)) << "the scheduler did not end";
  const auto day = office.RunHistory();
  ASSERT_EQ(Names(day), (QStringList{"start", "wake-check", "list-start", "program-start", "program-start",
                                     "timed-run", "timed-stop", "countdown-start", "clock-shift", "power-off",
                                     "countdown-end"}))
      << office.JournalText().toStdString();
  EXPECT_EQ(day[0].fields.value("ZETRIN_BOOT_KIND"), "manual");
  EXPECT_EQ(day[0].fields.value("ZETRIN_CLOCK_SET"), "set");
  bool step_ok = false;
  EXPECT_LT(std::abs(day[0].fields.value("ZETRIN_CLOCK_STEP_MS").toLongLong(&step_ok)), 5000);
  EXPECT_TRUE(step_ok);
  EXPECT_EQ(day[1].fields.value("ZETRIN_RESULT"), "no-record");
  EXPECT_EQ(day[3].fields.value("ZETRIN_PATH"), office.FilePath("hello.exe"));
  EXPECT_EQ(day[4].fields.value("ZETRIN_KIND"), "document");
  EXPECT_EQ(day[5].fields.value("ZETRIN_PROGRAM"), "Late");
  EXPECT_EQ(day[5].fields.value("ZETRIN_RESULT"), "started");
  EXPECT_EQ(day[6].fields.value("ZETRIN_RESULT"), "stopped");
  EXPECT_EQ(day[7].fields.value("ZETRIN_TODAY_END"), "17:30:00");
  EXPECT_EQ(day[8].fields.value("ZETRIN_RESULT"), "shifted");
  EXPECT_EQ(day[9].fields.value("ZETRIN_RESULT"), "requested");
  EXPECT_EQ(QDateTime::fromString(day[9].fields.value("ZETRIN_EXPECTED"), Qt::ISODate),
            QDateTime(QDate(2027, 1, 7), QTime(8, 30)));
  EXPECT_EQ(day[10].fields.value("ZETRIN_OUTCOME"), "powered-off");
  for (const auto& l : day) EXPECT_FALSE(l.message.isEmpty()) << l.event.toStdString();
  EXPECT_EQ(office.Setting("予定日時"), "2027/1/7 8:30");

  // Thursday: nobody switched it on at 8:30; someone does an hour later.
  office.StartAt(QDateTime(QDate(2027, 1, 7), QTime(9, 30)));
  office.CloseAfterTheCheck();
  const HistoryLine missed = office.RunEvent("wake-check");
  EXPECT_EQ(missed.fields.value("ZETRIN_RESULT"), "missed");
  EXPECT_EQ(missed.fields.value("ZETRIN_BOOT_KIND"), "manual");
  const QStringList told = office.RunNotifications();
  ASSERT_EQ(told.size(), 1) << office.JournalText().toStdString();
  EXPECT_TRUE(told[0].contains("2027/1/7 8:30")) << told[0].toStdString();
  EXPECT_TRUE(told[0].contains("ファームウェア")) << told[0].toStdString();
  EXPECT_EQ(office.Setting("予定日時"), "");
  EXPECT_EQ(office.Setting("起動確認"), "起動確認: 1/7 8:30 起動せず (9:30 手動)");

  // Friday: the power-off recorded 8:30 again; someone comes in at 8:00.
  ASSERT_TRUE(WriteProfileString(office.SettingsFile(), "次回起動", "予定日時", "2027/1/8 8:30").ok);
  office.StartAt(QDateTime(QDate(2027, 1, 8), QTime(8, 0)));
  office.CloseAfterTheCheck();
  EXPECT_EQ(office.RunEvent("wake-check").fields.value("ZETRIN_RESULT"), "early");
  EXPECT_TRUE(office.RunNotifications().isEmpty());

  // Monday: the firmware switches it on at 8:30 as planned.
  ASSERT_TRUE(WriteProfileString(office.SettingsFile(), "次回起動", "予定日時", "2027/1/11 8:30").ok);
  office.StartAt(QDateTime(QDate(2027, 1, 11), QTime(8, 30, 0)));
  office.CloseAfterTheCheck();
  EXPECT_EQ(office.RunEvent("start").fields.value("ZETRIN_BOOT_KIND"), "automatic");
  EXPECT_EQ(office.RunEvent("wake-check").fields.value("ZETRIN_RESULT"), "confirmed");
  EXPECT_TRUE(office.RunNotifications().isEmpty());
  EXPECT_EQ(office.Setting("起動確認"), "起動確認: 1/11 8:30 自動起動 OK");
}

// Another writer holds the settings file's lock through the day's end: the
// evening's write of the next start fails, so the PC stays on with its clock put
// back, and the history says which write failed and why it stayed on.
TEST(HistoryEndToEnd, ASettingsWriteThatFailsAtTheEnd) {
  Office office;
  ASSERT_TRUE(office.IsValid());
  office.StartAt(QDateTime(QDate(2027, 1, 6), QTime(17, 29, 44)));
  ASSERT_TRUE(office.Started());
  ASSERT_TRUE(WaitFor([&] { return !office.RunEvent("list-start").event.isEmpty(); }, 40000))
      << office.JournalText().toStdString();
  const int held = ::open(QFile::encodeName(office.Folder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const bool ended = WaitFor([&] { return !office.RunEvent("countdown-end").event.isEmpty(); }, 60000);
  ::close(held);
  ASSERT_TRUE(ended) << office.JournalText().toStdString();
  EXPECT_TRUE(office.Running());
  platform::LocalInstanceService editor(office.RuntimeDir());
  EXPECT_TRUE(editor.RequestClose("Zetrin起動終了", 10000));
  ASSERT_TRUE(WaitFor([&] { return !office.Running(); }, 10000));

  QStringList evening;
  for (const auto& l : office.RunHistory())
    if (l.event.startsWith("countdown") || l.event == "clock-shift" || l.event == "power-off" ||
        l.event == "settings-write-failed")
      evening << l.event;
  EXPECT_EQ(evening, (QStringList{"countdown-start", "clock-shift", "settings-write-failed", "power-off",
                                  "countdown-end"}))
      << office.JournalText().toStdString();
  const HistoryLine failed = office.RunEvent("settings-write-failed");
  EXPECT_EQ(failed.fields.value("ZETRIN_SECTION"), "次回起動");
  EXPECT_EQ(failed.fields.value("ZETRIN_FILE"), office.SettingsFile());
  EXPECT_FALSE(failed.fields.value("ZETRIN_REASON").isEmpty());
  const HistoryLine off = office.RunEvent("power-off");
  EXPECT_EQ(off.fields.value("ZETRIN_RESULT"), "refused");
  EXPECT_EQ(off.fields.value("ZETRIN_CLOCK_RESTORED"), "yes");
  EXPECT_EQ(office.RunEvent("countdown-end").fields.value("ZETRIN_OUTCOME"), "refused");
  // Nothing was switched off.
  for (const auto& l : office.Journal()) EXPECT_NE(l.event, "power-off");
}

// A day of two periods, started by hand just before the noon end: the operator
// cancels that countdown, the PC stays on through the afternoon (the virtual
// clock moves on) and the evening's end powers it off.
TEST(HistoryEndToEnd, ACancelledCountdownThenTheEveningEnd) {
  if (const QStringList missing = XDesktop::MissingTools(true); !missing.isEmpty())
    GTEST_SKIP() << missing.join(' ').toStdString() << " missing (scripts/deps.sh test installs them)";
  XDesktop desktop;
  ASSERT_TRUE(desktop.StartDisplay());
  ASSERT_TRUE(desktop.StartWindowManager());
  SimProgram pc;
  TwoServers responder;
  ASSERT_TRUE(pc.IsValid());
  QStringList lines = {"[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1", "サーバー1=127.0.0.2",
                       "[タスクトレイ]", "アイコン表示=0", "[起動終了時刻]"};
  for (int c = 0; c <= 4; ++c)
    lines << QStringLiteral("0-%1-0=8:30").arg(c) << QStringLiteral("1-%1-0=12:00").arg(c)
          << QStringLiteral("0-%1-1=13:00").arg(c) << QStringLiteral("1-%1-1=17:30").arg(c);
  lines << "[休日不在]" << "優先=0";
  ASSERT_TRUE(pc.WriteSettings(lines));
  ASSERT_TRUE(pc.SetVirtualNow(QDateTime(QDate(2027, 1, 6), QTime(11, 59, 45))));
  AnswerWithVirtualClock(responder, pc.ClockOffsetMs());
  pc.SetNtpPort(responder.Port());
  const QProcessEnvironment env = desktop.Environment();
  for (const char* name : {"DISPLAY", "HOME", "XDG_CONFIG_HOME"})
    pc.SetVariable(QString::fromLatin1(name), env.value(QString::fromLatin1(name)));
  pc.SetVariable("QT_QPA_PLATFORM", "xcb");
  pc.SetVariable("QT_ENABLE_HIGHDPI_SCALING", "0");
  pc.SetVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + pc.FilePath("no-bus"));
  pc.Start();
  ASSERT_TRUE(pc.Started());

  const auto countdown = desktop.WaitWindow(QStringLiteral("シャットダウン"), 40000);
  ASSERT_TRUE(countdown) << "no countdown at noon: " << pc.JournalText().toStdString();
  // Give the window manager a moment to place and frame the window.
  QThread::msleep(300);
  // 中止 (Command1): 120, 840, 2895 x 495 twips, 15 twips a pixel at 96 dpi.
  const QRect w = desktop.Geometry(*countdown);
  desktop.ClickAt(w.topLeft() + QPoint((120 + 2895 / 2) / 15, (840 + 495 / 2) / 15));
  const auto cancelled = [&] {
    for (const HistoryLine& l : pc.History())
      if (l.event == "countdown-end") return l.fields.value("ZETRIN_OUTCOME") == "cancelled";
    return false;
  };
  ASSERT_TRUE(WaitFor(cancelled, 8000)) << "the click did not cancel: " << pc.JournalText().toStdString();
  EXPECT_TRUE(desktop.WaitGone(QStringLiteral("シャットダウン"), 5000));

  // The afternoon passes; the evening end comes half a minute later.
  ASSERT_TRUE(pc.SetVirtualNow(QDateTime(QDate(2027, 1, 6), QTime(17, 29, 30))));
  ASSERT_TRUE(WaitFor([&] { return !pc.Running(); }, 90000)) << "not powered off: " << pc.JournalText().toStdString();

  const auto day = pc.History();
  ASSERT_EQ(Names(day), (QStringList{"start", "wake-check", "list-start", "countdown-start", "countdown-end",
                                     "countdown-start", "clock-shift", "power-off", "countdown-end"}))
      << pc.JournalText().toStdString();
  EXPECT_EQ(day[3].fields.value("ZETRIN_TODAY_END"), "12:00:00");
  EXPECT_EQ(day[3].fields.value("ZETRIN_RETRY"), "no");
  EXPECT_EQ(day[4].fields.value("ZETRIN_OUTCOME"), "cancelled");
  EXPECT_EQ(day[5].fields.value("ZETRIN_TODAY_END"), "17:30:00");
  EXPECT_EQ(day[5].fields.value("ZETRIN_RETRY"), "no");
  EXPECT_EQ(day[6].fields.value("ZETRIN_RESULT"), "shifted");
  EXPECT_EQ(day[7].fields.value("ZETRIN_TRIGGER"), "countdown");
  EXPECT_EQ(QDateTime::fromString(day[7].fields.value("ZETRIN_EXPECTED"), Qt::ISODate),
            QDateTime(QDate(2027, 1, 7), QTime(8, 30)));
  EXPECT_EQ(day[8].fields.value("ZETRIN_OUTCOME"), "powered-off");
  // The cancelled noon countdown powered nothing off: one power-off, at the evening's end.
  int power_offs = 0;
  for (const auto& l : pc.Journal()) power_offs += l.event == "power-off" ? 1 : 0;
  EXPECT_EQ(power_offs, 1);
  EXPECT_EQ(day[4].at.time().hour(), 12);
  EXPECT_EQ(day[5].at.time().hour(), 17);
}

}  // namespace
}  // namespace zetrin
