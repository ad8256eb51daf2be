// Shows the error page of the one-server-answered outcome and saves a picture
// of it: ntp_error_picture OUT.png (run under Xvfb).

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include "Form6.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString out = QString::fromLocal8Bit(argv[1]);
  zetrin::scheduler::Form6 page;
  page.ShowPage(QStringLiteral("NTP1           8:30:41\nNTP2           タイムアウト\n\n"
                               "10秒後にNTP1の時刻を採用してプログラムを続行します。\n"
                               "プログラムを終了する場合は下のボタンを押してください。"),
                2595, true);
  int rc = 1;
  QTimer::singleShot(500, &app, [&] {
    rc = page.grab().save(out) ? 0 : 1;
    app.quit();
  });
  app.exec();
  return rc;
}
