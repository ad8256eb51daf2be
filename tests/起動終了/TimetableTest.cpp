// The timetable read out of a settings file's image: every table, the defaults,
// the day boundary's conversions, and the two steps that refuse a file.

#include <gtest/gtest.h>

#include "SchedulerTestKit.h"
#include "Timetable.h"

namespace zetrin::scheduler {
namespace {

using testing::ImageOf;

// The same Timetable is loaded twice here: first from a full image, then from an empty one, so the
// second half also shows what a reload clears.
TEST(Timetable, FillsEveryTableAndDefaults) {
  Timetable t;
  ASSERT_EQ(LoadTimetable(ImageOf({"[起動終了時刻]", "0-0-0=8:30", "1-8-7=23:00", "[自動実行時プログラム]", "パス11=/opt/a",
                                   "遅延11=5", "[手動実行時プログラム]", "パス4=/opt/m", "遅延4=3",
                                   "[自動実行時プログラム実行予定]", "11-8-7=1", "0-0-0=", "[時刻指定プログラム]",
                                   "プログラム名19=Backup", "パス19=/opt/b.sh", "[時刻指定プログラム実行予定]",
                                   "開始時刻8-29=12:00", "番号8-29=19", "[休日不在]", "優先=0"}),
                          t),
            0);
  // In the start and end keys the first number picks the table, 0 for starts and 1 for ends, and
  // the other two index it: 1-8-7=23:00 lands in EndTimes[8][7].
  EXPECT_EQ(t.StartTimes[0][0], "8:30");
  EXPECT_EQ(t.EndTimes[8][7], "23:00");
  EXPECT_EQ(t.EndTimes[0][0], "");
  EXPECT_EQ(t.AutoProgramPaths[11], "/opt/a");
  EXPECT_EQ(t.AutoProgramDelays[11], "5");
  EXPECT_EQ(t.ManualProgramPaths[4], "/opt/m");
  EXPECT_EQ(t.ManualProgramDelays[4], "3");
  EXPECT_EQ(t.AutoRunPlan[11][8][7], "1");
  EXPECT_EQ(t.AutoRunPlan[0][0][0], "0");  // empty reads as not marked
  EXPECT_EQ(t.AutoRunPlan[5][3][2], "0");  // missing too
  EXPECT_EQ(t.TimedProgramNames[19], "Backup");
  EXPECT_EQ(t.TimedProgramPaths[19], "/opt/b.sh");
  EXPECT_EQ(t.TimedRunTimes[8][29], "12:00");
  EXPECT_EQ(t.TimedRunPrograms[8][29], "19");
  EXPECT_EQ(t.AbsencePriority, "0");
  EXPECT_EQ(t.DayBoundary, TimeOfDay(0, 0));

  // An empty image (a missing file) empties every table but keeps the priority.
  ASSERT_EQ(LoadTimetable(ProfileImage(), t), 0);
  EXPECT_EQ(t.AutoRunPlan[3][3][3], "0");
  // This slot held 8:30 after the first load, so an empty string here proves that a reload clears
  // old entries and does not merge into them.
  EXPECT_EQ(t.StartTimes[0][0], "");
  EXPECT_EQ(t.AbsencePriority, "0");
}

// The setting counts minutes after midnight, so 240 is 4:00. Blanks around it are dropped, and
// halves go to the even minute: 90.5 gives 90 (1:30), but 91.5 gives 92 (1:32). Values outside a
// day wrap: -30 is 23:30, and 1500 less 1440 is 1:00.
TEST(Timetable, DayBoundaryConversions) {
  const struct {
    const char* text;
    TimeOfDay want;
  } rows[] = {{"240", TimeOfDay(4, 0)}, {" 90 ", TimeOfDay(1, 30)}, {"90.5", TimeOfDay(1, 30)},
              {"91.5", TimeOfDay(1, 32)}, {"-30", TimeOfDay(23, 30)}, {"1500", TimeOfDay(1, 0)}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Timetable t;
    ASSERT_EQ(LoadTimetable(ImageOf({"[一日の区切り]", QStringLiteral("時刻=") + QLatin1String(row.text)}), t), 0);
    EXPECT_EQ(t.DayBoundary, row.want);
  }
}

TEST(Timetable, ARefusedFileLeavesEveryTableAsItWas) {
  const struct {
    const char* name;
    QStringList lines;
    // The load's return value names the step that refused the file, 7 for the day boundary and 8
    // for a holiday or absence date; 0 means loaded.
    int step;
  } rows[] = {
      {"boundary abc", {"[一日の区切り]", "時刻=abc"}, 7},
      {"holiday not a date", {"[祝日]", "登録日1=2027/2/30"}, 8},
      {"absence not a date after a good one", {"[不在]", "登録日1=2027/1/6", "登録日2=いつか"}, 8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Timetable t;
    ASSERT_EQ(LoadTimetable(ImageOf({"[起動終了時刻]", "0-0-0=8:30", "[休日不在]", "優先=1", "[一日の区切り]",
                                     "時刻=240", "[祝日]", "登録日1=2027/1/11"}),
                            t),
              0);
    // Each bad file also carries a valid priority of 0. The priority must still read 1 afterwards,
    // so nothing may reach the tables before the whole file has passed.
    EXPECT_EQ(LoadTimetable(ImageOf(row.lines + QStringList{"[休日不在]", "優先=0"}), t), row.step);
    EXPECT_EQ(t.StartTimes[0][0], "8:30");
    EXPECT_EQ(t.AbsencePriority, "1");
    EXPECT_EQ(t.DayBoundary, TimeOfDay(4, 0));
    EXPECT_EQ(t.HolidayDates, QList<QDate>{QDate(2027, 1, 11)});
  }
}

}  // namespace
}  // namespace zetrin::scheduler
