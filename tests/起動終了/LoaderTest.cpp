// The scheduler's load of real files: the classes of the current and the next
// working day, the two loads that end the program, and the start-up wait.

#include <gtest/gtest.h>

#include "SchedulerTestKit.h"

namespace zetrin::scheduler {
namespace {

using testing::At;
using testing::RecordingOperator;
using testing::SettingsFolder;

// Writes small settings files, loads them at a chosen moment and compares the fields the module
// ends up with. The helper struct sets the fake clock in its body and leaves the load to the test,
// since the working day is worked out from that clock. Day classes are numbers: 0 to 6 for Monday
// to Sunday, 7 for a holiday, 8 for an absence day. DayClasses[1] holds the class of the working
// day now running and DayClasses[2] that of the next.
struct Loader {
  explicit Loader(const QStringList& lines, QDateTime now) : folder(lines) {
    platform.clock.SetNow(now);
  }
  zetrin::testing::FakePlatform platform;
  RecordingOperator op;
  SettingsFolder folder;
  SchedulerModule module{platform, op, folder.Path()};
};

enum class Mark { kNone, kHoliday, kAbsence, kBoth };

const char* MarkName(Mark m) {
  switch (m) {
    case Mark::kNone: return "neither";
    case Mark::kHoliday: return "holiday";
    case Mark::kAbsence: return "absence";
    case Mark::kBoth: return "both";
  }
  return "";
}

// The boundary is in minutes after midnight, so 240 is 4:00. For kBoth both blocks below are
// added: four common lines, three for the holiday list and two for the absence list, nine in all.
QStringList FileFor(const QString& priority, Mark mark, const QString& date) {
  QStringList lines = {QStringLiteral("[休日不在]"), QStringLiteral("優先=") + priority,
                       QStringLiteral("[一日の区切り]"), QStringLiteral("時刻=240")};
  // Another date ahead of ours shows that the whole list is looked through.
  if (mark == Mark::kHoliday || mark == Mark::kBoth) {
    lines << QStringLiteral("[祝日]") << QStringLiteral("登録日1=2026/12/31")
          << QStringLiteral("登録日2=") + date;
  }
  if (mark == Mark::kAbsence || mark == Mark::kBoth) {
    lines << QStringLiteral("[不在]") << QStringLiteral("登録日1=") + date;
  }
  return lines;
}

// The class of the marked day D itself, by priority, mark and weekday of D.
struct DayRow {
  const char* day;
  QDate date;
  int class_before;  // weekday of D - 1
  int class_after;   // weekday of D + 1
  // [priority 0/1][mark]
  int expected[2][4];
};

// Priority 0 puts an absence above everything, and a holiday changes a weekday but not a Saturday
// or Sunday. Under priority 1 the weekend wins over both marks, and on a Wednesday with both marks
// the holiday wins: 7 instead of 8.
const DayRow kDays[] = {
    //                                        P0: none hol abs both   P1: none hol abs both
    {"Wednesday", QDate(2027, 1, 6), 1, 3, {{2, 7, 8, 8}, {2, 7, 8, 7}}},
    {"Saturday", QDate(2027, 1, 9), 4, 6, {{5, 5, 8, 8}, {5, 5, 5, 5}}},
    {"Sunday", QDate(2027, 1, 10), 5, 0, {{6, 6, 8, 8}, {6, 6, 6, 6}}},
};

// Three days, two priorities, four marks and four times make 96 loads, each in a fresh Loader,
// because a module keeps its priority from one load to the next.
TEST(DayClasses, PriorityMarkWeekdayAndBoundaryTable) {
  // The order must match the columns of DayRow::expected, since m indexes both.
  const Mark marks[] = {Mark::kNone, Mark::kHoliday, Mark::kAbsence, Mark::kBoth};
  // Boundary 4:00: before it the working day that began yesterday still runs; the
  // second at the boundary is the new day's.
  const struct {
    const char* name;
    QTime time;
    bool after;
  } times[] = {{"03:00", QTime(3, 0), false},
               {"03:59:59", QTime(3, 59, 59), false},
               {"04:00:00", QTime(4, 0, 0), true},
               {"04:00:01", QTime(4, 0, 1), true}};
  for (const DayRow& day : kDays) {
    for (int pri = 0; pri < 2; ++pri) {
      for (int m = 0; m < 4; ++m) {
        for (const auto& t : times) {
          Loader l(FileFor(QString::number(pri), marks[m], FormatDate(day.date)),
                   QDateTime(day.date, t.time));
          l.module.LoadSettings();
          const int marked = day.expected[pri][m];
          // Before 4:00 the marked date is still the next working day, so its class is expected in
          // slot 2. Wednesday with both marks under priority 1 gives 1 and 7 at 3:59:59, then 7
          // and 3 at 4:00:00.
          const int want1 = t.after ? marked : day.class_before;
          const int want2 = t.after ? day.class_after : marked;
          SCOPED_TRACE(QStringLiteral("%1 priority %2 %3 at %4")
                           .arg(QLatin1String(day.day))
                           .arg(pri)
                           .arg(QLatin1String(MarkName(marks[m])))
                           .arg(QLatin1String(t.name))
                           .toStdString());
          EXPECT_EQ(l.module.SettingsLoaded, 1);
          EXPECT_EQ(l.module.DayClasses[1], want1);
          EXPECT_EQ(l.module.DayClasses[2], want2);
        }
      }
    }
  }
}

TEST(DayClasses, SingleCases) {
  const struct {
    const char* name;
    QStringList lines;
    QDateTime now;
    int want1;
    int want2;
  } rows[] = {
      {"no boundary: midnight, so 0:00:01 is already today",
       {"[休日不在]", "優先=0"}, At(2027, 1, 6, 0, 0, 1), 2, 3},
      {"no boundary: midnight itself begins today",
       {"[休日不在]", "優先=0"}, At(2027, 1, 6, 0, 0, 0), 2, 3},
      {"no boundary: the last second before midnight is yesterday's",
       {"[休日不在]", "優先=0"}, At(2027, 1, 5, 23, 59, 59), 1, 2},
      {"before the boundary, yesterday absent, today not",
       {"[休日不在]", "優先=0", "[一日の区切り]", "時刻=240", "[不在]", "登録日1=2027/1/5"},
       At(2027, 1, 6, 2, 0), 8, 2},
      {"after the boundary, a Monday holiday, priority 1",
       {"[休日不在]", "優先=1", "[祝日]", "登録日1=2027/1/11"}, At(2027, 1, 11, 10, 0), 7, 1},
      {"a date after a gap in the numbering counts all the same",
       {"[休日不在]", "優先=0", "[祝日]", "登録日1=2026/5/3", "登録日3=2027/1/6"},
       At(2027, 1, 6, 10, 0), 7, 3},
      // What the editor's date page shows of a hand-kept list is what counts.
      {"a bare date line and a date under another key count",
       {"[休日不在]", "優先=0", "[祝日]", "2027/1/6", "[不在]", "メモ=2027/1/7"}, At(2027, 1, 6, 10, 0), 7, 8},
      {"a date with leading zeros and a time is that date",
       {"[休日不在]", "優先=0", "[不在]", "登録日1=2027/01/06 8:00"}, At(2027, 1, 6, 10, 0), 8, 3},
      {"a priority that is neither 0 nor 1 works nothing out",
       {"[休日不在]", "優先=2", "[不在]", "登録日1=2027/1/6"}, At(2027, 1, 6, 10, 0), 0, 0},
      {"no priority at the first load: Monday and Monday whatever the date",
       {"[不在]", "登録日1=2027/1/9"}, At(2027, 1, 9, 10, 0), 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Loader l(row.lines, row.now);
    l.module.LoadSettings();
    EXPECT_EQ(l.module.DayClasses[1], row.want1);
    EXPECT_EQ(l.module.DayClasses[2], row.want2);
    // None of these rows is an error: even an unknown or missing priority gives its 0 and 0
    // without a message.
    EXPECT_TRUE(l.platform.messages.shown.empty());
  }
}

// Both loads use one module, so the second shows what survives when the file no longer has a
// priority. On a first load a missing priority gives 0 and 0 instead.
TEST(DayClasses, PriorityRemovedBetweenTwoLoadsIsKept) {
  Loader l({"[休日不在]", "優先=1", "[不在]", "登録日1=2027/1/9"}, At(2027, 1, 9, 10, 0));
  l.module.LoadSettings();
  EXPECT_EQ(l.module.DayClasses[1], 5);  // Saturday wins under priority 1
  // Sunday is now listed as an absence and the priority section is gone. Had the priority fallen
  // back to 0, the class would be 8.
  l.folder.Write({"[不在]", "登録日1=2027/1/9", "登録日2=2027/1/10"});
  l.platform.clock.SetNow(At(2027, 1, 10, 10, 0));
  l.module.LoadSettings();
  EXPECT_EQ(l.module.AbsencePriority, "1");
  EXPECT_EQ(l.module.DayClasses[1], 6);  // still priority 1: Sunday over the absence
  EXPECT_EQ(l.module.DayClasses[2], 0);
}

// 40000 fails because it is above 32767, the largest signed 16-bit value. A time alone is refused
// as a date, although a date followed by a time is accepted.
TEST(Loader, UnconvertibleValuesEndTheProgramWithTheirStepsMessage) {
  const QString step7 = QStringLiteral(
      "土日祝日と不在の優先および1日の開始時刻の読取中にエラーが発生しました。設定(1面下)を見直してください。");
  const QString step8 = QStringLiteral(
      "不在設定日および祝日設定日の読取中にエラーが発生しました。設定(3面)を見直してください。");
  const struct {
    const char* name;
    QStringList lines;
    QString message;
  } rows[] = {
      {"boundary abc", {"[一日の区切り]", "時刻=abc"}, step7},
      {"boundary beyond 16 bits", {"[一日の区切り]", "時刻=40000"}, step7},
      {"boundary as a time", {"[一日の区切り]", "時刻=4:00"}, step7},
      {"holiday not a date", {"[祝日]", "登録日1=2027/2/30"}, step8},
      {"absence not a date after a good one", {"[不在]", "登録日1=2027/1/6", "登録日2=いつか"}, step8},
      {"absence that is a time only", {"[不在]", "登録日1=8:30"}, step8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Loader l(row.lines, At(2027, 1, 6, 10, 0));
    l.module.LoadSettings();
    ASSERT_EQ(l.platform.messages.shown.size(), 1u);
    EXPECT_EQ(l.platform.messages.shown[0], row.message);
    EXPECT_EQ(l.platform.messages.last_title, "Zetrin起動終了");
    EXPECT_EQ(l.op.ended, 1);
    EXPECT_EQ(l.platform.exits, 1);
    // A failed load leaves the flag at 0, which tells it apart from a missing file, where it
    // becomes 1.
    EXPECT_EQ(l.module.SettingsLoaded, 0);
  }
}

// Read by its own method, without LoadSettings. Unlike the boundary, text that is no number or
// does not fit, such as 70000, gives 0, while -5 is taken as it stands.
TEST(Loader, StartupAdjustSecondsNeverStops) {
  const struct {
    const char* text;
    int want;
  } rows[] = {{"30", 30}, {"", 0}, {"abc", 0}, {"70000", 0}, {"-5", -5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Loader l({"[起動時調整時間]", QStringLiteral("時間=") + QLatin1String(row.text)}, At(2027, 1, 6, 10, 0));
    l.module.ReadStartupAdjustSeconds();
    EXPECT_EQ(l.module.StartupAdjustSeconds, row.want);
  }
}

}  // namespace
}  // namespace zetrin::scheduler
