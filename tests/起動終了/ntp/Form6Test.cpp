#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>

#include "Form6.h"
#include "Twips.h"

namespace zetrin::scheduler {
namespace {

const QString kText = QStringLiteral(
    "NTP1           9:00:20\nNTP2           タイムアウト\n\n"
    "10秒後にNTP1の時刻を採用してプログラムを続行します。\n"
    "プログラムを終了する場合は下のボタンを押してください。");

TEST(Form6, LooksAsTheWarningPagesDo) {
  Form6 page;
  EXPECT_EQ(page.windowTitle(), QStringLiteral("NTP エラー"));
  EXPECT_EQ(page.palette().color(QPalette::Window), QColor(255, 192, 192));
  EXPECT_EQ(page.Label1->palette().color(QPalette::Window), QColor(255, 192, 192));
  EXPECT_FALSE(page.Label1->autoFillBackground());  // shows the page's colour through
  EXPECT_EQ(page.Label1->geometry(), TwipsRect(240, 240, 4860, 1140, &page));
  EXPECT_EQ(page.Command1->geometry(), TwipsRect(120, 1560, 5055, 495, &page));
  EXPECT_EQ(page.Command1->text(), QStringLiteral("プログラムの終了"));
  EXPECT_TRUE(page.Command1->styleSheet().contains(QStringLiteral("rgb(255, 255, 128)")));
}

TEST(Form6, HeightAndButtonFollowTheOutcome) {
  struct Row {
    int height;
    bool button;
  };
  for (const Row row : {Row{2595, true}, Row{1800, false}}) {
    SCOPED_TRACE(row.height);
    Form6 page;
    page.ShowPage(kText, row.height, row.button);
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(page.Label1->text(), kText);
    EXPECT_EQ(page.size(), QSize(TwipsToPixels(5370, &page), TwipsToPixels(row.height, &page)));
    EXPECT_EQ(page.Command1->isVisible(), row.button);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect g = page.frameGeometry();
    EXPECT_LE(std::abs((g.left() - screen.left()) - (screen.right() - g.right())), 1);
    EXPECT_LE(std::abs((g.top() - screen.top()) - (screen.bottom() - g.bottom())), 1);
    page.HidePage();
    EXPECT_FALSE(page.isVisible());
  }
}

TEST(Form6, ButtonForwardsTheQuit) {
  Form6 page;
  int quits = 0;
  page.SetQuitHandler([&] { ++quits; });
  page.ShowPage(kText, 2595, true);
  page.Command1->click();
  EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace zetrin::scheduler
