// The missed wake-up told on a real X display when there is no tray icon to tell
// it from: the icon switched off, or no notification area at all. The desktop's
// notification service takes it where there is one (a stand-in on the test's own
// session bus); without one, or when it refuses, a window of the scheduler's own
// shows it, and the day's start-up list runs while that window is still open.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

#include "SimProgram.h"
#include "SntpResponder.h"
#include "XDesktop.h"

namespace {

using zetrin::testing::AnswerWithVirtualClock;
using zetrin::testing::SimProgram;
using zetrin::testing::SntpResponder;
using zetrin::testing::TwoServers;
using zetrin::testing::WaitFor;
using zetrin::testing::XDesktop;

const QString kTitle = QStringLiteral("Zetrin起動終了");

// The desktop's notification service, as far as a client sees it.
class NotificationServer : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Call {
    QString app, icon, summary, body;
    QVariantMap hints;
    int timeout = -1;
  };
  bool refuse = false;
  std::vector<Call> calls;

 public slots:
  uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap& hints, int timeout) {
    calls.push_back({app, icon, summary, body, hints, timeout});
    if (refuse) sendErrorReply(QDBusError::Failed, QStringLiteral("no notifications now"));
    return static_cast<uint>(calls.size());
  }
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

enum class Service { kNone, kTakes, kRefuses };

struct NoticeCase {
  const char* name;
  const char* icon_setting;  // アイコン表示
  Service service;
  bool window;  // the scheduler's own window shows it
};

void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

const NoticeCase kCases[] = {
    {"IconOffNoService", "0", Service::kNone, true},
    {"IconOffDesktopService", "0", Service::kTakes, false},
    {"IconOffServiceRefuses", "0", Service::kRefuses, true},
    {"NoNotificationArea", "1", Service::kNone, true},
};

class WakeNotice : public ::testing::TestWithParam<NoticeCase> {
 protected:
  void SetUp() override {
    if (const QStringList missing = XDesktop::MissingTools(true); !missing.isEmpty())
      GTEST_SKIP() << missing.join(' ').toStdString() << " missing (scripts/deps.sh test installs them)";
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
      GTEST_SKIP() << "dbus-daemon missing (scripts/deps.sh test installs it)";
    if (!QFile::exists(QStringLiteral(ZETRIN_SIM_DIR "/Zetrin_121")))
      GTEST_SKIP() << "the simulated scheduler is not built";
    ASSERT_TRUE(scheduler_.IsValid());
    ASSERT_TRUE(desktop_.StartDisplay());
    ASSERT_TRUE(desktop_.StartWindowManager());
  }

  void TearDown() override {
    for (QProcess* p : {&scheduler_.Process(), &bus_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(3000)) {
        p->kill();
        p->waitForFinished(3000);
      }
    }
    if (connected_) QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
  }

  // A session bus of the test's own with the stand-in service on it.
  QString StartBus(NotificationServer& server) {
    const QString address = "unix:path=" + scheduler_.FilePath("bus");
    bus_.setProcessEnvironment(desktop_.Environment());
    bus_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nopidfile", "--address=" + address});
    if (!bus_.waitForStarted(3000) || !WaitFor([&] { return QFile::exists(scheduler_.FilePath("bus")); }, 5000))
      return {};
    QDBusConnection c = QDBusConnection::connectToBus(address, QStringLiteral("notification-server"));
    connected_ = true;
    if (!c.isConnected() ||
        !c.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots) ||
        !c.registerService(QStringLiteral("org.freedesktop.Notifications")))
      return {};
    return address;
  }

  // Thursday 9:30, started by hand; the power-off had recorded 8:30 that morning.
  void Launch(const char* icon_setting, const QString& bus) {
    QFile hello(scheduler_.FilePath("hello.exe"));
    ASSERT_TRUE(hello.open(QIODevice::WriteOnly));
    hello.write("#!/bin/sh\nexit 0\n");
    hello.close();
    hello.setPermissions(hello.permissions() | QFileDevice::ExeOwner);
    QStringList lines = {"[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1", "サーバー1=127.0.0.2",
                         "[タスクトレイ]", QStringLiteral("アイコン表示=") + icon_setting, "[起動終了時刻]"};
    for (int c = 0; c <= 4; ++c) lines << QStringLiteral("0-%1-0=8:30").arg(c) << QStringLiteral("1-%1-0=17:30").arg(c);
    lines << "[手動実行時プログラム]" << "パス0=" + scheduler_.FilePath("hello.exe") << "[休日不在]" << "優先=0"
          << "[次回起動]" << "時刻=8:30" << "予定日時=2027/1/7 8:30";
    ASSERT_TRUE(scheduler_.WriteSettings(lines));
    ASSERT_TRUE(scheduler_.SetVirtualNow(QDateTime(QDate(2027, 1, 7), QTime(9, 30))));
    AnswerWithVirtualClock(responder_, scheduler_.ClockOffsetMs());
    scheduler_.SetNtpPort(responder_.Port());
    const QProcessEnvironment env = desktop_.Environment();
    for (const char* name : {"DISPLAY", "HOME", "XDG_CONFIG_HOME"})
      scheduler_.SetVariable(QString::fromLatin1(name), env.value(QString::fromLatin1(name)));
    scheduler_.SetVariable("QT_QPA_PLATFORM", "xcb");
    scheduler_.SetVariable("QT_ENABLE_HIGHDPI_SCALING", "0");
    scheduler_.SetVariable("DBUS_SESSION_BUS_ADDRESS",
                           bus.isEmpty() ? "unix:path=" + scheduler_.FilePath("no-bus") : bus);
    scheduler_.Process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
    scheduler_.Start();
    ASSERT_TRUE(scheduler_.Started(5000));
  }

  bool Told() const {
    for (const auto& l : scheduler_.AllJournal())
      if (l.event == "notify") return true;
    return false;
  }
  bool ListRan() const {
    for (const auto& l : scheduler_.Journal())
      if (l.event == "start" && l.details.value(0).endsWith("/hello.exe")) return true;
    return false;
  }

  SimProgram scheduler_;
  TwoServers responder_;
  XDesktop desktop_;
  QProcess bus_;
  bool connected_ = false;
};

TEST_P(WakeNotice, IsToldWithoutATrayIcon) {
  const NoticeCase& c = GetParam();
  NotificationServer server;
  server.refuse = c.service == Service::kRefuses;
  QString bus;
  if (c.service != Service::kNone) {
    bus = StartBus(server);
    ASSERT_FALSE(bus.isEmpty()) << "no session bus of the test's own";
  }
  Launch(c.icon_setting, bus);
  ASSERT_TRUE(WaitFor([&] { return Told(); }, 40000))
      << "nothing told: " << scheduler_.JournalText().toStdString();

  if (c.service != Service::kNone) {
    ASSERT_TRUE(WaitFor([&] { return !server.calls.empty(); }, 10000)) << "the desktop's service was not asked";
    ASSERT_EQ(server.calls.size(), 1u);
    const NotificationServer::Call& call = server.calls[0];
    EXPECT_EQ(call.summary, kTitle);
    EXPECT_TRUE(call.body.contains("2027/1/7 8:30")) << call.body.toStdString();
    EXPECT_TRUE(call.body.contains("ファームウェア")) << call.body.toStdString();
    EXPECT_EQ(call.app, kTitle);
    EXPECT_EQ(call.hints.value("urgency").toInt(), 2);
    EXPECT_EQ(call.timeout, 0);
  }

  if (c.window) {
    const auto window = desktop_.WaitWindow(kTitle, 20000);
    ASSERT_TRUE(window) << "no window with the notice: " << scheduler_.JournalText().toStdString();
    EXPECT_FALSE(desktop_.Property(*window, "_NET_WM_STATE").contains("MODAL"))
        << desktop_.Property(*window, "_NET_WM_STATE").toStdString();
    // The day goes on beside it.
    EXPECT_TRUE(WaitFor([&] { return ListRan(); }, 20000)) << scheduler_.JournalText().toStdString();
    EXPECT_TRUE(desktop_.Mapped(kTitle));
    if (const QString keep = qEnvironmentVariable("ZETRIN_NOTICE_PICTURE"); !keep.isEmpty())
      desktop_.Picture(*window, keep);
  } else {
    EXPECT_TRUE(WaitFor([&] { return ListRan(); }, 20000)) << scheduler_.JournalText().toStdString();
    // Told once, by the service: no window as well.
    WaitFor([] { return false; }, 1500);
    EXPECT_FALSE(desktop_.Mapped(kTitle));
  }
  EXPECT_TRUE(scheduler_.Running());
  EXPECT_FALSE(scheduler_.HasEvent("message")) << "a box was shown: " << scheduler_.JournalText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Operator, WakeNotice, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#include "WakeNoticeE2eTest.moc"
