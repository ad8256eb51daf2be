// Page 1's run marks on page data and a plan alone: selecting a program shows
// its marks, toggling takes only boxes with a time, 確定 stores the grid, and
// an emptied row loses its marks.
#include <gtest/gtest.h>

#include "RunMarks.h"

namespace zetrin::editor {
namespace {

// Programs 0 and 1 named; Monday 8:30 and Tuesday 9:00 typed; program 0 runs
// on Monday's first period.
struct Fixture {
  Page1 page;
  RunPlan plan;
  Fixture() {
    page.Text3[0] = QStringLiteral("日報");
    page.Text3[1] = QStringLiteral("集計");
    page.Text1[TimeBoxIndex(0, 0, 0)] = QStringLiteral("8:30");
    page.Text1[TimeBoxIndex(0, 1, 0)] = QStringLiteral("9:00");
    plan[PlanIndex(0, 0, 0)] = QStringLiteral("1");
    plan[PlanIndex(0, 1, 0)] = QStringLiteral("0");
  }
};

TEST(RunMarksTest, SelectionShowsThePlanAndOnlyTimesToggle) {
  Fixture f;
  EXPECT_FALSE(ToggleMark(f.page, TimeBoxIndex(0, 1, 0)));  // nothing selected
  EXPECT_FALSE(f.page.Text1Marked[TimeBoxIndex(0, 1, 0)]);

  ASSERT_TRUE(SelectProgram(f.page, f.plan, 0));
  EXPECT_EQ(SelectedProgram(f.page), 0);
  EXPECT_TRUE(f.page.Text1Marked[TimeBoxIndex(0, 0, 0)]);
  EXPECT_FALSE(SelectProgram(f.page, f.plan, 0));  // already selected
  EXPECT_FALSE(MarksPending(f.page, f.plan));

  EXPECT_TRUE(ToggleMark(f.page, TimeBoxIndex(0, 1, 0)));
  EXPECT_TRUE(f.page.Text1Marked[TimeBoxIndex(0, 1, 0)]);
  EXPECT_TRUE(ToggleMark(f.page, TimeBoxIndex(0, 2, 0)));  // an empty box stays unmarked
  EXPECT_FALSE(f.page.Text1Marked[TimeBoxIndex(0, 2, 0)]);
  EXPECT_FALSE(ToggleMark(f.page, kStartBoxCount));  // end boxes carry no marks
  EXPECT_TRUE(MarksPending(f.page, f.plan));

  ShowMarksOf(f.page, f.plan, 0);  // discarded
  EXPECT_FALSE(MarksPending(f.page, f.plan));
  ToggleMark(f.page, TimeBoxIndex(0, 1, 0));
  StoreMarks(f.page, f.plan, 0);
  EXPECT_EQ(f.plan[PlanIndex(0, 1, 0)], "1");
  EXPECT_EQ(f.plan[PlanIndex(0, 2, 0)], "0");
  EXPECT_FALSE(MarksPending(f.page, f.plan));

  ASSERT_TRUE(SelectProgram(f.page, f.plan, 1));  // program 1 has no marks
  EXPECT_EQ(SelectedProgram(f.page), 1);
  EXPECT_FALSE(f.page.Text1Marked[TimeBoxIndex(0, 0, 0)]);
  ASSERT_TRUE(SelectProgram(f.page, f.plan, 5));  // an empty name clears the selection
  EXPECT_EQ(SelectedProgram(f.page), -1);
}

TEST(RunMarksTest, AnEmptiedRowLosesItsMarks) {
  Fixture f;
  SelectProgram(f.page, f.plan, 0);
  f.page.Text3[0].clear();
  f.page.Text4[0] = QStringLiteral("/a");
  EXPECT_FALSE(ClearMarksOfEmptyRow(f.page, f.plan, 0));  // the path still names a program
  EXPECT_EQ(f.plan[PlanIndex(0, 0, 0)], "1");
  f.page.Text4[0].clear();
  EXPECT_TRUE(ClearMarksOfEmptyRow(f.page, f.plan, 0));
  EXPECT_EQ(f.plan[PlanIndex(0, 0, 0)], "0");
  EXPECT_EQ(f.plan[PlanIndex(0, 2, 0)], "");  // never marked: left as it was
  EXPECT_EQ(SelectedProgram(f.page), -1);
  EXPECT_FALSE(f.page.Text1Marked[TimeBoxIndex(0, 0, 0)]);
  EXPECT_FALSE(ClearMarksOfEmptyRow(f.page, f.plan, -1));
}

}  // namespace
}  // namespace zetrin::editor
