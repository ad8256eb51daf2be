#pragma once

#include <QIcon>

namespace zetrin::scheduler {

// The scheduler's own icon (a clock face with a power mark), drawn at every
// size a notification area or a title bar asks for, so the program file needs
// no icon file beside it.
QIcon ProgramIcon();

}  // namespace zetrin::scheduler
