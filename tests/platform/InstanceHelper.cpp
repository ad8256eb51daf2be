// A stand-in for one of the programs: claims a title, answers the close request
// after a while, and lingers a little after its event loop ended, as a real
// program does while it tidies up.
//   instance_helper <run folder> <title> <handler_ms> <linger_ms>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

#include "common/EventLoopWait.h"
#include "common/LocalInstance.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 5) return 2;
  const QString folder = QString::fromUtf8(argv[1]);
  const QString title = QString::fromUtf8(argv[2]);
  const int handler_ms = std::atoi(argv[3]);
  const int linger_ms = std::atoi(argv[4]);
  {
    zetrin::platform::LocalInstanceService instance(folder);
    if (!instance.ClaimSingleCopy(title)) {
      std::puts("busy");
      return 3;
    }
    instance.SetCloseRequestHandler([handler_ms] {
      zetrin::platform::WaitInEventLoop(handler_ms, {});
      std::puts("handled");
      std::fflush(stdout);
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    std::puts("claimed");
    std::fflush(stdout);
    app.exec();
    usleep(static_cast<useconds_t>(linger_ms) * 1000);
    std::puts("exiting");
    std::fflush(stdout);
  }
  return 0;
}
