/*
 * Date lines are filtered by their parsed date but carried as the text the file or the user gave,
 * so a kept line is never respelled. A page's lines are loaded, edited, and compared with the
 * loaded ones; only that difference is replayed on the section when the batch is applied. Today
 * comes in as a parameter, and today's own date still counts as current.
 */
#include "DateListEditing.h"

#include <QSet>
#include <algorithm>

#include "DateLists.h"
#include "EntryText.h"
#include "JapaneseHolidays.h"
#include "SettingsNames.h"
#include "TimeText.h"

namespace zetrin::editor {

namespace s = settings;

LoadedDateList LoadDateList(const ProfileImage& image, const QString& section, QDate today) {
  LoadedDateList list;
  for (const QString& text : s::DateListTexts(image, section)) {
    const auto date = ParseDate(text);
    if (!date)
      list.not_dates << text;
    else if (*date >= today)
      list.dates << text;
  }
  return list;
}

QString NotDatesNotice(const QString& section, const QStringList& not_dates) {
  // A byte the page cannot show (a 0x1A from a DOS copy) is named, or the
  // value would look like the date it is not.
  QStringList shown;
  for (const QString& text : not_dates) shown << ShownText(text);
  return QStringLiteral("%1の登録日に日付と認識できない値があります。\n%2\n"
                        "これらは読み込まず、第3面で日付を追加か削除して保存すると、ファイルからも消えます。")
      .arg(section, shown.join(QLatin1Char('\n')));
}

std::int16_t LastDateIndex(const QStringList& dates) {
  // Capped to fit 16 bits: no dates give -1, three give 2, and 32767 or more give 32766.
  return static_cast<std::int16_t>(std::min<qsizetype>(dates.size(), 32767) - 1);
}

QStringList TidyDates(const QStringList& lines, QDate today) {
  QStringList dates;
  for (const QString& line : lines) {
    if (line.isEmpty()) continue;
    const auto date = ParseDate(line);
    if (date && *date >= today) dates << line;
  }
  return dates;
}

QStringList WithNationalHolidays(const QStringList& lines, QDate today) {
  QSet<QDate> listed;
  // Compared as dates, not as text, so a holiday the user spelled differently is not added twice.
  for (const QString& line : lines) {
    if (const auto date = ParseDate(line)) listed.insert(*date);
  }
  QStringList result = lines;
  for (const holidays::Holiday& h : holidays::HolidaysBetween(today, QDate(today.year() + 1, 12, 31))) {
    if (!listed.contains(h.date)) result << FormatDate(h.date);
  }
  return result;
}

DateListChanges DateListChangesSince(const QStringList& loaded, const QStringList& now) {
  DateListChanges c;
  // Each match uses up one loaded entry, so duplicates count: loaded A, A, B against now A, C
  // gives added C and deleted A, B.
  QStringList rest = loaded;
  for (const QString& date : now) {
    if (const qsizetype at = rest.indexOf(date); at >= 0)
      rest.removeAt(at);
    else
      c.added << date;
  }
  c.deleted = rest;
  return c;
}

void MergeDateListChanges(ProfileBatch& batch, const QString& section, const DateListChanges& changes,
                          QDate today) {
  if (!changes.Any()) return;
  // Captured by value, because the batch may run this after the caller's arguments are gone.
  batch.Update([section, changes, today](ProfileImage& image) {
    QStringList dates;
    for (const QString& text : s::DateListTexts(image, section)) {
      const auto date = ParseDate(text);
      if (date && *date >= today) dates << text;
    }
    // Takes out one occurrence per deletion; a date already gone from the file is passed over.
    for (const QString& gone : changes.deleted)
      if (const qsizetype at = dates.indexOf(gone); at >= 0) dates.removeAt(at);
    dates << changes.added;
    if (dates.isEmpty()) {
      image.DeleteSection(section);
      return;
    }
    QStringList lines;
    for (qsizetype j = 0; j < dates.size(); ++j)
      lines << s::DateListKey(static_cast<int>(j + 1)) + QLatin1Char('=') + dates[j];
    image.ReplaceSection(section, lines);
  });
}

}  // namespace zetrin::editor
