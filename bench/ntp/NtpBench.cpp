// How fast the exchange turns an answer into a clock set, and what a wait that
// runs out costs the processor. The clock here is a recording one: nothing sets
// the machine's clock.
//
//   bench_ntp [exchanges]   (default 2000)

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "ClockSync.h"
#include "common/EventLoopWait.h"
#include "SntpResponder.h"

namespace {

using namespace zetrin;
using Steady = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

// Real time and the real wait; SetUtc only notes when it was called.
class RecordingClock : public ClockService {
 public:
  QDateTime LocalNow() override { return QDateTime::currentDateTime(); }
  std::int64_t MonotonicMs() override { return platform::MonotonicNowMs(); }
  // The programs' own wait, so the processor figure is theirs.
  bool WaitUntil(std::int64_t timeout_ms, const std::function<bool()>& done) override {
    return platform::WaitInEventLoop(timeout_ms, done);
  }
  Status SetUtc(const QDateTime&) override {
    set_at_ns = NowNs();
    return Status::Ok();
  }
  Status SetLocalTimeOfDay(TimeOfDay) override { return Status::Ok(); }
  std::int64_t set_at_ns = 0;
};

class BenchPlatform : public Platform {
 public:
  ClockService& Clock() override { return clock; }
  PowerService& Power() override { std::abort(); }
  WakeAlarmService& WakeAlarm() override { std::abort(); }
  ShellService& Shell() override { std::abort(); }
  InstanceService& Instance() override { std::abort(); }
  MessageService& Messages() override { std::abort(); }
  HistoryService& History() override { std::abort(); }
  NotificationService& Notifications() override { std::abort(); }
  NtpPorts Ntp() const override { return ports; }
  RecordingClock clock;
  NtpPorts ports{0, 0};
};

class NoPage : public scheduler::NtpErrorPage {
 public:
  void ShowPage(const QString&, int, bool) override {}
  void HidePage() override {}
};

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int exchanges = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;

  // The server runs on a thread of its own, as a server on the network would.
  QThread server_thread;
  server_thread.start();
  auto* in_server = new QObject;
  in_server->moveToThread(&server_thread);
  testing::SntpResponder* server = nullptr;
  std::atomic<std::int64_t> sent_at_ns{0};
  QMetaObject::invokeMethod(
      in_server,
      [&] {
        server = new testing::SntpResponder(QHostAddress(QHostAddress::LocalHost));
        server->SetDefaultReply({testing::SntpResponder::AnswerBytes(3'480'000'000u), 0});
        server->on_request = [&](const QHostAddress&, quint16) { sent_at_ns = NowNs(); };
      },
      Qt::BlockingQueuedConnection);

  BenchPlatform platform;
  platform.ports.server = server->Port();
  NoPage page;
  scheduler::ClockSync sync(platform, page, QStringLiteral("/nonexistent"), [] {});
  sync.NtpServers[0] = QStringLiteral("127.0.0.1");

  std::vector<double> micros;
  micros.reserve(exchanges);
  int unanswered = 0;
  for (int i = 0; i < exchanges; ++i) {
    sync.ServerIndex = 0;
    sync.ServerAnswered[0] = false;
    sync.AskTimeServer();
    if (!sync.ServerAnswered[0]) {
      ++unanswered;
      continue;
    }
    micros.push_back((platform.clock.set_at_ns - sent_at_ns.load()) / 1e3);
  }
  const auto worst = std::max_element(micros.begin(), micros.end());
  const long worst_at = worst == micros.end() ? -1 : long(worst - micros.begin());
  const long over_2ms = std::count_if(micros.begin(), micros.end(), [](double us) { return us > 2000; });
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    std::printf("answer sent -> clock set, %zu exchanges (%d unanswered):\n", micros.size(), unanswered);
    std::printf("  median %.1f us   p99 %.1f us   max %.1f us (exchange %ld)   over 2 ms: %ld\n",
                micros[micros.size() / 2], micros[std::min(micros.size() - 1, micros.size() * 99 / 100)],
                micros.back(), worst_at, over_2ms);
  }

  // A server that never answers: the whole wait of 10 s.
  QMetaObject::invokeMethod(
      in_server,
      [&] { server->SetDefaultReply({std::nullopt}); }, Qt::BlockingQueuedConnection);
  const double cpu_before = CpuMs();
  QElapsedTimer wall;
  wall.start();
  sync.ServerAnswered[0] = false;
  sync.AskTimeServer();
  std::printf("timed-out exchange: answered %d, wall %lld ms, processor %.2f ms\n",
              int(sync.ServerAnswered[0]), static_cast<long long>(wall.elapsed()), CpuMs() - cpu_before);

  QMetaObject::invokeMethod(
      in_server,
      [&] {
        delete server;
        delete in_server;
      },
      Qt::BlockingQueuedConnection);
  server_thread.quit();
  server_thread.wait();
  return 0;
}
