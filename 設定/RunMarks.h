#pragma once

// The run marks of page 1: which automatic-start program is selected (its name
// box marked), the start boxes marked for it (light green), and how marks go
// into and come from the working plan (`AutoRunPlan`, "1" for a run). Only 確定
// stores the marks of the grid into the plan; an emptied program row loses its
// marks in the plan.

#include <QString>

#include "EditorPages.h"

namespace zetrin::editor {

// The selected program's row, or -1 when none is selected.
int SelectedProgram(const Page1& page);

// The grid shows the marks the plan holds for the program.
void ShowMarksOf(Page1& page, const RunPlan& plan, int program);

// A click on the name box of row i: an empty box clears the selection and the
// grid, another row is selected with its marks. False when nothing changed
// (the row was already selected).
bool SelectProgram(Page1& page, const RunPlan& plan, int row);

// The deliberate act on start box i that toggles its mark; only a box holding a
// time takes one. False when nothing changed (no program selected, no such box).
bool ToggleMark(Page1& page, int box);

// Why the act on start box i takes no mark although a program is selected: the
// box holds no time. Empty when it does, or when no program is selected.
QString MarkRefusal(const Page1& page, int box);

// Whether the grid shows marks for the selected program that the plan lacks.
bool MarksPending(const Page1& page, const RunPlan& plan);

// 確定: the grid's marks become the program's plan ("1" or "0").
void StoreMarks(const Page1& page, RunPlan& plan, int program);

// Row i of the automatic-start list after an edit: when all its boxes are empty
// it is no program any more, so its marks in the plan go ("1" becomes "0") and,
// when it was selected, the selection and the grid too. False when the row is
// not empty and nothing changed.
bool ClearMarksOfEmptyRow(Page1& page, RunPlan& plan, int row);

}  // namespace zetrin::editor
