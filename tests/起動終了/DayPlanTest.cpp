// The day plan: the next end and the next start out of the three windows.

#include <gtest/gtest.h>

#include "SchedulerTestKit.h"

namespace zetrin::scheduler {
namespace {

using testing::RecordingOperator;
using testing::SettingsFolder;

struct Slot {
  int day_class;
  int period;
  const char* text;
};

enum class Message { kNone, kNoEnd, kNoStart };

struct Row {
  const char* name;
  TimeOfDay boundary;
  TimeOfDay now;
  int c1;
  int c2;
  std::vector<Slot> starts;
  std::vector<Slot> ends;
  TimeOfDay want_end;
  TimeOfDay want_start;
  Message message;
};

const TimeOfDay kNone = kNotFoundTime;

const Row kRows[] = {
    {"Monday 9:00: end later today, start tomorrow", {0, 0}, {9, 0}, 0, 1,
     {{0, 0, "8:30"}, {1, 0, "8:30"}}, {{0, 0, "17:30"}, {1, 0, "17:30"}}, {17, 30}, {8, 30},
     Message::kNone},
    {"Monday 7:00: both later today", {0, 0}, {7, 0}, 0, 1, {{0, 0, "8:30"}, {1, 0, "8:30"}},
     {{0, 0, "17:30"}, {1, 0, "17:30"}}, {17, 30}, {8, 30}, Message::kNone},
    {"two periods at 9:00: the first end and the second start", {0, 0}, {9, 0}, 0, 1,
     {{0, 0, "8:30"}, {0, 1, "13:00"}}, {{0, 0, "12:00"}, {0, 1, "17:30"}}, {12, 0}, {13, 0},
     Message::kNone},
    {"boundary 4:00 at 20:00: an end at 1:30 after midnight", {4, 0}, {20, 0}, 0, 1,
     {{0, 0, "8:30"}, {1, 0, "8:30"}}, {{0, 0, "1:30"}}, {1, 30}, {8, 30}, Message::kNone},
    {"boundary 4:00 at 2:00: yesterday's working day ends at 3:00", {4, 0}, {2, 0}, 0, 1,
     {{1, 0, "8:30"}}, {{0, 0, "3:00"}, {1, 0, "17:30"}}, {3, 0}, {8, 30}, Message::kNone},
    {"boundary 4:00 at 2:00: no end left, so today's after 4:00", {4, 0}, {2, 0}, 0, 1,
     {{1, 0, "8:30"}}, {{0, 0, "23:00"}, {1, 0, "17:30"}}, {17, 30}, {8, 30}, Message::kNone},
    {"boundary 4:00 at 2:00: the next night, earlier than now", {4, 0}, {2, 0}, 0, 1, {{1, 0, "1:00"}},
     {{1, 0, "0:30"}}, {0, 30}, {1, 0}, Message::kNone},
    {"the end acted on at 17:30:00 with an empty Saturday", {0, 0}, {17, 30}, 4, 5, {{4, 0, "8:30"}},
     {{4, 0, "17:30"}}, kNone, kNone, Message::kNoEnd},
    {"an end but no start anywhere", {0, 0}, {9, 0}, 0, 1, {}, {{0, 0, "17:30"}}, {17, 30}, kNone,
     Message::kNoStart},
    {"a start and an end at the same time are both taken", {0, 0}, {9, 0}, 0, 1, {{0, 0, "12:00"}},
     {{0, 0, "12:00"}}, {12, 0}, {12, 0}, Message::kNone},
    {"23:59:59 alone is taken and counts as found", {0, 0}, {9, 0}, 0, 1, {{1, 0, "8:30"}},
     {{0, 0, "23:59:59"}}, {23, 59, 59}, {8, 30}, Message::kNone},
    {"23:59:59 gives way to a time of the next window", {4, 0}, {9, 0}, 0, 1, {{1, 0, "8:30"}},
     {{0, 0, "23:59:59"}, {0, 1, "2:00"}}, {2, 0}, {8, 30}, Message::kNone},
    {"now equal to the boundary: the first row applies", {4, 0}, {4, 0}, 0, 1, {{0, 0, "8:30"}},
     {{0, 0, "3:00"}, {1, 0, "5:00"}}, {3, 0}, {8, 30}, Message::kNone},
    {"an end equal to now is not taken", {0, 0}, {17, 30}, 0, 1, {{1, 0, "8:30"}},
     {{0, 0, "12:00"}, {0, 1, "17:30"}, {1, 0, "12:00"}}, {12, 0}, {8, 30}, Message::kNone},
    {"the earliest time of a window wins whatever its period", {0, 0}, {9, 0}, 0, 1,
     {{0, 5, "13:00"}, {0, 2, "12:30"}}, {{0, 0, "18:00"}, {0, 1, "17:30"}}, {17, 30}, {12, 30},
     Message::kNone},
    {"a text that is not a time leaves its period unused", {0, 0}, {9, 0}, 0, 1,
     {{0, 1, "朝"}, {1, 0, "8:30"}}, {{0, 0, "abc"}, {0, 1, "17:30"}}, {17, 30}, {8, 30},
     Message::kNone},
    {"next day's times 24 hours or more ahead are never taken", {0, 0}, {9, 0}, 0, 1, {{1, 0, "9:00"}},
     {{1, 0, "9:30"}}, kNone, kNone, Message::kNoEnd},
};

TEST(DayPlan, Windows) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    zetrin::testing::FakePlatform platform;
    platform.clock.SetNow(QDateTime(QDate(2027, 1, 4),
                                    QTime(row.now.Hour(), row.now.Minute(), row.now.Second())));
    RecordingOperator op;
    SettingsFolder folder;
    SchedulerModule m(platform, op, folder.Path());
    m.DayBoundary = row.boundary;
    m.DayClasses = {0, row.c1, row.c2};
    for (const Slot& s : row.starts) m.StartTimes[s.day_class][s.period] = QString::fromUtf8(s.text);
    for (const Slot& s : row.ends) m.EndTimes[s.day_class][s.period] = QString::fromUtf8(s.text);
    m.TrayTooltip = QStringLiteral("前の表示");

    m.ComputeDayPlan();

    EXPECT_EQ(FormatHMMSS(m.TodayEnd), FormatHMMSS(row.want_end));
    EXPECT_EQ(FormatHMMSS(m.NextStart), FormatHMMSS(row.want_start));
    switch (row.message) {
      case Message::kNone:
        EXPECT_TRUE(platform.messages.shown.empty());
        EXPECT_TRUE(op.tray_visible);
        break;
      case Message::kNoEnd:
        ASSERT_EQ(platform.messages.shown.size(), 1u);
        EXPECT_EQ(platform.messages.shown[0], "終了時刻を設定し直してください。");
        EXPECT_FALSE(op.tray_visible);
        break;
      case Message::kNoStart:
        ASSERT_EQ(platform.messages.shown.size(), 1u);
        EXPECT_EQ(platform.messages.shown[0], "次回起動時刻を設定し直してください。");
        EXPECT_FALSE(op.tray_visible);
        break;
    }
  }
}

TEST(DayPlan, TrayIconFollowsThePlan) {
  zetrin::testing::FakePlatform platform;
  platform.clock.SetNow(QDateTime(QDate(2027, 1, 4), QTime(9, 0)));
  RecordingOperator op;
  SettingsFolder folder({"[タスクトレイ]", "アイコン表示="});
  SchedulerModule m(platform, op, folder.Path());
  m.DayClasses = {0, 0, 1};
  m.StartTimes[0][1] = QStringLiteral("13:00");
  m.EndTimes[0][0] = QStringLiteral("12:00");
  m.EndTimes[0][1] = QStringLiteral("17:30");

  m.ComputeDayPlan();  // an empty setting shows the icon; the end comes first here
  ASSERT_EQ(op.tooltips.size(), 1u);
  EXPECT_EQ(op.tooltips[0], "終了:12:00\n起動:13:00");
  EXPECT_EQ(m.TrayIconSetting, "1");

  platform.clock.SetNow(QDateTime(QDate(2027, 1, 4), QTime(12, 30)));
  m.ComputeDayPlan();  // between the periods the start comes before the end
  EXPECT_EQ(op.tooltips.back(), "起動:13:00\n終了:17:30");
  platform.clock.SetNow(QDateTime(QDate(2027, 1, 4), QTime(9, 0)));

  m.StartTimes[0][1].clear();
  m.StartTimes[1][0] = QStringLiteral("8:30");
  m.ComputeDayPlan();
  EXPECT_EQ(op.tooltips.back(), "終了:12:00\n起動:8:30");

  // A start and an end at one time keep the text shown before.
  m.EndTimes[0][0] = QStringLiteral("8:30");
  m.EndTimes[0][1].clear();
  m.StartTimes[1][0].clear();
  m.EndTimes[1][0].clear();
  m.StartTimes[0][0] = QStringLiteral("8:30");
  platform.clock.SetNow(QDateTime(QDate(2027, 1, 4), QTime(7, 0)));
  m.ComputeDayPlan();
  EXPECT_EQ(m.TodayEnd, TimeOfDay(8, 30));
  EXPECT_EQ(m.NextStart, TimeOfDay(8, 30));
  EXPECT_EQ(op.tooltips.back(), "終了:12:00\n起動:8:30");

  folder.Write({"[タスクトレイ]", "アイコン表示=0"});
  m.ComputeDayPlan();
  EXPECT_FALSE(op.tray_visible);
  EXPECT_EQ(op.tooltips.size(), 4u);
}

}  // namespace
}  // namespace zetrin::scheduler
