#include "SystemdServices.h"

#include <ctime>

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <algorithm>
#include <cstdlib>

#include "common/EventLoopWait.h"
#include "common/ServiceRefusals.h"

namespace zetrin::platform {
namespace {

// The bus daemon's own default; timedated and logind answer at once when they
// may not ask for a password.
constexpr int kCallTimeoutMs = 25000;

// Sends the call and keeps the event loop running until the answer (or the bus's
// timeout) comes; returns the error of the answer, invalid on success.
QDBusError Call(QDBusConnection& bus, const QDBusMessage& message, int timeout_ms = kCallTimeoutMs,
                QDBusMessage* reply = nullptr) {
  if (!bus.isConnected()) {
    return QDBusError(QDBusError::Disconnected, QStringLiteral("not connected to the bus"));
  }
  QDBusPendingCall call = bus.asyncCall(message, timeout_ms);
  // The answer is taken in by QtDBus's own thread; the watcher's signal is what
  // reaches this thread's event loop and wakes the wait.
  QDBusPendingCallWatcher watcher(call);
  bool finished = false;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &watcher, [&] { finished = true; });
  // A little beyond the bus timeout, which itself ends the call with NoReply.
  WaitInEventLoop(timeout_ms + 5000, [&] { return finished || call.isFinished(); });
  if (!call.isFinished()) return QDBusError(QDBusError::NoReply, QStringLiteral("no answer"));
  if (reply) *reply = call.reply();
  return call.isError() ? call.error() : QDBusError();
}

const QString kSystemdService = QStringLiteral("org.freedesktop.systemd1");
const QString kSystemdPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kSystemdManager = QStringLiteral("org.freedesktop.systemd1.Manager");

QDBusMessage ManagerCall(const QString& member) {
  return QDBusMessage::createMethodCall(kSystemdService, kSystemdPath, kSystemdManager, member);
}

}  // namespace

// Keeps every job end announced while the wake alarm is being set: a short job may
// end before the answer to StartUnit, which names it, is read. Signals are taken
// from any sender (QtDBus may not have resolved systemd's name yet when the first
// one comes) and matched to the sender of that answer afterwards.
class JobEnds : public QObject {
  Q_OBJECT
 public:
  QHash<QString, QString> results;  // sender + job object path -> result
  static QString Key(const QString& sender, const QString& job) { return sender + QLatin1Char(' ') + job; }
 public Q_SLOTS:
  // The message whole: a slot with the signal's own types is not matched while
  // their meta-types are still unregistered, which they are before the first call.
  void OnJobRemoved(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() != 4) return;
    results.insert(Key(message.service(), args[1].value<QDBusObjectPath>().path()), args[3].toString());
  }
};

QDateTime TimedatedClock::LocalNow() { return QDateTime::currentDateTime(); }

std::int64_t TimedatedClock::MonotonicMs() { return MonotonicNowMs(); }

std::optional<std::int64_t> TimedatedClock::SinceBootMs() {
  timespec ts{};
  if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return std::nullopt;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

bool TimedatedClock::WaitUntil(std::int64_t timeout_ms, const std::function<bool()>& done) {
  return WaitInEventLoop(timeout_ms, done);
}

Status TimedatedClock::SetUtc(const QDateTime& utc) { return SetTime(utc); }

Status TimedatedClock::SetLocalTimeOfDay(TimeOfDay time) {
  return SetTime(QDateTime(QDate::currentDate(), QTime(time.Hour(), time.Minute(), time.Second())));
}

Status TimedatedClock::SetTime(const QDateTime& target) {
  const std::int64_t move_usec = (target.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()) * 1000;
  QDBusMessage message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
      QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("SetTime"));
  message << QVariant::fromValue<qint64>(move_usec) << true << false;
  const QDBusError error = Call(bus_, message);
  if (!error.isValid()) return Status::Ok();
  return Status::Fail(SetTimeFailureText(ClassifyDbusError(error.name()), error.name(), error.message()));
}

namespace {

QDBusMessage LogindCall(const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                        QStringLiteral("/org/freedesktop/login1"),
                                        QStringLiteral("org.freedesktop.login1.Manager"), method);
}

// Who holds a lock that blocks the power-off: "who（why）" each, or nothing.
QStringList ShutdownBlockers(QDBusConnection& bus) {
  QDBusMessage reply;
  if (Call(bus, LogindCall(QStringLiteral("ListInhibitors")), kCallTimeoutMs, &reply).isValid()) return {};
  QStringList found;
  const QDBusArgument locks = reply.arguments().value(0).value<QDBusArgument>();
  if (locks.currentType() != QDBusArgument::ArrayType) return {};
  locks.beginArray();
  while (!locks.atEnd()) {
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
    locks.beginStructure();
    locks >> what >> who >> why >> mode >> uid >> pid;
    locks.endStructure();
    if (mode == QLatin1String("block") && what.split(QLatin1Char(':')).contains(QLatin1String("shutdown")))
      found << QStringLiteral("%1（%2）").arg(who, why);
  }
  locks.endArray();
  return found;
}

}  // namespace

Status LogindPower::PowerOff() {
  QDBusMessage message = LogindCall(QStringLiteral("PowerOff"));
  message << false;
  const QDBusError error = Call(bus_, message);
  if (!error.isValid()) return Status::Ok();
  Refusal refusal = ClassifyDbusError(error.name());
  // A lock held by a program of another user (a backup run as root) comes back
  // as the same polkit refusal as a missing right, since only an administrator
  // may override it: the locks tell which it was, and who holds them.
  QStringList blockers;
  if (refusal == Refusal::kNotAuthorised) {
    blockers = ShutdownBlockers(bus_);
    if (!blockers.isEmpty()) refusal = Refusal::kInhibited;
  }
  QString text = PowerOffFailureText(refusal, error.name(), error.message());
  if (!blockers.isEmpty()) text += QStringLiteral("\n止めているプログラム: %1").arg(blockers.join(QStringLiteral("、")));
  return Status::Fail(text);
}

QString SystemdWakeAlarm::UnitName(qint64 seconds) {
  return QStringLiteral("zetrin-wakealarm@%1.service").arg(seconds);
}

qint64 SystemdWakeAlarm::ExpectedReadBack(const QDateTime& moment, bool rtc_in_local_time) {
  const qint64 seconds = moment.toSecsSinceEpoch();
  return rtc_in_local_time ? seconds + moment.toLocalTime().offsetFromUtc() : seconds;
}

bool SystemdWakeAlarm::Available() {
  QFile f(files_.alarm);
  return f.open(QIODevice::ReadOnly);
}

bool SystemdWakeAlarm::RtcInLocalTime() const {
  // Missing or short: UTC, as hwclock and rtcwake take it.
  QFile f(files_.adjtime);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QList<QByteArray> lines = f.readAll().split('\n');
  return lines.size() >= 3 && lines[2].trimmed() == "LOCAL";
}

Status SystemdWakeAlarm::SetWakeAlarm(const QDateTime& moment) {
  if (!Available()) return Status::Fail(NoWakeAlarmText(files_.alarm));
  const QString unit = UnitName(moment.toSecsSinceEpoch());
  const std::int64_t deadline = MonotonicNowMs() + job_timeout_ms_;

  // systemd sends its job signals only while some client has subscribed.
  JobEnds ends;
  bus_.connect(QString(), kSystemdPath, kSystemdManager, QStringLiteral("JobRemoved"), &ends,
               SLOT(OnJobRemoved(QDBusMessage)));
  Call(bus_, ManagerCall(QStringLiteral("Subscribe")), job_timeout_ms_);
  struct Unsubscribe {
    QDBusConnection& bus;
    JobEnds& ends;
    ~Unsubscribe() {
      bus.disconnect(QString(), kSystemdPath, kSystemdManager, QStringLiteral("JobRemoved"), &ends,
                     SLOT(OnJobRemoved(QDBusMessage)));
      bus.send(ManagerCall(QStringLiteral("Unsubscribe")));
    }
  } unsubscribe{bus_, ends};

  QDBusMessage start = ManagerCall(QStringLiteral("StartUnit"));
  start << unit << QStringLiteral("replace");
  QDBusMessage reply;
  const int call_ms = static_cast<int>(std::max<std::int64_t>(1, deadline - MonotonicNowMs()));
  const QDBusError error = Call(bus_, start, call_ms, &reply);
  if (error.isValid()) {
    return Status::Fail(WakeAlarmFailureText(ClassifyDbusError(error.name()), unit, error.name(),
                                             error.message()));
  }
  const QString job = JobEnds::Key(reply.service(), reply.arguments().value(0).value<QDBusObjectPath>().path());
  if (reply.arguments().value(0).value<QDBusObjectPath>().path().isEmpty()) {
    return Status::Fail(WakeAlarmFailureText(Refusal::kOther, unit, QStringLiteral("StartUnit"),
                                             QStringLiteral("ジョブが返りませんでした")));
  }
  WaitInEventLoop(std::max<std::int64_t>(0, deadline - MonotonicNowMs()),
                  [&] { return ends.results.contains(job); });
  const QString result = ends.results.value(job);
  if (result != QLatin1String("done")) return Status::Fail(WakeAlarmJobFailureText(unit, result));

  QFile f(files_.alarm);
  QString read_back;
  if (f.open(QIODevice::ReadOnly)) {
    read_back = QString::fromLatin1(f.readAll()).trimmed();
    // The kernel shows no alarm as an empty file.
    if (read_back.isEmpty()) read_back = QStringLiteral("（アラームなし）");
  }
  bool number = false;
  const qint64 value = read_back.toLongLong(&number);
  const qint64 expected = ExpectedReadBack(moment, RtcInLocalTime());
  if (!number || value <= 0 || std::llabs(value - expected) > kReadBackToleranceSeconds) {
    return Status::Fail(WakeAlarmReadBackText(files_.alarm, moment, read_back));
  }
  return Status::Ok();
}

}  // namespace zetrin::platform

#include "SystemdServices.moc"
