#pragma once

// The entry checks of pages 1 and 2, and how the editor reads what was typed
// into a box (numbers and times with full-width digits included). Pages 1 and
// 2, Zetrin再起動 and the windowless "--check" all check through here. The checks
// show nothing themselves: they return their messages in the order the page
// tells them.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "EditorPages.h"
#include "TimeText.h"

namespace zetrin::editor {

// ---- typed texts ----

// A number as the operator types it (full-width digits included), or nothing.
std::optional<double> NumberValue(const QString& text);
// Halves go to the even neighbour, as the integer conversions of the original did.
double RoundHalfEven(double v);
// The integer a number text stands for, rounded half to even, when it fits 16 bits.
std::optional<int> Int16Value(const QString& text);
// A time or date typed with full-width digits and signs, in the form the file
// keeps (8:45, 2027/2/11); any other text unchanged.
QString HalfWidthTime(const QString& text);
// What may be left in a time box or the day start box: empty, or a time whose
// minutes and seconds after a colon have two digits each.
bool IsTimeBoxText(const QString& text);
bool HasOneDigitMinute(const QString& text);
inline const QString kTimeFormatMessage = QStringLiteral("h:mm 形式で記入してください");
// The day start as page 1 shows it ("h:mm") from the minutes the file keeps.
QString DayStartText(int minutes);
// The day start a page-1 text stands for; midnight when it stands for none.
TimeOfDay DayStartOf(const QString& text10);

// ---- page 1 ----

struct CheckMessage {
  QString text;
  bool warning = false;  // told, but no fault: the page may still be saved
};

// Whether two server names reach one host.
using SameHostCheck = std::function<bool(const QString& a, const QString& b)>;

// The fault of a start-up program's delay (list is the section, row from 0), or
// empty when it is empty or a whole number of seconds the scheduler waits.
QString DelayFault(const QString& list, int row, const QString& text);

// Every check of page 1, its faults and warnings in the order they are told.
std::vector<CheckMessage> CheckStartPage(const Page1& page, const SameHostCheck& same_host);

// The fault of a start-up adjust text, or empty when it is a whole number of
// seconds from 1 to 32767 (halves rounded to even).
QString AdjustSecondsFault(const QString& text);

// ---- page 2 ----

// The first fault of the timed entries and programs: an entry with a time and
// no program or the reverse, a program row half filled, an entry whose program
// row is empty. Empty when there is none.
QString FirstTimedRunFault(const RunTable& times, const RunTable& programs, const ProgramTexts& names,
                           const ProgramTexts& paths);

// The entries at a time when the timetable (as saved) has the PC off, which
// never run, each as "月曜日の2番目 (12:30)"; and the question that names them.
QStringList TimedRunsWhilePcOff(const RunTable& times, const Texts<kTimeBoxCount>& timetable,
                                TimeOfDay day_start);
QString PcOffQuestion(const QStringList& entries);


}  // namespace zetrin::editor
