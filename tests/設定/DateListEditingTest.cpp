// The editor's date lists on their own: what a load keeps and sets apart, what
// tidying drops, the national holidays added, and a save's changes merged into
// the list as the file holds it by then.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "DateListEditing.h"
#include "SettingsNames.h"
#include "TestFiles.h"

namespace zetrin::editor {
namespace {

namespace s = settings;

const QDate kToday(2027, 1, 6);

ProfileImage Image(const QString& text) { return ProfileImage::FromBytes(EncodeCp932(text)); }

TEST(DateListEditingTest, LoadKeepsDatesFromTodayAndSetsNonDatesApart) {
  const ProfileImage image = Image(QStringLiteral(
      "[祝日]\r\n登録日3=2027/2/11\r\n登録日1=2027/1/5\r\n登録日9=2027/1/6\r\n2027/3/21\r\n登録日2=休み\r\n"
      "登録日4=\r\n[不在]\r\n登録日1=2027/8/13\r\n"));
  const LoadedDateList holidays = LoadDateList(image, s::kHolidays, kToday);
  // File order, gaps and a bare date alike; yesterday goes, today stays; an empty value is no line.
  EXPECT_EQ(holidays.dates, (QStringList{"2027/2/11", "2027/1/6", "2027/3/21"}));
  EXPECT_EQ(holidays.not_dates, QStringList{"休み"});
  EXPECT_EQ(LastDateIndex(holidays.dates), 2);
  EXPECT_EQ(LastDateIndex({}), -1);
  EXPECT_TRUE(LoadDateList(image, s::kAbsences, kToday).not_dates.isEmpty());
  const QString notice = NotDatesNotice(s::kHolidays, {"休み", "2027/3/2\x1A"});
  EXPECT_TRUE(notice.startsWith("祝日の登録日に日付と認識できない値があります。\n休み\n2027/3/2(0x1A)\n")) << notice.toStdString();
}

TEST(DateListEditingTest, TidyDropsEmptyPastAndNonDateLinesInOrder) {
  EXPECT_EQ(TidyDates({"2027/3/1", "", "2027/1/5", "abc", "2027/1/6", "2027/2/1"}, kToday),
            (QStringList{"2027/3/1", "2027/1/6", "2027/2/1"}));
}

TEST(DateListEditingTest, NationalHolidaysAreAddedOnceUpToTheEndOfNextYear) {
  const QStringList with = WithNationalHolidays({"2027/1/11", "社内"}, QDate(2026, 12, 24));
  EXPECT_EQ(with.mid(0, 3), (QStringList{"2027/1/11", "社内", "2027/1/1"}));
  EXPECT_EQ(with.count("2027/1/11"), 1);
  EXPECT_EQ(with.last(), "2027/11/23");
  EXPECT_EQ(with.size(), 2 + 16);
}

TEST(DateListEditingTest, ChangesCountRepeatsAndMergeKeepsWhatOthersWrote) {
  const DateListChanges none = DateListChangesSince({"2027/2/1"}, {"2027/2/1"});
  EXPECT_FALSE(none.Any());
  const DateListChanges c =
      DateListChangesSince({"2027/2/1", "2027/2/1", "2027/3/1"}, {"2027/2/1", "2027/4/1", "2027/4/1"});
  EXPECT_EQ(c.added, (QStringList{"2027/4/1", "2027/4/1"}));
  EXPECT_EQ(c.deleted, (QStringList{"2027/2/1", "2027/3/1"}));

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = QDir(dir.path()).filePath(s::kFileName);
  // Since the load, another program added 2027/5/1, and a past date stands in the file.
  zetrin::testing::WriteBytes(path, EncodeCp932(QStringLiteral(
                                        "[不在]\r\n登録日1=2027/1/1\r\n登録日2=2027/2/1\r\n登録日3=2027/3/1\r\n"
                                        "登録日4=2027/5/1\r\n[祝日]\r\n登録日1=2027/2/11\r\n")));
  ProfileBatch batch;
  MergeDateListChanges(batch, s::kAbsences, DateListChangesSince({"2027/2/1", "2027/3/1"}, {"2027/3/1", "2027/6/1"}),
                       kToday);
  MergeDateListChanges(batch, s::kHolidays, DateListChangesSince({"2027/2/11"}, {}), kToday);
  MergeDateListChanges(batch, s::kTray, none, kToday);  // no change: nothing at all
  ASSERT_TRUE(batch.ApplyTo(path));
  const ProfileImage after = ProfileImage::ReadFile(path);
  EXPECT_EQ(after.SectionLines(s::kAbsences), (QStringList{"登録日1=2027/3/1", "登録日2=2027/5/1", "登録日3=2027/6/1"}));
  EXPECT_FALSE(after.HasSection(s::kHolidays));
  EXPECT_FALSE(after.HasSection(s::kTray));
}

}  // namespace
}  // namespace zetrin::editor
