// The launcher with real child processes: the Linux shell service starts them,
// the delays run on the virtual clock.

#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include "ProgramLauncher.h"
#include "SchedulerTestKit.h"
#include "linux/LinuxShell.h"

namespace zetrin::scheduler {
namespace {

using testing::At;
using testing::KitPlatform;
using testing::SettingsFolder;

bool ProcessAlive(std::int64_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  return close > 0 && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Real processes through the Linux shell; workbooks are only recorded, so no
// spreadsheet program is started. Every call is noted with the virtual time.
class ProcessShell : public ShellService {
 public:
  explicit ProcessShell(ClockService& clock) : clock_(clock) {}
  ~ProcessShell() override {
    for (std::int64_t pid : pids) {
      if (ProcessAlive(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  std::unique_ptr<ProcessHandle> Start(const QString& program, const QStringList& args,
                                       Status* status) override {
    Note(QStringLiteral("start ") + (QStringList{program} + args).join(' '));
    auto p = real_.Start(program, args, status);
    if (p) pids.push_back(p->Pid());
    return p;
  }
  // Documents are only recorded: a test machine has no desktop to open them with.
  Status OpenAndWait(const QString& path) override {
    Note(QStringLiteral("open ") + path);
    Note(QStringLiteral("returned ") + path);
    return Status::Ok();
  }
  void ToggleDesktop() override { Note(QStringLiteral("toggle-desktop")); }
  Status OpenWorkbook(const QString& path, bool visible) override {
    Note(QStringLiteral("open-workbook %1 %2").arg(path, visible ? "visible" : "hidden"));
    return Status::Ok();
  }
  struct Call {
    QString what;
    QDateTime at;
  };
  std::vector<Call> calls;
  std::vector<std::int64_t> pids;

 private:
  void Note(const QString& what) { calls.push_back({what, clock_.LocalNow()}); }
  ClockService& clock_;
  platform::LinuxShell real_;
};

struct Launcher {
  Launcher() {
    platform.shell_override = &shell;
    platform.clock.SetNow(At(2027, 1, 4, 8, 30, 0));
    log = folder.Path() + "/started.log";
    // Each program notes its name and arguments, then stays or leaves.
    Script("Worker.exe", "sleep 30");
    Script("Report.EXE", "sleep 30");
    Script("quick.exe", "exit 0");
    Script("long.sh", "sleep 60");
    QFile notes(Path("notes.txt"));
    notes.open(QIODevice::WriteOnly);
  }
  void Script(const QString& name, const QString& then) {
    QFile f(folder.Path() + "/" + name);
    f.open(QIODevice::WriteOnly);
    QTextStream(&f) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << log << "'\n" << then << "\n";
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
  }
  QString Path(const QString& name) const { return folder.Path() + "/" + name; }
  // The log once it holds lines lines (the programs write it on their own time).
  QStringList Log(int lines) const {
    QElapsedTimer waited;
    waited.start();
    QStringList got;
    while (waited.elapsed() < 5000) {
      QFile f(log);
      if (f.open(QIODevice::ReadOnly)) got = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
      if (got.size() >= lines) break;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return got;
  }
  static bool WaitGone(std::int64_t pid) {
    QElapsedTimer waited;
    waited.start();
    while (ProcessAlive(pid) && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !ProcessAlive(pid);
  }
  KitPlatform platform;
  ProcessShell shell{platform.clock};
  SettingsFolder folder;
  QString log;
  Timetable table;
  ProgramLauncher launcher{platform, table, [] { return false; }};
};

// The delay waited is the one the editor shows and takes: full-width digits and
// blanks included. A stored text the editor would refuse reads as it always did.
TEST(Launcher, TheDelayWaitedIsTheDelayTheEditorShows) {
  const struct {
    const char* delay;
    int waited;
  } rows[] = {{"４", 4}, {"　３　", 3}, {"12", 12}, {"1.5", 2}, {"abc", 0}, {"-3", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.delay);
    Launcher l;
    l.table.AutoProgramPaths[0] = l.Path("Worker.exe");
    l.table.AutoProgramDelays[0] = QString::fromUtf8(row.delay);
    l.table.AutoProgramPaths[1] = l.Path("Report.EXE");
    l.table.AutoProgramDelays[1] = QStringLiteral("0");
    l.table.AutoRunPlan[0][0][0] = l.table.AutoRunPlan[1][0][0] = QStringLiteral("1");
    l.launcher.RunAutoStartPrograms(0, 0);
    ASSERT_EQ(l.shell.calls.size(), 2u);
    EXPECT_EQ(l.shell.calls[0].at.secsTo(l.shell.calls[1].at), row.waited);
  }
}

TEST(Launcher, AutomaticListInOrderWithItsDelaysAndKinds) {
  Launcher l;
  ProgramLauncher& m = l.launcher;
  const int c = 0, p = 1;  // Monday, period 1
  const struct {
    QString path;
    const char* delay;
    const char* mark;
  } list[] = {
      {l.Path("Worker.exe"), "2", "1"},
      {l.Path("quick.exe"), "4", "0"},              // marked "0": not started
      {l.Path("Report.EXE"), "1", "1"},             // the kind is told in lower case
      {"/nonexistent/missing.exe", "9", "1"},       // cannot start: no wait
      {"", "9", "1"},                                // marked without a path: skipped
      {l.Path("Book.XLS"), "0", "1"},                // a workbook, opened hidden
      {l.Path("long.sh"), "5", "1"},                 // executable: a program, its delay from its start
      {l.Path("notes.txt"), "0", "1"},               // a document: the shell case, waited for
      {l.Path("quick.exe") + " --flag \"two words\"", "abc", "1"},  // arguments: a command line
  };
  for (int i = 0; i < 9; ++i) {
    l.table.AutoProgramPaths[i] = list[i].path;
    l.table.AutoProgramDelays[i] = QString::fromUtf8(list[i].delay);
    l.table.AutoRunPlan[i][c][p] = QString::fromUtf8(list[i].mark);
  }
  l.table.AutoRunPlan[11][c][0] = QStringLiteral("1");  // another period's mark
  l.table.AutoProgramPaths[11] = l.Path("quick.exe");

  QElapsedTimer real;
  real.start();
  m.RunAutoStartPrograms(c, p);
  // long.sh runs for a minute; waiting for it would show here.
  EXPECT_LT(real.elapsed(), 30000);

  QStringList what;
  std::vector<int> offsets;
  for (const auto& call : l.shell.calls) {
    what << call.what;
    offsets.push_back(static_cast<int>(At(2027, 1, 4, 8, 30, 0).secsTo(call.at)));
  }
  EXPECT_EQ(what, (QStringList{
                      "start " + l.Path("Worker.exe"),
                      "start " + l.Path("Report.EXE"),
                      "start /nonexistent/missing.exe",
                      "open-workbook " + l.Path("Book.XLS") + " hidden",
                      "start " + l.Path("long.sh"),
                      "toggle-desktop",
                      "open " + l.Path("notes.txt"),
                      "returned " + l.Path("notes.txt"),
                      "toggle-desktop",
                      "start " + l.Path("quick.exe") + " --flag two words",
                  }));
  // Worker's 2 s, Report's 1 s, no wait for the missing program, the workbook's 0,
  // and long.sh's 5 s counted from its start.
  EXPECT_EQ(offsets, (std::vector<int>{0, 2, 3, 3, 3, 8, 8, 8, 8, 8}));
  // The order is checked on the calls above; the programs start at once in real
  // time and write their lines in whatever order the machine runs them.
  QStringList ran = l.Log(4);
  ran.sort();
  EXPECT_EQ(ran, (QStringList{"Report.EXE ", "Worker.exe ", "long.sh ", "quick.exe --flag two words"}));
  EXPECT_EQ(m.LastLaunched, -1);  // list programs are never recorded
}

TEST(Launcher, KindOfAPath) {
  QTemporaryDir dir;
  const auto file = [&](const QString& name, bool executable) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n");
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return f.fileName();
  };
  const QString tool = file("backup", true);
  QFile::link(tool, dir.filePath("backup-link"));
  QDir(dir.path()).mkdir("folder");  // folders carry the execute bit
  using K = ProgramLauncher::LaunchKind;
  const struct {
    QString path;
    K want;
  } rows[] = {
      {tool, K::kProgram},
      {dir.filePath("backup-link"), K::kProgram},
      {file("Run.EXE", false), K::kProgram},
      {"/nowhere/gone.exe", K::kProgram},
      {file("plain.sh", false), K::kShell},
      {dir.filePath("folder"), K::kShell},
      {dir.filePath("vanished"), K::kShell},
      {tool + " --quiet", K::kShell},
      {file("book.XLS", true), K::kWorkbook},
      {"sed", K::kShell},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path.toStdString());
    EXPECT_EQ(ProgramLauncher::KindOf(row.path), row.want);
  }
}

TEST(Launcher, StopEntriesEndTheRightProcessOfTheName) {
  Launcher l;
  ProgramLauncher& m = l.launcher;
  l.table.TimedProgramNames[2] = QStringLiteral("Editor");
  l.table.TimedProgramPaths[2] = l.Path("Worker.exe");
  l.table.TimedProgramNames[3] = QStringLiteral("Editor");
  l.table.TimedProgramPaths[3] = l.Path("quick.exe");
  l.table.TimedProgramNames[5] = QStringLiteral("Editor");
  l.table.TimedProgramPaths[5] = QStringLiteral("SED");
  l.table.TimedProgramNames[6] = QStringLiteral("editor");  // names compare case-sensitively
  l.table.TimedProgramPaths[6] = QStringLiteral("sed");

  m.StartTimedProgram(6);  // nothing recorded yet: nothing happens
  EXPECT_EQ(m.LastLaunched, -1);

  m.StartTimedProgram(3);  // ends on its own at once
  m.StartTimedProgram(2);  // the 9:00 process
  m.StartTimedProgram(2);  // the 13:00 process
  ASSERT_EQ(m.LastLaunched, 2);
  ASSERT_EQ(m.LaunchedNames, (QStringList{"Editor", "Editor", "Editor"}));
  const std::int64_t quick = m.LaunchedHandles[0]->Pid();
  const std::int64_t first = m.LaunchedHandles[1]->Pid();
  const std::int64_t second = m.LaunchedHandles[2]->Pid();
  ASSERT_TRUE(Launcher::WaitGone(quick));
  ASSERT_TRUE(ProcessAlive(first));
  ASSERT_TRUE(ProcessAlive(second));

  m.StartTimedProgram(6);  // another name
  EXPECT_TRUE(ProcessAlive(first));
  EXPECT_TRUE(ProcessAlive(second));

  // The first open handle of the name is the one that ended by itself: this
  // stop closes it and reaches no later copy.
  m.StartTimedProgram(5);
  EXPECT_FALSE(m.LaunchedHandles[0]->IsOpen());
  EXPECT_TRUE(ProcessAlive(first));
  EXPECT_TRUE(ProcessAlive(second));

  m.StartTimedProgram(5);  // the 9:00 process
  EXPECT_TRUE(Launcher::WaitGone(first));
  EXPECT_TRUE(ProcessAlive(second));
  EXPECT_FALSE(m.LaunchedHandles[1]->IsOpen());

  m.StartTimedProgram(5);
  EXPECT_TRUE(Launcher::WaitGone(second));

  m.StartTimedProgram(5);  // none left: nothing happens
  EXPECT_EQ(m.LastLaunched, 2);
  EXPECT_EQ(m.LaunchedHandles.size(), 3u);
}

TEST(Launcher, AStopEndsALinuxProgramThatIgnoresTheRequest) {
  Launcher l;
  ProgramLauncher& m = l.launcher;
  // It notes when its trap is set, so the stop comes after it for sure.
  l.Script("stubborn", "trap '' TERM\necho trapped >> '" + l.log + "'\nwhile :; do sleep 1; done");
  l.table.TimedProgramNames[0] = QStringLiteral("Backup");
  l.table.TimedProgramPaths[0] = l.Path("stubborn");
  l.table.TimedProgramNames[1] = QStringLiteral("Backup");
  l.table.TimedProgramPaths[1] = QStringLiteral("sed");
  m.StartTimedProgram(0);
  ASSERT_EQ(m.LastLaunched, 0);
  const std::int64_t pid = m.LaunchedHandles[0]->Pid();
  ASSERT_EQ(l.Log(2), (QStringList{"stubborn ", "trapped"}));

  QElapsedTimer took;
  took.start();
  m.StartTimedProgram(1);
  EXPECT_LT(took.elapsed(), 1000);  // the tick is not held up by the grace
  EXPECT_FALSE(m.LaunchedHandles[0]->IsOpen());
  QElapsedTimer waited;
  waited.start();
  while (ProcessAlive(pid) && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(ProcessAlive(pid));
  EXPECT_GE(waited.elapsed(), 3000);  // it did ignore the request; the kill came after the grace
}

TEST(Launcher, TimedKindsAndBadNumbers) {
  Launcher l;
  ProgramLauncher& m = l.launcher;
  l.table.TimedProgramPaths[0] = l.Path("Book.XLS");
  l.table.TimedProgramPaths[1] = l.Path("notes.txt");
  l.table.TimedProgramPaths[2] = "/nonexistent/missing.exe";
  l.table.TimedProgramNames[4] = QStringLiteral("Backup");
  l.table.TimedProgramPaths[4] = l.Path("long.sh");
  l.table.TimedProgramPaths[19] = l.Path("quick.exe");

  m.StartTimedProgram(0);
  EXPECT_TRUE(m.SpreadsheetApp);
  m.StartTimedProgram(1);
  m.StartTimedProgram(2);  // cannot start: not recorded, no stop
  for (int bad : {-1, 20, 99}) m.StartTimedProgram(bad);
  QElapsedTimer real;
  real.start();
  m.StartTimedProgram(4);  // executable without ".exe": started, not waited for, recorded
  EXPECT_LT(real.elapsed(), 30000);
  m.StartTimedProgram(19);

  QStringList what;
  for (const auto& call : l.shell.calls) what << call.what;
  EXPECT_EQ(what, (QStringList{"open-workbook " + l.Path("Book.XLS") + " visible", "toggle-desktop",
                               "open " + l.Path("notes.txt"), "returned " + l.Path("notes.txt"),
                               "start /nonexistent/missing.exe", "start " + l.Path("long.sh"),
                               "start " + l.Path("quick.exe")}));
  EXPECT_EQ(m.LastLaunched, 1);
  EXPECT_EQ(m.LaunchedNames, (QStringList{"Backup", ""}));
  QStringList ran = l.Log(2);
  ran.sort();
  EXPECT_EQ(ran, (QStringList{"long.sh ", "quick.exe "}));
}

TEST(Launcher, CommandTexts) {
  QTemporaryDir dir;
  const QString spaced = dir.path() + "/my tool.sh";
  QFile(spaced).open(QIODevice::WriteOnly);
  const struct {
    QString text;
    QString program;
    QStringList args;
  } rows[] = {
      {spaced, spaced, {}},  // a whole text that names a file, spaces and all
      {"/usr/bin/env A=1 \"x y\"", "/usr/bin/env", {"A=1", "x y"}},
      {"\"" + spaced + "\" -v", spaced, {"-v"}},
      {"   ", "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text.toStdString());
    const LaunchCommand got = ProgramLauncher::ResolveCommand(row.text);
    EXPECT_EQ(got.program, row.program);
    EXPECT_EQ(got.args, row.args);
  }
  EXPECT_EQ(ProgramLauncher::PathKind("C:/A/B.XlS"), "xls");
  EXPECT_EQ(ProgramLauncher::PathKind("run.exe -x"), " -x");
}

}  // namespace
}  // namespace zetrin::scheduler
