// The workbook stream as a whole: every position the format stores points where
// it should, unknown records ride along, and files that cannot be updated safely
// are told apart.

#include <gtest/gtest.h>

#include <map>

#include "Biff8Workbook.h"
#include "ScheduleSheets.h"

namespace zetrin::workbook {
namespace {

struct At {
  std::size_t pos;
  Record record;
};

std::vector<At> Walk(const Bytes& stream) {
  std::vector<At> out;
  std::size_t pos = 0;
  while (pos + 4 <= stream.size()) {
    const std::uint16_t len = GetU16(stream, pos + 2);
    out.push_back({pos, {GetU16(stream, pos), Bytes(stream.begin() + pos + 4, stream.begin() + pos + 4 + len)}});
    pos += 4 + len;
  }
  return out;
}

bool IsCellSid(std::uint16_t s) {
  return s == sid::kBlank || s == sid::kMulBlank || s == sid::kNumber || s == sid::kLabelSst || s == sid::kRk ||
         s == sid::kMulRk || s == sid::kFormula || s == sid::kBoolErr || s == sid::kLabel;
}

// Checks every stored position against the records actually found there.
void ExpectPositionsHold(const Bytes& stream) {
  const std::vector<At> records = Walk(stream);
  std::map<std::size_t, const Record*> by_pos;
  for (const At& a : records) by_pos[a.pos] = &a.record;
  auto sid_at = [&](std::size_t pos) -> int {
    auto it = by_pos.find(pos);
    return it == by_pos.end() ? -1 : it->second->sid;
  };
  int sheets = 0, indexes = 0, dbcells = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i].record;
    if (r.sid == sid::kBoundSheet) {
      ++sheets;
      EXPECT_EQ(sid_at(GetU32(r.data, 0)), sid::kBof);
    }
    if (r.sid == sid::kIndex) {
      ++indexes;
      EXPECT_EQ(sid_at(GetU32(r.data, 12)), sid::kDefColWidth);
      for (std::size_t k = 16; k + 4 <= r.data.size(); k += 4) EXPECT_EQ(sid_at(GetU32(r.data, k)), sid::kDbCell);
    }
    if (r.sid == sid::kDbCell) {
      ++dbcells;
      const std::size_t first_row = records[i].pos - GetU32(r.data, 0);
      ASSERT_EQ(sid_at(first_row), sid::kRow);
      std::size_t cell = first_row + 20;
      for (std::size_t k = 4; k + 2 <= r.data.size(); k += 2) {
        cell += GetU16(r.data, k);
        const int s = sid_at(cell);
        EXPECT_TRUE(IsCellSid(static_cast<std::uint16_t>(s)) || s == sid::kRow || s == sid::kDbCell)
            << "DBCELL offset points at " << s;
      }
    }
    if (r.sid == sid::kExtSst) {
      // Find the SST and its strings' starts.
      const std::uint16_t per_bucket = GetU16(r.data, 0);
      EXPECT_GE(per_bucket, 8);
      for (std::size_t k = 2; k + 8 <= r.data.size(); k += 8) {
        const std::size_t ib = GetU32(r.data, k);
        const std::size_t offset = GetU16(r.data, k + 4);
        const int s = sid_at(ib - offset);
        EXPECT_TRUE(s == sid::kSst || s == sid::kContinue) << "EXTSST bucket " << k << " at " << s;
      }
    }
  }
  EXPECT_EQ(indexes, sheets);
  EXPECT_GT(dbcells, 0);
}

WorkbookImage Exported() {
  WorkbookImage image = NewScheduleWorkbook();
  ScheduleInput in;
  in.saved_times[ScheduleInput::StartIndex(0, 0)] = QStringLiteral("8:00");
  in.saved_times[ScheduleInput::EndIndex(0, 0)] = QStringLiteral("18:00");
  in.holiday_dates = QStringList{QStringLiteral("2027/1/1")};
  WriteScheduleContent(image, FindScheduleSheets(image), in);
  return image;
}

TEST(WorkbookStream, PositionsPointAtTheirRecords) { ExpectPositionsHold(SerializeWorkbookStream(Exported())); }

TEST(WorkbookStream, ReadingAndWritingAgainChangesNothing) {
  const Bytes first = SerializeWorkbookStream(Exported());
  ReadFault fault = ReadFault::kNone;
  std::optional<WorkbookImage> again = ParseWorkbookStream(first, &fault);
  ASSERT_TRUE(again);
  const Bytes second = SerializeWorkbookStream(*again);
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "first difference at " << i;
}

TEST(WorkbookStream, LongStringTableRunsOnInContinueRecords) {
  WorkbookImage image = Exported();
  // 2000 Japanese texts of 10 characters: about 44 kB of strings.
  Sheet& timetable = *image.sheets[0].sheet;
  std::vector<std::u16string> texts;
  for (int i = 0; i < 2000; ++i) {
    std::u16string t = u"予定表の長い文字列";
    t += static_cast<char16_t>(u'0' + i % 10);
    t += QString::number(i).toStdU16String();
    texts.push_back(t);
    timetable.Ensure(static_cast<std::uint16_t>(1100 + i), 20).SetSst(image.globals.InternString(t));
  }
  CompactStrings(image);
  const Bytes stream = SerializeWorkbookStream(image);
  int continues = 0;
  for (const At& a : Walk(stream)) {
    EXPECT_LE(a.record.data.size(), kMaxRecordData);
    if (a.record.sid == sid::kContinue) ++continues;
  }
  EXPECT_GE(continues, 4);
  ExpectPositionsHold(stream);

  ReadFault fault = ReadFault::kNone;
  std::optional<WorkbookImage> back = ParseWorkbookStream(stream, &fault);
  ASSERT_TRUE(back);
  for (int i = 0; i < 2000; i += 97) {
    const Cell* c = back->sheets[0].sheet->Find(static_cast<std::uint16_t>(1100 + i), 20);
    ASSERT_TRUE(c && c->SstIndex());
    EXPECT_EQ(back->globals.Strings()[*c->SstIndex()].text, texts[i]) << i;
  }
}

// A record no part of the workbook code knows, in the globals and in a sheet.
const Record kUnknownGlobal{0x0893, {0x93, 0x08, 0x00, 0x00, 0x01, 0x02}};
const Record kUnknownInSheet{0x0867, {0x67, 0x08, 0x00, 0x00, 0xAA}};

TEST(WorkbookStream, UnknownRecordsSurviveAnUpdate) {
  Bytes stream = SerializeWorkbookStream(Exported());
  // Put the records in and fix the sheet positions the insertion moved, by hand.
  std::vector<At> records = Walk(stream);
  std::vector<Record> plain;
  int eof_seen = 0;
  for (const At& a : records) {
    if (a.record.sid == sid::kEof) {
      ++eof_seen;
      if (eof_seen == 1) plain.push_back(kUnknownGlobal);
      if (eof_seen == 2) plain.push_back(kUnknownInSheet);
    }
    plain.push_back(a.record);
  }
  Bytes edited;
  std::vector<std::size_t> bof_pos, sheet_fields;
  for (const Record& r : plain) {
    if (r.sid == sid::kBof) bof_pos.push_back(edited.size());
    if (r.sid == sid::kBoundSheet) sheet_fields.push_back(edited.size() + 4);
    AppendRecord(edited, r);
  }
  ASSERT_EQ(sheet_fields.size(), 2u);
  for (std::size_t i = 0; i < sheet_fields.size(); ++i) PutU32(edited, sheet_fields[i], bof_pos[i + 1]);

  ReadFault fault = ReadFault::kNone;
  std::optional<WorkbookImage> image = ParseWorkbookStream(edited, &fault);
  ASSERT_TRUE(image);
  ScheduleInput in;
  in.saved_times[ScheduleInput::StartIndex(3, 0)] = QStringLiteral("6:00");
  WriteScheduleContent(*image, FindScheduleSheets(*image), in);
  const Bytes out = SerializeWorkbookStream(*image);
  ExpectPositionsHold(out);

  int globals_hits = 0, sheet_hits = 0, eof = 0;
  for (const At& a : Walk(out)) {
    if (a.record.sid == sid::kEof) ++eof;
    if (a.record == kUnknownGlobal && eof == 0) ++globals_hits;
    if (a.record == kUnknownInSheet && eof == 1) ++sheet_hits;
  }
  EXPECT_EQ(globals_hits, 1);
  EXPECT_EQ(sheet_hits, 1);
  ASSERT_NE(image->sheets[0].sheet->Find(3, 6), nullptr);
  EXPECT_EQ(image->sheets[0].sheet->Find(3, 6)->NumberValue(), 0.25);
}

TEST(ScheduleContent, ReachesCellsThatOnlyTheirRowFormats) {
  WorkbookImage image = NewScheduleWorkbook();
  // Row 1501 formatted as a whole with a box, as a user may do.
  XfData boxed = image.globals.XfAt(15);
  boxed.SetBorders(Line::kThin, Line::kThin, Line::kThin, Line::kThin);
  const std::uint16_t xf = image.globals.AddXf(boxed);
  Record row = Row(1500, 0, 0, 270);
  PutU16(row.data, 12, 0x0180);
  PutU16(row.data, 14, xf);
  Sheet& timetable = *image.sheets[0].sheet;
  timetable.Rows()[1500].record = row;
  WriteScheduleContent(image, FindScheduleSheets(image), ScheduleInput{});
  for (std::uint16_t c = 0; c < 18; ++c) {
    const Cell* cell = timetable.Find(1500, c);
    ASSERT_NE(cell, nullptr) << c;
    EXPECT_EQ(image.globals.XfAt(cell->xf).Left(), Line::kNone) << c;
    EXPECT_EQ(image.globals.XfAt(cell->xf).Bottom(), Line::kNone) << c;
  }
  EXPECT_EQ(timetable.Find(1500, 18), nullptr);  // column S is outside the area
}

TEST(SheetColumns, NewWidthsSplitTheRunsTheyOverlap) {
  std::optional<Sheet> sheet = Sheet::Parse({Bof(kBofWorksheet), DefColWidth(8), ColInfo(0, 5, 1000, 15),
                                             Dimensions(0, 0, 0, 0), Window2(false), Eof()});
  ASSERT_TRUE(sheet);
  sheet->SetColumns(2, 3, 2000, 21);
  std::vector<std::array<int, 4>> got;
  for (const Sheet::ColumnInfo& c : sheet->Columns()) got.push_back({c.first, c.last, c.width, c.xf});
  EXPECT_EQ(got, (std::vector<std::array<int, 4>>{{0, 1, 1000, 15}, {2, 3, 2000, 21}, {4, 5, 1000, 15}}));
  EXPECT_EQ(sheet->InheritedXf(0, 3), 21);
  EXPECT_EQ(sheet->InheritedXf(0, 5), 15);
}

TEST(WorkbookStream, SheetWithOnlyAnEmbeddedChartIsCarriedOver) {
  WorkbookImage image = Exported();
  // Charts cache their data in cell-like records of their own substream.
  const Record cached = Number(0, 0, 0, 42.0);
  std::optional<Sheet> chart_sheet = Sheet::Parse({Bof(kBofWorksheet), Dimensions(0, 0, 0, 0), Bof(kBofChart), cached,
                                                   Eof(), Window2(false), Eof()});
  ASSERT_TRUE(chart_sheet);
  image.globals.Sheets().push_back({u"グラフ", 0, 0, 0});
  image.sheets.push_back({std::move(chart_sheet), {}});
  const Bytes stream = SerializeWorkbookStream(image);
  ReadFault fault = ReadFault::kNone;
  std::optional<WorkbookImage> back = ParseWorkbookStream(stream, &fault);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->sheets.size(), 3u);
  EXPECT_TRUE(back->sheets[2].sheet->Rows().empty());
  EXPECT_EQ(SerializeWorkbookStream(*back), stream);
  int found = 0;
  for (const At& a : Walk(stream)) found += a.record == cached ? 1 : 0;
  EXPECT_EQ(found, 1);
}

struct FaultCase {
  const char* name;
  Bytes (*make)(const Bytes& good);
  ReadFault expected;
};

Bytes Biff5(const Bytes& good) {
  Bytes b = good;
  PutU16(b, 4, 0x0500);
  return b;
}

Bytes Encrypted(const Bytes& good) {
  Bytes b;
  std::vector<At> records = Walk(good);
  AppendRecord(b, records[0].record);
  AppendRecord(b, Record{sid::kFilePass, Bytes(54, 0x11)});
  for (std::size_t i = 1; i < records.size(); ++i) AppendRecord(b, records[i].record);
  return b;
}

Bytes Truncated(const Bytes& good) { return Bytes(good.begin(), good.begin() + good.size() / 2); }

Bytes SheetPointsNowhere(const Bytes& good) {
  Bytes b = good;
  for (const At& a : Walk(good)) {
    if (a.record.sid == sid::kBoundSheet) {
      PutU32(b, a.pos + 4, 7);
      break;
    }
  }
  return b;
}

Bytes NotAStream(const Bytes&) { return Bytes{'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd'}; }

class StreamFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(StreamFaults, AreRefusedWithTheirReason) {
  const Bytes good = SerializeWorkbookStream(Exported());
  ReadFault fault = ReadFault::kNone;
  EXPECT_FALSE(ParseWorkbookStream(GetParam().make(good), &fault));
  EXPECT_EQ(fault, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Biff8, StreamFaults,
                         ::testing::Values(FaultCase{"OlderFormat", Biff5, ReadFault::kNotBiff8},
                                           FaultCase{"NoWorkbookAtAll", NotAStream, ReadFault::kNotBiff8},
                                           FaultCase{"Encrypted", Encrypted, ReadFault::kEncrypted},
                                           FaultCase{"Truncated", Truncated, ReadFault::kDamaged},
                                           FaultCase{"SheetPointsNowhere", SheetPointsNowhere, ReadFault::kDamaged}),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zetrin::workbook
