#include "ProgramLauncher.h"

#include <QFileInfo>
#include <QProcess>

#include "EntryText.h"
#include "HistoryWords.h"

namespace zetrin::scheduler {

namespace {

// Windows compare times of day as plain numbers: an end at 23:59:55 plus ten
// seconds lies past midnight, not at 0:00:05 of the same day.
bool InWindow(TimeOfDay now, TimeOfDay from, int seconds) {
  return now.Seconds() >= from.Seconds() && now.Seconds() < from.Seconds() + seconds;
}

QString ListName(const QString& list) {
  if (list == QLatin1String("automatic")) return QStringLiteral("自動実行時");
  if (list == QLatin1String("manual")) return QStringLiteral("手動実行時");
  return QString();
}

QString KindName(const QString& kind) {
  if (kind == QLatin1String("workbook")) return QStringLiteral("ブック");
  if (kind == QLatin1String("document")) return QStringLiteral("文書");
  return QStringLiteral("プログラム");
}

}  // namespace

void ProgramLauncher::FollowWorkingDay(const QDate& left, const QDate& day) {
  done_by_day_[left] = TimedRunDone;
  const auto it = done_by_day_.find(day);
  if (it != done_by_day_.end()) {
    TimedRunDone = it->second;
  } else {
    TimedRunDone = {};
  }
  while (done_by_day_.size() > kPlanDays) done_by_day_.erase(done_by_day_.begin());
}

void ProgramLauncher::Reset() {
  TimedRunDone = {};
  done_by_day_.clear();
  LastLaunched = -1;
  LaunchedNames.clear();
  LaunchedHandles.clear();
}

QString ProgramLauncher::PathKind(const QString& path) { return path.right(3).toLower(); }

ProgramLauncher::LaunchKind ProgramLauncher::KindOf(const QString& path) {
  const QString kind = PathKind(path);
  if (kind == QLatin1String("xls")) return LaunchKind::kWorkbook;
  if (kind == QLatin1String("exe")) return LaunchKind::kProgram;
  const QFileInfo info(path);
  if (info.isFile() && info.isExecutable()) return LaunchKind::kProgram;
  return LaunchKind::kShell;
}

LaunchCommand ProgramLauncher::ResolveCommand(const QString& text) {
  if (text.trimmed().isEmpty()) return {};
  if (QFileInfo(text).isFile()) return {text, {}};
  QStringList words = QProcess::splitCommand(text);
  if (words.isEmpty()) return {};
  LaunchCommand command{words.takeFirst(), words};
  return command;
}

Status ProgramLauncher::OpenAndWaitFor(const QString& text) {
  ShellService& shell = platform_.Shell();
  shell.ToggleDesktop();
  if (QFileInfo(text).isFile()) return shell.OpenAndWait(text);
  const LaunchCommand command = ResolveCommand(text);
  if (command.IsEmpty()) return Status::Fail(QStringLiteral("empty command"));
  Status status;
  if (auto process = shell.Start(command.program, command.args, &status)) {
    WaitForProcess(*process);
    process->Close();
    return Status::Ok();
  }
  // Not a program with arguments: perhaps something the desktop can open (a URL).
  return shell.OpenAndWait(text);
}

std::unique_ptr<ProcessHandle> ProgramLauncher::StartProgram(const QString& path, Status& status) {
  const LaunchCommand command = ResolveCommand(path);
  auto process = platform_.Shell().Start(command.program, command.args, &status);
  if (process) {
    status = Status::Ok();
  } else if (status.ok) {
    status = Status::Fail(QStringLiteral("起動できませんでした"));
  }
  return process;
}

LaunchOutcome ProgramLauncher::StartListedProgram(const QString& path, const QString& delay,
                                                  const QString& list, int index) {
  LaunchOutcome outcome;
  if (ended_()) return outcome;
  // An entry marked to run but without a path is skipped, with no wait.
  if (path.trimmed().isEmpty()) return outcome;
  ShellService& shell = platform_.Shell();
  const LaunchKind kind = KindOf(path);
  Status status;
  if (kind == LaunchKind::kProgram) {
    outcome.kind = QStringLiteral("program");
    if (auto process = StartProgram(path, status)) process->Close();  // list programs are never ended here
  } else if (kind == LaunchKind::kWorkbook) {
    outcome.kind = QStringLiteral("workbook");
    status = shell.OpenWorkbook(path, false);
  } else {
    outcome.kind = QStringLiteral("document");
    status = OpenAndWaitFor(path);
  }
  outcome.Take(status);
  if (ended_()) return outcome;

  HistoryEvent e = Event("program-start",
                         outcome.ok ? QStringLiteral("%1の%2を開始しました: %3")
                                          .arg(ListName(list), KindName(outcome.kind), path)
                                    : QStringLiteral("%1の%2を開始できませんでした: %3 (%4)")
                                          .arg(ListName(list), KindName(outcome.kind), path, status.error),
                         outcome.ok ? HistoryEvent::kInfo : HistoryEvent::kWarning);
  e.Field("ZETRIN_LIST", list)
      .Field("ZETRIN_INDEX", index >= 0 ? QString::number(index) : QString())
      .Field("ZETRIN_PATH", path)
      .Field("ZETRIN_KIND", outcome.kind)
      .Field("ZETRIN_RESULT", outcome.ok ? QStringLiteral("started") : QStringLiteral("failed"));
  if (!outcome.ok) e.Field("ZETRIN_REASON", status.error);
  Record(e);

  if (!outcome.ok) return outcome;
  // The delay the editor takes, full-width digits included, is the one waited;
  // a stored text it would refuse reads as before: a number rounded, anything
  // else, or 0 and less, no wait.
  WaitSeconds(DelaySeconds(delay).value_or(ToInteger16(delay).value_or(0)));
  return outcome;
}

void ProgramLauncher::RunAutoStartPrograms(int c, int p) {
  if (c < 0 || c >= Timetable::kDayClasses || p < 0 || p >= Timetable::kPeriods) return;
  HistoryEvent e = Event("list-start", QStringLiteral("自動実行時のプログラムを開始します (%1 番目の起動時刻)")
                                           .arg(p + 1));
  e.Field("ZETRIN_LIST", QStringLiteral("automatic")).Field("ZETRIN_PERIOD", QString::number(p));
  Record(e);
  for (int i = 0; i < Timetable::kAutoPrograms && !ended_(); ++i) {
    if (table_.AutoRunPlan[i][c][p] == QLatin1String("1")) {
      StartListedProgram(table_.AutoProgramPaths[i], table_.AutoProgramDelays[i], QStringLiteral("automatic"), i);
    }
  }
}

void ProgramLauncher::RunManualStartPrograms() {
  HistoryEvent e = Event("list-start", QStringLiteral("手動実行時のプログラムを開始します"));
  e.Field("ZETRIN_LIST", QStringLiteral("manual"));
  Record(e);
  for (int i = 0; i < Timetable::kManualPrograms && !ended_(); ++i) {
    if (table_.ManualProgramPaths[i].isEmpty()) continue;
    StartListedProgram(table_.ManualProgramPaths[i], table_.ManualProgramDelays[i], QStringLiteral("manual"), i);
  }
}

LaunchOutcome ProgramLauncher::StartTimedProgram(int k, int entry, const QString& planned) {
  LaunchOutcome outcome;
  if (ended_() || k < 0 || k >= Timetable::kTimedPrograms) return outcome;
  // The kind and the stop mark are told in lower case. The path itself is used as
  // stored: file names here are case-sensitive, and a lower-cased path would name
  // another file.
  const QString path = table_.TimedProgramPaths[k];
  if (path.trimmed().isEmpty()) return outcome;
  // The stop mark is told before the file system is asked: an executable named
  // "sed" in the working folder must not turn a stop into a start.
  const bool stop = path.toLower() == QLatin1String("sed");
  const LaunchKind kind = stop ? LaunchKind::kShell : KindOf(path);
  const QString& name = table_.TimedProgramNames[k];
  ShellService& shell = platform_.Shell();
  Status status;
  if (kind == LaunchKind::kProgram) {
    outcome.kind = QStringLiteral("program");
    if (auto process = StartProgram(path, status)) {
      ++LastLaunched;
      LaunchedNames.append(name);
      LaunchedHandles.push_back(std::move(process));
    }
  } else if (kind == LaunchKind::kWorkbook) {
    outcome.kind = QStringLiteral("workbook");
    SpreadsheetApp = true;
    status = shell.OpenWorkbook(path, true);  // a workbook that does not open is left alone
  } else if (stop) {
    outcome.kind = QStringLiteral("stop");
    for (int i = 0; i <= LastLaunched && i < static_cast<int>(LaunchedHandles.size()); ++i) {
      ProcessHandle* handle = LaunchedHandles[i].get();
      if (LaunchedNames[i] != name || !handle || !handle->IsOpen()) continue;
      // The first open handle of the name is this stop's, also when its process
      // has already ended: ending it again does nothing, and a later copy that
      // another stop entry is meant for is left running.
      handle->TerminateAndClose();
      outcome.ok = true;
      break;
    }
    HistoryEvent e = Event("timed-stop", outcome.ok ? QStringLiteral("時刻指定の終了: %1 を終了しました").arg(name)
                                                    : QStringLiteral("時刻指定の終了: %1 は動いていませんでした").arg(name));
    e.Field("ZETRIN_ENTRY", entry >= 0 ? QString::number(entry) : QString())
        .Field("ZETRIN_PLANNED", planned)
        .Field("ZETRIN_PROGRAM_NO", QString::number(k))
        .Field("ZETRIN_PROGRAM", name)
        .Field("ZETRIN_RESULT", outcome.ok ? QStringLiteral("stopped") : QStringLiteral("not-running"));
    Record(e);
    return outcome;
  } else {
    outcome.kind = QStringLiteral("document");
    // Errors of the shell case are not told to the operator; the entry counts as done.
    status = OpenAndWaitFor(path);
  }
  outcome.Take(status);
  if (ended_()) return outcome;
  HistoryEvent e = Event("timed-run",
                         outcome.ok ? QStringLiteral("時刻指定の実行 %1: %2 (%3)").arg(planned, name, path)
                                    : QStringLiteral("時刻指定の実行 %1: %2 を開始できませんでした (%3)")
                                          .arg(planned, name, status.error),
                         outcome.ok ? HistoryEvent::kInfo : HistoryEvent::kWarning);
  e.Field("ZETRIN_ENTRY", entry >= 0 ? QString::number(entry) : QString())
      .Field("ZETRIN_PLANNED", planned)
      .Field("ZETRIN_PROGRAM_NO", QString::number(k))
      .Field("ZETRIN_PROGRAM", name)
      .Field("ZETRIN_PATH", path)
      .Field("ZETRIN_KIND", outcome.kind)
      .Field("ZETRIN_RESULT", outcome.ok ? QStringLiteral("started") : QStringLiteral("failed"));
  if (!outcome.ok) e.Field("ZETRIN_REASON", status.error);
  Record(e);
  return outcome;
}

void ProgramLauncher::RunTimedEntries(int c) {
  if (c < 0 || c >= Timetable::kDayClasses) return;
  for (int n = 0; n < Timetable::kTimedEntries && !ended_(); ++n) {
    const QString& text = table_.TimedRunTimes[c][n];
    if (text.isEmpty()) continue;
    const auto t = TimeOfText(text);
    if (!t) continue;
    // Read again for each entry: a run before it may have waited.
    if (!InWindow(platform_.Clock().NowTimeOfDay(), *t, kTimedRunWindowSeconds) || TimedRunDone[c][n] != 0) continue;
    // Marked first, so that a tick handled while this run waits does not start it again.
    TimedRunDone[c][n] = 1;
    const QString number = table_.TimedRunPrograms[c][n].trimmed();
    bool ok = false;
    const int k = number.toInt(&ok);
    if (ok) {
      ++timed_run_waits_;
      StartTimedProgram(k, n, text);
      --timed_run_waits_;
    }
  }
}

void ProgramLauncher::WaitSeconds(int seconds) {
  if (seconds <= 0) return;
  platform_.Clock().WaitUntil(static_cast<std::int64_t>(seconds) * 1000,
                              ended_);
}

void ProgramLauncher::WaitForProcess(ProcessHandle& process) {
  // The handle has no event of its own to wake the loop, so look again a few
  // times a second; the loop sleeps in between.
  while (!ended_() && process.IsRunning()) {
    platform_.Clock().WaitUntil(250, [&] { return ended_() || !process.IsRunning(); });
  }
}

}  // namespace zetrin::scheduler
