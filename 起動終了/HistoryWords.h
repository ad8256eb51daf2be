#pragma once

// The pieces every part of the scheduler builds its history entries from: an
// entry of a name and a message, and the two ways it writes a moment.

#include <QDateTime>
#include <QString>

#include "Platform.h"
#include "Status.h"

namespace zetrin::scheduler {

HistoryEvent Event(const char* name, const QString& message, int priority = HistoryEvent::kInfo);

// Local time with its offset, so a reader elsewhere or a program can order the
// moments whatever the clock did in between.
QString IsoLocal(const QDateTime& t);

// "2027/1/4 8:30", as the settings file and the operator's texts write a moment.
QString DateAndTime(const QDateTime& t);

// "automatic" or "manual", as the history names the kind of a start.
QString BootKindWord(int boot_kind);

// A write of the settings file that failed goes to the history.
void NoteWriteFailure(HistoryService& history, const Status& status, const QString& file, const QString& section,
                      const QString& key);

}  // namespace zetrin::scheduler
