#pragma once

// The simulated system: a virtual clock shared by all simulated programs through an
// offset file, and a journal of every action instead of setting the clock, powering
// off or opening documents. Processes, sockets and windows stay real.
//
// Environment (read only by this build):
//   ZETRIN_SIM_CLOCK        file with one line: virtual minus real clock in ms (signed);
//                           re-read on every reading, rewritten atomically on every set;
//                           a missing file is offset 0
//   ZETRIN_SIM_JOURNAL      file to which each action is appended as one UTF-8 line:
//                           <virtual local yyyy-mm-dd hh:mm:ss> TAB <program file name>
//                           TAB <event> [TAB <detail>]...
//                           A refused action writes "refused" right after the event,
//                           before its details: "set-utc TAB refused TAB 2027-01-06 23:30:00".
//   ZETRIN_SIM_NTP_PORT     NTP server port (default 123)
//   ZETRIN_SIM_NTP_LOCAL_PORT  local NTP port (default 1024; 0 = any free port)
//   ZETRIN_SIM_REFUSE       comma list of "set-time", "power-off" and "wake-alarm": those
//                           refuse with the text the real services give for "not authorised"
//   ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS  when set, every message box closes itself with
//                           OK (Yes for a question) after that many ms
//   ZETRIN_SIM_ROOT         the simulated PC's root folder, where the user's run folder
//                           of the single-copy check is made
//                           (<root>/tmp/zetrin-<uid>); unset: $XDG_RUNTIME_DIR
//                           itself, so that runs kept apart by it stay apart
//   ZETRIN_SIM_SHUTDOWN_RETRY_MS  how long after a refused shutdown the next
//                           countdown comes (default 10 minutes)
//   ZETRIN_SIM_SINCE_BOOT_MS  how long the simulated PC had been on when the program
//                           started; unset, the time since boot cannot be read
//
// Events: set-time-of-day hh:mm:ss, set-utc yyyy-mm-dd hh:mm:ss (UTC), power-off,
// start <path> [args...], open <path>, open-workbook <path> hidden|visible,
// terminate <program file name>, toggle-desktop, message <text> (line feeds as \n),
// wake-alarm yyyy-mm-dd hh:mm:ss (the moment, local),
// exit, notify <title> <text> (a tray notification), history <event> <message>
// <NAME=value>... (the entry the real programs give the system's journal). The time
// of a line is the virtual time when the action was asked for.

#include <QString>
#include <optional>
#include <memory>

#include "Platform.h"

namespace zetrin::sim {

struct SimSettings {
  QString clock_file;    // empty: the offset lives in memory only
  QString journal_file;  // empty: nothing is journaled
  NtpPorts ntp;
  bool refuse_set_time = false;
  bool refuse_power_off = false;
  bool refuse_wake_alarm = false;
  int message_autoclose_ms = -1;  // < 0: boxes wait for the operator
  QString root;  // empty: the run folder is $XDG_RUNTIME_DIR
  std::int64_t shutdown_retry_ms = kShutdownRetryMs;
  // How long the simulated PC had been on when the program started; unset, the
  // time since boot cannot be read.
  std::optional<std::int64_t> since_boot_at_start_ms;

  static SimSettings FromEnvironment();
};

// Appends journal lines. Lines from several processes never interleave: each is
// one write(2) on a descriptor opened with O_APPEND.
class SimJournal {
 public:
  SimJournal(QString path, QString program_file_name, ClockService* clock)
      : path_(std::move(path)), program_(std::move(program_file_name)), clock_(clock) {}
  void Write(const QString& event, const QStringList& details = {});

 private:
  QString path_;
  QString program_;
  ClockService* clock_;
};

class SimClock : public ClockService {
 public:
  explicit SimClock(QString offset_file) : offset_file_(std::move(offset_file)) {}

  QDateTime LocalNow() override;
  std::int64_t MonotonicMs() override;
  std::optional<std::int64_t> SinceBootMs() override;
  bool WaitUntil(std::int64_t timeout_ms, const std::function<bool()>& done) override;
  Status SetUtc(const QDateTime& utc) override;
  Status SetLocalTimeOfDay(TimeOfDay time) override;

  std::int64_t OffsetMs();

  // Set by the platform: journals the sets and may refuse them.
  SimJournal* journal = nullptr;
  bool refuse = false;
  // The monotonic reading at which the simulated PC was switched on; unset, the
  // time since boot cannot be read.
  std::optional<std::int64_t> boot_monotonic_ms;

 private:
  Status WriteOffset(std::int64_t offset_ms);

  QString offset_file_;
  std::int64_t memory_offset_ms_ = 0;
};

class SimPlatform : public Platform {
 public:
  SimPlatform(const QString& program_file_name, const SimSettings& settings);
  ~SimPlatform() override;

  ClockService& Clock() override;
  PowerService& Power() override;
  WakeAlarmService& WakeAlarm() override;
  ShellService& Shell() override;
  InstanceService& Instance() override;
  MessageService& Messages() override;
  HistoryService& History() override;
  NotificationService& Notifications() override;
  NtpPorts Ntp() const override { return settings_.ntp; }
  std::int64_t ShutdownRetryMs() const override { return settings_.shutdown_retry_ms; }
  void NoteExit() override;

 private:
  struct Services;
  SimSettings settings_;
  std::unique_ptr<Services> services_;
};

}  // namespace zetrin::sim
