// The real programs' platform: the system bus's timedated and logind, pidfd
// processes and the desktop's applications, the per-user single-copy socket.
#include <QDBusConnection>

#include "LinuxShell.h"
#include "Platform.h"
#include "SystemdServices.h"
#include "common/LocalInstance.h"
#include "common/QtMessages.h"

namespace zetrin {
namespace {

class LinuxPlatform : public Platform {
 public:
  LinuxPlatform()
      : clock_(QDBusConnection::systemBus()), power_(QDBusConnection::systemBus()) {}
  ClockService& Clock() override { return clock_; }
  PowerService& Power() override { return power_; }
  ShellService& Shell() override { return shell_; }
  InstanceService& Instance() override { return instance_; }
  MessageService& Messages() override { return messages_; }
  NtpPorts Ntp() const override { return {}; }

 private:
  platform::TimedatedClock clock_;
  platform::LogindPower power_;
  platform::LinuxShell shell_;
  platform::LocalInstanceService instance_;
  platform::QtMessageService messages_;
};

}  // namespace

std::unique_ptr<Platform> CreatePlatform(const QString&) { return std::make_unique<LinuxPlatform>(); }

}  // namespace zetrin
