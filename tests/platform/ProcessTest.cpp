// Real child processes through pidfds: the right one ends, ended ones are seen as
// ended, and none stays behind as a zombie.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/EventLoopWait.h"
#include "common/PidfdProcess.h"

namespace zetrin::platform {
namespace {

// A zombie keeps /proc/<pid>; a reaped child does not.
bool ProcExists(std::int64_t pid) { return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }

bool WaitGone(std::int64_t pid) {
  return WaitInEventLoop(3000, [pid] { return !ProcExists(pid); });
}

QString ProcStatField(std::int64_t pid, int field) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QString stat = QString::fromLatin1(f.readAll());
  // Fields after the command name, which is in parentheses and may hold spaces.
  const QStringList rest = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
  return rest.value(field - 3);
}

TEST(PidfdProcessTest, TerminatesTheRightOneOfTwoCopies) {
  Status status;
  auto first = SpawnProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, &status);
  auto second = SpawnProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, &status);
  ASSERT_TRUE(first && second) << status.error.toStdString();
  ASSERT_NE(first->Pid(), second->Pid());
  const std::int64_t second_pid = second->Pid();

  EXPECT_TRUE(second->TerminateAndClose().ok);
  EXPECT_FALSE(second->IsOpen());
  EXPECT_FALSE(second->IsRunning());
  EXPECT_TRUE(WaitGone(second_pid));
  EXPECT_TRUE(first->IsRunning());
  EXPECT_TRUE(ProcExists(first->Pid()));

  const std::int64_t first_pid = first->Pid();
  EXPECT_TRUE(first->TerminateAndClose().ok);
  EXPECT_TRUE(WaitGone(first_pid));
}

TEST(PidfdProcessTest, OneThatIgnoresTheEndRequestIsKilledAfterTheGrace) {
  Status status;
  auto p = SpawnProcess(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec sleep 60")}, &status);
  ASSERT_TRUE(p) << status.error.toStdString();
  const std::int64_t pid = p->Pid();
  // Once it runs sleep, SIGTERM is ignored for sure.
  const auto comm = [pid] {
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
  };
  ASSERT_TRUE(WaitInEventLoop(5000, [&] { return comm() == QLatin1String("sleep"); }));

  QElapsedTimer took;
  took.start();
  EXPECT_TRUE(p->TerminateAndClose().ok);
  EXPECT_LT(took.elapsed(), 1000);  // the caller does not wait out the grace
  EXPECT_FALSE(p->IsOpen());
  WaitInEventLoop(1000, {});
  EXPECT_TRUE(ProcExists(pid));  // SIGTERM alone did not end it
  EXPECT_TRUE(WaitInEventLoop(PidfdProcess::kTerminateGraceMs + 10000, [pid] { return !ProcExists(pid); }));
}

TEST(PidfdProcessTest, EndedProcessIsNotRunningAndTerminatingItIsHarmless) {
  Status status;
  auto p = SpawnProcess(QStringLiteral("/bin/true"), {}, &status);
  ASSERT_TRUE(p) << status.error.toStdString();
  EXPECT_TRUE(WaitInEventLoop(3000, [&] { return !p->IsRunning(); }));
  EXPECT_TRUE(p->IsOpen());
  EXPECT_TRUE(WaitGone(p->Pid()));
  EXPECT_TRUE(p->TerminateAndClose().ok);
  EXPECT_FALSE(p->IsOpen());
}

TEST(PidfdProcessTest, DroppedHandleLeavesNoZombie) {
  Status status;
  std::int64_t pid = 0;
  {
    auto p = SpawnProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.2")}, &status);
    ASSERT_TRUE(p) << status.error.toStdString();
    pid = p->Pid();
  }
  EXPECT_TRUE(ProcExists(pid));
  EXPECT_TRUE(WaitGone(pid));
}

TEST(PidfdProcessTest, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("args"));
  Status status;
  // The shell here is the program itself; the words after "sh" are its $@ and
  // must arrive untouched, with spaces, quotes and shell syntax.
  auto p = SpawnProcess(QStringLiteral("sh"),
                        {QStringLiteral("-c"), QStringLiteral("printf '%s|' \"$@\" > \"$0\""), out,
                         QStringLiteral("a b"), QStringLiteral("$HOME"), QStringLiteral(";"),
                         QStringLiteral("日本語 \"q\"")},
                        &status);
  ASSERT_TRUE(p) << status.error.toStdString();
  ASSERT_TRUE(WaitInEventLoop(3000, [&] { return !p->IsRunning(); }));
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("a b|$HOME|;|日本語 \"q\"|"));
}

TEST(PidfdProcessTest, ChildHasItsOwnSessionAndNullStdio) {
  Status status;
  auto p = SpawnProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, &status);
  ASSERT_TRUE(p) << status.error.toStdString();
  EXPECT_EQ(ProcStatField(p->Pid(), 6), QString::number(p->Pid()));  // session id
  for (int fd : {0, 1, 2}) {
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(p->Pid()).arg(fd)).symLinkTarget(),
              QStringLiteral("/dev/null"));
  }
  p->TerminateAndClose();
}

TEST(PidfdProcessTest, StartFailuresAreJapaneseTexts) {
  QTemporaryDir dir;
  const QString not_executable = dir.filePath(QStringLiteral("plain.txt"));
  QFile f(not_executable);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  struct Case {
    const char* name;
    QString program;
    const char* reason;
  };
  const Case cases[] = {
      {"missing", QStringLiteral("/no/such/program"), "ファイルがありません"},
      {"not executable", not_executable, "実行する権限がありません"},
      {"empty", QString(), "ファイルがありません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status status;
    EXPECT_FALSE(SpawnProcess(c.program, {}, &status));
    EXPECT_FALSE(status.ok);
    EXPECT_TRUE(status.error.startsWith(QStringLiteral("プログラムを起動できませんでした: "))) << status.error.toStdString();
    EXPECT_TRUE(status.error.contains(QString::fromUtf8(c.reason))) << status.error.toStdString();
  }
}

}  // namespace
}  // namespace zetrin::platform
