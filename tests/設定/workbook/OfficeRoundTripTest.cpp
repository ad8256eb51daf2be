// The exported workbook in the real spreadsheet program: LibreOffice, headless,
// with a profile folder of its own and an English user interface, opens and
// converts it, re-saves it after a user's edits, and holds it open.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>

#include "CompoundFile.h"
#include "WorkbookTestSupport.h"

namespace zetrin::workbook {
namespace {

using testing::CellAt;
using testing::InputBuilder;

constexpr int kOfficeTimeoutMs = 240000;

QProcessEnvironment OfficeEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Weekday names must come out Japanese whatever the user's language.
  env.insert("LANG", "C.UTF-8");
  env.insert("LC_ALL", "C.UTF-8");
  env.insert("LANGUAGE", "en");
  return env;
}

class OfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = WorkbookPath(dir_.path());
    profile_ = dir_.filePath("office-profile");
  }

  // soffice --convert-to; the converted files land in out/.
  bool Convert(const QString& to, QString* log) {
    QProcess p;
    p.setProcessEnvironment(OfficeEnvironment());
    p.start("soffice", {"-env:UserInstallation=file://" + profile_, "--headless", "--norestore", "--convert-to", to,
                        "--outdir", dir_.filePath("out"), path_});
    const bool done = p.waitForFinished(kOfficeTimeoutMs);
    *log = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  // office_edit.py with a command; its standard output.
  QString Script(const QStringList& args, bool* ok) {
    QProcess p;
    p.setProcessEnvironment(OfficeEnvironment());
    p.start("/usr/bin/python3", QStringList{ZETRIN_WORKBOOK_OFFICE_SCRIPT, dir_.filePath("uno-profile")} + args);
    const bool done = p.waitForFinished(kOfficeTimeoutMs);
    *ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (!*ok) ADD_FAILURE() << err.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
  }

  QStringList CsvLines(const QString& sheet) {
    QFile f(QDir(dir_.filePath("out")).filePath("Zetrin予定表-" + sheet + ".csv"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QRegularExpression("\r?\n"));
  }

  QByteArray FileBytes() {
    QFile f(path_);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir_;
  QString path_;
  QString profile_;
};

// Every sheet as shown, UTF-8, one file per sheet.
const QString kCsvAllSheets = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1";

TEST_F(OfficeTest, OpensAndConvertsTheExportShowingItsTexts) {
  InputBuilder in;
  in.DayStart("4:00").Start(0, 0, "8:00").End(0, 0, "2:30").Timed(0, 0, "12:00", 0, "バックアップ");
  in.Timed(0, 1, "3:00", 1, "検査").Start(8, 0, "10:00");
  in.Holidays({"2027/1/1", "2027/1/11"}).Absences({"2027/5/6"});
  ASSERT_TRUE(CreateScheduleWorkbook(in.Get(), path_, testing::NobodyHoldsIt()).ok);

  QString log;
  ASSERT_TRUE(Convert(kCsvAllSheets, &log)) << log.toStdString();
  const QStringList week = CsvLines("予定表");
  ASSERT_GE(week.size(), 10) << log.toStdString();
  EXPECT_EQ(week[0].section(',', 0, 0), "Zetrin 予定表");
  EXPECT_EQ(week[1], "月曜日,,火曜日,,水曜日,,木曜日,,金曜日,,土曜日,,日曜日,,祝日,,不在,");
  EXPECT_EQ(week[3], "8:00,起動,,,,,,,,,,,,,,,10:00,起動");
  EXPECT_EQ(week[5].section(',', 0, 1), "12:00,バックアップ");
  EXPECT_EQ(week[7].section(',', 0, 1), "2:30,終了");
  EXPECT_EQ(week[9].section(',', 0, 1), "3:00,検査");
  const QStringList dates = CsvLines("祝日不在設定日");
  ASSERT_GE(dates.size(), 3);
  EXPECT_EQ(dates[0], "祝日設定日,不在設定日");
  EXPECT_EQ(dates[1], "2027/1/1(金),2027/5/6(木)");
  EXPECT_EQ(dates[2], "2027/1/11(月),");

  ASSERT_TRUE(Convert("pdf", &log)) << log.toStdString();
  EXPECT_GT(QFileInfo(QDir(dir_.filePath("out")).filePath("Zetrin予定表.pdf")).size(), 1000);
}

TEST_F(OfficeTest, UpdateKeepsWhatTheUserAddedInLibreOffice) {
  InputBuilder first;
  first.Start(0, 0, "8:00").End(0, 0, "18:00").Start(0, 1, "19:00").Holidays({"2027/1/1"});
  ASSERT_TRUE(CreateScheduleWorkbook(first.Get(), path_, testing::NobodyHoldsIt()).ok);
  bool ok = false;
  Script({"edit", path_}, &ok);
  ASSERT_TRUE(ok);
  auto stream_names = [this] {
    std::vector<std::string> names;
    const QByteArray file = FileBytes();
    if (std::optional<CompoundFile> cf = ReadCompoundFile(Bytes(file.begin(), file.end())))
      for (const CompoundEntry& e : cf->entries) names.push_back(e.name);
    return names;
  };
  const std::vector<std::string> saved_by_office = stream_names();
  ASSERT_GT(saved_by_office.size(), 1u);  // the workbook and LibreOffice's document properties

  InputBuilder second;
  second.Start(2, 0, "7:15").End(2, 0, "16:45").Absences({"2027/5/6", "2027/5/7"});
  const Status s = CreateScheduleWorkbook(second.Get(), path_, testing::NobodyHoldsIt());
  ASSERT_TRUE(s.ok) << s.error.toStdString();

  EXPECT_EQ(stream_names(), saved_by_office);
  QString error;
  const QJsonObject dump = testing::ReadWithXlrd(path_, &error);
  ASSERT_FALSE(dump.isEmpty()) << error.toStdString();
  const QJsonArray sheets = dump["sheets"].toArray();
  ASSERT_EQ(sheets.size(), 3);
  EXPECT_EQ(sheets[2].toObject()["name"].toString(), "メモ");
  EXPECT_EQ(CellAt(dump, 2, 0, 0)["value"].toString(), "ユーザーのメモ");
  EXPECT_EQ(CellAt(dump, 0, 4, 19)["value"].toString(), "手書き");
  EXPECT_EQ(CellAt(dump, 1, 0, 3)["value"].toString(), "備考");
  // The content is the new one.
  EXPECT_EQ(CellAt(dump, 0, 3, 0)["value"].toString(), "");
  EXPECT_EQ(CellAt(dump, 0, 5, 0)["value"].toString(), "");
  EXPECT_NEAR(CellAt(dump, 0, 3, 4)["value"].toDouble() * 24, 7.25, 1e-9);
  EXPECT_EQ(CellAt(dump, 0, 5, 5)["value"].toString(), "終了");
  EXPECT_EQ(CellAt(dump, 1, 1, 0)["value"].toString(), "");
  EXPECT_EQ(CellAt(dump, 1, 2, 1)["value"].toDouble(), QDate(1899, 12, 30).daysTo(QDate(2027, 5, 7)));
  EXPECT_EQ(dump["active"].toInt(), 0);

  // And LibreOffice still reads it, on the timetable.
  const QString view = Script({"view", path_}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(view.contains("\"active\": \"予定表\"")) << view.toStdString();
  EXPECT_TRUE(view.contains("\"メモ\"")) << view.toStdString();
  QString log;
  ASSERT_TRUE(Convert(kCsvAllSheets, &log)) << log.toStdString();
  const QStringList week = CsvLines("予定表");
  ASSERT_GE(week.size(), 6);
  EXPECT_TRUE(week[3].startsWith(",,,,7:15,起動")) << week[3].toStdString();
  EXPECT_TRUE(week[4].endsWith("手書き")) << week[4].toStdString();
}

TEST_F(OfficeTest, AWorkbookOpenInLibreOfficeIsLeftAlone) {
  InputBuilder in;
  in.Start(0, 0, "8:00");
  ASSERT_TRUE(CreateScheduleWorkbook(in.Get(), path_, testing::NobodyHoldsIt()).ok);
  const QByteArray before = FileBytes();

  QProcess holder;
  holder.setProcessEnvironment(OfficeEnvironment());
  holder.start("/usr/bin/python3",
               {ZETRIN_WORKBOOK_OFFICE_SCRIPT, dir_.filePath("uno-profile"), "hold", path_, "8"});
  ASSERT_TRUE(holder.waitForStarted());
  QByteArray said;
  while (!said.contains("open") && holder.waitForReadyRead(kOfficeTimeoutMs)) said += holder.readAllStandardOutput();
  ASSERT_TRUE(said.contains("open")) << holder.readAllStandardError().toStdString();

  EXPECT_TRUE(IsHeldOpen(path_));
  in.Start(0, 0, "9:00");
  const Status s = CreateScheduleWorkbook(in.Get(), path_);
  EXPECT_EQ(s.error, kMessageCloseFirst);
  EXPECT_EQ(FileBytes(), before);

  ASSERT_TRUE(holder.waitForFinished(kOfficeTimeoutMs));
  EXPECT_FALSE(IsHeldOpen(path_));
  EXPECT_TRUE(CreateScheduleWorkbook(in.Get(), path_).ok);
}

// The week as LibreOffice prints it: the palette entries come out in the
// colours the layout names. With ZETRIN_WORKBOOK_PICTURE set, both printed
// sheets are also saved there as one PNG.
TEST_F(OfficeTest, PrintedWeekShowsTheLayoutsColours) {
  InputBuilder in;
  in.DayStart("4:00");
  for (int d = 0; d < 5; ++d) in.Start(d, 0, "8:30").End(d, 0, "17:30").Timed(d, 0, "12:00", 0, "バックアップ");
  in.Timed(1, 1, "3:00", 1, "ウイルス検査").Timed(3, 1, "3:00", 1);
  in.Start(2, 1, "18:30").End(2, 1, "21:00").Timed(4, 2, "19:00", 2, "日報集計");
  in.Start(5, 0, "9:00").End(5, 0, "12:00").Start(7, 0, "10:00").End(7, 0, "11:00");
  in.Holidays({"2027/1/1", "2027/1/11", "2027/2/11", "2027/2/23"}).Absences({"2027/5/6", "2027/8/13"});
  ASSERT_TRUE(CreateScheduleWorkbook(in.Get(), path_, testing::NobodyHoldsIt()).ok);

  QString log;
  ASSERT_TRUE(Convert(R"(pdf:calc_pdf_Export:{"SinglePageSheets":{"type":"boolean","value":"true"}})", &log))
      << log.toStdString();
  const QDir out(dir_.filePath("out"));
  QProcess render;
  render.start("pdftoppm", {"-r", "110", "-png", out.filePath("Zetrin予定表.pdf"), out.filePath("page")});
  ASSERT_TRUE(render.waitForFinished(kOfficeTimeoutMs) && render.exitCode() == 0)
      << render.readAllStandardError().toStdString();
  const QImage week(out.filePath("page-1.png"));
  ASSERT_FALSE(week.isNull());

  std::map<QRgb, int> count;
  for (int y = 0; y < week.height(); ++y)
    for (int x = 0; x < week.width(); ++x) ++count[week.pixel(x, y) | 0xFF000000u];
  const int area = week.width() * week.height();
  // Fills: the title, the weekday, weekend and absence headings.
  EXPECT_GT(count[qRgb(0xCC, 0xFF, 0xCC)], area / 200) << "light green title";
  EXPECT_GT(count[qRgb(0xCC, 0xFF, 0xFF)], area / 200) << "light turquoise weekdays";
  EXPECT_GT(count[qRgb(0xFF, 0x99, 0xCC)], area / 200) << "rose weekend and holiday";
  EXPECT_GT(count[qRgb(0xFF, 0xFF, 0x99)], area / 500) << "light yellow absence";
  // The marked times, three of them, in red.
  EXPECT_GT(count[qRgb(0xFF, 0x00, 0x00)], 20) << "red marks";

  if (const QByteArray picture = qgetenv("ZETRIN_WORKBOOK_PICTURE"); !picture.isEmpty()) {
    QProcess compose;
    compose.start("convert", {out.filePath("page-1.png"), "-bordercolor", "white", "-border", "16",
                              out.filePath("page-2.png"), "-bordercolor", "white", "-border", "16", "-background",
                              "white", "-gravity", "northwest", "-append", "-strip", QString::fromLocal8Bit(picture)});
    ASSERT_TRUE(compose.waitForFinished(kOfficeTimeoutMs) && compose.exitCode() == 0)
        << compose.readAllStandardError().toStdString();
  }
}

}  // namespace
}  // namespace zetrin::workbook
