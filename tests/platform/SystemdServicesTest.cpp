// The D-Bus clock and power clients against stand-in services on a private bus
// that this test starts. The system bus is made unreachable for the whole binary
// first, so nothing here can set the clock of this machine or switch it off.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>

#include "common/ServiceRefusals.h"
#include "linux/SystemdServices.h"

namespace zetrin::platform {
namespace {

// Runs before main(), before any connection could be made.
const bool kSystemBusBlocked = [] {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zetrin-test-no-system-bus", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zetrin-test-no-session-bus", 1);
  return true;
}();

const QString kStandInMessage = QStringLiteral("refused by stand-in");

class SystemdServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kSystemBusBlocked);
    ASSERT_TRUE(dir_.isValid());
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed (scripts/deps.sh test)";
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(dir_.path())
                .toUtf8());
    f.close();
    bus_daemon_.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                               QStringLiteral("--print-address")});
    ASSERT_TRUE(bus_daemon_.waitForStarted(5000));
    while (!bus_daemon_.canReadLine() && bus_daemon_.waitForReadyRead(5000)) {
    }
    address_ = QString::fromUtf8(bus_daemon_.readLine()).trimmed();
    ASSERT_TRUE(address_.startsWith(QStringLiteral("unix:"))) << address_.toStdString();
    connection_name_ = QStringLiteral("zetrin-private-%1").arg(++connection_count_);
    bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, connection_name_));
    ASSERT_TRUE(bus_->isConnected()) << bus_->lastError().message().toStdString();
  }

  void TearDown() override {
    if (stand_in_.state() != QProcess::NotRunning) {
      stand_in_.kill();
      stand_in_.waitForFinished(2000);
    }
    bus_.reset();
    QDBusConnection::disconnectFromBus(connection_name_);
    if (bus_daemon_.state() != QProcess::NotRunning) {
      bus_daemon_.terminate();
      bus_daemon_.waitForFinished(2000);
    }
  }

  // Empty refusal: the stand-in accepts the call.
  void StartStandIn(const QString& set_time_refusal, const QString& power_off_refusal) {
    stand_in_.start(QStringLiteral(ZETRIN_STANDIN_SYSTEMD),
                    {address_, RecordFile(), set_time_refusal.isEmpty() ? QStringLiteral("-") : set_time_refusal,
                     power_off_refusal.isEmpty() ? QStringLiteral("-") : power_off_refusal});
    ASSERT_TRUE(stand_in_.waitForStarted(5000));
    while (!stand_in_.canReadLine() && stand_in_.waitForReadyRead(5000)) {
    }
    ASSERT_EQ(stand_in_.readLine().trimmed(), "ready");
  }

  // The systemd manager's stand-in; see StandInSystemdManager.cpp for the behaviours.
  void StartManager(const QString& behaviour) {
    stand_in_.start(QStringLiteral(ZETRIN_STANDIN_SYSTEMD_MANAGER),
                    {address_, RecordFile(), AlarmFile(), behaviour});
    ASSERT_TRUE(stand_in_.waitForStarted(5000));
    while (!stand_in_.canReadLine() && stand_in_.waitForReadyRead(5000)) {
    }
    ASSERT_EQ(stand_in_.readLine().trimmed(), "ready");
  }
  QString AlarmFile() const { return dir_.filePath(QStringLiteral("wakealarm")); }
  SystemdWakeAlarm::Files AlarmFiles() const {
    return {AlarmFile(), dir_.filePath(QStringLiteral("adjtime"))};
  }
  // An alarm file as the kernel shows it with no alarm set.
  void MakeEmptyAlarm() { WriteFile(AlarmFile(), ""); }
  static void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }

  void StopStandIn() {
    stand_in_.kill();
    stand_in_.waitForFinished(2000);
    QFile::remove(RecordFile());
  }

  QString RecordFile() const { return dir_.filePath(QStringLiteral("calls")); }
  QStringList Calls() const {
    QFile f(RecordFile());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  QTemporaryDir dir_;
  QProcess bus_daemon_;
  QProcess stand_in_;
  QString address_;
  QString connection_name_;
  std::unique_ptr<QDBusConnection> bus_;
  static inline int connection_count_ = 0;
};

// The one SetTime call recorded: relative, not interactive, and a move that
// brings the clock to target from where it stood during the call.
void ExpectMoveTo(const QStringList& calls, const QDateTime& target, qint64 before_ms, qint64 after_ms) {
  ASSERT_EQ(calls.size(), 1) << calls.join(QLatin1Char('|')).toStdString();
  const QStringList words = calls[0].split(QLatin1Char(' '));
  ASSERT_EQ(words.size(), 6) << calls[0].toStdString();
  EXPECT_EQ(words.mid(0, 2).join(QLatin1Char(' ')), QStringLiteral("SetTime xbb"));
  EXPECT_EQ(words.mid(3).join(QLatin1Char(' ')), QStringLiteral("true false applied"));
  const qint64 move_usec = words[2].toLongLong();
  EXPECT_LE(move_usec, (target.toMSecsSinceEpoch() - before_ms) * 1000);
  EXPECT_GE(move_usec, (target.toMSecsSinceEpoch() - after_ms) * 1000);
}

TEST_F(SystemdServicesTest, SetUtcSendsTheMoveRelativeNotInteractive) {
  StartStandIn({}, {});
  TimedatedClock clock(*bus_);
  const QDateTime utc(QDate(2027, 1, 6), QTime(0, 30, 0, 250), Qt::UTC);
  QElapsedTimer took;
  took.start();
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  const Status s = clock.SetUtc(utc);
  const qint64 after = QDateTime::currentMSecsSinceEpoch();
  EXPECT_TRUE(s.ok) << s.error.toStdString();
  // The answer must end the wait at once, not the call's timeout.
  EXPECT_LT(took.elapsed(), 2000);
  ExpectMoveTo(Calls(), utc, before, after);
}

TEST_F(SystemdServicesTest, SetLocalTimeOfDayKeepsTodaysLocalDate) {
  StartStandIn({}, {});
  TimedatedClock clock(*bus_);
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  ASSERT_TRUE(clock.SetLocalTimeOfDay(TimeOfDay(23, 45, 10)).ok);
  const qint64 after = QDateTime::currentMSecsSinceEpoch();
  // The zone is Asia/Tokyo: 23:45:10 local is 14:45:10 UTC of the same date.
  ExpectMoveTo(Calls(), QDateTime(QDate::currentDate(), QTime(14, 45, 10), Qt::UTC), before, after);
}

TEST_F(SystemdServicesTest, SetTimeRefusalsBecomeJapaneseTextsAndNothingIsSet) {
  struct Case {
    const char* error;
    Refusal kind;
    const char* reason;
  };
  const Case cases[] = {
      {"org.freedesktop.DBus.Error.AccessDenied", Refusal::kNotAuthorised, "時刻を設定する権限がありません"},
      {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", Refusal::kNotAuthorised,
       "時刻を設定する権限がありません"},
      {"org.freedesktop.timedate1.AutomaticTimeSyncEnabled", Refusal::kAutomaticTimeSync,
       "自動時刻同期（NTP）が有効です"},
      {"org.example.Unexpected", Refusal::kOther, "org.example.Unexpected（refused by stand-in）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    StartStandIn(QString::fromLatin1(c.error), {});
    TimedatedClock clock(*bus_);
    const Status s = clock.SetUtc(QDateTime(QDate(2027, 1, 6), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, SetTimeFailureText(c.kind, QString::fromLatin1(c.error), kStandInMessage));
    EXPECT_TRUE(s.error.startsWith(QStringLiteral("時刻を設定できませんでした。\nsystemd-timedated")));
    EXPECT_TRUE(s.error.contains(QString::fromUtf8(c.reason))) << s.error.toStdString();
    // One call, refused, and no second try by any other means.
    const QStringList calls = Calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].endsWith(QStringLiteral(" true false refused"))) << calls[0].toStdString();
    StopStandIn();
  }
}

TEST_F(SystemdServicesTest, PowerOffIsNotInteractiveAndItsRefusalsAreJapaneseTexts) {
  StartStandIn({}, {});
  {
    LogindPower power(*bus_);
    EXPECT_TRUE(power.PowerOff().ok);
    EXPECT_EQ(Calls(), QStringList{QStringLiteral("PowerOff b false applied")});
  }
  StopStandIn();

  struct Case {
    const char* error;
    Refusal kind;
    const char* reason;
  };
  const Case cases[] = {
      {"org.freedesktop.DBus.Error.AccessDenied", Refusal::kNotAuthorised, "電源を切る権限がありません"},
      {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", Refusal::kNotAuthorised,
       "電源を切る権限がありません"},
      {"org.freedesktop.login1.BlockedByInhibitorLock", Refusal::kInhibited, "抑止ロック"},
      {"org.freedesktop.login1.OperationInProgress", Refusal::kInProgress, "別の電源操作が進行中です"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    StartStandIn({}, QString::fromLatin1(c.error));
    LogindPower power(*bus_);
    const Status s = power.PowerOff();
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, PowerOffFailureText(c.kind, QString::fromLatin1(c.error), kStandInMessage));
    EXPECT_TRUE(s.error.startsWith(QStringLiteral("電源を切れませんでした。\nsystemd-logind")));
    EXPECT_TRUE(s.error.contains(QString::fromUtf8(c.reason))) << s.error.toStdString();
    EXPECT_EQ(Calls(), QStringList{QStringLiteral("PowerOff b false refused")});
    StopStandIn();
  }
}

const QDateTime kAlarmMoment(QDate(2027, 1, 7), QTime(8, 30));

TEST_F(SystemdServicesTest, WakeAlarmStartsTheTemplateUnitWaitsForItsJobAndReadsTheAlarmBack) {
  const QString unit = QStringLiteral("zetrin-wakealarm@%1.service").arg(kAlarmMoment.toSecsSinceEpoch());
  // The job's end may come before or after the answer that names the job.
  for (const char* behaviour : {"done", "done-early"}) {
    SCOPED_TRACE(behaviour);
    MakeEmptyAlarm();
    StartManager(QString::fromLatin1(behaviour));
    SystemdWakeAlarm alarm(*bus_, AlarmFiles());
    ASSERT_TRUE(alarm.Available());
    QElapsedTimer took;
    took.start();
    const Status s = alarm.SetWakeAlarm(kAlarmMoment);
    EXPECT_TRUE(s.ok) << s.error.toStdString();
    EXPECT_LT(took.elapsed(), 3000);
    // Subscribed before the start, so that the job's end cannot be missed.
    const QStringList calls = Calls();
    ASSERT_GE(calls.size(), 2);
    EXPECT_EQ(calls[0], QStringLiteral("Subscribe "));
    EXPECT_EQ(calls[1], QStringLiteral("StartUnit ss %1 replace").arg(unit));
    StopStandIn();
  }
}

TEST_F(SystemdServicesTest, WakeAlarmFailuresCarryTheReason) {
  const qint64 seconds = kAlarmMoment.toSecsSinceEpoch();
  const QString unit = SystemdWakeAlarm::UnitName(seconds);
  struct Case {
    QString behaviour;
    QString reason;
  };
  const Case cases[] = {
      {QStringLiteral("refuse:org.freedesktop.DBus.Error.AccessDenied"), "起動アラームを設定する権限がありません"},
      {QStringLiteral("refuse:org.freedesktop.PolicyKit1.Error.NotAuthorized"), "権限がありません"},
      {QStringLiteral("refuse:org.freedesktop.systemd1.NoSuchUnit"), "がありません: パッケージ zetrin"},
      {QStringLiteral("refuse:org.example.Odd"), "org.example.Odd（refused by stand-in）"},
      {QStringLiteral("failed"), "が失敗しました（結果: failed）"},
      {QStringLiteral("silent"), "が時間内に終わりませんでした"},
      {QStringLiteral("alarm:0"), "「0」"},
      {QStringLiteral("alarm:"), "「（アラームなし）」"},
      {QStringLiteral("alarm:%1").arg(seconds + 3), QStringLiteral("「%1」").arg(seconds + 3)},
      {QStringLiteral("alarm:junk"), "「junk」"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour.toStdString());
    MakeEmptyAlarm();
    StartManager(c.behaviour);
    SystemdWakeAlarm alarm(*bus_, AlarmFiles(), 600);
    QElapsedTimer took;
    took.start();
    const Status s = alarm.SetWakeAlarm(kAlarmMoment);
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.error.startsWith(QStringLiteral("起動アラームを設定できませんでした。\n")));
    EXPECT_TRUE(s.error.contains(c.reason)) << s.error.toStdString();
    if (!c.behaviour.startsWith(QLatin1String("refuse:")) && !c.behaviour.startsWith(QLatin1String("alarm:"))) {
      EXPECT_TRUE(s.error.contains(unit)) << s.error.toStdString();
    }
    // The wait is bounded, and only a job that never ends uses all of it.
    EXPECT_LT(took.elapsed(), 4000);
    if (c.behaviour == QLatin1String("silent")) EXPECT_GE(took.elapsed(), 550);
    StopStandIn();
  }
}

TEST_F(SystemdServicesTest, WakeAlarmReadBackFollowsTheHardwareClocksMode) {
  const qint64 seconds = kAlarmMoment.toSecsSinceEpoch();
  const qint64 tokyo = 9 * 3600;
  EXPECT_EQ(SystemdWakeAlarm::ExpectedReadBack(kAlarmMoment, false), seconds);
  EXPECT_EQ(SystemdWakeAlarm::ExpectedReadBack(kAlarmMoment, true), seconds + tokyo);

  struct Case {
    QByteArray adjtime;  // empty: no file
    qint64 read_back;
    bool ok;
  };
  const Case cases[] = {
      {"", seconds, true},
      {"0.0 0 0.0\n0\nUTC\n", seconds + 1, true},
      {"0.0 0 0.0\n0\nUTC\n", seconds + tokyo, false},
      {"0.0 0 0.0\n0\nLOCAL\n", seconds + tokyo - 2, true},
      {"0.0 0 0.0\n0\nLOCAL\n", seconds, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adjtime.toStdString() + " " + std::to_string(c.read_back));
    QFile::remove(AlarmFiles().adjtime);
    if (!c.adjtime.isEmpty()) WriteFile(AlarmFiles().adjtime, c.adjtime);
    MakeEmptyAlarm();
    StartManager(QStringLiteral("alarm:%1").arg(c.read_back));
    SystemdWakeAlarm alarm(*bus_, AlarmFiles());
    const Status s = alarm.SetWakeAlarm(kAlarmMoment);
    EXPECT_EQ(s.ok, c.ok) << s.error.toStdString();
    StopStandIn();
  }
}

TEST_F(SystemdServicesTest, NoWakeAlarmOnThePcAsksSystemdForNothing) {
  StartManager(QStringLiteral("done"));
  SystemdWakeAlarm alarm(*bus_, AlarmFiles());
  EXPECT_FALSE(alarm.Available());
  const Status s = alarm.SetWakeAlarm(kAlarmMoment);
  EXPECT_EQ(s.error, NoWakeAlarmText(AlarmFile()));
  EXPECT_TRUE(s.error.contains(QStringLiteral("起動アラームがありません")));
  EXPECT_EQ(Calls(), QStringList{});
}

TEST_F(SystemdServicesTest, MissingServiceOrBusIsReportedAsSuch) {
  // The private bus runs, but nobody owns the names.
  TimedatedClock clock(*bus_);
  LogindPower power(*bus_);
  EXPECT_EQ(clock.SetLocalTimeOfDay(TimeOfDay(8, 0)).error, SetTimeFailureText(Refusal::kNoService));
  EXPECT_EQ(power.PowerOff().error, PowerOffFailureText(Refusal::kNoService));
  MakeEmptyAlarm();
  SystemdWakeAlarm alarm(*bus_, AlarmFiles());
  EXPECT_TRUE(alarm.SetWakeAlarm(kAlarmMoment).error.contains(QStringLiteral("接続できません")));

  const QString name = QStringLiteral("zetrin-no-bus");
  {
    QDBusConnection no_bus =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/zetrin-no-bus"), name);
    ASSERT_FALSE(no_bus.isConnected());
    TimedatedClock offline_clock(no_bus);
    LogindPower offline_power(no_bus);
    const Status s = offline_clock.SetUtc(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(s.error, SetTimeFailureText(Refusal::kNoService));
    EXPECT_TRUE(s.error.contains(QStringLiteral("接続できません")));
    EXPECT_EQ(offline_power.PowerOff().error, PowerOffFailureText(Refusal::kNoService));
  }
  QDBusConnection::disconnectFromBus(name);
}

}  // namespace
}  // namespace zetrin::platform
