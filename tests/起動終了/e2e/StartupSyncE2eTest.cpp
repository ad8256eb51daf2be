// Thursday mornings on the simulated system after Wednesday's 17:30 power-off,
// with two time servers the test runs: one an hour off, one a day off, a PC that
// takes 65 seconds to come up, and a clock that refuses to be set.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <algorithm>
#include <optional>

#include "ProfileFile.h"
#include "SimProgram.h"
#include "SntpResponder.h"

namespace zetrin {
namespace {

using zetrin::testing::AnswerWithVirtualClock;
using zetrin::testing::JournalLine;
using zetrin::testing::SimProgram;
using zetrin::testing::SntpResponder;
using zetrin::testing::WaitFor;

constexpr qint64 kShiftMs = 30600LL * 1000;  // the clock 8.5 hours behind

class Morning : public ::testing::Test {
 protected:
  Morning() : server2(QHostAddress(QStringLiteral("127.0.0.2")), server1.Port()) {}

  // The PC's clock reads `true_now` minus the shift; the servers answer the true
  // time plus their errors.
  void Start(const QDateTime& true_now, qint64 error1_s, qint64 error2_s,
             const std::optional<int>& since_boot_ms = std::nullopt, const QString& refuse = {}) {
    ASSERT_TRUE(sim.IsValid());
    ASSERT_TRUE(server1.IsListening());
    ASSERT_TRUE(server2.IsListening());
    QFile hello(sim.FilePath("hello.exe"));
    ASSERT_TRUE(hello.open(QIODevice::WriteOnly));
    hello.write("#!/bin/sh\nexit 0\n");
    hello.close();
    hello.setPermissions(hello.permissions() | QFileDevice::ExeOwner);
    QFile notes(sim.FilePath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    const QString dir = sim.Folder();
    ASSERT_TRUE(sim.WriteSettings(
        {"[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1", "サーバー1=127.0.0.2",
         "[タスクトレイ]", "アイコン表示=0", "[起動終了時刻]", "0-3-0=8:30", "1-3-0=17:30", "0-4-0=8:30",
         "1-4-0=17:30", "[自動実行時プログラム]", "パス0=" + dir + "/hello.exe", "[自動実行時プログラム実行予定]",
         "0-3-0=1", "[手動実行時プログラム]", "パス0=" + dir + "/notes.txt", "[休日不在]", "優先=0",
         "[次回起動]", "時刻=8:30", "予定日時=2027/1/7 8:30", "ずらし秒数=-30600",
         "ずらし日時=2027/1/6 17:30:10", "停止日時=2027/1/6 17:30:10"}));
    ASSERT_TRUE(sim.SetVirtualNow(true_now.addMSecs(-kShiftMs)));
    true_offset_ms = sim.ClockOffsetMs() + kShiftMs;
    AnswerWithVirtualClock(server1, true_offset_ms + error1_s * 1000);
    AnswerWithVirtualClock(server2, true_offset_ms + error2_s * 1000);
    sim.SetNtpPort(server1.Port());
    sim.SetVariable("ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS", "300");
    if (since_boot_ms) sim.SetVariable("ZETRIN_SIM_SINCE_BOOT_MS", QString::number(*since_boot_ms));
    if (!refuse.isEmpty()) sim.SetVariable("ZETRIN_SIM_REFUSE", refuse);
    sim.Start();
    ASSERT_TRUE(sim.Started());
  }
  bool Started(const QString& name) const {
    for (const JournalLine& l : sim.Journal())
      if ((l.event == "start" || l.event == "open") && l.details.value(0).endsWith(name)) return true;
    return false;
  }
  // The UTC moments the clock was set to (refused sets left out).
  std::vector<QDateTime> Sets() const {
    std::vector<QDateTime> sets;
    for (const JournalLine& l : sim.Journal()) {
      if (l.event != "set-utc" || l.details.value(0) == "refused") continue;
      QDateTime t = QDateTime::fromString(l.details.value(0), "yyyy-MM-dd HH:mm:ss");
      t.setTimeZone(QTimeZone::utc());
      sets.push_back(t);
    }
    return sets;
  }
  // How far the virtual clock is off the true time now, in seconds.
  double ClockError() const {
    QFile f(sim.ClockFile());
    if (!f.open(QIODevice::ReadOnly)) return 1e9;
    return (f.readLine().trimmed().toLongLong() - true_offset_ms) / 1000.0;
  }
  QString Log() const {
    QFile f(sim.FilePath("NTP_Error.txt"));
    return f.open(QIODevice::ReadOnly) ? DecodeCp932(f.readAll()) : QString();
  }

  SimProgram sim;
  SntpResponder server1{QHostAddress(QStringLiteral("127.0.0.1"))};
  SntpResponder server2;
  qint64 true_offset_ms = 0;
};

TEST_F(Morning, AServerAnHourAheadIsNamedAndTheOtherKept) {
  Start(QDateTime(QDate(2027, 1, 7), QTime(10, 0, 0)), 0, 3600);
  ASSERT_TRUE(WaitFor([&] { return Started("notes.txt") || !sim.Running(); }, 30000)) << sim.JournalText().toStdString();
  EXPECT_TRUE(sim.Running());
  ASSERT_EQ(Sets().size(), 1u) << sim.JournalText().toStdString();
  EXPECT_LE(std::abs(ClockError()), 2.0);
  EXPECT_TRUE(Log().contains("      サーバー2の時刻が+1時間ずれていたので、サーバー1の時刻を採用して続行しました。"))
      << Log().toStdString();
  EXPECT_FALSE(Started("hello.exe"));  // 10:00 is a start by hand
}

TEST_F(Morning, AServerADayOffIsNotThePlannedStart) {
  Start(QDateTime(QDate(2027, 1, 7), QTime(8, 30, 20)), -86400, 0);
  ASSERT_TRUE(WaitFor([&] { return Started("hello.exe") || Started("notes.txt") || !sim.Running(); }, 30000))
      << sim.JournalText().toStdString();
  EXPECT_TRUE(Started("hello.exe"));  // Thursday's automatic list, from server 2
  EXPECT_FALSE(Started("notes.txt"));
  ASSERT_EQ(Sets().size(), 1u) << sim.JournalText().toStdString();
  EXPECT_LE(std::abs(ClockError()), 2.0);  // Thursday, not Wednesday
  EXPECT_TRUE(Log().contains("      サーバー1の時刻が-1日ずれていたので、サーバー2の時刻を採用して続行しました。"))
      << Log().toStdString();
}

// The firmware switched the PC on at the shifted midnight; system and log-on
// took 65 seconds before the scheduler started.
TEST_F(Morning, ASlowStartAfterTheShiftedMidnightIsThePlannedStart) {
  Start(QDateTime(QDate(2027, 1, 7), QTime(8, 31, 5)), 0, 0, 65'000);
  ASSERT_TRUE(WaitFor([&] { return Started("hello.exe") || Started("notes.txt") || !sim.Running(); }, 30000))
      << sim.JournalText().toStdString();
  EXPECT_TRUE(Started("hello.exe"));
  EXPECT_FALSE(Started("notes.txt"));
  EXPECT_LE(std::abs(ClockError()), 2.0);
  EXPECT_TRUE(Log().isEmpty()) << Log().toStdString();
}

TEST_F(Morning, ARefusedClockSetStillRunsThePlannedStartAndHoldsTheDay) {
  sim.SetVariable("ZETRIN_SIM_NTP_RETRY_MS", "4000");
  Start(QDateTime(QDate(2027, 1, 7), QTime(8, 30, 20)), 0, 0, std::nullopt, "set-time");
  ASSERT_TRUE(WaitFor([&] { return sim.HasEvent("message") || !sim.Running(); }, 30000))
      << sim.JournalText().toStdString();
  EXPECT_TRUE(Started("hello.exe"));
  EXPECT_FALSE(Started("notes.txt"));
  QString message;
  for (const JournalLine& l : sim.Journal())
    if (l.event == "message") message = l.details.value(0);
  EXPECT_TRUE(message.contains("時計が-8時間30分ずれているため")) << message.toStdString();
  // Asked again while the clock refuses; the clock stays where it was.
  const auto refused = [&] {
    const auto journal = sim.Journal();
    return std::count_if(journal.begin(), journal.end(), [](const JournalLine& l) {
      return l.event == "set-utc" && l.details.value(0) == "refused";
    });
  };
  const auto first = refused();
  EXPECT_TRUE(WaitFor([&] { return refused() > first; }, 15000)) << sim.JournalText().toStdString();
  EXPECT_TRUE(sim.Running());
  EXPECT_TRUE(Sets().empty());
  EXPECT_FALSE(sim.HasEvent("power-off"));
}

}  // namespace
}  // namespace zetrin
