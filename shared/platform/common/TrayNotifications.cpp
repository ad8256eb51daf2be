#include "TrayNotifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMessageBox>
#include <QPushButton>
#include <QVariantMap>
#include <algorithm>

#include "DesktopHabits.h"

namespace zetrin::platform {

TrayNotifications::TrayNotifications()
    : TrayNotifications(Ways{
          [] { return QSystemTrayIcon::isSystemTrayAvailable(); },
          &TrayNotifications::ShowOnIcon,
          &TrayNotifications::SendToDesktop,
          {},
      }) {}

TrayNotifications::TrayNotifications(Ways ways) : ways_(std::move(ways)), context_(std::make_unique<QObject>()) {
  if (!ways_.window) ways_.window = [this](const QString& title, const QString& text) { ShowWindow(title, text); };
}

TrayNotifications::~TrayNotifications() {
  // First the answers still awaited, so that none opens a window while going.
  context_.reset();
  for (const auto& w : windows_) delete w.data();
}

void TrayNotifications::Notify(const QString& title, const QString& text) {
  if (before_notify) before_notify(title, text);
  if (icon_ && icon_->isVisible() && ways_.tray_available()) {
    ways_.on_icon(*icon_, title, text);
    return;
  }
  ways_.desktop(context_.get(), title, text, [this, title, text] { ways_.window(title, text); });
}

void TrayNotifications::SetTrayIcon(QSystemTrayIcon* icon) { icon_ = icon; }

void TrayNotifications::ShowOnIcon(QSystemTrayIcon& icon, const QString& title, const QString& text) {
  // A warning icon: every notification of the scheduler asks the operator to look.
  icon.showMessage(title, text, QSystemTrayIcon::Warning, kShowMs);
}

void TrayNotifications::SendToDesktop(QObject* context, const QString& title, const QString& text,
                                      std::function<void()> failed) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    failed();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // Critical and without expiry: there is no icon to find it again by, and what is
  // told asks the operator to do something.
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2));
  call << QCoreApplication::applicationName() << 0u << QStringLiteral("dialog-warning") << title << text
       << QStringList() << hints << 0;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kDesktopAnswerMs), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [watcher, failed = std::move(failed)] {
                     watcher->deleteLater();
                     if (watcher->isError()) failed();
                   });
}

void TrayNotifications::ShowWindow(const QString& title, const QString& text) {
  std::erase_if(windows_, [](const QPointer<QMessageBox>& w) { return w.isNull(); });
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton);
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  box->setWindowFlags(FixedSizeWindowFlags(Qt::Dialog, false));
  // A message box is modal unless told otherwise; this one must hold up nothing,
  // and no other box may hold it up.
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  KeepOutsideBoxModality(box);
  box->show();
  windows_.emplace_back(box);
}

}  // namespace zetrin::platform
