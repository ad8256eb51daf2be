#include "HistoryWords.h"

#include "TimeText.h"

namespace zetrin::scheduler {

HistoryEvent Event(const char* name, const QString& message, int priority) {
  HistoryEvent e;
  e.event = QString::fromLatin1(name);
  e.message = message;
  e.priority = priority;
  return e;
}

QString IsoLocal(const QDateTime& t) { return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate); }

QString DateAndTime(const QDateTime& t) {
  return FormatDate(t.date()) + QLatin1Char(' ') + FormatHMM(TimeOfDay::FromQTime(t.time()));
}

}  // namespace zetrin::scheduler
