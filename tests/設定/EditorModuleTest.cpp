// The editor's module on real files: loading with its guards, the savers, and
// how the module tells the entry checks of pages 1 and 2.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>


#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

#include "EditorModule.h"
#include "FakePlatform.h"
#include "OtherUser.h"
#include "ProfileFile.h"
#include "ProgramFolder.h"
#include "SmallDisk.h"
#include "TestFiles.h"

namespace zetrin::editor {
namespace {

namespace s = settings;
using zetrin::testing::FakePlatform;
using zetrin::testing::ReadBytes;
using zetrin::testing::WriteBytes;

QByteArray Cp932Lines(const QStringList& lines) {
  return EncodeCp932(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// The lines of a file that differ from another version of it, as UTF-8 texts;
// the files must have the same number of lines.
QStringList ChangedLines(const QByteArray& before, const QByteArray& after) {
  const QStringList a = DecodeCp932(before).split(QStringLiteral("\r\n"));
  const QStringList b = DecodeCp932(after).split(QStringLiteral("\r\n"));
  EXPECT_EQ(a.size(), b.size());
  QStringList changed;
  for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) changed << b[i];
  return changed;
}

void FillCompletePage1(Page1& p);

class EditorFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = QDir(dir_.path()).filePath(s::kFileName);
  }
  void UseFixture(const QString& name = QStringLiteral("editor.ini")) {
    const QString from = QStringLiteral(ZETRIN_TEST_DATA_DIR "/設定/fixtures/") + name;
    ASSERT_TRUE(QFile::copy(from, path_)) << from.toStdString();
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
  }
  void UseLines(const QStringList& lines) { WriteBytes(path_, Cp932Lines(lines)); }
  QString Value(const QString& section, const QString& key) {
    return ProfileImage::ReadFile(path_).Value(section, key);
  }
  void FillCompletePage1Boxes() { FillCompletePage1(module_.page1); }

  QTemporaryDir dir_;
  QString path_;
  FakePlatform platform_;  // today is 2027/1/6
  EditorModule module_{platform_, dir_.path()};
};

// ---------------------------------------------------------------- loading

// A settings file saved in UTF-8 by a Linux text editor shows the week it holds,
// is said to be UTF-8, and is CP932 after the first save of page 1. A file half
// CP932 and half UTF-8 is said to be so, naming its lines, and is not changed by
// being read.
TEST_F(EditorFileTest, AUtf8FileShowsItsWeekAndIsWrittenBackInCp932) {
  UseFixture(QStringLiteral("office-utf8.ini"));
  module_.Form1Load();
  EXPECT_EQ(module_.page1.Text1[TimeBoxIndex(0, 0, 0)], "8:30");
  EXPECT_EQ(module_.page1.Text3[0], "日報");
  ASSERT_EQ(platform_.messages.shown.size(), 1u);
  EXPECT_TRUE(platform_.messages.shown[0].contains("UTF-8 で書かれています")) << platform_.messages.shown[0].toStdString();
  module_.Form1Load();  // told once
  EXPECT_EQ(platform_.messages.shown.size(), 1u);

  module_.page1.Text1[TimeBoxIndex(1, 0, 0)] = QStringLiteral("18:00");
  ASSERT_TRUE(module_.SavePage1());
  const QByteArray saved = ReadBytes(path_);
  EXPECT_NE(saved.indexOf(EncodeCp932(QStringLiteral("[起動終了時刻]"))), -1);
  const ProfileImage image = ProfileImage::FromBytes(saved);
  EXPECT_FALSE(image.Source().utf8);
  EXPECT_EQ(image.Value(s::kStartEndTimes, s::StartEndKey(1, 0, 0)), "18:00");
  EXPECT_EQ(image.Value(s::kStartEndTimes, s::StartEndKey(0, 8, 0)), "8:30");
  EXPECT_EQ(image.Value(s::kAutoPrograms, s::ProgramNameKey(0)), "日報");

  QFile::remove(path_);
  UseFixture(QStringLiteral("office-mixed.ini"));
  const QByteArray mixed = ReadBytes(path_);
  EditorModule other(platform_, dir_.path());
  other.Form1Load();
  ASSERT_EQ(platform_.messages.shown.size(), 2u);
  EXPECT_TRUE(platform_.messages.shown[1].contains("27, 28, 29, 30, 31, 32, 33 行目は UTF-8")) << platform_.messages.shown[1].toStdString();
  EXPECT_EQ(ReadBytes(path_), mixed);
}

TEST_F(EditorFileTest, LoadFillsPagesAndTablesFromTheFile) {
  UseFixture();
  module_.Form1Load();
  const Page1& p = module_.page1;
  EXPECT_EQ(p.Text1[TimeBoxIndex(0, 0, 1)], "13:00");
  EXPECT_EQ(p.Text1[TimeBoxIndex(1, 8, 0)], "0:30");
  EXPECT_EQ(module_.SavedTimes, p.Text1);
  EXPECT_EQ(p.Text4[1], "/home/office/日報.ods");
  EXPECT_EQ(p.Text6[0], "ブラウザ");
  EXPECT_EQ(p.Text9, "30.4");
  EXPECT_EQ(p.Text10, "4:30");
  EXPECT_EQ(p.Label18Caption, "(1日の開始時刻  4:30)");
  EXPECT_EQ(p.Option1, (std::array<bool, 2>{true, false}));
  EXPECT_EQ(p.Text2[1], "ntp.jst.mfeed.ad.jp");
  EXPECT_TRUE(p.Check1);
  EXPECT_EQ(module_.AutoRunPlan[EditorModule::PlanIndex(0, 4, 0)], "1");
  EXPECT_EQ(module_.AutoRunPlan[EditorModule::PlanIndex(1, 4, 0)], "0");
  EXPECT_EQ(module_.AutoRunPlan[EditorModule::PlanIndex(5, 4, 0)], "");
  EXPECT_EQ(module_.TimedProgramNames[2], "集計");
  EXPECT_EQ(module_.page2.Text4[0], "/usr/local/bin/backup");
  EXPECT_EQ(module_.TimedRunPrograms[EditorModule::RunIndex(0, 0)], "2");
  EXPECT_EQ(module_.EditTimedRunTimes[EditorModule::RunIndex(4, 0)], "15:00");
  // 2026/12/31 lies before today and is dropped; the gap in the numbering is no matter.
  EXPECT_EQ(module_.HolidayDates, (QStringList{"2027/1/11", "2027/2/11"}));
  EXPECT_EQ(module_.HolidayLast, 1);
  EXPECT_EQ(module_.AbsenceLast, -1);
  EXPECT_FALSE(p.Command3Enabled);
  EXPECT_EQ(p.Command2Caption, "次へ");
  EXPECT_TRUE(platform_.messages.asked.empty());
}

TEST_F(EditorFileTest, CommandThreeFollowsTheScheduler) {
  platform_.instance.other_running = true;
  module_.Form1Load();
  EXPECT_TRUE(module_.page1.Command3Enabled);
}

TEST_F(EditorFileTest, DayStartAndPriorityForms) {
  struct Case {
    const char* name;
    QString day_start;  // empty: no key
    QString priority;
    QString text10;
    std::array<bool, 2> options;
  } cases[] = {
      {"five minutes", "5", "0", "0:05", {false, true}},
      {"ten o'clock", "600", "1", "10:00", {true, false}},
      {"missing", "", "2", "0:00", {false, false}},
      {"ninety", "90", "", "1:30", {false, false}},
  };
  for (const Case& c : cases) {
    QStringList lines{QStringLiteral("[一日の区切り]")};
    if (!c.day_start.isEmpty()) lines << QStringLiteral("時刻=") + c.day_start;
    if (!c.priority.isEmpty()) lines << QStringLiteral("[休日不在]") << QStringLiteral("優先=") + c.priority;
    UseLines(lines);
    module_.Form1Load();
    EXPECT_EQ(module_.page1.Text10, c.text10) << c.name;
    EXPECT_EQ(module_.page1.Option1, c.options) << c.name;
  }
  EXPECT_TRUE(platform_.messages.asked.empty());
}

TEST_F(EditorFileTest, Page1StartsAfreshOnEveryLoad) {
  UseFixture();
  module_.Form1Load();
  module_.Text3Click(0);
  module_.page1.Command2Caption = kRetryCaption;
  ASSERT_TRUE(module_.page1.Check1);
  UseLines({QStringLiteral("[一日の区切り]"), QStringLiteral("時刻=60")});
  module_.Form1Load();
  EXPECT_EQ(module_.page1.Text9, "");
  EXPECT_FALSE(module_.page1.Check1);
  EXPECT_FALSE(module_.page1.Text3Marked[0]);
  EXPECT_FALSE(module_.page1.Text1Marked[0]);
  EXPECT_EQ(module_.page1.Command2Caption, kNextCaption);
  EXPECT_EQ(module_.page1.Text10, "1:00");
}

TEST_F(EditorFileTest, MissingFileLoadsEmpty) {
  module_.Form1Load();
  EXPECT_EQ(module_.page1.Text10, "0:00");
  EXPECT_EQ(module_.page1.Option1, (std::array<bool, 2>{false, false}));
  EXPECT_EQ(module_.HolidayLast, -1);
  EXPECT_TRUE(platform_.messages.asked.empty());
  EXPECT_FALSE(QFile::exists(path_));
}

TEST_F(EditorFileTest, FaultyPage1AnsweredYesWipesExactlyItsSections) {
  UseFixture();
  ASSERT_TRUE(WriteProfileString(path_, s::kDayBoundary, s::kTimeKey, QStringLiteral("4:00")));
  platform_.messages.answers = {true};
  module_.Form1Load();
  ASSERT_EQ(platform_.messages.asked.size(), 1u);
  EXPECT_EQ(platform_.messages.asked[0],
            "第1面のデータに不備があるようです。\n"
            "  Yes = 第1面のデータを消去します。再入力してください。\n"
            "  No = プログラムを終了します。");
  EXPECT_EQ(platform_.messages.last_title, kEditorTitle);
  const ProfileImage image = ProfileImage::ReadFile(path_);
  for (const QString& gone : {s::kStartEndTimes, s::kAutoPrograms, s::kManualPrograms,
                              s::kHolidayAbsence, s::kStartupAdjust, s::kDayBoundary,
                              s::kNtpServers, s::kTray, s::kAutoRunPlan})
    EXPECT_FALSE(image.HasSection(gone)) << gone.toStdString();
  for (const QString& kept : {s::kTimedPrograms, s::kTimedRunPlan, s::kHolidays, s::kAbsences,
                              s::kNextStart})
    EXPECT_TRUE(image.HasSection(kept)) << kept.toStdString();
  EXPECT_FALSE(module_.Ended());
  EXPECT_EQ(module_.page1.Text10, "0:00");
  EXPECT_EQ(module_.page1.Text1[0], "");
  EXPECT_EQ(module_.AutoRunPlan[0], "");
  // The later pages still load.
  EXPECT_EQ(module_.TimedProgramNames[0], "バックアップ");
  EXPECT_EQ(module_.HolidayLast, 1);
}

TEST_F(EditorFileTest, FaultyPageAnsweredNoEndsAndLeavesTheFile) {
  UseFixture();
  ASSERT_TRUE(WriteProfileString(path_, s::kDayBoundary, s::kTimeKey, QStringLiteral("abc")));
  const QByteArray before = ReadBytes(path_);
  platform_.messages.answers = {false};
  module_.Form1Load();
  ASSERT_EQ(platform_.messages.asked.size(), 1u);
  EXPECT_TRUE(platform_.messages.asked[0].startsWith("第1面のデータに不備があるようです。\n"));
  EXPECT_TRUE(module_.Ended());
  EXPECT_EQ(ReadBytes(path_), before);
}

// One entry of a hand-edited file that names no program costs that entry only.
TEST_F(EditorFileTest, EntryWithABadNumberIsEmptiedAndToldTheRestStays) {
  UseFixture();
  ASSERT_TRUE(WriteProfileString(path_, s::kTimedRunPlan, s::TimedStartKey(3, 5), QStringLiteral("10:00")));
  ASSERT_TRUE(WriteProfileString(path_, s::kTimedRunPlan, s::TimedNumberKey(3, 5), QStringLiteral("25")));
  module_.Form1Load();
  module_.Form2Load();
  EXPECT_TRUE(platform_.messages.asked.empty());
  // Told once per load that reads it: page 1's load and page 2's.
  ASSERT_FALSE(platform_.messages.shown.empty());
  EXPECT_TRUE(platform_.messages.shown[0].contains("木曜日の6番目 (番号 25)")) << platform_.messages.shown[0].toStdString();
  const int k = EditorModule::RunIndex(3, 5);
  EXPECT_EQ(module_.TimedRunTimes[k], "");
  EXPECT_EQ(module_.EditTimedRunPrograms[k], "");
  EXPECT_EQ(module_.TimedProgramNames[0], "バックアップ");
  EXPECT_EQ(module_.TimedRunPrograms[EditorModule::RunIndex(0, 0)], "2");
  EXPECT_EQ(module_.page2.Text2[0], "3");
  // Leaving page 2 saves the entry as the empty one it was shown as; nothing else changes.
  const QByteArray before = ReadBytes(path_);
  module_.Page2Command2Click();
  EXPECT_TRUE(module_.Ended());
  EXPECT_EQ(ChangedLines(before, ReadBytes(path_)), (QStringList{"開始時刻3-5=", "番号3-5="}));
}

TEST_F(EditorFileTest, DateListLoadsWholeAndSkipsNonDatesWithANotice) {
  QStringList lines{QStringLiteral("[祝日]")};
  QStringList expected;
  for (int n = 1; n <= 200; ++n) {  // far beyond a 1024-byte section buffer
    const QString date = QStringLiteral("2027/%1/%2").arg(1 + n % 12).arg(1 + n % 28);
    lines << QStringLiteral("登録日%1=%2").arg(n).arg(date);
    if (QDate(2027, 1 + n % 12, 1 + n % 28) >= QDate(2027, 1, 6)) expected << date;
  }
  lines.insert(50, QStringLiteral("登録日999=2027/13/1"));
  lines << QStringLiteral("[不在]") << QStringLiteral("登録日1=") << QStringLiteral("登録日2=2027/3/3");
  UseLines(lines);
  module_.LoadDateLists();
  EXPECT_EQ(module_.HolidayDates, expected);
  EXPECT_EQ(module_.HolidayLast, expected.size() - 1);
  // An empty value is skipped.
  EXPECT_EQ(module_.AbsenceDates, QStringList{"2027/3/3"});
  ASSERT_EQ(platform_.messages.shown.size(), 1u);
  EXPECT_TRUE(platform_.messages.shown[0].contains("2027/13/1"));
}

// ---------------------------------------------------------------- saving

TEST_F(EditorFileTest, SavePage1WritesOnlyWhatTheUserChanged) {
  UseFixture();
  module_.Form1Load();
  const QByteArray before = ReadBytes(path_);
  module_.page1.Text1[TimeBoxIndex(0, 2, 1)] = QStringLiteral("9:15");
  ASSERT_TRUE(module_.SavePage1());
  const QByteArray after = ReadBytes(path_);
  // The single settings the user left alone keep their bytes: 30.4 stays as it is.
  EXPECT_EQ(ChangedLines(before, after), (QStringList{"0-2-1=9:15"}));

  // Keys changed behind the editor's back survive a second save, single settings
  // included; only the setting the user changed since is written.
  ASSERT_TRUE(WriteProfileString(path_, s::kStartEndTimes, s::StartKey(0, 0), QStringLiteral("7:00")));
  ASSERT_TRUE(WriteProfileString(path_, s::kNtpServers, s::NtpServerKey(0), QStringLiteral("other")));
  ASSERT_TRUE(WriteProfileString(path_, s::kTray, s::kTrayIconKey, QStringLiteral("0")));
  ASSERT_TRUE(WriteProfileString(path_, s::kHolidayAbsence, s::kPriorityKey, QStringLiteral("0")));
  const QByteArray behind = ReadBytes(path_);
  module_.page1.Text2[1] = QStringLiteral("ntp.example.jp");
  ASSERT_TRUE(module_.SavePage1());
  EXPECT_EQ(ChangedLines(behind, ReadBytes(path_)), QStringList{"サーバー1=ntp.example.jp"});

  // Each single setting is written once the user changes it.
  module_.page1.Text9 = QStringLiteral("45");
  module_.page1.Text10 = QStringLiteral("5:00");
  module_.page1.Check1 = false;
  module_.page1.Option1 = {false, true};
  ASSERT_TRUE(module_.SavePage1());
  EXPECT_EQ(Value(s::kStartupAdjust, s::kSecondsKey), "45");
  EXPECT_EQ(Value(s::kDayBoundary, s::kTimeKey), "300");
  EXPECT_EQ(Value(s::kTray, s::kTrayIconKey), "0");
  EXPECT_EQ(Value(s::kHolidayAbsence, s::kPriorityKey), "0");
  EXPECT_EQ(Value(s::kNtpServers, s::NtpServerKey(0)), "other");
}

// A save that cannot reach the file says so, and the page stays with what was typed.
TEST_F(EditorFileTest, FailedSaveIsToldAndThePageStays) {
  UseFixture();
  module_.Form1Load();
  FillCompletePage1Boxes();
  module_.page1.Text1[TimeBoxIndex(0, 0, 0)] = QStringLiteral("7:45");
  // The settings path is taken by a folder: nothing can replace it.
  ASSERT_TRUE(QFile::remove(path_));
  ASSERT_TRUE(QDir(dir_.path()).mkdir(s::kFileName));
  module_.Command5Click();  // 設定終了
  EXPECT_FALSE(module_.Ended());
  ASSERT_EQ(platform_.messages.shown.size(), 1u);
  EXPECT_TRUE(platform_.messages.shown[0].startsWith("設定を保存できませんでした。"));
  EXPECT_TRUE(platform_.messages.shown[0].contains(s::kFileName)) << platform_.messages.shown[0].toStdString();
  EXPECT_EQ(module_.page1.Text1[0], "7:45");
  EXPECT_NE(module_.SavedTimes[0], "7:45");  // a later save still knows to write it
  // Once the file can be written again, the same button saves it.
  ASSERT_TRUE(QDir(dir_.path()).rmdir(s::kFileName));
  module_.Command5Click();
  EXPECT_TRUE(module_.Ended());
  EXPECT_EQ(Value(s::kStartEndTimes, s::StartKey(0, 0)), "7:45");
}

// Which texts are refused, and how the box is named, is PageSavingTest's; here
// a refused text keeps the file as it was on both pages.
TEST_F(EditorFileTest, TextsTheFileCannotHoldAreRefusedNamingTheBox) {
  UseFixture();
  module_.Form1Load();
  const QByteArray before = ReadBytes(path_);
  module_.page1.Text1[TimeBoxIndex(0, 1, 0)] = QStringLiteral("6:00");  // a change that would be written
  module_.page1.Text4[2] = QStringLiteral("/home/Müller/a");
  EXPECT_FALSE(module_.SavePage1());
  ASSERT_EQ(platform_.messages.shown.size(), 1u);
  EXPECT_TRUE(platform_.messages.shown[0].startsWith("自動実行時プログラム 3行目のパスの「ü」"))
      << platform_.messages.shown[0].toStdString();
  EXPECT_EQ(ReadBytes(path_), before);
  // Page 2 goes through the same check.
  module_.Form2Load();
  module_.page2.Text4[7] = QStringLiteral("C:\\café\\x.exe");
  module_.page2.Text3[7] = QStringLiteral("x");
  module_.Page2Command2Click();
  EXPECT_FALSE(module_.Ended());
  ASSERT_FALSE(platform_.messages.shown.empty());
  EXPECT_TRUE(platform_.messages.shown.back().startsWith("時刻指定プログラム 8番のパス"));
  EXPECT_EQ(ReadBytes(path_), before);
}

// Both programs read a value back cut at 254 bytes: a longer path is refused at
// the save, naming the box and the limit; 254 bytes exactly is kept whole.
TEST_F(EditorFileTest, PathsLongerThanTheFileReadsBackAreRefused) {
  UseFixture();
  module_.Form1Load();
  const QString exact = QStringLiteral("/") + QString(253, u'x');  // 254 bytes
  QString deep;
  for (int i = 0; i < 127; ++i) deep += QStringLiteral("表");
  deep.prepend(u'/');  // 255 bytes in CP932
  ASSERT_EQ(EncodeCp932(exact).size(), 254);
  ASSERT_EQ(EncodeCp932(deep).size(), 255);
  module_.page1.Text7[3] = deep;
  const QByteArray before = ReadBytes(path_);
  EXPECT_FALSE(module_.SavePage1());
  ASSERT_EQ(platform_.messages.shown.size(), 1u);
  EXPECT_EQ(platform_.messages.shown[0],
            "手動実行時プログラム 4行目のパスが長すぎます (255バイト)。設定ファイルに保存できるのは254バイトまでです。");
  EXPECT_EQ(ReadBytes(path_), before);
  module_.page1.Text7[3] = exact;
  ASSERT_TRUE(module_.SavePage1());
  EXPECT_EQ(Value(s::kManualPrograms, s::ProgramPathKey(3)), exact);
}

// Date lists are read and written whole, far past the 1024 bytes an old section
// buffer held (some 55 dates): 200 absence dates go through page 3 untouched.
TEST_F(EditorFileTest, Page3KeepsADateListPastTheOldSectionBuffer) {
  QStringList lines{QStringLiteral("[不在]")};
  QStringList dates;
  for (int n = 1; n <= 200; ++n) {
    dates << FormatDate(QDate(2027, 1, 10).addDays(n));
    lines << s::DateListKey(n) + QLatin1Char('=') + dates.last();
  }
  UseLines(lines);
  ASSERT_GT(ReadBytes(path_).size(), 1024 * 3);
  module_.Form3Load();
  ASSERT_EQ(module_.page3.List1, dates);
  module_.page3.Text1 = QStringLiteral("2027/1/8");
  module_.Page3Command1Click();
  module_.Page3Command3Click();
  const QStringList saved = ProfileImage::ReadFile(path_).SectionLines(s::kAbsences);
  ASSERT_EQ(saved.size(), 201);
  EXPECT_EQ(saved[199], s::DateListKey(200) + QLatin1Char('=') + dates.last());
  EXPECT_EQ(saved[200], QStringLiteral("登録日201=2027/1/8"));
}

TEST_F(EditorFileTest, FullWidthTimesAreWrittenHalfWidth) {
  UseFixture();
  module_.Form1Load();
  module_.Form2Load();
  module_.page1.Text1[TimeBoxIndex(0, 4, 2)] = QStringLiteral("８：４５");
  module_.page1.Text1[TimeBoxIndex(1, 4, 2)] = QStringLiteral("２０２７／２／１１　１７：３０");
  module_.page1.Text10 = QStringLiteral("４：１５");
  ASSERT_TRUE(module_.SavePage1());
  EXPECT_EQ(Value(s::kStartEndTimes, s::StartKey(4, 2)), "8:45");
  EXPECT_EQ(Value(s::kStartEndTimes, s::EndKey(4, 2)), "2027/2/11 17:30");
  EXPECT_EQ(Value(s::kDayBoundary, s::kTimeKey), "255");
  EXPECT_EQ(module_.page1.Text1[TimeBoxIndex(0, 4, 2)], "8:45");  // the page shows what is stored
  module_.EditTimedRunTimes[EditorModule::RunIndex(2, 3)] = QStringLiteral("１２：００");
  module_.EditTimedRunPrograms[EditorModule::RunIndex(2, 3)] = QStringLiteral("0");
  module_.CommitPage2();
  ASSERT_TRUE(module_.SavePage2());
  EXPECT_EQ(Value(s::kTimedRunPlan, s::TimedStartKey(2, 3)), "12:00");
  module_.Form3Load();
  module_.page3.Text1 = QStringLiteral("２０２７／２／１１");
  module_.Page3Command1Click();
  EXPECT_EQ(module_.page3.List1.last(), "2027/2/11");
}

TEST_F(EditorFileTest, SavePage1KeepsAClearedBoxAsAnEmptyKey) {
  UseFixture();
  module_.Form1Load();
  module_.page1.Text1[TimeBoxIndex(0, 0, 0)].clear();
  module_.page1.Text3[1].clear();
  module_.SavePage1();
  const QString text = DecodeCp932(ReadBytes(path_));
  EXPECT_TRUE(text.contains("\r\n0-0-0=\r\n"));
  EXPECT_TRUE(text.contains("\r\nプログラム名1=\r\n"));
  EXPECT_EQ(module_.SavedTimes[0], "");
}

TEST_F(EditorFileTest, SavePage1ConvertsDayStartAndAdjustSeconds) {
  struct Case {
    const char* name;
    QString text10, text9;
    QString day_start, seconds;  // as stored afterwards
  } cases[] = {
      {"half past four", "4:30", "30.4", "270", "30"},
      {"not a time", "abc", "45", "0", "45"},
      {"empty day start", "", "2.5", "0", "2"},
      {"seconds dropped", "1:30:45", "3.5", "90", "4"},
      {"date alone", "2027/1/6", "60", "0", "60"},
      // A restart saves without checks: no number, or one below 1, keeps the stored value.
      {"adjust not a number", "0:00", "abc", "0", "60"},
      {"adjust zero", "0:00", "0", "0", "60"},
      {"adjust beyond 16 bits", "0:00", "40000", "0", "60"},
  };
  for (const Case& c : cases) {
    module_.page1.Text10 = c.text10;
    module_.page1.Text9 = c.text9;
    module_.SavePage1();
    EXPECT_EQ(Value(s::kDayBoundary, s::kTimeKey), c.day_start) << c.name;
    EXPECT_EQ(Value(s::kStartupAdjust, s::kSecondsKey), c.seconds) << c.name;
  }
}

TEST_F(EditorFileTest, SavePage1PriorityAndMarks) {
  UseFixture();
  module_.Form1Load();
  module_.page1.Option1 = {false, true};
  module_.AutoRunPlan[EditorModule::PlanIndex(1, 8, 7)] = QStringLiteral("1");
  module_.SavePage1();
  EXPECT_EQ(Value(s::kHolidayAbsence, s::kPriorityKey), "0");
  EXPECT_EQ(Value(s::kAutoRunPlan, s::AutoRunPlanKey(1, 8, 7)), "1");
  module_.page1.Option1 = {false, false};
  module_.SavePage1();
  EXPECT_FALSE(DecodeCp932(ReadBytes(path_)).contains("優先="));
  EXPECT_TRUE(ProfileImage::ReadFile(path_).HasSection(s::kHolidayAbsence));
}

// An emptied row takes its marks with it, so that a program typed into the row
// later runs on no day nobody chose; the page shows it at once.
TEST_F(EditorFileTest, EmptiedProgramRowClearsItsMarks) {
  UseFixture();
  module_.Form1Load();
  module_.Text3Click(0);
  ASSERT_TRUE(module_.page1.Text1Marked[TimeBoxIndex(0, 4, 0)]);
  module_.page1.Text3[0].clear();
  module_.AutoRowEdited(0);
  EXPECT_TRUE(module_.page1.Text1Marked[TimeBoxIndex(0, 4, 0)]);  // path and delay still there
  module_.page1.Text4[0].clear();
  module_.page1.Text5[0].clear();
  module_.AutoRowEdited(0);
  EXPECT_FALSE(module_.page1.Text3Marked[0]);
  EXPECT_FALSE(module_.page1.Text1Marked[TimeBoxIndex(0, 4, 0)]);
  ASSERT_TRUE(module_.SavePage1());
  for (int c = 0; c < s::kDayClassCount; ++c)
    EXPECT_NE(Value(s::kAutoRunPlan, s::AutoRunPlanKey(0, c, 0)), "1") << c;
  // A program typed into the row afterwards starts with no marks.
  module_.page1.Text3[0] = QStringLiteral("新しい");
  module_.Text3Click(0);
  for (int k = 0; k < kStartBoxCount; ++k) EXPECT_FALSE(module_.page1.Text1Marked[k]) << k;
}

TEST_F(EditorFileTest, SavePage2WritesOnlyChangedEntries) {
  UseFixture();
  module_.Form1Load();
  module_.Form2Load();
  const QByteArray before = ReadBytes(path_);
  module_.page2.Text3[5] = QStringLiteral("新規");
  module_.page2.Text4[5] = QStringLiteral("/opt/new");
  module_.EditTimedRunTimes[EditorModule::RunIndex(6, 12)] = QStringLiteral("10:00");
  module_.EditTimedRunPrograms[EditorModule::RunIndex(6, 12)] = QStringLiteral("5");
  module_.CommitPage2();
  module_.SavePage2();
  const ProfileImage image = ProfileImage::ReadFile(path_);
  EXPECT_EQ(image.Value(s::kTimedPrograms, s::ProgramNameKey(5)), "新規");
  EXPECT_EQ(image.Value(s::kTimedRunPlan, s::TimedNumberKey(6, 12)), "5");
  EXPECT_EQ(image.Value(s::kTimedRunPlan, s::TimedStartKey(6, 12)), "10:00");
  const QString text = DecodeCp932(ReadBytes(path_));
  EXPECT_EQ(text.size() - DecodeCp932(before).size(),
            QStringLiteral("プログラム名5=新規\r\nパス5=/opt/new\r\n開始時刻6-12=10:00\r\n番号6-12=5\r\n").size());
  // Nothing changed: nothing written.
  const QByteArray saved = ReadBytes(path_);
  module_.CommitPage2();
  module_.SavePage2();
  EXPECT_EQ(ReadBytes(path_), saved);
}

TEST_F(EditorFileTest, SaveDateListsRenumbersFromOneAndRemovesAnEmptyList) {
  UseFixture();
  module_.Form1Load();
  // Unchanged lists write nothing, not even the tidying of past dates.
  const QByteArray before = ReadBytes(path_);
  ASSERT_TRUE(module_.SaveDateLists());
  EXPECT_EQ(ReadBytes(path_), before);

  module_.HolidayDates << QStringLiteral("2027/3/20");
  module_.HolidayLast = 2;
  ASSERT_TRUE(module_.SaveDateLists());
  EXPECT_EQ(ProfileImage::ReadFile(path_).SectionLines(s::kHolidays),
            (QStringList{"登録日1=2027/1/11", "登録日2=2027/2/11", "登録日3=2027/3/20"}));
  EXPECT_TRUE(ProfileImage::ReadFile(path_).HasSection(s::kNextStart));

  ASSERT_TRUE(WriteProfileString(path_, s::kAbsences, s::DateListKey(1), QStringLiteral("2027/1/7")));
  module_.LoadDateLists();
  module_.AbsenceDates.clear();
  module_.AbsenceLast = -1;
  ASSERT_TRUE(module_.SaveDateLists());
  EXPECT_FALSE(ProfileImage::ReadFile(path_).HasSection(s::kAbsences));
}

TEST_F(EditorFileTest, LongDateListSavesWhole) {
  for (int n = 0; n < 300; ++n) module_.AbsenceDates << FormatDate(QDate(2027, 2, 1).addDays(n));
  module_.AbsenceLast = 299;
  module_.SaveDateLists();
  const QStringList lines = ProfileImage::ReadFile(path_).SectionLines(s::kAbsences);
  ASSERT_EQ(lines.size(), 300);
  EXPECT_EQ(lines[299], "登録日300=" + FormatDate(QDate(2027, 2, 1).addDays(299)));
  module_.LoadDateLists();
  EXPECT_EQ(module_.AbsenceLast, 299);
}

// The two programs at once on one real file: the scheduler's panel toggles today's
// absence in another process while this editor opens page 3, changes it or not,
// and leaves it, again and again. Afterwards the file holds the scheduler's last
// state and exactly the editor's own changes.
TEST_F(EditorFileTest, Page3AndTheSchedulersAbsenceToggleLoseNothingOfEachOther) {
  UseLines({QStringLiteral("[祝日]"), QStringLiteral("登録日1=2027/2/11"), QStringLiteral("[不在]"),
            QStringLiteral("登録日1=2027/1/20")});
  constexpr int kToggles = 401;  // odd: the last toggle leaves today absent
  QProcess toggler;
  toggler.start(QStringLiteral(ZETRIN_ABSENCE_TOGGLER), {path_, QStringLiteral("2027-01-06"), QString::number(kToggles)});
  ASSERT_TRUE(toggler.waitForStarted());
  QStringList expected{QStringLiteral("2027/1/20")};
  int rounds = 0;
  while (toggler.state() != QProcess::NotRunning || rounds < 30) {
    module_.Form3Load();
    ASSERT_TRUE(module_.page3.Option1[1]);
    if (rounds % 3 == 0) {  // add a date of its own
      const QString date = FormatDate(QDate(2027, 3, 1).addDays(rounds));
      module_.page3.Text1 = date;
      module_.Page3Command1Click();
      expected << date;
    } else if (rounds % 3 == 1 && expected.size() > 1) {  // delete the last one it added
      const qsizetype at = module_.page3.List1.indexOf(expected.last());
      ASSERT_GE(at, 0) << rounds;
      module_.page3.List1Index = static_cast<int>(at);
      module_.Page3Command2Click();
      expected.removeLast();
    }  // else: leave without a change
    module_.Page3Command3Click();  // 戻る saves
    ++rounds;
    toggler.waitForFinished(1);
  }
  RecordProperty("editor_rounds", rounds);
  ASSERT_EQ(toggler.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(toggler.exitCode(), 0) << toggler.readAllStandardError().toStdString();
  EXPECT_TRUE(platform_.messages.shown.empty());

  expected << QStringLiteral("2027/1/6");
  QStringList in_file;
  for (const QString& line : ProfileImage::ReadFile(path_).SectionLines(s::kAbsences))
    in_file << line.section(u'=', 1);
  in_file.sort();
  expected.sort();
  EXPECT_EQ(in_file, expected) << rounds << " rounds";
  EXPECT_EQ(ProfileImage::ReadFile(path_).SectionLines(s::kHolidays), QStringList{"登録日1=2027/2/11"});
}

// A user who may write neither the folder nor the file: the message names the
// file, the editor stays, and the file is as it was.
TEST_F(EditorFileTest, SaveAsAUserWhoCannotWriteTheFolderIsToldAndLeavesTheFile) {
  testing::OtherUser user;
  if (!user.Available()) GTEST_SKIP() << "running as root without a user nobody";
  UseFixture();
  const QByteArray before = ReadBytes(path_);
  testing::OtherUser::OpenUp(dir_.path());
  ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0555), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0444), 0);
  const testing::HelperRun r = user.Run(QStringLiteral(ZETRIN_EDITOR_SAVE_PROBE), {dir_.path()});
  ::chmod(QFile::encodeName(dir_.path()).constData(), 0700);
  EXPECT_EQ(r.exit_code, 1) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("設定を保存できませんでした。"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(s::kFileName)) << r.out.toStdString();
  EXPECT_EQ(ReadBytes(path_), before);
}

// The settings name taken by something other than a plain file, or the folder gone
// while the editor is open: the save is told in words that say what is wrong, the
// page stays, and what was there stays as it was.
TEST(EditorOddFilesTest, SaveThroughALinkLandsAndTheRestIsToldWithoutHarm) {
  struct Case {
    const char* name;
    std::function<void(const QString& folder, const QString& path)> make;
    const char* told;  // empty: the save lands
  } cases[] = {
      {"a link to a file elsewhere",
       [](const QString& folder, const QString& path) {
         const QString target = folder + QStringLiteral("/共有/本体.ini");
         QDir().mkpath(folder + QStringLiteral("/共有"));
         QFile::copy(QStringLiteral(ZETRIN_TEST_DATA_DIR "/設定/fixtures/editor.ini"), target);
         QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
         QFile::link(target, path);
       },
       ""},
      {"a FIFO", [](const QString&, const QString& path) { ::mkfifo(QFile::encodeName(path).constData(), 0600); },
       "通常のファイルではない"},
      {"a folder", [](const QString&, const QString& path) { QDir().mkpath(path + QStringLiteral("/中身")); },
       "通常のファイルではない"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("プログラム"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(s::kFileName);
    c.make(dir.path(), path);
    FakePlatform platform;
    EditorModule module(platform, folder);
    module.Form1Load();
    FillCompletePage1(module.page1);
    module.page1.Text1[TimeBoxIndex(0, 0, 0)] = QStringLiteral("7:45");
    const QFileInfo before(path);
    module.Command5Click();  // 設定終了
    if (!*c.told) {
      EXPECT_TRUE(module.Ended());
      EXPECT_TRUE(QFileInfo(path).isSymLink());
      EXPECT_EQ(ProfileImage::ReadFile(dir.filePath(QStringLiteral("共有/本体.ini")))
                    .Value(s::kStartEndTimes, s::StartKey(0, 0)),
                "7:45");
      continue;
    }
    EXPECT_FALSE(module.Ended());
    ASSERT_EQ(platform.messages.shown.size(), 1u);
    EXPECT_TRUE(platform.messages.shown[0].contains(s::kFileName) &&
                platform.messages.shown[0].contains(QString::fromUtf8(c.told)))
        << platform.messages.shown[0].toStdString();
    EXPECT_EQ(module.page1.Text1[0], "7:45");
    EXPECT_EQ(QFileInfo(path).isDir(), before.isDir());
    EXPECT_FALSE(QFileInfo(path).isFile());
  }

  // The folder vanished after the page was loaded: told, naming the folder; nothing made.
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("プログラム"));
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZETRIN_TEST_DATA_DIR "/設定/fixtures/editor.ini"),
                          QDir(folder).filePath(s::kFileName)));
  FakePlatform platform;
  EditorModule module(platform, folder);
  module.Form1Load();
  module.page1.Text1[TimeBoxIndex(0, 0, 0)] = QStringLiteral("7:45");
  ASSERT_TRUE(QDir(folder).removeRecursively());
  module.Command5Click();
  EXPECT_FALSE(module.Ended());
  ASSERT_EQ(platform.messages.shown.size(), 1u);
  EXPECT_TRUE(platform.messages.shown[0].contains(QStringLiteral("フォルダー")) &&
              platform.messages.shown[0].contains(QStringLiteral("プログラム")))
      << platform.messages.shown[0].toStdString();
  EXPECT_FALSE(QFileInfo::exists(folder));
}

// A full disk, for each way the file can be written (replaced; in place for a
// second name; in place for a folder that takes no new file): the message names
// the file and the reason, the page keeps what was typed, the file its old bytes,
// and the same button saves once there is room again.
TEST(EditorFullDiskTest, SaveIsToldThePageStaysAndTheFileIsWhole) {
  testing::SmallDisk disk;
  if (!disk.Mounted()) GTEST_SKIP() << disk.Error().toStdString();
  const QString path = disk.FilePath(s::kFileName);
  const QString other = disk.FilePath(QStringLiteral("別名.ini"));
  const QByteArray original = testing::SmallDisk::PadToPage(
      ReadBytes(QStringLiteral(ZETRIN_TEST_DATA_DIR "/設定/fixtures/editor.ini")));
  WriteBytes(path, original);
  ASSERT_GT(disk.Fill(), 0);
  const QString no_space = QString::fromLocal8Bit(strerror(ENOSPC));
  const auto link = [&] { return ::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()); };

  FakePlatform platform;
  EditorModule module(platform, disk.Path());
  module.Form1Load();
  // One character longer than the 8:30 it replaces: the file needs a page more.
  module.page1.Text1[TimeBoxIndex(0, 0, 0)] = QStringLiteral("10:45");
  const auto expect_told = [&](const char* how) {
    const size_t before = platform.messages.shown.size();
    module.Command5Click();  // 設定終了
    EXPECT_FALSE(module.Ended()) << how;
    ASSERT_EQ(platform.messages.shown.size(), before + 1) << how;
    const QString& told = platform.messages.shown.back();
    EXPECT_TRUE(told.startsWith(QStringLiteral("設定を保存できませんでした。")) && told.contains(s::kFileName) &&
                told.contains(no_space))
        << how << ": " << told.toStdString();
    EXPECT_EQ(module.page1.Text1[TimeBoxIndex(0, 0, 0)], "10:45") << how;
    EXPECT_EQ(ReadBytes(path), original) << how;
  };
  expect_told("replaced");
  ASSERT_EQ(link(), 0);
  expect_told("in place for a second name");
  EXPECT_EQ(ReadBytes(other), original);
  ASSERT_EQ(::unlink(QFile::encodeName(other).constData()), 0);

  testing::OtherUser user;
  if (user.Available()) {
    ASSERT_EQ(::chmod(QFile::encodeName(disk.Path()).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    const testing::HelperRun r =
        user.Run(QStringLiteral(ZETRIN_EDITOR_SAVE_PROBE), {disk.Path(), QStringLiteral("10:45")});
    ::chmod(QFile::encodeName(disk.Path()).constData(), 0755);
    EXPECT_EQ(r.exit_code, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("設定を保存できませんでした。")) && r.out.contains(s::kFileName) &&
                r.out.contains(no_space))
        << r.out.toStdString();
    EXPECT_EQ(ReadBytes(path), original);
  }

  disk.Free();
  ASSERT_EQ(link(), 0);
  module.Command5Click();
  EXPECT_TRUE(module.Ended());
  EXPECT_EQ(ProfileImage::ReadFile(other).Value(s::kStartEndTimes, s::StartKey(0, 0)), "10:45");
  EXPECT_EQ(ReadBytes(other), ReadBytes(path));
}

// ---------------------------------------------------------------- checks

// A page 1 that passes every check.
void FillCompletePage1(Page1& p) {
  for (int c = 0; c < s::kDayClassCount; ++c) p.Text1[TimeBoxIndex(0, c, 0)] = QStringLiteral("8:30");
  p.Text2 = {QStringLiteral("ntp1"), QStringLiteral("ntp2")};
  p.Text9 = QStringLiteral("30");
  p.Option1 = {true, false};
}

// The module tells every message of the checks, counts the faults, keeps the
// warnings apart and shows the retry captions while a fault stands.
TEST(CheckPage1Test, FaultsCountWarningsAreKeptApartAndCaptionsFollow) {
  FakePlatform platform;
  EditorModule module(platform, QStringLiteral("/nonexistent"));
  FillCompletePage1(module.page1);
  module.page1.Text2 = {QStringLiteral("ntp1"), QStringLiteral("NTP1")};
  module.page1.Text9.clear();
  module.CheckPage1();
  EXPECT_EQ(platform.messages.shown,
            (std::vector<QString>{"サーバー1とサーバー2は同じサーバーです。\n"
                                  "時刻を確かめ合えるように、別のサーバーを記入してください。",
                                  "起動時調整時間を記入してください"}));
  EXPECT_EQ(module.CheckErrorCount, 1);
  EXPECT_EQ(module.CheckWarnings, QStringList{platform.messages.shown[0]});
  EXPECT_EQ(module.page1.Command2Caption, kRetryCaption);
  EXPECT_EQ(module.page1.Command5Caption, kGiveUpCaption);
}

TEST(CheckPage1Test, RetryCaptionsReturnOnceTheChecksPass) {
  FakePlatform platform;
  EditorModule module(platform, QStringLiteral("/nonexistent"));
  FillCompletePage1(module.page1);
  module.page1.Text2[0].clear();
  module.Command2Click();  // "次へ" fails: retry state, nothing opened
  EXPECT_EQ(module.page1.Command2Caption, kRetryCaption);
  module.page1.Text2[0] = QStringLiteral("ntp1");
  module.Command2Click();  // "もう一度チェックする" only checks
  EXPECT_EQ(module.page1.Command2Caption, kNextCaption);
  EXPECT_EQ(module.page1.Command5Caption, kFinishCaption);
  EXPECT_FALSE(module.Ended());
}

// The first fault stops the check of page 2; entries while the PC is off are
// put as one question, whose No keeps the page and whose Yes saves.
TEST(CheckPage2Test, FirstFaultIsToldAndTheOffHoursQuestionDecides) {
  {
    FakePlatform platform;
    EditorModule module(platform, QStringLiteral("/nonexistent"));
    module.TimedRunPrograms[EditorModule::RunIndex(8, 29)] = QStringLiteral("0");
    module.CheckPage2();
    EXPECT_EQ(platform.messages.shown, std::vector<QString>{"不在のプログラム設定に記入漏れがあります"});
    EXPECT_EQ(module.CheckErrorCount, 2);
  }
  for (const bool keep : {false, true}) {
    FakePlatform platform;
    EditorModule module(platform, QStringLiteral("/nonexistent"));
    module.SavedTimes[TimeBoxIndex(0, 0, 0)] = QStringLiteral("8:30");
    module.SavedTimes[TimeBoxIndex(1, 0, 0)] = QStringLiteral("12:00");
    module.TimedProgramNames[0] = QStringLiteral("a");
    module.TimedProgramPaths[0] = QStringLiteral("/a");
    module.TimedRunTimes[EditorModule::RunIndex(0, 0)] = QStringLiteral("12:30");
    module.TimedRunPrograms[EditorModule::RunIndex(0, 0)] = QStringLiteral("0");
    platform.messages.answers = {keep};
    module.CheckPage2();
    ASSERT_EQ(platform.messages.asked.size(), 1u);
    EXPECT_TRUE(platform.messages.asked[0].contains("月曜日の1番目 (12:30)"));
    EXPECT_EQ(module.CheckErrorCount, keep ? 0 : 2);
  }
}

// ---------------------------------------------------------------- restart

class RestartTest : public EditorFileTest {
 protected:
  void PlaceScheduler() {
    QFile f(QDir(dir_.path()).filePath(kSchedulerFileName));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
};

// Zetrin再起動 asks a running scheduler to reload and starts one only when none
// runs; each way ends in one message that says what happened.
TEST_F(RestartTest, ReloadsARunningSchedulerOrStartsOneAndSaysWhich) {
  enum class Claim { kTakesName, kEndsAtOnce };
  struct Case {
    const char* name;
    bool running;
    std::optional<RequestOutcome> outcome;  // the reload's, when one is sent
    bool name_released;                     // a scheduler that ended lets go of its name
    Claim claim;
    bool starts;
    QString message;
  };
  const std::vector<Case> cases = {
      {"reloaded", true, RequestOutcome::kDone, false, Claim::kTakesName, false, kReloadedMessage},
      {"reload refused", true, RequestOutcome::kFailed, false, Claim::kTakesName, false,
       kReloadFailedMessage},
      {"no answer", true, RequestOutcome::kNoAnswer, false, Claim::kTakesName, false, kNoAnswerMessage},
      {"ended meanwhile", true, RequestOutcome::kNotRunning, true, Claim::kTakesName, true,
       kEndedMeanwhileMessage},
      {"still ending", true, RequestOutcome::kNotRunning, false, Claim::kTakesName, false,
       kStillEndingMessage},
      {"none runs", false, std::nullopt, true, Claim::kTakesName, true, kStartedMessage},
      {"new copy ends", false, std::nullopt, true, Claim::kEndsAtOnce, true, kStartEndedMessage},
  };
  PlaceScheduler();
  for (const Case& c : cases) {
    FakePlatform platform;
    EditorModule module(platform, dir_.path());
    FillCompletePage1(module.page1);
    module.restart_release_timeout_ms = 2000;
    platform.instance.other_running = c.running;
    bool page_enabled_during_wait = true;
    platform.instance.on_send = [&](InstanceRequest) {
      page_enabled_during_wait = module.page1.Enabled;
      module.Command3Click();  // a second click while waiting: nothing
      if (c.name_released) platform.instance.other_running = false;
      return *c.outcome;
    };
    platform.clock.on_advance = [&] {
      if (platform.shell.started.empty()) return;
      if (c.claim == Claim::kTakesName)
        platform.instance.other_running = true;
      else
        platform.shell.started.back()->running = false;
    };
    if (!c.running && c.name_released) platform.instance.other_running = false;

    module.Command3Click();

    EXPECT_EQ(platform.instance.sent.size(), c.outcome ? 1u : 0u) << c.name;
    if (c.outcome) EXPECT_FALSE(page_enabled_during_wait) << c.name;
    EXPECT_TRUE(module.page1.Enabled) << c.name;
    EXPECT_EQ(platform.instance.close_requests, 0) << c.name;
    ASSERT_EQ(platform.shell.calls.size(), c.starts ? 1u : 0u) << c.name;
    if (c.starts) EXPECT_EQ(platform.shell.calls[0].path, QDir(dir_.path()).filePath("Zetrin_121"));
    EXPECT_EQ(platform.messages.shown, std::vector<QString>{c.message}) << c.name;
  }
  // Page 1 was checked and saved first.
  EXPECT_EQ(Value(s::kStartEndTimes, s::StartKey(8, 0)), "8:30");
}

// What the restarted scheduler would run must have passed the checks: with no
// priority and no servers, nothing is saved and nothing restarts.
TEST_F(RestartTest, PageThatFailsTheChecksIsNeitherSavedNorRestarted) {
  PlaceScheduler();
  UseFixture();
  platform_.instance.other_running = true;
  module_.Form1Load();
  const QByteArray before = ReadBytes(path_);
  module_.page1.Option1 = {false, false};
  module_.page1.Text2 = {};
  module_.Command3Click();
  EXPECT_EQ(platform_.messages.shown,
            (std::vector<QString>{"サーバー1を記入してください", "サーバー2を記入してください",
                                  "休日と不在の優先順位を設定してください"}));
  EXPECT_EQ(ReadBytes(path_), before);
  EXPECT_EQ(platform_.instance.close_requests, 0);
  EXPECT_TRUE(platform_.instance.sent.empty());
  EXPECT_TRUE(platform_.shell.calls.empty());
}

TEST_F(RestartTest, MissingSchedulerIsToldAndNothingStarts) {
  module_.RestartScheduler();
  EXPECT_TRUE(platform_.shell.calls.empty());
  ASSERT_EQ(platform_.messages.shown.size(), 1u);
  EXPECT_TRUE(platform_.messages.shown[0].startsWith("Zetrin_121 が見つからないため"));
}

}  // namespace
}  // namespace zetrin::editor
