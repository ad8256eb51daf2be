#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "ClockSync.h"
#include "CommandLine.h"
#include "Form1.h"
#include "DesktopHabits.h"
#include "Form4.h"
#include "Form6.h"
#include "Icon.h"
#include "Module.h"
#include "Platform.h"
#include "ProgramFolder.h"
#include "SchedulerWindows.h"
#include "Tray.h"

namespace {

// "--reload" runs where there may be no display (a deployment tool, as root or
// over ssh): no widgets, only the socket.
int RunReload(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  auto platform = zetrin::CreatePlatform(zetrin::kSchedulerFileName);
  QTextStream err(stderr);
  return zetrin::scheduler::RunReloadCommand(platform->Instance(), err);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zetrin;
  using namespace zetrin::scheduler;

  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  switch (ParseSchedulerCommand(arguments)) {
    case SchedulerCommand::kReload:
      return RunReload(argc, argv);
    case SchedulerCommand::kUsage:
      std::fputs(SchedulerUsage().toLocal8Bit().constData(), stderr);
      return kUsageError;
    case SchedulerCommand::kRun:
      break;
  }

  QApplication app(argc, argv);
  app.setApplicationName(kSchedulerTitle);
  // The program lives behind its tray icon: closing a window never ends it.
  app.setQuitOnLastWindowClosed(false);
  // Every window, the message boxes included, carries the program's icon.
  app.setWindowIcon(ProgramIcon());
  InstallJapaneseQtTexts(app);

  auto platform = CreatePlatform(kSchedulerFileName);
  // A second copy brings the running one's panel up and ends: the operator who
  // started it again is looking for the scheduler (its icon may be hidden).
  if (!platform->Instance().ClaimSingleCopy(kSchedulerTitle)) {
    platform->Instance().SendRequest(kSchedulerTitle, InstanceRequest::kOpenPanel, 10000);
    return 0;
  }

  SchedulerWindows windows;
  SchedulerModule module(*platform, windows, ProgramFolder());
  windows.Attach(module);
  Tray tray(module);
  windows.SetTrayIconView(&tray);
  module.SetAfterReload([&tray] {
    if (Form4* panel = tray.Panel()) panel->Logic().ShowCurrent();
  });

  Form6 form6;
  ClockSync clock_sync(*platform, form6, ProgramFolder(), [&module] { module.EndProgram(); });
  form6.SetQuitHandler([&clock_sync] { clock_sync.QuitRequested(); });
  module.SetClockSync(&clock_sync);

  platform->Instance().SetCloseRequestHandler([&module] { module.OnCloseRequest(); });
  // Both requests are carried out from the event loop, not inside the socket's
  // own handler: a reload or the panel's load may show a box and wait on it.
  platform->Instance().SetRequestHandler(
      InstanceRequest::kReload, [&module, &tray](InstanceService::Answer answer) {
        QTimer::singleShot(0, &tray, [&module, answer = std::move(answer)] {
          module.RequestReload(answer);
        });
      });
  platform->Instance().SetRequestHandler(
      InstanceRequest::kOpenPanel, [&module, &tray](InstanceService::Answer answer) {
        // Answered at once: the second copy has nothing to wait for.
        answer(true);
        QTimer::singleShot(0, &tray, [&module, &tray] {
          module.WhenStarted([&tray] { tray.OpenPanel(); });
        });
      });

  // The start-up runs inside the event loop, so its waits serve events.
  QTimer::singleShot(0, windows.MainForm(), [&windows] { windows.MainForm()->Load(); });
  return app.exec();
}
