// The start-up sync over four attempts against two loopback servers (127.0.0.1
// and 127.0.0.2 on one port), with a settings file in a temporary folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "Form6.h"
#include "NtpTestKit.h"
#include "ProfileFile.h"

namespace zetrin::testing {
namespace {

using scheduler::ClockSync;
using Replies = std::vector<std::optional<QDateTime>>;

// The servers' answers lie in 2010, while the fake clock starts these tests at 2027-01-06 9:00:00.
// The date in a log line therefore shows which clock stamped it: 2010 means a server's time had
// been taken over, 2027 that the clock still ran from its starting value.
const QDate kDay(2010, 4, 5);
const QDate kNextDay(2010, 4, 6);
QDateTime At(int h, int m, int s, QDate d = kDay) { return QDateTime(d, QTime(h, m, s)); }

// Page texts are compared whole, line breaks and padding included. The time shown is the last one
// the answering server gave: in Server1Silent it sends 9:00:00 on attempt 2 and 9:00:20 on attempt
// 4, and the page names 9:00:20.
const QString kPageServer1Silent = QStringLiteral(
    "NTP1           タイムアウト\nNTP2           9:00:20\n\n"
    "10秒後にNTP2の時刻を採用してプログラムを続行します。\n"
    "プログラムを終了する場合は下のボタンを押してください。");
const QString kPageServer2Silent = QStringLiteral(
    "NTP1           9:00:20\nNTP2           タイムアウト\n\n"
    "10秒後にNTP1の時刻を採用してプログラムを続行します。\n"
    "プログラムを終了する場合は下のボタンを押してください。");
const QString kPageBothSilent = QStringLiteral(
    "2つのNTPサーバーがいずれもタイムアウトになりました。\n\n10秒後にプログラムを終了します。");
// Both times come from the second round, attempts 3 and 4, not from the first pair of 9:00:00 and
// 9:05:00.
const QString kPageDisagree = QStringLiteral(
    "NTP1           9:00:10\nNTP2           9:05:10\n\n正確な時刻が取得できませんでした。\n"
    "10秒後にプログラムを終了します。\n申し訳ありませんがプログラムを再起動してください。");

// One start: what the settings and the two servers say, and everything that must follow from it.
// The servers are asked in the order 1, 2, 1, 2 until a decision falls, so asked1 and asked2 show
// at which attempt it fell; 1 and 0 means the first answer was enough.
struct StartCase {
  const char* name;
  const char* next_start;  // null: no key
  // Seconds added to the next start to get the beginning of the window in which a start counts as
  // the planned one.
  int adjust;
  Replies server1;  // attempts 1 and 3; nullopt: silent
  Replies server2;  // attempts 2 and 4
  int boot_kind;
  int asked1;
  int asked2;
  QString page;      // empty: no page
  // 2595 is the page with the quit button, shown when the program goes on, and 1800 the one
  // without it, shown when it ends. The test derives the expected button from this number, so a
  // new height needs a change there too.
  int page_height;
  const char* log;   // the whole file; empty: no file
  bool ended;
};

class StartKind : public ::testing::TestWithParam<StartCase> {
 protected:
  // Null leaves the whole section out, while an empty string writes the key with nothing after it;
  // the cases use both as well as an unreadable value. The text is stored as CP932, so the
  // Japanese section and key names must be encoded before writing.
  void WriteSettings(const char* next_start) {
    QString text = QStringLiteral("[NTPサーバー]\r\nサーバー0=127.0.0.1\r\nサーバー1=127.0.0.2\r\n");
    if (next_start) text += QStringLiteral("[次回起動]\r\n時刻=") + QString::fromUtf8(next_start) + "\r\n";
    QFile f(QDir(dir.path()).filePath(QStringLiteral("Zetrin設定.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(EncodeCp932(text));
  }
  // A missing file reads as no bytes, which is what lets an empty log in a case stand for "nothing
  // was written".
  QByteArray LogBytes() {
    QFile f(QDir(dir.path()).filePath(QStringLiteral("NTP_Error.txt")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir;
};

// Turns a list of times into replies, one for each request and each 200 ms late. The default is
// silence, so a server asked more often than its list is long says nothing; an empty list is a
// server that never answers.
void Queue(SntpResponder& r, const Replies& replies) {
  r.SetDefaultReply({std::nullopt});
  for (const auto& t : replies) {
    if (t)
      r.QueueReply({AnswerAtLocal(t->date(), t->time()), 200});
    else
      r.QueueReply({std::nullopt});
  }
}

// Runs the whole start-up sync in virtual time and checks the decision, the number of requests,
// the page and the log together. The call returns only after the ten-second notice, so the time
// since the page was shown can be measured afterwards.
TEST_P(StartKind, DecidesFromTheAnswersInTheirOrder) {
  const StartCase& c = GetParam();
  WriteSettings(c.next_start);
  NtpHarness h;
  h.platform.ntp.local = 0;
  SntpResponder& s1 = h.AddServer(kLoopback1);
  SntpResponder& s2 = h.AddServer(kLoopback2);
  Queue(s1, c.server1);
  Queue(s2, c.server2);
  int ended = 0;
  // Ending the program is only counted here, so a second call would be noticed as well as a
  // missing one.
  ClockSync sync(h.platform, h.page, dir.path(), [&] { ++ended; });
  std::int64_t shown_at = -1;
  h.page.on_show = [&] { shown_at = h.Mono(); };

  sync.SyncClockAtStartup(c.adjust);

  EXPECT_EQ(sync.BootKind, c.boot_kind);
  EXPECT_EQ(s1.Requests(), c.asked1);
  EXPECT_EQ(s2.Requests(), c.asked2);
  // The test never assigns the names, so these two checks prove that the sync read them from the
  // settings file.
  EXPECT_EQ(sync.NtpServers[0], QStringLiteral("127.0.0.1"));
  EXPECT_EQ(sync.NtpServers[1], QStringLiteral("127.0.0.2"));
  EXPECT_EQ(ended, c.ended ? 1 : 0);
  EXPECT_EQ(sync.ProgramEnded(), c.ended);
  if (c.page.isEmpty()) {
    EXPECT_EQ(h.page.shown, 0);
  } else {
    EXPECT_EQ(h.page.shown, 1);
    EXPECT_EQ(h.page.last_text, c.page);
    EXPECT_EQ(h.page.last_height, c.page_height);
    EXPECT_EQ(h.page.last_with_button, c.page_height == 2595);
    // A page that announces the end is left showing; only a start that goes on takes it down
    // again.
    EXPECT_EQ(h.page.hidden, c.ended ? 0 : 1);
    EXPECT_GT(h.Mono() - shown_at, 10'000);  // the notice
    EXPECT_LE(h.Mono() - shown_at, 10'200);
  }
  EXPECT_EQ(LogBytes(), EncodeCp932(QString::fromUtf8(c.log)));
}

// With next start 7:30 and adjustment 30 the window runs from 7:30:30 to 7:31:30, both ends
// included; 7:31:31 is outside. Without a usable next start the window is the minute from midnight
// and the adjustment is not added, as 0:00:15 counts. Outside the window, an answer agrees if it
// lies 0 to 60 seconds after the other server's previous one: 9:00:30 then 9:00:00 fails, but
// 9:00:40 on attempt 3 is 40 seconds later and passes. BothSilent logs 9:00:40 because four
// attempts waited ten seconds each.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartKind,
    ::testing::Values(
        StartCase{"WindowStart", "7:30", 30, {At(7, 30, 30)}, {}, 1, 1, 0, {}, 0, "", false},
        StartCase{"WindowEndIncluded", "7:30", 30, {At(7, 31, 30)}, {}, 1, 1, 0, {}, 0, "", false},
        StartCase{"PastWindowAsksServer2", "7:30", 30, {At(7, 31, 31)}, {At(7, 31, 33)}, 0, 1, 1, {}, 0,
                  "", false},
        StartCase{"Server2InWindow", "7:30", 30, {std::nullopt}, {At(7, 30, 40)}, 1, 1, 1, {}, 0, "", false},
        StartCase{"ServersAgree", "7:30", 30, {At(9, 0, 0)}, {At(9, 0, 4)}, 0, 1, 1, {}, 0, "", false},
        StartCase{"AgreeUpperEndIncluded", "7:30", 30, {At(9, 0, 0)}, {At(9, 1, 0)}, 0, 1, 1, {}, 0, "",
                  false},
        // Server 2 behind server 1: only attempt 3, measured the other way, agrees.
        StartCase{"LaterAnswerBeforeEarlier", "7:30", 30, {At(9, 0, 30), At(9, 0, 40)}, {At(9, 0, 0)}, 0, 2,
                  1, {}, 0, "", false},
        StartCase{"Server1Silent", "7:30", 30, {std::nullopt, std::nullopt}, {At(9, 0, 0), At(9, 0, 20)}, 0,
                  2, 2, kPageServer1Silent, 2595,
                  "2010/04/05 9:00:20      サーバー1はタイムアウトしました。\r\n", false},
        StartCase{"Server2Silent", "7:30", 30, {At(9, 0, 0), At(9, 0, 20)}, {std::nullopt, std::nullopt}, 0,
                  2, 2, kPageServer2Silent, 2595,
                  "2010/04/05 9:00:30      サーバー2はタイムアウトしました。\r\n", false},
        StartCase{"BothSilent", "7:30", 30, {}, {}, 0, 2, 2, kPageBothSilent, 1800,
                  "2027/01/06 9:00:40      サーバー1、2ともタイムアウトしたので、プログラムを終了しました。\r\n",
                  true},
        StartCase{"Disagree", "7:30", 30, {At(9, 0, 0), At(9, 0, 10)}, {At(9, 5, 0), At(9, 5, 10)}, 0, 2, 2,
                  kPageDisagree, 1800, "2027/01/06 9:00:00      原因不明でプログラムを終了しました。\r\n", true},
        StartCase{"NoNextStartWindowIsMidnight", nullptr, 30, {At(0, 0, 15, kNextDay)}, {}, 1, 1, 0, {}, 0,
                  "", false},
        StartCase{"NoNextStartUpperEnd", "", 30, {At(0, 1, 1, kNextDay)}, {At(0, 1, 3, kNextDay)}, 0, 1, 1,
                  {}, 0, "", false},
        StartCase{"UnreadableNextStartIsNone", "7時半", 30, {At(0, 0, 15, kNextDay)}, {}, 1, 1, 0, {}, 0, "",
                  false},
        StartCase{"WindowAcrossMidnight", "23:59", 30, {At(0, 0, 30, kNextDay)}, {}, 1, 1, 0, {}, 0, "",
                  false},
        StartCase{"BeforeWindowAcrossMidnight", "23:59", 30, {At(23, 59, 29)}, {At(23, 59, 29)}, 0, 1, 1, {},
                  0, "", false},
        StartCase{"AgreementAcrossMidnight", "7:30", 30, {At(23, 59, 58)}, {At(0, 0, 3, kNextDay)}, 0, 1, 1,
                  {}, 0, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixture for outcomes that do not depend on the start window. Its settings hold no next start, so
// the window is the minute from midnight, and the answers around 9:00 are always decided by
// comparing the servers.
class ClockSyncOutcome : public ::testing::Test {
 protected:
  // The file object is destroyed when the constructor ends, so the settings are on disk before a
  // test builds its ClockSync.
  ClockSyncOutcome() {
    QFile f(QDir(dir.path()).filePath(QStringLiteral("Zetrin設定.ini")));
    f.open(QIODevice::WriteOnly);
    f.write(EncodeCp932(QStringLiteral("[NTPサーバー]\r\nサーバー0=127.0.0.1\r\nサーバー1=127.0.0.2\r\n")));
    h.platform.ntp.local = 0;
    s1 = &h.AddServer(kLoopback1);
    s2 = &h.AddServer(kLoopback2);
  }
  QTemporaryDir dir;
  NtpHarness h;
  // Not owned: both point at the responders that AddServer handed back, and the tests never delete
  // them.
  SntpResponder* s1;
  SntpResponder* s2;
};

// Without the settings file both names are empty. Each of the four attempts then fails without
// waiting, so the run takes the ten seconds of the notice instead of the fifty that two silent
// servers would cost.
TEST_F(ClockSyncOutcome, BothNamesEmptyFailAtOnceThenTheNoticeEnds) {
  QFile::remove(QDir(dir.path()).filePath(QStringLiteral("Zetrin設定.ini")));
  int ended = 0;
  ClockSync sync(h.platform, h.page, dir.path(), [&] { ++ended; });
  const std::int64_t start = h.Mono();
  sync.SyncClockAtStartup(30);
  EXPECT_EQ(h.page.last_text, kPageBothSilent);
  EXPECT_EQ(ended, 1);
  EXPECT_GT(h.Mono() - start, 10'000);
  EXPECT_LE(h.Mono() - start, 10'200);  // only the notice waited
  EXPECT_EQ(s1->Requests() + s2->Requests(), 0);
}

TEST_F(ClockSyncOutcome, RefusedClockSetIsReportedButChangesNothing) {
  s1->SetDefaultReply({AnswerAtLocal(kDay, QTime(9, 0, 0))});
  s2->SetDefaultReply({AnswerAtLocal(kDay, QTime(9, 0, 3))});
  h.platform.clock.refuse_set = true;
  // The clock refuses to move, so it is put between the two answers, 9:00:00 and 9:00:03,
  // beforehand.
  h.platform.clock.SetNow(At(9, 0, 1));
  ClockSync sync(h.platform, h.page, dir.path(), [] {});
  sync.SyncClockAtStartup(0);
  EXPECT_EQ(sync.BootKind, 0);
  EXPECT_EQ(h.page.shown, 0);  // the clock the tests read had not moved: both agree
  EXPECT_TRUE(sync.AnySetRefused);
  EXPECT_EQ(sync.FirstSetRefusal, QStringLiteral("refused"));
  EXPECT_FALSE(sync.LastSetStatus.ok);
}

// A folder with the log's name makes opening the file for writing fail. Server 2 alone answers, so
// the run has a line to log and must still carry on with that time, hiding the page afterwards.
TEST_F(ClockSyncOutcome, UnwritableLogDoesNotStopTheStart) {
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("NTP_Error.txt")));  // a folder in the file's place
  s2->SetDefaultReply({AnswerAtLocal(kDay, QTime(9, 0, 0))});
  s1->SetDefaultReply({std::nullopt});
  int ended = 0;
  ClockSync sync(h.platform, h.page, dir.path(), [&] { ++ended; });
  sync.SyncClockAtStartup(30);
  EXPECT_TRUE(sync.LogWriteFailed);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(h.page.hidden, 1);
}

// Both runs share one harness, so the second starts where the virtual clock stood after the first:
// 40 seconds of attempts and 10 of notice bring it to 9:00:50, and 40 more give the 9:01:30
// expected in the second line.
TEST_F(ClockSyncOutcome, LogLinesAreAppended) {
  s1->SetDefaultReply({std::nullopt});
  s2->SetDefaultReply({std::nullopt});
  for (int run = 0; run < 2; ++run) {
    ClockSync sync(h.platform, h.page, dir.path(), [] {});
    sync.SyncClockAtStartup(30);
    EXPECT_TRUE(sync.LogWritten);
  }
  QFile f(QDir(dir.path()).filePath(QStringLiteral("NTP_Error.txt")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  ASSERT_EQ(lines.size(), 3);  // two lines and the empty rest after the last CRLF
  EXPECT_TRUE(lines[0].endsWith('\r'));
  EXPECT_EQ(DecodeCp932(lines[1]),
            QStringLiteral("2027/01/06 9:01:30      サーバー1、2ともタイムアウトしたので、プログラムを終了しました。\r"));
}

// The real page: its button, clicked during the notice, ends the program at once
// whether the outcome would have gone on or ended.
TEST_F(ClockSyncOutcome, QuitButtonDuringTheNoticeEndsAtOnce) {
  for (const bool would_go_on : {true, false}) {
    SCOPED_TRACE(would_go_on ? "would go on" : "would end");
    s1->SetDefaultReply({std::nullopt});
    s2->SetDefaultReply(would_go_on ? SntpResponder::Reply{AnswerAtLocal(kDay, QTime(9, 0, 0))}
                                    : SntpResponder::Reply{std::nullopt});
    // Declared before the sync, which is given a reference to the form and so must be destroyed
    // first.
    scheduler::Form6 form6;
    int ended = 0;
    ClockSync sync(h.platform, form6, dir.path(), [&] { ++ended; });
    form6.SetQuitHandler([&] { sync.QuitRequested(); });
    std::int64_t shown_at = -1;
    // The first step that sees the form visible fixes the starting moment, and the click comes
    // exactly 3000 ms later. The comparison is for equality so that it clicks at that moment only,
    // which needs a step size that lands on 3000.
    h.on_step = [&] {
      if (form6.isVisible() && shown_at < 0) shown_at = h.Mono();
      if (shown_at >= 0 && h.Mono() - shown_at == 3000) form6.Command1->click();
    };
    sync.SyncClockAtStartup(30);
    // The hook refers to the form and to shown_at, both gone after this pass of the loop, while
    // the harness lives on into the next one.
    h.on_step = nullptr;
    ASSERT_GE(shown_at, 0);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(sync.ProgramEnded());
    // One step of slack after the click: the rest of the ten-second notice must not be waited out.
    EXPECT_LE(h.Mono() - shown_at, 3000 + h.platform.clock.step_ms);
  }
}

// Servers that send something other than a time: the clock is never set from it,
// and the page and the log say what each server sent instead of calling it silent.
struct UnusableCase {
  const char* name;
  std::optional<QByteArray> server1;  // every answer; nullopt: the good 9:00:00 / 9:00:20 pair
  std::optional<QByteArray> server2;  // every answer; nullopt: silent
  QString page;
  int page_height;
  const char* log;
  bool ended;
};

// Combines the two-server fixture with a parameter, so the cases reuse its settings file and
// responders.
class UnusableAnswers : public ClockSyncOutcome, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableAnswers, AreNamedAndNeverSet) {
  const UnusableCase& c = GetParam();
  if (c.server1) {
    s1->SetDefaultReply({*c.server1});
  } else {
    s1->QueueReply({AnswerAtLocal(kDay, QTime(9, 0, 0)), 200});
    s1->QueueReply({AnswerAtLocal(kDay, QTime(9, 0, 20)), 200});
  }
  s2->SetDefaultReply({c.server2});
  int ended = 0;
  ClockSync sync(h.platform, h.page, dir.path(), [&] { ++ended; });
  sync.SyncClockAtStartup(0);

  // An unusable answer settles nothing, so the order of four attempts is run through in full, two
  // for each server.
  EXPECT_EQ(s1->Requests(), 2);
  EXPECT_EQ(s2->Requests(), 2);
  // Set once, from server 1's answer that is kept, where it sent times.
  EXPECT_EQ(h.platform.clock.set_utc_calls.size(), c.server1 ? 0u : 1u);
  EXPECT_EQ(h.page.last_text, c.page);
  EXPECT_EQ(h.page.last_height, c.page_height);
  EXPECT_EQ(ended, c.ended ? 1 : 0);
  QFile f(QDir(dir.path()).filePath(QStringLiteral("NTP_Error.txt")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(DecodeCp932(f.readAll()), QString::fromUtf8(c.log));
}

// The fields are leap, version, mode, stratum and reference. This one also carries leap 3, yet the
// expected text is the refusal with its code, so stratum 0 is judged before the leap alarm.
const SntpResponder::Header kKissRate{3, 4, 4, 0, "RATE"};
const SntpResponder::Header kUnsynchronised{3, 4, 4, 16, {}};
// Leap 0 here, so stratum 16 alone has to give the server away; the expected text then names the
// stratum, unlike the one for the leap alarm.
const SntpResponder::Header kStratum16{0, 4, 4, 16, {}};
// 2000-01-01 00:00:00 UTC, what an unsynchronised server was measured to send.
constexpr std::uint32_t kYear2000 = 0xBC17C380u;

// An unusable answer does not cut its attempt short. Server 1's 9:00:20 is followed by a full
// ten-second wait for server 2, hence the stamp 9:00:30, and two unusable servers take 40 seconds.
// If only one of two failing servers was silent, the page still lists both, instead of the shared
// timeout text.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableAnswers,
    ::testing::Values(
        UnusableCase{"Server2Refuses", std::nullopt, SntpResponder::AnswerBytes(0, 0, kKissRate),
                     QStringLiteral("NTP1           9:00:20\nNTP2           応答拒否(RATE)\n\n"
                                    "10秒後にNTP1の時刻を採用してプログラムを続行します。\n"
                                    "プログラムを終了する場合は下のボタンを押してください。"),
                     2595, "2010/04/05 9:00:30      サーバー2の応答は使えませんでした(応答拒否(RATE))。\r\n", false},
        UnusableCase{"BothUnsynchronised", SntpResponder::AnswerBytes(kYear2000, 0, kUnsynchronised),
                     SntpResponder::AnswerBytes(kYear2000, 0, kStratum16),
                     QStringLiteral("NTP1           サーバーの時計が未同期\nNTP2           サーバーの時計が未同期(階層16)\n\n"
                                    "正確な時刻が取得できませんでした。\n10秒後にプログラムを終了します。"),
                     1800,
                     "2027/01/06 9:00:40      サーバー1、2とも時刻が得られなかったので、プログラムを終了しました。"
                     "(サーバー1: サーバーの時計が未同期、サーバー2: サーバーの時計が未同期(階層16))\r\n",
                     true},
        UnusableCase{"Server1RefusesServer2Silent", SntpResponder::AnswerBytes(0, 0, kKissRate), std::nullopt,
                     QStringLiteral("NTP1           応答拒否(RATE)\nNTP2           タイムアウト\n\n"
                                    "正確な時刻が取得できませんでした。\n10秒後にプログラムを終了します。"),
                     1800,
                     "2027/01/06 9:00:40      サーバー1、2とも時刻が得られなかったので、プログラムを終了しました。"
                     "(サーバー1: 応答拒否(RATE)、サーバー2: タイムアウト)\r\n",
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zetrin::testing
