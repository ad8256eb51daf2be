/*
 * Replaces the system's services with objects in memory that note the calls they get and answer
 * from public fields and hooks set by the test. FakePlatform owns one of each and hands out
 * references, so the test and the code it runs look at the same object. A hook or refusal has to
 * be set before the call it should affect. Nothing is locked, so calls must come from one thread.
 */
#pragma once

// Fakes of every platform service for unit tests. The clock is virtual: a wait
// moves it forward at once (in small steps, so hooks can act "during" a wait),
// so a whole working day runs in milliseconds.

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Platform.h"

namespace zetrin::testing {

// Keeps wall time and monotonic time apart. Advance moves both, while setting the clock changes
// wall time alone, so an interval measured with MonotonicMs is not disturbed by a clock
// correction.
class FakeClock : public ClockService {
 public:
  explicit FakeClock(QDateTime local_now = QDateTime(QDate(2027, 1, 6), QTime(9, 0)))
      : now_(std::move(local_now)) {}

  QDateTime LocalNow() override { return now_; }
  std::int64_t MonotonicMs() override { return monotonic_ms_; }
  // With the initial reading of 1000000 and a boot reading of 940000 this gives 60000, a PC
  // switched on a minute ago.
  std::optional<std::int64_t> SinceBootMs() override {
    if (!boot_monotonic_ms) return std::nullopt;
    return monotonic_ms_ - *boot_monotonic_ms;
  }

  // The condition is tested before the time limit, so a timeout of 0 still checks once and a
  // condition met exactly at the limit counts. Without a condition it is a plain wait that ends in
  // false. step_ms must be above 0, or waited never grows.
  bool WaitUntil(std::int64_t timeout_ms, const std::function<bool()>& done) override {
    ++waits_;
    std::int64_t waited = 0;
    for (;;) {
      // Delivers queued Qt events between steps. QTimer follows real time, so the virtual steps do
      // not bring it forward.
      QCoreApplication::processEvents();
      if (done && done()) return true;
      if (waited >= timeout_ms) return false;
      // The last step is cut to fit: a wait of 250 ms in steps of 100 moves 100, 100 and 50.
      const std::int64_t step = std::min<std::int64_t>(step_ms, timeout_ms - waited);
      Advance(step);
      // Counts the steps of this wait and not the clock's reading, so a hook that changes the time
      // does not shorten or lengthen it.
      waited += step;
    }
  }

  Status SetUtc(const QDateTime& utc) override {
    // Noted before the refusal, so a test also sees attempts that failed.
    set_utc_calls.push_back(utc);
    if (refuse_set) return Status::Fail(QStringLiteral("refused"));
    now_ = utc.toLocalTime();
    return Status::Ok();
  }
  Status SetLocalTimeOfDay(TimeOfDay t) override {
    set_time_calls.push_back(t);
    // Runs before refuse_set is read, so the hook can still decide the outcome of this very call.
    if (on_set_time) on_set_time();
    if (refuse_set) return Status::Fail(QStringLiteral("refused"));
    // Only the time of day changes: setting 0:00:05 at 23:59:55 goes back almost a day instead of
    // on to the next date. Milliseconds become 0.
    now_ = QDateTime(now_.date(), QTime(t.Hour(), t.Minute(), t.Second()));
    return Status::Ok();
  }

  // Moves both clocks forward; hooks run after each move.
  void Advance(std::int64_t ms) {
    now_ = now_.addMSecs(ms);
    monotonic_ms_ += ms;
    // The hook sees both clocks already moved. If it calls Advance itself, it is entered again and
    // needs its own stop.
    if (on_advance) on_advance();
  }
  void SetNow(const QDateTime& local) { now_ = local; }
  int WaitCount() const { return waits_; }

  std::int64_t step_ms = 100;
  bool refuse_set = false;
  // The monotonic reading at which the PC was switched on; unset, the time since
  // boot cannot be read.
  std::optional<std::int64_t> boot_monotonic_ms;
  std::function<void()> on_advance;
  // Runs while the time of day is being set, as a call that keeps events running would.
  std::function<void()> on_set_time;
  std::vector<QDateTime> set_utc_calls;
  std::vector<TimeOfDay> set_time_calls;

 private:
  QDateTime now_;
  std::int64_t monotonic_ms_ = 1'000'000;
  int waits_ = 0;
};

class FakePower : public PowerService {
 public:
  Status PowerOff() override {
    // Refused calls count too, and after an Ok the caller simply runs on.
    ++calls;
    return refuse ? Status::Fail(refusal) : Status::Ok();
  }
  int calls = 0;
  bool refuse = false;
  QString refusal = QStringLiteral("電源を切ることが拒否されました。");
};

class FakeWakeAlarm : public WakeAlarmService {
 public:
  bool Available() override { return available; }
  Status SetWakeAlarm(const QDateTime& moment) override {
    set_calls.push_back(moment);
    // Called before the refusal is worked out, so it may change refuse or refuses for this moment.
    // The moment is in set_calls either way.
    if (on_set) on_set(moment);
    return refuse || (refuses && refuses(moment)) ? Status::Fail(refusal) : Status::Ok();
  }
  bool available = true;
  bool refuse = false;
  // Refuses only some moments, as an RTC that takes no alarm that far ahead.
  std::function<bool(const QDateTime&)> refuses;
  QString refusal = QStringLiteral("起動アラームを設定できませんでした。");
  std::function<void(const QDateTime&)> on_set;
  std::vector<QDateTime> set_calls;
};

class FakeProcess : public ProcessHandle {
 public:
  explicit FakeProcess(std::int64_t pid) : pid_(pid) {}
  std::int64_t Pid() const override { return pid_; }
  bool IsOpen() const override { return open_; }
  // Clearing running plays a process that ended by itself while its handle is still open. After
  // Close this is false even though running stays true.
  bool IsRunning() override { return open_ && running; }
  Status TerminateAndClose() override {
    terminated = true;
    running = false;
    open_ = false;
    return Status::Ok();
  }
  void Close() override { open_ = false; }
  bool running = true;
  bool terminated = false;

 private:
  std::int64_t pid_;
  bool open_ = true;
};

class FakeShell : public ShellService {
 public:
  struct Call {
    QString what;  // "start", "open", "toggle-desktop", "open-workbook"
    QString path;
    QStringList args;
    bool visible = false;
  };
  std::unique_ptr<ProcessHandle> Start(const QString& program, const QStringList& args,
                                       Status* status) override {
    calls.push_back({QStringLiteral("start"), program, args});
    if (fail_start) {
      // The status is written only on failure; after a good start it holds whatever the caller put
      // there.
      if (status) *status = Status::Fail(QStringLiteral("cannot start"));
      return nullptr;
    }
    auto p = std::make_unique<FakeProcess>(next_pid++);
    // The pointer is good only while the caller keeps the returned handle, so a test must not read
    // it after that.
    started.push_back(p.get());
    return p;
  }
  Status OpenAndWait(const QString& path) override {
    calls.push_back({QStringLiteral("open"), path, {}});
    // OpenAndWait returns when the hook does, so the hook can play what happens while the file is
    // open.
    if (on_open) on_open(path);
    return Status::Ok();
  }
  void ToggleDesktop() override { calls.push_back({QStringLiteral("toggle-desktop"), {}, {}}); }
  Status OpenWorkbook(const QString& path, bool visible) override {
    calls.push_back({QStringLiteral("open-workbook"), path, {}, visible});
    return Status::Ok();
  }
  std::vector<Call> calls;
  std::vector<FakeProcess*> started;  // owned by the caller
  std::function<void(const QString&)> on_open;
  bool fail_start = false;
  std::int64_t next_pid = 1000;
};

class FakeInstance : public InstanceService {
 public:
  bool ClaimSingleCopy(const QString&) override { return !other_running; }
  bool IsRunning(const QString&) override { return other_running; }
  bool RequestClose(const QString&, int) override {
    ++close_requests;
    // Returns whether a copy was running and then ends it, so a second request returns false
    // unless the test sets other_running again.
    const bool was = other_running;
    other_running = false;
    return was;
  }
  void SetCloseRequestHandler(std::function<void()> handler) override {
    close_handler = std::move(handler);
  }
  RequestOutcome SendRequest(const QString&, InstanceRequest request, int timeout_ms) override {
    sent.push_back(request);
    last_timeout_ms = timeout_ms;
    // When set, the hook decides alone and other_running is not looked at.
    if (on_send) return on_send(request);
    return other_running ? RequestOutcome::kDone : RequestOutcome::kNotRunning;
  }
  void SetRequestHandler(InstanceRequest request, std::function<void(Answer)> handler) override {
    // A second handler for the same request replaces the first. The fake calls none of them; a
    // test takes one from the map and runs it.
    request_handlers[request] = std::move(handler);
  }
  bool other_running = false;
  int close_requests = 0;
  std::function<void()> close_handler;
  std::vector<InstanceRequest> sent;
  int last_timeout_ms = 0;
  // Decides what a sent request comes to; unset: done when the other copy runs.
  std::function<RequestOutcome(InstanceRequest)> on_send;
  std::map<InstanceRequest, std::function<void(Answer)>> request_handlers;
};

// Records every box; Yes/No questions take their answers from a queue (Yes when empty).
class FakeMessages : public MessageService {
 public:
  void Show(const QString& title, const QString& text) override {
    shown.push_back(text);
    last_title = title;
    if (on_show) on_show(text);
  }
  bool AskYesNo(const QString& title, const QString& text) override {
    asked.push_back(text);
    last_title = title;
    // Each question uses up one answer: with a single false queued, the first gets No and later
    // ones Yes.
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<QString> shown;
  std::vector<QString> asked;
  std::deque<bool> answers;
  QString last_title;
  std::function<void(const QString&)> on_show;
};

class FakeHistory : public HistoryService {
 public:
  void Record(const HistoryEvent& event) override { events.push_back(event); }
  // The events' names in order.
  QStringList Names() const {
    QStringList names;
    for (const auto& e : events) names << e.event;
    return names;
  }
  // The last event of that name; null when there is none.
  const HistoryEvent* Last(const QString& name) const {
    // Searches from the end. The pointer leads into events, so a later Record may move the
    // vector's storage and leave it dangling.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->event == name) return &*it;
    }
    return nullptr;
  }
  std::vector<HistoryEvent> events;
};

class FakeNotifications : public NotificationService {
 public:
  struct Shown {
    QString title;
    QString text;
  };
  void Notify(const QString& title, const QString& text) override { shown.push_back({title, text}); }
  // The parameter hides the member, hence this->. The icon is only pointed to, not owned.
  void SetTrayIcon(QSystemTrayIcon* icon) override { this->icon = icon; }
  std::vector<Shown> shown;
  QSystemTrayIcon* icon = nullptr;
};

class FakePlatform : public Platform {
 public:
  ClockService& Clock() override { return clock; }
  PowerService& Power() override { return power; }
  WakeAlarmService& WakeAlarm() override { return wake_alarm; }
  ShellService& Shell() override { return shell; }
  InstanceService& Instance() override { return instance; }
  MessageService& Messages() override { return messages; }
  HistoryService& History() override { return history; }
  NotificationService& Notifications() override { return notifications; }
  // Returns a copy, so a change to ntp shows at the next call and not in ports already fetched.
  NtpPorts Ntp() const override { return ntp; }
  void NoteExit() override { ++exits; }

  FakeClock clock;
  FakePower power;
  FakeWakeAlarm wake_alarm;
  FakeShell shell;
  FakeInstance instance;
  FakeMessages messages;
  FakeHistory history;
  FakeNotifications notifications;
  NtpPorts ntp;
  int exits = 0;
};

}  // namespace zetrin::testing
