#include "EventLoopWait.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <limits>

namespace zetrin::platform {

std::int64_t MonotonicNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

bool WaitInEventLoop(std::int64_t timeout_ms, const std::function<bool()>& done) {
  const std::int64_t deadline = MonotonicNowMs() + std::max<std::int64_t>(timeout_ms, 0);
  // The timer only exists to wake the dispatcher at the deadline; its slot is empty
  // because the loop below looks at the clock itself.
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  QObject::connect(&wake, &QTimer::timeout, &wake, [] {});
  QEventLoop loop;
  for (;;) {
    if (done && done()) return true;
    const std::int64_t left = deadline - MonotonicNowMs();
    if (left <= 0) {
      // Even a wait of zero lets what is already pending run, like one pass of the loop.
      if (timeout_ms <= 0) {
        loop.processEvents(QEventLoop::AllEvents);
        return done && done();
      }
      return false;
    }
    // QTimer takes an int; a longer wait just wakes once on the way.
    wake.start(static_cast<int>(std::min<std::int64_t>(left, std::numeric_limits<int>::max())));
    loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
  }
}

}  // namespace zetrin::platform
