#include <gtest/gtest.h>

#include "NtpPacket.h"
#include "NtpTestKit.h"

namespace zetrin::scheduler::ntp {
namespace {

using testing::SecondsBytes;

TEST(NtpPacket, RequestIsFortyEightBytesWithOnlyTheModeByteSet) {
  const QByteArray r = BuildRequest();
  ASSERT_EQ(r.size(), 48);
  EXPECT_EQ(static_cast<unsigned char>(r[0]), 0x0B);
  EXPECT_EQ(r.mid(1), QByteArray(47, '\0'));
}

struct DecodeCase {
  const char* name;
  QByteArray datagram;
  const char* time_answer;
};

class NtpDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(NtpDecode, GivesTheWholeSecondInUtc) {
  const QHostAddress server(QStringLiteral("127.0.0.1"));
  const CheckedAnswer a = CheckAnswer(GetParam().datagram, server, 123, server, 123);
  ASSERT_EQ(a.check, AnswerCheck::kAccepted) << AnswerCheckName(a.check);
  EXPECT_EQ(a.time_answer, QString::fromLatin1(GetParam().time_answer));
  const std::optional<QDateTime> back = ParseTimeAnswer(a.time_answer);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->offsetFromUtc(), 0);
  EXPECT_EQ(back->time().msec(), 0);
  EXPECT_EQ(back->toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")), a.time_answer);
}

QByteArray Resized(QByteArray b, int size) {
  b.resize(size, '\x5A');
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, NtpDecode,
    ::testing::Values(
        DecodeCase{"NewYear2010", SecondsBytes(0xCE, 0xE7, 0xB9, 0x80), "2010/01/01 00:00:00"},
        DecodeCase{"EndOfDay", SecondsBytes(0xCF, 0x64, 0xF7, 0xFF), "2010/04/05 23:59:59"},
        DecodeCase{"FractionAllOnesIsDropped", SecondsBytes(0xCF, 0x64, 0xF7, 0xFF, 0xFF),
                   "2010/04/05 23:59:59"},
        DecodeCase{"FortyFourBytesAreEnough", SecondsBytes(0xCE, 0xE7, 0xB9, 0x80).left(44),
                   "2010/01/01 00:00:00"},
        DecodeCase{"TrailingBytesIgnored", Resized(SecondsBytes(0xCE, 0xE7, 0xB9, 0x80), 2000),
                   "2010/01/01 00:00:00"},
        // Past the signed 32-bit end of 2038 and past the NTP era end of 2036.
        DecodeCase{"HighBitSet", SecondsBytes(0xF0, 0x00, 0x00, 0x00), "2027/08/06 09:04:00"},
        DecodeCase{"After2038", SecondsBytes(0x07, 0x54, 0xFD, 0x00), "2040/01/01 00:00:00"},
        DecodeCase{"LastSecondOfEra0", SecondsBytes(0xFF, 0xFF, 0xFF, 0xFF), "2036/02/07 06:28:15"},
        DecodeCase{"FirstSecondOfEra1", SecondsBytes(0x00, 0x00, 0x00, 0x00, 0x01),
                   "2036/02/07 06:28:16"},
        DecodeCase{"Era1In2042", SecondsBytes(0x0B, 0xA7, 0x0E, 0x00), "2042/04/18 23:19:28"},
        DecodeCase{"LastEraBelowUnixEpoch", SecondsBytes(0x83, 0xAA, 0x7E, 0x7F),
                   "2106/02/07 06:28:15"},
        DecodeCase{"UnixEpoch", SecondsBytes(0x83, 0xAA, 0x7E, 0x80), "1970/01/01 00:00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NtpPacket, EraRuleNeverGoesBelowTheUnixEpoch) {
  for (std::uint64_t s = 0; s <= 0xFFFFFFFFull; s += 0x01000193ull) {
    const std::int64_t unix = UnixSecondsFromTransmitSeconds(static_cast<std::uint32_t>(s));
    EXPECT_GE(unix, 0) << s;
    EXPECT_LT(unix, kEraSeconds) << s;
  }
}

struct CheckCase {
  const char* name;
  QByteArray datagram;
  const char* from;
  quint16 from_port;
  AnswerCheck expected;
};

class NtpCheckLadder : public ::testing::TestWithParam<CheckCase> {};

TEST_P(NtpCheckLadder, NamesTheFirstFailedCondition) {
  const CheckCase& c = GetParam();
  const CheckedAnswer a = CheckAnswer(c.datagram, QHostAddress(QString::fromLatin1(c.from)), c.from_port,
                                      QHostAddress(QStringLiteral("127.0.0.1")), 123);
  EXPECT_EQ(a.check, c.expected) << AnswerCheckName(a.check);
  EXPECT_EQ(a.time_answer.isEmpty(), c.expected != AnswerCheck::kAccepted);
}

const QByteArray kGood = SecondsBytes(0xCE, 0xE7, 0xB9, 0x80);

INSTANTIATE_TEST_SUITE_P(
    Cases, NtpCheckLadder,
    ::testing::Values(
        CheckCase{"Empty", QByteArray(), "127.0.0.1", 123, AnswerCheck::kTooShort},
        CheckCase{"FortyThreeBytes", kGood.left(43), "127.0.0.1", 123, AnswerCheck::kTooShort},
        CheckCase{"FortyFourBytes", kGood.left(44), "127.0.0.1", 123, AnswerCheck::kAccepted},
        CheckCase{"ZeroTimestamp", QByteArray(48, '\0'), "127.0.0.1", 123, AnswerCheck::kNoTransmitTime},
        CheckCase{"ZeroSecondsNoFraction", QByteArray(44, '\0'), "127.0.0.1", 123,
                  AnswerCheck::kNoTransmitTime},
        CheckCase{"OtherAddress", kGood, "127.0.0.2", 123, AnswerCheck::kWrongAddress},
        CheckCase{"OtherPort", kGood, "127.0.0.1", 124, AnswerCheck::kWrongPort},
        CheckCase{"MappedAddressIsTheSame", kGood, "::ffff:127.0.0.1", 123, AnswerCheck::kAccepted},
        CheckCase{"Ipv6LoopbackIsAnotherAddress", kGood, "::1", 123, AnswerCheck::kWrongAddress},
        // The sender is checked before the content: a short stray is a stray.
        CheckCase{"ShortFromOtherAddress", QByteArray(3, 'x'), "127.0.0.2", 123,
                  AnswerCheck::kWrongAddress}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zetrin::scheduler::ntp
