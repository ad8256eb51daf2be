// The three editor pages as widgets on the offscreen platform, driven by mouse
// and keyboard; message boxes are answered by the fake operator.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "EditorModule.h"
#include "EditorWidgets.h"
#include "EditorWindows.h"
#include "FakePlatform.h"
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "ProfileFile.h"

namespace zetrin::editor {
namespace {

namespace s = settings;
using zetrin::testing::FakePlatform;

class EditorPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = QDir(dir_.path()).filePath(s::kFileName);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZETRIN_TEST_DATA_DIR "/設定/fixtures/editor.ini"), path_));
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
  }

  void StartAndActivate() {
    windows_.Start();
    Activate();
  }
  void Activate() {
    QWidget* w = windows_.Current();
    ASSERT_NE(w, nullptr);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  }
  static void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    QCoreApplication::processEvents();  // carries out a refusal, deletes a closed page
  }
  static void DoubleClick(QWidget* w) {
    QTest::mouseDClick(w, Qt::LeftButton, {}, w->rect().center());
    QCoreApplication::processEvents();
  }
  static void Type(QLineEdit* box, const QString& text) {
    Click(box);
    box->selectAll();
    QTest::keyClicks(box, text);
  }
  static void Erase(QLineEdit* box) {
    Click(box);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
  }
  QString Value(const QString& section, const QString& key) {
    return ProfileImage::ReadFile(path_).Value(section, key);
  }

  QTemporaryDir dir_;
  QString path_;
  FakePlatform platform_;  // today is 2027/1/6
  EditorModule module_{platform_, dir_.path()};
  EditorWindows windows_{module_};
};

TEST_F(EditorPagesTest, Page1ShowsTheFileAtItsSize) {
  StartAndActivate();
  Form1* f = windows_.page1();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->windowTitle(), "起動設定");
  EXPECT_EQ(f->size(), QSize(869, 572));  // 13035 x 8580 twips at 96 dpi
  EXPECT_EQ(f->Text1[TimeBoxIndex(1, 0, 1)]->text(), "18:00");
  EXPECT_EQ(f->Text10->text(), "4:30");
  EXPECT_EQ(f->Label18->text(), "(1日の開始時刻  4:30)");
  EXPECT_TRUE(f->Option1[0]->isChecked());
  EXPECT_FALSE(f->Command3->isEnabled());
  EXPECT_EQ(f->Command2->text(), "次へ");
}

TEST_F(EditorPagesTest, RunMarksFollowClicksAndAreStoredByConfirm) {
  StartAndActivate();
  Form1* f = windows_.page1();
  auto start = [&](int c, int p) { return f->Text1[TimeBoxIndex(0, c, p)]; };

  Click(f->Text3[0]);
  EXPECT_TRUE(IsMarked(f->Text3[0]));
  for (int c = 0; c < 5; ++c) EXPECT_TRUE(IsMarked(start(c, 0))) << c;
  EXPECT_FALSE(IsMarked(start(5, 0)));
  EXPECT_FALSE(IsMarked(start(0, 1)));

  Click(f->Text3[0]);  // a second click changes nothing
  EXPECT_TRUE(IsMarked(f->Text3[0]));
  EXPECT_TRUE(IsMarked(start(0, 0)));

  // A click only enters a box to type: editing Friday's time keeps its mark.
  Type(start(4, 0), QStringLiteral("8:35"));
  EXPECT_TRUE(IsMarked(start(4, 0)));
  Click(start(1, 0));
  EXPECT_TRUE(IsMarked(start(1, 0)));

  DoubleClick(start(5, 0));  // Saturday 9:00 on
  DoubleClick(start(0, 0));  // Monday 8:30 off
  DoubleClick(start(0, 3));  // an empty box stays white, and says why
  EXPECT_EQ(platform_.messages.shown,
            std::vector<QString>{"月曜日の4番目の開始時刻には時刻がないため、実行の印を付けられません。先に時刻を記入してください。"});
  DoubleClick(f->Text1[TimeBoxIndex(1, 1, 0)]);  // end boxes carry no marks
  EXPECT_TRUE(IsMarked(start(5, 0)));
  EXPECT_FALSE(IsMarked(start(0, 0)));
  EXPECT_FALSE(IsMarked(start(0, 3)));
  EXPECT_FALSE(IsMarked(f->Text1[TimeBoxIndex(1, 1, 0)]));
  EXPECT_EQ(module_.AutoRunPlan[EditorModule::PlanIndex(0, 5, 0)], "0");  // not stored yet

  Click(f->Command9);
  EXPECT_EQ(module_.AutoRunPlan[EditorModule::PlanIndex(0, 5, 0)], "1");
  EXPECT_EQ(module_.AutoRunPlan[EditorModule::PlanIndex(0, 0, 0)], "0");
  EXPECT_EQ(module_.AutoRunPlan[EditorModule::PlanIndex(0, 1, 0)], "1");

  Click(f->Text3[1]);  // program 1 has no marks
  EXPECT_FALSE(IsMarked(f->Text3[0]));
  EXPECT_TRUE(IsMarked(f->Text3[1]));
  EXPECT_FALSE(IsMarked(start(5, 0)));

  Click(f->Text3[7]);  // an empty name box clears every mark
  for (int i = 0; i < s::kAutoProgramCount; ++i) EXPECT_FALSE(IsMarked(f->Text3[i]));
  for (int k = 0; k < kStartBoxCount; ++k) EXPECT_FALSE(IsMarked(f->Text1[k])) << k;
}

// A double-click toggles the mark and nothing else: no word of the time is
// selected, so the next key cannot type over part of it, and the cursor is
// where it was before the double-click.
TEST_F(EditorPagesTest, ADoubleClickTogglesTheMarkAndLeavesTextAndCursor) {
  StartAndActivate();
  Form1* f = windows_.page1();
  CheckedBox* box = f->Text1[TimeBoxIndex(0, 5, 0)];  // Saturday 9:00
  Click(f->Text3[0]);
  Click(box);
  box->setCursorPosition(1);
  DoubleClick(box);
  EXPECT_TRUE(IsMarked(box));
  EXPECT_EQ(box->text(), "9:00");
  EXPECT_FALSE(box->hasSelectedText()) << box->selectedText().toStdString();
  EXPECT_EQ(box->cursorPosition(), 1);
  QTest::keyClicks(box, QStringLiteral("5"));
  EXPECT_EQ(box->text(), "95:00");  // typed where the cursor stood: refused on leaving
  QTest::keyClick(box, Qt::Key_Backspace);
  DoubleClick(box);
  EXPECT_FALSE(IsMarked(box));
  EXPECT_EQ(box->text(), "9:00");
  EXPECT_TRUE(platform_.messages.shown.empty());

  // Boxes without marks keep the usual double-click: the word is selected.
  QLineEdit* name = f->Text3[1];
  DoubleClick(name);
  EXPECT_TRUE(name->hasSelectedText());
}

// With no program selected, marks cannot change and 確定 stores nothing, saying why.
TEST_F(EditorPagesTest, WithoutASelectionNothingIsMarkedOrStored) {
  StartAndActivate();
  Form1* f = windows_.page1();
  const auto plan = module_.AutoRunPlan;
  DoubleClick(f->Text1[TimeBoxIndex(0, 5, 0)]);
  EXPECT_FALSE(IsMarked(f->Text1[TimeBoxIndex(0, 5, 0)]));
  Click(f->Command9);
  EXPECT_EQ(module_.AutoRunPlan, plan);
  ASSERT_EQ(platform_.messages.shown.size(), 1u);
  EXPECT_TRUE(platform_.messages.shown[0].startsWith("実行予定を確定するプログラムが選ばれていません。"));
  // Pressed twice, still nothing stored.
  Click(f->Command9);
  EXPECT_EQ(module_.AutoRunPlan, plan);
}

// Marks not stored with 確定 are asked about when the page is left: Yes stores them.
TEST_F(EditorPagesTest, UnstoredMarksAreAskedAboutOnLeaving) {
  StartAndActivate();
  Form1* f = windows_.page1();
  Click(f->Text3[0]);
  DoubleClick(f->Text1[TimeBoxIndex(0, 5, 0)]);  // Saturday on, not stored
  platform_.messages.answers = {true};
  Click(f->Command2);  // 次へ
  ASSERT_EQ(platform_.messages.asked.size(), 1u);
  EXPECT_TRUE(platform_.messages.asked[0].contains("確定されていません")) << platform_.messages.asked[0].toStdString();
  EXPECT_EQ(windows_.PageOnView(), 2);
  EXPECT_EQ(Value(s::kAutoRunPlan, s::AutoRunPlanKey(0, 5, 0)), "1");
}

TEST_F(EditorPagesTest, CopyMondayToFridayCopiesTextsOnly) {
  StartAndActivate();
  Form1* f = windows_.page1();
  Type(f->Text1[TimeBoxIndex(0, 0, 2)], QStringLiteral("19:00"));
  Click(f->Text3[0]);
  Click(f->Command6);
  for (int c = 1; c <= 4; ++c) {
    EXPECT_EQ(f->Text1[TimeBoxIndex(0, c, 1)]->text(), "13:00") << c;
    EXPECT_EQ(f->Text1[TimeBoxIndex(1, c, 1)]->text(), "18:00") << c;
    EXPECT_EQ(f->Text1[TimeBoxIndex(0, c, 2)]->text(), "19:00") << c;
    EXPECT_TRUE(IsMarked(f->Text1[TimeBoxIndex(0, c, 0)])) << c;
    EXPECT_FALSE(IsMarked(f->Text1[TimeBoxIndex(0, c, 1)])) << c;
  }
  EXPECT_EQ(f->Text1[TimeBoxIndex(0, 5, 1)]->text(), "");
  EXPECT_EQ(f->Text1[TimeBoxIndex(1, 5, 0)]->text(), "12:00");
}

TEST_F(EditorPagesTest, TimeBoxRefusesToBeLeftWithoutATime) {
  StartAndActivate();
  Form1* f = windows_.page1();
  CheckedBox* box = f->Text1[TimeBoxIndex(0, 2, 4)];
  Type(box, QStringLiteral("abc"));
  Click(f->Text1[TimeBoxIndex(0, 3, 4)]);
  EXPECT_EQ(platform_.messages.shown, std::vector<QString>{"h:mm 形式で記入してください"});
  EXPECT_EQ(QApplication::focusWidget(), box);
  Click(box);  // going back into the refused box is no attempt to leave it, nor a mark
  EXPECT_EQ(platform_.messages.shown.size(), 1u);
  EXPECT_FALSE(IsMarked(box));

  // The click that tried to leave did nothing, and neither does a button meanwhile.
  Type(box, QStringLiteral("xyz"));
  Click(f->Command2);
  EXPECT_EQ(windows_.PageOnView(), 1);
  EXPECT_EQ(QApplication::focusWidget(), box);

  Erase(box);
  Click(f->Text9);
  EXPECT_EQ(QApplication::focusWidget(), f->Text9);
  EXPECT_EQ(platform_.messages.shown.size(), 2u);
}

// By keyboard alone: Tab goes through the buttons of pages 2 and 3 in the order
// they stand on the page.
TEST_F(EditorPagesTest, TabFollowsThePagesButtonsAsTheyStand) {
  StartAndActivate();
  const auto buttons_by_tab = [](QWidget* from, int presses) {
    QStringList seen;
    from->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < presses; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCoreApplication::processEvents();
      if (auto* b = qobject_cast<QPushButton*>(QApplication::focusWidget()); b && b->text() != "…" && !seen.contains(b->text()))
        seen << b->text();
    }
    return seen;
  };
  Click(windows_.page1()->Command2);  // 次へ
  Form2* f2 = windows_.page2();
  ASSERT_NE(f2, nullptr);
  Activate();
  EXPECT_EQ(buttons_by_tab(f2->Option1[0], 2), QStringList{"キャンセル"});
  EXPECT_EQ(QApplication::focusWidget(), f2->Text1[0]);
  Click(f2->Command5);  // 次へ
  Form3* f3 = windows_.page3();
  ASSERT_NE(f3, nullptr);
  Activate();
  EXPECT_EQ(buttons_by_tab(f3->Text1, 6), (QStringList{"追加", "削除", "祝日の自動入力", "戻る", "設定終了"}));
}

// Undo in a time box gives back the time it held, in the box and in what the
// page saves, and a box refused for its text leaves by undoing it.
TEST_F(EditorPagesTest, UndoInATimeBoxIsWhatThePageSaves) {
  StartAndActivate();
  Form1* f = windows_.page1();
  CheckedBox* box = f->Text1[TimeBoxIndex(0, 0, 0)];
  const QString before = box->text();
  Type(box, QStringLiteral("9:15"));
  EXPECT_EQ(module_.page1.Text1[TimeBoxIndex(0, 0, 0)], "9:15");
  QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box->text(), before);
  EXPECT_EQ(module_.page1.Text1[TimeBoxIndex(0, 0, 0)], before);
  QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);  // redo
  EXPECT_EQ(module_.page1.Text1[TimeBoxIndex(0, 0, 0)], "9:15");

  Type(box, QStringLiteral("9:1x"));
  Click(f->Text1[TimeBoxIndex(0, 1, 0)]);
  EXPECT_EQ(platform_.messages.shown, std::vector<QString>{"h:mm 形式で記入してください"});
  QTest::qWait(100);  // the refused box has taken the focus back
  ASSERT_EQ(QApplication::focusWidget(), box);
  QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box->text(), "9:15");
  Click(f->Text1[TimeBoxIndex(0, 1, 0)]);
  EXPECT_EQ(QApplication::focusWidget(), f->Text1[TimeBoxIndex(0, 1, 0)]);
  EXPECT_EQ(platform_.messages.shown.size(), 1u);
}

TEST_F(EditorPagesTest, DayStartEchoesInLabel18) {
  StartAndActivate();
  Form1* f = windows_.page1();
  Type(f->Text10, QStringLiteral("5:15"));
  EXPECT_EQ(f->Label18->text(), "(1日の開始時刻  5:15)");
}

TEST_F(EditorPagesTest, BrowseReplacesThePathOrLeavesIt) {
  StartAndActivate();
  Form1* f = windows_.page1();
  std::optional<QString> answer = QStringLiteral("/opt/tools/run.sh");
  windows_.choose_file = [&] { return answer; };
  Click(f->Command1[1]);
  EXPECT_EQ(f->Text4[1]->text(), "/opt/tools/run.sh");
  answer.reset();
  Click(f->Command4[0]);
  EXPECT_EQ(f->Text7[0]->text(), "/usr/bin/firefox");
}

TEST_F(EditorPagesTest, Page2BuffersPerClassAndCancel) {
  StartAndActivate();
  Click(windows_.page1()->Command2);  // checks pass: save, page 2
  ASSERT_EQ(windows_.PageOnView(), 2);
  Activate();
  Form2* f = windows_.page2();
  EXPECT_EQ(f->windowTitle(), "プログラムの時刻指定");
  EXPECT_EQ(f->size(), QSize(763, 577));
  for (int i = 0; i < s::kDayClassCount; ++i) EXPECT_EQ(f->Option1[i]->isChecked(), i == 0) << i;
  EXPECT_EQ(f->Text2[0]->text(), "3");  // stored 0-based
  EXPECT_EQ(f->Label6[0]->text(), "集計");
  EXPECT_EQ(f->Label3[0]->text(), "8:30");
  EXPECT_EQ(f->Label3[8]->text(), "12:00");

  Type(f->Text1[2], QStringLiteral("9:00"));
  Type(f->Text2[2], QStringLiteral("1"));
  EXPECT_EQ(f->Label6[2]->text(), "バックアップ");
  Click(f->Option1[1]);
  for (int i = 0; i < s::kDayClassCount; ++i) EXPECT_EQ(f->Option1[i]->isChecked(), i == 1) << i;
  EXPECT_EQ(f->Text1[2]->text(), "");
  EXPECT_EQ(f->Label3[0]->text(), "8:30");
  Click(f->Option1[0]);
  EXPECT_EQ(f->Text1[2]->text(), "9:00");
  EXPECT_EQ(f->Text2[2]->text(), "1");
  EXPECT_EQ(f->Label6[2]->text(), "バックアップ");
  EXPECT_EQ(module_.EditTimedRunPrograms[EditorModule::RunIndex(0, 2)], "0");

  // Wednesday's edits go back on "キャンセル"; Monday's stay in the buffer.
  Click(f->Option1[2]);
  Type(f->Text1[0], QStringLiteral("7:00"));
  Type(f->Text2[0], QStringLiteral("3"));
  Click(f->Command6);
  EXPECT_EQ(f->Text1[0]->text(), "");
  EXPECT_EQ(f->Text2[0]->text(), "");
  EXPECT_EQ(module_.EditTimedRunTimes[EditorModule::RunIndex(0, 2)], "9:00");

  // A number that names no program with a name cannot be left.
  for (const QString& bad : {QStringLiteral("21"), QStringLiteral("0"), QStringLiteral("abc"),
                             QStringLiteral("2")}) {
    platform_.messages.shown.clear();
    Type(f->Text2[5], bad);
    Click(f->Text1[6]);
    EXPECT_EQ(platform_.messages.shown, std::vector<QString>{"プログラム番号が相違しています"})
        << bad.toStdString();
    EXPECT_EQ(QApplication::focusWidget(), f->Text2[5]);
    EXPECT_EQ(f->Label6[5]->text(), "");
  }
  Erase(f->Text2[5]);
  Click(f->Text1[6]);

  // Monday to Friday, redrawn at once for a Friday on view.
  Click(f->Option1[4]);
  Click(f->Command4);
  EXPECT_EQ(f->Text1[2]->text(), "9:00");
  EXPECT_EQ(f->Text1[0]->text(), "12:00");
  EXPECT_EQ(module_.EditTimedRunTimes[EditorModule::RunIndex(3, 2)], "9:00");
  EXPECT_EQ(module_.EditTimedRunTimes[EditorModule::RunIndex(5, 0)], "");

  Click(f->Command5);  // "次へ": saved, page 3
  ASSERT_EQ(windows_.PageOnView(), 3);
  EXPECT_EQ(Value(s::kTimedRunPlan, s::TimedStartKey(0, 2)), "9:00");
  EXPECT_EQ(Value(s::kTimedRunPlan, s::TimedNumberKey(2, 2)), "0");
  EXPECT_EQ(Value(s::kTimedRunPlan, s::TimedStartKey(4, 0)), "12:00");
}

TEST_F(EditorPagesTest, Page2HalfFilledEntryStays) {
  StartAndActivate();
  Click(windows_.page1()->Command2);
  Activate();
  Form2* f = windows_.page2();
  Click(f->Option1[6]);
  Type(f->Text1[12], QStringLiteral("10:00"));
  Click(f->Command5);
  EXPECT_EQ(platform_.messages.shown.back(), "日曜日のプログラム設定に記入漏れがあります");
  EXPECT_EQ(windows_.PageOnView(), 2);
  EXPECT_EQ(Value(s::kTimedRunPlan, s::TimedStartKey(6, 12)), "");
}

TEST_F(EditorPagesTest, Page3AddDeleteAndSave) {
  StartAndActivate();
  Click(windows_.page1()->Command2);
  Activate();
  Click(windows_.page2()->Command5);
  ASSERT_EQ(windows_.PageOnView(), 3);
  Activate();
  Form3* f = windows_.page3();
  EXPECT_EQ(f->windowTitle(), "祝日不在設定");
  EXPECT_EQ(f->size(), QSize(270, 283));
  EXPECT_TRUE(f->Option1[1]->isChecked());
  EXPECT_EQ(f->List1->count(), 0);  // the only absence date has passed

  auto add = [&](const QString& text) {
    Type(f->Text1, text);
    Click(f->Command1);
  };
  add(QStringLiteral("2027/04/10"));
  add(QStringLiteral("2027/1/6"));  // today counts
  add(QStringLiteral("2027/1/5"));  // dropped at once
  add(QStringLiteral("2027/1/6"));  // twice is twice
  ASSERT_EQ(f->List1->count(), 3);
  EXPECT_EQ(f->List1->item(0)->text(), "2027/4/10");
  EXPECT_EQ(f->Text1->text(), "");
  EXPECT_EQ(module_.AbsenceLast, 2);

  Click(f->Option1[0]);
  EXPECT_EQ(f->List1->count(), 2);
  EXPECT_EQ(f->List1->item(0)->text(), "2027/1/11");
  f->List1->setCurrentRow(0);
  Click(f->Command2);
  EXPECT_EQ(f->List1->count(), 1);
  EXPECT_EQ(module_.HolidayDates, QStringList{"2027/2/11"});
  Click(f->Option1[1]);
  EXPECT_EQ(f->List1->count(), 3);

  Click(f->Command4);  // "設定終了"
  EXPECT_TRUE(module_.Ended());
  EXPECT_EQ(windows_.Current(), nullptr);
  EXPECT_EQ(ProfileImage::ReadFile(path_).SectionLines(s::kAbsences),
            (QStringList{"登録日1=2027/4/10", "登録日2=2027/1/6", "登録日3=2027/1/6"}));
  EXPECT_EQ(ProfileImage::ReadFile(path_).SectionLines(s::kHolidays), QStringList{"登録日1=2027/2/11"});
}

// The buttons by real input: 削除 needs a selected line, 追加 tells what is
// wrong with the text, Enter adds, and a past date is told.
TEST_F(EditorPagesTest, Page3ButtonsDoWhatTheySay) {
  StartAndActivate();
  Click(windows_.page1()->Command2);
  Activate();
  Click(windows_.page2()->Command5);
  ASSERT_EQ(windows_.PageOnView(), 3);
  Activate();
  Form3* f = windows_.page3();
  Click(f->Option1[0]);
  ASSERT_EQ(f->List1->count(), 2);

  // The list gets the focus by Tab: a current row, no selection; 削除 deletes nothing.
  f->List1->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  ASSERT_TRUE(f->List1->hasFocus());
  EXPECT_EQ(f->List1->currentRow(), 0);
  Click(f->Command2);
  EXPECT_EQ(f->List1->count(), 2);
  EXPECT_EQ(module_.HolidayDates, (QStringList{"2027/1/11", "2027/2/11"}));

  // A click on a line selects it; 削除 then deletes that one.
  const QRect second = f->List1->visualItemRect(f->List1->item(1));
  QTest::mouseClick(f->List1->viewport(), Qt::LeftButton, {}, second.center());
  Click(f->Command2);
  EXPECT_EQ(module_.HolidayDates, QStringList{"2027/1/11"});

  // A click on 追加 with a text that is no date reaches the button and says why.
  Type(f->Text1, QStringLiteral("4/10/2027"));
  Click(f->Command1);
  EXPECT_EQ(platform_.messages.shown, std::vector<QString>{"年月日をyyyy/m/dの形式で記入してください"});
  EXPECT_EQ(f->List1->count(), 1);

  // Enter in the box adds, as the button does.
  Type(f->Text1, QStringLiteral("2027/3/21"));
  QTest::keyClick(f->Text1, Qt::Key_Return);
  QCoreApplication::processEvents();
  ASSERT_EQ(f->List1->count(), 2);
  EXPECT_EQ(f->List1->item(1)->text(), "2027/3/21");
  EXPECT_EQ(f->Text1->text(), "");

  // A past date is not kept, and the user hears why.
  Type(f->Text1, QStringLiteral("2027/1/5"));
  Click(f->Command1);
  EXPECT_EQ(f->List1->count(), 2);
  EXPECT_EQ(platform_.messages.shown.back(), "2027/1/5 は今日より前の日付のため、登録しません。");
}

// A hand-edited list line that is no date is told once a run, not on every load.
TEST_F(EditorPagesTest, NotADateIsToldOncePerRun) {
  ASSERT_TRUE(WriteProfileString(path_, s::kHolidays, s::DateListKey(9), QStringLiteral("いつか")));
  module_.Form1Load();
  module_.Form3Load();
  module_.Form3Load();
  ASSERT_EQ(platform_.messages.shown.size(), 1u);
  EXPECT_TRUE(platform_.messages.shown[0].contains("いつか"));
}

TEST_F(EditorPagesTest, Page3RefusesANonDate) {
  module_.Form3Load();
  module_.page3.Text1 = QStringLiteral("4月10日");
  module_.Page3Command1Click();
  EXPECT_EQ(platform_.messages.shown, std::vector<QString>{"年月日をyyyy/m/dの形式で記入してください"});
  EXPECT_TRUE(module_.page3.List1.isEmpty());
  EXPECT_FALSE(module_.Page3Text1Validate(QStringLiteral("8:30")));
  EXPECT_TRUE(module_.Page3Text1Validate(QString()));
}

TEST_F(EditorPagesTest, DeletingTheOnlyLineEmptiesTheList) {
  module_.Form3Load();
  module_.page3.List1 = {QStringLiteral("2027/5/3")};
  module_.TidyDateList();
  module_.page3.List1Index = 0;
  module_.Page3Command2Click();
  EXPECT_EQ(module_.AbsenceLast, -1);
  EXPECT_TRUE(module_.page3.List1.isEmpty());
}

TEST_F(EditorPagesTest, PagesReloadFromTheFileWhenOpenedAgain) {
  StartAndActivate();
  Click(windows_.page1()->Command2);
  Activate();
  ASSERT_TRUE(WriteProfileString(path_, s::kStartEndTimes, s::StartKey(0, 0), QStringLiteral("7:45")));
  ASSERT_TRUE(WriteProfileString(path_, s::kTimedPrograms, s::ProgramNameKey(1), QStringLiteral("別名")));
  ASSERT_TRUE(WriteProfileString(path_, s::kTimedPrograms, s::ProgramPathKey(1), QStringLiteral("/opt/b")));
  Click(windows_.page2()->Command5);
  Activate();
  Click(windows_.page3()->Command3);  // back to page 2, which reads the file again
  ASSERT_EQ(windows_.PageOnView(), 2);
  Activate();
  EXPECT_EQ(windows_.page2()->Text3[1]->text(), "別名");
  Click(windows_.page2()->Command3);  // back to page 1
  EXPECT_TRUE(platform_.messages.shown.empty());
  ASSERT_EQ(windows_.PageOnView(), 1);
  EXPECT_EQ(windows_.page1()->Text1[0]->text(), "7:45");
  EXPECT_EQ(windows_.page1()->Command2->text(), "次へ");
}

TEST_F(EditorPagesTest, GiveUpEndsWithoutSaving) {
  StartAndActivate();
  Form1* f = windows_.page1();
  Erase(f->Text2[0]);
  Type(f->Text1[0], QStringLiteral("6:00"));
  Click(f->Command5);  // "設定終了" fails its checks
  EXPECT_EQ(f->Command5->text(), "あきらめる\n(保存せず終了)");
  EXPECT_FALSE(module_.Ended());
  Click(f->Command5);
  EXPECT_TRUE(module_.Ended());
  EXPECT_EQ(Value(s::kStartEndTimes, s::StartKey(0, 0)), "8:30");
}

TEST_F(EditorPagesTest, WorkbookButtonsExportAndOpen) {
  StartAndActivate();
  Form1* f = windows_.page1();
  const QString workbook = QDir(dir_.path()).filePath(QStringLiteral("Zetrin予定表.xls"));
  Click(f->Command8);  // before the first export
  EXPECT_EQ(platform_.messages.shown, std::vector<QString>{"ファイルがありません"});

  Type(f->Text1[TimeBoxIndex(1, 3, 0)], QStringLiteral("16:45"));
  Click(f->Command7);
  EXPECT_TRUE(QFile::exists(workbook));
  EXPECT_EQ(f->Label15->text(), "作成終了");
  EXPECT_TRUE(f->Command8->isEnabled());
  EXPECT_EQ(Value(s::kStartEndTimes, s::EndKey(3, 0)), "16:45");  // page 1 saved first

  Click(f->Command8);
  ASSERT_FALSE(platform_.shell.calls.empty());
  EXPECT_EQ(platform_.shell.calls.back().what, "open-workbook");
  EXPECT_EQ(platform_.shell.calls.back().path, workbook);
  EXPECT_EQ(f->Label15->text(), "");
}

TEST_F(EditorPagesTest, WorkbookExportStopsAtFailedChecks) {
  StartAndActivate();
  Form1* f = windows_.page1();
  Erase(f->Text9);
  Click(f->Command7);
  EXPECT_EQ(platform_.messages.shown, std::vector<QString>{"起動時調整時間を記入してください"});
  EXPECT_FALSE(QFile::exists(QDir(dir_.path()).filePath(QStringLiteral("Zetrin予定表.xls"))));
  EXPECT_EQ(f->Command2->text(), "もう一度チェックする");
}

TEST_F(EditorPagesTest, LoadQuestionYesShowsAnEmptyPage1) {
  ASSERT_TRUE(WriteProfileString(path_, s::kDayBoundary, s::kTimeKey, QStringLiteral("4:00")));
  platform_.messages.answers = {true};
  windows_.Start();
  ASSERT_EQ(windows_.PageOnView(), 1);
  EXPECT_EQ(windows_.page1()->Text10->text(), "0:00");
  EXPECT_EQ(windows_.page1()->Text1[0]->text(), "");
  EXPECT_FALSE(ProfileImage::ReadFile(path_).HasSection(s::kStartEndTimes));
  EXPECT_TRUE(windows_.page1()->isVisible());
}

TEST_F(EditorPagesTest, LoadQuestionNoEndsTheEditor) {
  ASSERT_TRUE(WriteProfileString(path_, s::kDayBoundary, s::kTimeKey, QStringLiteral("4:00")));
  platform_.messages.answers = {false};
  windows_.Start();
  EXPECT_TRUE(module_.Ended());
  EXPECT_EQ(windows_.Current(), nullptr);
  EXPECT_TRUE(ProfileImage::ReadFile(path_).HasSection(s::kStartEndTimes));
}

}  // namespace
}  // namespace zetrin::editor
