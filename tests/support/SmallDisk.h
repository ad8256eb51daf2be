#pragma once

// A folder on a small tmpfs of its own, for saves that meet a full disk. Mounting
// needs root (CAP_SYS_ADMIN); where it is refused, Mounted() is false and Error()
// says why, so that the test can skip with that reason. The mount goes with the
// object, whether the test passed or failed.

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace zetrin::testing {

class SmallDisk {
 public:
  explicit SmallDisk(int kib = 64) {
    if (!dir_.isValid()) {
      error_ = QStringLiteral("no temporary folder for the mount point");
      return;
    }
    const QByteArray target = QFile::encodeName(dir_.path());
    const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0755";
    if (::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
      error_ = QStringLiteral("mounting a %1 KiB tmpfs on %2 is not permitted here: %3")
                   .arg(kib)
                   .arg(dir_.path(), QString::fromLocal8Bit(strerror(errno)));
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const QString& Error() const { return error_; }
  QString Path() const { return dir_.path(); }
  QString FilePath(const QString& name) const { return QDir(dir_.path()).filePath(name); }

  // Writes a filler file until the disk takes no more; returns the bytes it took.
  qint64 Fill() {
    const int fd = ::open(QFile::encodeName(FilePath(kFiller)).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    const QByteArray block(4096, 'f');
    qint64 total = 0;
    for (;;) {
      const ssize_t n = ::write(fd, block.constData(), static_cast<size_t>(block.size()));
      if (n <= 0) break;
      total += n;
    }
    ::close(fd);
    return total;
  }
  void Free() { QFile::remove(FilePath(kFiller)); }

  // Bytes padded with a comment line to a whole number of pages, so that a write
  // that makes the file one byte longer needs a page the full disk lacks.
  static QByteArray PadToPage(QByteArray bytes) {
    const qsizetype page = ::sysconf(_SC_PAGESIZE);
    const QByteArray head = ";";
    const QByteArray end = "\r\n";
    qsizetype room = page - (bytes.size() + head.size() + end.size()) % page;
    if (room == page) room = 0;
    return bytes + head + QByteArray(room, '-') + end;
  }

  static inline const QString kFiller = QStringLiteral("filler");

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
  QString error_;
};

}  // namespace zetrin::testing
