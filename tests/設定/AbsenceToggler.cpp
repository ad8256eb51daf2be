// The scheduler's side of the two programs at once: toggles today's absence the
// way the operations panel does, COUNT times in a row, alternating between a
// normal working day and an absence day (an odd COUNT ends with today absent).
//
//   absence_toggler PATH YYYY-MM-DD COUNT
#include <QCoreApplication>
#include <QDate>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "PanelText.h"
#include "SettingsNames.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) return 1;
  const QString path = QString::fromLocal8Bit(argv[1]);
  const QDate today = QDate::fromString(QString::fromLatin1(argv[2]), Qt::ISODate);
  const int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    zetrin::Status written;
    const int day_class = i % 2 == 0 ? 0 : zetrin::settings::kAbsenceClass;
    zetrin::scheduler::ToggleAbsence(path, today, zetrin::TimeOfDay(10, 0), zetrin::TimeOfDay(0, 0),
                                     day_class, QStringLiteral("1"), &written);
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error.toUtf8().constData());
      return 2;
    }
    QThread::usleep(200);
  }
  return 0;
}
