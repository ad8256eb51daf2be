#pragma once

// The hidden main form: it owns Timer1 and, for as long as the program runs, the
// hidden application window titled "Zetrin起動終了" by which the editor knows
// that the scheduler runs. Its own caption is empty. Events go to the module.

#include <QTimer>
#include <QWidget>
#include <memory>

namespace zetrin::scheduler {

class SchedulerModule;

class Form1 : public QWidget {
  Q_OBJECT

 public:
  explicit Form1(SchedulerModule& module, QWidget* parent = nullptr);
  ~Form1() override;

  // The form's load: reads the start-up adjust seconds and runs the start-up.
  void Load();

  // The interval of Timer1; 0 stops it.
  void SetTimerInterval(int interval_ms);
  int TimerInterval() const { return timer_interval_; }

  QTimer Timer1;
  QWidget* ApplicationWindow() const { return application_window_.get(); }

 private:
  SchedulerModule& module_;
  int timer_interval_ = 0;
  std::unique_ptr<QWidget> application_window_;
};

}  // namespace zetrin::scheduler
