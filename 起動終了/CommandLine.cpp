/*
 * Turns the argument list into a command, and for a reload maps the outcome of a single request to
 * the running copy onto an exit status.
 */
#include "CommandLine.h"

#include "ProgramFolder.h"

namespace zetrin::scheduler {

SchedulerCommand ParseSchedulerCommand(const QStringList& arguments) {
  // Drops the program's own path; an empty list stays empty and so also means kRun.
  const QStringList args = arguments.mid(1);
  if (args.isEmpty()) return SchedulerCommand::kRun;
  // Compares the whole list, so "--reload" followed by anything else gives kUsage.
  if (args == QStringList{QStringLiteral("--reload")}) return SchedulerCommand::kReload;
  return SchedulerCommand::kUsage;
}

QString SchedulerUsage() {
  // A single arg() fills every %1.
  return QStringLiteral(
      "使い方: %1            常駐して動作します\n"
      "        %1 --reload   動作中の %1 に設定を読み込み直させます\n"
      "                      (0: 読み込み直した, 3: 動作中のものがない, 1: 失敗)\n")
      .arg(kSchedulerFileName);
}

int RunReloadCommand(InstanceService& instance, QTextStream& err, int timeout_ms) {
  switch (instance.SendRequest(kSchedulerTitle, InstanceRequest::kReload, timeout_ms)) {
    // Success prints nothing; the other outcomes write one line to err.
    case RequestOutcome::kDone:
      return kReloadDone;
    case RequestOutcome::kNotRunning:
      err << QStringLiteral("%1 は動作していません。設定は次の起動で読み込まれます。\n")
                 .arg(kSchedulerFileName);
      err.flush();
      return kReloadNotRunning;
    case RequestOutcome::kFailed:
      err << QStringLiteral("%1 は設定を読み込み直せませんでした。\n").arg(kSchedulerFileName);
      break;
    case RequestOutcome::kNoAnswer:
      // Whole seconds, rounded down: 90000 gives 90, 1500 gives 1.
      err << QStringLiteral("%1 が %2 秒以内に応答しませんでした。\n")
                 .arg(kSchedulerFileName)
                 .arg(timeout_ms / 1000);
      break;
  }
  err.flush();
  return kReloadFailed;
}

}  // namespace zetrin::scheduler
