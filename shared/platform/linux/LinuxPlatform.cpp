// The real programs' platform: the system bus's timedated, logind and systemd, pidfd
// processes and the desktop's applications, the per-user single-copy socket.
#include <QDBusConnection>

#include "JournalHistory.h"
#include "LinuxShell.h"
#include "Platform.h"
#include "SystemdServices.h"
#include "common/LocalInstance.h"
#include "common/QtMessages.h"
#include "common/TrayNotifications.h"

namespace zetrin {
namespace {

class LinuxPlatform : public Platform {
 public:
  explicit LinuxPlatform(const QString& program_file_name)
      : clock_(QDBusConnection::systemBus()),
        power_(QDBusConnection::systemBus()),
        wake_alarm_(QDBusConnection::systemBus()),
        history_(program_file_name) {}
  ClockService& Clock() override { return clock_; }
  PowerService& Power() override { return power_; }
  WakeAlarmService& WakeAlarm() override { return wake_alarm_; }
  ShellService& Shell() override { return shell_; }
  InstanceService& Instance() override { return instance_; }
  MessageService& Messages() override { return messages_; }
  HistoryService& History() override { return history_; }
  NotificationService& Notifications() override { return notifications_; }
  NtpPorts Ntp() const override { return {}; }

 private:
  platform::TimedatedClock clock_;
  platform::LogindPower power_;
  platform::SystemdWakeAlarm wake_alarm_;
  platform::LinuxShell shell_;
  platform::LocalInstanceService instance_;
  platform::QtMessageService messages_;
  platform::JournalHistory history_;
  platform::TrayNotifications notifications_;
};

}  // namespace

std::unique_ptr<Platform> CreatePlatform(const QString& program_file_name) {
  return std::make_unique<LinuxPlatform>(program_file_name);
}

}  // namespace zetrin
