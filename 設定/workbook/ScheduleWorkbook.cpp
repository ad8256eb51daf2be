#include "ScheduleWorkbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CompoundFile.h"
#include "ScheduleSheets.h"

namespace zetrin::workbook {

namespace {

// LibreOffice keeps ".~lock.<file name>#" beside an open document: one line of
// comma-separated fields (name in the office profile, login name, host, time,
// profile folder), with commas and backslashes inside a field escaped by a
// backslash.
QStringList ParseLockLine(const QByteArray& bytes) {
  const QString text = QString::fromUtf8(bytes);
  QStringList fields;
  QString field;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text[i];
    if (ch == u'\\' && i + 1 < text.size()) {
      field += text[++i];
    } else if (ch == u',') {
      fields << field;
      field.clear();
    } else if (ch == u';' || ch == u'\n') {
      break;
    } else {
      field += ch;
    }
  }
  fields << field;
  return fields;
}

// The office may name the machine by its full domain name where we know only
// the short one, or the other way round.
bool SameHost(const QString& a, const QString& b) {
  if (a.compare(b, Qt::CaseInsensitive) == 0) return true;
  return !a.isEmpty() && a.section(u'.', 0, 0).compare(b.section(u'.', 0, 0), Qt::CaseInsensitive) == 0;
}

bool AnyOfficeProcessOfThisUser() {
  const uid_t me = getuid();
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    entry.toLongLong(&numeric);
    if (!numeric) continue;
    const QByteArray dir = QByteArrayLiteral("/proc/") + entry.toLatin1();
    struct stat st {};
    if (::stat(dir.constData(), &st) != 0 || st.st_uid != me) continue;
    QFile comm(QString::fromLatin1(dir + "/comm"));
    if (!comm.open(QIODevice::ReadOnly)) continue;
    const QByteArray name = comm.readAll().trimmed();
    if (name == "soffice.bin" || name == "soffice" || name == "oosplash") return true;
  }
  return false;
}

std::optional<Bytes> ReadWholeFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray all = f.readAll();
  if (f.error() != QFileDevice::NoError) return std::nullopt;
  return Bytes(all.begin(), all.end());
}

// A workbook that is a symbolic link (into a shared folder, say) stays a link:
// the file it names is replaced, in that file's folder, and every link to it
// then shows the new content.
QString LinkTarget(const QString& path) {
  const QFileInfo link(path);
  if (!link.isSymLink()) return path;
  const QString canonical = link.canonicalFilePath();
  return canonical.isEmpty() ? link.symLinkTarget() : canonical;
}

// Replaces the file at once: a crash leaves the old workbook or the new one.
Status WriteAtomically(const QString& link_or_path, const Bytes& bytes) {
  const QString path = LinkTarget(link_or_path);
  const QFileInfo info(path);
  const QByteArray dir = QFile::encodeName(info.absolutePath());
  QByteArray temp = dir + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Status::Fail(kMessageWriteFailed + QString::fromLocal8Bit(std::strerror(errno)));
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.constData());
    return Status::Fail(kMessageWriteFailed + QString::fromLocal8Bit(std::strerror(err)));
  };
  // The new file takes the old one's permissions, or the usual ones for a new file.
  struct stat st {};
  mode_t mode;
  if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return fail(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.constData());
    return Status::Fail(kMessageWriteFailed + QString::fromLocal8Bit(std::strerror(err)));
  }
  if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
    const int err = errno;
    ::unlink(temp.constData());
    return Status::Fail(kMessageWriteFailed + QString::fromLocal8Bit(std::strerror(err)));
  }
  // The PC is switched off every evening: make the new name itself durable too.
  // A folder that cannot be synced still holds the complete new file.
  if (const int dir_fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY); dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return Status::Ok();
}

Status CannotUpdate(const QString& reason) { return Status::Fail(kMessageCannotUpdate + reason); }

// The workbook as the file holds it, checked for everything that would make an
// update lose something of the user's.
struct OpenedWorkbook {
  CompoundFile container;
  WorkbookImage image;
  ScheduleSheets sheets;
};

std::optional<OpenedWorkbook> OpenWorkbook(const Bytes& file, Status* status) {
  std::optional<CompoundFile> container = ReadCompoundFile(file);
  if (!container) {
    // A container that starts as one but cannot be read was cut short or broken.
    static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    const bool looks_like_one =
        file.size() >= sizeof kSignature && std::equal(kSignature, kSignature + 8, file.begin(),
                                                       [](unsigned char a, auto b) {
                                                         return a == static_cast<unsigned char>(b);
                                                       });
    *status = CannotUpdate(looks_like_one ? kReasonDamaged : kReasonNotWorkbook);
    return std::nullopt;
  }
  Bytes* stream = container->Stream(kWorkbookStreamName);
  if (!stream) {
    // Encrypted newer workbooks are compound files too, without this stream.
    const bool encrypted = std::any_of(container->entries.begin(), container->entries.end(),
                                       [](const CompoundEntry& e) { return e.name == "EncryptionInfo"; });
    *status = CannotUpdate(encrypted ? kReasonProtected : kReasonNotWorkbook);
    return std::nullopt;
  }
  ReadFault fault = ReadFault::kNone;
  std::optional<WorkbookImage> image = ParseWorkbookStream(*stream, &fault);
  if (!image) {
    *status = CannotUpdate(fault == ReadFault::kEncrypted ? kReasonProtected
                           : fault == ReadFault::kNotBiff8 ? kReasonNotWorkbook
                                                           : kReasonDamaged);
    return std::nullopt;
  }
  const ScheduleSheets sheets = FindScheduleSheets(*image);
  if (sheets.timetable < 0 || sheets.dates < 0) {
    *status = CannotUpdate(kReasonSheetsMissing);
    return std::nullopt;
  }
  if (image->globals.StructureProtected() || image->sheets[sheets.timetable].sheet->Protected() ||
      image->sheets[sheets.dates].sheet->Protected()) {
    *status = CannotUpdate(kReasonProtected);
    return std::nullopt;
  }
  if (!ContentStandsOnItsOwn(*image, sheets)) {
    *status = CannotUpdate(kReasonSharedFormulas);
    return std::nullopt;
  }
  return OpenedWorkbook{std::move(*container), std::move(*image), sheets};
}

Status SaveWorkbook(const QString& path, OpenedWorkbook& wb) {
  Bytes stream = SerializeWorkbookStream(wb.image);
  if (Bytes* existing = wb.container.Stream(kWorkbookStreamName)) {
    *existing = std::move(stream);
  } else {
    CompoundEntry e;
    e.name = kWorkbookStreamName;
    e.data = std::move(stream);
    wb.container.entries.insert(wb.container.entries.begin(), std::move(e));
  }
  std::optional<Bytes> file = WriteCompoundFile(wb.container);
  if (!file) return Status::Fail(kMessageWriteFailed + QStringLiteral("OLE2"));
  return WriteAtomically(path, *file);
}

}  // namespace

QString WorkbookPath(const QString& program_folder) { return QDir(program_folder).filePath(kWorkbookFileName); }

HeldOpenProbe HeldOpenProbe::System() {
  HeldOpenProbe p;
  p.host = QSysInfo::machineHostName();
  if (const passwd* pw = ::getpwuid(::getuid())) p.user = QString::fromLocal8Bit(pw->pw_name);
  p.office_runs = AnyOfficeProcessOfThisUser;
  return p;
}

namespace {

// Whether the office keeps a live lock of this user beside the file by this name.
bool LockedUnderName(const QString& path, const HeldOpenProbe& probe) {
  const QFileInfo info(path);
  QFile lock(info.dir().filePath(QStringLiteral(".~lock.") + info.fileName() + u'#'));
  if (!lock.open(QIODevice::ReadOnly)) return false;
  const QStringList fields = ParseLockLine(lock.read(4096));
  if (fields.size() < 3) return false;
  // A lock of this user on this machine holds only while an office of this user
  // runs; one left behind by a crash does not.
  if (fields[1] != probe.user || !SameHost(fields[2], probe.host)) return false;
  return probe.office_runs && probe.office_runs();
}

}  // namespace

bool IsHeldOpen(const QString& path, const HeldOpenProbe& probe) {
  // A workbook that is a link may be open under the name of the file it names
  // (opened from the shared folder): the lock then stands beside that file.
  const QString target = LinkTarget(path);
  return LockedUnderName(path, probe) || (target != path && LockedUnderName(target, probe));
}

Status CreateScheduleWorkbook(const ScheduleInput& input, const QString& path, const HeldOpenProbe& probe) {
  if (QFileInfo::exists(path)) {
    if (IsHeldOpen(path, probe)) return Status::Fail(kMessageCloseFirst);
    std::optional<Bytes> file = ReadWholeFile(path);
    if (!file) return Status::Fail(kMessageCloseFirst);
    Status status;
    std::optional<OpenedWorkbook> wb = OpenWorkbook(*file, &status);
    if (!wb) return status;
    WriteScheduleContent(wb->image, wb->sheets, input);
    return SaveWorkbook(path, *wb);
  }
  OpenedWorkbook wb{{}, NewScheduleWorkbook(), {}};
  // The class of an Excel 97-2003 workbook, as the spreadsheet programs mark their files.
  wb.container.root_class_id = {{0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x46}};
  wb.sheets = FindScheduleSheets(wb.image);
  WriteScheduleContent(wb.image, wb.sheets, input);
  return SaveWorkbook(path, wb);
}

Status SetStoredView(const QString& path, int row, int column) {
  std::optional<Bytes> file = ReadWholeFile(path);
  if (!file) return Status::Fail(kMessageNoFile);
  Status status;
  std::optional<OpenedWorkbook> wb = OpenWorkbook(*file, &status);
  if (!wb) return status;
  wb->image.SetActiveSheet(wb->sheets.timetable);
  wb->image.sheets[wb->sheets.timetable].sheet->SetSelection(static_cast<std::uint16_t>(row),
                                                             static_cast<std::uint16_t>(column));
  return SaveWorkbook(path, *wb);
}

Status ShowScheduleWorkbook(const QString& path, ShellService& shell, const HeldOpenProbe& probe) {
  if (!QFileInfo::exists(path)) return Status::Fail(kMessageNoFile);
  if (IsHeldOpen(path, probe)) return Status::Fail(kMessageShowing);
  // The workbook opens on the timetable with the first heading selected. A file
  // whose view cannot be set (say, one the user protected) is shown as it is.
  SetStoredView(path, 1, 0);
  return shell.OpenWorkbook(path, true);
}

}  // namespace zetrin::workbook
