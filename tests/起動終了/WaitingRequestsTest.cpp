// What waits for the scheduler to be free: boxes, actions and reload requests
// held while it is busy and let go from the event loop once it is not.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <utility>

#include "SchedulerTestKit.h"
#include "WaitingRequests.h"

namespace zetrin::scheduler {
namespace {

struct Waiting {
  bool ended = false, starting_up = false, shutdown_busy = false;
  std::vector<QString> shown, notified;
  int reloads = 0;
  // A box stays open while this runs inside it.
  std::function<void()> inside_box;
  WaitingRequests requests{{[this] { return ended; }, [this] { return starting_up; },
                            [this] { return shutdown_busy; },
                            [this](const QString& t) {
                              shown.push_back(t);
                              if (auto inside = std::exchange(inside_box, nullptr)) inside();
                            },
                            [this] { ++reloads; }, [this](const QString& t) { notified.push_back(t); }}};
};

TEST(WaitingRequests, BoxesWaitForTheShutdownAndComeFromTheEventLoop) {
  Waiting w;
  w.shutdown_busy = true;
  w.requests.Tell(QStringLiteral("一"));
  w.requests.Tell(QStringLiteral("二"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.shown.empty());
  w.shutdown_busy = false;
  w.requests.AfterBusy();
  EXPECT_TRUE(w.shown.empty());  // not inside the shutdown's own return
  QCoreApplication::processEvents();
  EXPECT_EQ(w.shown, (std::vector<QString>{"一", "二"}));

  // The start-up holds no box; an ended program shows none.
  w.starting_up = true;
  w.requests.Tell(QStringLiteral("三"));
  QCoreApplication::processEvents();
  EXPECT_EQ(w.shown.size(), 3u);
  w.ended = true;
  w.requests.Tell(QStringLiteral("四"));
  QCoreApplication::processEvents();
  EXPECT_EQ(w.shown.size(), 3u);
}

// Refusals while the first refusal's box is still open (nobody at the PC) become
// notifications, never boxes inside the box; once it is closed, the next is a box.
TEST(WaitingRequests, ARefusalWhileTheFirstBoxIsOpenIsANotification) {
  Waiting w;
  w.inside_box = [&] {
    w.requests.TellRefusal(QStringLiteral("二"));
    QCoreApplication::processEvents();
    w.requests.TellRefusal(QStringLiteral("三"));
    w.requests.Tell(QStringLiteral("読込"));
    QCoreApplication::processEvents();
  };
  w.requests.TellRefusal(QStringLiteral("一"));
  QCoreApplication::processEvents();
  EXPECT_EQ(w.shown, (std::vector<QString>{"一", "読込"}));
  EXPECT_EQ(w.notified, (std::vector<QString>{"二", "三"}));
  w.requests.TellRefusal(QStringLiteral("四"));
  QCoreApplication::processEvents();
  EXPECT_EQ(w.shown.back(), "四");
}

TEST(WaitingRequests, OneReloadAnswersEveryRequestThatWaited) {
  Waiting w;
  w.starting_up = true;
  std::vector<bool> answers;
  int opened = 0;
  w.requests.RequestReload([&](bool ok) { answers.push_back(ok); });
  w.requests.RequestReload([&](bool ok) { answers.push_back(ok); });
  w.requests.WhenStarted([&] { ++opened; });
  w.starting_up = false;
  w.shutdown_busy = true;  // a countdown right after the start-up
  w.requests.AfterBusy();
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(w.reloads, 0);
  w.shutdown_busy = false;
  w.requests.AfterBusy();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.reloads, 1);
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));

  // Free: at once. Ended: answered no, nothing reloaded.
  w.requests.RequestReload([&](bool ok) { answers.push_back(ok); });
  EXPECT_EQ(w.reloads, 2);
  w.ended = true;
  w.requests.RequestReload([&](bool ok) { answers.push_back(ok); });
  EXPECT_EQ(w.reloads, 2);
  EXPECT_EQ(answers, (std::vector<bool>{true, true, true, false}));
}

}  // namespace
}  // namespace zetrin::scheduler
