#include "SystemdServices.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

#include "common/EventLoopWait.h"
#include "common/ServiceRefusals.h"

namespace zetrin::platform {
namespace {

// The bus daemon's own default; timedated and logind answer at once when they
// may not ask for a password.
constexpr int kCallTimeoutMs = 25000;

// Sends the call and keeps the event loop running until the answer (or the bus's
// timeout) comes; returns the error of the answer, invalid on success.
QDBusError Call(QDBusConnection& bus, const QDBusMessage& message) {
  if (!bus.isConnected()) {
    return QDBusError(QDBusError::Disconnected, QStringLiteral("not connected to the bus"));
  }
  QDBusPendingCall call = bus.asyncCall(message, kCallTimeoutMs);
  // The answer is taken in by QtDBus's own thread; the watcher's signal is what
  // reaches this thread's event loop and wakes the wait.
  QDBusPendingCallWatcher watcher(call);
  bool finished = false;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &watcher, [&] { finished = true; });
  // A little beyond the bus timeout, which itself ends the call with NoReply.
  WaitInEventLoop(kCallTimeoutMs + 5000, [&] { return finished || call.isFinished(); });
  if (!call.isFinished()) return QDBusError(QDBusError::NoReply, QStringLiteral("no answer"));
  return call.isError() ? call.error() : QDBusError();
}

}  // namespace

QDateTime TimedatedClock::LocalNow() { return QDateTime::currentDateTime(); }

std::int64_t TimedatedClock::MonotonicMs() { return MonotonicNowMs(); }

bool TimedatedClock::WaitUntil(std::int64_t timeout_ms, const std::function<bool()>& done) {
  return WaitInEventLoop(timeout_ms, done);
}

Status TimedatedClock::SetUtc(const QDateTime& utc) {
  return SetTime(utc.toMSecsSinceEpoch() * 1000);
}

Status TimedatedClock::SetLocalTimeOfDay(TimeOfDay time) {
  const QDateTime target(QDate::currentDate(), QTime(time.Hour(), time.Minute(), time.Second()));
  return SetTime(target.toMSecsSinceEpoch() * 1000);
}

Status TimedatedClock::SetTime(std::int64_t usec_utc) {
  QDBusMessage message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
      QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("SetTime"));
  message << QVariant::fromValue<qint64>(usec_utc) << false << false;
  const QDBusError error = Call(bus_, message);
  if (!error.isValid()) return Status::Ok();
  return Status::Fail(SetTimeFailureText(ClassifyDbusError(error.name()), error.name(), error.message()));
}

Status LogindPower::PowerOff() {
  QDBusMessage message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
  message << false;
  const QDBusError error = Call(bus_, message);
  if (!error.isValid()) return Status::Ok();
  return Status::Fail(PowerOffFailureText(ClassifyDbusError(error.name()), error.name(), error.message()));
}

}  // namespace zetrin::platform
