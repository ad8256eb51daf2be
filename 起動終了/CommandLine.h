#pragma once

// The scheduler's command line. Started without arguments it is the resident
// scheduler; "--reload" only asks the copy that runs for this user to load the
// settings again, so that a timetable brought in from outside (the office's
// deployment) takes effect without a restart.

#include <QString>
#include <QStringList>
#include <QTextStream>

#include "Platform.h"

namespace zetrin::scheduler {

// Exit statuses of "--reload".
inline constexpr int kReloadDone = 0;
inline constexpr int kReloadFailed = 1;
inline constexpr int kUsageError = 2;
inline constexpr int kReloadNotRunning = 3;

// Long enough for a countdown, the wait after its cancel and a power-off that
// is refused, which the reload waits out.
inline constexpr int kReloadTimeoutMs = 90'000;

enum class SchedulerCommand { kRun, kReload, kUsage };

SchedulerCommand ParseSchedulerCommand(const QStringList& arguments);

// Sends the reload and tells on err what came of it; returns the exit status.
int RunReloadCommand(InstanceService& instance, QTextStream& err, int timeout_ms = kReloadTimeoutMs);

QString SchedulerUsage();

}  // namespace zetrin::scheduler
