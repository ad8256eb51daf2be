// The countdown window as the program builds it, driven by the module.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "Form1.h"
#include "Form3.h"
#include "SchedulerTestKit.h"
#include "SchedulerWindows.h"
#include "Twips.h"

namespace zetrin::scheduler {
namespace {

using testing::At;
using testing::SettingsFolder;

struct Program {
  Program() {
    platform.clock.SetNow(At(2027, 1, 4, 17, 30, 0));
    windows.Attach(m);
  }
  zetrin::testing::FakePlatform platform;
  SchedulerWindows windows;
  SettingsFolder folder;
  SchedulerModule m{platform, windows, folder.Path()};
};

TEST(CountdownWindow, LooksAsTheOperatorsKnowIt) {
  Program p;
  Form3* f = p.windows.CountdownForm();
  EXPECT_EQ(f->windowTitle(), "シャットダウン");
  EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
  // Close is one more way to cancel; a window of one size offers no maximise.
  EXPECT_TRUE(f->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(f->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(f->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(f->palette().color(QPalette::Window), QColor(255, 192, 192));
  EXPECT_EQ(f->size(), QSize(TwipsToPixels(3120, f), TwipsToPixels(1440, f)));
  EXPECT_EQ(f->Label1->geometry(), TwipsRect(240, 240, 2655, 375, f));
  EXPECT_EQ(f->Label1->alignment(), Qt::AlignCenter);
  EXPECT_EQ(f->Command1->text(), "中止");
  EXPECT_EQ(f->Command1->geometry(), TwipsRect(120, 840, 2895, 495, f));
  EXPECT_EQ(f->Command1->font().families().value(0), "ＭＳ Ｐゴシック");
  EXPECT_DOUBLE_EQ(f->Command1->font().pointSizeF(), 11.25);
  EXPECT_TRUE(f->Command1->styleSheet().contains("rgb(255, 255, 128)"));

  p.windows.ShowCountdown();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE((f->geometry().center() - screen.center()).manhattanLength(), 2);
  EXPECT_TRUE(f->isVisible());
}

TEST(CountdownWindow, EscAndTheCloseRequestPressTheCancelButton) {
  Program p;
  p.windows.ShowCountdown();
  Form3* f = p.windows.CountdownForm();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(f->Command1, &esc);  // wherever the focus is, Esc reaches the form
  EXPECT_EQ(p.m.ShutdownCancelled, 1);
  EXPECT_FALSE(f->isVisible());

  // A close request from the window manager cancels as 中止 does.
  p.m.ShutdownCancelled = 0;
  p.windows.ShowCountdown();
  f->close();
  EXPECT_EQ(p.m.ShutdownCancelled, 1);
  EXPECT_FALSE(f->isVisible());
}

TEST(CountdownWindow, ModuleCountsDownInTheLabelAndCancelGoesOn) {
  Program p;
  // The countdown loads the file before it plans.
  p.folder.Write({"[起動終了時刻]", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:00", "[休日不在]", "優先=0"});
  p.m.LoadSettings();
  p.m.SetTodayEnd(p.platform.clock.LocalNow());
  p.windows.SetTimerInterval(1000);
  QStringList seen;
  Form3* f = p.windows.CountdownForm();
  p.platform.clock.on_advance = [&] {
    if (f->isVisible() && (seen.isEmpty() || seen.back() != f->Label1->text())) seen << f->Label1->text();
    if (seen.size() == 3 && f->isVisible()) f->Command1->click();
  };
  p.m.TickSecond();
  EXPECT_EQ(seen, (QStringList{"あと10秒でシャットダウンします。", "あと9秒でシャットダウンします。",
                               "あと8秒でシャットダウンします。"}));
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(p.platform.power.calls, 0);
  EXPECT_EQ(p.m.TodayEnd, TimeOfDay(17, 0));
  EXPECT_TRUE(p.windows.MainForm()->Timer1.isActive());
  EXPECT_EQ(p.windows.MainForm()->Timer1.interval(), 1000);
  p.windows.SetTimerInterval(0);
  EXPECT_FALSE(p.windows.MainForm()->Timer1.isActive());
}

TEST(MainForm, HiddenWithTheTitledApplicationWindow) {
  Program p;
  Form1* f = p.windows.MainForm();
  EXPECT_TRUE(f->windowTitle().isEmpty());
  EXPECT_FALSE(f->isVisible());
  ASSERT_NE(f->ApplicationWindow(), nullptr);
  EXPECT_EQ(f->ApplicationWindow()->windowTitle(), "Zetrin起動終了");
  EXPECT_FALSE(f->ApplicationWindow()->isVisible());
  EXPECT_NE(f->ApplicationWindow()->windowHandle(), nullptr);  // a real window, never shown
  EXPECT_FALSE(f->Timer1.isActive());  // off until the start-up has run
}

TEST(CloseRequest, IconGoesAtOnceTheEndAfterTheAnswer) {
  zetrin::testing::FakePlatform platform;
  testing::RecordingOperator op;
  SettingsFolder folder;
  SchedulerModule m(platform, op, folder.Path());
  op.tray_visible = true;
  m.OnCloseRequest();
  EXPECT_FALSE(op.tray_visible);
  EXPECT_EQ(op.ended, 0);  // the handler returns first, so the answer can go out
  QCoreApplication::processEvents();
  EXPECT_EQ(op.ended, 1);
  EXPECT_EQ(platform.exits, 1);
}

}  // namespace
}  // namespace zetrin::scheduler
