#include "SimPlatform.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "../common/EventLoopWait.h"
#include "../common/LocalInstance.h"
#include "../common/PidfdProcess.h"
#include "../common/QtMessages.h"
#include "../common/ServiceRefusals.h"
#include "../common/TrayNotifications.h"

namespace zetrin::sim {
namespace {

QString FormatLocal(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

quint16 PortFromEnvironment(const char* name, quint16 fallback) {
  bool ok = false;
  const int value = qEnvironmentVariableIntValue(name, &ok);
  if (!ok || value < 0 || value > 65535) return fallback;
  return static_cast<quint16>(value);
}

// Keeps one line one line: the journal is read line by line and field by field.
QString OneLine(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
  text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  text.replace(QLatin1Char('\r'), QStringLiteral("\\n"));
  text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
  return text;
}

// A simulated PC without a root of its own is one run of a test or a script,
// kept apart from the others by the runtime folder it was given.
QString InstanceFolder(const QString& root) {
  if (!root.isEmpty()) return platform::UserRuntimeDir(root);
  const QString given = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return given.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : given;
}

}  // namespace

SimSettings SimSettings::FromEnvironment() {
  SimSettings s;
  s.clock_file = qEnvironmentVariable("ZETRIN_SIM_CLOCK");
  s.journal_file = qEnvironmentVariable("ZETRIN_SIM_JOURNAL");
  s.ntp.server = PortFromEnvironment("ZETRIN_SIM_NTP_PORT", 123);
  s.ntp.local = PortFromEnvironment("ZETRIN_SIM_NTP_LOCAL_PORT", 1024);
  bool retry_ok = false;
  const qlonglong retry_ms = qEnvironmentVariable("ZETRIN_SIM_NTP_RETRY_MS").toLongLong(&retry_ok);
  if (retry_ok && retry_ms > 0) s.ntp.retry_ms = retry_ms;
  const qlonglong shutdown_retry_ms =
      qEnvironmentVariable("ZETRIN_SIM_SHUTDOWN_RETRY_MS").toLongLong(&retry_ok);
  if (retry_ok && shutdown_retry_ms > 0) s.shutdown_retry_ms = shutdown_retry_ms;
  if (const QString root = qEnvironmentVariable("ZETRIN_SIM_ROOT"); !root.isEmpty()) s.root = root;
  const QStringList refuse = qEnvironmentVariable("ZETRIN_SIM_REFUSE").split(QLatin1Char(','));
  for (const QString& item : refuse) {
    if (item.trimmed() == QLatin1String("set-time")) s.refuse_set_time = true;
    if (item.trimmed() == QLatin1String("power-off")) s.refuse_power_off = true;
    if (item.trimmed() == QLatin1String("wake-alarm")) s.refuse_wake_alarm = true;
  }
  bool ok = false;
  const int autoclose = qEnvironmentVariableIntValue("ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS", &ok);
  if (ok && autoclose >= 0) s.message_autoclose_ms = autoclose;
  bool boot_ok = false;
  const qlonglong since_boot = qEnvironmentVariable("ZETRIN_SIM_SINCE_BOOT_MS").toLongLong(&boot_ok);
  if (boot_ok && since_boot >= 0) s.since_boot_at_start_ms = since_boot;
  return s;
}

void SimJournal::Write(const QString& event, const QStringList& details) {
  if (path_.isEmpty()) return;
  QStringList fields = {FormatLocal(clock_->LocalNow()), program_, event};
  for (const QString& d : details) fields << OneLine(d);
  const QByteArray line = (fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8();
  const int fd = ::open(QFile::encodeName(path_).constData(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;  // a journal that cannot be written must not stop the program
  ssize_t written;
  do {
    written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
  } while (written < 0 && errno == EINTR);
  ::close(fd);
}

std::int64_t SimClock::OffsetMs() {
  if (offset_file_.isEmpty()) return memory_offset_ms_;
  QFile file(offset_file_);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  bool ok = false;
  const qint64 offset = file.readLine().trimmed().toLongLong(&ok);
  return ok ? offset : 0;
}

Status SimClock::WriteOffset(std::int64_t offset_ms) {
  if (offset_file_.isEmpty()) {
    memory_offset_ms_ = offset_ms;
    return Status::Ok();
  }
  // Temporary file and rename: a program reading at the same moment sees the old
  // offset or the new one, never an empty file.
  QSaveFile file(offset_file_);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QByteArray::number(static_cast<qint64>(offset_ms)) + '\n') < 0 || !file.commit()) {
    return Status::Fail(QStringLiteral("時刻を設定できませんでした。\n仮想時計のファイル %1 に書き込めません。")
                            .arg(offset_file_));
  }
  return Status::Ok();
}

QDateTime SimClock::LocalNow() { return QDateTime::currentDateTime().addMSecs(OffsetMs()); }

std::int64_t SimClock::MonotonicMs() { return platform::MonotonicNowMs(); }

std::optional<std::int64_t> SimClock::SinceBootMs() {
  if (!boot_monotonic_ms) return std::nullopt;
  return MonotonicMs() - *boot_monotonic_ms;
}

bool SimClock::WaitUntil(std::int64_t timeout_ms, const std::function<bool()>& done) {
  return platform::WaitInEventLoop(timeout_ms, done);
}

Status SimClock::SetUtc(const QDateTime& utc) {
  const QString detail = utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (refuse) {
    if (journal) journal->Write(QStringLiteral("set-utc"), {QStringLiteral("refused"), detail});
    return Status::Fail(platform::SetTimeFailureText(platform::Refusal::kNotAuthorised));
  }
  if (journal) journal->Write(QStringLiteral("set-utc"), {detail});
  return WriteOffset(utc.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch());
}

Status SimClock::SetLocalTimeOfDay(TimeOfDay time) {
  const QTime t(time.Hour(), time.Minute(), time.Second());
  const QString detail = t.toString(QStringLiteral("HH:mm:ss"));
  if (refuse) {
    if (journal) journal->Write(QStringLiteral("set-time-of-day"), {QStringLiteral("refused"), detail});
    return Status::Fail(platform::SetTimeFailureText(platform::Refusal::kNotAuthorised));
  }
  if (journal) journal->Write(QStringLiteral("set-time-of-day"), {detail});
  const QDateTime target(LocalNow().date(), t);
  return WriteOffset(target.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch());
}

namespace {

class SimPower : public PowerService {
 public:
  SimPower(SimJournal& journal, bool refuse) : journal_(journal), refuse_(refuse) {}
  Status PowerOff() override {
    if (refuse_) {
      journal_.Write(QStringLiteral("power-off"), {QStringLiteral("refused")});
      return Status::Fail(platform::PowerOffFailureText(platform::Refusal::kNotAuthorised));
    }
    journal_.Write(QStringLiteral("power-off"));
    return Status::Ok();
  }

 private:
  SimJournal& journal_;
  bool refuse_;
};

// Every simulated PC has a wake alarm; it is kept in the journal only.
class SimWakeAlarm : public WakeAlarmService {
 public:
  SimWakeAlarm(SimJournal& journal, bool refuse) : journal_(journal), refuse_(refuse) {}
  bool Available() override { return true; }
  Status SetWakeAlarm(const QDateTime& moment) override {
    const QString detail = FormatLocal(moment.toLocalTime());
    if (refuse_) {
      journal_.Write(QStringLiteral("wake-alarm"), {QStringLiteral("refused"), detail});
      return Status::Fail(platform::WakeAlarmFailureText(
          platform::Refusal::kNotAuthorised, QStringLiteral("zetrin-wakealarm@%1.service")
                                                 .arg(moment.toSecsSinceEpoch())));
    }
    journal_.Write(QStringLiteral("wake-alarm"), {detail});
    return Status::Ok();
  }

 private:
  SimJournal& journal_;
  bool refuse_;
};

// A real child process whose end is journaled under its program's file name.
class SimProcess : public ProcessHandle {
 public:
  SimProcess(std::unique_ptr<platform::PidfdProcess> process, QString name, SimJournal& journal)
      : process_(std::move(process)), name_(std::move(name)), journal_(journal) {}
  std::int64_t Pid() const override { return process_->Pid(); }
  bool IsOpen() const override { return process_->IsOpen(); }
  bool IsRunning() override { return process_->IsRunning(); }
  Status TerminateAndClose() override {
    journal_.Write(QStringLiteral("terminate"), {name_});
    return process_->TerminateAndClose();
  }
  void Close() override { process_->Close(); }

 private:
  std::unique_ptr<platform::PidfdProcess> process_;
  QString name_;
  SimJournal& journal_;
};

class SimShell : public ShellService {
 public:
  explicit SimShell(SimJournal& journal) : journal_(journal) {}

  std::unique_ptr<ProcessHandle> Start(const QString& program, const QStringList& args,
                                       Status* status) override {
    journal_.Write(QStringLiteral("start"), QStringList{program} + args);
    auto process = platform::SpawnProcess(program, args, status);
    if (!process) return nullptr;
    return std::make_unique<SimProcess>(std::move(process), QFileInfo(program).fileName(), journal_);
  }
  // Nothing is opened, so there is nothing to wait for: the call returns at once.
  Status OpenAndWait(const QString& path) override {
    journal_.Write(QStringLiteral("open"), {path});
    return Status::Ok();
  }
  void ToggleDesktop() override { journal_.Write(QStringLiteral("toggle-desktop")); }
  Status OpenWorkbook(const QString& path, bool visible) override {
    journal_.Write(QStringLiteral("open-workbook"),
                   {path, visible ? QStringLiteral("visible") : QStringLiteral("hidden")});
    return Status::Ok();
  }

 private:
  SimJournal& journal_;
};

// The same entries the real programs give the system's journal, as journal lines:
// history TAB event TAB message TAB NAME=value ...
class SimHistory : public HistoryService {
 public:
  explicit SimHistory(SimJournal& journal) : journal_(journal) {}
  void Record(const HistoryEvent& event) override {
    QStringList details = {event.message};
    for (const auto& [name, value] : event.fields) {
      details << QString::fromLatin1(name) + QLatin1Char('=') + value;
    }
    journal_.Write(QStringLiteral("history"), QStringList{event.event} + details);
  }

 private:
  SimJournal& journal_;
};

}  // namespace

struct SimPlatform::Services {
  Services(const QString& program, const SimSettings& s)
      : clock(s.clock_file),
        journal(s.journal_file, program, &clock),
        power(journal, s.refuse_power_off),
        wake_alarm(journal, s.refuse_wake_alarm),
        shell(journal),
        instance(InstanceFolder(s.root)),
        messages(s.message_autoclose_ms),
        history(journal) {
    clock.journal = &journal;
    clock.refuse = s.refuse_set_time;
    if (s.since_boot_at_start_ms) clock.boot_monotonic_ms = clock.MonotonicMs() - *s.since_boot_at_start_ms;
    messages.before_show = [this](const QString& text) {
      journal.Write(QStringLiteral("message"), {text});
    };
    notifications.before_notify = [this](const QString& title, const QString& text) {
      journal.Write(QStringLiteral("notify"), {title, text});
    };
  }
  SimClock clock;
  SimJournal journal;
  SimPower power;
  SimWakeAlarm wake_alarm;
  SimShell shell;
  platform::LocalInstanceService instance;
  platform::QtMessageService messages;
  SimHistory history;
  platform::TrayNotifications notifications;
};

SimPlatform::SimPlatform(const QString& program_file_name, const SimSettings& settings)
    : settings_(settings), services_(std::make_unique<Services>(program_file_name, settings)) {}
SimPlatform::~SimPlatform() = default;

ClockService& SimPlatform::Clock() { return services_->clock; }
PowerService& SimPlatform::Power() { return services_->power; }
WakeAlarmService& SimPlatform::WakeAlarm() { return services_->wake_alarm; }
ShellService& SimPlatform::Shell() { return services_->shell; }
InstanceService& SimPlatform::Instance() { return services_->instance; }
MessageService& SimPlatform::Messages() { return services_->messages; }
HistoryService& SimPlatform::History() { return services_->history; }
NotificationService& SimPlatform::Notifications() { return services_->notifications; }
void SimPlatform::NoteExit() { services_->journal.Write(QStringLiteral("exit")); }

}  // namespace zetrin::sim

namespace zetrin {
std::unique_ptr<Platform> CreatePlatform(const QString& program_file_name) {
  return std::make_unique<sim::SimPlatform>(program_file_name, sim::SimSettings::FromEnvironment());
}
}  // namespace zetrin
