#pragma once

#include <QIcon>

namespace zetrin::editor {

// The settings editor's own icon (a timetable sheet with the scheduler's green
// clock in its corner), drawn at every size a title bar or a task list asks for.
QIcon ProgramIcon();

}  // namespace zetrin::editor
