// The countdown window of the simulated scheduler on a real X display with a
// window manager, driven by real key presses and clicks (xdotool). The start-up
// clock set is refused, so its box is still open when the day's end comes: the
// operator's 中止, Esc, Enter on 中止 and the window's close button must cancel
// the power-off all the same, and the windows ask for no maximise button.
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QTimeZone>

#include "SimProgram.h"
#include "SntpResponder.h"
#include "XDesktop.h"

namespace {

using zetrin::testing::AnswerWithVirtualClock;
using zetrin::testing::SimProgram;
using zetrin::testing::SntpResponder;
using zetrin::testing::WaitFor;
using zetrin::testing::XDesktop;

const QString kCountdown = QStringLiteral("シャットダウン");
const QString kBoxTitle = QStringLiteral("Zetrin起動終了");

struct CancelCase {
  const char* name;
  // What the operator does to the countdown window, given its id and client area.
  void (*act)(const XDesktop& x, const QString& id, const QRect& window);
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

// 中止 (Command1): 120, 840, 2895 x 495 twips, 15 twips a pixel at 96 dpi.
QPoint CancelButton(const QRect& w) { return w.topLeft() + QPoint((120 + 2895 / 2) / 15, (840 + 495 / 2) / 15); }
// The label above it: a click there only brings the window forward.
QPoint LabelArea(const QRect& w) { return w.topLeft() + QPoint(w.width() / 2, 20); }

// Keys go to the active window: the window manager takes a moment to make the
// clicked window that.
const CancelCase kCases[] = {
    {"ClickOnCancel", [](const XDesktop& x, const QString&, const QRect& w) { x.ClickAt(CancelButton(w)); }},
    {"Escape", [](const XDesktop& x, const QString& id, const QRect& w) {
       x.ClickAt(LabelArea(w));
       EXPECT_TRUE(x.WaitActive(id)) << "the click did not bring the countdown forward";
       x.Key(QStringLiteral("Escape"));
     }},
    {"EnterOnCancel", [](const XDesktop& x, const QString& id, const QRect& w) {
       x.FocusByPress(CancelButton(w));
       EXPECT_TRUE(x.WaitActive(id)) << "the press did not bring the countdown forward";
       x.Key(QStringLiteral("Return"));
     }},
    {"WindowCloseButton", [](const XDesktop& x, const QString& id, const QRect& w) {
       x.ClickAt(LabelArea(w));
       EXPECT_TRUE(x.WaitActive(id)) << "the click did not bring the countdown forward";
       // The window manager's close, as its title-bar button sends it.
       x.Key(QStringLiteral("alt+F4"));
     }},
};

class CountdownInput : public ::testing::TestWithParam<CancelCase> {
 protected:
  void SetUp() override {
    if (const QStringList missing = XDesktop::MissingTools(true); !missing.isEmpty())
      GTEST_SKIP() << missing.join(' ').toStdString() << " missing (scripts/deps.sh test installs them)";
    if (!QFile::exists(QStringLiteral(ZETRIN_SIM_DIR "/Zetrin_121")))
      GTEST_SKIP() << "the simulated scheduler is not built";
    ASSERT_TRUE(scheduler_.IsValid());
    ASSERT_TRUE(desktop_.StartDisplay());
    ASSERT_TRUE(desktop_.StartWindowManager());
  }

  // A Monday that ends at 12:00, started on the virtual clock at 11:59:48 with
  // the clock set refused, and no box that closes by itself.
  void Launch(const QString& bus = {}) {
    const QTimeZone tokyo("Asia/Tokyo");
    ASSERT_TRUE(scheduler_.SetVirtualNow(QDateTime(QDate(2027, 1, 4), QTime(11, 59, 48), tokyo)));
    ASSERT_TRUE(responder_.IsListening());
    AnswerWithVirtualClock(responder_, scheduler_.ClockOffsetMs());
    ASSERT_TRUE(responder2_.IsListening());
    AnswerWithVirtualClock(responder2_, scheduler_.ClockOffsetMs());
    ASSERT_TRUE(scheduler_.WriteSettings(
        {"[起動終了時刻]", "0-0-0=8:30", "1-0-0=12:00", "0-0-1=13:00", "1-0-1=17:30", "[休日不在]",
         "優先=0", "[起動時調整時間]", "時間=1", "[タスクトレイ]", "アイコン表示=0", "[NTPサーバー]",
         "サーバー0=127.0.0.1", "サーバー1=127.0.0.2"}));
    scheduler_.SetNtpPort(responder_.Port());
    desktop_.PutOnDisplay(scheduler_);
    scheduler_.SetVariable("ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS", "-1");
    scheduler_.SetVariable("ZETRIN_SIM_REFUSE", "set-time");
    scheduler_.SetVariable("DBUS_SESSION_BUS_ADDRESS",
                           bus.isEmpty() ? "unix:path=" + scheduler_.FilePath("no-bus") : bus);
    scheduler_.Process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
    scheduler_.Start();
    ASSERT_TRUE(scheduler_.Started(5000));
  }

  bool PoweredOff() const { return scheduler_.HasEvent(QStringLiteral("power-off")); }

  void TearDown() override {
    if (bus_.state() != QProcess::NotRunning) {
      bus_.terminate();
      bus_.waitForFinished(3000);
    }
  }

  SimProgram scheduler_;
  SntpResponder responder_;
  // Two servers that agree: the start needs no notice of its own.
  SntpResponder responder2_{QHostAddress(QStringLiteral("127.0.0.2")), responder_.Port()};
  XDesktop desktop_;
  QProcess bus_;
};

TEST_P(CountdownInput, CancelsWhileTheStartUpBoxIsOpen) {
  Launch();
  ASSERT_TRUE(desktop_.WaitWindow(kBoxTitle, 30000)) << "no box about the refused clock set";
  const auto countdown = desktop_.WaitWindow(kCountdown, 30000);
  ASSERT_TRUE(countdown) << "no countdown at the end of the day: " << scheduler_.JournalText().toStdString();
  ASSERT_TRUE(desktop_.Mapped(kBoxTitle)) << "the box closed by itself";
  const QRect window = desktop_.SettledGeometry(*countdown);
  ASSERT_FALSE(window.isEmpty()) << "the window manager did not frame the countdown";

  // A fixed window: no maximise from the window manager; and the program's icon.
  const QString actions = desktop_.Property(*countdown, "_NET_WM_ALLOWED_ACTIONS");
  EXPECT_FALSE(actions.contains("MAXIMIZE")) << actions.toStdString();
  EXPECT_TRUE(desktop_.Property(*countdown, "_NET_WM_ICON").contains("Icon (16 x 16)")) << "no icon on the countdown";

  // The countdown lasts ten seconds: the operator acts first, the box is looked at after.
  GetParam().act(desktop_, *countdown, window);
  EXPECT_TRUE(desktop_.WaitGone(kCountdown, 5000))
      << "the countdown did not close; active " << desktop_.ActiveWindow().toStdString() << ", countdown "
      << countdown->toStdString() << ", box " << desktop_.MappedIds(kBoxTitle).join(' ').toStdString() << "\n"
      << scheduler_.JournalText().toStdString();
  const QStringList boxes = desktop_.MappedIds(kBoxTitle);
  ASSERT_FALSE(boxes.isEmpty()) << "the operator's box went with the countdown";
  EXPECT_FALSE(desktop_.Property(boxes.first(), "_NET_WM_ALLOWED_ACTIONS").contains("MAXIMIZE"));
  EXPECT_TRUE(desktop_.Property(boxes.first(), "_NET_WM_ICON").contains("Icon (16 x 16)")) << "no icon on the box";
  // The power-off would have come ten seconds after the countdown began.
  WaitFor([&] { return PoweredOff(); }, 13000);
  EXPECT_FALSE(PoweredOff()) << scheduler_.JournalText().toStdString();
  EXPECT_TRUE(scheduler_.Running());
  EXPECT_TRUE(desktop_.Mapped(kBoxTitle)) << "the operator's box went with the countdown";
}

// A screen reader, over AT-SPI on the test's own session bus, meets the
// countdown as an alert that carries the seconds left, with 中止 by name.
TEST_F(CountdownInput, IsAnAlertForAScreenReader) {
  if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
      QProcess::execute(QStringLiteral("/usr/bin/python3"), {"-c", "import pyatspi"}) != 0)
    GTEST_SKIP() << "dbus-daemon or python3-pyatspi missing (scripts/deps.sh test installs them)";
  const QString address = "unix:path=" + scheduler_.FilePath("bus");
  bus_.setProcessEnvironment(desktop_.Environment());
  bus_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nopidfile", "--address=" + address});
  ASSERT_TRUE(bus_.waitForStarted(3000));
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(scheduler_.FilePath("bus")); }, 5000));
  scheduler_.SetVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  Launch(address);
  ASSERT_TRUE(desktop_.WaitWindow(kCountdown, 40000)) << "no countdown";

  QString window_line;
  QStringList controls;
  WaitFor([&] {
    QProcess p;
    QProcessEnvironment env = desktop_.Environment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    p.setProcessEnvironment(env);
    // The distribution's interpreter, which python3-pyatspi is installed for.
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(ZETRIN_TEST_DATA_DIR "/support/atspi_windows.py"), kBoxTitle});
    p.waitForFinished(30000);
    window_line.clear();
    controls.clear();
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
      const QStringList f = line.split('\t');
      if (f.value(0) == "window" && f.value(2) == kCountdown) window_line = line;
      if (!window_line.isEmpty() && f.value(0) == "control" && f.value(3) == "1") controls << f.value(2);
      if (f.value(0) == "window" && f.value(2) != kCountdown && !window_line.isEmpty() && controls.isEmpty())
        window_line.clear();
    }
    return !window_line.isEmpty();
  }, 20000);
  const QStringList window = window_line.split('\t');
  ASSERT_EQ(window.value(2), kCountdown) << "the screen reader does not find the countdown";
  EXPECT_EQ(window.value(1), "alert");
  EXPECT_TRUE(window.value(3).startsWith("あと")) << window.value(3).toStdString();
  EXPECT_TRUE(window.value(3).endsWith("秒でシャットダウンします。")) << window.value(3).toStdString();
  EXPECT_TRUE(controls.contains("中止")) << controls.join(", ").toStdString();
  desktop_.Key(QStringLiteral("Escape"));
}

INSTANTIATE_TEST_SUITE_P(Operator, CountdownInput, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
