// Opening documents with the desktop's default application and waiting for it,
// in a desktop made up for the test (its own XDG folders and mimeapps.list).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>

#include "common/EventLoopWait.h"
#include "linux/DesktopApps.h"
#include "linux/LinuxShell.h"

namespace zetrin::platform {
namespace {

TEST(DesktopAppsTest, ExecLinesBecomeArgumentVectors) {
  struct Case {
    const char* name;
    const char* exec;
    QStringList expected;
  };
  const QString f = QStringLiteral("/home/u/予定 表.txt");
  const Case cases[] = {
      {"file code", "gedit %U", {"gedit", f}},
      {"no code appends the file", "mousepad", {"mousepad", f}},
      {"code inside a word", "app --file=%f --x", {"app", "--file=" + f, "--x"}},
      {"quoted word keeps spaces and escapes", R"("/opt/my app/run" "a \"q\" \$x" %f)",
       {"/opt/my app/run", "a \"q\" $x", f}},
      {"icon name and entry path", "app %i %c %k %F", {"app", "--icon", "ic", "Viewer", "/e.desktop", f}},
      {"deprecated codes vanish, percent stays", "app %d %m 100%% %f", {"app", "100%", f}},
      {"string escape of the value, then quoting", R"("my\sapp" %f)", {"my app", f}},
      {"unbalanced quote", R"("app %f)", {}},
      {"only codes", "%f", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopEntry e;
    e.exec = QString::fromUtf8(c.exec);
    e.name = QStringLiteral("Viewer");
    e.icon = QStringLiteral("ic");
    e.path = QStringLiteral("/e.desktop");
    EXPECT_EQ(ExpandExec(e, f), c.expected) << ExpandExec(e, f).join(QLatin1Char('|')).toStdString();
  }
}

class OpenAndWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    saved_ = {{"XDG_CONFIG_HOME", qgetenv("XDG_CONFIG_HOME")},
              {"XDG_DATA_HOME", qgetenv("XDG_DATA_HOME")},
              {"XDG_DATA_DIRS", qgetenv("XDG_DATA_DIRS")},
              {"XDG_CURRENT_DESKTOP", qgetenv("XDG_CURRENT_DESKTOP")}};
    qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", dir_.filePath(QStringLiteral("data")).toUtf8());
    // The system folders stay for the MIME database; our own entries come first.
    const QByteArray system = saved_[2].second.isEmpty() ? QByteArray("/usr/local/share:/usr/share")
                                                         : saved_[2].second;
    qputenv("XDG_DATA_DIRS", dir_.filePath(QStringLiteral("none")).toUtf8() + ':' + system);
    qunsetenv("XDG_CURRENT_DESKTOP");
    Write(QStringLiteral("config/mimeapps.list"),
          "[Default Applications]\ntext/plain=zetrin-viewer.desktop\n");
    // The "viewer" notes what it was given (its path unquoted: xdg-mime checks that
    // the program exists and does not read quotes), stays open a while, then ends.
    Write(QStringLiteral("viewer.sh"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$ZETRIN_VIEWER_LOG\"\nsleep 0.4\n",
          true);
    Write(QStringLiteral("data/applications/zetrin-viewer.desktop"),
          QStringLiteral("[Desktop Entry]\nType=Application\nName=Viewer\nExec=%1 --view %f\n")
              .arg(dir_.filePath(QStringLiteral("viewer.sh")))
              .toUtf8());
    qputenv("ZETRIN_VIEWER_LOG", Log().toUtf8());
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) value.isNull() ? qunsetenv(name) : qputenv(name, value);
    qunsetenv("ZETRIN_VIEWER_LOG");
  }

  void Write(const QString& relative, const QByteArray& bytes, bool executable = false) {
    const QString path = dir_.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFile::ExeOwner);
  }
  QString Log() const { return dir_.filePath(QStringLiteral("viewer.log")); }
  QByteArray ReadLog() const {
    QFile f(Log());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir_;
  std::vector<std::pair<const char*, QByteArray>> saved_;
  LinuxShell shell_;
};

TEST_F(OpenAndWaitTest, DocumentOpensInItsDefaultApplicationAndTheCallWaitsForIt) {
  Write(QStringLiteral("メモ 1.txt"), "hello\n");
  QElapsedTimer took;
  took.start();
  const Status s = shell_.OpenAndWait(dir_.filePath(QStringLiteral("メモ 1.txt")));
  EXPECT_TRUE(s.ok) << s.error.toStdString();
  EXPECT_GE(took.elapsed(), 400);
  EXPECT_EQ(ReadLog(), "--view\n" + dir_.filePath(QStringLiteral("メモ 1.txt")).toUtf8() + "\n");
}

TEST_F(OpenAndWaitTest, ExecutableFileIsRunAndWaitedFor) {
  Write(QStringLiteral("job.sh"), "#!/bin/sh\necho ran > \"$ZETRIN_VIEWER_LOG\"\nsleep 0.3\n", true);
  QElapsedTimer took;
  took.start();
  EXPECT_TRUE(shell_.OpenAndWait(dir_.filePath(QStringLiteral("job.sh"))).ok);
  EXPECT_GE(took.elapsed(), 300);
  EXPECT_EQ(ReadLog(), "ran\n");
}

TEST_F(OpenAndWaitTest, FailuresReturnAtOnceWithAText) {
  Write(QStringLiteral("data.zetrinunknown"), QByteArray("\x00\x01\x02", 3));
  struct Case {
    const char* name;
    QString path;
    const char* text;
  };
  const Case cases[] = {
      {"missing file", dir_.filePath(QStringLiteral("nothing.txt")), "ファイルが見つかりません"},
      {"no association", dir_.filePath(QStringLiteral("data.zetrinunknown")), "開くアプリケーションが決まっていません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QElapsedTimer took;
    took.start();
    const Status s = shell_.OpenAndWait(c.path);
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.error.contains(QString::fromUtf8(c.text))) << s.error.toStdString();
    EXPECT_LT(took.elapsed(), 5000);
  }
  EXPECT_TRUE(ReadLog().isEmpty());
}

// An xdg-mime that hangs (a desktop whose MIME helper waits on a dead bus) is
// given up on, and the event loop runs all the while.
TEST_F(OpenAndWaitTest, AHangingLookupIsBoundedAndKeepsEventsRunning) {
  Write(QStringLiteral("bin/xdg-mime"), "#!/bin/sh\nexec sleep 60\n", true);
  Write(QStringLiteral("メモ.txt"), "hello\n");
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", dir_.filePath(QStringLiteral("bin")).toUtf8() + ':' + path);
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(100);
  QElapsedTimer took;
  took.start();
  const Status s = shell_.OpenAndWait(dir_.filePath(QStringLiteral("メモ.txt")));
  const qint64 elapsed = took.elapsed();
  qputenv("PATH", path);
  EXPECT_FALSE(s.ok);
  EXPECT_TRUE(s.error.contains(QStringLiteral("調べられませんでした"))) << s.error.toStdString();
  EXPECT_LT(elapsed, kDefaultApplicationWaitMs + 3000);
  EXPECT_GE(ticks, 10);  // the timer kept firing inside the lookup
  EXPECT_TRUE(ReadLog().isEmpty());
}

// A spreadsheet program found on PATH gets the workbook and is not waited for.
TEST_F(OpenAndWaitTest, WorkbookGoesToTheSpreadsheetProgramWithoutWaiting) {
  Write(QStringLiteral("bin/soffice"),
        "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$ZETRIN_VIEWER_LOG\"\nsleep 2\n", true);
  Write(QStringLiteral("予定表.xls"), "not really a workbook");
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", dir_.filePath(QStringLiteral("bin")).toUtf8() + ':' + path);
  const QString book = dir_.filePath(QStringLiteral("予定表.xls"));

  QElapsedTimer took;
  took.start();
  const Status hidden = shell_.OpenWorkbook(book, false);
  const Status visible = shell_.OpenWorkbook(book, true);
  const qint64 elapsed = took.elapsed();
  const Status missing = shell_.OpenWorkbook(dir_.filePath(QStringLiteral("none.xls")), true);
  qputenv("PATH", path);

  EXPECT_TRUE(hidden.ok) << hidden.error.toStdString();
  EXPECT_TRUE(visible.ok) << visible.error.toStdString();
  EXPECT_LT(elapsed, 1000);
  EXPECT_FALSE(missing.ok);
  QByteArray log;
  // Writing a file makes no event here, so look every few ms.
  for (int i = 0; i < 150 && (log = ReadLog()).count('\n') < 5; ++i) WaitInEventLoop(20, {});
  // Two copies of the script append in either order.
  const QByteArray hidden_args = "--calc\n--hidden\n" + book.toUtf8() + "\n";
  const QByteArray visible_args = "--calc\n" + book.toUtf8() + "\n";
  EXPECT_TRUE(log == hidden_args + visible_args || log == visible_args + hidden_args) << log.toStdString();
}

}  // namespace
}  // namespace zetrin::platform
