/*
 * Checks the wording of the tray tooltip and the panel labels, and the toggle that enters or
 * removes a day in the absence list of a settings file. The text functions get the current moment
 * as an argument, so the results don't depend on the machine's clock. The toggle tests write a
 * settings file into a temporary folder, call the toggle with a fixed date, time, boundary, day
 * class and priority, and read the numbered entries back. Several of them toggle the same file
 * repeatedly, so their steps must stay in order.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "PanelText.h"
#include "ProfileFile.h"
#include "SettingsNames.h"

namespace zetrin::scheduler {
namespace {

TEST(TrayTooltipText, OrdersStartAndEndByWhatComesFirst) {
  struct Case {
    const char* name;
    // The order is now, end, start. All three have the same type, so a swapped pair still
    // compiles. In the second row 8:30 has already passed at 14:00, so it counts as the next day's
    // start and goes below 17:30.
    TimeOfDay now, end, start;
    QString expected;
  } cases[] = {
      {"between periods: start first", {9, 0}, {17, 30}, {13, 0},
       QStringLiteral("起動:13:00\n終了:17:30")},
      {"after the morning start: end first", {14, 0}, {17, 30}, {8, 30},
       QStringLiteral("終了:17:30\n起動:8:30")},
      {"start later than end", {9, 0}, {12, 0}, {13, 0}, QStringLiteral("終了:12:00\n起動:13:00")},
      {"equal times keep the previous text", {9, 0}, {12, 0}, {12, 0}, QStringLiteral("previous")},
      {"now exactly at the start keeps it", {8, 30}, {17, 30}, {8, 30}, QStringLiteral("previous")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TrayTooltipText(c.now, c.end, c.start, QStringLiteral("previous")), c.expected)
        << c.name;
}

TEST(PanelLabels, EndAndStartPrefixesWhenTheTimeHasPassed) {
  // The gap after 明日 is two ASCII spaces here but one full-width space in the start label. The
  // comparison is exact, so the two are not interchangeable.
  EXPECT_EQ(EndTimeLabelText({20, 0}, {17, 30}), QStringLiteral("明日  17:30"));
  EXPECT_EQ(EndTimeLabelText({9, 0}, {17, 30}), QStringLiteral("17:30"));
  EXPECT_EQ(NextStartLabelText({20, 0}, {7, 30}), QStringLiteral("明日　7:30"));
  EXPECT_EQ(NextStartLabelText({7, 0}, {7, 30}), QStringLiteral("7:30"));
  // Equal to now is not yet "tomorrow".
  EXPECT_EQ(EndTimeLabelText({17, 30}, {17, 30}), QStringLiteral("17:30"));
}

// A time of day alone reads as today or tomorrow: Monday's end seen on Saturday
// carries its date, in the tooltip and on the panel.
TEST(DatedTexts, AMomentBeyondTomorrowCarriesItsDate) {
  const QDateTime saturday(QDate(2027, 1, 9), QTime(10, 0));
  const QDateTime monday_end(QDate(2027, 1, 11), QTime(18, 0));
  const QDateTime monday_start(QDate(2027, 1, 11), QTime(8, 30));
  const QDateTime today_end(QDate(2027, 1, 9), QTime(17, 30));
  const QDateTime tomorrow_start(QDate(2027, 1, 10), QTime(8, 30));
  EXPECT_EQ(TrayTooltipText(saturday, monday_end, monday_start, QStringLiteral("previous")),
            QStringLiteral("起動:2027/1/11 8:30\n終了:2027/1/11 18:00"));
  // The tooltip shows tomorrow's 8:30 without a date or a prefix, whereas the start label below
  // puts 明日 before the same moment.
  EXPECT_EQ(TrayTooltipText(saturday, today_end, tomorrow_start, QStringLiteral("previous")),
            QStringLiteral("終了:17:30\n起動:8:30"));
  EXPECT_EQ(TrayTooltipText(saturday, today_end, today_end, QStringLiteral("previous")), QStringLiteral("previous"));
  // A null end moment is shown as 23:59 and still takes its place ahead of tomorrow's start.
  EXPECT_EQ(TrayTooltipText(saturday, QDateTime(), tomorrow_start, QStringLiteral("previous")),
            QStringLiteral("終了:23:59\n起動:8:30"));
  EXPECT_EQ(EndTimeLabelText(saturday, monday_end), QStringLiteral("2027/1/11 18:00"));
  EXPECT_EQ(EndTimeLabelText(saturday, today_end), QStringLiteral("17:30"));
  EXPECT_EQ(NextStartLabelText(saturday, tomorrow_start), QStringLiteral("明日　8:30"));
  EXPECT_EQ(NextStartLabelText(saturday, monday_start), QStringLiteral("2027/1/11 8:30"));
  EXPECT_EQ(MomentText(QDateTime(), kNotFoundTime, saturday), QStringLiteral("23:59"));
}

TEST(PanelLabels, DayClassBeforeTheBoundaryNamesTheComingDay) {
  const TimeOfDay boundary(4, 0);
  // 2:00 on a Saturday: the working day is still Friday's.
  EXPECT_EQ(DayClassLabelText(4, 5, {2, 0}, boundary, {}), QStringLiteral("金曜日 (翌日　土曜日)"));
  // The boundary itself belongs to the old day: at exactly 4:00 the label still reads Friday with
  // Saturday to come, and {4, 0, 1} is already Saturday. The absence toggle is enabled by the same
  // rule.
  EXPECT_EQ(DayClassLabelText(4, 5, {4, 0}, boundary, {}), QStringLiteral("金曜日 (翌日　土曜日)"));
  EXPECT_EQ(DayClassLabelText(5, 6, {4, 0, 1}, boundary, {}), QStringLiteral("土曜日"));
  EXPECT_EQ(DayClassLabelText(8, 7, {10, 0}, boundary, {}), QStringLiteral("不在"));
  // Class 9 shows the text passed as the last argument, while class 8 has the fixed word 不在.
  EXPECT_EQ(DayClassLabelText(9, 0, {10, 0}, boundary, QStringLiteral("祝日")),
            QStringLiteral("祝日"));
  EXPECT_FALSE(AbsenceToggleEnabled({2, 0}, boundary));
  EXPECT_FALSE(AbsenceToggleEnabled({4, 0}, boundary));
  EXPECT_TRUE(AbsenceToggleEnabled({4, 0, 1}, boundary));
}

class AbsenceToggle : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running without a usable folder.
    ASSERT_TRUE(dir_.isValid());
    path_ = QDir(dir_.path()).filePath(settings::kFileName);
  }
  // Takes UTF-8 and stores it as CP932. Opening with WriteOnly truncates the file, so each call
  // replaces all earlier content, and the file is closed on return, before a toggle reads it.
  void Write(const QByteArray& utf8) {
    QFile f(path_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(EncodeCp932(QString::fromUtf8(utf8)));
  }
  // An empty result stands for "no entry at this number" in the tests below.
  QString Absence(int n) { return ReadProfileString(path_, settings::kAbsences, settings::DateListKey(n)); }

  QTemporaryDir dir_;
  QString path_;
  const QDate monday_{2027, 1, 4};
  const QDate saturday_{2027, 1, 9};
  const TimeOfDay ten_{10, 0};
};

TEST_F(AbsenceToggle, MondayIsAddedAtTheFirstFreeNumberAndRemovedAgain) {
  Write("[不在]\r\n登録日1=2026/12/28\r\n登録日2=2026/12/29\r\n");
  // Numbers 1 and 2 are taken, so the date goes to 3. The class argument, 0 here and 8 for a
  // listed absence, decides whether the call adds or removes.
  EXPECT_EQ(ToggleAbsence(path_, monday_, ten_, {}, 0, QStringLiteral("1")),
            AbsenceToggleResult::kMadeAbsent);
  EXPECT_EQ(Absence(3), QStringLiteral("2027/1/4"));
  // A second press while listed does not list it twice.
  EXPECT_EQ(ToggleAbsence(path_, monday_, ten_, {}, 0, QStringLiteral("1")),
            AbsenceToggleResult::kMadeAbsent);
  EXPECT_TRUE(Absence(4).isEmpty());
  // Once the reload has classified the day as absence, the toggle removes it.
  EXPECT_EQ(ToggleAbsence(path_, monday_, ten_, {}, 8, QStringLiteral("1")),
            AbsenceToggleResult::kMadeNormal);
  EXPECT_TRUE(Absence(3).isEmpty());
  EXPECT_EQ(Absence(2), QStringLiteral("2026/12/29"));
}

TEST_F(AbsenceToggle, RemovingAnEarlierDateRenumbersTheRest) {
  // The stored 2027/01/04 has leading zeros, unlike the 2027/1/4 the toggle writes, and must still
  // be found. Entry 2 then moves down to 1, leaving no gap in the numbering.
  Write("[不在]\r\n登録日1=2027/01/04\r\n登録日2=2027/1/20\r\n");
  ToggleAbsence(path_, monday_, ten_, {}, 8, QStringLiteral("0"));
  EXPECT_EQ(Absence(1), QStringLiteral("2027/1/20"));
  EXPECT_TRUE(Absence(2).isEmpty());
}

TEST_F(AbsenceToggle, SaturdayDependsOnThePriority) {
  // The file says 1 throughout, yet the last call adds the day: the priority passed as an argument
  // decides, not the stored one.
  Write("[休日不在]\r\n優先=1\r\n");
  EXPECT_EQ(ToggleAbsence(path_, saturday_, ten_, {}, 5, QStringLiteral("1")),
            AbsenceToggleResult::kRefused);
  EXPECT_TRUE(Absence(1).isEmpty());
  EXPECT_EQ(ToggleAbsence(path_, saturday_, ten_, {}, 5, QStringLiteral("")),
            AbsenceToggleResult::kUnchanged);
  EXPECT_TRUE(Absence(1).isEmpty());
  EXPECT_EQ(ToggleAbsence(path_, saturday_, ten_, {}, 5, QStringLiteral("0")),
            AbsenceToggleResult::kMadeAbsent);
  EXPECT_EQ(Absence(1), QStringLiteral("2027/1/9"));
}

TEST_F(AbsenceToggle, NothingChangesBeforeTheBoundaryAndAJunkEntryIsReused) {
  Write("[不在]\r\n登録日1=あとで\r\n");
  EXPECT_EQ(ToggleAbsence(path_, monday_, {3, 0}, {4, 0}, 0, QStringLiteral("0")),
            AbsenceToggleResult::kUnchanged);
  EXPECT_EQ(Absence(1), QStringLiteral("あとで"));
  // The same press at 10:00 is past the 4:00 boundary. The entry at number 1 is not a date, so its
  // number is overwritten instead of the day going to 2.
  ToggleAbsence(path_, monday_, ten_, {4, 0}, 0, QStringLiteral("0"));
  EXPECT_EQ(Absence(1), QStringLiteral("2027/1/4"));
}

TEST_F(AbsenceToggle, AWriteThatFailsIsReportedBothWays) {
  Write("[不在]\r\n登録日1=2027/1/4\r\n");
  // The replacement's temporary name is taken by a folder: no write can land.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path_).dir().filePath(QStringLiteral(".Zetrin設定.ini.tmp/x"))));
  Status written;
  // The result names the change that was asked for, even when it didn't reach the disk. Only the
  // status tells a caller whether it was saved.
  EXPECT_EQ(ToggleAbsence(path_, monday_, ten_, {}, 8, QStringLiteral("1"), &written),
            AbsenceToggleResult::kMadeNormal);
  EXPECT_FALSE(written.ok);
  EXPECT_TRUE(written.error.contains(QStringLiteral("Zetrin設定.ini"))) << written.error.toStdString();
  EXPECT_EQ(Absence(1), QStringLiteral("2027/1/4"));
  // Reset so that the failure checked below can only come from the second toggle.
  written = Status::Ok();
  // This helper opens the settings file directly, so the blocked temporary name doesn't stop it.
  Write("[不在]\r\n");
  EXPECT_EQ(ToggleAbsence(path_, monday_, ten_, {}, 0, QStringLiteral("1"), &written),
            AbsenceToggleResult::kMadeAbsent);
  EXPECT_FALSE(written.ok);
  EXPECT_TRUE(Absence(1).isEmpty());
}

}  // namespace
}  // namespace zetrin::scheduler
