#pragma once

// Runs a test helper as a user without privileges, so that file permissions are
// what an office user meets: as root the helper runs as nobody; as any other user
// it runs as that user. The helper is copied into a folder of its own first, since
// the build tree may sit in a folder that nobody can enter.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace zetrin::testing {

struct HelperRun {
  int exit_code = -1;
  QString out;
  QString err;
};

class OtherUser {
 public:
  OtherUser() {
    if (::geteuid() != 0) return;
    const passwd* pw = ::getpwnam("nobody");
    if (!pw) return;
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
  }
  // False when running as root with no user "nobody" to drop to.
  bool Available() const { return ::geteuid() != 0 || uid_ != 0; }
  uid_t Uid() const { return ::geteuid() == 0 ? uid_ : ::geteuid(); }

  // Makes a folder the helper user may enter and read.
  static void OpenUp(const QString& path) {
    ::chmod(QFile::encodeName(path).constData(), 0755);
  }

  HelperRun Run(const QString& helper, const QStringList& args) {
    HelperRun r;
    if (!bin_.isValid()) return r;
    OpenUp(bin_.path());
    const QString copy = QDir(bin_.path()).filePath(QFileInfo(helper).fileName());
    QFile::remove(copy);
    if (!QFile::copy(helper, copy)) return r;
    ::chmod(QFile::encodeName(copy).constData(), 0755);
    QProcess p;
    if (::geteuid() == 0) {
      const uid_t uid = uid_;
      const gid_t gid = gid_;
      p.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(99);
      });
    }
    p.start(copy, args);
    if (!p.waitForFinished(60000)) return r;
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }

 private:
  QTemporaryDir bin_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace zetrin::testing
