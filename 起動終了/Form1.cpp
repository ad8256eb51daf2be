#include "Form1.h"

#include "Icon.h"
#include "Module.h"

namespace zetrin::scheduler {

Form1::Form1(SchedulerModule& module, QWidget* parent) : QWidget(parent), module_(module) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString());
  setWindowIcon(ProgramIcon());

  // Never shown; created as a real window so that it carries the title for as
  // long as the program runs.
  application_window_ = std::make_unique<QWidget>(nullptr, Qt::Tool);
  application_window_->setWindowTitle(kMessageTitle);
  application_window_->setAttribute(Qt::WA_DontShowOnScreen);
  application_window_->winId();

  Timer1.setTimerType(Qt::CoarseTimer);
  connect(&Timer1, &QTimer::timeout, this, [this] { module_.TickSecond(); });
}

Form1::~Form1() = default;

void Form1::Load() {
  hide();
  module_.ReadStartupAdjustSeconds();
  module_.RunStartup();
}

void Form1::SetTimerInterval(int interval_ms) {
  timer_interval_ = interval_ms;
  if (interval_ms <= 0) {
    Timer1.stop();
  } else {
    Timer1.start(interval_ms);
  }
}

}  // namespace zetrin::scheduler
