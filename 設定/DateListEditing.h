#pragma once

// The editor's two date lists ("祝日", "不在"): reading them from the file
// (dates from today on; lines that hold no date set apart to be told), tidying
// what page 3 shows, adding the national holidays, and applying the page's
// changes to the lists as they stand in the file at the time of the save.

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "ProfileFile.h"

namespace zetrin::editor {

struct LoadedDateList {
  QStringList dates;      // the dates from today on, in file order
  QStringList not_dates;  // the lines that hold no date
};
LoadedDateList LoadDateList(const ProfileImage& image, const QString& section, QDate today);
// Tells of the lines without a date, which the next save of page 3 drops.
QString NotDatesNotice(const QString& section, const QStringList& not_dates);

// The index of a list's last date as the module keeps it (-1 for none).
std::int16_t LastDateIndex(const QStringList& dates);

// The lines that hold a date from today on, in their order.
QStringList TidyDates(const QStringList& lines, QDate today);

// The lines with the national holidays from today to the end of next year that
// they lack appended, in date order.
QStringList WithNationalHolidays(const QStringList& lines, QDate today);

// What the user did to a list since it was loaded: the dates of now that were
// not there (added), and those of then that are gone (deleted), as many times as
// they were added or deleted.
struct DateListChanges {
  QStringList added, deleted;
  bool Any() const { return !added.isEmpty() || !deleted.isEmpty(); }
};
DateListChanges DateListChangesSince(const QStringList& loaded, const QStringList& now);

// Adds to the batch the changes applied to the section as the file holds it
// then (past dates and lines without a date dropped, renumbered from 1; an
// emptied list loses its section). Nothing for a list without changes.
void MergeDateListChanges(ProfileBatch& batch, const QString& section, const DateListChanges& changes,
                          QDate today);

}  // namespace zetrin::editor
