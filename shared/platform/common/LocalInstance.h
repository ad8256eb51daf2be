#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "Platform.h"

class QLocalServer;

namespace zetrin::platform {

// The single copy and the close request over a per-user local socket.
//
// Each title owns two files in the user's run folder (UserRuntimeDir, mode 0700, so
// other users cannot reach them): "<title>.lock", on which the holder keeps an open-file-
// description lock for as long as it runs, and the socket "<title>", on which it
// answers the close request. The lock makes the claim race-free (two copies started
// together cannot both win) and is released by the kernel however the holder ends,
// so a socket file left by a crashed copy is simply removed and claimed again.
//
// Close request: the sender connects and writes "close\n"; the holder runs its
// handler and only then answers "done\n"; the sender then waits until the holder
// has let go of the lock (its process has ended), up to the timeout.
//
// Other requests ("reload\n", "panel\n") are answered "done\n" or "failed\n"
// whenever the holder's handler says so, which may be long after the request
// (a reload waits for a countdown). A line nobody handles is answered "failed\n"
// at once, so a sender never waits on a copy that does not know the request.
class LocalInstanceService : public InstanceService {
 public:
  // runtime_dir empty: UserRuntimeDir().
  explicit LocalInstanceService(QString runtime_dir = {});
  ~LocalInstanceService() override;

  bool ClaimSingleCopy(const QString& program_title) override;
  bool IsRunning(const QString& program_title) override;
  bool RequestClose(const QString& program_title, int timeout_ms) override;
  void SetCloseRequestHandler(std::function<void()> handler) override;
  RequestOutcome SendRequest(const QString& program_title, InstanceRequest request,
                             int timeout_ms) override;
  void SetRequestHandler(InstanceRequest request,
                         std::function<void(Answer answer)> handler) override;

  QString SocketPath(const QString& program_title) const;
  QString LockPath(const QString& program_title) const;

 private:
  void AcceptConnections();

  QString dir_;
  QString claimed_title_;
  int lock_fd_ = -1;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> handler_;
  std::map<InstanceRequest, std::function<void(Answer)>> request_handlers_;
};

// The user's run folder, built from the user id alone: a copy started where the
// environment differs (su, ssh, cron without XDG_RUNTIME_DIR) must find the same
// folder as the desktop's copy, or both would run; so must a copy started before
// the log-on, when the session's /run/user/<uid> is not there yet. It is
// <root>/tmp/zetrin-<uid>, made with mode 0700. A folder in its place that is not
// this user's private folder (another user's, a link) is never used: the result
// is then empty. root: "/" on a real PC; the simulated PC's own folder.
QString UserRuntimeDir(const QString& root = QStringLiteral("/"));

}  // namespace zetrin::platform
