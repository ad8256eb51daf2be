#pragma once

// Reading what pages 1 and 2 show from the settings file's image: the boxes
// and options of page 1, the automatic-start plan, and page 2's programs and
// timed entries. Values stay the texts the file holds; nothing is written.

#include <QString>
#include <QStringList>

#include "EditorPages.h"
#include "ProfileFile.h"

namespace zetrin::editor {

// Page 1's times, program rows, priority, adjust seconds and day start. The
// seconds box keeps its text when the file has none; the day start shows as
// "h:mm" ("0:00" when the file has none). `priority` gets the text the file
// holds. False when the day start is no number of minutes: the page is then
// filled only up to it.
bool ReadPage1Settings(const ProfileImage& image, Page1& page, QString& priority);

// Page 1's servers, tray option and wake method; the tray box keeps its state
// unless the file says "1" or "0". `wake_method` gets the text the file holds:
// anything but the alarm word is the clock shift, as the scheduler reads it.
void ReadPage1Options(const ProfileImage& image, Page1& page, QString& wake_method);

void ReadAutoRunPlan(const ProfileImage& image, RunPlan& plan);

void ReadTimedPrograms(const ProfileImage& image, ProgramTexts& names, ProgramTexts& paths);

// The timed entries as the file holds them.
void ReadTimedRuns(const ProfileImage& image, RunTable& times, RunTable& programs);
// Empties the entries whose program number names none of the twenty programs (a
// hand-edited file) and names them, as "月曜日の3番目 (番号 25)".
QStringList ClearStrayTimedRuns(RunTable& times, RunTable& programs);
// Tells of those entries, which the next save of page 2 clears in the file.
QString StrayTimedRunsNotice(const QStringList& entries);

// Asked when page 1 (or 2) cannot be read: Yes wipes its sections, No ends.
QString WipeQuestion(int page);

}  // namespace zetrin::editor
