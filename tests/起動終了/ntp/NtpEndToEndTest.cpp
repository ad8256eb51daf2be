// The simulated scheduler as a real process whose second server never answers:
// real ten-second waits, the log beside the program, and the start going on.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>
#include <cstdio>
#include <unistd.h>

#include "ProfileFile.h"
#include "SimProgram.h"
#include "SntpResponder.h"
#include "TestFiles.h"

namespace zetrin::testing {
namespace {

// Processor seconds a process has used, from /proc.
double CpuSeconds(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray stat = f.readAll();
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  return (fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

TEST(NtpEndToEnd, SilentSecondServerIsLoggedAndTheStartGoesOn) {
  SimProgram sim;
  ASSERT_TRUE(sim.IsValid());
  SntpResponder server1(QHostAddress(QStringLiteral("127.0.0.1")));
  ASSERT_TRUE(server1.IsListening());
  // 127.0.0.2 has nobody on the port: its requests go unanswered.
  const QDateTime answer_utc = QDateTime::currentDateTimeUtc().addSecs(3600);
  server1.SetDefaultReply({SntpResponder::AnswerBytes(SntpResponder::NtpSeconds(answer_utc))});

  ASSERT_TRUE(sim.WriteSettings({"[起動時調整時間]", "時間=0", "[NTPサーバー]", "サーバー0=127.0.0.1",
                                 "サーバー1=127.0.0.2", "[タスクトレイ]", "アイコン表示=0"}));
  sim.SetNtpPort(server1.Port());
  sim.Start();
  ASSERT_TRUE(sim.Started());

  QElapsedTimer since_start;
  since_start.start();
  const QString log_path = sim.FilePath("NTP_Error.txt");
  WaitFor([&] { return QFile::exists(log_path) || !sim.Running(); }, 40000);
  const qint64 log_after_ms = since_start.elapsed();
  ASSERT_TRUE(QFile::exists(log_path)) << "no log after " << log_after_ms << " ms";
  // Two unanswered exchanges of 10 s each come first.
  EXPECT_GE(log_after_ms, 19000);

  const QString log = DecodeCp932(ReadBytes(log_path));
  EXPECT_TRUE(QRegularExpression(QStringLiteral(
                  R"(^\d{4}/\d{2}/\d{2} \d{1,2}:\d{2}:\d{2}      サーバー2はタイムアウトしました。\r\n$)"))
                  .match(log)
                  .hasMatch())
      << log.toStdString();

  // Server 1 answered twice (attempts 1 and 3); the clock is set once, from the
  // answer kept, moved on by the ten seconds server 2 was waited for.
  static const QRegularExpression set_re(QStringLiteral("\tset-utc\t(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})\n"));
  QList<QDateTime> sets;
  for (auto it = set_re.globalMatch(sim.JournalText()); it.hasNext();)
    sets << QDateTime::fromString(it.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  ASSERT_EQ(sets.size(), 1) << sim.JournalText().toStdString();
  sets[0].setTimeZone(QTimeZone::utc());
  EXPECT_GE(answer_utc.secsTo(sets[0]), 9);
  EXPECT_LE(answer_utc.secsTo(sets[0]), 13);
  EXPECT_EQ(server1.Requests(), 2);

  // After the notice the scheduler carries on as a manual start.
  WaitFor([&] { return !sim.Running(); }, static_cast<int>(log_after_ms + 13000 - since_start.elapsed()));
  EXPECT_EQ(sim.Process().state(), QProcess::Running);
  // The waits sleep in the event loop: the whole half minute costs little processor time.
  const double cpu = CpuSeconds(sim.Process().processId());
  EXPECT_GE(cpu, 0);
  EXPECT_LT(cpu, 3.0);
  std::printf("scheduler processor time over %lld ms: %.2f s\n", static_cast<long long>(since_start.elapsed()), cpu);
  EXPECT_FALSE(sim.JournalText().contains("\texit")) << sim.JournalText().toStdString();
}

// Server 1 is a server whose clock is not set (it answers 2000-01-01 with leap
// indicator 3 and stratum 16); server 2 is right and sends each answer twice.
TEST(NtpEndToEnd, UnsynchronisedServerIsNamedAndNeverSetsTheClock) {
  SimProgram sim;
  ASSERT_TRUE(sim.IsValid());
  SntpResponder server1(QHostAddress(QStringLiteral("127.0.0.1")));
  ASSERT_TRUE(server1.IsListening());
  SntpResponder server2(QHostAddress(QStringLiteral("127.0.0.2")), server1.Port());
  ASSERT_TRUE(server2.IsListening());
  server1.SetDefaultReply({SntpResponder::AnswerBytes(0xBC17C380u, 0, {3, 4, 4, 16, {}})});
  const QDateTime answer_utc = QDateTime::currentDateTimeUtc().addSecs(3600);
  server2.SetDefaultReply({SntpResponder::AnswerBytes(SntpResponder::NtpSeconds(answer_utc)), 0, 20});

  ASSERT_TRUE(sim.WriteSettings({"[起動時調整時間]", "時間=0", "[NTPサーバー]", "サーバー0=127.0.0.1",
                                 "サーバー1=127.0.0.2", "[タスクトレイ]", "アイコン表示=0"}));
  sim.SetNtpPort(server1.Port());
  sim.Start();
  ASSERT_TRUE(sim.Started());

  const QString log_path = sim.FilePath("NTP_Error.txt");
  WaitFor([&] { return QFile::exists(log_path) || !sim.Running(); }, 45000);
  ASSERT_TRUE(QFile::exists(log_path)) << sim.JournalText().toStdString();
  const QString log = DecodeCp932(ReadBytes(log_path));
  EXPECT_TRUE(QRegularExpression(QStringLiteral(
                  R"(^\d{4}/\d{2}/\d{2} \d{1,2}:\d{2}:\d{2}      サーバー1の応答は使えませんでした\(サーバーの時計が未同期\)。\r\n$)"))
                  .match(log)
                  .hasMatch())
      << log.toStdString();

  // Only server 2's answer sets the clock, once, although each came twice.
  EXPECT_EQ(server1.Requests(), 2);
  EXPECT_EQ(server2.Requests(), 2);
  const QString journal = sim.JournalText();
  EXPECT_EQ(journal.count(QStringLiteral("\tset-utc\t")), 1) << journal.toStdString();
  EXPECT_EQ(journal.count(QStringLiteral("\tset-utc\t") + answer_utc.toString("yyyy-MM-dd HH:")), 1)
      << journal.toStdString();
  EXPECT_FALSE(journal.contains(QStringLiteral("\tset-utc\t2000-"))) << journal.toStdString();

  // After the notice the start goes on, from server 2's time.
  WaitFor([&] { return !sim.Running(); }, 13000);
  EXPECT_EQ(sim.Process().state(), QProcess::Running);
  EXPECT_FALSE(sim.JournalText().contains("\texit")) << sim.JournalText().toStdString();
  EXPECT_EQ(server2.RepliesSent(), 4);
  EXPECT_EQ(sim.JournalText().count(QStringLiteral("\tset-utc\t")), 1);
}

}  // namespace
}  // namespace zetrin::testing
