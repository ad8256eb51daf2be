// Two office days on the simulated system: the evening power-off shifts the clock
// and notes how far; the next morning no time server answers, and the scheduler
// puts the clock right from the note, recognises the planned start and runs the
// day; a server that comes back later sets the clock exactly.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <algorithm>

#include "ProfileFile.h"
#include "SimProgram.h"
#include "SntpResponder.h"

namespace zetrin {
namespace {

using zetrin::testing::AnswerWithVirtualClock;
using zetrin::testing::JournalLine;
using zetrin::testing::SimProgram;
using zetrin::testing::SntpResponder;
using zetrin::testing::TwoServers;
using zetrin::testing::WaitFor;

qint64 OffsetInFile(const SimProgram& sim) {
  QFile f(sim.ClockFile());
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return f.readLine().trimmed().toLongLong();
}

int Count(const std::vector<JournalLine>& journal, const QString& event) {
  return static_cast<int>(
      std::count_if(journal.begin(), journal.end(), [&](const JournalLine& l) { return l.event == event; }));
}

TEST(MorningWithoutServers, TheClockIsPutRightFromTheNoteAndTheDayRuns) {
  SimProgram sim;
  ASSERT_TRUE(sim.IsValid());
  TwoServers responder;
  ASSERT_TRUE(responder.IsListening());
  ASSERT_TRUE(sim.WriteScript("hello.exe", "#!/bin/sh\nexit 0\n"));
  const QString dir = sim.Folder();
  // Wednesday: a period from 17:29 to 17:30. Thursday: 8:30 to 8:33, with its
  // own program for the automatic start; the manual list opens a document.
  // Friday's start and end keep the plan within a day, free of messages.
  ASSERT_TRUE(sim.WriteSettings({"[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1",
                                 "サーバー1=127.0.0.2", "[タスクトレイ]", "アイコン表示=0", "[起動終了時刻]",
                                 "0-2-0=17:29", "1-2-0=17:30", "0-3-0=8:30", "1-3-0=8:33", "0-4-0=8:30", "1-4-0=8:32",
                                 "[自動実行時プログラム]", "パス0=" + dir + "/hello.exe",
                                 "[自動実行時プログラム実行予定]", "0-2-0=1", "0-3-0=1", "[手動実行時プログラム]",
                                 "パス0=" + dir + "/notes.txt", "[休日不在]", "優先=0", "[次回起動]",
                                 "時刻=17:29"}));
  sim.SetNtpPort(responder.Port());
  sim.SetVariable("ZETRIN_SIM_NTP_RETRY_MS", "20000");

  // Day one: started for Wednesday's 17:29 period; the countdown, the shift and
  // the power-off follow at 17:30.
  sim.SetVirtualNow(QDateTime(QDate(2027, 1, 6), QTime(17, 29, 42)));
  AnswerWithVirtualClock(responder, sim.ClockOffsetMs());
  sim.Start();
  ASSERT_TRUE(sim.Started());
  ASSERT_TRUE(WaitFor([&] { return !sim.Running(); }, 60000)) << "day one did not end";
  ASSERT_TRUE(sim.HasEvent("power-off"));
  bool ok = false;
  const qint64 shift_seconds = ReadProfileString(sim.SettingsFile(), "次回起動", "ずらし秒数").toLongLong(&ok);
  ASSERT_TRUE(ok);
  EXPECT_NEAR(static_cast<double>(shift_seconds), -30600.0, 3.0);  // 17:30:1x shifted to 9:00:1x
  const QDateTime noted = QDateTime::fromString(ReadProfileString(sim.SettingsFile(), "次回起動", "ずらし日時"),
                                                "yyyy/M/d H:mm:ss");
  ASSERT_TRUE(noted.isValid());
  EXPECT_LE(std::abs(noted.secsTo(QDateTime(QDate(2027, 1, 6), QTime(17, 30, 10)))), 3);
  EXPECT_EQ(ReadProfileString(sim.SettingsFile(), "次回起動", "時刻"), "8:30");
  const size_t day_one_lines = sim.Journal().size();

  // The night: the firmware switches the PC on when the shifted clock reads
  // Thursday 0:00:00. No server answers.
  sim.SetVirtualNow(QDateTime(QDate(2027, 1, 7), QTime(0, 0, 0)));
  const qint64 true_offset = sim.ClockOffsetMs() - shift_seconds * 1000;
  responder.Silence();
  sim.Start();
  ASSERT_TRUE(sim.Started());

  const auto day_two = [&] {
    auto journal = sim.Journal();
    journal.erase(journal.begin(), journal.begin() + static_cast<long>(std::min(day_one_lines, journal.size())));
    return journal;
  };
  ASSERT_TRUE(WaitFor([&] { return Count(day_two(), "set-utc") >= 1; }, 70000)) << sim.JournalText().toStdString();
  // Put right to the true time (the journal line comes just before the clock file).
  EXPECT_TRUE(WaitFor([&] { return std::abs(OffsetInFile(sim) - true_offset) <= 2000; }, 2000))
      << OffsetInFile(sim) - true_offset;
  // The planned start: Thursday's program, not the manual list.
  ASSERT_TRUE(WaitFor([&] { return Count(day_two(), "start") >= 1; }, 30000)) << sim.JournalText().toStdString();
  EXPECT_EQ(Count(day_two(), "open"), 0);
  EXPECT_TRUE(sim.Running());
  {
    QFile log(sim.FilePath("NTP_Error.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(DecodeCp932(log.readAll())
                    .contains("      サーバー1、2ともタイムアウトしたので、前回ずらした時刻を元に戻して続行しました。"));
  }
  EXPECT_EQ(ReadProfileString(sim.SettingsFile(), "次回起動", "ずらし秒数"), "");

  // A server comes back, 30 s off the clock as put right: the next round takes it.
  AnswerWithVirtualClock(responder, true_offset + 30000);
  ASSERT_TRUE(WaitFor([&] { return Count(day_two(), "set-utc") >= 2; }, 45000)) << sim.JournalText().toStdString();
  EXPECT_TRUE(WaitFor([&] { return std::abs(OffsetInFile(sim) - (true_offset + 30000)) <= 2000; }, 2000))
      << OffsetInFile(sim) - true_offset;

  // And the day ends with its power-off at 8:33.
  ASSERT_TRUE(WaitFor([&] { return !sim.Running(); }, 150000)) << sim.JournalText().toStdString();
  const auto journal = day_two();
  QStringList events;
  for (const auto& l : journal) events << l.event;
  EXPECT_EQ(events.join(' ').toStdString(), "set-utc start set-utc set-time-of-day power-off exit");
  EXPECT_FALSE(ReadProfileString(sim.SettingsFile(), "次回起動", "ずらし秒数").isEmpty());
}

}  // namespace
}  // namespace zetrin
