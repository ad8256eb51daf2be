// An office's PC day after day on the simulated system: every start is a new
// process at the moment the firmware would switch the PC on (the shifted
// midnight the day before asked for), the virtual clock moves on to a few
// seconds before each end, and message boxes stay open, so that a message
// would hold the day and the PC would never go off.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <array>
#include <functional>
#include <optional>

#include "ProfileFile.h"
#include "SimProgram.h"
#include "SntpResponder.h"
#include "TimeText.h"

namespace zetrin {
namespace {

using zetrin::testing::AnswerWithVirtualClock;
using zetrin::testing::JournalLine;
using zetrin::testing::SntpResponder;
using zetrin::testing::TwoServers;
using zetrin::testing::WaitFor;

class Pc : public zetrin::testing::SimProgram {
 public:
  Pc(QStringList settings, const QDateTime& wake) {
    SetVirtualNow(wake);
    AnswerWithVirtualClock(responder_, ClockOffsetMs());
    WriteScript("hello.exe", "#!/bin/sh\nexit 0\n");
    WriteSettings(settings.replaceInStrings("%DIR%", Folder()));
    SetNtpPort(responder_.Port());
    Start();
  }
  TwoServers responder_;
};

// Start and end of Monday .. Sunday; an empty text is no time.
struct Week {
  std::array<QString, 7> starts;
  std::array<QString, 7> ends;
};

// Monday .. Friday from start to end, nothing at weekends.
Week Weekdays(const QString& start, const QString& end) {
  Week week;
  for (int c = 0; c < 5; ++c) {
    week.starts[c] = start;
    week.ends[c] = end;
  }
  return week;
}

QStringList SettingsFor(const Week& week, const QString& record) {
  QStringList lines = {"[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1",
                       "サーバー1=127.0.0.2", "[タスクトレイ]", "アイコン表示=0", "[起動終了時刻]"};
  for (int c = 0; c < 7; ++c) {
    if (!week.starts[c].isEmpty()) lines << QStringLiteral("0-%1-0=").arg(c) + week.starts[c];
    if (!week.ends[c].isEmpty()) lines << QStringLiteral("1-%1-0=").arg(c) + week.ends[c];
  }
  lines << "[自動実行時プログラム]" << "パス0=%DIR%/hello.exe" << "遅延0=1" << "[自動実行時プログラム実行予定]";
  for (int c = 0; c < 7; ++c)
    if (!week.starts[c].isEmpty()) lines << QStringLiteral("0-%1-0=1").arg(c);
  lines << "[休日不在]" << "優先=0" << "[次回起動]" << "時刻=" + record;
  return lines;
}

struct Day {
  QStringList events;      // the scheduler's own actions, history lines left out
  bool list_ran = false;   // the automatic list's program
  QDateTime shift_at;      // true time of the clock shift
  QString shifted;         // the time of day it set
  QDateTime next_wake;     // when the shifted clock reaches 00:00:00
  QString record;          // "次回起動" "時刻" after the power-off
};

// The settings of one day, given the next start the day before recorded.
using SettingsOf = std::function<QStringList(const QString& record)>;

// One day of the PC: switched on at wake; when the day has an end, the clock
// moves to a few seconds before it once the start-up is over (and the start-up
// list has run, when the day has one).
Day PlayDay(const SettingsOf& settings, const QString& record, const QDateTime& wake,
            std::optional<QDateTime> end, bool with_list) {
  Day day;
  Pc pc(settings(record), wake);
  EXPECT_TRUE(pc.Started());
  const auto list_ran = [&] {
    for (const JournalLine& l : pc.Journal())
      if (l.event == "start" && l.details.value(0).endsWith("/hello.exe")) return true;
    return false;
  };
  const auto started = [&] {
    for (const auto& h : pc.History())
      if (h.event == "start") return true;
    return false;
  };
  if (end) {
    if (with_list) {
      // The list program, then a second for its delay to pass.
      EXPECT_TRUE(WaitFor(list_ran, 60000)) << pc.JournalText().toStdString();
      WaitFor([] { return false; }, 1500);
    } else {
      EXPECT_TRUE(WaitFor(started, 60000)) << pc.JournalText().toStdString();
    }
    pc.SetVirtualNow(end->addSecs(-6));
  }
  EXPECT_TRUE(WaitFor([&] { return !pc.Running(); }, 90000))
      << "still on at " << wake.toString("ddd M/d h:mm").toStdString() << "\n"
      << pc.JournalText().toStdString();
  for (const JournalLine& l : pc.Journal()) {
    if (l.event == "history" || l.event == "notify") continue;
    day.events << l.event;
    if (l.event == "set-time-of-day") {
      day.shift_at = l.at;
      day.shifted = l.details.value(0);
      const QTime t = QTime::fromString(day.shifted, "hh:mm:ss");
      day.next_wake = l.at.addSecs(86400 - t.msecsSinceStartOfDay() / 1000);
    }
  }
  day.list_ran = list_ran();
  day.record = ReadProfileString(pc.SettingsFile(), "次回起動", "時刻");
  return day;
}

struct Expected {
  QDateTime wake;
  std::optional<QDateTime> end;  // none: a day with nothing to do
  bool list = true;              // the period runs the automatic list's program
};

// Plays the days in order: each day's wake is where the day before's shift puts it.
void PlayDays(const SettingsOf& settings, const std::vector<Expected>& days, const QDateTime& last_wake,
              const QString& last_record) {
  QString record = FormatHMM(TimeOfDay::FromQTime(days.front().wake.time()));
  QDateTime wake = days.front().wake;
  for (size_t i = 0; i < days.size(); ++i) {
    const Expected& want = days[i];
    SCOPED_TRACE(want.wake.toString("dddd M/d h:mm").toStdString());
    // The firmware's wake, to the second the shift aimed at.
    EXPECT_LE(std::abs(wake.secsTo(want.wake)), 1) << wake.toString().toStdString();
    const Day day = PlayDay(settings, record, want.wake, want.end, want.list);
    EXPECT_EQ(day.events.count("message"), 0) << day.events.join(' ').toStdString();
    EXPECT_EQ(day.events.count("set-time-of-day"), 1) << day.events.join(' ').toStdString();
    EXPECT_EQ(day.events.count("power-off"), 1) << day.events.join(' ').toStdString();
    EXPECT_EQ(day.list_ran, want.end.has_value() && want.list);
    if (want.end) {
      // The countdown's ten seconds from the end, a second or two more on a loaded machine.
      const qint64 late = want.end->secsTo(day.shift_at);
      EXPECT_GE(late, 10) << day.shift_at.toString().toStdString();
      EXPECT_LE(late, 13) << day.shift_at.toString().toStdString();
    }
    const QDateTime next = i + 1 < days.size() ? days[i + 1].wake : last_wake;
    EXPECT_EQ(day.record, i + 1 < days.size() ? FormatHMM(TimeOfDay::FromQTime(next.time())) : last_record);
    if (::testing::Test::HasFailure()) return;
    wake = day.next_wake;
    record = day.record;
  }
  EXPECT_LE(std::abs(wake.secsTo(last_wake)), 1) << wake.toString().toStdString();
}

void PlayDays(const Week& week, const std::vector<Expected>& days, const QDateTime& last_wake,
              const QString& last_record) {
  PlayDays([&](const QString& record) { return SettingsFor(week, record); }, days, last_wake, last_record);
}

QDateTime On(int d, int h, int m) { return QDateTime(QDate(2027, 1, d), QTime(h, m)); }

// 2027/1/4 is a Monday.
TEST(OfficeWeek, SevenIdenticalDays) {
  Week week;
  week.starts.fill("8:30");
  week.ends.fill("17:30");
  std::vector<Expected> days;
  for (int d = 4; d <= 10; ++d) days.push_back({On(d, 8, 30), On(d, 17, 30)});
  PlayDays(week, days, On(11, 8, 30), "8:30");
}

TEST(OfficeWeek, ShortWeekendDays) {
  Week week = Weekdays("8:30", "17:30");
  week.starts[5] = week.starts[6] = "9:00";
  week.ends[5] = week.ends[6] = "9:10";
  std::vector<Expected> days;
  for (int d = 4; d <= 8; ++d) days.push_back({On(d, 8, 30), On(d, 17, 30)});
  days.push_back({On(9, 9, 0), On(9, 9, 10)});
  days.push_back({On(10, 9, 0), On(10, 9, 10)});
  PlayDays(week, days, On(11, 8, 30), "8:30");
}

TEST(OfficeWeek, AFridayBeforeAWeekendWithEndsOnly) {
  Week week = Weekdays("8:30", "17:30");
  week.ends[5] = "12:00";  // Saturday: an end, no start
  // Friday's power-off aims at Monday's 8:30; the firmware wakes the PC at 8:30
  // on Saturday and Sunday too, and each time it goes off again at once.
  PlayDays(week,
           {{On(8, 8, 30), On(8, 17, 30)}, {On(9, 8, 30), std::nullopt}, {On(10, 8, 30), std::nullopt},
            {On(11, 8, 30), On(11, 17, 30)}},
           On(12, 8, 30), "8:30");
}

// Monday .. Friday 8:30-17:30, nothing at weekends and on holidays; the office
// is closed over the New Year from 12/28 to 1/4, ten days from Christmas Friday.
// Every morning the firmware wakes the PC at 8:30 and, on a day off, it goes off
// again at once, aiming at 8:30 again.
TEST(OfficeWeek, TheNewYearClosureAcrossTheMonthAndTheYearEnd) {
  const Week week = Weekdays("8:30", "17:30");
  const auto settings = [&](const QString& record) {
    QStringList lines = SettingsFor(week, record) << "[祝日]";
    int n = 0;
    for (QDate d(2026, 12, 28); d <= QDate(2027, 1, 4); d = d.addDays(1))
      if (d.dayOfWeek() <= 5) lines << QStringLiteral("登録日%1=").arg(++n) + d.toString("yyyy/M/d");
    return lines;
  };
  const auto at = [](const QDate& d, int h, int m) { return QDateTime(d, QTime(h, m)); };
  std::vector<Expected> days = {{at(QDate(2026, 12, 25), 8, 30), at(QDate(2026, 12, 25), 17, 30)}};
  for (QDate d(2026, 12, 26); d <= QDate(2027, 1, 4); d = d.addDays(1)) days.push_back({at(d, 8, 30), std::nullopt});
  days.push_back({On(5, 8, 30), On(5, 17, 30)});
  PlayDays(settings, days, On(6, 8, 30), "8:30");
}

// A night shift, Monday .. Friday 17:00 to 1:00 the next morning, with the day
// starting at 4:00: the end at 1:00 is the working day's before, and Friday's
// night ends early on Saturday.
TEST(OfficeWeek, NightShiftsWithTheDayStartingAtFour) {
  const Week week = Weekdays("17:00", "1:00");
  const auto settings = [&](const QString& record) {
    return SettingsFor(week, record) << "[一日の区切り]" << "時刻=240";
  };
  PlayDays(settings,
           {{On(7, 17, 0), On(8, 1, 0)}, {On(8, 17, 0), On(9, 1, 0)}, {On(9, 17, 0), std::nullopt},
            {On(10, 17, 0), std::nullopt}, {On(11, 17, 0), On(12, 1, 0)}},
           On(12, 17, 0), "17:00");
}

// The example settings as shipped, the list's program ours: a lunch break on
// weekdays, an absence day (Friday 1/8) and a holiday (Monday 1/11) with the
// weekend's short period of 9:00-9:10 and no program.
QStringList ExampleOffice(const QString& record) {
  QFile f(QStringLiteral(ZETRIN_EXAMPLES_DIR "/Zetrin設定.ini"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList lines = DecodeCp932(f.readAll()).split(QStringLiteral("\r\n"));
  if (lines.last().isEmpty()) lines.removeLast();
  lines.replaceInStrings("/usr/bin/true", "%DIR%/hello.exe");
  const qsizetype next = lines.indexOf("[次回起動]");
  if (next >= 0 && next + 1 < lines.size()) lines[next + 1] = "時刻=" + record;
  return lines;
}

TEST(OfficeWeek, TheExampleOfficeFromThursdayToTheHolidayMonday) {
  ASSERT_GT(ExampleOffice("8:30").size(), 100) << "the example settings were not read";
  PlayDays(ExampleOffice,
           {{On(7, 8, 30), On(7, 12, 0)}, {On(7, 13, 0), On(7, 17, 30)},
            {On(8, 9, 0), On(8, 9, 10), false}, {On(9, 9, 0), On(9, 9, 10), false},
            {On(10, 9, 0), On(10, 9, 10), false}, {On(11, 9, 0), On(11, 9, 10), false}},
           On(12, 8, 30), "8:30");
}


// Monday 8:30-12:00 and 13:00-17:30, each period with its own program; Tuesday
// 8:30-17:30 and a holiday of 10:00-12:00. extra lines go at the end.
QStringList MondayWithLunch(const QString& adjust, const QStringList& extra) {
  return QStringList{"[起動時調整時間]", "時間=" + adjust, "[NTPサーバー]", "サーバー0=127.0.0.1",
                     "サーバー1=127.0.0.2", "[タスクトレイ]", "アイコン表示=0", "[起動終了時刻]",
                     "0-0-0=8:30", "1-0-0=12:00", "0-0-1=13:00", "1-0-1=17:30", "0-1-0=8:30",
                     "1-1-0=17:30", "0-7-0=10:00", "1-7-0=12:00", "[自動実行時プログラム]",
                     "パス0=%DIR%/hello.exe", "パス1=%DIR%/afternoon.exe",
                     "[自動実行時プログラム実行予定]", "0-0-0=1", "1-0-1=1", "[休日不在]", "優先=0"} +
         extra;
}

bool Ran(const zetrin::testing::SimProgram& pc, const QString& name) {
  for (const JournalLine& l : pc.Journal())
    if (l.event == "start" && l.details.value(0).endsWith(name)) return true;
  return false;
}

TEST(LateDay, AWakeAtOneWithThirtyAdjustSecondsRunsTheAfternoonsProgram) {
  // Switched on at 13:00 with a 35-second boot; the adjust wait adds thirty more.
  Pc pc(MondayWithLunch("30", {"[次回起動]", "時刻=13:00"}), On(4, 13, 0).addSecs(35));
  QFile::copy(pc.FilePath("hello.exe"), pc.FilePath("afternoon.exe"));
  ASSERT_TRUE(pc.Started());
  ASSERT_TRUE(WaitFor([&] { return Ran(pc, "/afternoon.exe") || Ran(pc, "/hello.exe"); }, 90000))
      << pc.JournalText().toStdString();
  EXPECT_TRUE(Ran(pc, "/afternoon.exe")) << pc.JournalText().toStdString();
  EXPECT_FALSE(Ran(pc, "/hello.exe"));
  pc.Process().terminate();
  pc.Process().waitForFinished(10000);
}

TEST(LateDay, AHolidaySavedDuringTheDayIsWhatTheEveningRecords) {
  Pc pc(MondayWithLunch("1", {}), On(4, 17, 29).addSecs(40));
  ASSERT_TRUE(pc.Started());
  // Once the scheduler runs, the editor saves Tuesday as a holiday.
  ASSERT_TRUE(WaitFor([&] { return Ran(pc, "/hello.exe") || pc.HasEvent("set-utc"); }, 60000));
  WaitFor([] { return false; }, 2000);
  pc.WriteSettings(MondayWithLunch("1", {"[祝日]", "登録日1=2027/1/5"}).replaceInStrings("%DIR%", pc.Folder()));
  ASSERT_TRUE(WaitFor([&] { return !pc.Running(); }, 90000)) << pc.JournalText().toStdString();
  EXPECT_FALSE(pc.HasEvent("message")) << pc.JournalText().toStdString();
  EXPECT_EQ(ReadProfileString(pc.SettingsFile(), "次回起動", "時刻"), "10:00");
}

TEST(LateDay, AStartUpListStillWaitingAtTheEndCountsDownAtTheEnd) {
  // Started by hand at 17:29:30; the list's program holds it for 90 seconds.
  Pc pc(MondayWithLunch("1", {"[手動実行時プログラム]", "パス0=%DIR%/hello.exe", "遅延0=90"}),
        On(4, 17, 29).addSecs(30));
  ASSERT_TRUE(pc.Started());
  ASSERT_TRUE(WaitFor([&] { return !pc.Running(); }, 90000)) << pc.JournalText().toStdString();
  QDateTime shift_at;
  for (const JournalLine& l : pc.Journal())
    if (l.event == "set-time-of-day") shift_at = l.at;
  ASSERT_TRUE(shift_at.isValid()) << pc.JournalText().toStdString();
  const qint64 late = On(4, 17, 30).secsTo(shift_at);
  EXPECT_GE(late, 10);
  EXPECT_LE(late, 13);
  EXPECT_FALSE(pc.HasEvent("message"));
  EXPECT_EQ(ReadProfileString(pc.SettingsFile(), "次回起動", "時刻"), "8:30");
}

}  // namespace
}  // namespace zetrin
