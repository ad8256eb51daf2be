// The day's end on the simulated system when the clock or the settings file
// changes late in the day: a later answer of the time servers that puts the clock
// past the end, an end that passes while the start-up still waits, a settings
// file replaced just before the end, and a later answer that is a day off. Each
// ends with the PC powered off at an end of the timetable, or on and told.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>

#include "ProfileFile.h"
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

const QDate kWednesday(2027, 1, 6);
constexpr qint64 kThreeHoursMs = 3LL * 3600 * 1000;

// Wednesday and Thursday from 8:30 to 18:00, recorded to start at 8:30; more
// lines go at the end.
QStringList DaySettings(const QStringList& more = {}) {
  return QStringList{"[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1", "サーバー1=127.0.0.2",
                     "[タスクトレイ]", "アイコン表示=0", "[起動終了時刻]", "0-2-0=8:30", "1-2-0=18:00",
                     "0-3-0=8:30", "1-3-0=18:00", "[休日不在]", "優先=0"} +
         more;
}

class Office : public SimProgram {
 public:
  Office() { SetNtpPort(servers.Port()); }

  bool HasHistory(const QString& event) const {
    const auto history = History();
    return std::any_of(history.begin(), history.end(), [&](const HistoryLine& l) { return l.event == event; });
  }
  QDateTime FirstAt(const QString& event) const {
    for (const JournalLine& l : AllJournal())
      if (l.event == event || (l.event == "history" && l.details.value(0) == event)) return l.at;
    return {};
  }
  qint64 OffsetInFile() const {
    QFile f(ClockFile());
    return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed().toLongLong() : 0;
  }

  TwoServers servers;
};

// The clock runs three hours slow and no server answers at the start, so the day
// goes on from the clock as it stands. A later round of the servers puts the
// clock forward past the 18:00 end: that end has passed unacted, and the PC goes
// off at once rather than staying on until Thursday's end.
TEST(DayEnd, AClockPutForwardPastTheEndIsActedOnAsALateEnd) {
  Office pc;
  ASSERT_TRUE(pc.servers.IsListening());
  ASSERT_TRUE(pc.WriteSettings(DaySettings({"[次回起動]", "時刻=8:30", "停止日時=2027/1/5 18:00:10"})));
  pc.SetVariable("ZETRIN_SIM_NTP_RETRY_MS", "5000");
  pc.SetVirtualNow(QDateTime(kWednesday, QTime(14, 59, 20)));
  pc.servers.Silence();
  pc.Start();
  ASSERT_TRUE(pc.Started());
  ASSERT_TRUE(WaitFor([&] { return pc.HasHistory("start"); }, 80000)) << pc.JournalText().toStdString();
  ASSERT_FALSE(pc.HasEvent("power-off"));

  AnswerWithVirtualClock(pc.servers, pc.ClockOffsetMs() + kThreeHoursMs);
  ASSERT_TRUE(WaitFor([&] { return !pc.Running(); }, 60000)) << pc.JournalText().toStdString();
  EXPECT_TRUE(pc.HasEvent("power-off")) << pc.JournalText().toStdString();
  const QDateTime countdown = pc.FirstAt("countdown-start");
  ASSERT_TRUE(countdown.isValid()) << pc.JournalText().toStdString();
  EXPECT_GT(countdown, QDateTime(kWednesday, QTime(18, 0)));
  EXPECT_LT(countdown, QDateTime(kWednesday, QTime(18, 5)));
  EXPECT_EQ(ReadProfileString(pc.SettingsFile(), "次回起動", "時刻"), "8:30");
}

// Started at 17:59:50 with server 2 silent: its two waits and the ten-second
// notice take the start-up past 18:00. That end passed during the start-up's own
// waits, and is acted on once the day is planned.
TEST(DayEnd, AnEndThatPassesWhileTheStartUpWaitsIsActedOn) {
  Office pc;
  ASSERT_TRUE(pc.servers.IsListening());
  ASSERT_TRUE(pc.WriteSettings(DaySettings({"[次回起動]", "時刻=8:30"})));
  pc.SetVirtualNow(QDateTime(kWednesday, QTime(17, 59, 50)));
  AnswerWithVirtualClock(pc.servers.first, pc.ClockOffsetMs());
  pc.servers.second.SetDefaultReply({std::nullopt});
  pc.Start();
  ASSERT_TRUE(pc.Started());
  ASSERT_TRUE(WaitFor([&] { return !pc.Running(); }, 90000)) << pc.JournalText().toStdString();
  EXPECT_TRUE(pc.HasEvent("power-off")) << pc.JournalText().toStdString();
  EXPECT_GT(pc.FirstAt("start"), QDateTime(kWednesday, QTime(18, 0, 10))) << "the start-up did not pass the end";
  EXPECT_EQ(ReadProfileString(pc.SettingsFile(), "次回起動", "時刻"), "8:30");
}

// Twenty seconds before the 18:00 end the settings file is replaced with today's
// end at 19:00, and nobody reloads. The countdown's own reload finds the later
// end: it stands down, and the PC goes off at 19:00 instead.
TEST(DayEnd, AnEndMovedLaterJustBeforeItStandsTheCountdownDown) {
  Office pc;
  ASSERT_TRUE(pc.servers.IsListening());
  ASSERT_TRUE(pc.WriteSettings(DaySettings()));
  pc.SetVirtualNow(QDateTime(kWednesday, QTime(17, 59, 30)));
  AnswerWithVirtualClock(pc.servers, pc.ClockOffsetMs());
  pc.Start();
  ASSERT_TRUE(pc.Started());
  ASSERT_TRUE(WaitFor([&] { return pc.HasHistory("start"); }, 20000)) << pc.JournalText().toStdString();
  QStringList later = DaySettings();
  later.replaceInStrings("1-2-0=18:00", "1-2-0=19:00");
  ASSERT_TRUE(pc.WriteSettings(later));

  // At 18:00 the countdown's reload finds the new end: still on.
  ASSERT_TRUE(WaitFor([&] { return pc.HasHistory("end-moved") || !pc.Running(); }, 30000))
      << pc.JournalText().toStdString();
  EXPECT_TRUE(pc.Running());
  EXPECT_FALSE(pc.HasEvent("power-off")) << pc.JournalText().toStdString();

  // Ten seconds before 19:00: the new end is the one that powers off.
  pc.SetVirtualNow(QDateTime(kWednesday, QTime(18, 59, 50)));
  ASSERT_TRUE(WaitFor([&] { return !pc.Running(); }, 40000)) << pc.JournalText().toStdString();
  EXPECT_TRUE(pc.HasEvent("power-off")) << pc.JournalText().toStdString();
  // The shift before it, on the clock as it stood: the journal's later lines
  // carry the shifted clock.
  EXPECT_GE(pc.FirstAt("set-time-of-day"), QDateTime(kWednesday, QTime(19, 0))) << pc.JournalText().toStdString();
}

// The settings file turns into something that cannot be read while the countdown
// runs: the countdown goes on with the timetable it has, and what the power-off
// cannot record is told, with the PC left on.
TEST(DayEnd, ASettingsFileLostDuringTheCountdownEndsPoweredOffOrTold) {
  Office pc;
  ASSERT_TRUE(pc.servers.IsListening());
  ASSERT_TRUE(pc.WriteSettings(DaySettings()));
  pc.SetVirtualNow(QDateTime(kWednesday, QTime(17, 59, 40)));
  AnswerWithVirtualClock(pc.servers, pc.ClockOffsetMs());
  pc.Start();
  ASSERT_TRUE(pc.Started());
  ASSERT_TRUE(WaitFor([&] { return pc.HasHistory("countdown-start"); }, 40000)) << pc.JournalText().toStdString();
  ASSERT_TRUE(QFile::remove(pc.SettingsFile()));
  ASSERT_TRUE(QDir().mkdir(pc.SettingsFile()));
  ASSERT_TRUE(WaitFor([&] { return pc.HasEvent("power-off") || pc.HasEvent("message"); }, 30000))
      << pc.JournalText().toStdString();
  if (!pc.HasEvent("power-off")) {
    EXPECT_TRUE(pc.Running());
    QString told;
    for (const JournalLine& l : pc.Journal())
      if (l.event == "message") told = l.details.value(0);
    EXPECT_TRUE(told.contains("電源を切りませんでした")) << told.toStdString();
  }
}

// The clock moved by hours, either way, while the countdown runs: the countdown
// counts real seconds, and the PC goes off at the end it began for.
TEST(DayEnd, AClockStepOfHoursDuringTheCountdownStillEndsPoweredOff) {
  for (const qint64 step_hours : {-3, 3}) {
    SCOPED_TRACE(step_hours);
    Office pc;
    ASSERT_TRUE(pc.servers.IsListening());
    ASSERT_TRUE(pc.WriteSettings(DaySettings()));
    pc.SetVirtualNow(QDateTime(kWednesday, QTime(17, 59, 40)));
    AnswerWithVirtualClock(pc.servers, pc.ClockOffsetMs());
    pc.Start();
    ASSERT_TRUE(pc.Started());
    ASSERT_TRUE(WaitFor([&] { return pc.HasHistory("countdown-start"); }, 40000)) << pc.JournalText().toStdString();
    pc.SetVirtualNow(QDateTime::currentDateTime().addMSecs(pc.ClockOffsetMs() + step_hours * 3600 * 1000));
    ASSERT_TRUE(WaitFor([&] { return !pc.Running(); }, 30000)) << pc.JournalText().toStdString();
    EXPECT_TRUE(pc.HasEvent("power-off")) << pc.JournalText().toStdString();
    EXPECT_EQ(ReadProfileString(pc.SettingsFile(), "次回起動", "時刻"), "8:30");
  }
}

// The start took its time from the note of the shift (both servers silent). A
// later answer a day ahead is not taken on its own: the clock, the day class and
// the evening's end stay as they were.
TEST(DayEnd, ALaterAnswerADayOffIsNotTaken) {
  Office pc;
  ASSERT_TRUE(pc.servers.IsListening());
  ASSERT_TRUE(pc.WriteSettings(DaySettings({"[次回起動]", "時刻=8:30", "ずらし秒数=-30600",
                                             "ずらし日時=2027/1/5 18:00:10"})));
  pc.SetVariable("ZETRIN_SIM_NTP_RETRY_MS", "5000");
  // The shifted midnight: the firmware's wake for Wednesday 8:30.
  pc.SetVirtualNow(QDateTime(kWednesday, QTime(0, 0, 0)));
  pc.servers.Silence();
  pc.Start();
  ASSERT_TRUE(pc.Started());
  ASSERT_TRUE(WaitFor([&] { return pc.HasHistory("start"); }, 80000)) << pc.JournalText().toStdString();
  const qint64 true_offset = pc.OffsetInFile();

  // Server 1 comes back a day ahead; server 2 stays silent.
  AnswerWithVirtualClock(pc.servers.first, true_offset + 24LL * 3600 * 1000);
  ASSERT_TRUE(WaitFor([&] { return pc.HasHistory("clock-retry"); }, 60000)) << pc.JournalText().toStdString();
  EXPECT_LE(std::abs(pc.OffsetInFile() - true_offset), 2000) << "the clock was set a day ahead";
  EXPECT_TRUE(pc.Running());
}

}  // namespace
}  // namespace zetrin
