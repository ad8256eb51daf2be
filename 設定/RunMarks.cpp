/*
 * Carries run marks between the grid of start boxes on page 1 and the plan, one program at a time.
 * The grid has a single set of flags, so their meaning depends on which program row is marked.
 * Toggling changes the flags alone; the plan changes when marks are stored or an emptied row is
 * cleared. Selecting another row overwrites the grid from the plan, so marks worth keeping have to
 * be stored before that.
 */
#include "RunMarks.h"

#include "TimeText.h"

namespace zetrin::editor {

namespace s = settings;

namespace {

constexpr int kDays = s::kDayClassCount;
constexpr int kPeriods = s::kPeriodCount;

bool PlanRuns(const RunPlan& plan, int program, int c, int p) {
  // Any text but "1", an empty one included, counts as no run, so a cell without a value compares
  // equal to an unmarked box.
  return plan[PlanIndex(program, c, p)] == QLatin1String("1");
}

}  // namespace

int SelectedProgram(const Page1& page) {
  for (int i = 0; i < s::kAutoProgramCount; ++i)
    if (page.Text3Marked[i]) return i;
  return -1;
}

void ShowMarksOf(Page1& page, const RunPlan& plan, int program) {
  for (int c = 0; c < kDays; ++c)
    for (int p = 0; p < kPeriods; ++p) page.Text1Marked[TimeBoxIndex(0, c, p)] = PlanRuns(plan, program, c, p);
}

bool SelectProgram(Page1& page, const RunPlan& plan, int row) {
  if (page.Text3[row].isEmpty()) {
    page.Text3Marked.fill(false);
    page.Text1Marked.fill(false);
    return true;
  }
  // Leaving here keeps marks that were toggled but not yet stored; showing the plan again would
  // drop them.
  if (page.Text3Marked[row]) return false;
  page.Text3Marked.fill(false);
  page.Text3Marked[row] = true;
  ShowMarksOf(page, plan, row);
  return true;
}

QString MarkRefusal(const Page1& page, int box) {
  if (box < 0 || box >= kStartBoxCount || SelectedProgram(page) < 0 || IsDateOrTime(page.Text1[box])) return {};
  const int c = box / settings::kPeriodCount, p = box % settings::kPeriodCount;
  return QStringLiteral("%1の%2番目の開始時刻には時刻がないため、実行の印を付けられません。先に時刻を記入してください。")
      .arg(settings::kDayClassNames[c])
      .arg(p + 1);
}

bool ToggleMark(Page1& page, int box) {
  if (box < 0 || box >= kStartBoxCount || SelectedProgram(page) < 0) return false;
  // A box without a time ends up unmarked whatever it was before, and the result is still true.
  page.Text1Marked[box] = IsDateOrTime(page.Text1[box]) && !page.Text1Marked[box];
  return true;
}

bool MarksPending(const Page1& page, const RunPlan& plan) {
  const int program = SelectedProgram(page);
  if (program < 0) return false;
  for (int c = 0; c < kDays; ++c)
    for (int p = 0; p < kPeriods; ++p)
      if (page.Text1Marked[TimeBoxIndex(0, c, p)] != PlanRuns(plan, program, c, p)) return true;
  return false;
}

void StoreMarks(const Page1& page, RunPlan& plan, int program) {
  for (int c = 0; c < kDays; ++c)
    for (int p = 0; p < kPeriods; ++p)
      plan[PlanIndex(program, c, p)] =
          page.Text1Marked[TimeBoxIndex(0, c, p)] ? QStringLiteral("1") : QStringLiteral("0");
}

// Marks left behind would be inherited by whatever program is typed into the row later.
bool ClearMarksOfEmptyRow(Page1& page, RunPlan& plan, int row) {
  if (row < 0 || row >= s::kAutoProgramCount) return false;
  if (!page.Text3[row].isEmpty() || !page.Text4[row].isEmpty() || !page.Text5[row].isEmpty()) return false;
  // Cells other than "1" keep their text, so an empty one does not turn into "0" and become a
  // change to save.
  for (int c = 0; c < kDays; ++c)
    for (int p = 0; p < kPeriods; ++p)
      if (PlanRuns(plan, row, c, p)) plan[PlanIndex(row, c, p)] = QStringLiteral("0");
  if (page.Text3Marked[row]) {
    page.Text3Marked.fill(false);
    page.Text1Marked.fill(false);
  }
  return true;
}

}  // namespace zetrin::editor
