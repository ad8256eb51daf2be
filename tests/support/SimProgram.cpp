/*
 * Runs a copy of a simulation program as a child process in a folder of its own, and steers and
 * watches it through files. The constructor prepares the folder and the variables, the test then
 * writes settings, scripts and the clock offset, and Start launches the child. What the child did
 * is read back from its tab-separated journal. Variables must be set before Start, while the clock
 * file may be replaced during the run. Waiting goes through WaitFor, which keeps this process's
 * events running so that its time responders can answer.
 */
#include "SimProgram.h"

#include <QSaveFile>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <unistd.h>

#include "ProfileFile.h"
#include "SettingsNames.h"
#include "SntpResponder.h"

namespace zetrin::testing {

namespace {

// The execute bit lets the program start and, on a folder, lets its owner enter it.
constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// A real event loop rather than processEvents: it sleeps until something
// arrives instead of spinning, and answers a request the moment it comes.
void ServeEvents(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

// Polls about every 50 ms, and once more after the limit, so a condition met during the last slice
// still counts. A timeout of 0 checks once.
bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < timeout_ms) {
    if (done()) return true;
    ServeEvents(50);
  }
  return done();
}

bool WaitForExit(QProcess& process, int timeout_ms) {
  // NotRunning also holds for a process that was never started, so call this after Start.
  return WaitFor([&] { return process.state() == QProcess::NotRunning; }, timeout_ms);
}

// The offset is copied, so after the virtual time is set anew this must be called again. The hook
// holds a reference to the responder, which must therefore stay at its address.
void AnswerWithVirtualClock(SntpResponder& responder, qint64 offset_ms) {
  // The reply is chosen as each request comes, so it follows the clock while the
  // test waits.
  responder.on_request = [&responder, offset_ms](const QHostAddress&, quint16) {
    const QDateTime now = QDateTime::currentDateTimeUtc().addMSecs(offset_ms);
    responder.SetDefaultReply({SntpResponder::AnswerBytes(SntpResponder::NtpSeconds(now)), 0, -1});
  };
}

void AnswerWithVirtualClock(TwoServers& servers, qint64 offset_ms) {
  AnswerWithVirtualClock(servers.first, offset_ms);
  AnswerWithVirtualClock(servers.second, offset_ms);
}

// valid_ is set as the last step, so a failed copy or a folder that cannot be made returns before
// it.
SimProgram::SimProgram(const QString& file_name) : file_name_(file_name) {
  if (!dir_.isValid()) return;
  const QString program = ProgramPath();
  // The two literals are joined at compile time, so the build must define ZETRIN_SIM_DIR as a
  // quoted string.
  if (!QFile::copy(QStringLiteral(ZETRIN_SIM_DIR "/") + file_name, program)) return;
  QFile::setPermissions(program, kOwnerOnly);
  // The session's run folder as logind makes it: its owner's alone.
  if (!QDir().mkpath(RuntimeDir()) || !QDir().mkpath(FilePath(QStringLiteral("xdg")))) return;
  QFile::setPermissions(RuntimeDir(), kOwnerOnly);
  QFile::setPermissions(FilePath(QStringLiteral("xdg")), kOwnerOnly);

  variables_ = {
      {QStringLiteral("TZ"), QStringLiteral("Asia/Tokyo")},
      {QStringLiteral("ZETRIN_SIM_ROOT"), RootDir()},
      // Qt's own runtime files; the single-copy check does not look here.
      {QStringLiteral("XDG_RUNTIME_DIR"), FilePath(QStringLiteral("xdg"))},
      {QStringLiteral("ZETRIN_SIM_CLOCK"), ClockFile()},
      {QStringLiteral("ZETRIN_SIM_JOURNAL"), JournalFile()},
      // Any free local port, so parallel runs do not meet.
      {QStringLiteral("ZETRIN_SIM_NTP_LOCAL_PORT"), QStringLiteral("0")},
      // Message boxes close by themselves; the journal still holds their text.
      {QStringLiteral("ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS"), QStringLiteral("500")},
      {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
  };
  valid_ = true;
}

SimProgram::~SimProgram() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    // kill() does not wait for the end; this does, for up to 5 seconds.
    process_.waitForFinished(5000);
  }
}

QString SimProgram::RuntimeDir() const {
  return QDir(RootDir()).filePath(QStringLiteral("tmp/zetrin-") + QString::number(::geteuid()));
}

QString SimProgram::SettingsFile() const { return FilePath(settings::kFileName); }

bool SimProgram::WriteScript(const QString& name, const QByteArray& text) const {
  QFile f(FilePath(name));
  if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) return false;
  f.close();
  return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

bool SimProgram::WriteSettings(const QStringList& lines) const {
  QFile f(SettingsFile());
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // Lines end in CRLF, the last one too, so an empty list still writes one line end.
  const QByteArray bytes = EncodeCp932(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
  return f.write(bytes) == bytes.size();
}

bool SimProgram::SetVirtualNow(const QDateTime& virtual_now) {
  // Virtual minus real time: a moment one hour ahead gives 3600000. Virtual time then runs on at
  // real speed.
  offset_ms_ = QDateTime::currentDateTimeUtc().msecsTo(virtual_now.toUTC());
  // Replaced in one step: a running program reads the file at every clock reading,
  // and an empty file would be offset 0.
  QSaveFile f(ClockFile());
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QByteArray line = QByteArray::number(offset_ms_) + "\n";
  // After a short write commit is not reached, and the old clock file stays in place.
  return f.write(line) == line.size() && f.commit();
}

void SimProgram::SetNtpPort(quint16 port) {
  SetVariable(QStringLiteral("ZETRIN_SIM_NTP_PORT"), QString::number(port));
}

QProcessEnvironment SimProgram::Environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // insert replaces a variable of the same name, so the test's values win over those of the user's
  // session.
  for (auto it = variables_.cbegin(); it != variables_.cend(); ++it) env.insert(it.key(), it.value());
  return env;
}

// Returns without waiting for the child; a failed start shows in the state of process_.
void SimProgram::Start() {
  process_.setProcessEnvironment(Environment());
  process_.setWorkingDirectory(Folder());
  process_.start(ProgramPath(), {});
}

QString SimProgram::JournalText() const {
  QFile f(JournalFile());
  // A journal not yet written reads as empty, the same as one without lines.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

std::vector<JournalLine> SimProgram::AllJournal() const {
  std::vector<JournalLine> lines;
  for (const QString& line : JournalText().split('\n', Qt::SkipEmptyParts)) {
    const QStringList fields = line.split('\t');
    // Skips lines too short to take apart, such as one the running child has only begun to write.
    if (fields.size() < 3) continue;
    lines.push_back({QDateTime::fromString(fields[0], QStringLiteral("yyyy-MM-dd hh:mm:ss")), fields[1], fields[2],
                     fields.mid(3)});
  }
  return lines;
}

std::vector<JournalLine> SimProgram::Journal() const {
  std::vector<JournalLine> lines = AllJournal();
  // History and notification lines are left out, so they do not disturb a test that compares the
  // order of the other events.
  std::erase_if(lines, [](const JournalLine& l) {
    return l.event == QLatin1String("history") || l.event == QLatin1String("notify");
  });
  return lines;
}

std::vector<HistoryLine> SimProgram::History() const {
  std::vector<HistoryLine> lines;
  for (const JournalLine& l : AllJournal()) {
    if (l.event != QLatin1String("history") || l.details.isEmpty()) continue;
    HistoryLine h{l.at, l.details.value(0), l.details.value(1), {}};
    for (const QString& field : l.details.mid(2)) {
      // Splits at the first equals sign, so a=b=c gives a the value b=c. A field without a name or
      // without the sign is dropped.
      const qsizetype eq = field.indexOf(QLatin1Char('='));
      if (eq > 0) h.fields.insert(field.left(eq), field.mid(eq + 1));
    }
    lines.push_back(std::move(h));
  }
  return lines;
}

// Reads the file anew at each call, so it can serve as a WaitFor condition. It searches Journal(),
// so history and notify are not found here.
bool SimProgram::HasEvent(const QString& event) const {
  for (const JournalLine& l : Journal())
    if (l.event == event) return true;
  return false;
}

}  // namespace zetrin::testing
