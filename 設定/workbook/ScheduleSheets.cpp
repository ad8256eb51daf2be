#include "ScheduleSheets.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "ConsistencyMarks.h"
#include "ScheduleLayout.h"

namespace zetrin::workbook {

namespace {

constexpr std::uint16_t kDefaultXf = 15;
constexpr int kLastRow = 65535;         // row 65536, from 0
constexpr int kTimetableColumns = 2 * settings::kDayClassCount;  // A..R
constexpr int kFormattedLastRow = 999;  // row 1000, from 0
constexpr std::uint16_t kRowHeight = 270;  // 13.5 pt, the default font's row
// The default font's widest digit in pixels, and the padding a column keeps.
constexpr double kDigitPixels = 8.0;
constexpr double kPaddingPixels = 5.0;

const std::u16string kDefaultFontName = u"ＭＳ Ｐゴシック";
const std::u16string kTimeFormat = u"h:mm";
// Japanese weekday names whatever language the spreadsheet program runs in.
const std::u16string kDateFormat = u"[$-411]yyyy/m/d(aaa)";

struct DayHeading {
  const char16_t* text;
  std::uint16_t fill;
};
constexpr std::array<DayHeading, settings::kDayClassCount> kHeadings{{
    {u"月曜日", kIcvLightTurquoise},
    {u"火曜日", kIcvLightTurquoise},
    {u"水曜日", kIcvLightTurquoise},
    {u"木曜日", kIcvLightTurquoise},
    {u"金曜日", kIcvLightTurquoise},
    {u"土曜日", kIcvRose},
    {u"日曜日", kIcvRose},
    {u"祝日", kIcvRose},
    {u"不在", kIcvLightYellow},
}};

std::u16string U16(const QString& s) { return s.toStdU16String(); }

// One change of a cell format; unset fields stay as they are.
struct XfEdit {
  std::optional<HAlign> align;
  std::optional<std::u16string> format;
  std::optional<std::uint16_t> fill;
  std::optional<std::array<Line, 4>> borders;  // left, right, top, bottom
  std::optional<std::uint16_t> font_colour;
};

// Derives formats from existing ones, remembering each answer: the same change
// is made to thousands of cells that share a handful of formats.
class XfDeriver {
 public:
  explicit XfDeriver(Globals& globals) : g_(globals) {}

  std::uint16_t Apply(std::uint16_t base, const XfEdit& edit, int edit_id) {
    const std::uint32_t key = static_cast<std::uint32_t>(edit_id) << 16 | base;
    // Cells side by side mostly share their format: ask the table only on a change.
    if (key == last_key_) return last_index_;
    last_key_ = key;
    if (auto it = memo_.find(key); it != memo_.end()) return last_index_ = it->second;
    XfData xf = g_.XfAt(base);
    if (xf.IsStyle()) xf = g_.XfAt(kDefaultXf);  // a cell never points at a style format
    if (edit.align) {
      xf.SetHorizontal(*edit.align);
      xf.MarkUsed(XfData::kUsedAlign);
    }
    if (edit.format) {
      xf.SetFormat(g_.FormatIndex(*edit.format));
      xf.MarkUsed(XfData::kUsedNumber);
    }
    if (edit.fill) xf.SetSolidFill(*edit.fill);
    if (edit.borders) xf.SetBorders((*edit.borders)[0], (*edit.borders)[1], (*edit.borders)[2], (*edit.borders)[3]);
    if (edit.font_colour) {
      FontData font = g_.FontAt(xf.Font());
      if (font.Colour() != *edit.font_colour) {
        font.SetColour(*edit.font_colour);
        xf.SetFont(g_.AddFont(font));
      }
      xf.MarkUsed(XfData::kUsedFont);
    }
    std::uint16_t index = g_.AddXf(xf);
    if (index == 0xFFFF) index = base;  // the format table is full: the cell keeps its format
    memo_.emplace(key, index);
    return last_index_ = index;
  }

  // Edits that are not used often enough to deserve a number of their own.
  std::uint16_t Once(std::uint16_t base, const XfEdit& edit) { return Apply(base, edit, next_once_++); }

 private:
  Globals& g_;
  std::unordered_map<std::uint32_t, std::uint16_t> memo_;
  std::uint32_t last_key_ = 0;  // no edit has the id 0
  std::uint16_t last_index_ = 0;
  int next_once_ = 1000;
};

enum EditId { kClearTimetable = 1, kClearDates, kLeft, kRight, kRed, kDateBox, kBlockBase = 100 };

constexpr std::array<Line, 4> kThinBox{Line::kThin, Line::kThin, Line::kThin, Line::kThin};
constexpr std::array<Line, 4> kNoLines{Line::kNone, Line::kNone, Line::kNone, Line::kNone};

// ---- the empty workbook ----

std::vector<Record> EmptyGlobals() {
  std::vector<Record> r{Bof(kBofGlobals), InterfaceHdr(), Mms(), InterfaceEnd(), WriteAccess(u"Zetrin"), CodePage(),
                        Dsf(), TabId(2), FnGroupCount(), WindowProtect(), Protect(), Password(), Prot4Rev(),
                        Prot4RevPass(), Window1(0), Backup(), HideObj(), DateMode(), Precision(), RefreshAll(),
                        BookBool()};
  for (int i = 0; i < 5; ++i) r.push_back(Font(220, kIcvAutoFont, kDefaultFontName, 128, 3));
  // Fifteen style formats, the default cell format, and the five built-in
  // number styles the spreadsheet programs expect.
  XfData style;
  style.raw = {0, 0, 0, 0, 0xF5, 0xFF, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
  r.push_back(Xf(style));
  XfData outline_style = style;
  outline_style.raw[9] = 0xF4;
  for (int i = 1; i < 15; ++i) r.push_back(Xf(outline_style));
  XfData cell = style;
  cell.raw[4] = 0x01;
  cell.raw[5] = 0x00;
  r.push_back(Xf(cell));
  const std::array<std::pair<std::uint16_t, std::uint8_t>, 5> number_styles{{{43, 3}, {41, 6}, {44, 4}, {42, 7}, {9, 5}}};
  for (const auto& [format, id] : number_styles) {
    XfData s = style;
    s.SetFormat(format);
    s.raw[9] = 0xF8;
    r.push_back(Xf(s));
  }
  r.push_back(BuiltinStyle(0, 0));  // Normal
  for (std::size_t i = 0; i < number_styles.size(); ++i)
    r.push_back(BuiltinStyle(static_cast<std::uint16_t>(16 + i), number_styles[i].second));
  r.push_back(UsesElfs());
  r.push_back(BoundSheet(0, U16(kTimetableSheetName)));
  r.push_back(BoundSheet(0, U16(kDatesSheetName)));
  r.push_back(Country());
  r.push_back(Eof());
  return r;
}

std::vector<Record> EmptySheet() {
  return {Bof(kBofWorksheet), CalcMode(), CalcCount(), RefMode(), Iteration(), Delta(), SaveRecalc(),
          PrintHeaders(), PrintGridlines(), GridSet(), Guts(), DefaultRowHeight(kRowHeight), WsBool(),
          DefColWidth(8), Dimensions(0, 0, 0, 0), Window2(false), Selection(3, 0, 0, CellRange{}), Eof()};
}

void FixTimetable(Sheet& sheet, XfDeriver& xf) {
  const std::uint16_t last_col = kTimetableColumns - 1;
  // Title row and headings: centred, boxed, filled; each pair of row 2 merged.
  const std::uint16_t title = xf.Once(kDefaultXf, {HAlign::kCentre, {}, kIcvLightGreen, kThinBox, {}});
  for (std::uint16_t c = 0; c <= last_col; ++c) sheet.Ensure(0, c).xf = title;
  sheet.AddMerge({0, 0, 0, last_col});
  for (int d = 0; d < settings::kDayClassCount; ++d) {
    const std::uint16_t heading = xf.Once(kDefaultXf, {HAlign::kCentre, {}, kHeadings[d].fill, kThinBox, {}});
    const auto c = static_cast<std::uint16_t>(2 * d);
    sheet.Ensure(1, c).xf = heading;
    sheet.Ensure(1, c + 1).xf = heading;
    sheet.AddMerge({1, 1, c, static_cast<std::uint16_t>(c + 1)});
    sheet.SetColumns(c, c, StoredColumnWidth(8.5), kDefaultXf);
    sheet.SetColumns(c + 1, c + 1, StoredColumnWidth(12), kDefaultXf);
  }
  // The rows the timetable grows into: times shown h:mm, left-aligned.
  const std::uint16_t body = xf.Once(kDefaultXf, {HAlign::kLeft, kTimeFormat, {}, {}, {}});
  for (std::uint16_t r = 2; r <= kFormattedLastRow; ++r) sheet.FormatRun(r, 0, last_col, body);
}

void FixDates(Sheet& sheet, XfDeriver& xf) {
  const std::uint16_t column = xf.Once(kDefaultXf, {HAlign::kCentre, kDateFormat, {}, {}, {}});
  sheet.SetColumns(0, 1, StoredColumnWidth(20), column);
  sheet.Ensure(0, 0).xf = xf.Once(column, {{}, {}, kIcvRose, kThinBox, {}});
  sheet.Ensure(0, 1).xf = xf.Once(column, {{}, {}, kIcvLightYellow, kThinBox, {}});
}

// ---- the content ----

void ClearArea(Sheet& sheet, int last_col, XfDeriver& xf, const XfEdit& edit, int edit_id, std::uint16_t first_row) {
  // A row formatted as a whole shows its format in cells without a record of
  // their own: give those cells records first, so that clearing reaches them.
  for (auto it = sheet.Rows().lower_bound(first_row); it != sheet.Rows().end(); ++it) {
    const std::optional<Record>& row = it->second.record;
    if (!row || row->data.size() < 16 || !(GetU16(row->data, 12) & 0x0080)) continue;
    for (int c = 0; c <= last_col; ++c) sheet.Ensure(it->second, static_cast<std::uint16_t>(c));
  }
  for (auto it = sheet.Rows().lower_bound(first_row); it != sheet.Rows().end(); ++it) {
    for (Cell& c : it->second.cells) {
      if (c.col > last_col) break;
      c.MakeBlank();
      c.xf = xf.Apply(c.xf, edit, edit_id);
    }
  }
}

void SetText(Globals& g, Cell& cell, const std::u16string& text) { cell.SetSst(g.InternString(text)); }

void FillTimetable(WorkbookImage& image, Sheet& sheet, XfDeriver& xf, const ScheduleInput& input) {
  ClearArea(sheet, kTimetableColumns - 1, xf, {{}, {}, {}, kNoLines, kIcvAutoFont}, kClearTimetable, 2);

  const DayColumns columns = BuildDayColumns(input);
  std::size_t longest = 0;
  for (const DayColumn& c : columns) longest = std::max(longest, c.size());
  // The last row of every block, from 0: row E = 2N + 3 counted from 1.
  const int last_row = static_cast<int>(2 * longest + 2);

  for (int d = 0; d < settings::kDayClassCount; ++d) {
    const auto time_col = static_cast<std::uint16_t>(2 * d);
    for (std::size_t k = 0; k < columns[d].size(); ++k) {
      const DayEntry& e = columns[d][k];
      const auto row = static_cast<std::uint16_t>(3 + 2 * k);
      Cell& time = sheet.Ensure(row, time_col);
      time.SetNumber(e.time.Seconds() / static_cast<double>(TimeOfDay::kSecondsPerDay));
      const bool start_or_end = e.label == kStartLabel || e.label == kEndLabel;
      time.xf = xf.Apply(time.xf, {start_or_end ? HAlign::kLeft : HAlign::kRight, {}, {}, {}, {}},
                         start_or_end ? kLeft : kRight);
      // An unnamed program leaves its label cell empty, as typing nothing would.
      if (!e.label.isEmpty()) SetText(image.globals, sheet.Ensure(row, time_col + 1), U16(e.label));
    }
    // The block: thin outside, hairlines inside.
    for (int r = 2; r <= last_row; ++r) {
      SheetRow& row = sheet.RowAt(static_cast<std::uint16_t>(r));
      for (int side = 0; side < 2; ++side) {
        const std::array<Line, 4> lines{side == 0 ? Line::kThin : Line::kHair, side == 1 ? Line::kThin : Line::kHair,
                                        r == 2 ? Line::kThin : Line::kHair, r == last_row ? Line::kThin : Line::kHair};
        const int id = kBlockBase + side * 4 + (r == 2 ? 1 : 0) + (r == last_row ? 2 : 0);
        Cell& c = sheet.Ensure(row, static_cast<std::uint16_t>(time_col + side));
        c.xf = xf.Apply(c.xf, {{}, {}, {}, lines, {}}, id);
      }
    }
  }

  const DayMarks marks = ComputeMarks(columns, DayStartTime(input.day_start_text));
  for (int d = 0; d < settings::kDayClassCount; ++d) {
    for (std::size_t k = 0; k < marks[d].size(); ++k) {
      if (!marks[d][k]) continue;
      Cell& c = sheet.Ensure(static_cast<std::uint16_t>(3 + 2 * k), static_cast<std::uint16_t>(2 * d));
      c.xf = xf.Apply(c.xf, {{}, {}, {}, {}, kIcvRed}, kRed);
    }
  }
}

void FillDates(WorkbookImage& image, Sheet& sheet, XfDeriver& xf, const ScheduleInput& input) {
  ClearArea(sheet, 1, xf, {{}, {}, {}, kNoLines, {}}, kClearDates, 1);
  const QDate epoch(1899, 12, 30);  // day 0 of the 1900 date system, as the spreadsheets count
  const std::array<const QStringList*, 2> lists{&input.holiday_dates, &input.absence_dates};
  qsizetype longest = 0;
  for (int col = 0; col < 2; ++col) {
    const QStringList& list = *lists[col];
    longest = std::max(longest, list.size());
    for (qsizetype i = 0; i < list.size() && i < kLastRow; ++i) {
      Cell& c = sheet.Ensure(static_cast<std::uint16_t>(1 + i), static_cast<std::uint16_t>(col));
      if (const std::optional<QDate> date = ParseDate(list[i])) {
        c.SetNumber(static_cast<double>(epoch.daysTo(*date)));
      } else {
        SetText(image.globals, c, U16(list[i]));
      }
    }
  }
  for (qsizetype i = 0; i < longest && i < kLastRow; ++i) {
    for (std::uint16_t col = 0; col < 2; ++col) {
      Cell& c = sheet.Ensure(static_cast<std::uint16_t>(1 + i), col);
      c.xf = xf.Apply(c.xf, {{}, {}, {}, kThinBox, {}}, kDateBox);
    }
  }
}

// Whether a formula's shared parts (shared formula, array, data table) reach
// from the area into cells outside it or the other way round.
bool SharesAcrossTheEdge(const Sheet& sheet, std::uint16_t first_row, int last_col) {
  for (auto it = sheet.Rows().lower_bound(first_row); it != sheet.Rows().end(); ++it) {
    for (const Cell& c : it->second.cells) {
      if (c.col > last_col) break;
      for (const Record& a : c.attached) {
        if (a.sid != sid::kShrFmla && a.sid != sid::kArray && a.sid != sid::kTable) continue;
        if (a.data.size() < 6) return true;
        if (GetU16(a.data, 0) < first_row || a.data[5] > last_col) return true;
      }
    }
  }
  return false;
}

}  // namespace

bool ContentStandsOnItsOwn(const WorkbookImage& image, const ScheduleSheets& sheets) {
  return !SharesAcrossTheEdge(*image.sheets[sheets.timetable].sheet, 2, kTimetableColumns - 1) &&
         !SharesAcrossTheEdge(*image.sheets[sheets.dates].sheet, 1, 1);
}

std::uint16_t StoredColumnWidth(double characters) {
  return static_cast<std::uint16_t>(std::lround((characters * kDigitPixels + kPaddingPixels) / kDigitPixels * 256));
}

WorkbookImage NewScheduleWorkbook() {
  // The empty workbook is built from records and read back like any file, so
  // the first export and every later one run through the same reader and writer.
  std::optional<Globals> globals = Globals::Parse(EmptyGlobals(), nullptr);
  WorkbookImage image{std::move(*globals), {}};
  for (int i = 0; i < 2; ++i) image.sheets.push_back({Sheet::Parse(EmptySheet()), {}});
  XfDeriver xf(image.globals);
  Sheet& timetable = *image.sheets[0].sheet;
  FixTimetable(timetable, xf);
  SetText(image.globals, timetable.Ensure(0, 0), u"Zetrin 予定表");
  for (int d = 0; d < settings::kDayClassCount; ++d)
    SetText(image.globals, timetable.Ensure(1, static_cast<std::uint16_t>(2 * d)), kHeadings[d].text);
  Sheet& dates = *image.sheets[1].sheet;
  FixDates(dates, xf);
  SetText(image.globals, dates.Ensure(0, 0), u"祝日設定日");
  SetText(image.globals, dates.Ensure(0, 1), u"不在設定日");
  return image;
}

ScheduleSheets FindScheduleSheets(const WorkbookImage& image) {
  return {image.FindWorksheet(U16(kTimetableSheetName)), image.FindWorksheet(U16(kDatesSheetName))};
}

void WriteScheduleContent(WorkbookImage& image, const ScheduleSheets& sheets, const ScheduleInput& input) {
  XfDeriver xf(image.globals);
  Sheet& timetable = *image.sheets[sheets.timetable].sheet;
  Sheet& dates = *image.sheets[sheets.dates].sheet;
  timetable.SetOwned(true);
  dates.SetOwned(true);
  FillTimetable(image, timetable, xf, input);
  FillDates(image, dates, xf, input);
  image.SetActiveSheet(sheets.timetable);
  timetable.SetSelection(2, 0);
  CompactStrings(image);
}

}  // namespace zetrin::workbook
