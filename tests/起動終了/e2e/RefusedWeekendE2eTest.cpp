// A Friday evening whose power-off the system refuses, held through the weekend
// on the simulated system: the countdown comes again after every refusal as long
// as Monday's 8:30 start is far enough off, whatever the time of day says, and
// nobody at the PC finds a pile of boxes. The virtual clock is moved on between
// two attempts, as the weekend passes.

#include <gtest/gtest.h>

#include <QDateTime>
#include <algorithm>

#include "SimProgram.h"
#include "SntpResponder.h"

namespace zetrin {
namespace {

using zetrin::testing::AnswerWithVirtualClock;
using zetrin::testing::HistoryLine;
using zetrin::testing::JournalLine;
using zetrin::testing::SimProgram;
using zetrin::testing::TwoServers;
using zetrin::testing::WaitFor;

int Count(const std::vector<JournalLine>& journal, const QString& event) {
  return static_cast<int>(
      std::count_if(journal.begin(), journal.end(), [&](const JournalLine& l) { return l.event == event; }));
}

TEST(RefusedWeekend, TheRetriesFollowTheDatedNextStartFromFridayToMonday) {
  SimProgram pc;
  ASSERT_TRUE(pc.IsValid());
  TwoServers servers;
  ASSERT_TRUE(servers.IsListening());
  QStringList lines = {"[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1", "サーバー1=127.0.0.2",
                       "[タスクトレイ]", "アイコン表示=0", "[起動終了時刻]"};
  for (int c = 0; c <= 4; ++c) lines << QStringLiteral("0-%1-0=8:30").arg(c) << QStringLiteral("1-%1-0=18:00").arg(c);
  lines << "[休日不在]" << "優先=0";
  ASSERT_TRUE(pc.WriteSettings(lines));
  pc.SetNtpPort(servers.Port());
  pc.SetVariable("ZETRIN_SIM_REFUSE", "power-off");
  pc.SetVariable("ZETRIN_SIM_SHUTDOWN_RETRY_MS", "3000");
  // Nobody is there to close a box.
  pc.SetVariable("ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS", "");
  pc.SetVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + pc.FilePath("no-bus"));
  pc.SetVirtualNow(QDateTime(QDate(2027, 1, 8), QTime(17, 59, 40)));  // Friday
  AnswerWithVirtualClock(servers, pc.ClockOffsetMs());
  pc.Start();
  ASSERT_TRUE(pc.Started());

  const auto retries = [&] {
    const auto history = pc.History();
    return static_cast<int>(std::count_if(history.begin(), history.end(), [](const HistoryLine& l) {
      return l.event == "countdown-start" && l.fields.value("ZETRIN_RETRY") == "yes";
    }));
  };
  // After the next refused attempt has put the clock back, the weekend moves on.
  const auto refused_then_move_to = [&](const QDateTime& next) {
    const int restored = Count(pc.Journal(), "set-utc");
    const int before = retries();
    const bool came = WaitFor([&] { return retries() > before && Count(pc.Journal(), "set-utc") > restored; }, 40000);
    if (came) pc.SetVirtualNow(next);
    return came;
  };

  ASSERT_TRUE(WaitFor([&] { return pc.HasEvent("power-off"); }, 40000)) << pc.JournalText().toStdString();
  // Saturday 8:21, nine minutes before the time of day of the next start; Sunday
  // noon; Monday 8:05, still 25 minutes before it.
  ASSERT_TRUE(refused_then_move_to(QDateTime(QDate(2027, 1, 9), QTime(8, 21)))) << pc.JournalText().toStdString();
  ASSERT_TRUE(refused_then_move_to(QDateTime(QDate(2027, 1, 10), QTime(12, 0)))) << pc.JournalText().toStdString();
  ASSERT_TRUE(refused_then_move_to(QDateTime(QDate(2027, 1, 11), QTime(8, 5)))) << pc.JournalText().toStdString();
  // Monday 8:25: the PC is needed within minutes, so no countdown comes any more.
  ASSERT_TRUE(refused_then_move_to(QDateTime(QDate(2027, 1, 11), QTime(8, 25)))) << pc.JournalText().toStdString();
  const int last = retries();
  WaitFor([] { return false; }, 12000);
  EXPECT_EQ(retries(), last) << pc.JournalText().toStdString();
  EXPECT_TRUE(pc.Running());

  // One box, the first refusal's; every later refusal was told without another.
  const auto journal = pc.Journal();
  EXPECT_EQ(Count(journal, "message"), 1) << pc.JournalText().toStdString();
  EXPECT_GE(Count(pc.AllJournal(), "notify"), last - 1) << pc.JournalText().toStdString();
}

}  // namespace
}  // namespace zetrin
