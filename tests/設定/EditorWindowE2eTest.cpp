// The simulated settings editor on a real X display with a window manager,
// driven by real key presses and clicks (xdotool): every page asks for a window
// of one size without maximise and with the program's icon, Enter presses the
// focused button, and the window manager's close button leaves a page as its
// 設定終了 does, with the check of a box that may not be left.
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include "SimProgram.h"
#include "XDesktop.h"

namespace {

using zetrin::testing::SimProgram;
using zetrin::testing::WaitFor;
using zetrin::testing::XDesktop;

const QString kPage1 = QStringLiteral("起動設定");
const QString kPage2 = QStringLiteral("プログラムの時刻指定");
const QString kPage3 = QStringLiteral("祝日不在設定");
const QString kBoxTitle = QStringLiteral("Zetrin設定_121");

// A point of a page given in twips of its client area (15 twips a pixel at 96 dpi).
QPoint AtTwips(const QRect& page, int left, int top, int width, int height) {
  return page.topLeft() + QPoint((left + width / 2) / 15, (top + height / 2) / 15);
}

class EditorWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const QStringList missing = XDesktop::MissingTools(true); !missing.isEmpty())
      GTEST_SKIP() << missing.join(' ').toStdString() << " missing (scripts/deps.sh test installs them)";
    if (!QFile::exists(QStringLiteral(ZETRIN_SIM_DIR "/Zetrin設定_121")))
      GTEST_SKIP() << "the simulated editor is not built";
    ASSERT_TRUE(editor_.IsValid());
    ASSERT_TRUE(desktop_.StartDisplay());
    ASSERT_TRUE(desktop_.StartWindowManager());
    // The example office's settings: every page passes its checks as it stands.
    QFile::remove(editor_.SettingsFile());
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZETRIN_EXAMPLES_DIR "/Zetrin設定.ini"), editor_.SettingsFile()));
    QFile::setPermissions(editor_.SettingsFile(), QFile::ReadOwner | QFile::WriteOwner);
    desktop_.PutOnDisplay(editor_);
    editor_.SetVariable("ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS", "-1");
  }
  void TearDown() override {
    if (bus_.state() != QProcess::NotRunning) {
      bus_.terminate();
      bus_.waitForFinished(3000);
    }
  }

  // bus: the session bus the editor sees; none by default.
  void Launch(const QString& bus = {}) {
    editor_.SetVariable("DBUS_SESSION_BUS_ADDRESS", bus.isEmpty() ? "unix:path=" + editor_.FilePath("no-bus") : bus);
    editor_.Process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor_.Start();
    ASSERT_TRUE(editor_.Started(5000));
  }

  // A session bus of the test's own, whose accessibility bus comes up on demand.
  QString StartSessionBus() {
    const QString address = "unix:path=" + editor_.FilePath("bus");
    bus_.setProcessEnvironment(desktop_.Environment());
    bus_.start(QStringLiteral("dbus-daemon"),
               {"--session", "--nofork", "--nopidfile", "--address=" + address, "--print-address"});
    if (!bus_.waitForStarted(3000) || !bus_.waitForReadyRead(5000)) return {};
    return QString::fromUtf8(bus_.readLine()).trimmed();
  }

  // What a screen reader finds in the editor's showing window: its name and
  // the names of the controls that take the focus.
  struct ReaderView {
    QString window;
    QStringList focusable;
  };
  ReaderView Read(const QString& bus) {
    QProcess p;
    QProcessEnvironment env = desktop_.Environment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    p.setProcessEnvironment(env);
    // The distribution's interpreter, which python3-pyatspi is installed for.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ZETRIN_TEST_DATA_DIR "/support/atspi_windows.py"),
                                        QStringLiteral("Zetrin設定_121")});
    p.waitForFinished(60000);
    ReaderView view;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
      const QStringList f = line.split('\t');
      if (f.value(0) == "window") view.window = f.value(2);
      if (f.value(0) == "control" && f.value(3) == "1") view.focusable << f.value(2);
    }
    if (view.window.isEmpty()) view.window = "(none) " + QString::fromUtf8(p.readAllStandardError()).right(300);
    return view;
  }

  // The page on view, once the window manager has framed it; checks what it asked for.
  QRect Page(const QString& title) {
    const auto id = desktop_.WaitWindow(title, 30000);
    if (!id) {
      ADD_FAILURE() << "page " << title.toStdString() << " did not open";
      return {};
    }
    page_id_ = *id;
    const QRect geometry = desktop_.SettledGeometry(*id);
    if (geometry.isEmpty()) ADD_FAILURE() << "the window manager did not frame page " << title.toStdString();
    const QString actions = desktop_.Property(*id, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_FALSE(actions.contains("MAXIMIZE")) << title.toStdString() << ": " << actions.toStdString();
    EXPECT_FALSE(actions.contains("_NET_WM_ACTION_RESIZE")) << title.toStdString();
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_CLOSE")) << title.toStdString();
    EXPECT_TRUE(desktop_.Property(*id, "_NET_WM_ICON").contains("Icon (16 x 16)"))
        << title.toStdString() << " carries no icon";
    return geometry;
  }
  // Keys go to the active window, which the window manager makes of a clicked page a moment later.
  void KeyToPage(const QString& keys) {
    EXPECT_TRUE(desktop_.WaitActive(page_id_)) << "the page is not the active window";
    desktop_.Key(keys);
  }

  bool Ended() { return editor_.Process().waitForFinished(10000); }

  SimProgram editor_{QStringLiteral("Zetrin設定_121")};
  XDesktop desktop_;
  QString page_id_;  // the page Page() found last
  QProcess bus_;
};

TEST_F(EditorWindows, EnterPressesTheFocusedButtonAndCloseLeavesEachPage) {
  Launch();
  const QRect page1 = Page(kPage1);
  ASSERT_FALSE(page1.isEmpty());
  // 次へ (Command2) takes the focus from a press that is let go elsewhere; Enter presses it.
  desktop_.FocusByPress(AtTwips(page1, 8900, 7080, 2000, 600));
  EXPECT_TRUE(desktop_.Mapped(kPage1)) << "the press alone left the page";
  KeyToPage("Return");
  const QRect page2 = Page(kPage2);
  ASSERT_FALSE(page2.isEmpty()) << "Enter on 次へ did not open page 2";
  EXPECT_FALSE(desktop_.Mapped(kPage1));
  // 次へ of page 2 (Command5), by Enter again.
  desktop_.FocusByPress(AtTwips(page2, 7920, 8100, 1500, 420));
  KeyToPage("KP_Enter");
  const QRect page3 = Page(kPage3);
  ASSERT_FALSE(page3.isEmpty()) << "Enter on 次へ did not open page 3";

  // The window manager's close on page 3 ends the editor as 設定終了 does.
  desktop_.ClickAt(page3.topLeft() + QPoint(page3.width() - 20, page3.height() - 100));
  KeyToPage("alt+F4");
  EXPECT_TRUE(Ended()) << "closing page 3 did not end the editor";
  EXPECT_TRUE(editor_.HasEvent(QStringLiteral("exit")));
}

TEST_F(EditorWindows, CloseMakesTheRefusedBoxSayWhyAndKeepsThePage) {
  Launch();
  const QRect page1 = Page(kPage1);
  ASSERT_FALSE(page1.isEmpty());
  // Monday's first start box, with a text that is no time.
  desktop_.ClickAt(AtTwips(page1, 1260, 570, 570, 270));
  KeyToPage("ctrl+a");
  desktop_.Type("abc");
  desktop_.Key("alt+F4");
  const auto box = desktop_.WaitWindow(kBoxTitle, 10000);
  ASSERT_TRUE(box) << "no message about the time box: " << editor_.JournalText().toStdString();
  EXPECT_TRUE(desktop_.Mapped(kPage1));
  EXPECT_TRUE(editor_.Running());

  // The box holds up its page: a click on 設定終了 meanwhile does nothing.
  desktop_.ClickAt(AtTwips(page1, 10960, 7080, 2000, 600));
  QThread::msleep(500);
  EXPECT_TRUE(editor_.Running());

  desktop_.Key("Return");
  EXPECT_TRUE(desktop_.WaitGone(kBoxTitle, 5000));
  EXPECT_TRUE(desktop_.Mapped(kPage1));
  // The focus is back in the box: the text can be put right, and close then ends the editor.
  QThread::msleep(300);
  desktop_.Key("ctrl+a");
  desktop_.Type("8:45");
  desktop_.Key("alt+F4");
  EXPECT_TRUE(Ended()) << "close with a right text did not end the editor";
}

TEST_F(EditorWindows, AScreenReaderFindsEveryControlByAName) {
  if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
      QProcess::execute(QStringLiteral("/usr/bin/python3"), {"-c", "import pyatspi"}) != 0)
    GTEST_SKIP() << "dbus-daemon or python3-pyatspi missing (scripts/deps.sh test installs them)";
  const QString bus = StartSessionBus();
  ASSERT_FALSE(bus.isEmpty());
  editor_.SetVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  Launch(bus);

  struct Step {
    QString title;
    int focusable_at_least;
    QStringList names;  // some the page must have
    QPoint next;        // 次へ in twips, to go on
  };
  const Step pages[] = {
      {kPage1, 190, {"月曜日 開始 1", "月曜日 終了 1", "不在 終了 8", "自動実行時 プログラム名 1",
                     "自動実行時 パス 1 の参照", "手動起動時 遅延 5", "NTPサーバー 2"}, {8900 + 1000, 7080 + 300}},
      {kPage2, 100, {"開始時刻 1", "番号 30", "プログラム名 20", "パス 1 の参照"}, {7920 + 750, 8100 + 210}},
      {kPage3, 6, {"日付の一覧", "日付", "追加"}, {}},
  };
  for (const Step& page : pages) {
    SCOPED_TRACE(page.title.toStdString());
    const QRect at = Page(page.title);
    ASSERT_FALSE(at.isEmpty());
    ReaderView view;
    ASSERT_TRUE(WaitFor([&] { return (view = Read(bus)).window == page.title; }, 20000))
        << "the screen reader found " << view.window.toStdString();
    EXPECT_GE(view.focusable.size(), page.focusable_at_least);
    QStringList seen, doubled;
    for (const QString& name : view.focusable) {
      EXPECT_FALSE(name.trimmed().isEmpty()) << "a control without a name after " << seen.join(", ").right(60).toStdString();
      if (seen.contains(name)) doubled << name;
      seen << name;
    }
    EXPECT_TRUE(doubled.isEmpty()) << "names that are not unique: " << doubled.join(", ").toStdString();
    for (const QString& name : page.names) EXPECT_TRUE(seen.contains(name)) << name.toStdString();
    if (page.next.isNull()) break;
    desktop_.FocusByPress(at.topLeft() + page.next / 15);
    desktop_.Key("Return");
  }
}

}  // namespace
