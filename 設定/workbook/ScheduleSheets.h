#pragma once

// The two sheets of the schedule workbook on top of the BIFF8 image: the fixed
// part, written once into an empty workbook when the file is created, and the
// content areas, rewritten by every export ("予定表" A3:R65536 and
// "祝日不在設定日" A2:B65536). The first export runs both on an empty image;
// later ones run only the content on the image read from the file.

#include "Biff8Workbook.h"
#include "ScheduleWorkbook.h"

namespace zetrin::workbook {

// Column widths, in 1/256 of the default font's digit width with the cell
// padding included, as the spreadsheet stores a width set in characters.
std::uint16_t StoredColumnWidth(double characters);

// A workbook with the two sheets and their fixed formatting, and no content.
WorkbookImage NewScheduleWorkbook();

// The sheets the content goes to; -1 where a sheet is missing.
struct ScheduleSheets {
  int timetable = -1;
  int dates = -1;
};
ScheduleSheets FindScheduleSheets(const WorkbookImage& image);

// Whether the content areas can be cleared without breaking a formula that
// shares its parts with cells outside them.
bool ContentStandsOnItsOwn(const WorkbookImage& image, const ScheduleSheets& sheets);

// Rewrites both content areas from the input, with the consistency marks, and
// stores "予定表" as the active sheet with A3 selected.
void WriteScheduleContent(WorkbookImage& image, const ScheduleSheets& sheets, const ScheduleInput& input);

}  // namespace zetrin::workbook
