#pragma once

// What users of today's desktops expect of every window of both programs, on
// top of what the forms themselves lay down: the window manager's buttons of a
// window that keeps one size, Enter on a focused button, Qt's own dialogs and
// menus in Japanese, and a countdown that no message box can hold up.

#include <QString>
#include <QWidget>

class QCoreApplication;

namespace zetrin {

// Title bar with minimise and close, never maximise: a form laid out in twips
// has one size only. base is Qt::Window or Qt::Dialog.
Qt::WindowFlags FixedSizeWindowFlags(Qt::WindowType base, bool minimise = true);

// Enter and Return press the focused push button of the window, as Space does;
// Enter anywhere else presses nothing, so a time typed into a box can never
// end in a power-off. Call once the window's buttons exist.
void PressButtonsWithEnter(QWidget* window);

// Qt's own texts (file chooser, the text boxes' context menu) in Japanese,
// whatever the locale: the whole interface is Japanese. False when Qt's
// translations are not installed; the texts then stay English.
bool InstallJapaneseQtTexts(QCoreApplication& app);

// A window that a message box must never hold up (the power-off countdown): no
// box is modal to it, so the operator can always reach it.
void KeepOutsideBoxModality(QWidget* window);
bool IsOutsideBoxModality(const QWidget* window);

}  // namespace zetrin
