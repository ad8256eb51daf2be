// Placeholder until the platform layer lands.
#include "Platform.h"

namespace zetrin {
namespace {
class NullInstance : public InstanceService {
 public:
  bool ClaimSingleCopy(const QString&) override { return true; }
  bool IsRunning(const QString&) override { return false; }
  bool RequestClose(const QString&, int) override { return false; }
  void SetCloseRequestHandler(std::function<void()>) override {}
};
class PlaceholderPlatform : public Platform {
 public:
  ClockService& Clock() override { std::abort(); }
  PowerService& Power() override { std::abort(); }
  ShellService& Shell() override { std::abort(); }
  InstanceService& Instance() override { return instance_; }
  MessageService& Messages() override { std::abort(); }
  NtpPorts Ntp() const override { return {}; }
 private:
  NullInstance instance_;
};
}  // namespace
std::unique_ptr<Platform> CreatePlatform(const QString&) { return std::make_unique<PlaceholderPlatform>(); }
}  // namespace zetrin
