// A start that took its time from the note of the shift asks the servers again
// every ten minutes while the day runs, until one answers.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../SchedulerTestKit.h"
#include "NtpTestKit.h"

namespace zetrin::testing {
namespace {

using scheduler::ClockSync;
using scheduler::SchedulerModule;
using scheduler::testing::RecordingOperator;

// Answers every request with the fake clock's time plus skew.
void AnswerWithSkew(SntpResponder& r, FakeClock& clock, int skew_seconds) {
  r.on_request = [&r, &clock, skew_seconds](const QHostAddress&, quint16) {
    const QDateTime t = clock.LocalNow().addSecs(skew_seconds);
    r.SetDefaultReply({AnswerAtLocal(t.date(), t.time())});
  };
}

struct RetryCase {
  const char* name;
  bool server1_answers;
  bool server2_answers;
  int skew_seconds;     // the servers' time minus the clock put right from the note
  int minutes;          // how long the day runs
  int retries;          // rounds asked after the start
  bool set;             // the clock set from a server
  bool replanned;
};

class ClockRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(ClockRetry, AsksAgainEveryTenMinutesUntilOneAnswers) {
  const RetryCase& c = GetParam();
  QTemporaryDir dir;
  {
    QFile f(QDir(dir.path()).filePath(QStringLiteral("Zetrin設定.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(EncodeCp932(QStringLiteral(
        "[起動時調整時間]\r\n時間=30\r\n[NTPサーバー]\r\nサーバー0=127.0.0.1\r\nサーバー1=127.0.0.2\r\n"
        "[タスクトレイ]\r\nアイコン表示=1\r\n[起動終了時刻]\r\n0-3-0=8:30\r\n1-3-0=17:30\r\n0-4-0=8:30\r\n1-4-0=17:30\r\n"
        "[休日不在]\r\n優先=0\r\n[次回起動]\r\n時刻=8:30\r\nずらし秒数=-30600\r\nずらし日時=2027/1/6 17:30:10\r\n")));
  }
  NtpHarness h;
  h.platform.ntp.local = 0;
  SntpResponder& s1 = h.AddServer(kLoopback1);
  SntpResponder& s2 = h.AddServer(kLoopback2);
  s1.SetDefaultReply({std::nullopt});
  s2.SetDefaultReply({std::nullopt});
  h.platform.clock.SetNow(QDateTime(QDate(2027, 1, 7), QTime(0, 0, 0)));  // Thursday's shifted midnight

  RecordingOperator op;
  SchedulerModule m(h.platform, op, dir.path());
  ClockSync sync(h.platform, h.page, dir.path(), [&] { m.EndProgram(); });
  m.SetClockSync(&sync);
  std::int64_t next_tick = h.Mono() + 1000;
  h.on_step = [&] {
    while (h.Mono() >= next_tick) {
      next_tick += 1000;
      if (op.interval == 1000 && !m.ProgramEnded) m.TickSecond();
    }
  };

  m.ReadStartupAdjustSeconds();
  m.RunStartup();
  ASSERT_TRUE(sync.TimeFromRecord);
  ASSERT_EQ(m.BootKind, 1);
  ASSERT_TRUE(m.ClockRetryPending());
  ASSERT_EQ(h.platform.clock.set_utc_calls.size(), 1u);
  // The start's history says the clock was put right from the note, and by how much.
  const HistoryEvent* start = h.platform.history.Last(QStringLiteral("start"));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->Value("ZETRIN_CLOCK_SET"), "note");
  EXPECT_TRUE(start->message.contains(QStringLiteral("前回ずらした時刻から時計を戻しました (補正 +8時間30分)")))
      << start->message.toStdString();
  const int asked1 = s1.Requests();
  const int asked2 = s2.Requests();
  const size_t plans = op.tooltips.size();

  if (c.server1_answers) AnswerWithSkew(s1, h.platform.clock, c.skew_seconds);
  if (c.server2_answers) AnswerWithSkew(s2, h.platform.clock, c.skew_seconds);
  const std::int64_t started = h.Mono();
  h.platform.clock.on_advance = [&, inner = h.platform.clock.on_advance] {
    inner();
    // Nothing is asked before ten minutes have passed.
    if (h.Mono() - started == 9 * 60 * 1000 + 59 * 1000) {
      EXPECT_EQ(s1.Requests(), asked1);
      EXPECT_EQ(s2.Requests(), asked2);
    }
  };
  for (int i = 0; i < c.minutes * 60 && !m.ProgramEnded; ++i) {
    h.platform.clock.Advance(1000);
    QCoreApplication::processEvents();
  }

  EXPECT_FALSE(m.ProgramEnded);
  EXPECT_EQ(s1.Requests() - asked1, c.retries);
  // Server 2 is asked only in rounds where server 1 stayed silent.
  EXPECT_EQ(s2.Requests() - asked2, c.server1_answers ? 0 : c.retries);
  EXPECT_EQ(h.platform.clock.set_utc_calls.size(), c.set ? 2u : 1u);
  EXPECT_EQ(m.ClockRetryPending(), !c.set);
  if (c.set) {
    // Ten minutes after the start (and the ten seconds server 1 was waited for,
    // when it stayed silent), to the second the servers gave.
    const QDateTime set_to = h.platform.clock.set_utc_calls[1].toLocalTime();
    const int waited = 10 * 60 + 10 + (c.server1_answers ? 0 : 10);
    const QDateTime was = QDateTime(QDate(2027, 1, 7), QTime(8, 31, 10)).addSecs(waited + c.skew_seconds);
    EXPECT_LE(std::abs(set_to.secsTo(was)), 2) << set_to.toString().toStdString();
  }
  EXPECT_EQ(op.tooltips.size() > plans, c.replanned);
  EXPECT_EQ(m.BootKind, 1);  // the start kind is not decided again
}

// The clock refuses to be set at the planned start: the start is still the planned
// one (from the answer), the day's timed runs wait while the clock reads 8.5 hours
// behind, the servers are asked every ten minutes, and once the clock takes the
// time the day goes on from the true time.
TEST(ClockRefused, HoldsTheTimedRunsAndRetriesUntilTheClockIsSet) {
  QTemporaryDir dir;
  {
    QFile f(QDir(dir.path()).filePath(QStringLiteral("Zetrin設定.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(EncodeCp932(QStringLiteral(
        "[起動時調整時間]\r\n時間=30\r\n[NTPサーバー]\r\nサーバー0=127.0.0.1\r\nサーバー1=127.0.0.2\r\n"
        "[タスクトレイ]\r\nアイコン表示=1\r\n[起動終了時刻]\r\n0-3-0=8:30\r\n1-3-0=17:30\r\n"
        "[休日不在]\r\n優先=0\r\n[時刻指定プログラム]\r\nパス0=/opt/t.exe\r\n"
        "[時刻指定プログラム実行予定]\r\n開始時刻3-0=0:05\r\n番号3-0=0\r\n"
        "[次回起動]\r\n時刻=8:30\r\nずらし秒数=-30600\r\nずらし日時=2027/1/6 17:30:10\r\n")));
  }
  NtpHarness h;
  h.platform.ntp.local = 0;
  SntpResponder& s1 = h.AddServer(kLoopback1);
  SntpResponder& s2 = h.AddServer(kLoopback2);
  s2.SetDefaultReply({std::nullopt});
  // Woken at the shifted midnight; the program runs 30 s after power-on.
  h.platform.clock.SetNow(QDateTime(QDate(2027, 1, 7), QTime(0, 0, 30)));
  const QDateTime truth0(QDate(2027, 1, 7), QTime(8, 30, 30));
  const std::int64_t mono0 = h.Mono();
  s1.on_request = [&](const QHostAddress&, quint16) {
    const QDateTime t = truth0.addMSecs(h.Mono() - mono0);
    s1.SetDefaultReply({AnswerAtLocal(t.date(), t.time())});
  };
  h.platform.clock.refuse_set = true;

  RecordingOperator op;
  SchedulerModule m(h.platform, op, dir.path());
  ClockSync sync(h.platform, h.page, dir.path(), [&] { m.EndProgram(); });
  m.SetClockSync(&sync);
  std::int64_t next_tick = h.Mono() + 1000;
  h.on_step = [&] {
    while (h.Mono() >= next_tick) {
      next_tick += 1000;
      if (op.interval == 1000 && !m.ProgramEnded) m.TickSecond();
    }
  };
  m.ReadStartupAdjustSeconds();
  m.RunStartup();

  EXPECT_EQ(m.BootKind, 1);
  EXPECT_TRUE(m.ClockHeld());
  EXPECT_TRUE(m.ClockRetryPending());
  ASSERT_FALSE(h.platform.messages.shown.empty());
  EXPECT_TRUE(h.platform.messages.shown.back().contains(QStringLiteral("時計が-8時間30分ずれているため")))
      << h.platform.messages.shown.back().toStdString();
  const int asked = s1.Requests();

  // Twenty minutes on the clock that still reads about 0:01: the 0:05 entry is not run.
  for (int i = 0; i < 20 * 60 + 30; ++i) {
    h.platform.clock.Advance(1000);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(s1.Requests() - asked, 2);
  EXPECT_TRUE(m.ClockHeld());
  for (const auto& call : h.platform.shell.calls) EXPECT_NE(call.path, QStringLiteral("/opt/t.exe"));

  // The clock takes the time at the next round: the hold ends and the day is planned again.
  h.platform.clock.refuse_set = false;
  const size_t plans = op.tooltips.size();
  for (int i = 0; i < 10 * 60 && m.ClockHeld(); ++i) {
    h.platform.clock.Advance(1000);
    QCoreApplication::processEvents();
  }
  EXPECT_FALSE(m.ClockHeld());
  EXPECT_FALSE(m.ClockRetryPending());
  EXPECT_GT(op.tooltips.size(), plans);
  const QDateTime truth_now = truth0.addMSecs(h.Mono() - mono0);
  EXPECT_LE(std::abs(h.platform.clock.LocalNow().secsTo(truth_now)), 2);
  EXPECT_FALSE(m.ProgramEnded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClockRetry,
    ::testing::Values(RetryCase{"Server1SmallCorrection", true, true, 20, 11, 1, true, false},
                      RetryCase{"Server2WhenServer1Silent", false, true, 20, 11, 1, true, false},
                      RetryCase{"LargeCorrectionReplans", true, false, 5 * 60, 11, 1, true, true},
                      RetryCase{"BothSilentKeepAsking", false, false, 0, 31, 3, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zetrin::testing
