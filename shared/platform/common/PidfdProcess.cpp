#include "PidfdProcess.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zetrin::platform {
namespace {

// Called through syscall(2): glibc 2.36's wrappers are not declared for C++.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSendSignal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Reaps children when their pidfd becomes readable. It keeps its own duplicate of
// each pidfd, so a handle can be closed at any time without leaving a zombie.
class ChildReaper {
 public:
  static ChildReaper& Instance() {
    // Never destroyed: children may still be running when static destructors run,
    // and the kernel reparents them to init once we are gone.
    static ChildReaper* reaper = new ChildReaper;
    return *reaper;
  }

  void Adopt(int pidfd) {
    auto* notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, pidfd, notifier] {
      siginfo_t info{};
      const int r = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                           WEXITED | WNOHANG);
      // si_pid stays 0 when the child has not ended yet (a spurious wake-up);
      // ECHILD means someone else reaped it, and there is nothing left to wait for.
      if (r == 0 && info.si_pid == 0) return;
      notifier->setEnabled(false);
      notifier->deleteLater();
      ::close(pidfd);
    });
  }

  // Reaps at once when the child has ended, so IsRunning answers correctly even
  // before the event loop had a chance to deliver the notifier.
  static void ReapNow(int pidfd) {
    siginfo_t info{};
    waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
  }
};

// Holds a duplicate of the pidfd for the grace period, so the kill names the
// process that was asked to end and never one that got its recycled id.
void KillAfterGrace(int pidfd) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  const int fd = fcntl(pidfd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;
  QTimer::singleShot(PidfdProcess::kTerminateGraceMs, app, [fd] {
    pollfd p{fd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
    if (!ended) PidfdSendSignal(fd, SIGKILL);
    ::close(fd);
  });
}

QString SpawnErrorText(const QString& program, int error) {
  QString reason;
  switch (error) {
    case ENOENT: reason = QStringLiteral("ファイルがありません"); break;
    case EACCES: reason = QStringLiteral("実行する権限がありません"); break;
    case ENOEXEC: reason = QStringLiteral("実行できる形式ではありません"); break;
    default: reason = QString::fromLocal8Bit(std::strerror(error)); break;
  }
  return QStringLiteral("プログラムを起動できませんでした: %1（%2）").arg(program, reason);
}

}  // namespace

PidfdProcess::~PidfdProcess() { Close(); }

bool PidfdProcess::IsRunning() {
  if (pidfd_ < 0) return false;
  pollfd p{pidfd_, POLLIN, 0};
  const int r = ::poll(&p, 1, 0);
  if (r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
    ChildReaper::ReapNow(pidfd_);
    return false;
  }
  return true;
}

Status PidfdProcess::TerminateAndClose() {
  Status result;
  if (pidfd_ >= 0 && IsRunning()) {
    if (PidfdSendSignal(pidfd_, SIGTERM) == 0) {
      KillAfterGrace(pidfd_);
    } else if (errno != ESRCH) {
      result = Status::Fail(QStringLiteral("プログラムを終了できませんでした（プロセス %1: %2）")
                                .arg(pid_)
                                .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
  }
  Close();
  return result;
}

void PidfdProcess::Close() {
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
}

std::unique_ptr<PidfdProcess> SpawnProcess(const QString& program, const QStringList& args,
                                           Status* status) {
  auto fail = [&](int error) -> std::unique_ptr<PidfdProcess> {
    if (status) *status = Status::Fail(SpawnErrorText(program, error));
    return nullptr;
  };
  if (program.isEmpty()) return fail(ENOENT);

  std::vector<QByteArray> storage;
  storage.push_back(program.toLocal8Bit());
  for (const QString& a : args) storage.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& b : storage) argv.push_back(b.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return fail(error);

  const int pidfd = PidfdOpen(pid);
  if (pidfd < 0) {
    // Only a kernel without pidfds gets here (before 5.3); the child runs, but we
    // cannot name it safely, so it is reported and not handed out.
    return fail(errno);
  }
  const int reaper_fd = fcntl(pidfd, F_DUPFD_CLOEXEC, 0);
  if (reaper_fd >= 0) ChildReaper::Instance().Adopt(reaper_fd);
  if (status) *status = Status::Ok();
  return std::make_unique<PidfdProcess>(pid, pidfd);
}

}  // namespace zetrin::platform
