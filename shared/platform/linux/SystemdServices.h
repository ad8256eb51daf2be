#pragma once

// The clock and the power switch through systemd's D-Bus services: timedated sets
// the clock (and the hardware clock with it), logind powers off. They are asked
// without interaction, so a refusal comes back at once as an error instead of a
// password dialog nobody answers; the error becomes a Japanese text that names the
// service and the reason. Nothing here sets the clock or powers off any other way.
//
// Both take the bus they talk to: production passes QDBusConnection::systemBus(),
// tests a private bus with stand-in services.

#include <QDBusConnection>

#include "Platform.h"

namespace zetrin::platform {

class TimedatedClock : public ClockService {
 public:
  explicit TimedatedClock(QDBusConnection bus) : bus_(std::move(bus)) {}

  QDateTime LocalNow() override;
  std::int64_t MonotonicMs() override;
  bool WaitUntil(std::int64_t timeout_ms, const std::function<bool()>& done) override;
  // org.freedesktop.timedate1.SetTime(usec_utc, relative=false, interactive=false)
  Status SetUtc(const QDateTime& utc) override;
  // Today's local date with that time of day, as UTC microseconds, through SetTime.
  Status SetLocalTimeOfDay(TimeOfDay time) override;

 private:
  Status SetTime(std::int64_t usec_utc);
  QDBusConnection bus_;
};

class LogindPower : public PowerService {
 public:
  explicit LogindPower(QDBusConnection bus) : bus_(std::move(bus)) {}
  // org.freedesktop.login1.Manager.PowerOff(interactive=false)
  Status PowerOff() override;

 private:
  QDBusConnection bus_;
};

}  // namespace zetrin::platform
