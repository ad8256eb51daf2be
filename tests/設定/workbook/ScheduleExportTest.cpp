// The exported workbook read back by python3-xlrd, an independent reader.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include "Biff8Workbook.h"
#include "CompoundFile.h"
#include "FakePlatform.h"
#include "WorkbookTestSupport.h"

namespace zetrin::workbook {
namespace {

using testing::CellAt;
using testing::InputBuilder;

constexpr int kLeft = 1, kCentre = 2, kRight = 3;  // xlrd's horizontal alignments
constexpr int kNone = 0, kThin = 1, kHair = 7;     // xlrd's line styles
constexpr int kRed = 0x0A, kAuto = 0x7FFF;

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = WorkbookPath(dir_.path());
  }

  QJsonObject Export(const ScheduleInput& in) {
    const Status s = CreateScheduleWorkbook(in, path_, testing::NobodyHoldsIt());
    EXPECT_TRUE(s.ok) << s.error.toStdString();
    return Read();
  }
  QJsonObject Read() {
    QString error;
    const QJsonObject dump = testing::ReadWithXlrd(path_, &error);
    EXPECT_FALSE(dump.isEmpty()) << error.toStdString();
    return dump;
  }
  QByteArray FileBytes() {
    QFile f(path_);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir_;
  QString path_;
};

QJsonArray Borders(const QJsonObject& cell) { return cell[QStringLiteral("borders")].toArray(); }
QJsonArray Lines(int left, int right, int top, int bottom) { return QJsonArray{left, right, top, bottom}; }
QJsonObject Sheet(const QJsonObject& dump, int i) { return dump[QStringLiteral("sheets")].toArray()[i].toObject(); }
double Hours(double fraction) { return fraction * 24; }

// Characters of a stored width, taking off the padding the spreadsheet adds.
double WidthInCharacters(const QJsonObject& sheet, int col) {
  const int width = sheet[QStringLiteral("widths")].toObject()[QString::number(col)].toInt();
  return (width / 256.0 * 8 - 5) / 8;
}

TEST_F(ExportTest, FirstExportHasTheFixedLayoutAndTheDayInOrder) {
  InputBuilder in;
  in.DayStart("4:00").Start(0, 0, "8:00").End(0, 0, "2:30");
  in.Timed(0, 0, "12:00", 0, "バックアップ").Timed(0, 1, "3:00", 1, "検査");
  const QJsonObject dump = Export(in.Get());

  // Two sheets, in order; the timetable active with A3 selected.
  ASSERT_EQ(dump["sheets"].toArray().size(), 2);
  EXPECT_EQ(Sheet(dump, 0)["name"].toString(), "予定表");
  EXPECT_EQ(Sheet(dump, 1)["name"].toString(), "祝日不在設定日");
  EXPECT_EQ(dump["active"].toInt(), 0);
  EXPECT_EQ(Sheet(dump, 0)["selected"].toInt(), 1);
  EXPECT_EQ(Sheet(dump, 0)["shown"].toInt(), 1);
  EXPECT_EQ(Sheet(dump, 1)["selected"].toInt(), 0);
  EXPECT_EQ(Sheet(dump, 1)["shown"].toInt(), 0);
  bool selection_seen = false;
  for (const QJsonValue& v : dump["selections"].toArray()) {
    const QJsonObject s = v.toObject();
    if (s["sheet"].toInt() != 0) continue;
    selection_seen = true;
    EXPECT_EQ(s["row"].toInt(), 2);
    EXPECT_EQ(s["col"].toInt(), 0);
    EXPECT_EQ(s["range"].toArray(), (QJsonArray{2, 2, 0, 0}));
  }
  EXPECT_TRUE(selection_seen);

  // Title and headings: merged, centred, boxed, filled.
  const QJsonArray merges = Sheet(dump, 0)["merges"].toArray();
  EXPECT_TRUE(merges.contains(QJsonArray{0, 1, 0, 18}));
  const QJsonObject title = CellAt(dump, 0, 0, 0);
  EXPECT_EQ(title["value"].toString(), "Zetrin 予定表");
  const QStringList headings{"月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日", "日曜日", "祝日", "不在"};
  const std::array<int, 9> fills{0x29, 0x29, 0x29, 0x29, 0x29, 0x2D, 0x2D, 0x2D, 0x2B};
  for (int c = 0; c < 18; ++c) {
    const QJsonObject top = CellAt(dump, 0, 0, c);
    EXPECT_EQ(top["fill"].toInt(), 0x2A) << c;
    EXPECT_EQ(top["align"].toInt(), kCentre) << c;
    EXPECT_EQ(Borders(top), Lines(kThin, kThin, kThin, kThin)) << c;
    const QJsonObject head = CellAt(dump, 0, 1, c);
    EXPECT_EQ(head["fill"].toInt(), fills[c / 2]) << c;
    EXPECT_EQ(head["align"].toInt(), kCentre) << c;
    EXPECT_EQ(Borders(head), Lines(kThin, kThin, kThin, kThin)) << c;
    if (c % 2 == 0) {
      EXPECT_EQ(head["value"].toString(), headings[c / 2]);
      EXPECT_TRUE(merges.contains(QJsonArray{1, 2, c, c + 2})) << c;
    }
    EXPECT_NEAR(WidthInCharacters(Sheet(dump, 0), c), c % 2 == 0 ? 8.5 : 12.0, 0.01) << c;
  }

  // Column A: the day part, then after midnight; times right-aligned for runs.
  struct Row {
    int row;
    double hours;
    const char* label;
    int align;
  };
  for (const Row& r : {Row{3, 8, "起動", kLeft}, Row{5, 12, "バックアップ", kRight}, Row{7, 2.5, "終了", kLeft},
                       Row{9, 3, "検査", kRight}}) {
    const QJsonObject time = CellAt(dump, 0, r.row, 0);
    EXPECT_EQ(time["type"].toInt(), 3) << r.row;  // a date/time value
    EXPECT_NEAR(Hours(time["value"].toDouble()), r.hours, 1e-9) << r.row;
    EXPECT_EQ(time["format"].toString(), "h:mm");
    EXPECT_EQ(time["align"].toInt(), r.align) << r.row;
    EXPECT_EQ(CellAt(dump, 0, r.row, 1)["value"].toString(), r.label);
  }
  for (int row : {2, 4, 6, 8, 10}) EXPECT_EQ(CellAt(dump, 0, row, 0)["value"].toString(), "") << row;
  // Rows 3 to 1000 are formatted for times; the rest is not.
  EXPECT_EQ(CellAt(dump, 0, 999, 17)["format"].toString(), "h:mm");
  EXPECT_EQ(CellAt(dump, 0, 999, 17)["align"].toInt(), kLeft);
  EXPECT_TRUE(CellAt(dump, 0, 1000, 0).isEmpty());

  // The date sheet's header.
  const QJsonObject a1 = CellAt(dump, 1, 0, 0), b1 = CellAt(dump, 1, 0, 1);
  EXPECT_EQ(a1["value"].toString(), "祝日設定日");
  EXPECT_EQ(b1["value"].toString(), "不在設定日");
  EXPECT_EQ(a1["fill"].toInt(), 0x2D);
  EXPECT_EQ(b1["fill"].toInt(), 0x2B);
  for (const QJsonObject& c : {a1, b1}) {
    EXPECT_EQ(c["align"].toInt(), kCentre);
    EXPECT_EQ(Borders(c), Lines(kThin, kThin, kThin, kThin));
    EXPECT_TRUE(c["format"].toString().endsWith("yyyy/m/d(aaa)")) << c["format"].toString().toStdString();
  }
  EXPECT_NEAR(WidthInCharacters(Sheet(dump, 1), 0), 20, 0.01);
  EXPECT_NEAR(WidthInCharacters(Sheet(dump, 1), 1), 20, 0.01);
}

TEST_F(ExportTest, EveryBlockRunsToTheLongestColumn) {
  InputBuilder in;
  // Thursday has five entries, Monday two, Sunday none at all.
  in.Start(3, 0, "8:00").Start(3, 1, "13:00").End(3, 0, "12:00").End(3, 1, "18:00").Timed(3, 0, "9:00", 0, "A");
  in.Start(0, 0, "8:00").End(0, 0, "17:00");
  const QJsonObject dump = Export(in.Get());
  for (int d = 0; d < 9; ++d) {
    for (int row = 2; row <= 12; ++row) {
      const int top = row == 2 ? kThin : kHair, bottom = row == 12 ? kThin : kHair;
      EXPECT_EQ(Borders(CellAt(dump, 0, row, 2 * d)), Lines(kThin, kHair, top, bottom)) << d << " row " << row;
      EXPECT_EQ(Borders(CellAt(dump, 0, row, 2 * d + 1)), Lines(kHair, kThin, top, bottom)) << d << " row " << row;
    }
    EXPECT_EQ(Borders(CellAt(dump, 0, 13, 2 * d)), Lines(kNone, kNone, kNone, kNone)) << d;
  }
  // Thursday's fifth entry is in row 12, the last row of every block is row 13.
  EXPECT_NEAR(Hours(CellAt(dump, 0, 11, 6)["value"].toDouble()), 18, 1e-9);
  EXPECT_EQ(CellAt(dump, 0, 12, 6)["value"].toString(), "");
}

struct DatesCase {
  const char* name;
  QStringList holidays;
  QStringList absences;
};

class DateListsTest : public ExportTest, public ::testing::WithParamInterface<DatesCase> {};

TEST_P(DateListsTest, DatesAndLinesRunToTheLongerList) {
  const DatesCase& c = GetParam();
  InputBuilder in;
  in.Start(0, 0, "8:00").Holidays(c.holidays).Absences(c.absences);
  const QJsonObject dump = Export(in.Get());
  const int longest = static_cast<int>(std::max(c.holidays.size(), c.absences.size()));
  const QDate epoch(1899, 12, 30);
  for (int col = 0; col < 2; ++col) {
    const QStringList& list = col == 0 ? c.holidays : c.absences;
    for (int i = 0; i < longest; ++i) {
      const QJsonObject cell = CellAt(dump, 1, 1 + i, col);
      EXPECT_EQ(Borders(cell), Lines(kThin, kThin, kThin, kThin)) << col << " " << i;
      if (i < list.size()) {
        EXPECT_EQ(cell["type"].toInt(), 3);
        EXPECT_EQ(cell["value"].toDouble(), epoch.daysTo(*ParseDate(list[i])));
        EXPECT_TRUE(cell["format"].toString().endsWith("yyyy/m/d(aaa)"));
        EXPECT_EQ(cell["align"].toInt(), kCentre);
      } else {
        EXPECT_EQ(cell["value"].toString(), "");
      }
    }
    const QJsonObject below = CellAt(dump, 1, 1 + longest, col);
    EXPECT_TRUE(below.isEmpty() || Borders(below) == Lines(kNone, kNone, kNone, kNone));
    EXPECT_EQ(Borders(CellAt(dump, 1, 0, col)), Lines(kThin, kThin, kThin, kThin));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Workbook, DateListsTest,
    ::testing::Values(DatesCase{"BothEmpty", {}, {}},
                      DatesCase{"MoreHolidays", {"2027/1/1", "2027/1/11", "2027/2/11"}, {"2027/5/6"}},
                      DatesCase{"OnlyAbsences", {}, {"2027/8/13", "2027/12/29"}}),
    [](const ::testing::TestParamInfo<DatesCase>& i) { return std::string(i.param.name); });

TEST_F(ExportTest, MarkedEntriesShowTheirTimeInRed) {
  InputBuilder in;
  // Monday: a start after a start (9:00) and a run after the end (20:00).
  in.Start(0, 0, "8:00").Start(0, 1, "9:00").End(0, 0, "18:00").Timed(0, 0, "20:00", 0, "バックアップ");
  for (int d = 1; d < 7; ++d) in.Start(d, 0, "8:00").End(d, 0, "18:00");
  const QJsonObject dump = Export(in.Get());
  std::set<std::pair<int, int>> red;
  const QJsonObject cells = Sheet(dump, 0)["cells"].toObject();
  for (auto it = cells.begin(); it != cells.end(); ++it) {
    const QStringList rc = it.key().split(',');
    if (it.value().toObject()["font_colour"].toInt() == kRed) {
      red.insert({rc[0].toInt(), rc[1].toInt()});
    } else {
      EXPECT_EQ(it.value().toObject()["font_colour"].toInt(), kAuto) << it.key().toStdString();
    }
  }
  // Monday lists 8:00, 9:00, 18:00, 20:00 in rows 4, 6, 8, 10.
  EXPECT_EQ(red, (std::set<std::pair<int, int>>{{5, 0}, {9, 0}}));
}

TEST_F(ExportTest, SecondExportReplacesOnlyTheContent) {
  InputBuilder first;
  first.Start(0, 0, "8:00").Start(0, 1, "9:00").End(0, 0, "18:00");
  for (int e = 0; e < 6; ++e) first.Timed(8, e, QStringLiteral("%1:00").arg(10 + e), e, QStringLiteral("P%1").arg(e));
  first.Holidays({"2027/1/1", "2027/1/2", "2027/1/3"}).Absences({"2027/5/6"});
  const QJsonObject before = Export(first.Get());
  ASSERT_EQ(CellAt(before, 0, 5, 0)["font_colour"].toInt(), kRed);  // the start after a start

  InputBuilder second;
  second.Start(1, 0, "7:30").End(1, 0, "17:00").Absences({"2027/5/7"});
  const QJsonObject after = Export(second.Get());

  // The fixed part is the same cell for cell.
  for (int row = 0; row < 2; ++row)
    for (int c = 0; c < 18; ++c) EXPECT_EQ(CellAt(after, 0, row, c), CellAt(before, 0, row, c)) << row << "," << c;
  EXPECT_EQ(CellAt(after, 1, 0, 0), CellAt(before, 1, 0, 0));
  EXPECT_EQ(Sheet(after, 0)["merges"], Sheet(before, 0)["merges"]);
  EXPECT_EQ(Sheet(after, 0)["widths"], Sheet(before, 0)["widths"]);
  EXPECT_EQ(Sheet(after, 1)["widths"], Sheet(before, 1)["widths"]);

  // The old entries, lines and marks are gone; the new ones are there.
  for (int row = 2; row < 20; ++row) {
    for (int c : {0, 1, 16, 17}) {
      const QJsonObject cell = CellAt(after, 0, row, c);
      EXPECT_EQ(cell["value"].toString(), "") << row << "," << c;
      EXPECT_EQ(cell["font_colour"].toInt(), kAuto) << row << "," << c;
      const bool in_block = row <= 6;  // E = 2 * 2 + 3 = 7
      if (!in_block) {
        EXPECT_EQ(Borders(cell), Lines(kNone, kNone, kNone, kNone)) << row << "," << c;
      }
    }
  }
  EXPECT_NEAR(Hours(CellAt(after, 0, 3, 2)["value"].toDouble()), 7.5, 1e-9);
  EXPECT_EQ(Borders(CellAt(after, 0, 6, 2)), Lines(kThin, kHair, kHair, kThin));
  EXPECT_EQ(CellAt(after, 1, 1, 0)["value"].toString(), "");
  EXPECT_EQ(CellAt(after, 1, 1, 1)["value"].toDouble(), QDate(1899, 12, 30).daysTo(QDate(2027, 5, 7)));
  EXPECT_EQ(Borders(CellAt(after, 1, 2, 0)), Lines(kNone, kNone, kNone, kNone));
}

// A workbook of the same names written by another program (python3-xlwt), with
// numbers stored as RK values, a sheet of its own and a note beside the table.
TEST_F(ExportTest, UpdatesAWorkbookWrittenByAnotherProgram) {
  const char* script = R"(
import sys, xlwt
wb = xlwt.Workbook(encoding="utf-8")
t = wb.add_sheet("予定表")
d = wb.add_sheet("祝日不在設定日")
m = wb.add_sheet("メモ")
t.write(0, 0, "Zetrin 予定表")
for r in range(3, 30, 2):
    t.write(r, 0, r / 48.0)
    t.write(r, 1, "古い予定")
t.write(5, 20, "欄外のメモ")
t.write(40, 25, 12345)
d.write(0, 0, "祝日設定日")
d.write(1, 0, 46000)
d.write(3, 4, "備考")
for r in range(100):
    m.write(r, 0, r)
    m.write(r, 1, "行%d" % r)
wb.save(sys.argv[1])
)";
  QProcess p;
  p.start("/usr/bin/python3", {"-c", script, path_});
  ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();

  InputBuilder in;
  in.Start(0, 0, "8:00").End(0, 0, "17:00").Holidays({"2027/1/1"});
  const QJsonObject dump = Export(in.Get());
  ASSERT_EQ(dump["sheets"].toArray().size(), 3);
  EXPECT_NEAR(Hours(CellAt(dump, 0, 3, 0)["value"].toDouble()), 8, 1e-9);
  EXPECT_EQ(CellAt(dump, 0, 3, 1)["value"].toString(), "起動");
  EXPECT_EQ(CellAt(dump, 0, 9, 1)["value"].toString(), "");  // the old entries are gone
  EXPECT_EQ(CellAt(dump, 0, 27, 0)["value"].toString(), "");
  EXPECT_EQ(CellAt(dump, 0, 5, 20)["value"].toString(), "欄外のメモ");
  EXPECT_EQ(CellAt(dump, 0, 40, 25)["value"].toDouble(), 12345);
  EXPECT_EQ(CellAt(dump, 1, 1, 0)["value"].toDouble(), QDate(1899, 12, 30).daysTo(QDate(2027, 1, 1)));
  EXPECT_EQ(CellAt(dump, 1, 3, 4)["value"].toString(), "備考");
  for (int r = 0; r < 100; r += 11) {
    EXPECT_EQ(CellAt(dump, 2, r, 0)["value"].toDouble(), r);
    EXPECT_EQ(CellAt(dump, 2, r, 1)["value"].toString(), QStringLiteral("行%1").arg(r));
  }
  EXPECT_EQ(dump["active"].toInt(), 0);
}

// ---- files the export must not overwrite ----

Bytes ToBytes(const QByteArray& b) { return Bytes(b.begin(), b.end()); }

// Rewrites the workbook stream of a file through a change to its records.
QByteArray EditStream(const QByteArray& file, const std::function<void(WorkbookImage&, Bytes&)>& edit) {
  std::optional<CompoundFile> cf = ReadCompoundFile(ToBytes(file));
  if (!cf) return {};
  Bytes* stream = cf->Stream(kWorkbookStreamName);
  std::optional<WorkbookImage> image = ParseWorkbookStream(*stream, nullptr);
  if (!image) return {};
  edit(*image, *stream);
  std::optional<Bytes> out = WriteCompoundFile(*cf);
  return out ? QByteArray(reinterpret_cast<const char*>(out->data()), static_cast<qsizetype>(out->size())) : QByteArray();
}

struct RefusalCase {
  const char* name;
  QByteArray (*make)(const QByteArray& exported);
  QString reason;
};

QByteArray PlainText(const QByteArray&) { return "これは表計算のファイルではありません\n"; }

QByteArray SheetRenamed(const QByteArray& file) {
  return EditStream(file, [](WorkbookImage& image, Bytes& stream) {
    image.globals.Sheets()[0].name = u"今週";
    stream = SerializeWorkbookStream(image);
  });
}

QByteArray StructureProtected(const QByteArray& file) {
  return EditStream(file, [](WorkbookImage&, Bytes& stream) {
    for (std::size_t pos = 0; pos + 4 <= stream.size(); pos += 4 + GetU16(stream, pos + 2)) {
      if (GetU16(stream, pos) == sid::kProtect) {
        PutU16(stream, pos + 4, 1);
        return;
      }
    }
  });
}

QByteArray Encrypted(const QByteArray& file) {
  return EditStream(file, [](WorkbookImage&, Bytes& stream) {
    Bytes out(stream.begin(), stream.begin() + 20);  // the BOF record
    AppendRecord(out, Record{sid::kFilePass, Bytes(54, 0x5A)});
    out.insert(out.end(), stream.begin() + 20, stream.end());
    stream = std::move(out);
  });
}

// A formula in the timetable area whose shared formula reaches column T.
QByteArray SharedFormulaAcrossTheEdge(const QByteArray& file) {
  return EditStream(file, [](WorkbookImage& image, Bytes& stream) {
    Cell& c = image.sheets[0].sheet->Ensure(20, 0);
    c.sid = sid::kFormula;
    c.payload = Bytes(14, 0);
    ByteWriter(c.payload).U16(5).U8(0x01).U16(20).U16(0);  // ptgExp: the shared formula at A21
    ByteWriter w;
    w.U16(20).U16(20).U8(0).U8(19).U8(0).U8(2).U16(3).U8(0x1E).U16(1);  // A21:T21, "=1"
    c.attached.push_back(Record{sid::kShrFmla, w.Take()});
    stream = SerializeWorkbookStream(image);
  });
}

QByteArray Truncated(const QByteArray& file) { return file.left(file.size() / 3); }
QByteArray CutInTheHeader(const QByteArray& file) { return file.left(300); }

class RefusalTest : public ExportTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, LeavesTheFileAsItWasAndSaysWhy) {
  InputBuilder in;
  in.Start(0, 0, "8:00");
  Export(in.Get());
  const QByteArray bad = GetParam().make(FileBytes());
  ASSERT_FALSE(bad.isEmpty());
  {
    QFile f(path_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bad);
  }
  in.Start(1, 0, "9:00");
  const Status s = CreateScheduleWorkbook(in.Get(), path_, testing::NobodyHoldsIt());
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.error, kMessageCannotUpdate + GetParam().reason);
  EXPECT_EQ(FileBytes(), bad);
}

INSTANTIATE_TEST_SUITE_P(Workbook, RefusalTest,
                         ::testing::Values(RefusalCase{"NotAWorkbook", PlainText, kReasonNotWorkbook},
                                           RefusalCase{"SheetRenamed", SheetRenamed, kReasonSheetsMissing},
                                           RefusalCase{"Protected", StructureProtected, kReasonProtected},
                                           RefusalCase{"Encrypted", Encrypted, kReasonProtected},
                                           RefusalCase{"SharedFormulaAcrossTheEdge", SharedFormulaAcrossTheEdge,
                                                       kReasonSharedFormulas},
                                           RefusalCase{"Truncated", Truncated, kReasonDamaged},
                                           RefusalCase{"CutInTheHeader", CutInTheHeader, kReasonDamaged}),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// A workbook kept in a shared folder through a link: the link stays, the file it
// names gets the new content.
TEST_F(ExportTest, WorkbookThatIsALinkIsWrittenThroughToItsTarget) {
  QTemporaryDir share;
  ASSERT_TRUE(share.isValid());
  const QString target = QDir(share.path()).filePath(QStringLiteral("共有予定表.xls"));
  InputBuilder in;
  in.Start(0, 0, "8:00");
  ASSERT_TRUE(CreateScheduleWorkbook(in.Get(), target, testing::NobodyHoldsIt()).ok);
  ASSERT_TRUE(QFile::link(target, path_));
  const QByteArray first = FileBytes();
  in.Start(1, 0, "9:15");
  const Status s = CreateScheduleWorkbook(in.Get(), path_, testing::NobodyHoldsIt());
  ASSERT_TRUE(s.ok) << s.error.toStdString();
  EXPECT_TRUE(QFileInfo(path_).isSymLink());
  EXPECT_EQ(QFileInfo(path_).symLinkTarget(), target);
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), FileBytes());
  EXPECT_NE(FileBytes(), first);  // the target itself took the second export
  // No temporary file is left in either folder.
  EXPECT_EQ(QDir(share.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// ---- held open, viewing ----

void WriteLock(const QString& workbook, const QString& user, const QString& host) {
  QFile lock(QFileInfo(workbook).dir().filePath(".~lock." + QFileInfo(workbook).fileName() + "#"));
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  lock.write(("Office User," + user + "," + host + ",22.12.2026 09:15,file:///home/" + user + "/.config/libreoffice/4;")
                 .toUtf8());
}

struct LockCase {
  const char* name;
  bool lock_file;
  const char* user;
  const char* host;
  bool office_runs;
  bool held;
};

class HeldOpenTest : public ExportTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(HeldOpenTest, OnlyALiveLockOfThisUserHolds) {
  const LockCase& c = GetParam();
  QFile(path_).open(QIODevice::WriteOnly);
  if (c.lock_file) WriteLock(path_, c.user, c.host);
  const HeldOpenProbe probe{"pc01", "tanaka", [&c] { return c.office_runs; }};
  EXPECT_EQ(IsHeldOpen(path_, probe), c.held);
}

INSTANTIATE_TEST_SUITE_P(Workbook, HeldOpenTest,
                         ::testing::Values(LockCase{"NoLock", false, "", "", true, false},
                                           LockCase{"LiveLock", true, "tanaka", "pc01", true, true},
                                           LockCase{"StaleLockAfterACrash", true, "tanaka", "pc01", false, false},
                                           LockCase{"FullDomainName", true, "tanaka", "PC01.office.example", true, true},
                                           LockCase{"AnotherMachine", true, "tanaka", "pc02", true, false},
                                           LockCase{"AnotherMachineSameDomain", true, "tanaka", "pc011.office.example",
                                                    true, false},
                                           LockCase{"AnotherUser", true, "suzuki", "pc01", true, false}),
                         [](const ::testing::TestParamInfo<LockCase>& i) { return std::string(i.param.name); });

TEST_F(ExportTest, ExportRefusesWhileTheWorkbookIsOpen) {
  InputBuilder in;
  in.Start(0, 0, "8:00");
  Export(in.Get());
  const QByteArray before = FileBytes();
  WriteLock(path_, "tanaka", "pc01");
  in.Start(0, 0, "9:00");
  const Status s = CreateScheduleWorkbook(in.Get(), path_, HeldOpenProbe{"pc01", "tanaka", [] { return true; }});
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.error, kMessageCloseFirst);
  EXPECT_EQ(FileBytes(), before);
}

// The workbook is a link into a shared folder, and the file it names is open
// there: the export through the link leaves it alone.
TEST_F(ExportTest, ExportThroughALinkRefusesWhileItsTargetIsOpen) {
  QTemporaryDir share;
  ASSERT_TRUE(share.isValid());
  const QString target = QDir(share.path()).filePath(QStringLiteral("共有予定表.xls"));
  InputBuilder in;
  in.Start(0, 0, "8:00");
  ASSERT_TRUE(CreateScheduleWorkbook(in.Get(), target, testing::NobodyHoldsIt()).ok);
  ASSERT_TRUE(QFile::link(target, path_));
  const QByteArray before = FileBytes();
  WriteLock(target, "tanaka", "pc01");
  in.Start(0, 0, "9:00");
  const HeldOpenProbe live{"pc01", "tanaka", [] { return true; }};
  EXPECT_EQ(CreateScheduleWorkbook(in.Get(), path_, live).error, kMessageCloseFirst);
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(ExportTest, ViewingNeedsAFileThatNobodyHolds) {
  zetrin::testing::FakeShell shell;
  Status s = ShowScheduleWorkbook(path_, shell, testing::NobodyHoldsIt());
  EXPECT_EQ(s.error, kMessageNoFile);
  EXPECT_TRUE(shell.calls.empty());

  InputBuilder in;
  in.Start(0, 0, "8:00");
  Export(in.Get());
  WriteLock(path_, "tanaka", "pc01");
  s = ShowScheduleWorkbook(path_, shell, HeldOpenProbe{"pc01", "tanaka", [] { return true; }});
  EXPECT_EQ(s.error, kMessageShowing);
  EXPECT_TRUE(shell.calls.empty());
}

TEST_F(ExportTest, ViewingOpensOnTheTimetableWithTheFirstHeadingSelected) {
  InputBuilder in;
  in.Start(0, 0, "8:00");
  Export(in.Get());
  // The user last left the workbook on the date sheet.
  {
    const QByteArray moved = EditStream(FileBytes(), [](WorkbookImage& image, Bytes& stream) {
      image.SetActiveSheet(1);
      stream = SerializeWorkbookStream(image);
    });
    QFile f(path_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(moved);
  }
  ASSERT_EQ(Read()["active"].toInt(), 1);

  zetrin::testing::FakeShell shell;
  const Status s = ShowScheduleWorkbook(path_, shell, testing::NobodyHoldsIt());
  ASSERT_TRUE(s.ok) << s.error.toStdString();
  ASSERT_EQ(shell.calls.size(), 1u);
  EXPECT_EQ(shell.calls[0].what, "open-workbook");
  EXPECT_EQ(shell.calls[0].path, path_);
  EXPECT_TRUE(shell.calls[0].visible);

  const QJsonObject dump = Read();
  EXPECT_EQ(dump["active"].toInt(), 0);
  EXPECT_EQ(Sheet(dump, 0)["shown"].toInt(), 1);
  EXPECT_EQ(Sheet(dump, 1)["shown"].toInt(), 0);
  for (const QJsonValue& v : dump["selections"].toArray()) {
    const QJsonObject sel = v.toObject();
    if (sel["sheet"].toInt() != 0) continue;
    EXPECT_EQ(sel["row"].toInt(), 1);
    EXPECT_EQ(sel["col"].toInt(), 0);
    EXPECT_EQ(sel["range"].toArray(), (QJsonArray{1, 1, 0, 1}));  // the merged heading
  }
  EXPECT_NEAR(Hours(CellAt(dump, 0, 3, 0)["value"].toDouble()), 8, 1e-9);  // content unchanged
}

}  // namespace
}  // namespace zetrin::workbook
