#pragma once

// BIFF8 records: their identifiers, one small function per record that the
// workbook writes, and the two records whose fields the content update edits
// (cell formats and fonts). A record is its identifier and its data; the
// four-byte header is added when the stream is assembled.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Biff8Bytes.h"

namespace zetrin::workbook {

struct Record {
  std::uint16_t sid = 0;
  Bytes data;
  bool operator==(const Record&) const = default;
};

// The largest data part of one record; longer contents go on in CONTINUE records.
inline constexpr std::size_t kMaxRecordData = 8224;

namespace sid {
inline constexpr std::uint16_t kFormula = 0x0006;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kCalcCount = 0x000C;
inline constexpr std::uint16_t kCalcMode = 0x000D;
inline constexpr std::uint16_t kPrecision = 0x000E;
inline constexpr std::uint16_t kRefMode = 0x000F;
inline constexpr std::uint16_t kDelta = 0x0010;
inline constexpr std::uint16_t kIteration = 0x0011;
inline constexpr std::uint16_t kProtect = 0x0012;
inline constexpr std::uint16_t kPassword = 0x0013;
inline constexpr std::uint16_t kWindowProtect = 0x0019;
inline constexpr std::uint16_t kSelection = 0x001D;
inline constexpr std::uint16_t kDateMode = 0x0022;
inline constexpr std::uint16_t kPrintHeaders = 0x002A;
inline constexpr std::uint16_t kPrintGridlines = 0x002B;
inline constexpr std::uint16_t kFilePass = 0x002F;
inline constexpr std::uint16_t kFont = 0x0031;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kWindow1 = 0x003D;
inline constexpr std::uint16_t kBackup = 0x0040;
inline constexpr std::uint16_t kPane = 0x0041;
inline constexpr std::uint16_t kCodePage = 0x0042;
inline constexpr std::uint16_t kDefColWidth = 0x0055;
inline constexpr std::uint16_t kSaveRecalc = 0x005F;
inline constexpr std::uint16_t kObjProtect = 0x0063;
inline constexpr std::uint16_t kGuts = 0x0080;
inline constexpr std::uint16_t kWsBool = 0x0081;
inline constexpr std::uint16_t kGridSet = 0x0082;
inline constexpr std::uint16_t kBoundSheet = 0x0085;
inline constexpr std::uint16_t kCountry = 0x008C;
inline constexpr std::uint16_t kHideObj = 0x008D;
inline constexpr std::uint16_t kFnGroupCount = 0x009C;
inline constexpr std::uint16_t kMulRk = 0x00BD;
inline constexpr std::uint16_t kMulBlank = 0x00BE;
inline constexpr std::uint16_t kMms = 0x00C1;
inline constexpr std::uint16_t kRString = 0x00D6;
inline constexpr std::uint16_t kDbCell = 0x00D7;
inline constexpr std::uint16_t kBookBool = 0x00DA;
inline constexpr std::uint16_t kScenProtect = 0x00DD;
inline constexpr std::uint16_t kXf = 0x00E0;
inline constexpr std::uint16_t kInterfaceHdr = 0x00E1;
inline constexpr std::uint16_t kInterfaceEnd = 0x00E2;
inline constexpr std::uint16_t kMergedCells = 0x00E5;
inline constexpr std::uint16_t kSst = 0x00FC;
inline constexpr std::uint16_t kLabelSst = 0x00FD;
inline constexpr std::uint16_t kExtSst = 0x00FF;
inline constexpr std::uint16_t kTabId = 0x013D;
inline constexpr std::uint16_t kUsesElfs = 0x0160;
inline constexpr std::uint16_t kDsf = 0x0161;
inline constexpr std::uint16_t kProt4Rev = 0x01AF;
inline constexpr std::uint16_t kRefreshAll = 0x01B7;
inline constexpr std::uint16_t kProt4RevPass = 0x01BC;
inline constexpr std::uint16_t kDimensions = 0x0200;
inline constexpr std::uint16_t kBlank = 0x0201;
inline constexpr std::uint16_t kNumber = 0x0203;
inline constexpr std::uint16_t kLabel = 0x0204;
inline constexpr std::uint16_t kBoolErr = 0x0205;
inline constexpr std::uint16_t kString = 0x0207;
inline constexpr std::uint16_t kRow = 0x0208;
inline constexpr std::uint16_t kIndex = 0x020B;
inline constexpr std::uint16_t kArray = 0x0221;
inline constexpr std::uint16_t kDefaultRowHeight = 0x0225;
inline constexpr std::uint16_t kTable = 0x0236;
inline constexpr std::uint16_t kWindow2 = 0x023E;
inline constexpr std::uint16_t kRk = 0x027E;
inline constexpr std::uint16_t kStyle = 0x0293;
inline constexpr std::uint16_t kFormat = 0x041E;
inline constexpr std::uint16_t kShrFmla = 0x04BC;
inline constexpr std::uint16_t kBof = 0x0809;
}  // namespace sid

// BOF substream types.
inline constexpr std::uint16_t kBofGlobals = 0x0005;
inline constexpr std::uint16_t kBofWorksheet = 0x0010;
inline constexpr std::uint16_t kBofChart = 0x0020;
inline constexpr std::uint16_t kBofMacroSheet = 0x0040;
inline constexpr std::uint16_t kBiff8Version = 0x0600;

// Palette entries (icv): the spreadsheet's ColorIndex n is entry n + 7.
inline constexpr std::uint16_t kIcvRed = 0x0A;             // ColorIndex 3
inline constexpr std::uint16_t kIcvLightTurquoise = 0x29;  // 34
inline constexpr std::uint16_t kIcvLightGreen = 0x2A;      // 35
inline constexpr std::uint16_t kIcvLightYellow = 0x2B;     // 36
inline constexpr std::uint16_t kIcvRose = 0x2D;            // 38
inline constexpr std::uint16_t kIcvAutoBorder = 0x40;      // system window text
inline constexpr std::uint16_t kIcvAutoBack = 0x41;        // system window background
inline constexpr std::uint16_t kIcvAutoFont = 0x7FFF;      // "automatic" font colour

// Cell border styles.
enum class Line : std::uint8_t { kNone = 0, kThin = 1, kHair = 7 };
// Horizontal alignment.
enum class HAlign : std::uint8_t { kGeneral = 0, kLeft = 1, kCentre = 2, kRight = 3 };

// One XF (cell or style format), its 20 bytes split into the fields we edit.
// Everything we do not model (protection, rotation, indent, diagonals, ...) is
// kept in place in the raw bytes.
struct XfData {
  std::array<std::uint8_t, 20> raw{};

  std::uint16_t Font() const { return Get16(0); }
  void SetFont(std::uint16_t ifnt) { Set16(0, ifnt); }
  std::uint16_t Format() const { return Get16(2); }
  void SetFormat(std::uint16_t ifmt) { Set16(2, ifmt); }
  bool IsStyle() const { return (raw[4] & 0x04) != 0; }
  HAlign Horizontal() const { return static_cast<HAlign>(raw[6] & 0x07); }
  void SetHorizontal(HAlign a) { raw[6] = static_cast<std::uint8_t>((raw[6] & ~0x07) | static_cast<int>(a)); }
  Line Left() const { return static_cast<Line>(raw[10] & 0x0F); }
  Line Right() const { return static_cast<Line>(raw[10] >> 4); }
  Line Top() const { return static_cast<Line>(raw[11] & 0x0F); }
  Line Bottom() const { return static_cast<Line>(raw[11] >> 4); }
  // Sets the four edges with automatic line colour; kNone everywhere removes them.
  void SetBorders(Line left, Line right, Line top, Line bottom);
  // A solid fill with one palette colour.
  void SetSolidFill(std::uint16_t icv);
  std::uint8_t FillPattern() const { return raw[17] >> 2; }
  std::uint16_t FillColour() const { return Get16(18) & 0x7F; }
  // The "attribute differs from its style" flags of a cell XF.
  void MarkUsed(std::uint8_t bits) { raw[9] |= bits; }
  static constexpr std::uint8_t kUsedNumber = 0x04, kUsedFont = 0x08, kUsedAlign = 0x10,
                                kUsedBorder = 0x20, kUsedFill = 0x40;

  std::uint16_t Get16(int at) const { return static_cast<std::uint16_t>(raw[at] | (raw[at + 1] << 8)); }
  void Set16(int at, std::uint16_t v) {
    raw[at] = static_cast<std::uint8_t>(v);
    raw[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  bool operator==(const XfData&) const = default;
};

// A FONT record's data; only the colour is edited, the rest is kept as read.
struct FontData {
  Bytes raw;
  std::uint16_t Colour() const { return raw.size() >= 6 ? GetU16(raw, 4) : kIcvAutoFont; }
  void SetColour(std::uint16_t icv) {
    if (raw.size() >= 6) PutU16(raw, 4, icv);
  }
  bool operator==(const FontData&) const = default;
};

// Text as BIFF8 stores it: 8-bit when every character fits, else UTF-16LE.
void AppendUnicodeString(ByteWriter& w, const std::u16string& text, bool short_length);

// ---- workbook globals ----
Record Bof(std::uint16_t substream_type);
Record Eof();
Record InterfaceHdr();
Record Mms();
Record InterfaceEnd();
Record WriteAccess(const std::u16string& user);
Record CodePage();
Record Dsf();
Record TabId(int sheet_count);
Record FnGroupCount();
Record WindowProtect();
Record Protect();
Record Password();
Record Prot4Rev();
Record Prot4RevPass();
Record Window1(std::uint16_t active_sheet);
Record Backup();
Record HideObj();
Record DateMode();
Record Precision();
Record RefreshAll();
Record BookBool();
Record Font(std::uint16_t height_twips, std::uint16_t icv, const std::u16string& name, std::uint8_t charset,
            std::uint8_t family);
Record Format(std::uint16_t index, const std::u16string& code);
Record Xf(const XfData& xf);
Record BuiltinStyle(std::uint16_t xf_index, std::uint8_t builtin_id);
Record UsesElfs();
// lbPlyPos is patched once the sheet's position is known.
Record BoundSheet(std::uint32_t position, const std::u16string& name);
Record Country();

// ---- worksheets ----
Record CalcMode();
Record CalcCount();
Record RefMode();
Record Iteration();
Record Delta();
Record SaveRecalc();
Record PrintHeaders();
Record PrintGridlines();
Record GridSet();
Record Guts();
Record DefaultRowHeight(std::uint16_t twips);
Record WsBool();
Record DefColWidth(std::uint16_t chars);
// Columns first..last (from 0), width in 1/256 of the default font's digit width.
Record ColInfo(std::uint16_t first, std::uint16_t last, std::uint16_t width, std::uint16_t xf);
Record Dimensions(std::uint32_t first_row, std::uint32_t last_row_plus1, std::uint16_t first_col,
                  std::uint16_t last_col_plus1);
Record Row(std::uint16_t row, std::uint16_t first_col, std::uint16_t last_col_plus1, std::uint16_t height_twips);
Record Blank(std::uint16_t row, std::uint16_t col, std::uint16_t xf);
Record MulBlank(std::uint16_t row, std::uint16_t first_col, const std::vector<std::uint16_t>& xfs);
Record Number(std::uint16_t row, std::uint16_t col, std::uint16_t xf, double value);
Record LabelSst(std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint32_t sst_index);
// The INDEX's DBCELL positions and DEFCOLWIDTH position are absolute stream offsets.
Record Index(std::uint32_t first_row, std::uint32_t last_row_plus1, std::uint32_t defcolwidth_pos,
             const std::vector<std::uint32_t>& dbcell_pos);
Record DbCell(std::uint32_t to_first_row, const std::vector<std::uint16_t>& cell_offsets);
inline constexpr std::uint16_t kWindow2Selected = 0x0200;
inline constexpr std::uint16_t kWindow2Active = 0x0400;
Record Window2(bool active);
struct CellRange {
  std::uint16_t first_row = 0, last_row = 0, first_col = 0, last_col = 0;
  bool Contains(std::uint16_t r, std::uint16_t c) const {
    return r >= first_row && r <= last_row && c >= first_col && c <= last_col;
  }
  bool operator==(const CellRange&) const = default;
};
// Pane 3 is the only pane of a window that is not split.
Record Selection(std::uint8_t pane, std::uint16_t row, std::uint16_t col, const CellRange& range);
// One record holds at most 1026 ranges; more take further records.
std::vector<Record> MergedCells(const std::vector<CellRange>& ranges);

}  // namespace zetrin::workbook
