// The start-up sync weighs the answers against the clock's own estimate (the
// clock before the sync, put right from the note of the shift): a server that is
// off, a date that is off, one host behind both names, the moment of power-on
// and a clock that refuses to be set.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>

#include "NtpTestKit.h"
#include "ProfileFile.h"

namespace zetrin::testing {
namespace {

using scheduler::ClockSync;

const QDate kWed(2027, 1, 6);
const QDate kThu(2027, 1, 7);
QDateTime At(QDate d, int h, int m, int s = 0) { return QDateTime(d, QTime(h, m, s)); }

const QString kButton = QStringLiteral("プログラムを終了する場合は下のボタンを押してください。");
const QString kNote = QStringLiteral("ずらし秒数=-30600\r\nずらし日時=2027/1/6 17:30:10\r\n");
const QString kPoweredOff = QStringLiteral("停止日時=2027/1/6 17:30:10\r\n");

class Weighing : public ::testing::Test {
 protected:
  Weighing() { h.platform.ntp.local = 0; }

  // Next start 8:30; `next_start_keys` go into the same section.
  void WriteSettings(const QString& next_start_keys, const QString& server2 = QStringLiteral("127.0.0.2")) {
    QFile f(QDir(dir.path()).filePath(QStringLiteral("Zetrin設定.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(EncodeCp932(QStringLiteral("[NTPサーバー]\r\nサーバー0=127.0.0.1\r\nサーバー1=") + server2 +
                        QStringLiteral("\r\n[次回起動]\r\n時刻=8:30\r\n") + next_start_keys));
  }
  QString Log() const {
    QFile f(QDir(dir.path()).filePath(QStringLiteral("NTP_Error.txt")));
    return f.open(QIODevice::ReadOnly) ? DecodeCp932(f.readAll()) : QString();
  }
  // The true time runs on the monotonic clock from `truth` now, whatever the
  // PC's clock reads or is set to.
  void StartTruthAt(const QDateTime& truth) {
    truth_ = truth;
    truth_mono_ = h.Mono();
  }
  QDateTime TruthNow() { return truth_.addMSecs(h.Mono() - truth_mono_); }
  // A server that answers the true time plus error_s after 200 ms, or stays silent.
  SntpResponder& Server(const QHostAddress& address, std::optional<int> error_s) {
    SntpResponder& r = h.AddServer(address);
    r.SetDefaultReply({std::nullopt});
    if (error_s) {
      r.on_request = [this, &r, e = *error_s](const QHostAddress&, quint16) {
        const QDateTime t = TruthNow().addMSecs(200).addSecs(e);
        r.SetDefaultReply({AnswerAtLocal(t.date(), t.time()), 200});
      };
    }
    return r;
  }
  // How far the PC's clock is off the truth now, in whole seconds.
  std::int64_t ClockError() {
    return std::llround(static_cast<double>(TruthNow().msecsTo(h.platform.clock.LocalNow())) / 1000.0);
  }

  QTemporaryDir dir;
  NtpHarness h;
  QDateTime truth_;
  std::int64_t truth_mono_ = 0;
};

struct WeighCase {
  const char* name;
  QString keys;           // note, power-off moment
  QDateTime truth;        // the true time when the sync begins
  QDateTime clock;        // what the PC's clock reads then
  std::optional<int> error1;  // how far server 1 is off; nullopt: silent
  std::optional<int> error2;
  bool same_host;         // server 2's name is server 1's
  bool ended;
  int sets;               // clock sets
  std::int64_t clock_error;  // how far the clock is off after the sync
  int boot_kind;
  QString page;           // %1, %2: the servers' last answer times
  QString log;            // the line after its date and time
};

class WeighCases : public Weighing, public ::testing::WithParamInterface<WeighCase> {};

TEST_P(WeighCases, KeepsOnlyATimeTheEstimateSupports) {
  const WeighCase& c = GetParam();
  WriteSettings(c.keys, c.same_host ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.2"));
  StartTruthAt(c.truth);
  h.platform.clock.SetNow(c.clock);
  SntpResponder& s1 = Server(kLoopback1, c.error1);
  if (!c.same_host) Server(kLoopback2, c.error2);
  int ended = 0;
  ClockSync sync(h.platform, h.page, dir.path(), [&] { ++ended; });

  const std::int64_t began = h.Mono();
  sync.SyncClockAtStartup(30);

  EXPECT_EQ(ended, c.ended ? 1 : 0);
  EXPECT_EQ(static_cast<int>(h.platform.clock.set_utc_calls.size()), c.sets);
  // The answers carry whole seconds: the clock may stand up to one behind.
  EXPECT_NEAR(static_cast<double>(ClockError()), static_cast<double>(c.clock_error), 1.0);
  EXPECT_EQ(sync.BootKind, c.boot_kind);
  EXPECT_EQ(sync.SameHost, c.same_host);
  if (c.same_host) {
    // Asked once under each name, recorded once, and the start not held up.
    EXPECT_EQ(s1.Requests(), 2);
    EXPECT_EQ(h.platform.history.Names().count(QStringLiteral("ntp-same-host")), 1);
    EXPECT_LT(h.Mono() - began, 2000);
  } else {
    EXPECT_FALSE(h.platform.history.Names().contains(QStringLiteral("ntp-same-host")));
  }
  if (c.page.isEmpty()) {
    EXPECT_EQ(h.page.shown, 0);
  } else {
    EXPECT_EQ(h.page.shown, 1);
    EXPECT_EQ(h.page.last_text,
              QString(c.page).replace(QStringLiteral("%1"), FormatHMMSS(sync.AnswerTimes[0]))
                  .replace(QStringLiteral("%2"), FormatHMMSS(sync.AnswerTimes[1])));
    EXPECT_EQ(h.page.last_with_button, !c.ended);
  }
  if (c.log.isEmpty()) {
    EXPECT_TRUE(Log().isEmpty()) << Log().toStdString();
  } else {
    EXPECT_TRUE(Log().endsWith(c.log + QStringLiteral("\r\n"))) << Log().toStdString();
  }
}

const QString kDisagreeEnd = QStringLiteral(
    "NTP1           %1\nNTP2           %2\n\n正確な時刻が取得できませんでした。\n10秒後にプログラムを終了します。\n"
    "申し訳ありませんがプログラムを再起動してください。");
const QString kUnknown = QStringLiteral("      原因不明でプログラムを終了しました。");

INSTANTIATE_TEST_SUITE_P(
    Cases, WeighCases,
    ::testing::Values(
        // Thursday 10:00, the clock still 8.5 hours behind from Wednesday's shift.
        WeighCase{"Server2HourAheadServer1Kept", kNote, At(kThu, 10, 0), At(kThu, 1, 30), 0, 3600, false, false, 1,
                  0, 0,
                  QStringLiteral("NTP1           %1\nNTP2           %2 (+1時間ずれ)\n\n"
                                 "10秒後にNTP1の時刻を採用してプログラムを続行します。\n") + kButton,
                  QStringLiteral("      サーバー2の時刻が+1時間ずれていたので、サーバー1の時刻を採用して続行しました。")},
        WeighCase{"Server1BehindServer2Kept", kNote, At(kThu, 10, 0), At(kThu, 1, 30), -150, 0, false, false, 1, 0,
                  0,
                  QStringLiteral("NTP1           %1 (-2分30秒ずれ)\nNTP2           %2\n\n"
                                 "10秒後にNTP2の時刻を採用してプログラムを続行します。\n") + kButton,
                  QStringLiteral("      サーバー1の時刻が-2分30秒ずれていたので、サーバー2の時刻を採用して続行しました。")},
        // Neither near the estimate: the end, with the clock where it stood.
        WeighCase{"NeitherNearTheEstimate", kNote, At(kThu, 10, 0), At(kThu, 1, 30), 3600, 7200, false, true, 0,
                  -30600, 0, kDisagreeEnd, kUnknown},
        // A clock reset behind the shift is no estimate.
        WeighCase{"ResetClockIsNoEstimate", kNote, At(kThu, 10, 0), At(QDate(2027, 1, 1), 0, 0), 0, 3600, false,
                  true, 0, At(kThu, 10, 0).secsTo(At(QDate(2027, 1, 1), 0, 0)), 0, kDisagreeEnd, kUnknown},
        // The right time of day a day early: not the planned start on its own;
        // server 2 is, and server 1 is named.
        WeighCase{"DayOffInTheWindowIsNotTakenAlone", kNote, At(kThu, 8, 30, 40), At(kThu, 0, 0, 40), -86400, 0, false,
                  false, 1, 0, 1,
                  QStringLiteral("NTP1           %1 (-1日ずれ)\nNTP2           %2\n\n"
                                 "10秒後にNTP2の時刻を採用してプログラムを続行します。\n") + kButton,
                  QStringLiteral("      サーバー1の時刻が-1日ずれていたので、サーバー2の時刻を採用して続行しました。")},
        // A day off with the other silent: the note carries the start.
        WeighCase{"DayOffAloneGivesWayToTheNote", kNote, At(kThu, 8, 30, 40), At(kThu, 0, 0, 40), -86400, std::nullopt,
                  false, false, 1, 0, 1,
                  QStringLiteral("NTP1           %1 (-1日ずれ)\nNTP2           タイムアウト\n\n"
                                 "10秒後に前回ずらした時刻を元に戻してプログラムを続行します。\n") + kButton,
                  QStringLiteral("      サーバー1の時刻が-1日ずれていたので採用せず、前回ずらした時刻を元に戻して続行しました。")},
        // Within twelve hours a lone answer is still taken as the only time there is.
        WeighCase{"HoursOffAloneIsTaken", kNote, At(kThu, 10, 0), At(kThu, 1, 30), 3 * 3600, std::nullopt, false,
                  false, 1, 3 * 3600, 0,
                  QStringLiteral("NTP1           %1\nNTP2           タイムアウト\n\n"
                                 "10秒後にNTP1の時刻を採用してプログラムを続行します。\n") + kButton,
                  QStringLiteral("      サーバー2はタイムアウトしました。")},
        // One host behind both names agrees with itself: that is one server, its
        // time taken as a lone answer's, with no page.
        WeighCase{"OneHostIsOneServer", QString(), At(kThu, 10, 0), At(kThu, 10, 0), 0, std::nullopt, true, false,
                  1, 0, 0, QString(), QString()},
        // Woken by the alarm, the clock never shifted: it carries the start.
        WeighCase{"UnshiftedClockCarriesASilentMorning", kPoweredOff, At(kThu, 8, 30, 30), At(kThu, 8, 30, 30),
                  std::nullopt, std::nullopt, false, false, 0, 0, 1,
                  QStringLiteral("2つのNTPサーバーがいずれもタイムアウトになりました。\n\n"
                                 "10秒後に現在の時計のままプログラムを続行します。\n") + kButton,
                  QStringLiteral("      サーバー1、2ともタイムアウトしたので、時計を合わせずに続行しました。")},
        WeighCase{"UnshiftedClockBehindThePowerOffIsNone", kPoweredOff, At(kThu, 8, 31),
                  At(QDate(2026, 12, 1), 8, 31), std::nullopt, std::nullopt, false, true, 0,
                  At(kThu, 8, 31).secsTo(At(QDate(2026, 12, 1), 8, 31)), 0,
                  QStringLiteral("2つのNTPサーバーがいずれもタイムアウトになりました。\n\n10秒後にプログラムを終了します。"),
                  QStringLiteral("      サーバー1、2ともタイムアウトしたので、プログラムを終了しました。")},
        // Servers that agree need no estimate and no page.
        // The clock is set from the later of the two, as before.
        WeighCase{"AgreeingServersAreTaken", kNote, At(kThu, 10, 0), At(kThu, 1, 30), 0, 2, false, false, 1, 2, 0,
                  QString(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// The moment of power-on against the next start: next start 8:30, the sync
// after 30 adjust seconds.
struct BootCase {
  const char* name;
  std::optional<int> since_boot_s;  // nullopt: cannot be read
  QTime truth;                      // the true time when the sync begins
  int boot_kind;
};

class BootCases : public Weighing, public ::testing::WithParamInterface<BootCase> {};

TEST_P(BootCases, PlannedStartFromTheMomentOfPowerOn) {
  const BootCase& c = GetParam();
  WriteSettings(QString());
  StartTruthAt(QDateTime(kThu, c.truth));
  h.platform.clock.SetNow(QDateTime(kThu, c.truth));
  if (c.since_boot_s) h.platform.clock.boot_monotonic_ms = h.Mono() - *c.since_boot_s * 1000;
  SntpResponder& s1 = Server(kLoopback1, 0);
  SntpResponder& s2 = Server(kLoopback2, 0);
  ClockSync sync(h.platform, h.page, dir.path(), [] {});
  sync.SyncClockAtStartup(30);
  EXPECT_EQ(sync.BootKind, c.boot_kind);
  EXPECT_EQ(s1.Requests(), 1);
  EXPECT_EQ(s2.Requests(), c.boot_kind == 1 ? 0 : 1);
  if (c.since_boot_s) {
    ASSERT_TRUE(sync.PowerOnAt());
    EXPECT_LE(std::llabs(sync.PowerOnAt()->secsTo(QDateTime(kThu, c.truth).addSecs(-*c.since_boot_s))), 1);
  } else {
    EXPECT_FALSE(sync.PowerOnAt());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootCases,
    ::testing::Values(
        // Firmware, system and log-on took 65 seconds, then the 30 adjust seconds.
        BootCase{"SlowBootIsThePlannedStart", 95, QTime(8, 31, 35), 1},
        BootCase{"PowerOnAtTheWindowsEnd", 95, QTime(8, 32, 35), 1},
        BootCase{"PowerOnPastTheWindow", 95, QTime(8, 32, 36), 0},
        BootCase{"PowerOnBeforeTheStart", 95, QTime(8, 31, 34), 0},
        // Switched on ten minutes before and started again in the window: by hand.
        BootCase{"OnLongBeforeIsByHand", 600, QTime(8, 31, 0), 0},
        BootCase{"NoBootTimeSlowBootStaysByHand", std::nullopt, QTime(8, 31, 35), 0},
        BootCase{"NoBootTimeWindowStands", std::nullopt, QTime(8, 31, 0), 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A clock that refuses to be set: the start kind comes from the answer, not from
// the shifted clock read afterwards, and how far the clock is off is kept.
TEST_F(Weighing, RefusedSetDecidesFromTheAnswer) {
  WriteSettings(kNote);
  StartTruthAt(At(kThu, 8, 31, 1));
  h.platform.clock.SetNow(At(kThu, 0, 1, 1));
  h.platform.clock.refuse_set = true;
  SntpResponder& s1 = Server(kLoopback1, 0);
  SntpResponder& s2 = Server(kLoopback2, 0);
  ClockSync sync(h.platform, h.page, dir.path(), [] {});
  sync.SyncClockAtStartup(30);
  EXPECT_EQ(sync.BootKind, 1);
  EXPECT_EQ(s1.Requests(), 1);
  EXPECT_EQ(s2.Requests(), 0);
  EXPECT_TRUE(sync.AnySetRefused);
  ASSERT_TRUE(sync.RefusedOffsetMs);
  EXPECT_NEAR(static_cast<double>(*sync.RefusedOffsetMs), 30'600'000.0, 1000.0);
  ASSERT_TRUE(sync.TrueNow());
  EXPECT_LE(std::llabs(sync.TrueNow()->secsTo(TruthNow())), 1);
  EXPECT_EQ(h.page.shown, 0);
}

TEST(OffsetText, SignedAndWithoutEmptyUnits) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {3600, "+1時間"}, {-150, "-2分30秒"}, {-86400, "-1日"}, {90061, "+1日1時間1分1秒"}, {0, "+0秒"}, {59, "+59秒"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(ClockSync::OffsetText(seconds), QString::fromUtf8(text));
}

TEST(StepText, RoundedAndNeverASignedZero) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {-3, "0.0 秒"}, {4, "0.0 秒"}, {-49, "0.0 秒"}, {-51, "-0.1 秒"}, {340, "+0.3 秒"},
      {-59'949, "-59.9 秒"}, {60'000, "+1分"}, {30'600'400, "+8時間30分"}, {-86'400'000, "-1日"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(ClockSync::StepText(ms), QString::fromUtf8(text)) << ms;
}

// A later round weighs what the servers say as the start did, against the true
// time the start took (here from the note of the shift, both servers silent).
struct RetryWeighCase {
  const char* name;
  std::optional<int> error1;  // how far server 1 is off the truth; nullopt: silent
  std::optional<int> error2;
  bool set;
  std::int64_t clock_error;  // how far the clock is off the truth afterwards
  int asked2;                // requests to server 2 in the round
};

class RetryWeighCases : public Weighing, public ::testing::WithParamInterface<RetryWeighCase> {};

TEST_P(RetryWeighCases, KeepsWhatTheStartWouldKeep) {
  const RetryWeighCase& c = GetParam();
  WriteSettings(kNote);
  StartTruthAt(At(kThu, 10, 0));
  h.platform.clock.SetNow(At(kThu, 1, 30));
  std::array<std::optional<int>, 2> errors{};
  std::array<SntpResponder*, 2> servers{&h.AddServer(kLoopback1), &h.AddServer(kLoopback2)};
  for (int i : {0, 1}) {
    SntpResponder& r = *servers[i];
    r.SetDefaultReply({std::nullopt});
    r.on_request = [this, &r, &errors, i](const QHostAddress&, quint16) {
      if (!errors[i]) return r.SetDefaultReply({std::nullopt});
      const QDateTime t = TruthNow().addMSecs(200).addSecs(*errors[i]);
      r.SetDefaultReply({AnswerAtLocal(t.date(), t.time()), 200});
    };
  }
  ClockSync sync(h.platform, h.page, dir.path(), [] {});
  sync.SyncClockAtStartup(30);
  ASSERT_TRUE(sync.TimeFromRecord);
  ASSERT_NEAR(static_cast<double>(ClockError()), 0.0, 1.0);
  h.platform.clock.Advance(10 * 60 * 1000);

  errors = {c.error1, c.error2};
  const int asked2 = servers[1]->Requests();
  const ClockSync::RetryOutcome outcome = sync.RetryServers({});
  EXPECT_TRUE(outcome.answered);
  EXPECT_EQ(outcome.set.ok, c.set) << outcome.set.error.toStdString();
  EXPECT_NEAR(static_cast<double>(ClockError()), static_cast<double>(c.clock_error), 1.0);
  EXPECT_EQ(servers[1]->Requests() - asked2, c.asked2);
  const HistoryEvent* not_taken = h.platform.history.Last(QStringLiteral("clock-retry"));
  EXPECT_EQ(not_taken != nullptr, !c.set);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetryWeighCases,
    ::testing::Values(RetryWeighCase{"RightAnswerIsTakenAtOnce", 20, std::nullopt, true, 20, 0},
                      RetryWeighCase{"DayAheadAloneIsNotTaken", 86400, std::nullopt, false, 0, 1},
                      RetryWeighCase{"HoursAheadAloneIsTakenAsAtTheStart", 3 * 3600, std::nullopt, true, 3 * 3600, 1},
                      RetryWeighCase{"DayAheadGivesWayToTheRightOne", 86400, 0, true, 0, 1},
                      RetryWeighCase{"TwoThatAgreeAreTaken", 86400, 86400 + 2, true, 86400 + 2, 1},
                      RetryWeighCase{"TwoFarAndApartAreNot", 86400, -86400, false, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zetrin::testing
