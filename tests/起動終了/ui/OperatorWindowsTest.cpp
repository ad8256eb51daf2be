// The tray, the panel and the day list on the offscreen platform, driven
// through their widgets over a real settings file and the fake platform.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <functional>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>

#include "FakePlatform.h"
#include "Form4.h"
#include "Form5.h"
#include "Module.h"
#include "PanelText.h"
#include "ProfileFile.h"
#include "ProgramFolder.h"
#include "SchedulerOperator.h"
#include "SettingsNames.h"
#include "Tray.h"
#include "Twips.h"

namespace zetrin::scheduler {
namespace {

using zetrin::TwipsRect;
using zetrin::TwipsToPixels;

// The operator the program builds, minus the countdown window and the real end.
class TrayOperator : public SchedulerOperator {
 public:
  void ShowCountdown() override {}
  void SetCountdownLabel(const QString&) override {}
  void CloseCountdown() override {}
  // The call is counted even while tray is null, so a test can tell a refresh from no refresh by
  // comparing shows before and after a click.
  void ShowTrayIcon(const QString& tooltip) override {
    ++shows;
    if (tray) tray->Show(tooltip);
  }
  void RemoveTrayIcon() override {
    ++removes;
    if (tray) tray->Remove();
  }
  // No timer runs behind this; the value is just kept. Tests read 0 as stopped and 1000 as
  // running, and they move time by setting the fake clock.
  void SetTimerInterval(int ms) override { interval = ms; }
  int TimerInterval() const override { return interval; }
  void EndProgram() override { ++ended; }

  // Not owned. It is filled in after construction because the tray needs the module and the module
  // needs this operator, and it has to be null whenever the tray behind it is gone.
  Tray* tray = nullptr;
  int shows = 0, removes = 0, interval = 1000, ended = 0;
};

// Monday and Tuesday 8:30-12:00 and 13:00-17:30; Friday 9:00-18:00; Saturday
// 10:00-15:00; a Backup run at 12:00 on Mondays.
const char kTimetable[] =
    "[起動終了時刻]\r\n"
    "0-0-0=8:30\r\n1-0-0=12:00\r\n0-0-1=13:00\r\n1-0-1=17:30\r\n"
    "0-1-0=8:30\r\n1-1-0=12:00\r\n0-1-1=13:00\r\n1-1-1=17:30\r\n"
    "0-4-0=9:00\r\n1-4-0=18:00\r\n0-5-0=10:00\r\n1-5-0=15:00\r\n"
    "[時刻指定プログラム]\r\nプログラム名2=Backup\r\nパス2=/bin/true\r\n"
    "[時刻指定プログラム実行予定]\r\n開始時刻0-0=12:00\r\n番号0-0=2\r\n";

// Builds a module and its tray over an empty temporary folder. A test then writes the settings,
// sets the clock and either loads and plans by hand or opens the panel. The member order matters:
// members are destroyed from the last to the first, so the module goes before the operator, the
// platform and the folder it was given.
class OperatorWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = QDir(dir_.path()).filePath(settings::kFileName);
    module_ = std::make_unique<SchedulerModule>(platform_, op_, dir_.path());
    tray_ = std::make_unique<Tray>(*module_);
    op_.tray = tray_.get();
  }
  // The operator lets go of the tray first, so that a call to it during the teardown finds null
  // and not a destroyed tray.
  void TearDown() override {
    op_.tray = nullptr;
    tray_.reset();
  }

  // Replaces the whole file with the timetable plus the extra lines, in code page 932. The extra
  // text lands behind the last section of the timetable, so it has to open with a section header
  // of its own.
  void WriteSettings(const QByteArray& extra_utf8) {
    QFile f(path_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(EncodeCp932(QString::fromUtf8(QByteArray(kTimetable) + extra_utf8)));
  }
  void At(int y, int m, int d, int h, int mi) {
    platform_.clock.SetNow(QDateTime(QDate(y, m, d), QTime(h, mi)));
  }
  Form4* OpenPanel() {
    tray_->OpenPanel();
    return tray_->Panel();
  }
  // Reads the file and not the module, so it proves what the toggle saved. An empty result means
  // that the number is free.
  QString Absence(int n) {
    return ReadProfileString(path_, settings::kAbsences, settings::DateListKey(n));
  }

  QTemporaryDir dir_;
  QString path_;
  testing::FakePlatform platform_;
  TrayOperator op_;
  std::unique_ptr<SchedulerModule> module_;
  std::unique_ptr<Tray> tray_;
};

TEST_F(OperatorWindows, TooltipFollowsTheDayPlanAndTheIconSetting) {
  WriteSettings("[休日不在]\r\n優先=0\r\n");
  At(2027, 1, 4, 9, 0);  // a Monday
  module_->LoadSettings();
  module_->ComputeDayPlan();
  ASSERT_TRUE(tray_->IsShown());
  EXPECT_EQ(tray_->ToolTip(), QStringLiteral("終了:12:00\n起動:13:00"));

  // The earlier event is named first. At 9:00 a start at 13:00 comes before an end at 17:30, so
  // the two lines change places.
  module_->SetTodayEnd(TimeOfDay(17, 30));
  module_->SetNextStart(TimeOfDay(13, 0));
  module_->UpdateTrayIcon();
  EXPECT_EQ(tray_->ToolTip(), QStringLiteral("起動:13:00\n終了:17:30"));

  // At 14:00 a start at 8:30 has passed for today and counts as tomorrow's, so the end at 17:30
  // leads again although 8:30 is the smaller time.
  At(2027, 1, 4, 14, 0);
  module_->SetNextStart(TimeOfDay(8, 30));
  module_->UpdateTrayIcon();
  EXPECT_EQ(tray_->ToolTip(), QStringLiteral("終了:17:30\n起動:8:30"));

  // With the end and the next start both at 12:00 the icon stays up and keeps the text of the
  // update before.
  module_->SetTodayEnd(TimeOfDay(12, 0));
  module_->SetNextStart(TimeOfDay(12, 0));
  module_->UpdateTrayIcon();
  EXPECT_TRUE(tray_->IsShown());
  EXPECT_EQ(tray_->ToolTip(), QStringLiteral("終了:17:30\n起動:8:30"));

  // Read again at every update: "0" takes the icon away, anything else is off too.
  ASSERT_TRUE(WriteProfileString(path_, settings::kTray, settings::kTrayIconKey, "0"));
  module_->UpdateTrayIcon();
  EXPECT_FALSE(tray_->IsShown());
  ASSERT_TRUE(WriteProfileString(path_, settings::kTray, settings::kTrayIconKey, "1"));
  module_->UpdateTrayIcon();
  EXPECT_TRUE(tray_->IsShown());
  EXPECT_FALSE(tray_->Icon()->icon().isNull());
}

TEST_F(OperatorWindows, OnlyARightButtonPressOpensTheMenu) {
  ASSERT_EQ(tray_->mnu->actions().size(), 5);
  QStringList captions;
  for (QAction* a : tray_->mnu->actions()) captions << a->objectName() + "=" + a->text();
  EXPECT_EQ(captions, (QStringList{"mnuTime=起動終了操作", "mnu予定=本日の予定", "mnuSet=設定",
                                   "mnuShutDown=手動シャットダウン", "mnuEnd=プログラムの終了"}));
  // Goes with the icon, for the hosts that show a menu themselves.
  EXPECT_EQ(tray_->Icon()->contextMenu(), tray_->mnu);

  for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick,
                      QSystemTrayIcon::MiddleClick}) {
    // The signal is emitted by hand in place of a mouse click, since the offscreen platform has no
    // tray area to click in.
    emit tray_->Icon()->activated(reason);
    EXPECT_FALSE(tray_->mnu->isVisible()) << reason;
  }
  emit tray_->Icon()->activated(QSystemTrayIcon::Context);
  EXPECT_TRUE(tray_->mnu->isVisible());
  tray_->mnu->hide();
}

TEST_F(OperatorWindows, MenuCommands) {
  // Not loaded yet: the list is refused with the message.
  tray_->mnu予定->trigger();
  EXPECT_EQ(tray_->DayList(false), nullptr);
  ASSERT_EQ(platform_.messages.shown.size(), 1u);
  EXPECT_EQ(platform_.messages.shown[0], kNotLoadedMessage);

  // The editor is started only when its file is beside the scheduler.
  tray_->mnuSet->trigger();
  EXPECT_TRUE(platform_.shell.calls.empty());
  const QString editor = QDir(dir_.path()).filePath(kEditorFileName);
  // An empty file will do, because the fake shell just records the path it is asked to start.
  QFile f(editor);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  tray_->mnuSet->trigger();
  ASSERT_EQ(platform_.shell.calls.size(), 1u);
  EXPECT_EQ(platform_.shell.calls[0].path, editor);

  WriteSettings("[休日不在]\r\n優先=0\r\n");
  At(2027, 1, 4, 9, 0);
  module_->LoadSettings();
  module_->ComputeDayPlan();
  ASSERT_TRUE(tray_->IsShown());

  // Loaded: the list opens on its own, right of where a centred panel stands.
  tray_->mnu予定->trigger();
  Form5* list = tray_->DayList(false);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  // Monday's two starts and two ends, and the Backup run at 12:00.
  EXPECT_EQ(list->List1->count(), 5);
  const QRect screen = list->screen()->availableGeometry();
  // Half the screen plus half the panel's width. At 96 dpi 4245 twips are 283 pixels, so on a
  // screen 800 pixels wide that begins at 0 the list would stand at 400 + 141 = 541. The panel
  // itself is not created for this, as the next check shows.
  EXPECT_EQ(list->pos().x(), screen.left() + screen.width() / 2 + TwipsToPixels(4245, list) / 2);
  EXPECT_EQ(tray_->Panel(), nullptr);

  tray_->mnuEnd->trigger();
  EXPECT_FALSE(tray_->IsShown());
  EXPECT_EQ(op_.ended, 1);
}

TEST_F(OperatorWindows, EveryWayOutRemovesTheIcon) {
  WriteSettings("[休日不在]\r\n優先=0\r\n");
  At(2027, 1, 4, 9, 0);
  struct Case {
    const char* name;
    // The lambdas capture by reference and look up tray_ and module_ when they run, so they act on
    // the objects built afresh for their case and not on those that existed when the table was
    // filled.
    std::function<void()> leave;
    int power_offs;
  } cases[] = {
      {"menu: end", [&] { tray_->mnuEnd->trigger(); }, 0},
      {"menu: manual shutdown", [&] { tray_->mnuShutDown->trigger(); }, 1},
      {"panel: end", [&] { OpenPanel()->Command3->click(); }, 0},
      {"panel: manual shutdown", [&] { OpenPanel()->Command2->click(); }, 1},
      {"the editor's close request",
       [&] {
         // The event loop gets a turn after the request, so that work it queues is done before the
         // checks.
         module_->OnCloseRequest();
         QCoreApplication::processEvents();
       },
       0},
  };
  for (const auto& c : cases) {
    // A fresh module each time: an ended one does nothing more.
    tray_->CloseWindows();
    // Same order as in TearDown and then SetUp: the operator's pointer, the tray, the module. The
    // new module is built before the assignment destroys the old one, so for a moment both exist
    // over the same operator and platform.
    op_.tray = nullptr;
    tray_.reset();
    module_ = std::make_unique<SchedulerModule>(platform_, op_, dir_.path());
    tray_ = std::make_unique<Tray>(*module_);
    op_.tray = tray_.get();
    // The operator and the power fake outlive the cases. Without the reset the second case would
    // find ended at 2.
    op_.ended = 0;
    platform_.power.calls = 0;
    module_->LoadSettings();
    module_->ComputeDayPlan();
    // Without an icon at this point the check after leaving would pass for nothing.
    ASSERT_TRUE(tray_->IsShown()) << c.name;
    c.leave();
    EXPECT_FALSE(tray_->IsShown()) << c.name;
    EXPECT_EQ(op_.ended, 1) << c.name;
    EXPECT_EQ(platform_.power.calls, c.power_offs) << c.name;
  }
}

TEST_F(OperatorWindows, EscapeClosesThePanelAndTheList) {
  WriteSettings("[休日不在]\r\n優先=0\r\n");
  At(2027, 1, 4, 9, 0);
  // Nothing has loaded the settings yet. Opening the panel does it, which is why the day list
  // opens below and is not refused as in MenuCommands.
  Form4* panel = OpenPanel();
  panel->Command10->click();
  ASSERT_NE(tray_->DayList(false), nullptr);
  for (QWidget* w : {static_cast<QWidget*>(tray_->DayList(false)), static_cast<QWidget*>(panel)}) {
    // Sent straight to each window, so the test does not depend on which of them has the keyboard
    // focus.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &esc);
  }
  // A closed window is deleted later, through a posted event, and no event loop runs here.
  // Delivering the deferred deletions by hand makes the tray's accessors return null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(tray_->DayList(false), nullptr);
  EXPECT_EQ(tray_->Panel(), nullptr);
  // Closing the windows leaves the scheduler running.
  EXPECT_EQ(op_.ended, 0);
  EXPECT_TRUE(tray_->IsShown());
}

// What a screen reader says for each control that takes the focus: never
// nothing, and never the same for two controls of one window.
TEST_F(OperatorWindows, PanelAndListNameEveryControlOnce) {
  WriteSettings("[休日不在]\r\n優先=0\r\n");
  At(2027, 1, 4, 9, 0);
  Form4* panel = OpenPanel();
  panel->Command10->click();
  ASSERT_NE(tray_->DayList(false), nullptr);
  for (QWidget* window : {static_cast<QWidget*>(panel), static_cast<QWidget*>(tray_->DayList(false))}) {
    SCOPED_TRACE(window->windowTitle().toStdString());
    QStringList names;
    for (QWidget* w : window->findChildren<QWidget*>()) {
      // A control that is disabled, hidden or closed to the focus is not reached by the keyboard,
      // so its name is not checked.
      if (w->focusPolicy() == Qt::NoFocus || !w->isEnabled() || w->isHidden()) continue;
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
      ASSERT_NE(a, nullptr);
      const QString name = a->text(QAccessible::Name);
      EXPECT_FALSE(name.trimmed().isEmpty()) << w->objectName().toStdString();
      EXPECT_FALSE(names.contains(name)) << name.toStdString();
      names << name;
    }
    // Guards the loop itself: if the filter skipped nearly everything, the checks inside it would
    // prove nothing.
    EXPECT_GE(names.size(), 3);
  }
  // The button's own caption is just 変更, which the end time's button carries too; the words in
  // front of it tell the two apart.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(panel->Command6)->text(QAccessible::Name), "次回起動時刻の変更 変更");
}

TEST_F(OperatorWindows, PanelLayoutKeepsEveryCaptionInside) {
  WriteSettings("[休日不在]\r\n優先=0\r\n");
  At(2027, 1, 8, 2, 0);  // Friday night
  Form4* panel = OpenPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->windowTitle(), QStringLiteral("起動終了操作"));
  // 15 twips make a pixel at 96 dpi, so the panel is 283 by 297 pixels there. The conversion takes
  // the widget, so the expected values follow its resolution.
  EXPECT_EQ(panel->size(), QSize(TwipsToPixels(4245, panel), TwipsToPixels(4455, panel)));
  EXPECT_EQ(panel->Command8->text(), QStringLiteral("通常　⇔　不在"));
  EXPECT_EQ(panel->Command9->text(), QStringLiteral("設　　定"));
  EXPECT_EQ(panel->Command1->geometry(), TwipsRect(2160, 3600, 1935, 375, panel));
  EXPECT_EQ(panel->Text1->geometry(), TwipsRect(2160, 1320, 855, 270, panel));
  EXPECT_EQ(panel->Command6->geometry(), TwipsRect(3240, 1680, 855, 270, panel));
  // Japanese gothic faces, never a Latin fallback that would draw the captions as boxes.
  const QStringList gothic = {"ＭＳ Ｐゴシック", "MS PGothic", "IPAPGothic", "Noto Sans CJK JP"};
  // QFontInfo names the face really in use; the font's own family would just repeat what was asked
  // for, even after a fallback.
  EXPECT_TRUE(gothic.contains(QFontInfo(panel->Label1->font()).family()))
      << QFontInfo(panel->Label1->font()).family().toStdString();
  // Long texts are put in by hand, so that the width check at the end of the test measures them
  // and not the shorter ones of the loaded day.
  panel->SetDayClassText(QStringLiteral("金曜日 (翌日　土曜日)"));
  panel->SetEndTimeText(QStringLiteral("明日  17:30"));
  // The longest line of a miss told the same day fits whole; a longer one is cut
  // with an ellipsis and stays whole in the tooltip.
  panel->SetWakeCheckText(QStringLiteral("起動確認: 12/31 23:59 起動せず (23:59 手動)"));
  EXPECT_EQ(panel->Label9->text(), panel->Label9->toolTip());
  panel->SetWakeCheckText(QStringLiteral("起動確認: 12/30 23:59 起動せず (12/31 23:59 手動) 長い"));
  EXPECT_TRUE(panel->Label9->text().endsWith(QChar(0x2026))) << panel->Label9->text().toStdString();
  EXPECT_TRUE(panel->Label9->toolTip().endsWith(QStringLiteral("長い")));
  // Each child's rectangle has to lie within the panel, and a label's or button's text, measured
  // in its own font, has to fit the width. Other widgets keep an empty text here, which measures 0
  // and passes.
  for (QWidget* w : panel->findChildren<QWidget*>()) {
    EXPECT_TRUE(panel->rect().contains(w->geometry())) << w->objectName().toStdString();
    QString text;
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    if (auto* b = qobject_cast<QPushButton*>(w)) text = b->text();
    EXPECT_LE(w->fontMetrics().horizontalAdvance(text), w->width()) << text.toStdString();
  }
}

TEST_F(OperatorWindows, PanelShowsTomorrowsEndAfterTheLastEnd) {
  WriteSettings("[休日不在]\r\n優先=0\r\n");
  At(2027, 1, 4, 20, 0);  // Monday evening: the next end is Tuesday's 12:00
  Form4* panel = OpenPanel();
  EXPECT_EQ(panel->Label3->text(), QStringLiteral("明日  12:00"));
  // The gap after 明日 differs between the two labels: two half-width spaces for the end, one
  // full-width space for the start. Both times are Tuesday's first ones, as Monday's last end was
  // at 17:30.
  EXPECT_EQ(panel->Label4->text(), QStringLiteral("明日　8:30"));
  EXPECT_EQ(panel->Label7->text(), QStringLiteral("月曜日"));
  EXPECT_TRUE(panel->Command8->isEnabled());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->Label9->text(), QStringLiteral("起動確認: 記録なし"));
  // The closed panel has to be really gone, so that the next OpenPanel builds a new one, which
  // takes its text from the module.
  panel->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  module_->WakeCheckText = QStringLiteral("起動確認: 1/4 8:30 起動せず (9:30 手動)");
  EXPECT_EQ(OpenPanel()->Label9->text(), module_->WakeCheckText);
}

TEST_F(OperatorWindows, BeforeTheBoundaryTheToggleIsOffAndTheComingDayIsNamed) {
  WriteSettings("[休日不在]\r\n優先=1\r\n[一日の区切り]\r\n時刻=240\r\n");
  At(2027, 1, 9, 2, 0);  // 2:00 on a Saturday
  Form4* panel = OpenPanel();
  // At 2:00 the day before still counts, so the class is Friday's, with the coming Saturday in
  // brackets. The end below has no 明日 in front, because 15:00 falls on the same calendar date.
  EXPECT_EQ(panel->Label7->text(), QStringLiteral("金曜日 (翌日　土曜日)"));
  EXPECT_FALSE(panel->Command8->isEnabled());
  EXPECT_EQ(panel->Label3->text(), QStringLiteral("15:00"));  // Saturday's end, later today
}

TEST_F(OperatorWindows, AbsenceToggleOnAMondayAddsAndRemovesToday) {
  WriteSettings("[休日不在]\r\n優先=1\r\n[不在]\r\n登録日1=2026/12/28\r\n");
  At(2027, 1, 4, 10, 0);
  Form4* panel = OpenPanel();
  ASSERT_EQ(panel->Label7->text(), QStringLiteral("月曜日"));
  panel->Command8->click();
  // Number 1 is taken by the older date, so today goes to number 2. The second click clears that
  // entry and leaves number 1 alone.
  EXPECT_EQ(Absence(2), QStringLiteral("2027/1/4"));
  EXPECT_EQ(panel->Label7->text(), QStringLiteral("不在"));
  panel->Command8->click();
  EXPECT_TRUE(Absence(2).isEmpty());
  EXPECT_EQ(Absence(1), QStringLiteral("2026/12/28"));
  EXPECT_EQ(panel->Label7->text(), QStringLiteral("月曜日"));
  // The empty check has to come first: back() on an empty list is undefined.
  EXPECT_TRUE(platform_.messages.shown.empty() ||
              platform_.messages.shown.back() != kAbsenceRefusedMessage);
}

TEST_F(OperatorWindows, AbsenceToggleOnASaturdayFollowsThePriority) {
  WriteSettings("[休日不在]\r\n優先=1\r\n");
  At(2027, 1, 9, 10, 0);
  Form4* panel = OpenPanel();
  // Counted from here, since loading and opening may already have shown messages.
  const auto messages_before = platform_.messages.shown.size();
  panel->Command8->click();
  ASSERT_EQ(platform_.messages.shown.size(), messages_before + 1);
  EXPECT_EQ(platform_.messages.shown.back(), kAbsenceRefusedMessage);
  EXPECT_TRUE(Absence(1).isEmpty());
  EXPECT_EQ(panel->Label7->text(), QStringLiteral("土曜日"));

  // Writing the file alone does not reach the loaded module; the toggle would still go by the old
  // priority without the reload.
  ASSERT_TRUE(WriteProfileString(path_, settings::kHolidayAbsence, settings::kPriorityKey, "0"));
  panel->Command5->click();  // the reload takes the new priority
  panel->Command8->click();
  EXPECT_EQ(Absence(1), QStringLiteral("2027/1/9"));
  EXPECT_EQ(panel->Label7->text(), QStringLiteral("不在"));
}

TEST_F(OperatorWindows, TimerStopAndTimeChanges) {
  WriteSettings("[休日不在]\r\n優先=0\r\n");
  At(2027, 1, 4, 9, 0);
  Form4* panel = OpenPanel();
  panel->Command11->click();
  EXPECT_EQ(op_.interval, 0);
  EXPECT_EQ(module_->TimerStopped, 1);
  // The stopped state belongs to the module and not to the window, so a panel opened again still
  // shows it.
  panel->close();
  panel = OpenPanel();
  EXPECT_EQ(panel->Label3->text(), QStringLiteral("停止中"));
  EXPECT_EQ(panel->Label4->text(), QStringLiteral("停止中"));

  // Not a time: nothing changes and the operator is told; the timer stays stopped.
  panel->Text1->setText(QStringLiteral("夕方"));
  panel->Command4->click();
  ASSERT_FALSE(platform_.messages.shown.empty());
  EXPECT_EQ(platform_.messages.shown.back(), NotATimeMessage(QStringLiteral("夕方")));
  EXPECT_EQ(op_.interval, 0);
  EXPECT_EQ(module_->TodayEnd, TimeOfDay(12, 0));

  panel->Text1->setText(QStringLiteral("16:45"));
  panel->Command4->click();
  // A valid end does three things at once: it replaces the planned 12:00, sets the timer going
  // again and clears 停止中 from the label.
  EXPECT_EQ(module_->TodayEnd, TimeOfDay(16, 45));
  EXPECT_EQ(op_.interval, 1000);
  EXPECT_EQ(panel->Label3->text(), QStringLiteral("16:45"));

  // The label keeps the text as typed, with its leading zero, while the tooltip below writes the
  // same time as 7:30.
  panel->Text2->setText(QStringLiteral("07:30"));
  panel->Command6->click();
  EXPECT_EQ(panel->Label4->text(), QStringLiteral("07:30"));
  EXPECT_EQ(module_->NextStartEdited, 1);
  // Both are the operator's own, and the tooltip says so.
  EXPECT_EQ(tray_->ToolTip(), QStringLiteral("終了:16:45（入力）\n起動:7:30（入力）"));

  // Empty boxes are ignored (the next start's button still refreshes the icon).
  panel->Text1->clear();
  panel->Text2->clear();
  // The end's button with an empty box causes no refresh, so the count stays; the next start's
  // button adds exactly one. The stored 7:30 survives both clicks.
  const int shows = op_.shows;
  panel->Command4->click();
  EXPECT_EQ(op_.shows, shows);
  panel->Command6->click();
  EXPECT_EQ(op_.shows, shows + 1);
  EXPECT_EQ(module_->NextStart, TimeOfDay(7, 30));
}

TEST_F(OperatorWindows, DayListBesideThePanelAndRefilledByTheReload) {
  WriteSettings("[休日不在]\r\n優先=0\r\n");
  At(2027, 1, 4, 9, 0);
  Form4* panel = OpenPanel();
  panel->Command10->click();
  Form5* list = tray_->DayList(false);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->windowTitle(), QStringLiteral("本日の予定"));
  EXPECT_EQ(list->size(), QSize(TwipsToPixels(2655, list), TwipsToPixels(4095, list)));
  // Left plus width is the first free pixel beside the frame; QRect::right() would be one less and
  // let the windows overlap.
  EXPECT_EQ(list->pos().x(), panel->frameGeometry().left() + panel->frameGeometry().width());
  EXPECT_EQ(list->pos().y(), panel->frameGeometry().top());
  QStringList lines;
  for (int i = 0; i < list->List1->count(); ++i) lines << list->List1->item(i)->text();
  EXPECT_EQ(lines, (QStringList{"  8:30  起動", " 12:00  終了", " 12:00   Backup", " 13:00  起動",
                                " 17:30  終了"}));
  const QFontInfo list_font(list->List1->font());
  EXPECT_TRUE(QStringList({"ＭＳ ゴシック", "MS Gothic", "IPAGothic", "Noto Sans Mono CJK JP"})
                  .contains(list_font.family()))
      << list_font.family().toStdString();
  // Two half-width characters take the room of one full-width one, or the times
  // would not line up.
  const QFontMetrics fm(list->List1->font());
  EXPECT_EQ(fm.horizontalAdvance(QStringLiteral("12")), fm.horizontalAdvance(QStringLiteral("起")));

  // Shows another day's plan for a moment: Tuesday has the same four times as Monday but no run.
  list->Option1[1]->click();  // Tuesday: no Backup
  EXPECT_EQ(list->List1->count(), 4);
  // The reload acts on the open list as well: it selects today's Monday again and fills in the
  // five lines, whatever day was being looked at.
  panel->Command5->click();
  EXPECT_TRUE(list->Option1[0]->isChecked());
  EXPECT_EQ(list->List1->count(), 5);

  list->Command1->click();
  // As with Escape, the list is deleted by a posted event, which has to be delivered before the
  // tray reports null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(tray_->DayList(false), nullptr);
}

}  // namespace
}  // namespace zetrin::scheduler
