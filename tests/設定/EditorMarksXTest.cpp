// Page 1 of the simulated editor under Xvfb with a window manager, by real
// clicks and keys (xdotool): a delay typed full-width is what the scheduler
// waits; and run marks: a program's name box selects it, a double-click on a
// start box marks it, a single click only enters the box, 確定 stores, and what
// the file holds afterwards is what the grid showed. Zetrin再起動 with marks not
// stored asks, and No and Yes each do what they say before the running scheduler
// is asked to reload.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include "ProfileFile.h"
#include "ProgramFolder.h"
#include "SettingsNames.h"
#include "SimProgram.h"
#include "SntpResponder.h"
#include "XDesktop.h"
#include "common/LocalInstance.h"

namespace zetrin::editor {
namespace {

namespace s = settings;
using zetrin::testing::AnswerWithVirtualClock;
using zetrin::testing::SimProgram;
using zetrin::testing::SntpResponder;
using zetrin::testing::WaitFor;
using zetrin::testing::XDesktop;

const QString kPage1 = QStringLiteral("起動設定");
const QString kBoxTitle = QStringLiteral("Zetrin設定_121");

// Where page 1 puts its controls, in twips of its client area (15 twips a pixel).
constexpr int kGridLeft = 1260, kGridTop = 570, kCellStep = 585, kClassStep = 570;
constexpr int kCellWidth = 570, kRowHeight = 270;
constexpr int kListLeft = 6060, kListRowStep = 285, kNameWidth = 1680;

QPoint Centre(const QRect& page, int left, int top, int width, int height) {
  return page.topLeft() + QPoint((left + width / 2) / 15, (top + height / 2) / 15);
}
QPoint StartBox(const QRect& page, int day_class, int period) {
  return Centre(page, kGridLeft + period * kCellStep, kGridTop + day_class * kClassStep, kCellWidth, kRowHeight);
}
QPoint NameBox(const QRect& page, int row) {
  return Centre(page, kListLeft, 570 + row * kListRowStep, kNameWidth, kRowHeight);
}
QPoint ManualDelayBox(const QRect& page, int row) { return Centre(page, 12000, 4320 + row * kListRowStep, 840, kRowHeight); }
QPoint Confirm(const QRect& page) { return Centre(page, 120, 5780, 1200, 360); }
QPoint Restart(const QRect& page) { return Centre(page, 10960, 6420, 2000, 480); }
QPoint Finish(const QRect& page) { return Centre(page, 10960, 7080, 2000, 600); }

// The marks of one program as the file holds them: "day-period" of each "1".
QStringList StoredMarks(const QString& file, int program) {
  const ProfileImage image = ProfileImage::ReadFile(file);
  QStringList marked;
  for (int c = 0; c < s::kDayClassCount; ++c)
    for (int p = 0; p < s::kPeriodCount; ++p)
      if (image.Value(s::kAutoRunPlan, s::AutoRunPlanKey(program, c, p)) == QLatin1String("1"))
        marked << QStringLiteral("%1-%2").arg(c).arg(p);
  return marked;
}

class EditorMarksX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const QStringList missing = XDesktop::MissingTools(true); !missing.isEmpty())
      GTEST_SKIP() << missing.join(' ').toStdString() << " missing (scripts/deps.sh test installs them)";
    if (!QFile::exists(QStringLiteral(ZETRIN_SIM_DIR "/") + kEditorFileName) ||
        !QFile::exists(QStringLiteral(ZETRIN_SIM_DIR "/") + kSchedulerFileName))
      GTEST_SKIP() << "the simulated programs are not built";
    ASSERT_TRUE(editor_.IsValid());
    ASSERT_TRUE(responder_.IsListening());
    ASSERT_TRUE(responder2_.IsListening());
    ASSERT_TRUE(desktop_.StartDisplay());
    ASSERT_TRUE(desktop_.StartWindowManager());
    // A Wednesday morning, far from the 22:00 end of every day.
    ASSERT_TRUE(editor_.SetVirtualNow(QDateTime(QDate(2027, 1, 6), QTime(10, 0))));
    AnswerWithVirtualClock(responder_, editor_.ClockOffsetMs());
    AnswerWithVirtualClock(responder2_, editor_.ClockOffsetMs());
    editor_.SetNtpPort(responder_.Port());
    QStringList lines{"[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1", "サーバー1=127.0.0.2",
                      "[タスクトレイ]", "アイコン表示=0", "[休日不在]", "優先=1", "[起動終了時刻]"};
    for (int c = 0; c < s::kDayClassCount; ++c)
      lines << QStringLiteral("0-%1-0=8:30").arg(c) << QStringLiteral("1-%1-0=22:00").arg(c);
    lines << "[自動実行時プログラム]" << "プログラム名0=日報" << "パス0=/opt/office/daily.exe" << "遅延0=0"
          << "プログラム名1=バックアップ" << "パス1=/opt/office/backup.exe" << "遅延1=0";
    lines_ = lines;
    ASSERT_TRUE(editor_.WriteSettings(lines));
    const QProcessEnvironment env = desktop_.Environment();
    for (const char* name : {"DISPLAY", "HOME", "XDG_CONFIG_HOME"})
      editor_.SetVariable(QString::fromLatin1(name), env.value(QString::fromLatin1(name)));
    editor_.SetVariable("QT_QPA_PLATFORM", "xcb");
    editor_.SetVariable("QT_ENABLE_HIGHDPI_SCALING", "0");
    editor_.SetVariable("ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS", "-1");
    editor_.SetVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + editor_.FilePath("no-bus"));
  }
  void TearDown() override {
    if (scheduler_.state() != QProcess::NotRunning) {
      platform::LocalInstanceService probe(editor_.RuntimeDir());
      if (probe.IsRunning(kSchedulerTitle)) probe.RequestClose(kSchedulerTitle, 10000);
      if (!scheduler_.waitForFinished(10000)) scheduler_.kill();
      scheduler_.waitForFinished(3000);
    }
  }

  // The simulated scheduler from the editor's own folder, without a display: the
  // one Zetrin再起動 asks to reload.
  void StartScheduler() {
    const QString program = editor_.FilePath(kSchedulerFileName);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZETRIN_SIM_DIR "/") + kSchedulerFileName, program));
    QProcessEnvironment env = editor_.Environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS", "500");
    env.remove("DISPLAY");
    scheduler_.setProcessEnvironment(env);
    scheduler_.setWorkingDirectory(editor_.Folder());
    scheduler_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    scheduler_.start(program, {});
    ASSERT_TRUE(scheduler_.waitForStarted(5000));
    platform::LocalInstanceService probe(editor_.RuntimeDir());
    ASSERT_TRUE(WaitFor([&] { return probe.IsRunning(kSchedulerTitle); }, 30000)) << editor_.JournalText().toStdString();
  }

  QRect LaunchAtPage1() {
    editor_.Process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor_.Start();
    EXPECT_TRUE(editor_.Started(5000));
    const auto id = desktop_.WaitWindow(kPage1, 30000);
    if (!id) return {};
    page_id_ = *id;
    QThread::msleep(500);
    return desktop_.Geometry(*id);
  }
  void Click(QPoint p) {
    desktop_.ClickAt(p);
    QThread::msleep(300);
  }
  void DoubleClick(QPoint p) {
    desktop_.Xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
    QThread::msleep(150);
    desktop_.Xdotool({"click", "--repeat", "2", "--delay", "120", "1"});
    QThread::msleep(300);
  }
  // A picture of the page for whoever looks at the run (kept only when asked for).
  void Picture(const QString& id, const QString& name) {
    const QString dir = qEnvironmentVariable("ZETRIN_TEST_PICTURE_DIR");
    if (!dir.isEmpty()) desktop_.Picture(id, QDir(dir).filePath(name));
  }
  // The editor's boxes so far, in order.
  QStringList Boxes() const {
    QStringList texts;
    for (const auto& line : editor_.Journal())
      if (line.program == kEditorFileName && line.event == QLatin1String("message")) texts << line.details.join(' ');
    return texts;
  }

  SimProgram editor_{kEditorFileName};
  SntpResponder responder_;
  // Two hosts that agree: the editor has nothing to say about the servers, and
  // the restarted scheduler needs no notice.
  SntpResponder responder2_{QHostAddress(QStringLiteral("127.0.0.2")), responder_.Port()};
  XDesktop desktop_;
  QProcess scheduler_;
  QString page_id_;
  QStringList lines_;  // the settings file as SetUp writes it
};

TEST_F(EditorMarksX, ClickedMarksAreStoredAndSaved) {
  const QRect page = LaunchAtPage1();
  ASSERT_FALSE(page.isEmpty()) << editor_.JournalText().toStdString();
  // A double-click with no program selected marks nothing.
  DoubleClick(StartBox(page, 4, 0));

  Click(NameBox(page, 0));  // 日報
  DoubleClick(StartBox(page, 0, 0));
  DoubleClick(StartBox(page, 2, 0));
  DoubleClick(StartBox(page, 3, 0));
  DoubleClick(StartBox(page, 3, 0));  // twice: marked and unmarked again
  Click(StartBox(page, 1, 0));        // a click only enters the box
  Picture(page_id_, "marks-daily.png");
  Click(Confirm(page));

  Click(NameBox(page, 1));  // バックアップ: the grid shows its own marks, none
  DoubleClick(StartBox(page, 1, 0));
  DoubleClick(StartBox(page, 5, 0));
  Picture(page_id_, "marks-backup.png");
  Click(Confirm(page));

  Click(Finish(page));  // 設定終了
  ASSERT_TRUE(editor_.Process().waitForFinished(15000)) << Boxes().join(" | ").toStdString();
  EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(" | ").toStdString();
  EXPECT_EQ(StoredMarks(editor_.SettingsFile(), 0), (QStringList{"0-0", "2-0"}));
  EXPECT_EQ(StoredMarks(editor_.SettingsFile(), 1), (QStringList{"1-0", "5-0"}));
  EXPECT_EQ(ProfileImage::ReadFile(editor_.SettingsFile()).Value(s::kAutoRunPlan, s::AutoRunPlanKey(0, 1, 0)), "0");
}

// A key typed right after the double-click that marks a box goes where the
// cursor was, so it cannot type over part of the time: the box refuses the text
// it makes, and once the key is taken back Monday still starts at 8:30.
TEST_F(EditorMarksX, AKeyTypedAfterTheMarkingDoubleClickChangesNoTimeUnseen) {
  const QRect page = LaunchAtPage1();
  ASSERT_FALSE(page.isEmpty()) << editor_.JournalText().toStdString();
  Click(NameBox(page, 0));  // 日報
  DoubleClick(StartBox(page, 0, 0));
  desktop_.Type("9");
  QThread::msleep(300);
  Picture(page_id_, "marks-typed-after-double-click.png");
  Click(Confirm(page));
  auto box = desktop_.WaitWindow(kBoxTitle, 15000);
  ASSERT_TRUE(box) << "the typed key made a time the box takes: " << Boxes().join(" | ").toStdString();
  EXPECT_EQ(Boxes(), QStringList{"h:mm 形式で記入してください"});
  desktop_.Key("Return");
  ASSERT_TRUE(desktop_.WaitGone(kBoxTitle, 10000));
  QThread::msleep(300);
  desktop_.Key("BackSpace");
  QThread::msleep(200);
  Click(Confirm(page));
  Click(Finish(page));
  ASSERT_TRUE(editor_.Process().waitForFinished(15000)) << Boxes().join(" | ").toStdString();
  EXPECT_EQ(Boxes().size(), 1) << Boxes().join(" | ").toStdString();
  const ProfileImage saved = ProfileImage::ReadFile(editor_.SettingsFile());
  EXPECT_EQ(saved.Value(s::kStartEndTimes, s::StartEndKey(0, 0, 0)), "8:30");
  EXPECT_EQ(StoredMarks(editor_.SettingsFile(), 0), QStringList{"0-0"});
}

// A delay typed with a full-width digit, as a Japanese input method gives it, is
// stored half-width, and the scheduler on the saved file waits the seconds the
// box showed between the manual list's two programs.
TEST_F(EditorMarksX, AFullWidthDelayIsTheDelayTheSchedulerWaits) {
  ASSERT_TRUE(editor_.WriteScript("one.exe", "#!/bin/sh\nexit 0\n"));
  ASSERT_TRUE(editor_.WriteScript("two.exe", "#!/bin/sh\nexit 0\n"));
  ASSERT_TRUE(editor_.WriteSettings(lines_ + QStringList{"[手動実行時プログラム]", "プログラム名0=一",
                                                         "パス0=" + editor_.FilePath("one.exe"), "遅延0=0",
                                                         "プログラム名1=二", "パス1=" + editor_.FilePath("two.exe"),
                                                         "遅延1=0"}));
  const QRect page = LaunchAtPage1();
  ASSERT_FALSE(page.isEmpty()) << editor_.JournalText().toStdString();
  Click(ManualDelayBox(page, 0));
  // xdotool maps a character the keyboard lacks onto a spare key first, and the
  // first key after a new mapping can be lost: the second typing replaces the first.
  for (int i = 0; i < 2; ++i) {
    desktop_.Key("ctrl+a");
    desktop_.Type(QStringLiteral("４"));
    QThread::msleep(200);
  }
  QThread::msleep(300);
  Picture(page_id_, "full-width-delay.png");
  Click(Finish(page));
  ASSERT_TRUE(editor_.Process().waitForFinished(15000)) << Boxes().join(" | ").toStdString();
  EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(" | ").toStdString();
  EXPECT_EQ(ProfileImage::ReadFile(editor_.SettingsFile()).Value(s::kManualPrograms, s::ProgramDelayKey(0)), "4");

  // Switched on by hand on Wednesday morning: the manual list runs.
  StartScheduler();
  std::vector<QDateTime> started;
  const auto starts = [&] {
    started.clear();
    for (const auto& line : editor_.Journal())
      if (line.program == kSchedulerFileName && line.event == QLatin1String("start")) started.push_back(line.at);
    return started.size() >= 2;
  };
  ASSERT_TRUE(WaitFor(starts, 60000)) << editor_.JournalText().toStdString();
  EXPECT_EQ(started[0].secsTo(started[1]), 4) << editor_.JournalText().toStdString();
}

TEST_F(EditorMarksX, RestartWithMarksNotStoredAsksAndDoesWhatTheAnswerSays) {
  StartScheduler();
  const QRect page = LaunchAtPage1();
  ASSERT_FALSE(page.isEmpty()) << editor_.JournalText().toStdString();
  const QString question = QStringLiteral(
      "「日報」の実行予定 (緑の欄) が確定されていません。\\n  Yes = 確定します。\\n  No = 変更を捨てます。");
  const QString reloaded = QStringLiteral("動作中のZetrin起動終了に設定を読み込み直させました。");

  Click(NameBox(page, 0));
  DoubleClick(StartBox(page, 4, 0));  // Friday, not stored
  Click(Restart(page));
  auto box = desktop_.WaitWindow(kBoxTitle, 15000);
  ASSERT_TRUE(box) << editor_.JournalText().toStdString();
  Picture(*box, "restart-question.png");
  EXPECT_EQ(Boxes(), QStringList{question});
  desktop_.Key("alt+n");  // いいえ
  // The marks are dropped, the page saved as it is and the scheduler asked to reload.
  ASSERT_TRUE(WaitFor([&] { return Boxes().contains(reloaded); }, 70000)) << Boxes().join(" | ").toStdString();
  EXPECT_EQ(StoredMarks(editor_.SettingsFile(), 0), QStringList{});
  box = desktop_.WaitWindow(kBoxTitle, 10000);
  ASSERT_TRUE(box);
  desktop_.Key("Return");
  ASSERT_TRUE(desktop_.WaitGone(kBoxTitle, 10000));
  QThread::msleep(500);
  Picture(page_id_, "restart-after-no.png");

  // The same again, and Yes: stored, saved, reloaded.
  DoubleClick(StartBox(page, 4, 0));
  Click(Restart(page));
  box = desktop_.WaitWindow(kBoxTitle, 15000);
  ASSERT_TRUE(box) << editor_.JournalText().toStdString();
  EXPECT_EQ(Boxes().count(question), 2);
  desktop_.Key("Return");  // はい is the default button
  ASSERT_TRUE(WaitFor([&] { return Boxes().count(reloaded) == 2; }, 70000)) << Boxes().join(" | ").toStdString();
  EXPECT_EQ(StoredMarks(editor_.SettingsFile(), 0), QStringList{"4-0"});
  box = desktop_.WaitWindow(kBoxTitle, 10000);
  ASSERT_TRUE(box);
  desktop_.Key("Return");
  ASSERT_TRUE(desktop_.WaitGone(kBoxTitle, 10000));

  // Nothing is pending now: 設定終了 ends without a question.
  Click(Finish(page));
  ASSERT_TRUE(editor_.Process().waitForFinished(15000)) << Boxes().join(" | ").toStdString();
  EXPECT_EQ(Boxes().size(), 4) << Boxes().join(" | ").toStdString();
  EXPECT_EQ(scheduler_.state(), QProcess::Running);
  int reloads = 0;
  for (const auto& line : editor_.History()) reloads += line.event == QLatin1String("reload");
  EXPECT_EQ(reloads, 2);
}

}  // namespace
}  // namespace zetrin::editor
