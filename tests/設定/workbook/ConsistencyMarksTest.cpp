#include "ConsistencyMarks.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace zetrin::workbook {
namespace {

const QString S = kStartLabel;
const QString E = kEndLabel;

struct Listed {
  int day;
  const char* time;
  QString label;
};

struct MarksCase {
  const char* name;
  const char* day_start;
  std::vector<Listed> entries;                 // in column order, per day class
  std::set<std::pair<int, int>> marked;        // (day class, entry index)
};

DayColumns Columns(const std::vector<Listed>& entries) {
  DayColumns c;
  for (const Listed& e : entries) c[e.day].push_back({*ParseTimeOfDay(QString::fromUtf8(e.time)), e.label});
  return c;
}

std::vector<Listed> EveryWeekday(const char* start, const char* end) {
  std::vector<Listed> out;
  for (int d = 0; d <= 6; ++d) {
    out.push_back({d, start, S});
    out.push_back({d, end, E});
  }
  return out;
}

std::vector<Listed> Join(std::vector<Listed> a, const std::vector<Listed>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class MarksTest : public ::testing::TestWithParam<MarksCase> {};

TEST_P(MarksTest, MarksExactlyTheBrokenEntries) {
  const MarksCase& c = GetParam();
  const DayColumns columns = Columns(c.entries);
  const DayMarks marks = ComputeMarks(columns, *ParseTimeOfDay(QString::fromUtf8(c.day_start)));
  std::set<std::pair<int, int>> got;
  for (int d = 0; d < settings::kDayClassCount; ++d) {
    ASSERT_EQ(marks[d].size(), columns[d].size());
    for (std::size_t k = 0; k < marks[d].size(); ++k)
      if (marks[d][k]) got.insert({d, static_cast<int>(k)});
  }
  EXPECT_EQ(got, c.marked);
}

const QString kBackup = QStringLiteral("バックアップ");

INSTANTIATE_TEST_SUITE_P(
    Rules, MarksTest,
    ::testing::Values(
        MarksCase{"RegularWeekNothingMarked", "0:00", EveryWeekday("8:00", "18:00"), {}},
        MarksCase{"RunWhileOffAndTwoDaysOff",
                  "0:00",
                  {{0, "8:00", S}, {0, "18:00", E}, {1, "12:00", kBackup}, {2, "8:00", S}, {2, "18:00", E}},
                  {{1, 0}, {2, 0}}},
        MarksCase{"StartNextDayLaterThanLastEnd", "0:00", {{0, "8:00", S}, {0, "18:00", E}, {1, "19:00", S}, {1, "23:00", E}},
                  {{1, 0}}},
        MarksCase{"EndNextDayLaterThanLastStart", "0:00", {{0, "8:00", S}, {1, "9:00", E}}, {{1, 0}}},
        MarksCase{"StartAfterStart", "0:00", {{0, "8:00", S}, {0, "9:00", S}, {0, "18:00", E}}, {{0, 1}}},
        MarksCase{"RunAfterEnd", "0:00", {{0, "8:00", S}, {0, "18:00", E}, {0, "20:00", kBackup}}, {{0, 2}}},
        MarksCase{"EndAfterEnd", "0:00", {{0, "8:00", S}, {0, "17:00", E}, {0, "18:00", E}}, {{0, 2}}},
        // An unnamed run after the end is not listed as anything, so it is not marked.
        MarksCase{"UnnamedRunAfterEnd", "0:00", {{0, "8:00", S}, {0, "18:00", E}, {0, "20:00", QString()}}, {}},
        MarksCase{"SameTimeAsTheEntryAbove", "0:00", {{0, "8:00", S}, {0, "8:00", kBackup}, {0, "18:00", E}}, {{0, 1}}},
        // Sunday's end at 22:00 and Monday's start at 23:00 of the next week; the
        // week walk itself sees Sunday's end six days after Monday's start.
        MarksCase{"TurnOfTheWeekLateStart", "0:00", {{0, "23:00", S}, {6, "22:00", E}}, {{6, 0}, {0, 0}}},
        MarksCase{"TurnOfTheWeekEarlyStart", "0:00", {{0, "8:00", S}, {6, "22:00", E}}, {{6, 0}}},
        // The week ends switched on, so Monday's start follows a start.
        MarksCase{"WeekEndingSwitchedOn", "0:00", {{0, "8:00", S}, {0, "18:00", E}, {4, "8:00", S}}, {{4, 0}, {0, 0}}},
        // 1:30 after a 4:00 day start is 25:30 of Sunday: Monday 8:00 is not a day later.
        MarksCase{"SundayEndAfterMidnight",
                  "4:00",
                  {{0, "8:00", S}, {0, "18:00", E}, {1, "8:00", S}, {1, "18:00", E}, {2, "8:00", S}, {2, "18:00", E},
                   {3, "8:00", S}, {3, "18:00", E}, {4, "8:00", S}, {4, "18:00", E}, {5, "8:00", S}, {5, "18:00", E},
                   {6, "8:00", S}, {6, "1:30", E}},
                  {}},
        // An end at the day start closes its working day, a day after the start.
        MarksCase{"LateShiftEndingAtMidnight", "0:00", EveryWeekday("16:00", "0:00"), {}},
        MarksCase{"EndAtAFourOClockDayStart", "4:00", EveryWeekday("6:00", "4:00"), {}},
        MarksCase{"HolidayBeginningWithEnd", "0:00", {{7, "18:00", E}}, {}},
        MarksCase{"HolidayStartAfterStartWhateverElse",
                  "0:00",
                  Join(EveryWeekday("8:00", "18:00"), {{7, "8:00", S}, {7, "9:00", S}, {8, "10:00", S}}),
                  {{7, 1}}},
        MarksCase{"AbsenceStartsAfresh",
                  "0:00",
                  {{7, "8:00", S}, {8, "9:00", S}, {8, "17:00", E}, {8, "17:30", kBackup}},
                  {{8, 2}}}),
    [](const ::testing::TestParamInfo<MarksCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zetrin::workbook
