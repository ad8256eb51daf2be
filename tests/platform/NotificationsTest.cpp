// Which way a notification goes: the tray icon's message only while the icon is
// shown in a notification area, the desktop's service otherwise, and a window of
// its own that holds nothing up when no service takes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdlib>

#include "SimProgram.h"
#include "common/TrayNotifications.h"

namespace zetrin::platform {
namespace {

using zetrin::testing::WaitFor;

enum class Icon { kNone, kShown, kHidden, kTakenAway };
enum class Desktop { kTakes, kRefuses, kRefusesLater };

struct RouteCase {
  const char* name;
  Icon icon;
  bool tray_available;
  Desktop desktop;
  QStringList ways;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

const RouteCase kRoutes[] = {
    {"IconShown", Icon::kShown, true, Desktop::kRefuses, {"icon"}},
    {"IconSwitchedOff", Icon::kNone, true, Desktop::kTakes, {"desktop"}},
    {"IconSwitchedOffNoService", Icon::kNone, true, Desktop::kRefuses, {"desktop", "window"}},
    {"ServiceRefusesLater", Icon::kNone, true, Desktop::kRefusesLater, {"desktop", "window"}},
    {"NoNotificationArea", Icon::kShown, false, Desktop::kTakes, {"desktop"}},
    {"NoNotificationAreaNoService", Icon::kShown, false, Desktop::kRefuses, {"desktop", "window"}},
    {"IconHidden", Icon::kHidden, true, Desktop::kTakes, {"desktop"}},
    {"IconTakenAway", Icon::kTakenAway, true, Desktop::kRefuses, {"desktop", "window"}},
};

class Route : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Route, GoesTheWayTheOperatorSees) {
  const RouteCase& c = GetParam();
  QStringList ways;
  QStringList texts;
  TrayNotifications::Ways w;
  w.tray_available = [&] { return c.tray_available; };
  w.on_icon = [&](QSystemTrayIcon&, const QString&, const QString& text) {
    ways << "icon";
    texts << text;
  };
  w.desktop = [&](QObject* context, const QString&, const QString& text, std::function<void()> failed) {
    ways << "desktop";
    texts << text;
    if (c.desktop == Desktop::kRefuses) failed();
    if (c.desktop == Desktop::kRefusesLater) QTimer::singleShot(50, context, failed);
  };
  w.window = [&](const QString&, const QString& text) {
    ways << "window";
    texts << text;
  };
  TrayNotifications n(w);
  QSystemTrayIcon icon;
  if (c.icon != Icon::kNone) {
    icon.show();
    n.SetTrayIcon(&icon);
  }
  if (c.icon == Icon::kHidden) icon.hide();
  if (c.icon == Icon::kTakenAway) n.SetTrayIcon(nullptr);

  n.Notify("Zetrin起動終了", "予定の自動起動がありませんでした。");
  WaitFor([&] { return ways.size() >= c.ways.size(); }, 5000);
  EXPECT_EQ(ways, c.ways);
  for (const QString& t : texts) EXPECT_EQ(t, "予定の自動起動がありませんでした。");
}

INSTANTIATE_TEST_SUITE_P(Notifications, Route, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

QMessageBox* OpenNotice() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

// Without a session bus the desktop's service is not there: the window opens at
// once, holds up no other window, and goes with the service.
TEST(Notifications, WithoutASessionBusTheWindowHoldsNothingUp) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zetrin-test-no-session-bus", 1);
  {
    TrayNotifications n;
    n.Notify("Zetrin起動終了", "予定の自動起動がありませんでした。\n予定: 2027/1/7 8:30");
    QMessageBox* box = OpenNotice();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Zetrin起動終了");
    EXPECT_EQ(box->text(), "予定の自動起動がありませんでした。\n予定: 2027/1/7 8:30");
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(box->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    // A second one opens its own window; the first one closed by the operator goes.
    n.Notify("Zetrin起動終了", "二つ目");
    box->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QMessageBox* second = OpenNotice();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), "二つ目");
  }
  EXPECT_EQ(OpenNotice(), nullptr);
}

}  // namespace
}  // namespace zetrin::platform
