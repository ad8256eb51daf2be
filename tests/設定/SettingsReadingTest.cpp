// Reading pages 1 and 2 from a file's image: the forms the boxes show, what a
// box keeps when the file says nothing, and the timed entries set apart.
#include <gtest/gtest.h>

#include "SettingsReading.h"

namespace zetrin::editor {
namespace {

namespace s = settings;

ProfileImage Image(const QString& text) { return ProfileImage::FromBytes(EncodeCp932(text)); }
// One section with one key, or an empty file for a null value.
ProfileImage One(const QString& section, const QString& key, const char* value) {
  if (!value) return Image({});
  return Image(QStringLiteral("[%1]\r\n%2=%3\r\n").arg(section, key, QString::fromUtf8(value)));
}

TEST(SettingsReadingTest, DayStartAdjustPriorityAndWhatABoxKeeps) {
  struct Case {
    const char* minutes;  // in the file; null: none
    bool read;
    const char* day_start;
  } cases[] = {
      {nullptr, true, "0:00"}, {"270", true, "4:30"}, {"-30", true, "-1:30"},
      {"４５", true, "0:45"},  {"朝", false, "?"},    {"40000", false, "?"},
  };
  for (const Case& c : cases) {
    Page1 page;
    page.Text9 = QStringLiteral("?");
    page.Text10 = QStringLiteral("?");
    QString priority = QStringLiteral("?");
    const std::string name = c.minutes ? c.minutes : "none";
    EXPECT_EQ(ReadPage1Settings(One(s::kDayBoundary, s::kTimeKey, c.minutes), page, priority), c.read) << name;
    EXPECT_EQ(page.Text10, QString::fromUtf8(c.day_start)) << name;
    EXPECT_EQ(page.Text9, "?") << name;  // no seconds in the file: the box keeps its text
    EXPECT_EQ(priority, "") << name;
    EXPECT_EQ(page.Option1, (std::array<bool, 2>{false, false})) << name;
  }
  Page1 page;
  QString priority;
  ASSERT_TRUE(ReadPage1Settings(Image(QStringLiteral("[%1]\r\n%2=0\r\n[%3]\r\n%4=30.4\r\n")
                                          .arg(s::kHolidayAbsence, s::kPriorityKey, s::kStartupAdjust, s::kSecondsKey)),
                                page, priority));
  EXPECT_EQ(priority, "0");
  EXPECT_EQ(page.Option1, (std::array<bool, 2>{false, true}));
  EXPECT_EQ(page.Text9, "30.4");
}

TEST(SettingsReadingTest, TrayKeepsItsStateUnlessTheFileSaysAndAnyOtherWordIsTheClockShift) {
  struct Case {
    const char* tray;  // null: none in the file
    const char* wake;
    bool tray_before, tray_after, alarm;
  } cases[] = {
      {nullptr, nullptr, true, true, false},
      {"0", " アラーム ", true, false, true},
      {"1", "時計", false, true, false},
      {"2", "ALARM", false, false, false},
  };
  for (const Case& c : cases) {
    QString text;
    if (c.tray) text += QStringLiteral("[%1]\r\n%2=%3\r\n").arg(s::kTray, s::kTrayIconKey, QString::fromUtf8(c.tray));
    if (c.wake)
      text += QStringLiteral("[%1]\r\n%2=%3\r\n").arg(s::kWakeMethod, s::kWakeMethodKey, QString::fromUtf8(c.wake));
    Page1 page;
    page.Check1 = c.tray_before;
    QString wake;
    ReadPage1Options(Image(text), page, wake);
    EXPECT_EQ(page.Check1, c.tray_after) << text.toStdString();
    EXPECT_EQ(page.Option2, (std::array<bool, 2>{!c.alarm, c.alarm})) << text.toStdString();
    EXPECT_EQ(wake, QString::fromUtf8(c.wake ? c.wake : "").trimmed()) << text.toStdString();
  }
}

TEST(SettingsReadingTest, EntriesNamingNoneOfTheTwentyProgramsAreSetApart) {
  RunTable times, programs;
  QStringList lines{QStringLiteral("[%1]").arg(s::kTimedRunPlan)};
  const struct {
    int c, n;
    const char* time;
    const char* number;
  } entries[] = {{0, 0, "9:00", "19"}, {3, 5, "10:00", "20"}, {8, 29, "11:00", "abc"}, {1, 0, "12:00", "2.4"}};
  for (const auto& e : entries)
    lines << s::TimedStartKey(e.c, e.n) + "=" + e.time << s::TimedNumberKey(e.c, e.n) + "=" + e.number;
  ReadTimedRuns(Image(lines.join("\r\n") + "\r\n"), times, programs);
  EXPECT_EQ(programs[RunIndex(3, 5)], "20");  // as the file holds it
  const QStringList stray = ClearStrayTimedRuns(times, programs);
  EXPECT_EQ(stray, (QStringList{"木曜日の6番目 (番号 20)", "不在の30番目 (番号 abc)"}));
  EXPECT_EQ(times[RunIndex(3, 5)], "");
  EXPECT_EQ(programs[RunIndex(3, 5)], "");
  EXPECT_EQ(programs[RunIndex(0, 0)], "19");
  EXPECT_EQ(programs[RunIndex(1, 0)], "2.4");  // a number that rounds into range stays
  EXPECT_TRUE(StrayTimedRunsNotice(stray).contains("木曜日の6番目 (番号 20)\n不在の30番目 (番号 abc)"));
}

}  // namespace
}  // namespace zetrin::editor
