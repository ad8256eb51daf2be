#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "Platform.h"

namespace zetrin::platform {

// A child process named by a pidfd. The pidfd is taken right after the spawn, while
// the child cannot have been reaped yet, so it never names a recycled process id.
// Every child is reaped as soon as it ends (whether or not its handle is still
// held), so no zombie stays behind for the rest of a working day.
class PidfdProcess : public ProcessHandle {
 public:
  PidfdProcess(std::int64_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  ~PidfdProcess() override;
  PidfdProcess(const PidfdProcess&) = delete;
  PidfdProcess& operator=(const PidfdProcess&) = delete;

  std::int64_t Pid() const override { return pid_; }
  bool IsOpen() const override { return pidfd_ >= 0; }
  bool IsRunning() override;
  // Sends SIGTERM through the pidfd first: the program can close its documents
  // the way it does at a log-off, which is what an operator who set up a stop
  // entry expects. One that is still there after kTerminateGraceMs (it ignores
  // or catches SIGTERM) gets SIGKILL, from the event loop, so the caller never
  // waits. The handle is closed at once either way.
  Status TerminateAndClose() override;
  static constexpr int kTerminateGraceMs = 5000;
  void Close() override;

 private:
  std::int64_t pid_;
  int pidfd_;
};

// Starts program with args as its argument vector, never through a shell: a name
// without a slash is looked up on PATH. The child gets its own session (so it
// outlives us and our terminal's signals) and /dev/null as standard input and
// output. Returns null with a Japanese failure text when it could not start.
std::unique_ptr<PidfdProcess> SpawnProcess(const QString& program, const QStringList& args,
                                           Status* status);

}  // namespace zetrin::platform
