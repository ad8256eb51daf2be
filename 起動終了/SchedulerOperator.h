#pragma once

// What the scheduler's module asks of its windows. The module knows no widgets:
// the program implements this with Form1 (Timer1), Form3 (the countdown) and the
// tray icon; tests implement it with a recorder. Message boxes do not go through
// here but through Platform::Messages() with the program's title.

#include <QString>

namespace zetrin::scheduler {

class SchedulerOperator {
 public:
  virtual ~SchedulerOperator() = default;

  // Form3, the countdown window "シャットダウン". ShowCountdown makes sure 中止 is
  // visible and shows the window topmost without waiting on it; showing it again
  // while it is up leaves it as it is. CloseCountdown unloads it (nothing when it
  // is not shown).
  virtual void ShowCountdown() = 0;
  virtual void SetCountdownLabel(const QString& text) = 0;
  virtual void CloseCountdown() = 0;

  // The tray icon of Form1. ShowTrayIcon adds the icon with the given tooltip (two
  // lines separated by a line feed); RemoveTrayIcon takes it away and does nothing
  // when there is none.
  virtual void ShowTrayIcon(const QString& tooltip) = 0;
  virtual void RemoveTrayIcon() = 0;

  // Timer1 of Form1: 0 stops it, 1000 makes it call SchedulerModule::TickSecond
  // once a second.
  virtual void SetTimerInterval(int interval_ms) = 0;
  virtual int TimerInterval() const = 0;

  // Ends the process at once. The program never returns from here; a test's
  // operator records the call and returns, and the module then returns at once
  // from whatever it was doing.
  virtual void EndProgram() = 0;
};

}  // namespace zetrin::scheduler
