#pragma once

// The services the two programs ask of the operating system, one interface per
// service. Three implementations: Linux (platform/linux, the real programs), the
// simulated system (platform/sim, the demo and end-to-end tests) and fakes in the
// unit tests. The programs never reach the clock, the power switch or a process
// by any other way.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Status.h"
#include "TimeText.h"

class QSystemTrayIcon;

namespace zetrin {

// Reading the clock, waiting, and setting the clock.
class ClockService {
 public:
  virtual ~ClockService() = default;

  // The local wall clock (may jump when the clock is set).
  virtual QDateTime LocalNow() = 0;
  // Elapsed milliseconds on a monotonic source that setting the clock does not move.
  virtual std::int64_t MonotonicMs() = 0;
  // Milliseconds since the PC was switched on (time spent suspended included), on
  // the same scale as MonotonicMs; nullopt where the system cannot tell.
  virtual std::optional<std::int64_t> SinceBootMs() { return std::nullopt; }
  // Keeps the event loop running, without spinning, until done() returns true or
  // timeout_ms of monotonic time have passed; done() is asked again after every
  // batch of events, so an awaited event ends the wait at once. An empty done
  // waits the whole time. Returns whether done() became true.
  virtual bool WaitUntil(std::int64_t timeout_ms, const std::function<bool()>& done) = 0;

  // Sets the clock to a moment given in UTC.
  virtual Status SetUtc(const QDateTime& utc) = 0;
  // Sets the local time of day and keeps the local date.
  virtual Status SetLocalTimeOfDay(TimeOfDay time) = 0;

  void WaitMs(std::int64_t ms) { WaitUntil(ms, {}); }
  TimeOfDay NowTimeOfDay() { return TimeOfDay::FromQTime(LocalNow().time()); }
};

class PowerService {
 public:
  virtual ~PowerService() = default;
  // Asks for a power-off that is not forced. Returns once the request was accepted
  // or refused; a refusal (not authorised, inhibited, no service) is a failure.
  virtual Status PowerOff() = 0;
};

// A started process, named by a handle that cannot name a recycled process id.
class ProcessHandle {
 public:
  virtual ~ProcessHandle() = default;
  virtual std::int64_t Pid() const = 0;
  virtual bool IsOpen() const = 0;
  virtual bool IsRunning() = 0;
  // Ends the process (nothing happens if it has already ended) and closes the handle.
  virtual Status TerminateAndClose() = 0;
  virtual void Close() = 0;
};

// Starting programs and documents.
class ShellService {
 public:
  virtual ~ShellService() = default;
  // Starts program with the argument vector, never through a shell; returns at once.
  // On failure returns null and fills *status when given.
  virtual std::unique_ptr<ProcessHandle> Start(const QString& program, const QStringList& args,
                                               Status* status = nullptr) = 0;
  // Opens the path with the desktop's default application for its type (an
  // executable file is run) and waits, keeping the event loop running, until that
  // application has ended.
  virtual Status OpenAndWait(const QString& path) = 0;
  // Shows or hides the desktop where the window manager can; nothing otherwise.
  virtual void ToggleDesktop() = 0;
  // Opens a workbook in the desktop's spreadsheet program, hidden where the program allows.
  virtual Status OpenWorkbook(const QString& path, bool visible) = 0;
};

// What a program may ask the running copy of a program, besides closing it.
enum class InstanceRequest {
  kReload,     // load the settings again (the scheduler)
  kOpenPanel,  // bring the operations panel to the front (the scheduler)
};

// How such a request went.
enum class RequestOutcome {
  kDone,        // the running copy did it
  kNotRunning,  // no copy runs, or it ended before it answered
  kFailed,      // it answered that it could not
  kNoAnswer,    // it runs but gave no answer in time
};

// One running copy per program and user; the scheduler's close request.
class InstanceService {
 public:
  virtual ~InstanceService() = default;
  // Claims the program's single-copy name. False when another copy of the same
  // user holds it (the caller then ends silently).
  virtual bool ClaimSingleCopy(const QString& program_title) = 0;
  // Whether a program holding that title runs (the editor asks for the scheduler's).
  virtual bool IsRunning(const QString& program_title) = 0;
  // Sends the close request to the program holding that title and returns once it
  // has been handled (the other program has removed its icon and is ending), or
  // after timeout_ms. False when nothing holds the title or no answer came.
  virtual bool RequestClose(const QString& program_title, int timeout_ms) = 0;
  // Called when another program sends us the close request; the handler runs in
  // the event loop, and the answer goes back once it returns. A program that ends
  // on the request removes its icon in the handler and queues its quit
  // (QTimer::singleShot(0, qApp, &QCoreApplication::quit)) instead of ending the
  // process there (never exit()), so the answer is written before the process goes.
  // Waits under way keep running until they return; the program checks after them
  // whether it is ending.
  virtual void SetCloseRequestHandler(std::function<void()> handler) = 0;

  // Sends the request to the program holding that title and waits, keeping the
  // event loop running, for its answer or timeout_ms.
  virtual RequestOutcome SendRequest(const QString& program_title, InstanceRequest request,
                                     int timeout_ms) = 0;
  // Called in the event loop when another program sends us that request. The
  // handler may answer later (a reload waits for a countdown to end): it calls
  // answer exactly once, with whether it did what was asked. A program that ends
  // before it answered leaves the sender to see it gone.
  using Answer = std::function<void(bool done)>;
  virtual void SetRequestHandler(InstanceRequest request,
                                 std::function<void(Answer answer)> handler) = 0;
};

// The operator's modal message boxes, with the program's title as caption.
class MessageService {
 public:
  virtual ~MessageService() = default;
  virtual void Show(const QString& title, const QString& text) = 0;         // OK only
  virtual bool AskYesNo(const QString& title, const QString& text) = 0;     // true for Yes
};

// The PC's real-time-clock wake alarm, which switches the PC on from soft-off at
// a set moment without the clock being moved.
class WakeAlarmService {
 public:
  virtual ~WakeAlarmService() = default;
  // Whether this PC has a wake alarm that can be read (and so set).
  virtual bool Available() = 0;
  // Sets the alarm to that moment and returns once the alarm reads back as set.
  // Every failure (no alarm, the set refused, failed or not finished in time, a
  // different alarm read back) comes back with the reason, for the operator.
  virtual Status SetWakeAlarm(const QDateTime& moment) = 0;
};

// One entry of the program's history: what happened, in a sentence for the person
// who reads the night back, and in fields a program can filter on. Field names are
// journal field names (upper-case ASCII letters, digits and '_', starting with a
// letter); the event's own name goes out as ZETRIN_EVENT.
struct HistoryEvent {
  // Syslog priorities, as the journal takes them.
  static constexpr int kError = 3;
  static constexpr int kWarning = 4;
  static constexpr int kInfo = 6;

  QString event;    // short ASCII name, e.g. "start", "wake-check"
  QString message;  // Japanese, one line
  int priority = kInfo;
  std::vector<std::pair<QByteArray, QString>> fields;

  HistoryEvent& Field(const char* name, const QString& value) {
    fields.emplace_back(QByteArray(name), value);
    return *this;
  }
  // The value of a field, empty when the event has none.
  QString Value(const char* name) const {
    for (const auto& [n, v] : fields) {
      if (n == name) return v;
    }
    return {};
  }
};

// The day's history: every event of the scheduler, kept where the system keeps
// its logs. Recording never blocks and never fails the caller; a history that
// cannot be reached is said once on standard error and the program runs on.
class HistoryService {
 public:
  virtual ~HistoryService() = default;
  virtual void Record(const HistoryEvent& event) = 0;
};

// Passing notifications, never a box that blocks: the tray icon's message while the
// icon is shown in a notification area; otherwise (the icon switched off, no
// notification area) another way the operator sees, so that none is lost.
class NotificationService {
 public:
  virtual ~NotificationService() = default;
  virtual void Notify(const QString& title, const QString& text) = 0;
  // The icon the notifications come from, given each time it is shown; null when
  // it was taken away.
  virtual void SetTrayIcon(QSystemTrayIcon* icon) = 0;
};

// Where the NTP exchange sends to and binds (the simulated build lets tests move them).
struct NtpPorts {
  quint16 server = 123;
  quint16 local = 1024;
  // How long the scheduler waits before it asks the servers again when the start
  // had no server's time (the simulated build lets end-to-end tests shorten it).
  std::int64_t retry_ms = 10 * 60 * 1000;
};

// How long after a refused shutdown the scheduler counts down again.
inline constexpr std::int64_t kShutdownRetryMs = 10 * 60 * 1000;

// Everything one program gets from the platform, chosen at link time.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual ClockService& Clock() = 0;
  virtual PowerService& Power() = 0;
  virtual WakeAlarmService& WakeAlarm() = 0;
  virtual ShellService& Shell() = 0;
  virtual InstanceService& Instance() = 0;
  virtual MessageService& Messages() = 0;
  virtual HistoryService& History() = 0;
  virtual NotificationService& Notifications() = 0;
  virtual NtpPorts Ntp() const = 0;
  // The simulated build lets end-to-end tests shorten it.
  virtual std::int64_t ShutdownRetryMs() const { return kShutdownRetryMs; }
  // Records that the program ends (the simulated system journals it).
  virtual void NoteExit() {}
};

// Defined once by each implementation library; the program links exactly one.
// program_file_name is the program's own file name ("Zetrin_121", "Zetrin設定_121").
std::unique_ptr<Platform> CreatePlatform(const QString& program_file_name);

}  // namespace zetrin
