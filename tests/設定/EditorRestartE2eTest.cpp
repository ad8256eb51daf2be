// "Zetrin再起動" between real processes: the simulated scheduler runs from the
// editor's folder; the editor module, on the simulated platform, closes it and
// starts it again. The environment of this process is the simulated system's,
// so this test has a program of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "EditorModule.h"
#include "ProfileFile.h"
#include "ProgramFolder.h"
#include "SntpResponder.h"
#include "common/LocalInstance.h"

namespace zetrin::editor {
namespace {

using zetrin::testing::SntpResponder;

bool WaitFor(const std::function<bool()>& pred, int timeout_ms) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < timeout_ms) {
    if (pred()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return pred();
}

QStringList JournalEvents(const QString& path, const QString& program) {
  QFile f(path);
  QStringList events;
  if (!f.open(QIODevice::ReadOnly)) return events;
  for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList fields = line.split('\t');
    if (fields.size() >= 3 && fields[1] == program) events << fields.mid(2).join(' ');
  }
  return events;
}

TEST(EditorRestartEndToEnd, ClosesTheRunningSchedulerAndStartsANewOne) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path();
  const QString scheduler = QDir(folder).filePath(kSchedulerFileName);
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZETRIN_SIM_DIR "/Zetrin_121"), scheduler));
  QFile::setPermissions(scheduler, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString runtime = QDir(folder).filePath("runtime");
  ASSERT_TRUE(QDir(folder).mkdir("runtime"));
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // A Wednesday morning on the virtual clock, far from any end time.
  const QDateTime virtual_start(QDate(2027, 1, 6), QTime(10, 0));
  const qint64 offset_ms = QDateTime::currentDateTimeUtc().msecsTo(virtual_start.toUTC());
  QFile clock(QDir(folder).filePath("clock"));
  ASSERT_TRUE(clock.open(QIODevice::WriteOnly));
  clock.write(QByteArray::number(offset_ms) + "\n");
  clock.close();
  SntpResponder responder;
  ASSERT_TRUE(responder.IsListening());
  responder.on_request = [&](const QHostAddress&, quint16) {
    const QDateTime now = QDateTime::currentDateTimeUtc().addMSecs(offset_ms);
    responder.SetDefaultReply({SntpResponder::AnswerBytes(SntpResponder::NtpSeconds(now)), 0, -1});
  };

  const QString settings = QDir(folder).filePath(settings::kFileName);
  QFile file(settings);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(EncodeCp932(QStringList{"[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1",
                                     "サーバー1=127.0.0.1", "[タスクトレイ]", "アイコン表示=0",
                                     "[起動終了時刻]", "0-2-0=8:30", "1-2-0=22:00", "0-3-0=8:30",
                                     "1-3-0=22:00", "[休日不在]", "優先=1"}
                             .join("\r\n") +
                         "\r\n"));
  file.close();

  // Both the first scheduler and the one the editor starts inherit these.
  const QString journal = QDir(folder).filePath("journal");
  qputenv("TZ", "Asia/Tokyo");
  qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
  qputenv("ZETRIN_SIM_CLOCK", QDir(folder).filePath("clock").toLocal8Bit());
  qputenv("ZETRIN_SIM_JOURNAL", journal.toLocal8Bit());
  qputenv("ZETRIN_SIM_NTP_PORT", QByteArray::number(responder.Port()));
  qputenv("ZETRIN_SIM_NTP_LOCAL_PORT", "0");
  qputenv("ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS", "500");
  qputenv("QT_QPA_PLATFORM", "offscreen");

  QProcess first;
  first.setWorkingDirectory(folder);
  first.start(scheduler, {});
  ASSERT_TRUE(first.waitForStarted(10000));
  platform::LocalInstanceService probe(runtime);
  // Whatever fails below, no scheduler is left running.
  struct CloseAtEnd {
    platform::LocalInstanceService& probe;
    ~CloseAtEnd() {
      if (probe.IsRunning(kSchedulerTitle)) probe.RequestClose(kSchedulerTitle, 10000);
    }
  } close_at_end{probe};
  // Running: it holds its title and has set the clock from the responder.
  ASSERT_TRUE(WaitFor([&] { return probe.IsRunning(kSchedulerTitle) && responder.Requests() >= 1; }, 30000));
  const int requests_before = responder.Requests();

  auto platform = CreatePlatform(kEditorFileName);
  EditorModule module(*platform, folder);
  module.Form1Load();
  EXPECT_TRUE(module.page1.Command3Enabled);
  module.page1.Text1[TimeBoxIndex(1, 2, 0)] = QStringLiteral("21:00");
  module.Command3Click();

  EXPECT_EQ(first.state(), QProcess::NotRunning) << "the first scheduler is still running";
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(ReadProfileString(settings, settings::kStartEndTimes, settings::EndKey(2, 0)), "21:00");
  const QStringList editor_events = JournalEvents(journal, kEditorFileName);
  EXPECT_TRUE(editor_events.contains("start " + scheduler)) << editor_events.join(" | ").toStdString();

  // The new copy claims the title, asks for the time again and sets the clock.
  EXPECT_TRUE(WaitFor([&] { return probe.IsRunning(kSchedulerTitle); }, 30000));
  auto clock_sets_after_exit = [&] {
    const QStringList events = JournalEvents(journal, kSchedulerFileName);
    const qsizetype exit_at = events.indexOf("exit");
    int sets = 0;
    for (qsizetype i = exit_at + 1; exit_at >= 0 && i < events.size(); ++i)
      sets += events[i].startsWith("set-utc");
    return sets;
  };
  EXPECT_TRUE(WaitFor([&] { return clock_sets_after_exit() >= 1; }, 30000))
      << JournalEvents(journal, kSchedulerFileName).join(" | ").toStdString();
  EXPECT_GT(responder.Requests(), requests_before);
  EXPECT_EQ(JournalEvents(journal, kSchedulerFileName).count("exit"), 1);

  // The new scheduler goes as the old one did.
  EXPECT_TRUE(probe.RequestClose(kSchedulerTitle, 10000));
  EXPECT_FALSE(probe.IsRunning(kSchedulerTitle));
}

TEST(EditorSingleCopy, ASecondEditorEndsAtOnceWithoutATrace) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path();
  const QString editor = QDir(folder).filePath(kEditorFileName);
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZETRIN_SIM_DIR "/Zetrin設定_121"), editor));
  QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZETRIN_TEST_DATA_DIR "/設定/fixtures/editor.ini"),
                          QDir(folder).filePath(settings::kFileName)));
  const QString runtime = QDir(folder).filePath("runtime");
  ASSERT_TRUE(QDir(folder).mkdir("runtime"));
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime);
  env.insert("ZETRIN_SIM_JOURNAL", QDir(folder).filePath("journal"));
  env.insert("ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS", "500");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess first, second;
  first.setProcessEnvironment(env);
  second.setProcessEnvironment(env);
  first.start(editor, {});
  ASSERT_TRUE(first.waitForStarted(10000));
  platform::LocalInstanceService probe(runtime);
  ASSERT_TRUE(WaitFor([&] { return probe.IsRunning(kEditorFileName); }, 10000));

  second.start(editor, {});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_TRUE(JournalEvents(QDir(folder).filePath("journal"), kEditorFileName).isEmpty());
  first.kill();
  first.waitForFinished(5000);
}

}  // namespace
}  // namespace zetrin::editor
