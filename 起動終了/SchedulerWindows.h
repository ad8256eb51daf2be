#pragma once

// The program's side of the operator interface: Form1 (Timer1 and the hidden
// application window), Form3 (the countdown) and the tray icon, each wired to the
// module. The tray icon itself is drawn by a TrayIconView that the tray code
// supplies; without one the scheduler runs without an icon.

#include <QString>
#include <memory>

#include "SchedulerOperator.h"

namespace zetrin::scheduler {

class Form1;
class Form3;
class SchedulerModule;

class TrayIconView {
 public:
  virtual ~TrayIconView() = default;
  virtual void Show(const QString& tooltip) = 0;
  virtual void Remove() = 0;
};

class SchedulerWindows : public SchedulerOperator {
 public:
  SchedulerWindows();
  ~SchedulerWindows() override;

  // Creates the forms; the module must outlive them.
  void Attach(SchedulerModule& module);
  void SetTrayIconView(TrayIconView* tray) { tray_ = tray; }

  Form1* MainForm() const { return form1_.get(); }
  Form3* CountdownForm() const { return form3_.get(); }

  void ShowCountdown() override;
  void SetCountdownLabel(const QString& text) override;
  void CloseCountdown() override;
  void ShowTrayIcon(const QString& tooltip) override;
  void RemoveTrayIcon() override;
  void SetTimerInterval(int interval_ms) override;
  int TimerInterval() const override;
  // Ends the process at once; nothing after it runs.
  [[noreturn]] void EndProgram() override;

 private:
  std::unique_ptr<Form1> form1_;
  std::unique_ptr<Form3> form3_;
  TrayIconView* tray_ = nullptr;
};

}  // namespace zetrin::scheduler
