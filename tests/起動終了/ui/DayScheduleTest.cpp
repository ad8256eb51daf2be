#include <gtest/gtest.h>

#include "DaySchedule.h"

namespace zetrin::scheduler {
namespace {

DayScheduleInput Day(QStringList starts, QStringList ends, TimeOfDay boundary = {}) {
  DayScheduleInput in;
  in.start_times = std::move(starts);
  in.end_times = std::move(ends);
  in.boundary = boundary;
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

TEST(DayScheduleLines, TimesAtOrBeforeTheBoundaryFollowTheDay) {
  auto in = Day({"8:30", "4:00"}, {"1:30", "23:00"}, TimeOfDay(4, 0));
  EXPECT_EQ(DayScheduleLines(in),
            (QStringList{"  8:30  起動", " 23:00  終了", "  1:30  終了", "  4:00  起動"}));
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
  in.run_programs = {"", "20", "-1", "x"};
  const QString unknown = QStringLiteral("   ") + kUnknownProgramLabel;
  EXPECT_EQ(DayScheduleLines(in), (QStringList{"  9:00" + unknown, " 10:00" + unknown,
                                               " 11:00" + unknown, " 12:00" + unknown}));
}

}  // namespace
}  // namespace zetrin::scheduler
