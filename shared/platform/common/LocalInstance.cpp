#include "LocalInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EventLoopWait.h"

namespace zetrin::platform {
namespace {

constexpr char kCloseRequest[] = "close\n";
constexpr char kCloseAnswer[] = "done";
constexpr char kDoneAnswer[] = "done";
constexpr char kFailedAnswer[] = "failed";
// Releasing a lock makes no event we could wait for, so the sender looks again
// this often while it waits for the other program to end.
constexpr int kReleasePollMs = 20;

QString FileNameFor(const QString& title) {
  QString name = title;
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  return name;
}

QByteArray RequestLine(InstanceRequest request) {
  switch (request) {
    case InstanceRequest::kReload: return QByteArrayLiteral("reload");
    case InstanceRequest::kOpenPanel: return QByteArrayLiteral("panel");
  }
  return {};
}

std::optional<InstanceRequest> RequestOfLine(const QByteArray& line) {
  for (InstanceRequest r : {InstanceRequest::kReload, InstanceRequest::kOpenPanel})
    if (line == RequestLine(r)) return r;
  return std::nullopt;
}

flock WholeFileWriteLock() {
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

}  // namespace

// Waits, keeping events running, until the connection is made or refused.
void ConnectWithin(QLocalSocket& socket, const QString& path, std::int64_t wait_ms) {
  bool failed = false;
  QObject::connect(&socket, &QLocalSocket::errorOccurred, &socket, [&] { failed = true; });
  socket.connectToServer(path);
  WaitInEventLoop(wait_ms, [&] {
    return failed || socket.state() == QLocalSocket::ConnectedState ||
           socket.state() == QLocalSocket::UnconnectedState;
  });
  QObject::disconnect(&socket, &QLocalSocket::errorOccurred, nullptr, nullptr);
}

namespace {

// A folder of this user's that nobody else may enter, itself and not a link.
bool IsPrivateDir(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

QString UserRuntimeDir(const QString& root) {
  const QDir base(root.isEmpty() ? QStringLiteral("/") : root);
  const QString uid = QString::number(::geteuid());
  // Not the login session's /run/user/<uid>: that appears only at the log-on, so
  // a copy started before it (cron's @reboot) and one started after would each
  // hold a lock of their own and both run.
  base.mkpath(QStringLiteral("tmp"));
  const QString own = base.filePath(QStringLiteral("tmp/zetrin-") + uid);
  const QByteArray own_path = QFile::encodeName(own);
  if (::mkdir(own_path.constData(), 0700) != 0 && errno != EEXIST) return {};
  // Made by this user earlier with a wider mode: narrowed. Through a descriptor
  // opened without following links, so a link put there is never chmod-ed.
  const int fd = ::open(own_path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::fchmod(fd, 0700);
    ::close(fd);
  }
  return IsPrivateDir(own) ? own : QString();
}

LocalInstanceService::LocalInstanceService(QString runtime_dir)
    : dir_(runtime_dir.isEmpty() ? UserRuntimeDir() : std::move(runtime_dir)) {}

LocalInstanceService::~LocalInstanceService() {
  // The server's destructor removes the socket file; the lock goes with the fd.
  server_.reset();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

QString LocalInstanceService::SocketPath(const QString& title) const {
  return QDir(dir_).filePath(FileNameFor(title));
}

QString LocalInstanceService::LockPath(const QString& title) const {
  return QDir(dir_).filePath(FileNameFor(title) + QStringLiteral(".lock"));
}

bool LocalInstanceService::ClaimSingleCopy(const QString& title) {
  if (lock_fd_ >= 0) return title == claimed_title_;
  if (dir_.isEmpty()) {
    // Running is better than refusing, but the operator's log says why a second
    // copy might run beside this one.
    std::fprintf(stderr, "%s: no private run folder for the single-copy check\n",
                 title.toLocal8Bit().constData());
    return true;
  }
  const QByteArray lock_path = QFile::encodeName(LockPath(title));
  const int fd = ::open(lock_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Without a lock file there is no way to tell; running is better than refusing.
  if (fd < 0) return true;
  flock lock = WholeFileWriteLock();
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    ::close(fd);
    return false;
  }
  lock_fd_ = fd;
  claimed_title_ = title;

  const QString socket_path = SocketPath(title);
  QLocalServer::removeServer(socket_path);  // left by a copy that did not end cleanly
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                   [this] { AcceptConnections(); });
  // A failed listen leaves us the single copy that cannot be asked to close.
  server_->listen(socket_path);
  return true;
}

void LocalInstanceService::AcceptConnections() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
      while (peer->canReadLine()) {
        const QByteArray line = peer->readLine().trimmed();
        if (line == QByteArray(kCloseRequest).trimmed()) {
          if (handler_) handler_();
          // The answer leaves only after the handler returned, so the sender knows
          // the request has been handled.
          peer->write(kCloseAnswer);
          peer->write("\n");
          peer->flush();
          continue;
        }
        QPointer<QLocalSocket> to(peer);
        auto answer = [to](bool done) {
          // The sender may have given up and gone meanwhile.
          if (!to || to->state() != QLocalSocket::ConnectedState) return;
          to->write(done ? kDoneAnswer : kFailedAnswer);
          to->write("\n");
          to->flush();
        };
        const auto request = RequestOfLine(line);
        const auto handler = request ? request_handlers_.find(*request) : request_handlers_.end();
        if (handler == request_handlers_.end() || !handler->second) {
          answer(false);
          continue;
        }
        handler->second(answer);
      }
    });
  }
}

bool LocalInstanceService::IsRunning(const QString& title) {
  if (dir_.isEmpty()) return false;
  const QByteArray lock_path = QFile::encodeName(LockPath(title));
  const int fd = ::open(lock_path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  flock lock = WholeFileWriteLock();
  const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

bool LocalInstanceService::RequestClose(const QString& title, int timeout_ms) {
  if (dir_.isEmpty()) return false;
  const std::int64_t deadline = MonotonicNowMs() + std::max(timeout_ms, 0);
  auto left = [&] { return std::max<std::int64_t>(deadline - MonotonicNowMs(), 0); };

  QLocalSocket socket;
  ConnectWithin(socket, SocketPath(title), left());
  if (socket.state() != QLocalSocket::ConnectedState) return false;

  socket.write(kCloseRequest);
  socket.flush();
  bool answered = false;
  WaitInEventLoop(left(), [&] {
    while (socket.canReadLine()) {
      if (socket.readLine().trimmed() == kCloseAnswer) answered = true;
    }
    return answered || socket.state() != QLocalSocket::ConnectedState;
  });
  if (!answered) return false;

  while (IsRunning(title) && left() > 0) {
    WaitInEventLoop(std::min<std::int64_t>(kReleasePollMs, left()), {});
  }
  return true;
}

RequestOutcome LocalInstanceService::SendRequest(const QString& title, InstanceRequest request,
                                                 int timeout_ms) {
  if (!IsRunning(title)) return RequestOutcome::kNotRunning;
  const std::int64_t deadline = MonotonicNowMs() + std::max(timeout_ms, 0);
  auto left = [&] { return std::max<std::int64_t>(deadline - MonotonicNowMs(), 0); };

  QLocalSocket socket;
  ConnectWithin(socket, SocketPath(title), left());
  if (socket.state() != QLocalSocket::ConnectedState) {
    // A copy that holds the title but takes no connection is one that is ending
    // (or was started without its socket): only the lock tells which.
    return IsRunning(title) ? RequestOutcome::kNoAnswer : RequestOutcome::kNotRunning;
  }

  socket.write(RequestLine(request) + '\n');
  socket.flush();
  std::optional<RequestOutcome> outcome;
  WaitInEventLoop(left(), [&] {
    while (!outcome && socket.canReadLine()) {
      const QByteArray line = socket.readLine().trimmed();
      if (line == kDoneAnswer) outcome = RequestOutcome::kDone;
      if (line == kFailedAnswer) outcome = RequestOutcome::kFailed;
    }
    return outcome.has_value() || socket.state() != QLocalSocket::ConnectedState;
  });
  if (outcome) return *outcome;
  // Gone without an answer: it ended (a power-off, say) while the request waited.
  if (socket.state() != QLocalSocket::ConnectedState) return RequestOutcome::kNotRunning;
  return RequestOutcome::kNoAnswer;
}

void LocalInstanceService::SetRequestHandler(InstanceRequest request,
                                             std::function<void(Answer)> handler) {
  request_handlers_[request] = std::move(handler);
}

void LocalInstanceService::SetCloseRequestHandler(std::function<void()> handler) {
  handler_ = std::move(handler);
}

}  // namespace zetrin::platform
