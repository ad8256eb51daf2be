// What the pages show on top of their own controls, on the offscreen platform: a
// box that refuses without a message says why while it holds the focus, and
// long names and paths show their beginning.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "DesktopHabits.h"
#include "EditorModule.h"
#include "EditorWidgets.h"
#include "EditorWindows.h"
#include "FakePlatform.h"
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "ProfileFile.h"
#include "TestFiles.h"

namespace zetrin::editor {
namespace {

namespace s = settings;
using zetrin::testing::FakePlatform;

// Has to be wider than the path box on page 1, which LongNamesAndPathsShowTheirBeginning asserts
// before it relies on it. SetUp puts it in the settings as パス0.
const QString kLongPath =
    QStringLiteral("/srv/共有/業務/月次処理/集計ツール/バージョン2027/起動用スクリプト/run-monthly-report.sh");
// Takes the place of program 2's short name 集計, so that the label on page 2 cannot show it whole.
const QString kLongName = QStringLiteral("月次売上集計と前年同月比較レポートの作成");

// Runs the real module and pages in this process against a fake platform, each test on its own
// temporary copy of the settings. Pages are reached with Open, not by clicking through the earlier
// ones.
class EditorPageHabits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = QDir(dir_.path()).filePath(s::kFileName);
    QString text = DecodeCp932(zetrin::testing::ReadBytes(QStringLiteral(ZETRIN_TEST_DATA_DIR "/設定/fixtures/editor.ini")));
    // QString::replace does nothing when its text is absent, so a changed fixture has to stop here
    // instead of leaving the short texts in place.
    ASSERT_TRUE(text.contains("パス0=/usr/bin/thunderbird") && text.contains("プログラム名2=集計"));
    text.replace("パス0=/usr/bin/thunderbird", "パス0=" + kLongPath);
    text.replace("プログラム名2=集計", "プログラム名2=" + kLongName);
    // Encoded back to CP932, the encoding the fixture was decoded from.
    zetrin::testing::WriteBytes(path_, EncodeCp932(text));
  }
  void Open(int page) {
    windows_.OpenPage(page);
    QWidget* w = windows_.Current();
    ASSERT_NE(w, nullptr);
    // QApplication::focusWidget() reports a box only while its window is active, so the tests on
    // focus depend on this wait.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  }
  static void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    // Lets work queued by the click run before the caller checks anything.
    QCoreApplication::processEvents();
  }
  static void Type(QLineEdit* box, const QString& text) {
    Click(box);
    // With the whole text selected, the first key replaces it; otherwise the keys would be added
    // to what the box already holds.
    box->selectAll();
    QTest::keyClicks(box, text);
    QCoreApplication::processEvents();
  }

  // The order of these members matters: the module is built from the platform and the folder, the
  // windows from the module. Destruction runs in reverse, so the windows go first and the folder
  // last.
  QTemporaryDir dir_;
  QString path_;
  FakePlatform platform_;
  EditorModule module_{platform_, dir_.path()};
  EditorWindows windows_{module_};
};

TEST_F(EditorPageHabits, ASilentRefusalShowsTheFormWantedUntilTheTextIsRight) {
  struct Case {
    const char* name;
    int page;
    // Functions instead of pointers, because the table is built before any page is opened; each is
    // called only after Open has put its page on view.
    std::function<CheckedBox*(EditorWindows&)> box;
    std::function<QWidget*(EditorWindows&)> elsewhere;
    QString hint, right;
  };
  const Case cases[] = {
      {"page 2 time", 2, [](EditorWindows& w) { return w.page2()->Text1[5]; },
       [](EditorWindows& w) { return w.page2()->Text1[6]; }, "h:mm 形式で記入してください", "8:45"},
      {"page 3 date", 3, [](EditorWindows& w) { return w.page3()->Text1; },
       [](EditorWindows& w) { return w.page3()->Command2; }, "yyyy/m/d の形式で記入してください", "2027/2/11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.page);
    CheckedBox* box = c.box(windows_);
    EXPECT_FALSE(box->ShowsHint());
    EXPECT_TRUE(box->styleSheet().isEmpty());

    // Neither a time nor a date, so one wrong text serves both cases. The Backspace below leaves
    // "12:7x", which is still wrong.
    Type(box, QStringLiteral("12:7xy"));
    Click(c.elsewhere(windows_));
    EXPECT_EQ(QApplication::focusWidget(), box) << "the box let the focus go";
    EXPECT_TRUE(platform_.messages.shown.empty()) << "a message where the box refuses silently";
    EXPECT_TRUE(box->ShowsHint());
    EXPECT_EQ(box->toolTip(), c.hint);
    EXPECT_TRUE(box->styleSheet().contains("rgb(220, 0, 0)"));

    // Still wrong while typing: the hint stays; right: it goes at once, before leaving.
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_TRUE(box->ShowsHint());
    box->selectAll();
    // Typed straight into the box without a click or a change of focus, so the hint can only have
    // gone through the change of text itself.
    QTest::keyClicks(box, c.right);
    EXPECT_FALSE(box->ShowsHint());
    EXPECT_TRUE(box->toolTip().isEmpty());
    EXPECT_TRUE(box->styleSheet().isEmpty());
  }
}

TEST_F(EditorPageHabits, LongNamesAndPathsShowTheirBeginning) {
  Open(1);
  QLineEdit* path = windows_.page1()->Text4[0];
  EXPECT_EQ(path->text(), kLongPath);
  ASSERT_GT(path->fontMetrics().horizontalAdvance(kLongPath), path->width()) << "the fixture's path fits";
  // A line edit scrolls to keep its cursor in sight, so a cursor at 0 means the beginning of the
  // path is what shows.
  EXPECT_EQ(path->cursorPosition(), 0);

  Open(2);
  // Entry 0 of Monday runs program 2, whose name is wider than its label.
  QLabel* label = windows_.page2()->Label6[0];
  // The label's own text is the shortened one; FullText still gives the whole name.
  EXPECT_EQ(FullText(label), kLongName);
  ASSERT_NE(label->text(), kLongName) << "the fixture's name fits";
  EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
  // chopped(1) drops the ellipsis (U+2026) checked above, and what is left has to be an unaltered
  // beginning of the name.
  EXPECT_TRUE(kLongName.startsWith(label->text().chopped(1)));
  EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
  EXPECT_EQ(label->toolTip(), kLongName);
}

TEST(FileChooser, SpeaksJapanese) {
  // Comes before the dialog is created, since Qt's widgets take their translated texts as they are
  // built.
  ASSERT_TRUE(InstallJapaneseQtTexts(*QCoreApplication::instance()))
      << "Qt's Japanese texts are missing (qt6-translations-l10n)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(QDir(dir.path()).filePath("2027年1月分 月次集計結果の報告書.xls"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(1234567, 'x'));
  file.close();

  const auto dialog = CreateFileChooser(nullptr);
  EXPECT_EQ(dialog->windowTitle(), "ファイルの選択");
  dialog->setDirectory(dir.path());
  dialog->show();
  // These object names belong to Qt's own widget dialog; a native dialog would have no such
  // children.
  auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(view, nullptr);
  dialog->setViewMode(QFileDialog::Detail);
  // The file model lists a folder in the background, so the single row turns up some time after
  // show().
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 1; }, 10000));
  QCoreApplication::processEvents();

  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_NE(buttons, nullptr);
  QStringList texts;
  for (QAbstractButton* b : buttons->buttons()) texts << b->text();
  // Joined and searched with contains, so neither the order of the buttons nor an added shortcut
  // letter such as (&O) matters.
  EXPECT_TRUE(texts.join(' ').contains("開く")) << texts.join(' ').toStdString();
  EXPECT_TRUE(texts.join(' ').contains("キャンセル")) << texts.join(' ').toStdString();
  auto* name_label = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
  ASSERT_NE(name_label, nullptr);
  EXPECT_TRUE(name_label->text().contains("ファイル名")) << name_label->text().toStdString();

  dialog->hide();
}

// Every caption is drawn whole in its control: the fixed twip layout leaves no
// room to grow, so a text that outgrows its place is cut without a word. Page 1
// is also seen with the texts it takes on later (the export's status, the retry
// captions after a failed check).
TEST_F(EditorPageHabits, EveryCaptionFitsItsControl) {
  // Measures each caption in its control's own font against the width left for text. Widgets of
  // other kinds leave the text empty and are passed over.
  auto check_fit = [](QWidget* page, const char* state) {
    for (QWidget* w : page->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(page)) continue;
      QString text;
      int room = 0;
      if (auto* label = qobject_cast<QLabel*>(w)) {
        text = label->text();
        room = label->contentsRect().width();
      } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
        text = check->text();
        // The size hint less the text's width is what the tick box and its gap take up. With a
        // width of 100, a hint of 90 and a text of 70, that is 20, leaving room for 80.
        room = check->width() - (check->sizeHint().width() - check->fontMetrics().horizontalAdvance(text));
      } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
        text = radio->text();
        room = radio->width() - (radio->sizeHint().width() - radio->fontMetrics().horizontalAdvance(text));
      } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        text = button->text();
        room = button->contentsRect().width();
      }
      if (text.isEmpty()) continue;
      // A caption may hold line breaks, as the give-up button's does, so the widest single line
      // decides.
      for (const QString& line : text.split(u'\n'))
        EXPECT_LE(w->fontMetrics().horizontalAdvance(line), room)
            << state << ": \"" << line.toStdString() << "\" in " << w->metaObject()->className() << " of "
            << w->width() << " px";
    }
  };
  for (int page : {1, 2, 3}) {
    Open(page);
    check_fit(windows_.Current(), "as opened");
  }
  Open(1);
  // Called on the module directly; the status text asserted next shows that the export ran
  // through.
  module_.Command7Click();
  ASSERT_EQ(windows_.page1()->Label15->text(), "作成終了");
  Click(windows_.page1()->Text2[0]);
  // Emptying this box makes the checks in Command2Click fail. If they passed, the editor would
  // move on to page 2 and the retry captions would never appear.
  QTest::keyClick(windows_.page1()->Text2[0], Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(windows_.page1()->Text2[0], Qt::Key_Backspace);
  module_.Command2Click();
  ASSERT_NE(windows_.page1(), nullptr);
  ASSERT_TRUE(windows_.page1()->Command5->text().contains("保存せず終了"));
  check_fit(windows_.Current(), "after the export and a failed check");
}

}  // namespace
}  // namespace zetrin::editor
