// The wake-up check on its own: the verdicts on a recorded moment, and one check
// of the settings file that tells a missed wake once and keeps its line.

#include <gtest/gtest.h>

#include "SchedulerTestKit.h"
#include "WakeCheck.h"

namespace zetrin::scheduler {
namespace {

using testing::At;
using testing::SettingsFolder;
using R = WakeVerdict::Result;

TEST(WakeCheck, JudgeTable) {
  const QDateTime actual = At(2027, 1, 7, 9, 30);
  struct Case {
    const char* name;
    const char* recorded;
    int boot_kind;
    R result;
  };
  const Case cases[] = {
      {"no record", "", 0, R::kNoRecord},
      {"by hand an hour after", "2027/1/7 8:30", 0, R::kMissed},
      {"by hand days after (a long weekend)", "2027/1/4 8:30", 0, R::kMissed},
      {"by hand before it", "2027/1/7 10:00", 0, R::kEarly},
      {"by hand at the moment itself", "2027/1/7 9:30", 0, R::kEarly},
      {"by hand just after it (slow boot)", "2027/1/7 9:26", 0, R::kUnsure},
      {"automatic", "2027/1/7 9:30", 1, R::kConfirmed},
      {"automatic a little early (the firmware's clock drifts)", "2027/1/7 9:34", 1, R::kConfirmed},
      {"automatic on a day before the recorded one (a hop)", "2027/1/9 9:30", 1, R::kHop},
      {"not a date and time", "8:30", 0, R::kInvalid},
      {"not a date and time either", "あした", 0, R::kInvalid},
      {"impossible date", "2027/2/30 8:30", 0, R::kInvalid},
      {"years in the past", "2019/1/1 8:30", 0, R::kInvalid},
      {"more than a week ahead", "2027/1/15 8:30", 0, R::kInvalid},
      {"more than a week ahead, automatic", "2027/1/15 8:30", 1, R::kInvalid},
      {"a week ahead exactly", "2027/1/14 9:30", 0, R::kEarly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WakeVerdict v = JudgeWake(QString::fromUtf8(c.recorded), actual, c.boot_kind, 330);
    EXPECT_EQ(v.result, c.result);
    if (c.result == R::kInvalid) EXPECT_FALSE(v.why.isEmpty());
  }
}

TEST(WakeCheck, AMissIsToldOnceAndItsLineKeptForTheNextStart) {
  zetrin::testing::FakePlatform platform;
  platform.clock.SetNow(At(2027, 1, 7, 9, 30, 12));
  SettingsFolder folder({"[次回起動]", "時刻=8:30", "予定日時=2027/1/7 8:30"});

  // A start by hand an hour after the moment, after a 30-second start-up wait.
  const QString line = CheckRecordedWake(platform, folder.File(), 0, 30);
  EXPECT_EQ(line, "起動確認: 1/7 8:30 起動せず (9:30 手動)");
  ASSERT_EQ(platform.notifications.shown.size(), 1u);
  EXPECT_TRUE(platform.notifications.shown[0].text.contains("予定: 2027/1/7 8:30"));
  const HistoryEvent* check = platform.history.Last("wake-check");
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->Value("ZETRIN_RESULT"), "missed");
  EXPECT_EQ(check->Value("ZETRIN_BOOT_KIND"), "manual");
  EXPECT_EQ(folder.Read("次回起動", "予定日時"), "");
  EXPECT_EQ(folder.Read("次回起動", "起動確認"), line);

  // The next start finds no record: nothing told again, the line kept.
  platform.clock.SetNow(At(2027, 1, 7, 10, 30));
  EXPECT_EQ(CheckRecordedWake(platform, folder.File(), 0, 30), line);
  EXPECT_EQ(platform.notifications.shown.size(), 1u);
  EXPECT_EQ(platform.history.Last("wake-check")->Value("ZETRIN_RESULT"), "no-record");
}

// Saturday's daily wake on the way to Monday's start: its own verdict, and the
// record stays for Monday, which is confirmed in its turn.
TEST(WakeCheck, AHopKeepsTheRecordForTheStartItLeadsTo) {
  zetrin::testing::FakePlatform platform;
  platform.clock.SetNow(At(2027, 3, 6, 8, 30, 40));
  SettingsFolder folder({"[次回起動]", "時刻=8:30", "予定日時=2027/3/8 8:30"});
  EXPECT_EQ(CheckRecordedWake(platform, folder.File(), 1, 30), "起動確認: 3/8 8:30 に向けた途中の起動 (3/6 8:30)");
  EXPECT_EQ(platform.history.Last("wake-check")->Value("ZETRIN_RESULT"), "hop");
  EXPECT_EQ(folder.Read("次回起動", "予定日時"), "2027/3/8 8:30");

  platform.clock.SetNow(At(2027, 3, 8, 8, 30, 40));
  EXPECT_EQ(CheckRecordedWake(platform, folder.File(), 1, 30), "起動確認: 3/8 8:30 自動起動 OK");
  EXPECT_EQ(platform.history.Last("wake-check")->Value("ZETRIN_RESULT"), "confirmed");
  EXPECT_TRUE(platform.notifications.shown.empty());
}

}  // namespace
}  // namespace zetrin::scheduler
