// Reading and replacing the settings file on disk.
//
// Both programs write the same file, so every write is a read-modify-write under
// an exclusive flock() on the file's folder: the folder always exists while the
// file may not, and a lock on the folder survives the rename that replaces the
// file (a lock on the file itself would stay on the old, unlinked copy). Readers
// take no lock: the file is replaced by rename(), so a reader sees the old content
// or the new, never a part written; only the rewrite in place (a folder that takes
// no new file, a file with more than one name) gives up that promise.
//
// The new content goes to ".<name>.tmp" in the same folder. The name is fixed
// because only the lock holder writes it; a copy left by a writer that died is
// simply replaced by the next one, so killed writers leave no growing debris.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "ProfileFile.h"

namespace zetrin {
namespace {

QString ErrnoText(int err) { return QString::fromLocal8Bit(strerror(err)); }

// How long a write waits for the other program's write to finish, and how often it looks.
constexpr int kLockWaitMs = 3000;
constexpr int kLockPollMs = 20;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Returns the error of close(), which for a written file can be the first
  // report of a failed write.
  int Close() {
    int err = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) err = errno;
    fd_ = -1;
    return err;
  }

 private:
  int fd_;
};

// Reads an open file to its end. Returns 0 or an errno value. Files are opened
// with O_NONBLOCK so that a settings path that names a FIFO cannot hang a
// program; anything but a regular file is refused here.
int ReadAll(int fd, QByteArray* out) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  out->clear();
  qsizetype capacity = st.st_size > 0 ? static_cast<qsizetype>(st.st_size) : 4096;
  out->resize(capacity);
  qsizetype used = 0;
  for (;;) {
    if (used == out->size()) out->resize(out->size() * 2);
    const ssize_t n = ::read(fd, out->data() + used, static_cast<size_t>(out->size() - used));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    used += n;
  }
  out->truncate(used);
  return 0;
}

int WriteAll(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= n;
  }
  return 0;
}

// Writes go to the file a symbolic link names, so that a linked settings file
// stays linked.
QString WriteTarget(const QString& path) {
  QFileInfo info(path);
  if (!info.isSymLink()) return path;
  const QString target = info.symLinkTarget();
  return target.isEmpty() ? path : target;
}

using Edits = std::function<void(ProfileImage&)>;

// Writes bytes at offset, all of them or an errno value.
int PwriteAll(int fd, const char* p, qsizetype size, off_t offset) {
  qsizetype done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, p + done, static_cast<size_t>(size - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += n;
  }
  return 0;
}

// Rewrites the file itself instead of replacing it; called under the lock, where
// a replacement cannot be made (the folder takes no new file) or would be wrong
// (other names of the file would keep the old content).
//
// The old content is never given up before the new one is known to fit: the
// growth is claimed first by writing spaces past the old end (read as nothing:
// blanks at a line's end are ignored) and synced, so a full disk fails while
// every old byte is still in place and the file is cut back to its old length.
// Only then is the new content written over the old, into space the file holds
// already; should that still fail, the old content is written back.
Status RewriteInPlace(int dir, const QByteArray& name_native, const struct stat& old_st,
                      const QByteArray& old_bytes, const QByteArray& bytes, const QString& shown,
                      const QString& why) {
  Fd file(::openat(dir, name_native.constData(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!file.ok())
    return Status::Fail(QStringLiteral("設定ファイル %1 を書けません: %2 (%3)")
                            .arg(shown, ErrnoText(errno), why));
  struct stat st {};
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != old_st.st_ino ||
      st.st_dev != old_st.st_dev || st.st_size != old_bytes.size())
    return Status::Fail(QStringLiteral("設定ファイル %1 が書き込み中に置き換えられました").arg(shown));
  const int fd = file.get();
  const off_t old_size = static_cast<off_t>(old_bytes.size());
  if (bytes.size() > old_bytes.size()) {
    const QByteArray room(bytes.size() - old_bytes.size(), ' ');
    int err = PwriteAll(fd, room.constData(), room.size(), old_size);
    if (!err && ::fsync(fd) != 0) err = errno;
    if (err) {
      (void)!::ftruncate(fd, old_size);
      (void)::fsync(fd);
      return Status::Fail(QStringLiteral("設定ファイル %1 を書けません (元の内容のままです): %2")
                              .arg(shown, ErrnoText(err)));
    }
  }
  int err = PwriteAll(fd, bytes.constData(), bytes.size(), 0);
  if (!err && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (err) {
    const bool restored = PwriteAll(fd, old_bytes.constData(), old_bytes.size(), 0) == 0 &&
                          ::ftruncate(fd, old_size) == 0 && ::fsync(fd) == 0;
    return Status::Fail(
        (restored ? QStringLiteral("設定ファイル %1 を書けません (元の内容に戻しました): %2")
                  : QStringLiteral("設定ファイル %1 を書けません (途中まで書かれた可能性があります): %2"))
            .arg(shown, ErrnoText(err)));
  }
  if (int close_err = file.Close())
    return Status::Fail(QStringLiteral("設定ファイル %1 を書けません: %2").arg(shown, ErrnoText(close_err)));
  return Status::Ok();
}

Status Replace(const QString& path, const Edits& apply) {
  const QFileInfo info(WriteTarget(path));
  const QString folder = info.absolutePath();
  const QByteArray folder_native = QFile::encodeName(folder);
  const QByteArray name_native = QFile::encodeName(info.fileName());
  const QByteArray temp_native = '.' + name_native + ".tmp";
  const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());

  Fd dir(::open(folder_native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok())
    return Status::Fail(QStringLiteral("設定ファイルのフォルダー %1 を開けません: %2")
                            .arg(QDir::toNativeSeparators(folder), ErrnoText(errno)));
  // Bounded: the writers hold the lock for one read-modify-write, so a lock that
  // stays taken belongs to a program that hangs, and the caller (the scheduler's
  // interface thread among them) must not hang with it.
  for (int waited_ms = 0;; waited_ms += kLockPollMs) {
    if (::flock(dir.get(), LOCK_EX | LOCK_NB) == 0) break;
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR)
      return Status::Fail(QStringLiteral("設定ファイル %1 をロックできません: %2").arg(shown, ErrnoText(err)));
    if (waited_ms >= kLockWaitMs)
      return Status::Fail(QStringLiteral("設定ファイル %1 をロックできません: ほかのプログラムが%2秒以上書き込み中のままです。")
                              .arg(shown)
                              .arg(kLockWaitMs / 1000));
    ::usleep(kLockPollMs * 1000);
  }

  // Under the lock, the file as it is now: another writer may have changed it
  // since the caller last read it.
  QByteArray old_bytes;
  struct stat old_st {};
  bool exists = false;
  {
    Fd file(::openat(dir.get(), name_native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.ok()) {
      exists = true;
      int err = fstat(file.get(), &old_st) != 0 ? errno : 0;
      // A FIFO, a folder or a device under the file's name is never replaced by
      // a file: whoever put it there meant it, and its name says nothing is lost.
      if (!err && !S_ISREG(old_st.st_mode))
        return Status::Fail(
            QStringLiteral("設定ファイル %1 は通常のファイルではないため、書けません").arg(shown));
      if (!err) err = ReadAll(file.get(), &old_bytes);
      if (err)
        return Status::Fail(
            QStringLiteral("設定ファイル %1 を読めません: %2").arg(shown, ErrnoText(err)));
    } else if (errno != ENOENT) {
      // Never replace a file that exists but cannot be read: its content would be lost.
      return Status::Fail(
          QStringLiteral("設定ファイル %1 を読めません: %2").arg(shown, ErrnoText(errno)));
    }
  }
  ProfileImage image = ProfileImage::FromBytes(old_bytes);
  const ProfileSource& source = image.Source();
  // A UTF-8 file is written back whole in CP932; characters CP932 lacks would
  // turn into "?" in lines nobody changed.
  if (!source.unstorable_lines.empty()) {
    QStringList lines;
    for (int n : source.unstorable_lines) lines << QString::number(n);
    return Status::Fail(QStringLiteral("設定ファイル %1 は UTF-8 で書かれていて、%2 行目に CP932 にない文字があります。"
                                       "CP932 で書き直すとその文字が失われるため、書き込みませんでした。")
                            .arg(shown, lines.join(QStringLiteral(", "))));
  }
  // A file read past a byte-order mark or from UTF-8 gives other bytes as it
  // stands: only an edit that changes the image rewrites it.
  const QByteArray unchanged = source.RewritesFile() ? image.Bytes() : old_bytes;
  apply(image);
  const QByteArray new_bytes = image.Bytes();
  // Nothing changed (or nothing to create): the file is left as it is.
  if (new_bytes == unchanged) return Status::Ok();

  // Another name for the same file (a hard link) would keep the old content after
  // a replacement, so such a file is written where it is and every name sees it.
  if (exists && old_st.st_nlink > 1)
    return RewriteInPlace(dir.get(), name_native, old_st, old_bytes, new_bytes, shown,
                          QStringLiteral("ほかの名前からも使われているファイルです"));

  const auto fail = [&](const QString& what, int err) {
    ::unlinkat(dir.get(), temp_native.constData(), 0);
    return Status::Fail(what.arg(shown, ErrnoText(err)));
  };
  // A copy left by a writer that died goes first; O_EXCL then makes sure the new
  // one is a fresh regular file and not something planted under that name.
  ::unlinkat(dir.get(), temp_native.constData(), 0);
  Fd temp(::openat(dir.get(), temp_native.constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!temp.ok()) {
    const int err = errno;
    // A folder that takes no new file may still hold a file this user may write:
    // the Windows programs wrote such a file in place, so this does too.
    if (exists && (err == EACCES || err == EPERM))
      return RewriteInPlace(dir.get(), name_native, old_st, old_bytes, new_bytes, shown,
                            QStringLiteral("フォルダーにも一時ファイルを作れません: %1").arg(ErrnoText(err)));
    return Status::Fail(QStringLiteral("設定ファイル %1 の一時ファイルを作れません: %2")
                            .arg(shown, ErrnoText(err)));
  }
  if (exists) {
    if (fchmod(temp.get(), old_st.st_mode & 07777) != 0)
      return fail(QStringLiteral("設定ファイル %1 の属性を移せません: %2"), errno);
    // Only a privileged writer can hand the file to its owner; anyone else
    // writes files they own already, or ends up the owner of the new copy.
    if (old_st.st_uid != geteuid() || old_st.st_gid != getegid())
      (void)!fchown(temp.get(), old_st.st_uid, old_st.st_gid);
  }
  if (int err = WriteAll(temp.get(), new_bytes))
    return fail(QStringLiteral("設定ファイル %1 を書けません: %2"), err);
  if (::fsync(temp.get()) != 0)
    return fail(QStringLiteral("設定ファイル %1 をディスクに書き出せません: %2"), errno);
  if (int err = temp.Close()) return fail(QStringLiteral("設定ファイル %1 を書けません: %2"), err);
  if (::renameat(dir.get(), temp_native.constData(), dir.get(), name_native.constData()) != 0)
    return fail(QStringLiteral("設定ファイル %1 を置き換えられません: %2"), errno);
  // The rename itself reaches the disk with the folder. The new content is in
  // place whatever this returns, so a failure here is not reported as a failed write.
  (void)::fsync(dir.get());
  return Status::Ok();
}

// Names that cannot stand in the file as the names they are: such a write would
// land under another name (or nowhere) and read back as something else.
Status CheckNames(const QString& section, const QString* key) {
  const auto bad = [](const QString& text) {
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
  };
  if (bad(section) || section.contains(u']'))
    return Status::Fail(QStringLiteral("セクション名 %1 は設定ファイルに書けません").arg(section));
  if (key) {
    const QString k = key->trimmed();
    if (k.isEmpty() || bad(*key) || key->contains(u'=') || k.startsWith(u'[') || k.startsWith(u';'))
      return Status::Fail(QStringLiteral("キー名 %1 は設定ファイルに書けません").arg(*key));
  }
  return Status::Ok();
}

}  // namespace

ProfileImage ProfileImage::ReadFile(const QString& path) {
  Status ignored;
  return ReadFile(path, &ignored);
}

ProfileImage ProfileImage::ReadFile(const QString& path, Status* why) {
  *why = Status::Ok();
  const QString shown = QDir::toNativeSeparators(path);
  Fd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.ok()) {
    *why = Status::Fail(QStringLiteral("設定ファイル %1 を読めません: %2").arg(shown, ErrnoText(errno)));
    return {};
  }
  QByteArray bytes;
  if (const int err = ReadAll(file.get(), &bytes); err != 0) {
    *why = Status::Fail(err == EINVAL
                            ? QStringLiteral("設定ファイル %1 は通常のファイルではないため、読めません。").arg(shown)
                            : QStringLiteral("設定ファイル %1 を読めません: %2").arg(shown, ErrnoText(err)));
    return {};
  }
  file.Close();
  return FromBytes(bytes);
}

ProfileBatch& ProfileBatch::SetValue(const QString& section, const QString& key,
                                     const QString& value) {
  edits_.push_back({Edit::Kind::kSet, section, key, value, {}, {}});
  return *this;
}
ProfileBatch& ProfileBatch::DeleteKey(const QString& section, const QString& key) {
  edits_.push_back({Edit::Kind::kDeleteKey, section, key, {}, {}, {}});
  return *this;
}
ProfileBatch& ProfileBatch::DeleteSection(const QString& section) {
  edits_.push_back({Edit::Kind::kDeleteSection, section, {}, {}, {}, {}});
  return *this;
}
ProfileBatch& ProfileBatch::ReplaceSection(const QString& section, const QStringList& lines) {
  edits_.push_back({Edit::Kind::kReplaceSection, section, {}, {}, lines, {}});
  return *this;
}
ProfileBatch& ProfileBatch::Update(std::function<void(ProfileImage&)> edit) {
  edits_.push_back({Edit::Kind::kUpdate, {}, {}, {}, {}, std::move(edit)});
  return *this;
}

Status ProfileBatch::ApplyTo(const QString& path) const {
  // Checked before the file is touched, so a batch lands whole or not at all.
  for (const Edit& e : edits_) {
    if (e.kind == Edit::Kind::kUpdate) continue;
    const bool keyed = e.kind == Edit::Kind::kSet || e.kind == Edit::Kind::kDeleteKey;
    if (Status s = CheckNames(e.section, keyed ? &e.key : nullptr); !s) return s;
    QStringList texts = e.lines;
    if (e.kind == Edit::Kind::kSet) texts << e.value;
    for (const QString& text : texts)
      if (const qsizetype at = FirstUnstorable(text); at >= 0)
        return Status::Fail(QStringLiteral("「%1」の文字「%2」は設定ファイル (CP932) に書けません")
                                .arg(text, text.mid(at, text[at].isHighSurrogate() ? 2 : 1)));
  }
  return Replace(path, [this](ProfileImage& image) {
    for (const Edit& e : edits_) {
      switch (e.kind) {
        case Edit::Kind::kSet:
          image.SetValue(e.section, e.key, e.value);
          break;
        case Edit::Kind::kDeleteKey:
          image.DeleteKey(e.section, e.key);
          break;
        case Edit::Kind::kDeleteSection:
          image.DeleteSection(e.section);
          break;
        case Edit::Kind::kReplaceSection:
          image.ReplaceSection(e.section, e.lines);
          break;
        case Edit::Kind::kUpdate:
          e.update(image);
          break;
      }
    }
  });
}

Status ModifyProfile(const QString& path, const std::function<void(ProfileImage&)>& edit) {
  return Replace(path, edit);
}

QString ReadProfileString(const QString& path, const QString& section, const QString& key) {
  return ProfileImage::ReadFile(path).Value(section, key);
}
QStringList ReadProfileSection(const QString& path, const QString& section) {
  return ProfileImage::ReadFile(path).SectionLines(section);
}
Status WriteProfileString(const QString& path, const QString& section, const QString& key,
                          const QString& value) {
  return ProfileBatch().SetValue(section, key, value).ApplyTo(path);
}
Status DeleteProfileKey(const QString& path, const QString& section, const QString& key) {
  return ProfileBatch().DeleteKey(section, key).ApplyTo(path);
}
Status DeleteProfileSection(const QString& path, const QString& section) {
  return ProfileBatch().DeleteSection(section).ApplyTo(path);
}
Status WriteProfileSection(const QString& path, const QString& section, const QStringList& lines) {
  return ProfileBatch().ReplaceSection(section, lines).ApplyTo(path);
}

}  // namespace zetrin
