#include "TrayNotifications.h"

namespace zetrin::platform {

void TrayNotifications::Notify(const QString& title, const QString& text) {
  if (before_notify) before_notify(title, text);
  pending_.emplace_back(title, text);
  Flush();
}

void TrayNotifications::SetTrayIcon(QSystemTrayIcon* icon) {
  icon_ = icon;
  Flush();
}

void TrayNotifications::Flush() {
  if (!icon_ || !icon_->isVisible()) return;
  // A warning icon: every notification of the scheduler asks the operator to look.
  for (const auto& [title, text] : pending_) {
    icon_->showMessage(title, text, QSystemTrayIcon::Warning, kShowMs);
  }
  pending_.clear();
}

}  // namespace zetrin::platform
