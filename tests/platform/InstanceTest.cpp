// The single copy and the close request between real processes.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>

#include "common/EventLoopWait.h"
#include "common/LocalInstance.h"

namespace zetrin::platform {
namespace {

const QString kTitle = QStringLiteral("Zetrin起動終了");

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(runtime_.isValid()); }
  void TearDown() override {
    for (auto& p : helpers_) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(2000);
      }
    }
  }

  // Starts the helper and returns it once it has printed its first line.
  QProcess* StartHelper(const QString& title, int handler_ms, int linger_ms, QByteArray* first_line) {
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral(ZETRIN_INSTANCE_HELPER),
             {runtime_.path(), title, QString::number(handler_ms), QString::number(linger_ms)});
    p->waitForStarted(5000);
    while (!p->canReadLine() && p->waitForReadyRead(5000)) {
    }
    *first_line = p->readLine().trimmed();
    helpers_.push_back(std::move(p));
    return helpers_.back().get();
  }

  QTemporaryDir runtime_;
  std::vector<std::unique_ptr<QProcess>> helpers_;
};

TEST_F(InstanceTest, SecondCopyIsRefusedAndCloseWaitsUntilTheOtherHasEnded) {
  QByteArray line;
  QProcess* holder = StartHelper(kTitle, 300, 300, &line);
  ASSERT_EQ(line, "claimed");
  EXPECT_TRUE(QFileInfo(runtime_.filePath(kTitle)).exists());

  LocalInstanceService editor(runtime_.path());
  EXPECT_TRUE(editor.IsRunning(kTitle));
  EXPECT_FALSE(editor.ClaimSingleCopy(kTitle));
  EXPECT_FALSE(editor.IsRunning(QStringLiteral("別のタイトル")));

  QProcess* second = StartHelper(kTitle, 0, 0, &line);
  EXPECT_EQ(line, "busy");
  ASSERT_TRUE(second->waitForFinished(5000));
  EXPECT_EQ(second->exitCode(), 3);

  const std::int64_t start = MonotonicNowMs();
  EXPECT_TRUE(editor.RequestClose(kTitle, 5000));
  const std::int64_t took = MonotonicNowMs() - start;
  // The handler's 300 ms and the 300 ms the holder lingers before it lets go.
  EXPECT_GE(took, 550);
  EXPECT_LT(took, 3000);
  EXPECT_FALSE(editor.IsRunning(kTitle));

  // The wait above ran the event loop, which may already have seen it finish.
  if (holder->state() != QProcess::NotRunning) {
    ASSERT_TRUE(holder->waitForFinished(2000));
  }
  EXPECT_EQ(holder->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(holder->exitCode(), 0);
  EXPECT_EQ(holder->readAll(), QByteArray("handled\nexiting\n"));

  // The name is free again for the restarted program.
  EXPECT_TRUE(editor.ClaimSingleCopy(kTitle));
  LocalInstanceService other(runtime_.path());
  EXPECT_TRUE(other.IsRunning(kTitle));
  EXPECT_FALSE(other.ClaimSingleCopy(kTitle));
}

TEST_F(InstanceTest, SocketLeftByAKilledCopyIsClaimedAndAnswers) {
  QByteArray line;
  QProcess* crashed = StartHelper(kTitle, 0, 0, &line);
  ASSERT_EQ(line, "claimed");
  ::kill(static_cast<pid_t>(crashed->processId()), SIGKILL);
  ASSERT_TRUE(crashed->waitForFinished(2000));
  ASSERT_TRUE(QFileInfo(runtime_.filePath(kTitle)).exists());  // left behind

  LocalInstanceService scheduler(runtime_.path());
  EXPECT_FALSE(scheduler.IsRunning(kTitle));
  ASSERT_TRUE(scheduler.ClaimSingleCopy(kTitle));
  int handled = 0;
  scheduler.SetCloseRequestHandler([&] { ++handled; });

  // Both ends in one process: the answer needs the handler to have run, and the
  // sender then waits in vain for us to let go, until its timeout.
  LocalInstanceService editor(runtime_.path());
  const std::int64_t start = MonotonicNowMs();
  EXPECT_TRUE(editor.RequestClose(kTitle, 300));
  EXPECT_EQ(handled, 1);
  EXPECT_GE(MonotonicNowMs() - start, 300);
}

TEST_F(InstanceTest, CloseRequestFailsWhenNothingHoldsTheTitleOrNoAnswerComes) {
  LocalInstanceService editor(runtime_.path());
  std::int64_t start = MonotonicNowMs();
  EXPECT_FALSE(editor.RequestClose(kTitle, 2000));
  EXPECT_LT(MonotonicNowMs() - start, 200);

  QByteArray line;
  StartHelper(kTitle, 3000, 0, &line);
  ASSERT_EQ(line, "claimed");
  start = MonotonicNowMs();
  EXPECT_FALSE(editor.RequestClose(kTitle, 300));
  const std::int64_t took = MonotonicNowMs() - start;
  EXPECT_GE(took, 300);
  EXPECT_LT(took, 1000);
}

// Requests other than close: the answer may come long after the request, a copy
// that does not handle one says so at once, and one that ends while the sender
// waits counts as not running.
TEST_F(InstanceTest, RequestsAreAnsweredWhenTheHolderSaysSo) {
  LocalInstanceService sender(runtime_.path());
  EXPECT_EQ(sender.SendRequest(kTitle, InstanceRequest::kReload, 2000), RequestOutcome::kNotRunning);

  auto holder = std::make_unique<LocalInstanceService>(runtime_.path());
  ASSERT_TRUE(holder->ClaimSingleCopy(kTitle));
  // No handler for the panel yet.
  std::int64_t start = MonotonicNowMs();
  EXPECT_EQ(sender.SendRequest(kTitle, InstanceRequest::kOpenPanel, 5000), RequestOutcome::kFailed);
  EXPECT_LT(MonotonicNowMs() - start, 2000);

  enum class Then { kDone, kFailed, kNever, kEnd } then = Then::kDone;
  int reloads = 0;
  holder->SetRequestHandler(InstanceRequest::kReload, [&](InstanceService::Answer answer) {
    ++reloads;
    QTimer::singleShot(300, [&, answer] {
      if (then == Then::kDone) answer(true);
      if (then == Then::kFailed) answer(false);
      if (then == Then::kEnd) holder.reset();
    });
  });
  start = MonotonicNowMs();
  EXPECT_EQ(sender.SendRequest(kTitle, InstanceRequest::kReload, 5000), RequestOutcome::kDone);
  EXPECT_GE(MonotonicNowMs() - start, 250);
  then = Then::kFailed;
  EXPECT_EQ(sender.SendRequest(kTitle, InstanceRequest::kReload, 5000), RequestOutcome::kFailed);
  then = Then::kNever;
  start = MonotonicNowMs();
  EXPECT_EQ(sender.SendRequest(kTitle, InstanceRequest::kReload, 800), RequestOutcome::kNoAnswer);
  EXPECT_GE(MonotonicNowMs() - start, 800);
  then = Then::kEnd;
  EXPECT_EQ(sender.SendRequest(kTitle, InstanceRequest::kReload, 5000), RequestOutcome::kNotRunning);
  EXPECT_EQ(reloads, 4);
  EXPECT_FALSE(sender.IsRunning(kTitle));
}

// The run folder comes from the user id, never from the environment, and is
// never one that somebody else could have put there.
TEST(UserRuntimeDir, IsAPrivateFolderOfOurOwnBeforeAndAfterTheLogOn) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString uid = QString::number(::geteuid());
  const QString own = root.filePath("tmp/zetrin-" + uid);

  // No login session: a folder of our own, made private.
  qputenv("XDG_RUNTIME_DIR", root.filePath("elsewhere").toUtf8());
  EXPECT_EQ(UserRuntimeDir(root.path()), own);
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Left wider by an earlier run of ours: narrowed.
  ::chmod(QFile::encodeName(own).constData(), 0755);
  EXPECT_EQ(UserRuntimeDir(root.path()), own);
  ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Still the same once logind has made the session's folder: a copy started
  // before the log-on holds its lock there, and one started after must meet it.
  const QString session = root.filePath("run/user/" + uid);
  ASSERT_TRUE(QDir().mkpath(session));
  ::chmod(QFile::encodeName(session).constData(), 0700);
  EXPECT_EQ(UserRuntimeDir(root.path()), own);
  qunsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(UserRuntimeDir(root.path()), own);

  // A link in place of our own folder is neither followed nor used.
  ASSERT_TRUE(QDir(own).removeRecursively());
  ASSERT_TRUE(QDir().mkpath(root.filePath("target")));
  ::chmod(QFile::encodeName(root.filePath("target")).constData(), 0755);
  ASSERT_EQ(::symlink(QFile::encodeName(root.filePath("target")).constData(), QFile::encodeName(own).constData()), 0);
  EXPECT_EQ(UserRuntimeDir(root.path()), QString());
  ASSERT_EQ(::lstat(QFile::encodeName(root.filePath("target")).constData(), &st), 0);
  EXPECT_NE(st.st_mode & 0777, 0700u) << "the link's target was changed";
}

}  // namespace
}  // namespace zetrin::platform
