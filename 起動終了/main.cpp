#include <QApplication>
#include <QTimer>

#include "ClockSync.h"
#include "Form1.h"
#include "Form6.h"
#include "Module.h"
#include "Platform.h"
#include "ProgramFolder.h"
#include "SchedulerWindows.h"
#include "Tray.h"

int main(int argc, char** argv) {
  using namespace zetrin;
  using namespace zetrin::scheduler;

  QApplication app(argc, argv);
  app.setApplicationName(kSchedulerTitle);
  // The program lives behind its tray icon: closing a window never ends it.
  app.setQuitOnLastWindowClosed(false);

  auto platform = CreatePlatform(kSchedulerFileName);
  // A second copy ends without a trace.
  if (!platform->Instance().ClaimSingleCopy(kSchedulerTitle)) return 0;

  SchedulerWindows windows;
  SchedulerModule module(*platform, windows, ProgramFolder());
  windows.Attach(module);
  Tray tray(module);
  windows.SetTrayIconView(&tray);

  Form6 form6;
  ClockSync clock_sync(*platform, form6, ProgramFolder(), [&module] { module.EndProgram(); });
  form6.SetQuitHandler([&clock_sync] { clock_sync.QuitRequested(); });
  module.SetClockSync(&clock_sync);

  platform->Instance().SetCloseRequestHandler([&module] { module.OnCloseRequest(); });

  // The start-up runs inside the event loop, so its waits serve events.
  QTimer::singleShot(0, windows.MainForm(), [&windows] { windows.MainForm()->Load(); });
  return app.exec();
}
