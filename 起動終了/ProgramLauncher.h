#pragma once

// Starting the timetable's programs: what kind a path is and how its text is run,
// the automatic and manual start-up lists with their delays, the time-specified
// runs with their done flags per working day, and the stop entries with the
// process handles the runs keep for them. Reads the timetable it is given; every
// start and stop goes to the history.

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Platform.h"
#include "Timetable.h"

namespace zetrin::scheduler {

// How a program text of the lists is run: the program file and its arguments.
struct LaunchCommand {
  QString program;
  QStringList args;
  bool IsEmpty() const { return program.isEmpty(); }
};

// How one program of a list or of the timetable was started.
struct LaunchOutcome {
  QString kind;  // "program", "workbook", "document", "stop"
  bool ok = false;
  QString reason;  // why it failed
  void Take(const Status& status) {
    ok = status.ok;
    reason = status.error;
  }
};

class ProgramLauncher {
 public:
  static constexpr int kTimedRunWindowSeconds = 5;
  // How many working days' done flags are kept for a clock set back.
  static constexpr int kPlanDays = 8;
  using DoneFlags = std::array<std::array<int, Timetable::kTimedEntries>, Timetable::kDayClasses>;

  // ended: the program has ended; every start and wait returns at once.
  ProgramLauncher(Platform& platform, const Timetable& table, std::function<bool()> ended)
      : platform_(platform), table_(table), ended_(std::move(ended)) {}
  ProgramLauncher(const ProgramLauncher&) = delete;
  ProgramLauncher& operator=(const ProgramLauncher&) = delete;

  // The last three characters in lower case: "exe", "xls" or anything else.
  static QString PathKind(const QString& path);
  // How a path of the lists is run. Linux programs carry no ".exe", so a path
  // that names an executable file (a symlink to one included) is a program as
  // well; "xls" is told first, so that a workbook on a share whose files all
  // look executable still opens as a workbook.
  enum class LaunchKind { kProgram, kWorkbook, kShell };
  static LaunchKind KindOf(const QString& path);
  // A whole text that names an existing file is that file; any other text is a
  // command line split into words as a shell would split them.
  static LaunchCommand ResolveCommand(const QString& text);

  // The automatic list of day class c for start period p, and the manual list.
  void RunAutoStartPrograms(int c, int p);
  void RunManualStartPrograms();
  // list and index name the program in the history ("automatic", "manual").
  LaunchOutcome StartListedProgram(const QString& path, const QString& delay,
                                   const QString& list = {}, int index = -1);
  // k is the program number as the timetable holds it (text, 0-based); an empty or
  // out-of-range number does nothing. entry and planned name the timetable entry in
  // the history.
  LaunchOutcome StartTimedProgram(int k, int entry = -1, const QString& planned = {});
  // The entries of day class c whose time has come and that have not run on this
  // working day.
  void RunTimedEntries(int c);
  // Whether a time-specified run is waiting for its document or command to end.
  bool InTimedRun() const { return timed_run_waits_ > 0; }

  // The working day changed from left to day: each entry runs at most once per
  // working day, so a clock set back to a day that has run finds it done.
  void FollowWorkingDay(const QDate& left, const QDate& day);
  // A fresh start: no entry done, nothing launched.
  void Reset();

  // The done flags of the time-specified entries on the current working day, by
  // class and entry: an entry that ran for one class leaves the same number of
  // another class (after the absence toggle) free to run.
  DoneFlags TimedRunDone{};
  // Launched by time-specified runs as programs; only ever appended to.
  int LastLaunched = -1;
  QStringList LaunchedNames;
  std::vector<std::unique_ptr<ProcessHandle>> LaunchedHandles;
  // Whether the spreadsheet program has been asked for a workbook (kept and reused).
  bool SpreadsheetApp = false;

 private:
  // The program of a path started; status says why not (always with a reason).
  std::unique_ptr<ProcessHandle> StartProgram(const QString& path, Status& status);
  // The shell case: the desktop toggled, then the document or command run until it ends.
  Status OpenAndWaitFor(const QString& text);
  // Waits, keeping events running, until the process has ended.
  void WaitForProcess(ProcessHandle& process);
  void WaitSeconds(int seconds);
  void Record(const HistoryEvent& event) { platform_.History().Record(event); }

  Platform& platform_;
  const Timetable& table_;
  std::function<bool()> ended_;
  std::map<QDate, DoneFlags> done_by_day_;
  int timed_run_waits_ = 0;
};

}  // namespace zetrin::scheduler
