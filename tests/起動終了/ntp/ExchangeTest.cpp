// One exchange against responders on loopback, with time driven by the fake
// clock: each virtual step lets due replies go out and the socket events run.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Form2.h"
#include "NtpTestKit.h"

namespace zetrin::testing {
namespace {

using scheduler::ClockSync;

// Fixture for a single exchange. Ask fills in the server's name and index directly, so no settings
// file is needed, then runs AskTimeServer to its end in virtual time; the tests read the outcome
// from the sync, the fake clock and the responder.
class Exchange : public ::testing::Test {
 protected:
  Exchange() : sync(h.platform, h.page, dir.path(), [this] { ++ended; }) {
    h.platform.ntp.local = 0;  // any free port
  }

  // One exchange with server; returns the virtual milliseconds it took.
  std::int64_t Ask(const QString& server, int index = 0) {
    sync.NtpServers[index] = server;
    sync.ServerIndex = index;
    // Cleared first, because a test may ask the same index twice and must not see the answer of
    // the earlier exchange.
    sync.ServerAnswered[index] = false;
    const std::int64_t start = h.Mono();
    sync.AskTimeServer();
    return h.Mono() - start;
  }

  NtpHarness h;
  QTemporaryDir dir;
  int ended = 0;
  // Declared last: it is built from the harness and the folder and its callback counts in ended,
  // so all three must exist before it and outlive it.
  ClockSync sync;
};

// The four seconds bytes stand for 23:59:59 UTC and the extra 0xFF is a fraction close to a full
// second. The fraction must be dropped, as rounding up would give midnight of the next day.
TEST_F(Exchange, AnswerInTimeSetsTheClockToTheWholeSecondInUtc) {
  SntpResponder& server = h.AddServer(kLoopback1);
  server.SetDefaultReply({SecondsBytes(0xCF, 0x64, 0xF7, 0xFF, 0xFF), 300});
  const std::int64_t took = Ask(QStringLiteral("127.0.0.1"));

  EXPECT_TRUE(sync.ServerAnswered[0]);
  // The kept text is in UTC, while the fake clock's local time below runs nine hours ahead, which
  // turns 23:59:59 into 8:59:59 on 6 April.
  EXPECT_EQ(sync.TimeAnswer, QStringLiteral("2010/04/05 23:59:59"));
  EXPECT_GE(took, 300);
  EXPECT_LE(took, 400);  // woke on the datagram, not at the end of the wait
  ASSERT_EQ(h.platform.clock.set_utc_calls.size(), 1u);
  EXPECT_EQ(h.platform.clock.set_utc_calls[0], QDateTime(QDate(2010, 4, 5), QTime(23, 59, 59), QTimeZone::utc()));
  EXPECT_EQ(h.platform.clock.set_utc_calls[0].time().msec(), 0);
  EXPECT_EQ(h.platform.clock.LocalNow(), QDateTime(QDate(2010, 4, 6), QTime(8, 59, 59)));
  EXPECT_TRUE(sync.LastSetStatus.ok);

  ASSERT_EQ(server.Requests(), 1);
  EXPECT_EQ(server.LastRequest().size(), 48);
  // 0x23 is binary 00 100 011: leap 0, version 4, mode 3 for a client. Bytes 1 to 39 stay zero,
  // and the last eight, the transmit time field, hold the nonce.
  EXPECT_EQ(static_cast<unsigned char>(server.LastRequest()[0]), 0x23);
  EXPECT_EQ(server.LastRequest().mid(1, 39), QByteArray(39, '\0'));
  EXPECT_NE(server.LastRequest().mid(40), QByteArray(8, '\0'));  // the nonce the answer must carry back
}

TEST_F(Exchange, BoundToTheConfiguredLocalPort) {
  SntpResponder& server = h.AddServer(kLoopback1);
  const quint16 port = FreeLocalPort();
  // Changed after the sync was built, so the port has to be looked up when the exchange starts.
  // The responder sees it as the sender's port of the request.
  h.platform.ntp.local = port;
  Ask(QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(sync.ServerAnswered[0]);
  EXPECT_EQ(server.LastClientPort(), port);
}

// Being answered and setting the clock are separate results: the refusal shows up in LastSetStatus
// only, and the server still counts as having answered.
TEST_F(Exchange, RefusedClockSetStillCountsAsAnsweredAndIsKept) {
  h.AddServer(kLoopback1).SetDefaultReply({SecondsBytes(0xCE, 0xE7, 0xB9, 0x80)});
  h.platform.clock.refuse_set = true;
  Ask(QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(sync.ServerAnswered[0]);
  EXPECT_FALSE(sync.LastSetStatus.ok);
  EXPECT_EQ(sync.LastSetStatus.error, QStringLiteral("refused"));
}

struct DeadlineCase {
  const char* name;
  std::int64_t delay_ms;
  bool answered;
};

class ExchangeDeadline : public Exchange, public ::testing::WithParamInterface<DeadlineCase> {};

TEST_P(ExchangeDeadline, TenThousandMillisecondsAreStillInsideTheWait) {
  // Steps of one millisecond are needed to tell an answer at 10000 from one at 10001.
  h.platform.clock.step_ms = 1;
  SntpResponder& server = h.AddServer(kLoopback1);
  server.SetDefaultReply({SecondsBytes(0xCE, 0xE7, 0xB9, 0x80), GetParam().delay_ms});
  const std::int64_t took = Ask(QStringLiteral("127.0.0.1"));
  EXPECT_EQ(sync.ServerAnswered[0], GetParam().answered);
  EXPECT_EQ(h.platform.clock.set_utc_calls.size(), GetParam().answered ? 1u : 0u);
  EXPECT_EQ(sync.TimeAnswer.isEmpty(), !GetParam().answered);
  // An answer due at the very last millisecond may be picked up one step later, hence the one
  // extra; a missed answer must end exactly on the limit.
  EXPECT_LE(took, ClockSync::kAnswerWaitMs + 1);
  if (!GetParam().answered) EXPECT_EQ(took, ClockSync::kAnswerWaitMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeDeadline,
                         ::testing::Values(DeadlineCase{"Immediate", 0, true},
                                           DeadlineCase{"At9999", 9999, true},
                                           DeadlineCase{"AtExactly10000", 10000, true},
                                           DeadlineCase{"At10001", 10001, false},
                                           DeadlineCase{"At12000", 12000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// One exchange sends one request and does not repeat it while waiting; asking again is left to the
// caller.
TEST_F(Exchange, SilentServerEndsAfterTheWaitWithNothingChanged) {
  SntpResponder& server = h.AddServer(kLoopback1);
  server.SetDefaultReply({std::nullopt});
  EXPECT_EQ(Ask(QStringLiteral("127.0.0.1")), ClockSync::kAnswerWaitMs);
  EXPECT_EQ(server.Requests(), 1);
  EXPECT_FALSE(sync.ServerAnswered[0]);
  EXPECT_TRUE(sync.TimeAnswer.isEmpty());
  EXPECT_TRUE(h.platform.clock.set_utc_calls.empty());
}

// Strays from another port of the server's address and from another loopback
// address on the server port come first; only the server's own answer counts.
struct StrayCase {
  const char* name;
  bool server_answers;
};

class ExchangeStrays : public Exchange, public ::testing::WithParamInterface<StrayCase> {};

// The strays are sent as soon as the request comes in, two seconds before the server's own answer.
// They carry 2010-01-01 and the server 2010-04-05, so the accepted time shows whose datagram was
// taken.
TEST_P(ExchangeStrays, OnlyTheAskedAddressAndPortCount) {
  SntpResponder& server = h.AddServer(kLoopback1);
  if (GetParam().server_answers)
    server.SetDefaultReply({SecondsBytes(0xCF, 0x64, 0xF7, 0xFF), 2000});
  else
    server.SetDefaultReply({std::nullopt});
  // Each stray is wrong in one respect only: this socket has the right address and another port,
  // the next one the right port and another address. Both checks are thus tested separately.
  QUdpSocket other_port;
  ASSERT_TRUE(other_port.bind(kLoopback1, 0));
  QUdpSocket other_address;
  ASSERT_TRUE(other_address.bind(kLoopback2, h.platform.ntp.server));
  int strays = 0;
  server.on_request = [&](const QHostAddress& client, quint16 port) {
    const QByteArray wrong = SecondsBytes(0xCE, 0xE7, 0xB9, 0x80);
    // A datagram counts only if all 48 bytes were sent, so the total of 2 proves that both strays
    // really left.
    strays += other_port.writeDatagram(wrong, client, port) == 48;
    strays += other_address.writeDatagram(wrong, client, port) == 48;
  };
  const std::int64_t took = Ask(QStringLiteral("127.0.0.1"));
  EXPECT_EQ(strays, 2);
  if (GetParam().server_answers) {
    EXPECT_TRUE(sync.ServerAnswered[0]);
    EXPECT_EQ(sync.TimeAnswer, QStringLiteral("2010/04/05 23:59:59"));
    EXPECT_GE(took, 2000);
  } else {
    EXPECT_FALSE(sync.ServerAnswered[0]);
    // Strays neither end the wait early nor make it longer.
    EXPECT_EQ(took, ClockSync::kAnswerWaitMs);
    EXPECT_TRUE(h.platform.clock.set_utc_calls.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeStrays,
                         ::testing::Values(StrayCase{"ServerAnswersLater", true},
                                           StrayCase{"ServerSilent", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first server sends a late duplicate that lands on the same local port
// during the exchange with the second server.
TEST_F(Exchange, SecondExchangeIgnoresTheFirstOnesAnswer) {
  // Each pass builds its own harness and sync, so requests, replies and clock settings are counted
  // from zero.
  for (const bool second_answers : {true, false}) {
    SCOPED_TRACE(second_answers ? "second answers" : "second silent");
    NtpHarness h2;
    QTemporaryDir d2;
    ClockSync s2(h2.platform, h2.page, d2.path(), [] {});
    // A fixed port shared by both exchanges: with 0, each could get a port of its own and the
    // duplicate would miss the second one.
    h2.platform.ntp.local = FreeLocalPort();
    SntpResponder& first = h2.AddServer(kLoopback1);
    SntpResponder& second = h2.AddServer(kLoopback2);
    // Answers at once and sends the same datagram again 500 ms later. The first exchange is over
    // by then, so the copy falls into the second, whose own answer comes only after 3000 ms.
    first.SetDefaultReply({SecondsBytes(0xCE, 0xE7, 0xB9, 0x80), 0, 500});
    if (second_answers)
      second.SetDefaultReply({SecondsBytes(0xCF, 0x64, 0xF7, 0xFF), 3000});
    else
      second.SetDefaultReply({std::nullopt});

    s2.NtpServers = {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")};
    s2.ServerIndex = 0;
    s2.AskTimeServer();
    ASSERT_TRUE(s2.ServerAnswered[0]);
    EXPECT_EQ(s2.TimeAnswer, QStringLiteral("2010/01/01 00:00:00"));

    s2.ServerIndex = 1;
    s2.AskTimeServer();
    EXPECT_EQ(first.RepliesSent(), 2);  // the duplicate did go out during the second exchange
    EXPECT_EQ(s2.ServerAnswered[1], second_answers);
    // Empty when the second server is silent, so the first server's time must not be left standing
    // from the exchange before.
    EXPECT_EQ(s2.TimeAnswer, second_answers ? QStringLiteral("2010/04/05 23:59:59") : QString());
    EXPECT_EQ(h2.platform.clock.set_utc_calls.size(), second_answers ? 2u : 1u);
  }
}

// What the server sends back, from its own address and port.
struct DatagramCase {
  const char* name;
  QByteArray bytes;
  const char* time_answer;   // empty: not an answer
  const char* problem = "";  // what the operator is told when it comes alone
  bool echo_origin = true;   // the request's nonce sent back as the origin
};

// Uses the fixture only as a base for its parameter; the test builds a fresh harness for each
// pass.
class ExchangeDatagrams : public Exchange, public ::testing::WithParamInterface<DatagramCase> {};

// Sends the case's datagram alone, then with a good answer one second behind it. A dropped
// datagram must leave the wait running: alone it costs the full ten seconds, and with a successor
// the good time is taken after 1000 ms. An accepted one ends the exchange before that second is
// up.
TEST_P(ExchangeDatagrams, BrokenAnswersAreDroppedAndTheWaitGoesOn) {
  const bool accepted = *GetParam().time_answer != '\0';
  for (const bool good_follows : {false, true}) {
    SCOPED_TRACE(good_follows ? "a good answer follows" : "alone");
    NtpHarness h2;
    QTemporaryDir d2;
    ClockSync s2(h2.platform, h2.page, d2.path(), [] {});
    h2.platform.ntp.local = 0;
    SntpResponder& server = h2.AddServer(kLoopback1);
    if (good_follows)
      server.SetDefaultReply({SecondsBytes(0xCF, 0x64, 0xF7, 0xFF), 1000});
    else
      server.SetDefaultReply({std::nullopt});
    // Sent from inside the request handler, so it goes out ahead of the default reply, which is
    // either delayed by 1000 ms or silent.
    server.on_request = [&](const QHostAddress& client, quint16 port) {
      server.SendNow(GetParam().echo_origin ? server.WithRequestOrigin(GetParam().bytes) : GetParam().bytes,
                     client, port);
    };
    s2.NtpServers[0] = QStringLiteral("127.0.0.1");
    const std::int64_t start = h2.Mono();
    s2.AskTimeServer();
    const std::int64_t took = h2.Mono() - start;
    if (accepted) {
      EXPECT_TRUE(s2.ServerAnswered[0]);
      EXPECT_EQ(s2.TimeAnswer, QString::fromLatin1(GetParam().time_answer));
      EXPECT_LT(took, 1000);
    } else if (good_follows) {
      EXPECT_TRUE(s2.ServerAnswered[0]);
      EXPECT_EQ(s2.TimeAnswer, QStringLiteral("2010/04/05 23:59:59"));
      EXPECT_GE(took, 1000);
    } else {
      EXPECT_FALSE(s2.ServerAnswered[0]);
      EXPECT_EQ(took, ClockSync::kAnswerWaitMs);
      EXPECT_TRUE(h2.platform.clock.set_utc_calls.empty());
      // The reason is kept for the page only while no answer was accepted; the check after this
      // block expects it to be empty once a good one has come.
      EXPECT_EQ(s2.AnswerProblems[0], QString::fromUtf8(GetParam().problem));
    }
    if (good_follows || accepted) EXPECT_TRUE(s2.AnswerProblems[0].isEmpty());
  }
}

// Fills up with 0xA5 rather than zeros, so the added bytes are not blank.
QByteArray Padded(QByteArray b, int size) {
  b.resize(size, '\xA5');
  return b;
}

// 2010-01-01 00:00:00 UTC, a correct answer that the cases cut, lengthen or send unchanged.
const QByteArray kNewYear = SecondsBytes(0xCE, 0xE7, 0xB9, 0x80);

SntpResponder::Header Head(int leap, int version, int mode, int stratum, const char* reference = "") {
  return {leap, version, mode, stratum, QByteArray(reference)};
}
// The same seconds as kNewYear under a chosen header, so a case that is dropped is dropped for its
// header and not for its time.
QByteArray NewYearWith(const SntpResponder::Header& header) {
  return SntpResponder::AnswerBytes(0xCEE7B980u, 0, header);
}

// 48 bytes pass, and so do 68, the 48 with a 20-byte authentication trailer, while 44 and 2000 are
// dropped. All seconds bits set is still a time, 2036-02-07 06:28:15, but zero seconds with zero
// fraction is none. The refusal also has zero seconds and leap 3, yet it is reported as a refusal,
// so that check comes first. FortyEightBytes and OriginNotOurs send the same bytes and differ only
// in whether the request's nonce is put in.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeDatagrams,
    ::testing::Values(
        DatagramCase{"Empty", QByteArray(), "", "応答の長さ違い(0バイト)"},
        DatagramCase{"FortyFourBytes", kNewYear.left(44), "", "応答の長さ違い(44バイト)"},
        DatagramCase{"FortyEightBytes", kNewYear, "2010/01/01 00:00:00"},
        DatagramCase{"TwoThousandBytes", Padded(kNewYear, 2000), "", "応答の長さ違い(2000バイト)"},
        DatagramCase{"Version4WithMac", NewYearWith(Head(0, 4, 4, 2)) + QByteArray(20, '\x33'),
                     "2010/01/01 00:00:00"},
        DatagramCase{"SecondsZeroFractionZero", SecondsBytes(0, 0, 0, 0), "", "応答に時刻がない"},
        DatagramCase{"SecondsAllOnes", SecondsBytes(0xFF, 0xFF, 0xFF, 0xFF), "2036/02/07 06:28:15"},
        // What an unsynchronised server sends: measured to set the clock to 2000-01-01.
        DatagramCase{"LeapAlarmStratum16",
                     SntpResponder::AnswerBytes(0xBC17C380u, 0, Head(3, 4, 4, 16)), "",
                     "サーバーの時計が未同期"},
        DatagramCase{"Stratum16", NewYearWith(Head(0, 3, 4, 16)), "", "サーバーの時計が未同期(階層16)"},
        // A refusal: measured to set the clock to 2036-02-07.
        DatagramCase{"KissOfDeathRate", SntpResponder::AnswerBytes(0, 0, Head(3, 4, 4, 0, "RATE")), "",
                     "応答拒否(RATE)"},
        DatagramCase{"ClientMode", NewYearWith(Head(0, 4, 3, 2)), "", "サーバーの応答でない(モード3)"},
        DatagramCase{"VersionOne", NewYearWith(Head(0, 1, 4, 2)), "", "応答の版違い(版1)"},
        DatagramCase{"VersionFour", NewYearWith(Head(0, 4, 4, 1)), "2010/01/01 00:00:00"},
        DatagramCase{"OriginNotOurs", kNewYear, "", "別の問い合わせへの応答", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Replies of the responder that are no answer to this request, each alone: the
// wait runs to its end, nothing is set, and the reason is kept for the page.
struct ReplyCase {
  const char* name;
  SntpResponder::Reply reply;
  const char* problem;
};

class ExchangeReplies : public Exchange, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ExchangeReplies, AreNeverTaken) {
  SntpResponder& server = h.AddServer(kLoopback1);
  server.SetDefaultReply(GetParam().reply);
  EXPECT_EQ(Ask(QStringLiteral("127.0.0.1")), ClockSync::kAnswerWaitMs);
  EXPECT_FALSE(sync.ServerAnswered[0]);
  EXPECT_TRUE(h.platform.clock.set_utc_calls.empty());
  EXPECT_EQ(sync.AnswerProblems[0], QString::fromUtf8(GetParam().problem));
}

// A reply's fields are the bytes, the delay, the gap to a second copy with -1 for none, whether
// our nonce is echoed, and whether it leaves from another port. AfterTheWait comes at 10001 ms,
// when nobody is waiting any more, so it leaves no reason behind.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeReplies,
    ::testing::Values(ReplyCase{"FromAnotherPort", {kNewYear, 100, -1, true, true}, "別のポートからの応答"},
                      ReplyCase{"AfterTheWait", {kNewYear, ClockSync::kAnswerWaitMs + 1}, ""},
                      ReplyCase{"WithoutOurOrigin", {kNewYear, 100, -1, false}, "別の問い合わせへの応答"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Exchange, TwoAnswersToOneRequestSetTheClockOnce) {
  SntpResponder& server = h.AddServer(kLoopback1);
  // A gap of 0 sends the copy together with the original at 200 ms, so two valid answers are there
  // for one request.
  SntpResponder::Reply twice{kNewYear, 200, 0};
  server.SetDefaultReply(twice);
  Ask(QStringLiteral("127.0.0.1"));
  EXPECT_EQ(server.RepliesSent(), 2);
  EXPECT_TRUE(sync.ServerAnswered[0]);
  EXPECT_EQ(h.platform.clock.set_utc_calls.size(), 1u);
}

// Attempt 3 asks server 1 again on the same local port: attempt 1's answer, late
// by 2 s, arrives inside it from the right address and port.
TEST_F(Exchange, LateAnswerToTheEarlierRequestIsNotTakenForTheNewOne) {
  // Both requests must use the same port, or the late answer would have nowhere to arrive.
  h.platform.ntp.local = FreeLocalPort();
  SntpResponder& server = h.AddServer(kLoopback1);
  // Due 12 seconds after the first request. That exchange gives up at 10 seconds and the second
  // starts right away, so the answer lands 2 seconds into it.
  server.QueueReply({kNewYear, ClockSync::kAnswerWaitMs + 2000});
  // The second request gets no reply of its own, leaving the late one as the only datagram that
  // could be taken.
  server.QueueReply({std::nullopt});
  Ask(QStringLiteral("127.0.0.1"));
  EXPECT_FALSE(sync.ServerAnswered[0]);
  EXPECT_EQ(Ask(QStringLiteral("127.0.0.1")), ClockSync::kAnswerWaitMs);
  EXPECT_EQ(server.RepliesSent(), 1);
  EXPECT_FALSE(sync.ServerAnswered[0]);
  EXPECT_TRUE(h.platform.clock.set_utc_calls.empty());
  // Address and port are right, so only the nonce, new for the second request, tells the late
  // answer apart.
  EXPECT_EQ(sync.AnswerProblems[0], QStringLiteral("別の問い合わせへの応答"));
}

// Server names that cannot be asked fail at once; the ones that can are asked.
struct ServerNameCase {
  const char* name;
  QString server;
  const char* responder_address;  // null: no responder
  bool answered;
  bool fails_at_once;
};

class ExchangeServerNames : public Exchange, public ::testing::WithParamInterface<ServerNameCase> {};

TEST_P(ExchangeServerNames, NeverHangsBeyondTheWait) {
  const ServerNameCase& c = GetParam();
  h.real_pause_ms = 10;  // the resolver runs on a real thread: give it up to 1 s
  SntpResponder* server = nullptr;
  if (c.responder_address) {
    server = &h.AddServer(QHostAddress(QString::fromLatin1(c.responder_address)));
    // Stops the case here if the address could not be bound, for example where IPv6 loopback is
    // missing, instead of reporting it as an unanswered request.
    ASSERT_TRUE(server->IsListening());
    server->SetDefaultReply({SecondsBytes(0xCE, 0xE7, 0xB9, 0x80)});
  }
  const std::int64_t took = Ask(c.server);
  EXPECT_EQ(sync.ServerAnswered[0], c.answered);
  if (c.fails_at_once) EXPECT_EQ(took, 0);
  EXPECT_LE(took, ClockSync::kAnswerWaitMs);
  if (server) EXPECT_EQ(server->Requests(), c.answered ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeServerNames,
    ::testing::Values(
        ServerNameCase{"Empty", QString(), nullptr, false, true},
        ServerNameCase{"Localhost", QStringLiteral("localhost"), "127.0.0.1", true, false},
        ServerNameCase{"Ipv6Loopback", QStringLiteral("::1"), "::1", true, false},
        ServerNameCase{"Ipv4Loopback", QStringLiteral("127.0.0.1"), "127.0.0.1", true, false},
        ServerNameCase{"ReservedInvalidName", QStringLiteral("ntp.example.invalid"), nullptr, false, true},
        ServerNameCase{"ThreeHundredCharacters", QString(300, u'a'), nullptr, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A resolver that answers once the virtual clock has moved on by delay_ms.
class SlowLookup : public scheduler::HostLookup {
 public:
  SlowLookup(NtpHarness& h, std::int64_t delay_ms, QHostAddress address)
      : h_(h), delay_ms_(delay_ms), address_(std::move(address)) {}
  // The hook captures this object, so it must not stay in the harness after the object is gone.
  ~SlowLookup() override { h_.on_step = nullptr; }
  // Returns at once and leaves a hook that calls done from a later clock step, on the same thread.
  // An object serves one lookup: a second Start would replace the hook, and answered_ is not
  // reset.
  int Start(const QString&, QObject*, std::function<void(const QHostInfo&)> done) override {
    const std::int64_t due = h_.Mono() + delay_ms_;
    h_.on_step = [this, due, done] {
      // The hook runs on every step, so answered_ keeps done from being called again after the due
      // time.
      if (h_.Mono() < due || answered_) return;
      answered_ = true;
      QHostInfo info;
      info.setAddresses({address_});
      done(info);
    };
    return 1;
  }
  void Abort(int) override { h_.on_step = nullptr; }

 private:
  NtpHarness& h_;
  std::int64_t delay_ms_;
  QHostAddress address_;
  bool answered_ = false;
};

TEST_F(Exchange, TheNameLookupCountsInsideTheWait) {
  SntpResponder& server = h.AddServer(kLoopback1);
  server.SetDefaultReply({SecondsBytes(0xCE, 0xE7, 0xB9, 0x80)});
  {
    SCOPED_TRACE("slow resolver, then a silent server");
    // The lookup uses up 9 of the 10 seconds. With a wait of its own for the answer, the exchange
    // would take 19 seconds and break the limit below.
    SlowLookup lookup(h, 9000, QHostAddress(QStringLiteral("127.0.0.2")));  // nobody listens there
    sync.SetHostLookup(&lookup);
    EXPECT_LE(Ask(QStringLiteral("ntp.office.example")), ClockSync::kAnswerWaitMs);
    EXPECT_FALSE(sync.ServerAnswered[0]);
  }
  {
    SCOPED_TRACE("slow resolver, an answer in the time left");
    // Leaves 4 seconds for the request itself, enough for a responder that answers without delay.
    SlowLookup lookup(h, 6000, kLoopback1);
    sync.SetHostLookup(&lookup);
    const std::int64_t took = Ask(QStringLiteral("ntp.office.example"));
    EXPECT_TRUE(sync.ServerAnswered[0]);
    EXPECT_GE(took, 6000);
    EXPECT_LE(took, ClockSync::kAnswerWaitMs);
  }
}

TEST_F(Exchange, LocalPortTakenFailsAtOnce) {
  SntpResponder& server = h.AddServer(kLoopback1);
  QUdpSocket squatter;
  // Bound to every IPv4 address with a port the system picks; using that number as the local port
  // then makes the exchange's own bind fail before anything is sent.
  ASSERT_TRUE(squatter.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
  h.platform.ntp.local = squatter.localPort();
  EXPECT_EQ(Ask(QStringLiteral("127.0.0.1")), 0);
  EXPECT_FALSE(sync.ServerAnswered[0]);
  EXPECT_EQ(server.Requests(), 0);
  // The port is free again once the other program lets go.
  squatter.close();
  // The same sync and the same port setting succeed now, so a failed bind leaves nothing behind
  // that blocks the next exchange.
  Ask(QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(sync.ServerAnswered[0]);
}

}  // namespace
}  // namespace zetrin::testing
