#pragma once

// Notifications as the tray icon's message: the desktop's notification service
// where the tray is a StatusNotifierItem host, Qt's own balloon on an XEmbed tray.
// Qt drops a message of an icon that is not visible, so what comes while the icon
// is hidden is kept and shown once the icon is given again.

#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <utility>
#include <vector>

#include "Platform.h"

namespace zetrin::platform {

class TrayNotifications : public NotificationService {
 public:
  void Notify(const QString& title, const QString& text) override;
  void SetTrayIcon(QSystemTrayIcon* icon) override;

  // Called for each notification as it is asked for (the simulated system journals it).
  std::function<void(const QString& title, const QString& text)> before_notify;
  // How long the desktop shows one, in ms.
  static constexpr int kShowMs = 30'000;

 private:
  void Flush();

  QPointer<QSystemTrayIcon> icon_;
  std::vector<std::pair<QString, QString>> pending_;
};

}  // namespace zetrin::platform
