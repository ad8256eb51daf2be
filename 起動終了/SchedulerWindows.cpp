#include "SchedulerWindows.h"

#include <QLabel>
#include <cstdio>
#include <cstdlib>

#include "Form1.h"
#include "Form3.h"
#include "Module.h"

namespace zetrin::scheduler {

SchedulerWindows::SchedulerWindows() = default;
SchedulerWindows::~SchedulerWindows() = default;

void SchedulerWindows::Attach(SchedulerModule& module) {
  form1_ = std::make_unique<Form1>(module);
  form3_ = std::make_unique<Form3>();
  QObject::connect(form3_.get(), &Form3::CancelClicked, form3_.get(),
                   [&module] { module.OnCountdownCancel(); });
}

void SchedulerWindows::ShowCountdown() {
  if (form3_) form3_->ShowCountdown();
}

void SchedulerWindows::SetCountdownLabel(const QString& text) {
  if (!form3_) return;
  form3_->Label1->setText(text);
  // The alert's description follows the label, so a screen reader reads each second.
  form3_->setAccessibleDescription(text);
}

void SchedulerWindows::CloseCountdown() {
  if (form3_) form3_->hide();
}

void SchedulerWindows::ShowTrayIcon(const QString& tooltip) {
  if (tray_) tray_->Show(tooltip);
}

void SchedulerWindows::RemoveTrayIcon() {
  if (tray_) tray_->Remove();
}

void SchedulerWindows::SetTimerInterval(int interval_ms) {
  if (form1_) form1_->SetTimerInterval(interval_ms);
}

int SchedulerWindows::TimerInterval() const { return form1_ ? form1_->TimerInterval() : 0; }

void SchedulerWindows::EndProgram() {
  // At once, from wherever the program is (often inside a wait): no window
  // closes on its own, no destructor runs that could still act.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace zetrin::scheduler
