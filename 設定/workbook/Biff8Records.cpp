#include "Biff8Records.h"

#include <algorithm>

namespace zetrin::workbook {

namespace {

Record Make(std::uint16_t sid, ByteWriter& w) { return Record{sid, w.Take()}; }

Record U16Record(std::uint16_t sid, std::uint16_t value) {
  ByteWriter w;
  w.U16(value);
  return Make(sid, w);
}

bool FitsEightBit(const std::u16string& s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x100; });
}

}  // namespace

void XfData::SetBorders(Line left, Line right, Line top, Line bottom) {
  auto icv = [](Line l) -> std::uint32_t { return l == Line::kNone ? 0 : kIcvAutoBorder; };
  auto u32 = [this](int at) {
    return static_cast<std::uint32_t>(raw[at]) | static_cast<std::uint32_t>(raw[at + 1]) << 8 |
           static_cast<std::uint32_t>(raw[at + 2]) << 16 | static_cast<std::uint32_t>(raw[at + 3]) << 24;
  };
  std::uint32_t b1 = u32(10);
  std::uint32_t b2 = u32(14);
  b1 &= 0xC0000000u;  // the diagonal flags stay
  b1 |= static_cast<std::uint32_t>(left) | static_cast<std::uint32_t>(right) << 4 |
        static_cast<std::uint32_t>(top) << 8 | static_cast<std::uint32_t>(bottom) << 12 | icv(left) << 16 |
        icv(right) << 23;
  b2 &= ~0x3FFFu;  // top and bottom colours; diagonal and fill stay
  b2 |= icv(top) | icv(bottom) << 7;
  for (int i = 0; i < 4; ++i) {
    raw[10 + i] = static_cast<std::uint8_t>(b1 >> (8 * i));
    raw[14 + i] = static_cast<std::uint8_t>(b2 >> (8 * i));
  }
  MarkUsed(kUsedBorder);
}

void XfData::SetSolidFill(std::uint16_t icv) {
  raw[17] = static_cast<std::uint8_t>((raw[17] & 0x03) | (1 << 2));
  const std::uint16_t keep = Get16(18) & 0xC000;
  Set16(18, static_cast<std::uint16_t>(keep | (icv & 0x7F) | (kIcvAutoBack << 7)));
  MarkUsed(kUsedFill);
}

void AppendUnicodeString(ByteWriter& w, const std::u16string& text, bool short_length) {
  if (short_length) {
    w.U8(static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 255)));
  } else {
    w.U16(static_cast<std::uint16_t>(text.size()));
  }
  const std::size_t n = short_length ? std::min<std::size_t>(text.size(), 255) : text.size();
  if (FitsEightBit(text)) {
    w.U8(0x00);
    for (std::size_t i = 0; i < n; ++i) w.U8(static_cast<std::uint8_t>(text[i]));
  } else {
    w.U8(0x01);
    for (std::size_t i = 0; i < n; ++i) w.U16(static_cast<std::uint16_t>(text[i]));
  }
}

Record Bof(std::uint16_t substream_type) {
  ByteWriter w;
  // Build and year of the format version we write; the history flags stay empty
  // and the lowest version that can read the file is BIFF8.
  w.U16(kBiff8Version).U16(substream_type).U16(0x0DBB).U16(0x07CC).U32(0).U32(0x00000006);
  return Make(sid::kBof, w);
}

Record Eof() { return Record{sid::kEof, {}}; }
Record InterfaceHdr() { return U16Record(sid::kInterfaceHdr, 0x04B0); }
Record Mms() { return U16Record(sid::kMms, 0x0000); }
Record InterfaceEnd() { return Record{sid::kInterfaceEnd, {}}; }

Record WriteAccess(const std::u16string& user) {
  ByteWriter w;
  AppendUnicodeString(w, user.substr(0, 54), false);
  // The record is always 112 bytes, padded with spaces.
  while (w.buf().size() < 112) w.U8(0x20);
  w.buf().resize(112);
  return Make(0x005C, w);
}

Record CodePage() { return U16Record(sid::kCodePage, 1200); }  // UTF-16
Record Dsf() { return U16Record(sid::kDsf, 0); }

Record TabId(int sheet_count) {
  ByteWriter w;
  for (int i = 1; i <= sheet_count; ++i) w.U16(static_cast<std::uint16_t>(i));
  return Make(sid::kTabId, w);
}

Record FnGroupCount() { return U16Record(sid::kFnGroupCount, 14); }
Record WindowProtect() { return U16Record(sid::kWindowProtect, 0); }
Record Protect() { return U16Record(sid::kProtect, 0); }
Record Password() { return U16Record(sid::kPassword, 0); }
Record Prot4Rev() { return U16Record(sid::kProt4Rev, 0); }
Record Prot4RevPass() { return U16Record(sid::kProt4RevPass, 0); }

Record Window1(std::uint16_t active_sheet) {
  ByteWriter w;
  // Position and size in twips, scroll bars and sheet tabs shown, one selected tab.
  w.U16(0x0000).U16(0x0000).U16(0x4000).U16(0x2000).U16(0x0038).U16(active_sheet).U16(0).U16(1).U16(600);
  return Make(sid::kWindow1, w);
}

Record Backup() { return U16Record(sid::kBackup, 0); }
Record HideObj() { return U16Record(sid::kHideObj, 0); }
Record DateMode() { return U16Record(sid::kDateMode, 0); }  // dates count from 1900
Record Precision() { return U16Record(sid::kPrecision, 1); }
Record RefreshAll() { return U16Record(sid::kRefreshAll, 0); }
Record BookBool() { return U16Record(sid::kBookBool, 0); }

Record Font(std::uint16_t height_twips, std::uint16_t icv, const std::u16string& name, std::uint8_t charset,
            std::uint8_t family) {
  ByteWriter w;
  w.U16(height_twips).U16(0).U16(icv).U16(400).U16(0).U8(0).U8(family).U8(charset).U8(0);
  AppendUnicodeString(w, name, true);
  return Make(sid::kFont, w);
}

Record Format(std::uint16_t index, const std::u16string& code) {
  ByteWriter w;
  w.U16(index);
  AppendUnicodeString(w, code, false);
  return Make(sid::kFormat, w);
}

Record Xf(const XfData& xf) { return Record{sid::kXf, Bytes(xf.raw.begin(), xf.raw.end())}; }

Record BuiltinStyle(std::uint16_t xf_index, std::uint8_t builtin_id) {
  ByteWriter w;
  w.U16(static_cast<std::uint16_t>(0x8000 | xf_index)).U8(builtin_id).U8(0xFF);
  return Make(sid::kStyle, w);
}

Record UsesElfs() { return U16Record(sid::kUsesElfs, 0); }

Record BoundSheet(std::uint32_t position, const std::u16string& name) {
  ByteWriter w;
  w.U32(position).U8(0).U8(0);  // visible worksheet
  AppendUnicodeString(w, name, true);
  return Make(sid::kBoundSheet, w);
}

Record Country() {
  ByteWriter w;
  w.U16(81).U16(81);  // Japan, for the user interface and the system settings
  return Make(sid::kCountry, w);
}

Record CalcMode() { return U16Record(sid::kCalcMode, 1); }
Record CalcCount() { return U16Record(sid::kCalcCount, 100); }
Record RefMode() { return U16Record(sid::kRefMode, 1); }
Record Iteration() { return U16Record(sid::kIteration, 0); }

Record Delta() {
  ByteWriter w;
  w.F64(0.001);
  return Make(sid::kDelta, w);
}

Record SaveRecalc() { return U16Record(sid::kSaveRecalc, 1); }
Record PrintHeaders() { return U16Record(sid::kPrintHeaders, 0); }
Record PrintGridlines() { return U16Record(sid::kPrintGridlines, 0); }
Record GridSet() { return U16Record(sid::kGridSet, 1); }

Record Guts() {
  ByteWriter w;
  w.U16(0).U16(0).U16(0).U16(0);
  return Make(sid::kGuts, w);
}

Record DefaultRowHeight(std::uint16_t twips) {
  ByteWriter w;
  w.U16(0).U16(twips);
  return Make(sid::kDefaultRowHeight, w);
}

Record WsBool() { return U16Record(sid::kWsBool, 0x04C1); }  // outline symbols shown, no fit-to-page
Record DefColWidth(std::uint16_t chars) { return U16Record(sid::kDefColWidth, chars); }

Record ColInfo(std::uint16_t first, std::uint16_t last, std::uint16_t width, std::uint16_t xf) {
  ByteWriter w;
  w.U16(first).U16(last).U16(width).U16(xf).U16(0).U16(0);
  return Make(0x007D, w);
}

Record Dimensions(std::uint32_t first_row, std::uint32_t last_row_plus1, std::uint16_t first_col,
                  std::uint16_t last_col_plus1) {
  ByteWriter w;
  w.U32(first_row).U32(last_row_plus1).U16(first_col).U16(last_col_plus1).U16(0);
  return Make(sid::kDimensions, w);
}

Record Row(std::uint16_t row, std::uint16_t first_col, std::uint16_t last_col_plus1, std::uint16_t height_twips) {
  ByteWriter w;
  // Height as the sheet's default; the reserved bit that must be set; default format.
  w.U16(row).U16(first_col).U16(last_col_plus1).U16(height_twips).U16(0).U16(0).U16(0x0100).U16(0x000F);
  return Make(sid::kRow, w);
}

Record Blank(std::uint16_t row, std::uint16_t col, std::uint16_t xf) {
  ByteWriter w;
  w.U16(row).U16(col).U16(xf);
  return Make(sid::kBlank, w);
}

Record MulBlank(std::uint16_t row, std::uint16_t first_col, const std::vector<std::uint16_t>& xfs) {
  ByteWriter w;
  w.U16(row).U16(first_col);
  for (std::uint16_t xf : xfs) w.U16(xf);
  w.U16(static_cast<std::uint16_t>(first_col + xfs.size() - 1));
  return Make(sid::kMulBlank, w);
}

Record Number(std::uint16_t row, std::uint16_t col, std::uint16_t xf, double value) {
  ByteWriter w;
  w.U16(row).U16(col).U16(xf).F64(value);
  return Make(sid::kNumber, w);
}

Record LabelSst(std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint32_t sst_index) {
  ByteWriter w;
  w.U16(row).U16(col).U16(xf).U32(sst_index);
  return Make(sid::kLabelSst, w);
}

Record Index(std::uint32_t first_row, std::uint32_t last_row_plus1, std::uint32_t defcolwidth_pos,
             const std::vector<std::uint32_t>& dbcell_pos) {
  ByteWriter w;
  w.U32(0).U32(first_row).U32(last_row_plus1).U32(defcolwidth_pos);
  for (std::uint32_t p : dbcell_pos) w.U32(p);
  return Make(sid::kIndex, w);
}

Record DbCell(std::uint32_t to_first_row, const std::vector<std::uint16_t>& cell_offsets) {
  ByteWriter w;
  w.U32(to_first_row);
  for (std::uint16_t o : cell_offsets) w.U16(o);
  return Make(sid::kDbCell, w);
}

Record Window2(bool active) {
  ByteWriter w;
  // Grid lines, headers, zeros, outline symbols and the default header colour.
  std::uint16_t flags = 0x00B6;
  if (active) flags |= kWindow2Selected | kWindow2Active;
  w.U16(flags).U16(0).U16(0).U16(kIcvAutoBorder).U16(0).U16(0).U16(0).U32(0);
  return Make(sid::kWindow2, w);
}

Record Selection(std::uint8_t pane, std::uint16_t row, std::uint16_t col, const CellRange& range) {
  ByteWriter w;
  w.U8(pane).U16(row).U16(col).U16(0).U16(1);
  w.U16(range.first_row).U16(range.last_row).U8(static_cast<std::uint8_t>(range.first_col))
      .U8(static_cast<std::uint8_t>(range.last_col));
  return Make(sid::kSelection, w);
}

std::vector<Record> MergedCells(const std::vector<CellRange>& ranges) {
  constexpr std::size_t kPerRecord = 1026;
  std::vector<Record> out;
  for (std::size_t i = 0; i < ranges.size(); i += kPerRecord) {
    const std::size_t n = std::min(kPerRecord, ranges.size() - i);
    ByteWriter w;
    w.U16(static_cast<std::uint16_t>(n));
    for (std::size_t k = i; k < i + n; ++k)
      w.U16(ranges[k].first_row).U16(ranges[k].last_row).U16(ranges[k].first_col).U16(ranges[k].last_col);
    out.push_back(Make(sid::kMergedCells, w));
  }
  return out;
}

}  // namespace zetrin::workbook
