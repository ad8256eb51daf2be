#pragma once

// Notifications the operator will see whatever the desktop offers. While the
// program's icon is shown in a notification area, they are the icon's message (the
// desktop's notification service where the tray is a StatusNotifierItem host, Qt's
// own balloon on an XEmbed tray). With the icon switched off, or with no
// notification area to show it in, Qt would drop the message: it then goes to the
// desktop's notification service over the session bus, and where no service takes
// it, into a window of its own that waits for nobody (the countdown and the day go
// on while it is open).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <vector>

#include "Platform.h"

class QMessageBox;

namespace zetrin::platform {

class TrayNotifications : public NotificationService {
 public:
  // The ways a notification can go. Tests replace them; the defaults are the real ones.
  struct Ways {
    // Is there a notification area that can show the icon?
    std::function<bool()> tray_available;
    std::function<void(QSystemTrayIcon& icon, const QString& title, const QString& text)> on_icon;
    // Hands it to the desktop's notification service. failed() is called, at once or
    // later from the event loop, when no service took it; context ends the wait.
    std::function<void(QObject* context, const QString& title, const QString& text,
                       std::function<void()> failed)>
        desktop;
    std::function<void(const QString& title, const QString& text)> window;
  };

  TrayNotifications();
  explicit TrayNotifications(Ways ways);
  ~TrayNotifications() override;

  void Notify(const QString& title, const QString& text) override;
  void SetTrayIcon(QSystemTrayIcon* icon) override;

  // Called for each notification as it is asked for (the simulated system journals it).
  std::function<void(const QString& title, const QString& text)> before_notify;
  // How long the tray's message is shown, in ms.
  static constexpr int kShowMs = 30'000;
  // How long the desktop's notification service has to take one before the window shows.
  static constexpr int kDesktopAnswerMs = 10'000;

  // The real ways, each on its own.
  static void ShowOnIcon(QSystemTrayIcon& icon, const QString& title, const QString& text);
  static void SendToDesktop(QObject* context, const QString& title, const QString& text,
                            std::function<void()> failed);
  // The window: non-modal, closed by the operator; deleted with this service at the latest.
  void ShowWindow(const QString& title, const QString& text);

 private:
  Ways ways_;
  QPointer<QSystemTrayIcon> icon_;
  std::unique_ptr<QObject> context_;
  std::vector<QPointer<QMessageBox>> windows_;
};

}  // namespace zetrin::platform
