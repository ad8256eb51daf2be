// The simulated system's contract, as end-to-end tests and the demo rely on it.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <sys/wait.h>
#include <unistd.h>

#include "common/ServiceRefusals.h"
#include "sim/SimPlatform.h"

namespace zetrin::sim {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

QStringList JournalLines(const QString& path) {
  QStringList lines = QString::fromUtf8(ReadAll(path)).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Offset that puts the virtual clock at the given local moment now.
qint64 OffsetTo(const QDateTime& local) {
  return local.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch();
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    settings_.clock_file = dir_.filePath(QStringLiteral("clock"));
    settings_.journal_file = dir_.filePath(QStringLiteral("journal"));
  }
  QString ClockFile() const { return settings_.clock_file; }
  QString JournalFile() const { return settings_.journal_file; }

  QTemporaryDir dir_;
  SimSettings settings_;
};

TEST_F(SimTest, ClockReadsOffsetFileOnEveryReading) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    qint64 expected_offset;
  };
  const Case cases[] = {
      {"missing file", nullptr, 0},
      {"positive", "3600000\n", 3600000},
      {"negative without line end", "-86400000", -86400000},
      {"spaces around", "  42  \n", 42},
      {"not a number", "soon\n", 0},
      {"empty", "", 0},
  };
  SimClock clock(ClockFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(ClockFile());
    if (c.content) WriteAll(ClockFile(), c.content);
    EXPECT_EQ(clock.OffsetMs(), c.expected_offset);
    const qint64 diff = clock.LocalNow().toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch();
    EXPECT_NEAR(static_cast<double>(diff), static_cast<double>(c.expected_offset), 1000.0);
  }
}

TEST_F(SimTest, SetUtcIsSeenByAnotherProgramAndJournaled) {
  SimPlatform scheduler(QStringLiteral("Zetrin_121"), settings_);
  SimPlatform editor(QStringLiteral("Zetrin設定_121"), settings_);
  const QDateTime utc(QDate(2027, 1, 6), QTime(0, 30, 0), Qt::UTC);

  const QDateTime before = scheduler.Clock().LocalNow();
  ASSERT_TRUE(scheduler.Clock().SetUtc(utc).ok);

  // The other program reads the same file; the zone is Asia/Tokyo (UTC+9).
  const QDateTime seen = editor.Clock().LocalNow();
  EXPECT_EQ(seen.date(), QDate(2027, 1, 6));
  EXPECT_NEAR(QTime(9, 30).secsTo(seen.time()), 0, 2);
  EXPECT_TRUE(ReadAll(ClockFile()).endsWith('\n'));

  const QStringList lines = JournalLines(JournalFile());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0], before.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                          QStringLiteral("\tZetrin_121\tset-utc\t2027-01-06 00:30:00"));
}

TEST_F(SimTest, SetLocalTimeOfDayKeepsTheVirtualDate) {
  struct Case {
    const char* name;
    QDateTime from;
    TimeOfDay to;
  };
  const Case cases[] = {
      {"later the same day", QDateTime(QDate(2027, 1, 6), QTime(17, 30)), TimeOfDay(23, 15, 0)},
      {"earlier the same day", QDateTime(QDate(2027, 1, 6), QTime(17, 30)), TimeOfDay(0, 10, 5)},
      {"on the last day of a month", QDateTime(QDate(2027, 1, 31), QTime(23, 59, 50)), TimeOfDay(1, 0)},
  };
  SimClock clock(ClockFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(ClockFile(), QByteArray::number(OffsetTo(c.from)));
    ASSERT_TRUE(clock.SetLocalTimeOfDay(c.to).ok);
    const QDateTime now = clock.LocalNow();
    EXPECT_EQ(now.date(), c.from.date());
    EXPECT_NEAR(QTime(c.to.Hour(), c.to.Minute(), c.to.Second()).secsTo(now.time()), 0, 2);
  }
}

TEST_F(SimTest, ClockWithoutFileKeepsItsOffsetInMemory) {
  SimClock clock(QString{});
  ASSERT_TRUE(clock.SetUtc(QDateTime(QDate(2030, 5, 1), QTime(3, 0), Qt::UTC)).ok);
  EXPECT_EQ(clock.LocalNow().date(), QDate(2030, 5, 1));
  EXPECT_FALSE(QFile::exists(ClockFile()));
}

TEST_F(SimTest, JournalLinesOfEveryAction) {
  WriteAll(ClockFile(), QByteArray::number(OffsetTo(QDateTime(QDate(2027, 1, 6), QTime(9, 0)))));
  settings_.message_autoclose_ms = 0;
  // The notification must not reach the desktop of whoever runs the test.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zetrin-test-no-session-bus", 1);
  SimPlatform p(QStringLiteral("Zetrin_121"), settings_);

  ASSERT_TRUE(p.Clock().SetLocalTimeOfDay(TimeOfDay(23, 30, 0)).ok);
  WriteAll(ClockFile(), QByteArray::number(OffsetTo(QDateTime(QDate(2027, 1, 6), QTime(9, 0)))));
  EXPECT_TRUE(p.Power().PowerOff().ok);
  EXPECT_TRUE(p.Shell().OpenAndWait(QStringLiteral("/home/u/メモ 1.txt")).ok);
  EXPECT_TRUE(p.Shell().OpenWorkbook(QStringLiteral("/d/a.xls"), false).ok);
  EXPECT_TRUE(p.Shell().OpenWorkbook(QStringLiteral("/d/b.xls"), true).ok);
  p.Shell().ToggleDesktop();
  HistoryEvent event;
  event.event = QStringLiteral("countdown-end");
  event.message = QStringLiteral("取り消し\t理由");
  event.Field("ZETRIN_OUTCOME", QStringLiteral("cancelled")).Field("ZETRIN_END", QStringLiteral("17:30"));
  p.History().Record(event);
  p.Notifications().Notify(QStringLiteral("Zetrin起動終了"), QStringLiteral("起動しませんでした\n確認"));
  p.Messages().Show(QStringLiteral("Zetrin起動終了"), QStringLiteral("一行目\n二行目"));
  EXPECT_TRUE(p.Messages().AskYesNo(QStringLiteral("Zetrin設定"), QStringLiteral("読み込みますか？")));
  p.NoteExit();

  const QStringList expected = {
      "set-time-of-day\t23:30:00", "power-off", "open\t/home/u/メモ 1.txt",
      "open-workbook\t/d/a.xls\thidden", "open-workbook\t/d/b.xls\tvisible", "toggle-desktop",
      "history\tcountdown-end\t取り消し\\t理由\tZETRIN_OUTCOME=cancelled\tZETRIN_END=17:30",
      "notify\tZetrin起動終了\t起動しませんでした\\n確認",
      "message\t一行目\\n二行目", "message\t読み込みますか？", "exit",
  };
  const QStringList lines = JournalLines(JournalFile());
  ASSERT_EQ(lines.size(), expected.size());
  for (int i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].toStdString());
    const QStringList fields = lines[i].split(QLatin1Char('\t'));
    ASSERT_GE(fields.size(), 3);
    EXPECT_TRUE(fields[0].startsWith(QStringLiteral("2027-01-06 09:00:0"))) << fields[0].toStdString();
    EXPECT_EQ(fields[0].size(), 19);
    EXPECT_EQ(fields[1], QStringLiteral("Zetrin_121"));
    EXPECT_EQ(fields.mid(2).join(QLatin1Char('\t')), expected[i]);
  }
}

TEST_F(SimTest, StartRunsARealProcessAndTerminateIsJournaled) {
  SimPlatform p(QStringLiteral("Zetrin_121"), settings_);
  Status status;
  auto process = p.Shell().Start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, &status);
  ASSERT_TRUE(process) << status.error.toStdString();
  EXPECT_TRUE(process->IsRunning());
  EXPECT_TRUE(process->TerminateAndClose().ok);
  EXPECT_FALSE(process->IsOpen());

  const QStringList lines = JournalLines(JournalFile());
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\tZetrin_121\tstart\t/bin/sleep\t30")));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\tZetrin_121\tterminate\tsleep")));

  EXPECT_FALSE(p.Shell().Start(QStringLiteral("/no/such/program"), {}, &status));
  EXPECT_FALSE(status.ok);
}

TEST_F(SimTest, RefusedServicesJournalRefusalAndLeaveTheClock) {
  qputenv("ZETRIN_SIM_REFUSE", "power-off, set-time,wake-alarm");
  SimSettings s = SimSettings::FromEnvironment();
  qunsetenv("ZETRIN_SIM_REFUSE");
  ASSERT_TRUE(s.refuse_set_time);
  ASSERT_TRUE(s.refuse_power_off);
  ASSERT_TRUE(s.refuse_wake_alarm);
  s.clock_file = ClockFile();
  s.journal_file = JournalFile();
  WriteAll(ClockFile(), "1234\n");
  SimPlatform p(QStringLiteral("Zetrin_121"), s);

  const Status power = p.Power().PowerOff();
  const Status utc = p.Clock().SetUtc(QDateTime(QDate(2027, 1, 6), QTime(0, 0), Qt::UTC));
  const Status tod = p.Clock().SetLocalTimeOfDay(TimeOfDay(8, 0));
  const Status alarm = p.WakeAlarm().SetWakeAlarm(QDateTime(QDate(2027, 1, 7), QTime(8, 30)));
  EXPECT_FALSE(alarm.ok);
  EXPECT_TRUE(alarm.error.contains(QStringLiteral("権限がありません")));
  EXPECT_FALSE(power.ok);
  EXPECT_FALSE(utc.ok);
  EXPECT_FALSE(tod.ok);
  EXPECT_EQ(power.error, platform::PowerOffFailureText(platform::Refusal::kNotAuthorised));
  EXPECT_EQ(utc.error, platform::SetTimeFailureText(platform::Refusal::kNotAuthorised));
  EXPECT_TRUE(power.error.contains(QStringLiteral("権限がありません")));
  EXPECT_EQ(ReadAll(ClockFile()), QByteArray("1234\n"));

  const QStringList lines = JournalLines(JournalFile());
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\tpower-off\trefused")));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\tset-utc\trefused\t2027-01-06 00:00:00")));
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral("\tset-time-of-day\trefused\t08:00:00")));
  EXPECT_TRUE(lines[3].endsWith(QStringLiteral("\twake-alarm\trefused\t2027-01-07 08:30:00")));
}

TEST_F(SimTest, WakeAlarmIsJournaledAsLocalTimeAndLeavesTheClock) {
  SimSettings s;
  s.clock_file = ClockFile();
  s.journal_file = JournalFile();
  WriteAll(ClockFile(), "0\n");
  SimPlatform p(QStringLiteral("Zetrin_121"), s);
  EXPECT_TRUE(p.WakeAlarm().Available());
  // Given in UTC, journaled in the PC's own time.
  const QDateTime moment = QDateTime(QDate(2027, 1, 7), QTime(8, 30, 5)).toUTC();
  EXPECT_TRUE(p.WakeAlarm().SetWakeAlarm(moment).ok);
  EXPECT_EQ(ReadAll(ClockFile()), QByteArray("0\n"));
  const QStringList lines = JournalLines(JournalFile());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\tZetrin_121\twake-alarm\t2027-01-07 08:30:05")))
      << lines[0].toStdString();
}

TEST(SimSettingsTest, PortsFromEnvironment) {
  struct Case {
    const char* name;
    const char* server;  // nullptr: unset
    const char* local;
    quint16 expected_server;
    quint16 expected_local;
  };
  const Case cases[] = {
      {"defaults", nullptr, nullptr, 123, 1024},
      {"both set", "40123", "40124", 40123, 40124},
      {"local 0 asks for any free port", "40123", "0", 40123, 0},
      {"garbage falls back", "x", "70000", 123, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.server ? qputenv("ZETRIN_SIM_NTP_PORT", c.server) : qunsetenv("ZETRIN_SIM_NTP_PORT");
    c.local ? qputenv("ZETRIN_SIM_NTP_LOCAL_PORT", c.local) : qunsetenv("ZETRIN_SIM_NTP_LOCAL_PORT");
    const SimSettings s = SimSettings::FromEnvironment();
    EXPECT_EQ(s.ntp.server, c.expected_server);
    EXPECT_EQ(s.ntp.local, c.expected_local);
  }
  qunsetenv("ZETRIN_SIM_NTP_PORT");
  qunsetenv("ZETRIN_SIM_NTP_LOCAL_PORT");
}

// Several programs append to one journal at once; every line must arrive whole.
TEST_F(SimTest, JournalLinesFromSeveralProcessesDoNotInterleave) {
  constexpr int kWriters = 4;
  constexpr int kLines = 300;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      SimClock clock(ClockFile());
      SimJournal journal(JournalFile(), QStringLiteral("writer%1").arg(w), &clock);
      const QString long_text = QString(500, QChar(u'字'));
      for (int i = 0; i < kLines; ++i) journal.Write(QStringLiteral("message"), {long_text, QString::number(i)});
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  const QStringList lines = JournalLines(JournalFile());
  ASSERT_EQ(lines.size(), kWriters * kLines);
  std::vector<int> next(kWriters, 0);
  for (const QString& line : lines) {
    const QStringList f = line.split(QLatin1Char('\t'));
    ASSERT_EQ(f.size(), 5) << line.toStdString();
    ASSERT_EQ(f[3].size(), 500);
    const int w = f[1].mid(6).toInt();
    ASSERT_EQ(f[4].toInt(), next[w]++);  // each writer's lines in its own order
  }
}

}  // namespace
}  // namespace zetrin::sim
