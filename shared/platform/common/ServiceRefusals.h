#pragma once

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

}  // namespace zetrin::platform
