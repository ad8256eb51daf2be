// The operations panel of the simulated scheduler on a real X display with a
// window manager, driven by real clicks and key presses (xdotool), against what
// the program then does: the typed next start at the power-off, the typed end
// through closing and opening the panel again, タイマーの停止 during the
// countdown, the absence toggle among later absence dates, and the texts the
// panel refuses. The tray's tooltip is read exactly from a StatusNotifierItem
// host on a private session bus; the panel is opened by a second start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimeZone>

#include "ProfileFile.h"
#include "SimProgram.h"
#include "SntpResponder.h"
#include "XDesktop.h"

namespace {

using zetrin::ProfileImage;
using zetrin::testing::AnswerWithVirtualClock;
using zetrin::testing::HistoryLine;
using zetrin::testing::SimProgram;
using zetrin::testing::SntpResponder;
using zetrin::testing::TwoServers;
using zetrin::testing::WaitFor;
using zetrin::testing::XDesktop;

const QString kPanel = QStringLiteral("起動終了操作");
const QString kCountdown = QStringLiteral("シャットダウン");
const QString kBoxTitle = QStringLiteral("Zetrin起動終了");

// The host side of the tray protocol: takes the item's registration and says a
// host is there, so that the program shows its icon through it.
class TrayWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
  Q_PROPERTY(int ProtocolVersion READ Version)

 public:
  QStringList Items() const { return items; }
  bool HostRegistered() const { return true; }
  int Version() const { return 0; }
  QStringList items;

 public slots:
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    items << (service.startsWith('/') ? message.service() : service);
    emit StatusNotifierItemRegistered(items.last());
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();
};

// Monday 2027/1/4: 8:30-12:00 and 13:00-17:30; an absence day 9:00-11:00, so that
// the tooltip tells the classes apart.
const QStringList kTimes = {"[起動終了時刻]", "0-0-0=8:30", "1-0-0=12:00", "0-0-1=13:00", "1-0-1=17:30",
                            "0-1-0=8:30", "1-1-0=17:30", "0-8-0=9:00", "1-8-0=11:00"};

// A control's centre in the panel's client area, from its place in twips
// (15 to the pixel at 96 dpi).
struct Control {
  int left, top, width, height;
};
constexpr Control kText1{2160, 1320, 855, 270}, kCommand4{3240, 1320, 855, 270};
constexpr Control kText2{2160, 1680, 855, 270}, kCommand6{3240, 1680, 855, 270};
constexpr Control kCommand5{120, 2160, 1935, 375}, kCommand8{2160, 2160, 1935, 375};
constexpr Control kCommand11{120, 3120, 1935, 375}, kCommand1{2160, 3600, 1935, 375};

class PanelInput : public ::testing::Test {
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
    address_ = "unix:path=" + scheduler_.FilePath(QStringLiteral("bus"));
    bus_.setProcessEnvironment(desktop_.Environment());
    bus_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nopidfile", "--address=" + address_});
    ASSERT_TRUE(bus_.waitForStarted(3000));
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(scheduler_.FilePath(QStringLiteral("bus"))); }, 5000));
    connection_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, kConnection));
    ASSERT_TRUE(connection_->isConnected());
    ASSERT_TRUE(connection_->registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher_,
                                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                                QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(connection_->registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    pictures_ = qEnvironmentVariable("ZETRIN_UI_PICTURES");
  }

  void TearDown() override {
    if (scheduler_.Running()) {
      scheduler_.Process().kill();
      scheduler_.Process().waitForFinished(5000);
    }
    connection_.reset();
    QDBusConnection::disconnectFromBus(kConnection);
    if (bus_.state() != QProcess::NotRunning) {
      bus_.terminate();
      bus_.waitForFinished(3000);
    }
  }

  // Starts the program on the virtual clock at now (Tokyo), with the times above
  // and more_lines; returns once its icon is up with the day planned.
  void Launch(const QTime& now, const QStringList& more_lines = {}, const QDate& day = QDate(2027, 1, 4)) {
    ASSERT_TRUE(scheduler_.SetVirtualNow(QDateTime(day, now, QTimeZone("Asia/Tokyo"))));
    ASSERT_TRUE(responder_.IsListening());
    AnswerWithVirtualClock(responder_, scheduler_.ClockOffsetMs());
    ASSERT_TRUE(scheduler_.WriteSettings(kTimes + QStringList{"[休日不在]", "優先=0", "[起動時調整時間]", "時間=1",
                                                              "[NTPサーバー]", "サーバー0=127.0.0.1",
                                                              "サーバー1=127.0.0.2"} +
                                         more_lines));
    scheduler_.SetNtpPort(responder_.Port());
    const QProcessEnvironment env = desktop_.Environment();
    for (const char* name : {"DISPLAY", "HOME", "XDG_CONFIG_HOME"})
      scheduler_.SetVariable(QString::fromLatin1(name), env.value(QString::fromLatin1(name)));
    scheduler_.SetVariable("QT_QPA_PLATFORM", "xcb");
    scheduler_.SetVariable("QT_ENABLE_HIGHDPI_SCALING", "0");
    scheduler_.SetVariable("ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS", "-1");
    scheduler_.SetVariable("DBUS_SESSION_BUS_ADDRESS", address_);
    scheduler_.Process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
    scheduler_.Start();
    ASSERT_TRUE(scheduler_.Started(5000));
    ASSERT_TRUE(WaitTooltip([](const QString& t) { return t.startsWith(QStringLiteral("終了:")); }, 40000))
        << "no icon with the day's plan: " << Tooltip().toStdString();
  }

  // The icon's tooltip as the host reads it (the item is registered anew at each update).
  QString Tooltip() const {
    if (watcher_.items.isEmpty()) return {};
    QDBusMessage get = QDBusMessage::createMethodCall(watcher_.items.last(), QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("ToolTip");
    const QDBusMessage reply = connection_->call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // (icon name, pixmaps, title, text): the title holds the tooltip.
    const QDBusArgument arg = reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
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
    return title.isEmpty() ? text : title;
  }
  bool WaitTooltip(const std::function<bool(const QString&)>& wanted, int timeout_ms) const {
    return WaitFor([&] { return wanted(Tooltip()); }, timeout_ms);
  }
  bool WaitTooltipIs(const QString& wanted, int timeout_ms = 10000) const {
    return WaitTooltip([&](const QString& t) { return t == wanted; }, timeout_ms);
  }

  // A second start asks the running copy for its panel; the panel is moved to
  // the top left, clear of the countdown in the middle of the screen.
  void OpenPanel() {
    QProcess second;
    second.setProcessEnvironment(scheduler_.Environment());
    second.start(scheduler_.ProgramPath(), {});
    ASSERT_TRUE(second.waitForFinished(15000));
    ASSERT_EQ(second.exitCode(), 0);
    const auto id = desktop_.WaitWindow(kPanel, 20000);
    ASSERT_TRUE(id) << "the panel did not come up: " << scheduler_.JournalText().toStdString();
    panel_ = *id;
    desktop_.Xdotool({"windowmove", "--sync", panel_, "40", "40"});
    ASSERT_TRUE(WaitFor([&] { return desktop_.Geometry(panel_).top() < 200; }, 5000));
    QThread::msleep(300);
  }
  QPoint At(const Control& c) const {
    return desktop_.Geometry(panel_).topLeft() +
           QPoint((c.left + c.width / 2) / 15, (c.top + c.height / 2) / 15);
  }
  void Click(const Control& c) const { desktop_.ClickAt(At(c)); }
  // Clicks into a box, replaces its text by typing, and presses its 変更.
  void TypeInto(const Control& box, const QString& text, const Control& change) const {
    Click(box);
    desktop_.Key(QStringLiteral("ctrl+a"));
    desktop_.Type(text);
    Click(change);
  }
  // Closes the message box that says text with Enter, as the operator would.
  void CloseBoxSaying(const QString& text) {
    ASSERT_TRUE(WaitFor([&] { return JournalHas(QStringLiteral("message"), text); }, 10000))
        << "not told: " << text.toStdString() << "\n" << scheduler_.JournalText().toStdString();
    const auto box = desktop_.WaitWindow(kBoxTitle, 10000);
    ASSERT_TRUE(box) << "no box";
    QThread::msleep(300);
    Picture(*box, QStringLiteral("box%1").arg(++boxes_));
    desktop_.Xdotool({"windowactivate", "--sync", *box});
    desktop_.Key(QStringLiteral("Return"));
    ASSERT_TRUE(desktop_.WaitGone(kBoxTitle, 5000)) << "the box stayed";
    QThread::msleep(300);
  }
  bool JournalHas(const QString& event, const QString& part) const {
    for (const auto& line : scheduler_.Journal())
      if (line.event == event && line.details.join('\t').contains(part)) return true;
    return false;
  }
  std::optional<HistoryLine> Last(const QString& event) const {
    std::optional<HistoryLine> found;
    for (const HistoryLine& h : scheduler_.History())
      if (h.event == event) found = h;
    return found;
  }
  QString Setting(const QString& section, const QString& key) const {
    return ProfileImage::ReadFile(scheduler_.SettingsFile()).Value(section, key);
  }
  // A picture for a person to look at, when ZETRIN_UI_PICTURES names a folder.
  void Picture(const QString& id, const QString& name) const {
    if (pictures_.isEmpty()) return;
    const QString test = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    desktop_.Picture(id, QDir(pictures_).filePath(QStringLiteral("panel-%1-%2.png").arg(test, name)));
  }

  static inline const QString kConnection = QStringLiteral("panel-input-host");
  SimProgram scheduler_;
  TwoServers responder_;
  XDesktop desktop_;
  QProcess bus_;
  QString address_;
  std::unique_ptr<QDBusConnection> connection_;
  TrayWatcher watcher_;
  QString panel_;
  QString pictures_;
  int boxes_ = 0;
};

TEST_F(PanelInput, ATypedNextStartIsWhatTheNoonPowerOffRecordsAndShiftsFor) {
  Launch(QTime(11, 59, 25));
  ASSERT_TRUE(WaitTooltipIs(QStringLiteral("終了:12:00\n起動:13:00"))) << Tooltip().toStdString();
  OpenPanel();
  TypeInto(kText2, QStringLiteral("7:00"), kCommand6);  // an early meeting tomorrow
  ASSERT_TRUE(WaitTooltip([](const QString& t) { return t.contains(QStringLiteral("起動:7:00")); }, 10000))
      << Tooltip().toStdString();
  EXPECT_EQ(Tooltip(), QStringLiteral("終了:12:00\n起動:7:00（入力）"));
  Picture(panel_, "typed");

  ASSERT_TRUE(WaitFor([&] { return scheduler_.HasEvent(QStringLiteral("power-off")); }, 60000))
      << scheduler_.JournalText().toStdString();
  const auto power_off = Last(QStringLiteral("power-off"));
  ASSERT_TRUE(power_off);
  EXPECT_EQ(power_off->fields.value("ZETRIN_TRIGGER"), "countdown");
  EXPECT_EQ(power_off->fields.value("ZETRIN_NEXT_START"), "7:00");
  EXPECT_EQ(Setting(QStringLiteral("次回起動"), QStringLiteral("時刻")), "7:00");
  // The clock was shifted so that the firmware's midnight comes at 7:00 tomorrow.
  const auto shift = Last(QStringLiteral("clock-shift"));
  ASSERT_TRUE(shift);
  EXPECT_EQ(shift->fields.value("ZETRIN_NEXT_START"), "7:00:00");
  const QTime shifted_to = QTime::fromString(shift->fields.value("ZETRIN_SHIFTED_TO"), QStringLiteral("H:mm:ss"));
  ASSERT_TRUE(shifted_to.isValid()) << shift->fields.value("ZETRIN_SHIFTED_TO").toStdString();
  std::optional<QDateTime> set_at;
  for (const auto& line : scheduler_.Journal())
    if (line.event == "set-time-of-day" && line.details.value(0) != "refused") set_at = line.at;
  ASSERT_TRUE(set_at) << scheduler_.JournalText().toStdString();
  const qint64 until_seven = set_at->secsTo(QDateTime(set_at->date().addDays(1), QTime(7, 0), set_at->timeZone()));
  EXPECT_NEAR(shifted_to.msecsSinceStartOfDay() / 1000 + until_seven, 24 * 3600, 2);
}

TEST_F(PanelInput, ATypedEndHoldsWhenThePanelIsClosedAndOpenedAgain) {
  Launch(QTime(11, 58, 5));
  OpenPanel();
  TypeInto(kText1, QStringLiteral("11:59"), kCommand4);
  ASSERT_TRUE(WaitTooltip([](const QString& t) { return t.startsWith(QStringLiteral("終了:11:59")); }, 10000))
      << Tooltip().toStdString();
  Click(kCommand1);  // 閉じる
  ASSERT_TRUE(desktop_.WaitGone(kPanel, 5000));
  OpenPanel();
  Picture(panel_, "reopened");
  // Opening the panel shows the values as they stand: still the operator's end.
  EXPECT_TRUE(WaitTooltipIs(QStringLiteral("終了:11:59（入力）\n起動:13:00"))) << Tooltip().toStdString();

  ASSERT_TRUE(desktop_.WaitWindow(kCountdown, 70000)) << scheduler_.JournalText().toStdString();
  const auto started = Last(QStringLiteral("countdown-start"));
  ASSERT_TRUE(started);
  EXPECT_EQ(started->fields.value("ZETRIN_TODAY_END"), "11:59:00");
  EXPECT_EQ(started->at.time().hour() * 60 + started->at.time().minute(), 11 * 60 + 59);
}

TEST_F(PanelInput, TimerStopDuringTheCountdownKeepsThePcOnAndTheTooltipSaysStopped) {
  Launch(QTime(11, 59, 35));
  OpenPanel();
  const auto countdown = desktop_.WaitWindow(kCountdown, 60000);
  ASSERT_TRUE(countdown) << scheduler_.JournalText().toStdString();
  Click(kCommand11);  // タイマーの停止
  EXPECT_TRUE(desktop_.WaitGone(kCountdown, 5000)) << "the countdown went on";
  const QString stopped = QStringLiteral("停止中（終了時刻の変更か再読込で再開）");
  EXPECT_TRUE(WaitTooltipIs(stopped)) << Tooltip().toStdString();
  CloseBoxSaying(QStringLiteral("タイマーを停止しました"));
  Picture(panel_, "stopped");
  // Well past the ten seconds of the countdown and the wait after a cancel.
  WaitFor([&] { return scheduler_.HasEvent(QStringLiteral("power-off")); }, 15000);
  EXPECT_FALSE(scheduler_.HasEvent(QStringLiteral("power-off"))) << scheduler_.JournalText().toStdString();
  EXPECT_TRUE(scheduler_.Running());
  EXPECT_TRUE(WaitTooltipIs(stopped)) << Tooltip().toStdString();
  const auto ended = Last(QStringLiteral("countdown-end"));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->fields.value("ZETRIN_OUTCOME"), "cancelled");
  // 再読込 starts the timer again.
  Click(kCommand5);
  EXPECT_TRUE(WaitTooltipIs(QStringLiteral("起動:13:00\n終了:17:30"))) << Tooltip().toStdString();
}

TEST_F(PanelInput, TodayToNormalAndBackKeepsTwoLaterAbsenceDatesCounting) {
  // Today was entered as an absence day in the editor, before two later ones.
  Launch(QTime(10, 0, 0), {"[不在]", "登録日1=2027/1/4", "登録日2=2027/1/11", "登録日3=2027/1/18"});
  const auto absence_end = [](const QString& t) { return t.startsWith(QStringLiteral("終了:11:00")); };
  const auto monday_end = [](const QString& t) { return t.startsWith(QStringLiteral("終了:12:00")); };
  ASSERT_TRUE(WaitTooltip(absence_end, 10000)) << Tooltip().toStdString();
  OpenPanel();
  Click(kCommand8);  // 通常 ⇔ 不在: today a normal Monday
  ASSERT_TRUE(WaitTooltip(monday_end, 10000)) << Tooltip().toStdString();
  EXPECT_EQ(Setting(QStringLiteral("不在"), QStringLiteral("登録日1")), "2027/1/11");
  EXPECT_EQ(Setting(QStringLiteral("不在"), QStringLiteral("登録日2")), "2027/1/18");
  EXPECT_EQ(Setting(QStringLiteral("不在"), QStringLiteral("登録日3")), "");

  // Both later dates are still absence days when the panel reloads on them.
  for (const QDate& day : {QDate(2027, 1, 11), QDate(2027, 1, 18)}) {
    SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
    ASSERT_TRUE(scheduler_.SetVirtualNow(QDateTime(day, QTime(10, 0), QTimeZone("Asia/Tokyo"))));
    Click(kCommand5);  // 再読込
    EXPECT_TRUE(WaitTooltip(absence_end, 10000)) << Tooltip().toStdString();
  }

  // Back on the day itself, and to absence again: today at the first free number.
  ASSERT_TRUE(scheduler_.SetVirtualNow(QDateTime(QDate(2027, 1, 4), QTime(10, 1), QTimeZone("Asia/Tokyo"))));
  Click(kCommand5);
  ASSERT_TRUE(WaitTooltip(monday_end, 10000)) << Tooltip().toStdString();
  Click(kCommand8);
  EXPECT_TRUE(WaitTooltip(absence_end, 10000)) << Tooltip().toStdString();
  EXPECT_EQ(Setting(QStringLiteral("不在"), QStringLiteral("登録日3")), "2027/1/4");
  Picture(panel_, "absent");
}

TEST_F(PanelInput, ARefusedTextKeepsTheFocusInItsBox) {
  Launch(QTime(10, 0, 0));
  OpenPanel();
  const QString planned = QStringLiteral("終了:12:00\n起動:13:00");
  ASSERT_TRUE(WaitTooltipIs(planned)) << Tooltip().toStdString();

  TypeInto(kText1, QStringLiteral("abc"), kCommand4);
  CloseBoxSaying(QStringLiteral("「abc」は時刻として読み取れません。"));
  Picture(panel_, "refused");
  EXPECT_TRUE(WaitTooltipIs(planned)) << Tooltip().toStdString();
  // No click: the keys go into the box, over the refused text.
  desktop_.Type(QStringLiteral("11:30"));
  Click(kCommand4);
  EXPECT_TRUE(WaitTooltipIs(QStringLiteral("終了:11:30（入力）\n起動:13:00"))) << Tooltip().toStdString();

  // A next start equal to the end.
  TypeInto(kText2, QStringLiteral("11:30"), kCommand6);
  CloseBoxSaying(QStringLiteral("次回起動時刻が終了時刻 11:30 と同じです。"));
  EXPECT_TRUE(WaitTooltipIs(QStringLiteral("終了:11:30（入力）\n起動:13:00"))) << Tooltip().toStdString();
  desktop_.Type(QStringLiteral("7:00"));
  Click(kCommand6);
  EXPECT_TRUE(WaitTooltipIs(QStringLiteral("終了:11:30（入力）\n起動:7:00（入力）"))) << Tooltip().toStdString();
}

TEST_F(PanelInput, TheAbsenceToggleWithTheFileHeldIsToldAndChangesNothing) {
  Launch(QTime(10, 0, 0), {"[不在]", "登録日1=2027/1/11", "登録日2=2027/1/18"});
  OpenPanel();
  QFile file(scheduler_.SettingsFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();
  // Another writer that hangs with the folder's lock held.
  const int held = ::open(QFile::encodeName(scheduler_.Folder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  Click(kCommand8);
  const bool told = WaitFor(
      [&] { return JournalHas(QStringLiteral("message"), QStringLiteral("不在の切り替えを設定ファイルに保存できませんでした")); },
      15000);
  ::close(held);
  ASSERT_TRUE(told) << scheduler_.JournalText().toStdString();
  CloseBoxSaying(QStringLiteral("不在の切り替えを設定ファイルに保存できませんでした"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
  EXPECT_TRUE(WaitTooltipIs(QStringLiteral("終了:12:00\n起動:13:00"))) << Tooltip().toStdString();
  const auto failed = Last(QStringLiteral("settings-write-failed"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->fields.value("ZETRIN_SECTION"), "不在");
}

}  // namespace

#include "PanelInputE2eTest.moc"
