// Shows the error page of the one-server-answered outcome and saves a picture
// of it: ntp_error_picture OUT.png [TEXT HEIGHT] (run under Xvfb). TEXT, with
// "\n" for its line ends, and HEIGHT in twips show another page instead.

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include "Form6.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString out = QString::fromLocal8Bit(argv[1]);
  zetrin::scheduler::Form6 page;
  QString text = QStringLiteral("NTP1           8:30:41\nNTP2           タイムアウト\n\n"
                                "10秒後にNTP1の時刻を採用してプログラムを続行します。\n"
                                "プログラムを終了する場合は下のボタンを押してください。");
  int height = 2595;
  if (argc >= 4) {
    text = QString::fromLocal8Bit(argv[2]).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    height = QString::fromLocal8Bit(argv[3]).toInt();
  }
  page.ShowPage(text, height, height > 1800);
  int rc = 1;
  QTimer::singleShot(500, &app, [&] {
    rc = page.grab().save(out) ? 0 : 1;
    app.quit();
  });
  app.exec();
  return rc;
}
