#include "Biff8Records.h"

#include <gtest/gtest.h>

#include "Biff8Globals.h"

namespace zetrin::workbook {
namespace {

Bytes Framed(const Record& r) {
  Bytes out;
  AppendRecord(out, r);
  return out;
}

struct RecordBytesCase {
  const char* name;
  Record record;
  Bytes expected;  // header and data
};

class RecordBytes : public ::testing::TestWithParam<RecordBytesCase> {};

TEST_P(RecordBytes, AreExactlyAsTheFormatLaysThemOut) { EXPECT_EQ(Framed(GetParam().record), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Biff8, RecordBytes,
    ::testing::Values(
        // 8:00 is a third of a day.
        RecordBytesCase{"NumberTimeOfDay",
                        Number(3, 0, 21, 1.0 / 3),
                        {0x03, 0x02, 0x0E, 0x00, 0x03, 0x00, 0x00, 0x00, 0x15, 0x00, 0x55, 0x55, 0x55, 0x55, 0x55,
                         0x55, 0xD5, 0x3F}},
        RecordBytesCase{"LabelSst",
                        LabelSst(5, 1, 22, 7),
                        {0xFD, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x01, 0x00, 0x16, 0x00, 0x07, 0x00, 0x00, 0x00}},
        RecordBytesCase{"MulBlankEndsWithItsLastColumn",
                        MulBlank(2, 0, {21, 21, 22}),
                        {0xBE, 0x00, 0x0C, 0x00, 0x02, 0x00, 0x00, 0x00, 0x15, 0x00, 0x15, 0x00, 0x16, 0x00, 0x02,
                         0x00}},
        RecordBytesCase{"FontWithJapaneseName",
                        Font(220, kIcvAutoFont, u"ＭＳ Ｐゴシック", 128, 3),
                        {0x31, 0x00, 0x20, 0x00, 0xDC, 0x00, 0x00, 0x00, 0xFF, 0x7F, 0x90, 0x01, 0x00, 0x00, 0x00,
                         0x03, 0x80, 0x00, 0x08, 0x01, 0x2D, 0xFF, 0x33, 0xFF, 0x20, 0x00, 0x30, 0xFF, 0xB4, 0x30,
                         0xB7, 0x30, 0xC3, 0x30, 0xAF, 0x30}},
        RecordBytesCase{"BoundSheetWithJapaneseName",
                        BoundSheet(0x1234, u"予定表"),
                        {0x85, 0x00, 0x0E, 0x00, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x88, 0x4E, 0x9A,
                         0x5B, 0x68, 0x88}},
        RecordBytesCase{"FormatStaysEightBitWhenItCan",
                        Format(164, u"h:mm"),
                        {0x1E, 0x04, 0x09, 0x00, 0xA4, 0x00, 0x04, 0x00, 0x00, 'h', ':', 'm', 'm'}},
        RecordBytesCase{"SelectionOfAMergedHeading",
                        Selection(3, 1, 0, CellRange{1, 1, 0, 1}),
                        {0x1D, 0x00, 0x0F, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                         0x01, 0x00, 0x00, 0x01}},
        RecordBytesCase{"ColInfo",
                        ColInfo(1, 1, 3232, 15),
                        {0x7D, 0x00, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0xA0, 0x0C, 0x0F, 0x00, 0x00, 0x00, 0x00,
                         0x00}},
        RecordBytesCase{"DbCell",
                        DbCell(0x0150, {0x0000, 0x002E}),
                        {0xD7, 0x00, 0x08, 0x00, 0x50, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2E, 0x00}},
        RecordBytesCase{"Window2OfTheActiveSheet",
                        Window2(true),
                        {0x3E, 0x02, 0x12, 0x00, 0xB6, 0x06, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}),
    [](const ::testing::TestParamInfo<RecordBytesCase>& i) { return std::string(i.param.name); });

TEST(XfData, BordersAndFillLandInTheirBits) {
  XfData xf;
  xf.raw = {0, 0, 0, 0, 0x01, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
  xf.SetBorders(Line::kThin, Line::kHair, Line::kThin, Line::kNone);
  xf.SetSolidFill(kIcvLightTurquoise);
  const std::array<std::uint8_t, 20> expected{0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x00, 0x60,
                                              0x71, 0x01, 0x40, 0x20, 0x40, 0x00, 0x00, 0x04, 0xA9, 0x20};
  EXPECT_EQ(xf.raw, expected);
  EXPECT_EQ(xf.Left(), Line::kThin);
  EXPECT_EQ(xf.Right(), Line::kHair);
  EXPECT_EQ(xf.Bottom(), Line::kNone);
  EXPECT_EQ(xf.FillColour(), kIcvLightTurquoise);
  // Taking the lines away again leaves the fill alone.
  xf.SetBorders(Line::kNone, Line::kNone, Line::kNone, Line::kNone);
  EXPECT_EQ(GetU32(Bytes(xf.raw.begin() + 10, xf.raw.begin() + 14), 0), 0u);
  EXPECT_EQ(xf.FillPattern(), 1);
  EXPECT_EQ(xf.FillColour(), kIcvLightTurquoise);
}

TEST(MergedCells, SplitsAfter1026Ranges) {
  const std::vector<Record> records = MergedCells(std::vector<CellRange>(1027, CellRange{1, 1, 0, 1}));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(GetU16(records[0].data, 0), 1026);
  EXPECT_EQ(records[0].data.size(), 2u + 8 * 1026);
  EXPECT_LE(records[0].data.size(), kMaxRecordData);
  EXPECT_EQ(GetU16(records[1].data, 0), 1);
}

}  // namespace
}  // namespace zetrin::workbook
