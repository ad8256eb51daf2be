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

QString BootKindWord(int boot_kind) {
  return boot_kind == 1 ? QStringLiteral("automatic") : QStringLiteral("manual");
}

void NoteWriteFailure(HistoryService& history, const Status& status, const QString& file, const QString& section,
                      const QString& key) {
  if (status.ok) return;
  HistoryEvent e = Event("settings-write-failed",
                         QStringLiteral("設定ファイルに書き込めませんでした: [%1] %2 (%3)").arg(section, key, status.error),
                         HistoryEvent::kError);
  e.Field("ZETRIN_SECTION", section).Field("ZETRIN_KEY", key).Field("ZETRIN_FILE", file).Field("ZETRIN_REASON", status.error);
  history.Record(e);
}

}  // namespace zetrin::scheduler
