// The simulated scheduler as a real process whose second server never answers:
// real ten-second waits, the log beside the program, and the start going on.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

#include "ProfileFile.h"
#include "SntpResponder.h"

namespace zetrin::testing {
namespace {

QString ReadFile(const QString& path, bool cp932) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  return cp932 ? DecodeCp932(bytes) : QString::fromUtf8(bytes);
}

// Lets the responder's socket events run while the test sleeps.
void Pump(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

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
  QTemporaryDir dir;
  const QString d = dir.path();
  SntpResponder server1(QHostAddress(QStringLiteral("127.0.0.1")));
  ASSERT_TRUE(server1.IsListening());
  // 127.0.0.2 has nobody on the port: its requests go unanswered.
  const QDateTime answer_utc = QDateTime::currentDateTimeUtc().addSecs(3600);
  server1.SetDefaultReply({SntpResponder::AnswerBytes(SntpResponder::NtpSeconds(answer_utc))});

  ASSERT_TRUE(QFile::copy(QStringLiteral(ZETRIN_SIM_DIR "/Zetrin_121"), d + "/Zetrin_121"));
  QFile settings(d + "/Zetrin設定.ini");
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write(EncodeCp932(QStringLiteral("[起動時調整時間]\r\n時間=0\r\n[NTPサーバー]\r\n"
                                            "サーバー0=127.0.0.1\r\nサーバー1=127.0.0.2\r\n"
                                            "[タスクトレイ]\r\nアイコン表示=0\r\n")));
  settings.close();
  QDir(d).mkdir("runtime");
  QFile::setPermissions(d + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TZ", "Asia/Tokyo");
  env.insert("XDG_RUNTIME_DIR", d + "/runtime");
  env.insert("ZETRIN_SIM_CLOCK", d + "/clock");
  env.insert("ZETRIN_SIM_JOURNAL", d + "/journal");
  env.insert("ZETRIN_SIM_NTP_PORT", QString::number(server1.Port()));
  env.insert("ZETRIN_SIM_NTP_LOCAL_PORT", "0");
  env.insert("ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS", "500");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess scheduler;
  scheduler.setProcessEnvironment(env);
  scheduler.setWorkingDirectory(d);
  scheduler.start(d + "/Zetrin_121", {});
  ASSERT_TRUE(scheduler.waitForStarted(10000));

  QElapsedTimer since_start;
  since_start.start();
  const QString log_path = d + "/NTP_Error.txt";
  while (!QFile::exists(log_path) && since_start.elapsed() < 40000 && scheduler.state() == QProcess::Running)
    Pump(50);
  const qint64 log_after_ms = since_start.elapsed();
  ASSERT_TRUE(QFile::exists(log_path)) << "no log after " << log_after_ms << " ms";
  // Two unanswered exchanges of 10 s each come first.
  EXPECT_GE(log_after_ms, 19000);

  const QString log = ReadFile(log_path, true);
  EXPECT_TRUE(QRegularExpression(QStringLiteral(
                  R"(^\d{4}/\d{2}/\d{2} \d{1,2}:\d{2}:\d{2}      サーバー2はタイムアウトしました。\r\n$)"))
                  .match(log)
                  .hasMatch())
      << log.toStdString();

  // Server 1 answered twice (attempts 1 and 3), and each answer set the clock.
  const QString set_line = QStringLiteral("\tset-utc\t") + answer_utc.toString("yyyy-MM-dd HH:mm:");
  EXPECT_EQ(ReadFile(d + "/journal", false).count(set_line), 2) << ReadFile(d + "/journal", false).toStdString();
  EXPECT_EQ(server1.Requests(), 2);

  // After the notice the scheduler carries on as a manual start.
  while (since_start.elapsed() < log_after_ms + 13000 && scheduler.state() == QProcess::Running)
    Pump(50);
  EXPECT_EQ(scheduler.state(), QProcess::Running);
  // The waits sleep in the event loop: the whole half minute costs little processor time.
  const double cpu = CpuSeconds(scheduler.processId());
  EXPECT_GE(cpu, 0);
  EXPECT_LT(cpu, 3.0);
  std::printf("scheduler processor time over %lld ms: %.2f s\n", static_cast<long long>(since_start.elapsed()), cpu);
  EXPECT_FALSE(ReadFile(d + "/journal", false).contains("\texit")) << ReadFile(d + "/journal", false).toStdString();
  scheduler.kill();
  scheduler.waitForFinished(5000);
}

}  // namespace
}  // namespace zetrin::testing
