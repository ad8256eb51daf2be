#include "ScheduleLayout.h"

#include <gtest/gtest.h>

namespace zetrin::workbook {
namespace {

ScheduleInput Monday(const QString& day_start) {
  ScheduleInput in;
  in.day_start_text = day_start;
  in.timed_program_names[0] = QStringLiteral("バックアップ");
  in.timed_program_names[1] = QStringLiteral("検査");
  return in;
}

void Timed(ScheduleInput& in, int d, int e, const QString& time, int program) {
  in.timed_run_times[ScheduleInput::RunIndex(d, e)] = time;
  in.timed_run_programs[ScheduleInput::RunIndex(d, e)] = QString::number(program);
}

QStringList Listing(const DayColumn& column) {
  QStringList out;
  for (const DayEntry& e : column) out << FormatHMM(e.time) + u' ' + e.label;
  return out;
}

TEST(DayColumns, AfterMidnightEntriesFollowTheDay) {
  ScheduleInput in = Monday(QStringLiteral("4:00"));
  in.saved_times[ScheduleInput::StartIndex(0, 0)] = QStringLiteral("8:00");
  in.saved_times[ScheduleInput::EndIndex(0, 0)] = QStringLiteral("2:30");
  Timed(in, 0, 0, QStringLiteral("3:00"), 1);
  Timed(in, 0, 1, QStringLiteral("12:00"), 0);
  EXPECT_EQ(Listing(BuildDayColumns(in)[0]),
            (QStringList{"8:00 起動", "12:00 バックアップ", "2:30 終了", "3:00 検査"}));
}

TEST(DayColumns, EqualTimesKeepStartsBeforeEndsBeforeRuns) {
  ScheduleInput in = Monday(QString());
  in.saved_times[ScheduleInput::StartIndex(2, 3)] = QStringLiteral("9:00");
  in.saved_times[ScheduleInput::EndIndex(2, 0)] = QStringLiteral("9:00");
  in.saved_times[ScheduleInput::StartIndex(2, 1)] = QStringLiteral("7:00");
  Timed(in, 2, 5, QStringLiteral("9:00"), 0);
  Timed(in, 2, 0, QStringLiteral("9:00"), 1);
  EXPECT_EQ(Listing(BuildDayColumns(in)[2]),
            (QStringList{"7:00 起動", "9:00 起動", "9:00 終了", "9:00 検査", "9:00 バックアップ"}));
}

TEST(DayColumns, DayStartThatIsNoTimeCountsAsMidnight) {
  for (const QString& day_start : {QString(), QStringLiteral("abc")}) {
    ScheduleInput in = Monday(day_start);
    in.saved_times[ScheduleInput::StartIndex(5, 0)] = QStringLiteral("0:00");
    in.saved_times[ScheduleInput::EndIndex(5, 0)] = QStringLiteral("23:00");
    Timed(in, 5, 0, QStringLiteral("0:00"), 0);  // at the day start: it opens the day
    Timed(in, 5, 1, QStringLiteral("0:01"), 1);
    EXPECT_EQ(Listing(BuildDayColumns(in)[5]),
              (QStringList{"0:00 起動", "0:00 バックアップ", "0:01 検査", "23:00 終了"}))
        << day_start.toStdString();
  }
}

TEST(DayColumns, AnEndAtTheDayStartClosesTheDay) {
  ScheduleInput in = Monday(QStringLiteral("4:00"));
  in.saved_times[ScheduleInput::StartIndex(3, 0)] = QStringLiteral("4:00");
  in.saved_times[ScheduleInput::EndIndex(3, 0)] = QStringLiteral("4:00");
  Timed(in, 3, 0, QStringLiteral("3:59"), 0);
  Timed(in, 3, 1, QStringLiteral("4:01"), 1);
  EXPECT_EQ(Listing(BuildDayColumns(in)[3]),
            (QStringList{"4:00 起動", "4:01 検査", "3:59 バックアップ", "4:00 終了"}));
}

TEST(DayColumns, UnknownProgramNumberGivesAnEmptyLabel) {
  ScheduleInput in = Monday(QString());
  Timed(in, 8, 0, QStringLiteral("10:00"), 25);
  in.timed_run_times[ScheduleInput::RunIndex(8, 1)] = QStringLiteral("11:00");  // no number at all
  const DayColumn col = BuildDayColumns(in)[8];
  ASSERT_EQ(col.size(), 2u);
  EXPECT_TRUE(col[0].label.isEmpty());
  EXPECT_TRUE(col[1].label.isEmpty());
}

}  // namespace
}  // namespace zetrin::workbook
