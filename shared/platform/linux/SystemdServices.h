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
  std::optional<std::int64_t> SinceBootMs() override;
  bool WaitUntil(std::int64_t timeout_ms, const std::function<bool()>& done) override;
  // org.freedesktop.timedate1.SetTime(usec, relative=true, interactive=false),
  // usec being how far the clock must move now. timedated adds it to the clock
  // when it takes the call: the first call starts timedated (and polkit), which
  // takes a second or more on a slow PC, and an absolute time would be set late
  // by all of that.
  Status SetUtc(const QDateTime& utc) override;
  // Today's local date with that time of day, through SetTime as above.
  Status SetLocalTimeOfDay(TimeOfDay time) override;

 private:
  Status SetTime(const QDateTime& target);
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

// The RTC wake alarm through the package's template unit: systemd starts
// zetrin-wakealarm@<seconds since the epoch>.service as root (the polkit rule lets
// the group start exactly that template), the unit runs rtcwake, and the alarm is
// then read back from sysfs, which everyone may read. No program of ours runs as
// root for it.
class SystemdWakeAlarm : public WakeAlarmService {
 public:
  struct Files {
    QString alarm = QStringLiteral("/sys/class/rtc/rtc0/wakealarm");
    // Its third line says whether the hardware clock keeps UTC or local time.
    QString adjtime = QStringLiteral("/etc/adjtime");
  };
  static constexpr int kJobTimeoutMs = 10000;
  // The read-back may lag a little behind the moment asked for.
  static constexpr int kReadBackToleranceSeconds = 2;

  SystemdWakeAlarm(QDBusConnection bus, Files files, int job_timeout_ms = kJobTimeoutMs)
      : bus_(std::move(bus)), files_(std::move(files)), job_timeout_ms_(job_timeout_ms) {}
  explicit SystemdWakeAlarm(QDBusConnection bus) : SystemdWakeAlarm(std::move(bus), Files{}) {}

  // The alarm file can be read.
  bool Available() override;
  // org.freedesktop.systemd1.Manager.StartUnit(unit, "replace"), then the job's
  // JobRemoved awaited (result "done") and the alarm read back.
  Status SetWakeAlarm(const QDateTime& moment) override;

  static QString UnitName(qint64 seconds_since_epoch);
  // What the alarm file must read for that moment: the kernel reads the RTC's
  // time of day as UTC, so a hardware clock in local time reads ahead by the
  // zone's offset.
  static qint64 ExpectedReadBack(const QDateTime& moment, bool rtc_in_local_time);

 private:
  bool RtcInLocalTime() const;

  QDBusConnection bus_;
  Files files_;
  int job_timeout_ms_;
};

}  // namespace zetrin::platform
