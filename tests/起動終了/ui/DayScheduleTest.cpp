/*
 * Pins down the text lines DayScheduleLines makes from one day's typed starts, ends and program
 * runs: their order, their padding and what is left out. Day() builds the input, a test adds
 * program names and runs where it needs them, and the whole list is compared, so order and spacing
 * both count.
 */
#include <gtest/gtest.h>

#include "DaySchedule.h"

namespace zetrin::scheduler {
namespace {

DayScheduleInput Day(QStringList starts, QStringList ends, TimeOfDay boundary = {}) {
  DayScheduleInput in;
  in.start_times = std::move(starts);
  in.end_times = std::move(ends);
  in.boundary = boundary;
  // Twenty empty names make indexes 0 to 19 assignable; 20 is the first program number out of
  // range.
  for (int i = 0; i < 20; ++i) in.program_names << QString();
  return in;
}

TEST(DayScheduleLines, EndsComeBeforeRunsAtTheSameTime) {
  auto in = Day({"8:30", "13:00", ""}, {"12:00", "17:30"});
  in.program_names[3] = QStringLiteral("Backup");
  in.run_times = {"", "12:00"};
  in.run_programs = {"", "3"};
  EXPECT_EQ(DayScheduleLines(in), (QStringList{"  8:30  起動", " 12:00  終了", " 12:00   Backup",
                                               " 13:00  起動", " 17:30  終了"}));
}

TEST(DayScheduleLines, TheBoundaryOpensTheDayForStartsAndRunsAndClosesItForEnds) {
  // Times before 4:00 belong to the end of the day, so the 3:59:59 start comes after 23:00. At
  // 4:00 itself the start opens the list and the end closes it, while an end at 4:00:01 is already
  // the third line.
  auto in = Day({"8:30", "4:00", "3:59:59"}, {"1:30", "23:00", "4:00", "4:00:01"}, TimeOfDay(4, 0));
  in.program_names[1] = QStringLiteral("Early");
  in.run_times = {"4:00", "3:59:59"};
  in.run_programs = {"1", "1"};
  EXPECT_EQ(DayScheduleLines(in),
            (QStringList{"  4:00  起動", "  4:00   Early", " 4:00:01  終了", "  8:30  起動",
                         " 23:00  終了", "  1:30  終了", " 3:59:59  起動", " 3:59:59   Early",
                         "  4:00  終了"}));
  // With the default day start a late shift's end at 0:00 is the day's last line.
  EXPECT_EQ(DayScheduleLines(Day({"0:00", "16:00"}, {"0:00", "8:00"})),
            (QStringList{"  0:00  起動", "  8:00  終了", " 16:00  起動", "  0:00  終了"}));
}

TEST(DayScheduleLines, OnlyEarlyHoursAreSortedAmongThemselves) {
  auto in = Day({"1:00"}, {"0:30"}, TimeOfDay(4, 0));
  EXPECT_EQ(DayScheduleLines(in), (QStringList{"  0:30  終了", "  1:00  起動"}));
}

TEST(DayScheduleLines, StoredTextIsShownAsTypedAndJunkIsLeftOut) {
  auto in = Day({"08:30", "朝"}, {"17:30"});
  EXPECT_EQ(DayScheduleLines(in), (QStringList{" 08:30  起動", " 17:30  終了"}));
  EXPECT_TRUE(DayScheduleLines(Day({}, {})).isEmpty());
}

TEST(DayScheduleLines, RunWithoutAProgramStillShowsItsTime) {
  auto in = Day({}, {});
  in.program_names[0] = QStringLiteral("Zero");
  in.run_times = {"9:00", "10:00", "11:00", "12:00"};
  // Name 0 is filled so that text wrongly read as number 0 would show up as Zero.
  in.run_programs = {"", "20", "-1", "x"};
  const QString unknown = QStringLiteral("   ") + kUnknownProgramLabel;
  EXPECT_EQ(DayScheduleLines(in), (QStringList{"  9:00" + unknown, " 10:00" + unknown,
                                               " 11:00" + unknown, " 12:00" + unknown}));
}

}  // namespace
}  // namespace zetrin::scheduler
