#pragma once

#include <QDateTime>
#include <QString>

namespace zetrin::platform {

// Why systemd-timedated or systemd-logind turned a request down, from the D-Bus
// error name of their answer.
enum class Refusal {
  kNotAuthorised,      // polkit said no, or would have asked for a password
  kAutomaticTimeSync,  // timedated: an NTP service is enabled
  kInhibited,          // logind: a block inhibitor lock is held
  kInProgress,         // logind: another power operation is under way
  kNoService,          // no bus, nobody owns the name, or no answer
  kOther,
};

Refusal ClassifyDbusError(const QString& error_name);

// The operator's texts, in Japanese, naming the service and the reason.
QString SetTimeFailureText(Refusal refusal, const QString& error_name = {},
                           const QString& error_message = {});
QString PowerOffFailureText(Refusal refusal, const QString& error_name = {},
                            const QString& error_message = {});

// The wake alarm: systemd refused or could not start the unit that sets it.
QString WakeAlarmFailureText(Refusal refusal, const QString& unit, const QString& error_name = {},
                             const QString& error_message = {});
// The unit's job ended with another result than "done" ("failed", "timeout", ...);
// an empty result: it did not end in time.
QString WakeAlarmJobFailureText(const QString& unit, const QString& result);
// The alarm read back after the set: empty read_back when it could not be read.
QString WakeAlarmReadBackText(const QString& path, const QDateTime& asked, const QString& read_back);
// The PC has no wake alarm to set.
QString NoWakeAlarmText(const QString& path);

}  // namespace zetrin::platform
