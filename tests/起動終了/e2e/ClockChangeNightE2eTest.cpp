// The simulated scheduler in a zone with daylight saving time, on the two nights
// the clocks change: the evening power-off shifts the clock by the real length of
// the night, so the firmware's midnight falls at the next start and the morning is
// recognised as the planned start.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>

#include "ProfileFile.h"
#include "SimProgram.h"
#include "SntpResponder.h"
#include "TimeText.h"

namespace zetrin {
namespace {

using zetrin::testing::AnswerWithVirtualClock;
using zetrin::testing::JournalLine;
using zetrin::testing::SimProgram;
using zetrin::testing::SntpResponder;
using zetrin::testing::TwoServers;
using zetrin::testing::WaitFor;

const QTimeZone kBerlin("Europe/Berlin");

int Count(const std::vector<JournalLine>& journal, const QString& event) {
  return static_cast<int>(
      std::count_if(journal.begin(), journal.end(), [&](const JournalLine& l) { return l.event == event; }));
}

struct NightCase {
  const char* name;
  QDate saturday;
  int night_hours;  // real hours from Saturday 17:30 to Sunday 8:30
};

class ClockChangeNight : public ::testing::TestWithParam<NightCase> {};

TEST_P(ClockChangeNight, TheNextMorningIsThePlannedStart) {
  const NightCase& c = GetParam();
  const QDate sunday = c.saturday.addDays(1);
  ASSERT_EQ(QDateTime(c.saturday, QTime(17, 30), kBerlin).secsTo(QDateTime(sunday, QTime(8, 30), kBerlin)),
            c.night_hours * 3600);

  SimProgram sim;
  ASSERT_TRUE(sim.IsValid());
  TwoServers responder;
  ASSERT_TRUE(responder.IsListening());
  QFile hello(sim.FilePath("hello.exe"));
  ASSERT_TRUE(hello.open(QIODevice::WriteOnly));
  hello.write("#!/bin/sh\nexit 0\n");
  hello.close();
  hello.setPermissions(hello.permissions() | QFileDevice::ExeOwner);
  const QString dir = sim.Folder();
  // Saturday: a period from 17:29 to 17:30. Sunday: 8:30 to 8:33 with its own
  // program for the automatic start; the manual list opens a document. Monday's
  // start and end keep the plan within a day, free of messages.
  ASSERT_TRUE(sim.WriteSettings({"[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1",
                                 "サーバー1=127.0.0.2", "[タスクトレイ]", "アイコン表示=0", "[起動終了時刻]",
                                 "0-5-0=17:29", "1-5-0=17:30", "0-6-0=8:30", "1-6-0=8:33", "0-0-0=8:30", "1-0-0=8:32",
                                 "[自動実行時プログラム]", "パス0=" + dir + "/hello.exe",
                                 "[自動実行時プログラム実行予定]", "0-5-0=1", "0-6-0=1", "[手動実行時プログラム]",
                                 "パス0=" + dir + "/notes.txt", "[休日不在]", "優先=0", "[次回起動]",
                                 "時刻=17:29"}));
  sim.SetNtpPort(responder.Port());
  sim.SetVariable("TZ", "Europe/Berlin");

  // Saturday evening: the countdown, the shift and the power-off at 17:30.
  sim.SetVirtualNow(QDateTime(c.saturday, QTime(17, 29, 42), kBerlin));
  AnswerWithVirtualClock(responder, sim.ClockOffsetMs());
  sim.Start();
  ASSERT_TRUE(sim.Started());
  ASSERT_TRUE(WaitFor([&] { return !sim.Running(); }, 60000)) << "Saturday did not end";
  const auto saturday = sim.Journal();
  const auto shift = std::find_if(saturday.begin(), saturday.end(),
                                  [](const JournalLine& l) { return l.event == "set-time-of-day"; });
  ASSERT_NE(shift, saturday.end()) << sim.JournalText().toStdString();
  ASSERT_TRUE(sim.HasEvent("power-off"));
  // The clock set so that, counting real seconds, it reads midnight at Sunday 8:30.
  const QDateTime shifted_at(shift->at.date(), shift->at.time(), kBerlin);
  const qint64 until_start = shifted_at.secsTo(QDateTime(sunday, QTime(8, 30), kBerlin));
  const TimeOfDay want = TimeOfDay::FromSeconds(-until_start);
  const std::optional<TimeOfDay> got = ParseTimeOfDay(shift->details.value(0));
  ASSERT_TRUE(got) << shift->details.value(0).toStdString();
  EXPECT_LE(std::abs(got->Seconds() - want.Seconds()), 1)
      << shift->details.value(0).toStdString() << " for " << FormatHMMSS(want).toStdString();
  bool ok = false;
  const qint64 shift_seconds = ReadProfileString(sim.SettingsFile(), "次回起動", "ずらし秒数").toLongLong(&ok);
  ASSERT_TRUE(ok);
  // 17:30:1x shifted to 24:00 minus the night, in real seconds.
  EXPECT_NEAR(static_cast<double>(shift_seconds), (24.0 - c.night_hours - 17.5) * 3600.0, 3.0);
  const size_t saturday_lines = saturday.size();

  // The night: the firmware switches the PC on when the shifted clock reads
  // Sunday 0:00:00; the server gives the true time.
  sim.SetVirtualNow(QDateTime(sunday, QTime(0, 0, 0), kBerlin));
  const qint64 true_offset = sim.ClockOffsetMs() - shift_seconds * 1000;
  AnswerWithVirtualClock(responder, true_offset);
  const QDateTime true_wake = QDateTime::currentDateTimeUtc().addMSecs(true_offset).toTimeZone(kBerlin);
  EXPECT_LE(std::abs(true_wake.secsTo(QDateTime(sunday, QTime(8, 30), kBerlin))), 5)
      << true_wake.toString(Qt::ISODate).toStdString();
  sim.Start();
  ASSERT_TRUE(sim.Started());

  const auto sunday_journal = [&] {
    auto journal = sim.Journal();
    journal.erase(journal.begin(), journal.begin() + static_cast<long>(std::min(saturday_lines, journal.size())));
    return journal;
  };
  ASSERT_TRUE(WaitFor([&] { return Count(sunday_journal(), "start") >= 1; }, 40000))
      << sim.JournalText().toStdString();
  // The planned start: Sunday's program, not the manual list.
  const auto journal = sunday_journal();
  EXPECT_EQ(Count(journal, "set-utc"), 1) << sim.JournalText().toStdString();
  EXPECT_EQ(Count(journal, "open"), 0) << sim.JournalText().toStdString();
  EXPECT_TRUE(sim.Running());
}

INSTANTIATE_TEST_SUITE_P(Nights, ClockChangeNight,
                         ::testing::Values(NightCase{"ClocksGoForward", QDate(2027, 3, 27), 14},
                                           NightCase{"ClocksGoBack", QDate(2027, 10, 30), 16}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zetrin
