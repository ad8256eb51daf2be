// The event-loop wait: it must wake on the awaited event at once and sleep, not
// spin, in between.
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <ctime>

#include "common/EventLoopWait.h"

namespace zetrin::platform {
namespace {

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

TEST(EventLoopWaitTest, WakesOnATimerEventWithinAFewMs) {
  bool fired = false;
  std::int64_t fired_at = 0;
  QTimer::singleShot(100, [&] {
    fired = true;
    fired_at = MonotonicNowMs();
  });
  EXPECT_TRUE(WaitInEventLoop(5000, [&] { return fired; }));
  // Generous for a loaded CI machine; a polling wait would be off by its period.
  EXPECT_LT(MonotonicNowMs() - fired_at, 20);
}

TEST(EventLoopWaitTest, WakesOnAQueuedCall) {
  QObject target;
  bool called = false;
  QMetaObject::invokeMethod(&target, [&] { called = true; }, Qt::QueuedConnection);
  const std::int64_t start = MonotonicNowMs();
  EXPECT_TRUE(WaitInEventLoop(5000, [&] { return called; }));
  EXPECT_LT(MonotonicNowMs() - start, 50);
}

TEST(EventLoopWaitTest, TimesOutAfterTheWholeTime) {
  const std::int64_t start = MonotonicNowMs();
  EXPECT_FALSE(WaitInEventLoop(300, [] { return false; }));
  const std::int64_t waited = MonotonicNowMs() - start;
  EXPECT_GE(waited, 300);
  EXPECT_LT(waited, 600);
}

TEST(EventLoopWaitTest, DoneAtOnceDoesNotWaitAndZeroStillRunsPendingEvents) {
  const std::int64_t start = MonotonicNowMs();
  EXPECT_TRUE(WaitInEventLoop(5000, [] { return true; }));
  EXPECT_LT(MonotonicNowMs() - start, 20);

  QObject target;
  bool called = false;
  QMetaObject::invokeMethod(&target, [&] { called = true; }, Qt::QueuedConnection);
  EXPECT_TRUE(WaitInEventLoop(0, [&] { return called; }));
}

// The waits of a working day must cost no processor time: a spinning loop
// would use the whole wait (2000 ms here).
TEST(EventLoopWaitTest, TwoSecondWaitUsesAlmostNoCpu) {
  int asked = 0;
  const double cpu_before = ProcessCpuMs();
  const std::int64_t start = MonotonicNowMs();
  EXPECT_FALSE(WaitInEventLoop(2000, [&] { return ++asked < 0; }));
  const double cpu_ms = ProcessCpuMs() - cpu_before;
  EXPECT_GE(MonotonicNowMs() - start, 2000);
  EXPECT_LT(cpu_ms, 50.0);
  EXPECT_LT(asked, 20);  // asked per batch of events, not in a loop
  RecordProperty("cpu_ms_of_2s_wait", std::to_string(cpu_ms));
  std::printf("CPU time of a 2 s wait: %.2f ms, done() asked %d times\n", cpu_ms, asked);
}

}  // namespace
}  // namespace zetrin::platform
