// The simulated scheduler on a real X display beside a real notification area.
// On an XEmbed host (trayer, from the distribution) the icon docks and shows its
// tooltip, only a right-button press opens the menu, the menu opens the panel
// and the panel the day list beside it, and the menu's end removes the icon.
// On a StatusNotifierItem host (a minimal watcher on a private session bus)
// the tooltip is read back exactly, the menu is exported with its five items,
// and of the item's own methods only the host's context request opens it. On
// xfce4-panel (the distribution's, with a configuration of the test's own) a
// right click shows the menu, a left or double click nothing, and an item
// chosen with the keyboard does its work.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "SimProgram.h"
#include "XDesktop.h"

namespace {

using zetrin::testing::WaitFor;

// 2027-01-04 00:00:00 UTC: a Monday, 9:00 in Tokyo.
constexpr quint32 kMondayNineJst = 1799020800u;
constexpr quint32 kNtpEpochOffset = 2208988800u;

// Answers every SNTP request on loopback with one fixed moment, so the
// scheduler's (virtual) clock starts at a known time of a known day.
class FixedTimeSntp {
 public:
  ~FixedTimeSntp() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  // address: host order; port 0 picks a free one.
  bool Start(in_addr_t address = INADDR_LOOPBACK, quint16 port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(address);
    addr.sin_port = htons(port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    timeval tv{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread_ = std::thread([this] { Serve(); });
    return true;
  }
  quint16 Port() const { return port_; }
  int Answers() const { return answers_; }

 private:
  void Serve() {
    while (!stop_) {
      unsigned char request[512];
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      const ssize_t n = ::recvfrom(fd_, request, sizeof request, 0,
                                   reinterpret_cast<sockaddr*>(&peer), &len);
      if (n < 48) continue;
      unsigned char reply[48] = {};
      reply[0] = 0x1C;  // version 3, server
      reply[1] = 2;
      std::memcpy(reply + 24, request + 40, 8);  // origin: the request's transmit timestamp
      const quint32 secs = htonl(kMondayNineJst + kNtpEpochOffset);
      std::memcpy(reply + 40, &secs, 4);
      ::sendto(fd_, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&peer), len);
      ++answers_;
    }
  }
  int fd_ = -1;
  quint16 port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> answers_{0};
  std::thread thread_;
};

struct XWindow {
  QString id;
  QString name;
  int depth = 0;  // 0 for a child of the root window
  QRect geometry;  // in root coordinates
  bool ours = false;
};

// The part of a StatusNotifierItem host that an item talks to: it takes the
// items' registrations and says a host is there.
class SniWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
  Q_PROPERTY(int ProtocolVersion READ Version)

 public:
  QStringList Items() const { return items; }
  bool HostRegistered() const { return true; }
  int Version() const { return 0; }
  // The bus name of the latest registration (the item is rebuilt at every update).
  QString latest;
  QStringList items;

 public slots:
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    latest = service.startsWith('/') ? message.service() : service;
    items << latest;
    emit StatusNotifierItemRegistered(latest);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();
};

class TrayEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "xwininfo", "xprop"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        GTEST_SKIP() << tool << " is not installed (scripts/deps.sh test installs it)";
    }
    if (!QFile::exists(QStringLiteral(ZETRIN_SIM_DIR "/Zetrin_121")))
      GTEST_SKIP() << "the simulated scheduler is not built";
    ASSERT_TRUE(scheduler_.IsValid());
    ASSERT_TRUE(StartDisplay());
    ASSERT_TRUE(sntp_.Start());
    ASSERT_TRUE(sntp2_.Start(INADDR_LOOPBACK + 1, sntp_.Port()));
    WriteSettings();
  }

  // bus: the session bus the program sees; without one the icon takes the
  // XEmbed path, and nothing of the machine's own desktop is reached.
  void Launch(const QString& bus) {
    scheduler_.SetVariable("DISPLAY", display_name_);
    scheduler_.SetVariable("QT_QPA_PLATFORM", "xcb");
    scheduler_.SetVariable("QT_ENABLE_HIGHDPI_SCALING", "0");
    scheduler_.SetVariable("DBUS_SESSION_BUS_ADDRESS",
                           bus.isEmpty() ? "unix:path=" + scheduler_.FilePath("no-bus") : bus);
    scheduler_.SetNtpPort(sntp_.Port());
    scheduler_.Process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
    scheduler_.Start();
    ASSERT_TRUE(scheduler_.Started(5000));
  }

  void TearDown() override {
    for (QProcess* p : {&scheduler_.Process(), &tray_host_, &bus_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(3000)) {
        p->kill();
        p->waitForFinished(3000);
      }
    }
  }

  bool StartDisplay() {
    if (!desktop_.StartDisplay()) return false;
    display_name_ = desktop_.Display();
    return true;
  }

  bool StartTrayHost() {
    tray_host_.setProcessEnvironment(XEnvironment());
    tray_host_.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype",
                                                "pixel", "--width", "120", "--height", "32"});
    if (!tray_host_.waitForStarted(3000)) return false;
    // A loaded machine may take many seconds to bring the host up.
    return WaitFor([&] { return !X("xdotool", {"search", "--name", "^panel$"}).isEmpty(); }, 30000);
  }

  // A private session bus; returns its address.
  QString StartSessionBus() {
    const QString address = "unix:path=" + scheduler_.FilePath(QStringLiteral("bus"));
    // What the bus starts on demand (the panel's settings store) reads the test's own folders.
    QProcessEnvironment env = XEnvironment();
    env.insert("HOME", scheduler_.FilePath("home"));
    env.insert("XDG_CONFIG_HOME", scheduler_.FilePath("config"));
    env.insert("XDG_CACHE_HOME", scheduler_.FilePath("cache"));
    bus_.setProcessEnvironment(env);
    bus_.start(QStringLiteral("dbus-daemon"),
               {"--session", "--nofork", "--nopidfile", "--address=" + address, "--print-address"});
    if (!bus_.waitForStarted(3000) || !bus_.waitForReadyRead(5000)) return {};
    return QString::fromUtf8(bus_.readLine()).trimmed();
  }

  QProcessEnvironment XEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_name_);
    return env;
  }

  QString X(const QString& tool, const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(XEnvironment());
    p.start(tool, args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

  void WriteSettings() {
    // Monday 8:30-12:00 and 13:00-17:30 with a Backup run at 12:00; one second of
    // start-up wait; two loopback responders that agree.
    ASSERT_TRUE(scheduler_.WriteSettings(
        {"[起動終了時刻]", "0-0-0=8:30", "1-0-0=12:00", "0-0-1=13:00", "1-0-1=17:30", "0-1-0=8:30",
         "1-1-0=17:30", "[時刻指定プログラム]", "プログラム名2=Backup", "パス2=/bin/true",
         "[時刻指定プログラム実行予定]", "開始時刻0-0=12:00", "番号0-0=2", "[休日不在]", "優先=0",
         "[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1", "サーバー1=127.0.0.2"}));
  }

  // Every viewable window of ours, with its depth in the window tree.
  std::vector<XWindow> Windows() const { return WindowsOf(QStringLiteral("Zetrin_121")); }
  // Every viewable window whose class names contain cls.
  std::vector<XWindow> WindowsOf(const QString& cls) const {
    static const QRegularExpression line(QStringLiteral(
        R"re(^(\s*)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((.*)\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re"));
    std::vector<XWindow> out;
    for (const QString& l : X("xwininfo", {"-root", "-tree"}).split('\n')) {
      const auto m = line.match(l);
      if (!m.hasMatch()) continue;
      XWindow w;
      w.depth = (m.capturedLength(1) - 5) / 3;
      w.id = m.captured(2);
      w.name = m.captured(3);
      w.ours = m.captured(4).contains('"' + cls + '"');
      w.geometry = QRect(m.captured(7).toInt(), m.captured(8).toInt(), m.captured(5).toInt(),
                         m.captured(6).toInt());
      if (w.ours && X("xwininfo", {"-id", w.id}).contains(QStringLiteral("IsViewable")))
        out.push_back(w);
    }
    return out;
  }
  // What is on the screen, for failure messages.
  std::string Describe() const {
    QStringList names;
    for (const XWindow& w : Windows())
      names << QStringLiteral("%1 %2 (%3,%4 %5x%6)").arg(w.depth).arg(w.name).arg(w.geometry.x())
                   .arg(w.geometry.y()).arg(w.geometry.width()).arg(w.geometry.height());
    return names.join(QStringLiteral("; ")).toStdString();
  }
  std::optional<XWindow> Find(const std::function<bool(const XWindow&)>& match) const {
    for (const XWindow& w : Windows())
      if (match(w)) return w;
    return std::nullopt;
  }
  std::optional<XWindow> Named(const QString& name) const {
    return Find([&](const XWindow& w) { return w.depth == 0 && w.name == name; });
  }
  std::optional<XWindow> WaitNamed(const QString& name, int timeout_ms) const {
    std::optional<XWindow> found;
    WaitFor([&] { return (found = Named(name)).has_value(); }, timeout_ms);
    return found;
  }
  // The icon is the one window of ours that the tray host has taken in.
  std::optional<XWindow> Icon() const {
    return Find([](const XWindow& w) { return w.depth > 0; });
  }
  bool HasTooltip() const {
    return Find([&](const XWindow& w) {
             return w.depth == 0 && X("xprop", {"-id", w.id, "_NET_WM_WINDOW_TYPE"})
                                        .contains(QStringLiteral("_NET_WM_WINDOW_TYPE_TOOLTIP"));
           }).has_value();
  }
  void Mouse(const QStringList& args) const { X("xdotool", args); }
  // Brings the pointer onto the icon afresh until shown() holds: on a loaded
  // machine the host may still be docking the icon when the pointer first arrives.
  bool PointAtIconUntil(const std::function<bool()>& shown, int tries = 3) const {
    for (int i = 0; i < tries; ++i) {
      const auto icon = Icon();
      if (!icon) {
        QThread::msleep(500);
        continue;
      }
      const QPoint c = icon->geometry.center();
      Mouse({"mousemove", "0", "600"});
      QThread::msleep(100);
      Mouse({"mousemove", QString::number(c.x()), QString::number(c.y())});
      if (WaitFor(shown, 4000)) return true;
    }
    return false;
  }
  // Clicks item index of the five-item menu. The mouse, not the keyboard: the
  // menu's keyboard grab may come a moment after its window is mapped.
  // Its place is read again once it has settled: a loaded machine may map the
  // popup before it has its final place.
  void ChooseMenuItem(int index) const {
    std::optional<XWindow> menu;
    QRect last;
    WaitFor([&] {
      menu = Named(QStringLiteral("メニュー"));
      const bool settled = menu && menu->geometry == last;
      last = menu ? menu->geometry : QRect();
      return settled;
    }, 5000);
    ASSERT_TRUE(menu) << "the menu closed by itself: " << Describe();
    const int x = menu->geometry.center().x();
    const int y = menu->geometry.top() + menu->geometry.height() * (2 * index + 1) / 10;
    Mouse({"mousemove", QString::number(x), QString::number(y)});
    QThread::msleep(200);
    Mouse({"click", "1"});
  }

  // xfce4-panel with one panel of one plugin, the notification area, at the
  // bottom left; its settings in a folder of the test's own.
  bool StartXfcePanel(const QString& bus) {
    const QString channel = scheduler_.FilePath("config/xfce4/xfconf/xfce-perchannel-xml");
    if (!QDir().mkpath(channel) || !QDir().mkpath(scheduler_.FilePath("home"))) return false;
    QFile f(channel + "/xfce4-panel.xml");
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=10;x=0;y=0"/>
      <property name="length" type="uint" value="15"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)");
    f.close();
    QProcessEnvironment env = bus_.processEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    tray_host_.setProcessEnvironment(env);
    tray_host_.setProcessChannelMode(QProcess::MergedChannels);
    tray_host_.start(QStringLiteral("xfce4-panel"), {"--disable-wm-check"});
    if (!tray_host_.waitForStarted(5000)) return false;
    QDBusConnection probe = QDBusConnection::connectToBus(bus, QStringLiteral("xfce-probe"));
    const bool up = WaitFor([&] {
      return probe.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
    }, 30000);
    QDBusConnection::disconnectFromBus(QStringLiteral("xfce-probe"));
    return up;
  }
  // The panel's notification area (a window of its plugin process), once it holds an icon.
  std::optional<XWindow> XfceTrayArea() const {
    for (const XWindow& w : WindowsOf(QStringLiteral("wrapper-2.0")))
      if (w.depth > 0 && w.geometry.width() >= 16 && w.geometry.height() >= 16) return w;
    return std::nullopt;
  }
  // A menu the panel's plugin process shows (not its tooltips).
  std::optional<XWindow> XfceMenu() const {
    for (const XWindow& w : WindowsOf(QStringLiteral("wrapper-2.0"))) {
      if (w.depth != 0 || w.geometry.width() < 40) continue;
      if (X("xprop", {"-id", w.id, "_NET_WM_WINDOW_TYPE"}).contains(QStringLiteral("MENU"))) return w;
    }
    return std::nullopt;
  }

  zetrin::testing::SimProgram scheduler_;
  QString display_name_;
  zetrin::testing::XDesktop desktop_;
  QProcess tray_host_, bus_;
  FixedTimeSntp sntp_;
  FixedTimeSntp sntp2_;
};

// No notification area at all: the operator cannot reach the icon, and starts
// the program again. The second copy brings up the running one's panel and ends.
TEST_F(TrayEndToEnd, ASecondStartBringsUpTheRunningCopysPanel) {
  Launch({});
  ASSERT_TRUE(WaitFor([&] { return sntp_.Answers() >= 1; }, 30000)) << "the start-up never asked the time";
  EXPECT_FALSE(Named(QStringLiteral("起動終了操作")).has_value());

  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    QProcess second;
    second.setProcessEnvironment(scheduler_.Environment());
    second.start(scheduler_.ProgramPath(), {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(WaitNamed(QStringLiteral("起動終了操作"), 30000).has_value()) << Describe();
  }
  // Asked twice, one panel.
  int panels = 0;
  for (const XWindow& w : Windows()) panels += w.depth == 0 && w.name == QStringLiteral("起動終了操作");
  EXPECT_EQ(panels, 1) << Describe();
  EXPECT_EQ(scheduler_.Process().state(), QProcess::Running);
}

TEST_F(TrayEndToEnd, XEmbedRightPressOpensTheMenuThatLeadsToThePanelAndTheList) {
  ASSERT_TRUE(StartTrayHost());
  Launch({});
  std::optional<XWindow> icon;
  ASSERT_TRUE(WaitFor([&] { return (icon = Icon()).has_value(); }, 30000))
      << "no icon docked in the notification area";
  EXPECT_GE(sntp_.Answers() + sntp2_.Answers(), 2);

  EXPECT_TRUE(PointAtIconUntil([&] { return HasTooltip(); })) << "no tooltip over the icon";
  const QString pictures = qEnvironmentVariable("ZETRIN_UI_PICTURES");
  const bool take_pictures = !pictures.isEmpty() && !QStandardPaths::findExecutable("import").isEmpty();
  if (take_pictures) {
    // The host's panel at the top right, with the tooltip below the icon.
    X("import", {"-window", "root", "-crop", "260x90+1020+0", "+repage", pictures + "/tray.png"});
  }

  // A left click and a double click open nothing.
  Mouse({"click", "1"});
  Mouse({"click", "--repeat", "2", "--delay", "80", "1"});
  QThread::msleep(800);
  EXPECT_FALSE(Named(QStringLiteral("メニュー")));
  EXPECT_FALSE(Named(QStringLiteral("起動終了操作")));

  // The press alone opens the menu.
  const bool first_menu = PointAtIconUntil([&] {
    Mouse({"mousedown", "3"});
    const bool open = WaitNamed(QStringLiteral("メニュー"), 4000).has_value();
    Mouse({"mouseup", "3"});
    return open;
  });
  ASSERT_TRUE(first_menu) << "no menu on the right-button press: " << Describe();

  ChooseMenuItem(0);  // 起動終了操作
  const auto panel = WaitNamed(QStringLiteral("起動終了操作"), 10000);
  ASSERT_TRUE(panel) << "the menu did not open the panel: " << Describe();
  EXPECT_FALSE(Named(QStringLiteral("メニュー")));
  // 4245 x 4455 twips at 96 dpi, centred on the 1280 x 1024 screen.
  EXPECT_EQ(panel->geometry.size(), QSize(283, 297));
  EXPECT_NEAR(panel->geometry.left(), (1280 - 283) / 2, 1);
  EXPECT_NEAR(panel->geometry.top(), (1024 - 297) / 2, 1);

  // 本日の予定 (Command10): left 120, top 2640, 1935 x 375 twips.
  const QPoint command10 = panel->geometry.topLeft() + QPoint((120 + 1935 / 2) / 15, (2640 + 375 / 2) / 15);
  Mouse({"mousemove", QString::number(command10.x()), QString::number(command10.y()), "click", "1"});
  const auto list = WaitNamed(QStringLiteral("本日の予定"), 10000);
  ASSERT_TRUE(list) << "the panel did not open the day list: " << Describe();
  EXPECT_EQ(list->geometry.size(), QSize(177, 273));
  EXPECT_EQ(list->geometry.left(), panel->geometry.left() + panel->geometry.width());
  EXPECT_EQ(list->geometry.top(), panel->geometry.top());

  if (take_pictures) {
    X("import", {"-window", panel->id, pictures + "/panel.png"});
    X("import", {"-window", list->id, pictures + "/list.png"});
  }

  // プログラムの終了 from the menu: the icon goes and the program ends.
  icon = Icon();
  ASSERT_TRUE(icon);
  const QPoint again = icon->geometry.center();
  Mouse({"mousemove", QString::number(again.x()), QString::number(again.y()), "mousedown", "3"});
  const auto menu = WaitNamed(QStringLiteral("メニュー"), 8000);
  ASSERT_TRUE(menu);
  Mouse({"mouseup", "3"});
  if (take_pictures) {
    const QRect around = menu->geometry.united(icon->geometry).adjusted(-150, -4, 4, 40);
    X("import", {"-window", "root", "-crop",
                 QStringLiteral("%1x%2+%3+%4").arg(around.width()).arg(around.height())
                     .arg(std::max(0, around.left())).arg(std::max(0, around.top())),
                 "+repage", pictures + "/menu.png"});
  }
  ChooseMenuItem(4);  // プログラムの終了
  EXPECT_TRUE(scheduler_.Process().waitForFinished(10000)) << "the program did not end";
  EXPECT_FALSE(Icon());
  ASSERT_TRUE(QFile::exists(scheduler_.JournalFile()));
  const QStringList lines = scheduler_.JournalText().trimmed().split('\n');
  EXPECT_TRUE(lines.last().contains(QStringLiteral("\texit"))) << lines.last().toStdString();
  EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("power-off")));
}


QDBusMessage ItemCall(const QString& service, const QString& method, const QVariantList& args) {
  QDBusMessage m = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                  QStringLiteral("org.kde.StatusNotifierItem"), method);
  m.setArguments(args);
  return m;
}

QVariant ItemProperty(QDBusConnection& bus, const QString& service, const QString& name) {
  QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << QStringLiteral("org.kde.StatusNotifierItem") << name;
  const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().first().value<QDBusVariant>().variant();
}

// The tooltip's (icon name, icon pixmaps, title, text) structure, as title and text.
QStringList ToolTipTexts(const QVariant& v) {
  const QDBusArgument arg = v.value<QDBusArgument>();
  QString icon_name, title, text;
  arg.beginStructure();
  arg >> icon_name;
  arg.beginArray();
  while (!arg.atEnd()) {
    int w = 0, h = 0;
    QByteArray data;
    arg.beginStructure();
    arg >> w >> h >> data;
    arg.endStructure();
  }
  arg.endArray();
  arg >> title >> text;
  arg.endStructure();
  return {title, text};
}

// The labels of the top level of an exported menu (com.canonical.dbusmenu), in order.
QStringList MenuLabels(QDBusConnection& bus, const QString& service, const QString& path) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("com.canonical.dbusmenu"),
                                                     QStringLiteral("GetLayout"));
  call << 0 << 1 << QStringList{QStringLiteral("label"), QStringLiteral("visible")};
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return {};
  const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
  QStringList labels;
  int id = 0;
  QVariantMap props;
  root.beginStructure();
  root >> id >> props;
  root.beginArray();
  while (!root.atEnd()) {
    QDBusVariant child;
    root >> child;
    const QDBusArgument item = child.variant().value<QDBusArgument>();
    QVariantMap item_props;
    item.beginStructure();
    item >> id >> item_props;
    item.endStructure();
    if (item_props.value(QStringLiteral("visible"), true).toBool())
      labels << item_props.value(QStringLiteral("label")).toString();
  }
  root.endArray();
  root.endStructure();
  return labels;
}

const QStringList kMenuLabels{"起動終了操作", "本日の予定", "設定", "手動シャットダウン", "プログラムの終了"};

TEST_F(TrayEndToEnd, StatusNotifierHostGetsTheTooltipAndTheMenu) {
  const QString address = StartSessionBus();
  if (address.isEmpty()) GTEST_SKIP() << "dbus-daemon could not start a session bus";
  QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("sni-host"));
  ASSERT_TRUE(bus.isConnected());
  SniWatcher watcher;
  ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                 QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                     QDBusConnection::ExportAllSignals));
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
  Launch(address);

  // The item registers once the day plan is complete, and again at each update.
  const QString expected = QStringLiteral("終了:12:00\n起動:13:00");
  QStringList texts;
  ASSERT_TRUE(WaitFor(
      [&] {
        if (watcher.latest.isEmpty()) return false;
        texts = ToolTipTexts(ItemProperty(bus, watcher.latest, QStringLiteral("ToolTip")));
        return texts.contains(expected);
      },
      30000))
      << "tooltip: " << texts.join(" | ").toStdString()
      << "; items: " << watcher.items.join(' ').toStdString();
  const QString item = watcher.latest;
  // The menu goes with the icon for the host to show on a right click; the item
  // is not a menu only, so a host does not open it on a left click.
  EXPECT_FALSE(ItemProperty(bus, item, QStringLiteral("ItemIsMenu")).toBool());
  const QString menu_path = ItemProperty(bus, item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
  ASSERT_FALSE(menu_path.isEmpty());
  EXPECT_EQ(MenuLabels(bus, item, menu_path), kMenuLabels);

  for (const char* click : {"Activate", "SecondaryActivate"}) {
    bus.call(ItemCall(item, QString::fromLatin1(click), {640, 10}), QDBus::Block, 5000);
    QThread::msleep(600);
    EXPECT_FALSE(Named(QStringLiteral("メニュー"))) << click << " opened the menu";
  }
  X("xdotool", {"mousemove", "1200", "20"});
  bus.call(ItemCall(item, QStringLiteral("ContextMenu"), {1200, 20}), QDBus::Block, 5000);
  const auto menu = WaitNamed(QStringLiteral("メニュー"), 8000);
  ASSERT_TRUE(menu) << "the host's context request did not open the menu";
  EXPECT_TRUE(menu->geometry.contains(QPoint(1200, 20)) ||
              (menu->geometry.topLeft() - QPoint(1200, 20)).manhattanLength() < 300);

  // Ending the program takes the item off the bus.
  ChooseMenuItem(4);
  EXPECT_TRUE(scheduler_.Process().waitForFinished(10000));
  EXPECT_TRUE(WaitFor([&] { return !bus.interface()->isServiceRegistered(item).value(); }, 5000));
  QDBusConnection::disconnectFromBus(QStringLiteral("sni-host"));
}

TEST_F(TrayEndToEnd, XfcePanelShowsTheMenuOnARightClick) {
  if (QStandardPaths::findExecutable(QStringLiteral("xfce4-panel")).isEmpty())
    GTEST_SKIP() << "xfce4-panel is not installed (scripts/deps.sh test installs it)";
  const QString address = StartSessionBus();
  if (address.isEmpty()) GTEST_SKIP() << "dbus-daemon could not start a session bus";
  ASSERT_TRUE(StartXfcePanel(address)) << "xfce4-panel did not come up: "
                                       << tray_host_.readAll().toStdString();
  Launch(address);
  std::optional<XWindow> area;
  ASSERT_TRUE(WaitFor([&] { return (area = XfceTrayArea()).has_value(); }, 30000))
      << "no icon in the panel's notification area";
  // The area holds our icon alone, at its left.
  const QPoint icon(area->geometry.left() + std::min(area->geometry.width(), area->geometry.height()) / 2,
                    area->geometry.center().y());
  Mouse({"mousemove", QString::number(icon.x()), QString::number(icon.y())});
  QThread::msleep(300);

  // A left click and a double click open nothing.
  Mouse({"click", "1"});
  QThread::msleep(800);
  Mouse({"click", "--repeat", "2", "--delay", "80", "1"});
  QThread::msleep(1000);
  EXPECT_FALSE(XfceMenu()) << "a left click opened a menu";
  EXPECT_FALSE(Named(QStringLiteral("メニュー")));
  EXPECT_FALSE(Named(QStringLiteral("起動終了操作")));

  Mouse({"click", "3"});
  std::optional<XWindow> menu;
  ASSERT_TRUE(WaitFor([&] { return (menu = XfceMenu()).has_value(); }, 8000))
      << "no menu on a right click; ours: " << Describe();
  // Five rows of one text line each, above the icon.
  EXPECT_GE(menu->geometry.height(), 5 * 16);
  EXPECT_LE(menu->geometry.height(), 5 * 40);
  const QString pictures = qEnvironmentVariable("ZETRIN_UI_PICTURES");
  if (!pictures.isEmpty() && !QStandardPaths::findExecutable("import").isEmpty()) {
    QThread::msleep(300);
    const QRect around = menu->geometry.united(area->geometry).adjusted(-4, -4, 60, 4);
    X("import", {"-window", "root", "-crop",
                 QStringLiteral("%1x%2+%3+%4").arg(around.width()).arg(around.height())
                     .arg(std::max(0, around.left())).arg(std::max(0, around.top())),
                 "+repage", pictures + "/menu-xfce.png"});
  }
  // The first item, 起動終了操作, by the keyboard.
  QThread::msleep(300);
  X("xdotool", {"key", "--delay", "100", "Down", "Return"});
  const auto panel = WaitNamed(QStringLiteral("起動終了操作"), 10000);
  ASSERT_TRUE(panel) << "the menu's first item did not open the panel: " << Describe();
  EXPECT_TRUE(WaitFor([&] { return !XfceMenu(); }, 5000));

  // Enter on the panel's focused 閉じる (Command1: 2160, 3600, 1935 x 375 twips) closes it.
  const QPoint close = panel->geometry.topLeft() + QPoint((2160 + 1935 / 2) / 15, (3600 + 375 / 2) / 15);
  Mouse({"mousemove", QString::number(close.x()), QString::number(close.y()), "mousedown", "1"});
  QThread::msleep(200);
  Mouse({"mousemove", "640", "300", "mouseup", "1"});
  QThread::msleep(200);
  EXPECT_TRUE(Named(QStringLiteral("起動終了操作"))) << "the press alone closed the panel";
  X("xdotool", {"key", "Return"});
  EXPECT_TRUE(WaitFor([&] { return !Named(QStringLiteral("起動終了操作")); }, 5000))
      << "Enter on 閉じる did not close the panel";

  // The last item ends the program.
  Mouse({"mousemove", QString::number(icon.x()), QString::number(icon.y()), "click", "3"});
  ASSERT_TRUE(WaitFor([&] { return XfceMenu().has_value(); }, 8000));
  QThread::msleep(300);
  X("xdotool", {"key", "--delay", "100", "Down", "Down", "Down", "Down", "Down", "Return"});
  EXPECT_TRUE(scheduler_.Process().waitForFinished(10000)) << "プログラムの終了 did not end the program";
  EXPECT_FALSE(scheduler_.JournalText().contains(QStringLiteral("power-off")));
}

}  // namespace

#include "TrayEndToEndTest.moc"

