#pragma once

// One simulated-system program run as a real process from a folder of its own:
// a copy of the program, its settings file, the virtual clock's offset file, a
// private runtime folder (so the single-copy socket is the run's own) and the
// journal the simulated platform appends to. The folder is also the simulated PC's
// root, so the user's run folder (the single-copy socket) is the run's own.

#include <QDateTime>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <vector>

namespace zetrin::testing {

class SntpResponder;
class TwoServers;

// One journal line: the virtual local time, the program's file name, the event
// and the details that follow it.
struct JournalLine {
  QDateTime at;
  QString program;
  QString event;
  QStringList details;
};

// One history line: history TAB event TAB message TAB NAME=value...
struct HistoryLine {
  QDateTime at;
  QString event;
  QString message;
  QMap<QString, QString> fields;
};

// Serves this thread's events (sockets, child processes, D-Bus) until done()
// holds or timeout_ms has passed; done() is asked once more when the time is up.
bool WaitFor(const std::function<bool()>& done, int timeout_ms);
// Waits for a process to end while serving this thread's events: a blocking
// wait would leave a responder of this thread deaf to the program it asks of.
bool WaitForExit(QProcess& process, int timeout_ms);

// Has the responder answer every request with the virtual time of a clock that
// stands offset_ms ahead of the real one, as the simulated program reads it.
void AnswerWithVirtualClock(SntpResponder& responder, qint64 offset_ms);
void AnswerWithVirtualClock(TwoServers& servers, qint64 offset_ms);

class SimProgram {
 public:
  // file_name: a program of the simulated build.
  explicit SimProgram(const QString& file_name = QStringLiteral("Zetrin_121"));
  ~SimProgram();
  SimProgram(const SimProgram&) = delete;
  SimProgram& operator=(const SimProgram&) = delete;

  // The folder is there with the program and the runtime folder in it.
  bool IsValid() const { return valid_; }

  QString Folder() const { return dir_.path(); }
  QString FilePath(const QString& name) const { return dir_.filePath(name); }
  QString ProgramPath() const { return FilePath(file_name_); }
  QString SettingsFile() const;
  // The user's run folder of the simulated PC (the single-copy lock and socket).
  QString RuntimeDir() const;
  QString RootDir() const { return FilePath(QStringLiteral("root")); }
  QString ClockFile() const { return FilePath(QStringLiteral("clock")); }
  QString JournalFile() const { return FilePath(QStringLiteral("journal")); }

  // A file of the folder that its owner may run (a script standing for a program of the lists).
  bool WriteScript(const QString& name, const QByteArray& text) const;
  // The settings file as the Windows programs wrote it: CRLF after every line, CP932.
  bool WriteSettings(const QStringList& lines) const;
  // Sets the virtual clock so that it reads virtual_now at this moment.
  bool SetVirtualNow(const QDateTime& virtual_now);
  qint64 ClockOffsetMs() const { return offset_ms_; }

  // The server port of the NTP exchange; unset, the program's default.
  void SetNtpPort(quint16 port);
  // Adds or overrides one variable of the program's environment.
  void SetVariable(const QString& name, const QString& value) { variables_.insert(name, value); }
  // What the program gets on top of this process's environment.
  const QMap<QString, QString>& Variables() const { return variables_; }
  QProcessEnvironment Environment() const;

  // Starts the program in its folder with Environment().
  void Start();
  bool Started(int timeout_ms = 10000) { return process_.waitForStarted(timeout_ms); }
  bool Running() const { return process_.state() != QProcess::NotRunning; }
  QProcess& Process() { return process_; }

  // The journal as written (empty before the first line).
  QString JournalText() const;
  // Its lines, those with fewer than three fields left out.
  std::vector<JournalLine> AllJournal() const;
  // The platform's actions and boxes only: the history and notification lines left out.
  std::vector<JournalLine> Journal() const;
  // The history lines, in order.
  std::vector<HistoryLine> History() const;
  bool HasEvent(const QString& event) const;

 private:
  QTemporaryDir dir_;
  QString file_name_;
  bool valid_ = false;
  qint64 offset_ms_ = 0;
  QMap<QString, QString> variables_;
  QProcess process_;
};

}  // namespace zetrin::testing
