#pragma once

// The whole "Workbook" stream: the globals and one substream per sheet. Sheets
// other than worksheets (charts, modules) are carried over record for record.

#include <optional>
#include <string>
#include <vector>

#include "Biff8Globals.h"
#include "Biff8Sheet.h"

namespace zetrin::workbook {

struct Substream {
  std::optional<Sheet> sheet;  // worksheets and macro sheets
  std::vector<Record> raw;     // any other kind, unchanged
};

struct WorkbookImage {
  Globals globals;
  std::vector<Substream> sheets;  // in the order of the sheet list

  // The worksheet of that name, or -1.
  int FindWorksheet(const std::u16string& name) const;
  // The one sheet shown and selected when the file is opened.
  void SetActiveSheet(int index);
};

std::optional<WorkbookImage> ParseWorkbookStream(const Bytes& stream, ReadFault* fault);
// Drops shared strings that no cell uses any more and renumbers the cells.
void CompactStrings(WorkbookImage& image);
Bytes SerializeWorkbookStream(const WorkbookImage& image);

}  // namespace zetrin::workbook
