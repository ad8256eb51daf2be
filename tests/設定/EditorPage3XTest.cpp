// Page 3 of the simulated editor under Xvfb, driven by xdotool as a user would:
// the list reached by the keyboard and 削除, 追加 with a text that is no date,
// Enter in the date box, then 設定終了 and the file it leaves.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "ProfileFile.h"
#include "ProgramFolder.h"
#include "SettingsNames.h"
#include "SimProgram.h"
#include "XDesktop.h"

namespace zetrin::editor {
namespace {

using zetrin::testing::SimProgram;
using zetrin::testing::WaitFor;
using zetrin::testing::XDesktop;

constexpr int kTwipsPerPixel = 15;  // 1440 twips an inch at the display's 96 dpi

class EditorPage3X : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        GTEST_SKIP() << tool << " is not installed (scripts/deps.sh test installs it)";
    ASSERT_TRUE(editor_.IsValid());
    ASSERT_TRUE(desktop_.StartDisplay());
  }
  void TearDown() override {
    QProcess& p = editor_.Process();
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
      p.kill();
      p.waitForFinished(3000);
    }
  }

  QString X(const QStringList& args) const { return desktop_.X(QStringLiteral("xdotool"), args); }
  // The window of that title, once it is shown.
  QString Window(const QString& title) const {
    QString id;
    WaitFor([&] {
      id = X({"search", "--onlyvisible", "--name", "^" + title + "$"}).section(u'\n', 0, 0);
      return !id.isEmpty();
    }, 15000);
    return id;
  }
  // A click at the middle of a control placed at these twips of the window.
  void ClickAt(const QString& window, int left, int top, int width, int height) const {
    X({"mousemove", "--window", window, QString::number((left + width / 2) / kTwipsPerPixel),
       QString::number((top + height / 2) / kTwipsPerPixel), "click", "1"});
    Settle();
  }
  void Keys(const QStringList& keys) const {
    X(QStringList{"key", "--delay", "50"} + keys);
    Settle();
  }
  void TypeText(const QString& text) const {
    X({"type", "--delay", "30", text});
    Settle();
  }
  static void Settle() { WaitFor([] { return false; }, 400); }

  SimProgram editor_{kEditorFileName};
  XDesktop desktop_;
};

TEST_F(EditorPage3X, DeleteNeedsASelectionAddTellsAndEnterAdds) {
  QStringList lines{"[起動時調整時間]", "時間=30", "[NTPサーバー]", "サーバー0=ntp1", "サーバー1=ntp2",
                    "[休日不在]", "優先=1", "[起動終了時刻]"};
  for (int c = 0; c < settings::kDayClassCount; ++c)
    lines << QStringLiteral("0-%1-0=8:30").arg(c) << QStringLiteral("1-%1-0=17:30").arg(c);
  lines << "[祝日]" << "登録日1=2027/1/11" << "登録日2=2027/2/11";
  ASSERT_TRUE(editor_.WriteSettings(lines));
  ASSERT_TRUE(editor_.SetVirtualNow(QDateTime(QDate(2027, 1, 6), QTime(9, 0))));
  desktop_.PutOnDisplay(editor_);
  editor_.SetVariable("ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS", "1500");
  editor_.Process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
  editor_.Start();
  ASSERT_TRUE(editor_.Started());

  const QString page1 = Window(QStringLiteral("起動設定"));
  ASSERT_FALSE(page1.isEmpty()) << editor_.JournalText().toStdString();
  ClickAt(page1, 8900, 7080, 2000, 600);  // 次へ
  const QString page2 = Window(QStringLiteral("プログラムの時刻指定"));
  ASSERT_FALSE(page2.isEmpty()) << editor_.JournalText().toStdString();
  ClickAt(page2, 7920, 8100, 1500, 420);  // 次へ
  const QString page3 = Window(QStringLiteral("祝日不在設定"));
  ASSERT_FALSE(page3.isEmpty()) << editor_.JournalText().toStdString();

  ClickAt(page3, 240, 120, 900, 300);  // 祝日
  // Into the date box, then back by the keyboard into the list: a current line,
  // none selected. 削除 must leave the list alone.
  ClickAt(page3, 2160, 540, 1770, 330);
  Keys({"shift+Tab"});
  ClickAt(page3, 2160, 1470, 1770, 400);  // 削除

  // A text that is no date, then 追加: the message says why.
  ClickAt(page3, 2160, 540, 1770, 330);
  TypeText(QStringLiteral("4/10/2027"));
  ClickAt(page3, 2160, 990, 1770, 400);  // 追加
  ASSERT_TRUE(WaitFor([&] { return editor_.JournalText().contains("年月日をyyyy/m/dの形式で記入してください"); }, 5000))
      << editor_.JournalText().toStdString();
  WaitFor([] { return false; }, 2000);  // the box closes itself

  // Enter in the box adds, as the button does.
  ClickAt(page3, 2160, 540, 1770, 330);
  Keys({"ctrl+a", "BackSpace"});
  TypeText(QStringLiteral("2027/3/21"));
  Keys({"Return"});

  ClickAt(page3, 2160, 3600, 1770, 440);  // 設定終了
  ASSERT_TRUE(WaitFor([&] { return !editor_.Running(); }, 15000)) << editor_.JournalText().toStdString();
  // The one message of the run is the refused text; 削除 deleted nothing.
  EXPECT_EQ(ProfileImage::ReadFile(editor_.SettingsFile()).SectionLines(settings::kHolidays),
            (QStringList{"登録日1=2027/1/11", "登録日2=2027/2/11", "登録日3=2027/3/21"}))
      << editor_.JournalText().toStdString();
  EXPECT_EQ(editor_.JournalText().count(QStringLiteral("\tmessage\t")), 1) << editor_.JournalText().toStdString();
}

}  // namespace
}  // namespace zetrin::editor
