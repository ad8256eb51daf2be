#include "SchedulerRestart.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include "ProgramFolder.h"

namespace zetrin::editor {

QString RestartOrReloadScheduler(Platform& platform, const QString& folder, const RestartTimeouts& timeouts) {
  InstanceService& instance = platform.Instance();
  ClockService& clock = platform.Clock();
  // A running scheduler takes the settings as they now are without a restart,
  // which would run the manual-start list again and forget its timed programs.
  bool ended_meanwhile = false;
  if (instance.IsRunning(kSchedulerTitle)) {
    QElapsedTimer asked;
    asked.start();
    switch (instance.SendRequest(kSchedulerTitle, InstanceRequest::kReload,
                                 timeouts.reload_ms)) {
      case RequestOutcome::kDone:
        return kReloadedMessage;
      case RequestOutcome::kFailed:
        return kReloadFailedMessage;
      case RequestOutcome::kNoAnswer:
        return kNoAnswerMessage;
      case RequestOutcome::kNotRunning:
        if (asked.elapsed() > timeouts.held_ms) return kEndedAfterHoldingMessage;
        ended_meanwhile = true;  // started below
        break;
    }
  }
  // A copy that is still ending holds the single-copy name, and a new copy
  // would find it and end at once.
  if (!clock.WaitUntil(timeouts.release_ms,
                       [&] { return !instance.IsRunning(kSchedulerTitle); }))
    return kStillEndingMessage;

  const QString program = QDir(folder).filePath(kSchedulerFileName);
  const QFileInfo info(program);
  if (!info.isFile() || !info.isExecutable()) {
    return QStringLiteral("%1 が見つからないため、起動できません。\n%2")
        .arg(kSchedulerFileName, QDir::toNativeSeparators(folder));
  }
  Status status;
  auto process = platform.Shell().Start(program, {}, &status);
  if (!process)
    return QStringLiteral("%1 を起動できませんでした。\n%2").arg(kSchedulerFileName, status.error);
  // Started is only said once the new copy holds the name; one that ended
  // before (another user's copy on this display, a broken program) is told.
  const bool claimed = clock.WaitUntil(timeouts.claim_ms, [&] {
    return instance.IsRunning(kSchedulerTitle) || !process->IsRunning();
  }) && instance.IsRunning(kSchedulerTitle);
  // The scheduler runs on by itself; the editor keeps no hold on it.
  process->Close();
  if (!claimed) return kStartEndedMessage;
  return ended_meanwhile ? kEndedMeanwhileMessage : kStartedMessage;
}

}  // namespace zetrin::editor
