// Takes pictures of the countdown window while the module counts down, for the
// documentation: countdown_pictures OUTPUT_FOLDER (run under a display, e.g.
// xvfb-run -a -s "-screen 0 1280x1024x24").

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdio>

#include "FakePlatform.h"
#include "Form3.h"
#include "Module.h"
#include "SchedulerWindows.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: countdown_pictures OUTPUT_FOLDER\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  using namespace zetrin;
  using namespace zetrin::scheduler;
  zetrin::testing::FakePlatform platform;
  platform.clock.SetNow(QDateTime(QDate(2027, 1, 6), QTime(17, 30, 0)));
  QTemporaryDir folder;
  SchedulerWindows windows;
  SchedulerModule module(platform, windows, folder.path());
  windows.Attach(module);
  module.Plan().DayClasses = {0, 2, 3};
  module.Table().EndTimes[2][0] = QStringLiteral("17:30");
  module.Table().StartTimes[3][0] = QStringLiteral("8:30");
  module.Table().EndTimes[3][0] = QStringLiteral("17:00");
  module.SetTodayEnd(TimeOfDay(17, 30));

  Form3* form = windows.CountdownForm();
  int taken = 0;
  const auto take = [&](const QString& name) {
    // Let the window manager map it and Qt paint it, then take what the screen shows.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QPixmap shot = form->screen()->grabWindow(0, form->x(), form->y(), form->frameGeometry().width(),
                                              form->frameGeometry().height());
    if (shot.isNull() || shot.toImage().pixelColor(5, 5) != QColor(255, 192, 192)) shot = form->grab();
    shot.save(QDir(out).filePath(name));
    ++taken;
  };
  platform.clock.on_advance = [&] {
    const QString text = form->Label1->text();
    if (taken == 0 && text.startsWith(QStringLiteral("あと8秒"))) take(QStringLiteral("countdown.png"));
    if (taken == 1 && text.startsWith(QStringLiteral("あと1秒"))) take(QStringLiteral("countdown-last.png"));
  };
  // Refused, so that the module returns here instead of ending the process.
  platform.power.refuse = true;
  module.TickSecond();
  std::printf("%d pictures in %s; power-off asked %d times\n", taken, qPrintable(out), platform.power.calls);
  return taken == 2 ? 0 : 1;
}
