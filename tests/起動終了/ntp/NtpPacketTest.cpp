#include <gtest/gtest.h>

#include "NtpPacket.h"
#include "NtpTestKit.h"

namespace zetrin::scheduler::ntp {
namespace {

using testing::SecondsBytes;
using testing::SntpResponder;

TEST(NtpPacket, RequestIsVersionFourCarryingItsNonceAsTransmitTime) {
  const QByteArray nonce = NewNonce();
  ASSERT_EQ(nonce.size(), 8);
  EXPECT_NE(nonce, QByteArray(8, '\0'));
  EXPECT_NE(nonce, NewNonce());
  const QByteArray r = BuildRequest(nonce);
  ASSERT_EQ(r.size(), 48);
  EXPECT_EQ(static_cast<unsigned char>(r[0]), 0x23);
  EXPECT_EQ(r.mid(1, 39), QByteArray(39, '\0'));
  EXPECT_EQ(r.mid(40), nonce);
}

struct DecodeCase {
  const char* name;
  QByteArray datagram;
  const char* time_answer;
};

class NtpDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(NtpDecode, GivesTheWholeSecondInUtc) {
  const QHostAddress server(QStringLiteral("127.0.0.1"));
  const CheckedAnswer a = CheckAnswer(GetParam().datagram, server, 123, server, 123, GetParam().datagram.mid(24, 8));
  ASSERT_EQ(a.check, AnswerCheck::kAccepted) << AnswerCheckName(a.check);
  EXPECT_EQ(a.time_answer, QString::fromLatin1(GetParam().time_answer));
  const std::optional<QDateTime> back = ParseTimeAnswer(a.time_answer);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->offsetFromUtc(), 0);
  EXPECT_EQ(back->time().msec(), 0);
  EXPECT_EQ(back->toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")), a.time_answer);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, NtpDecode,
    ::testing::Values(
        DecodeCase{"NewYear2010", SecondsBytes(0xCE, 0xE7, 0xB9, 0x80), "2010/01/01 00:00:00"},
        DecodeCase{"EndOfDay", SecondsBytes(0xCF, 0x64, 0xF7, 0xFF), "2010/04/05 23:59:59"},
        DecodeCase{"FractionAllOnesIsDropped", SecondsBytes(0xCF, 0x64, 0xF7, 0xFF, 0xFF),
                   "2010/04/05 23:59:59"},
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
  const char* detail = "";
};

const QByteArray kOurs = QByteArray::fromHex("0123456789ABCDEF");

SntpResponder::Header H(int leap = 0, int version = 3, int mode = 4, int stratum = 2, QByteArray reference = {}) {
  return {leap, version, mode, stratum, std::move(reference)};
}

// An answer to our request, with the header fields given.
QByteArray Answer(SntpResponder::Header header = {}, QByteArray transmit = QByteArray::fromHex("CEE7B98000000000")) {
  QByteArray b = SntpResponder::AnswerBytes(0, 0, header);
  b.replace(24, 8, kOurs);
  b.replace(40, 8, transmit);
  return b;
}
QByteArray V4(QByteArray tail) { return Answer(H(0, 4)) + tail; }
// An extension field: type, length of the whole field, then its value.
QByteArray Extension(int length, int claimed = -1) {
  QByteArray f(length, '\x11');
  const int l = claimed < 0 ? length : claimed;
  f[0] = 0x01;
  f[1] = 0x04;
  f[2] = static_cast<char>(l >> 8);
  f[3] = static_cast<char>(l);
  return f;
}
QByteArray Mac(int digest) { return QByteArray(4 + digest, '\x22'); }
QByteArray WithOrigin(QByteArray b, const QByteArray& origin) {
  b.replace(24, 8, origin);
  return b;
}

class NtpCheckLadder : public ::testing::TestWithParam<CheckCase> {};

TEST_P(NtpCheckLadder, NamesTheFirstFailedCondition) {
  const CheckCase& c = GetParam();
  const CheckedAnswer a = CheckAnswer(c.datagram, QHostAddress(QString::fromLatin1(c.from)), c.from_port,
                                      QHostAddress(QStringLiteral("127.0.0.1")), 123, kOurs);
  EXPECT_EQ(a.check, c.expected) << AnswerCheckName(a.check);
  EXPECT_EQ(a.detail, QString::fromLatin1(c.detail));
  if (c.expected == AnswerCheck::kAccepted) {
    EXPECT_EQ(a.time_answer, FormatTimeAnswer(UnixSecondsFromTransmitSeconds(ReadTransmitSeconds(c.datagram))));
    EXPECT_TRUE(AnswerCheckText(a).isEmpty());
  } else {
    EXPECT_TRUE(a.time_answer.isEmpty());
    EXPECT_FALSE(AnswerCheckText(a).isEmpty());
    if (*c.detail) {
      EXPECT_TRUE(AnswerCheckText(a).contains(QString::fromLatin1(c.detail))) << AnswerCheckText(a).toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NtpCheckLadder,
    ::testing::Values(
        CheckCase{"Good", Answer(), "127.0.0.1", 123, AnswerCheck::kAccepted},
        CheckCase{"VersionFourStratumOne", Answer(H(0, 4, 4, 1)), "127.0.0.1", 123, AnswerCheck::kAccepted},
        CheckCase{"StratumFifteen", Answer(H(0, 3, 4, 15)), "127.0.0.1", 123, AnswerCheck::kAccepted},
        CheckCase{"LeapSecondAhead", Answer(H(1)), "127.0.0.1", 123, AnswerCheck::kAccepted},
        CheckCase{"ZeroSecondsWithFraction", Answer(H(), QByteArray::fromHex("0000000000000001")),
                  "127.0.0.1", 123, AnswerCheck::kAccepted},
        // Sizes: 48 bytes, or a version-4 answer followed by what that version allows.
        CheckCase{"Empty", QByteArray(), "127.0.0.1", 123, AnswerCheck::kWrongSize, "0"},
        CheckCase{"FortyFourBytes", Answer().left(44), "127.0.0.1", 123, AnswerCheck::kWrongSize, "44"},
        CheckCase{"FortySevenBytes", Answer().left(47), "127.0.0.1", 123, AnswerCheck::kWrongSize, "47"},
        CheckCase{"FortyNineBytes", V4("x"), "127.0.0.1", 123, AnswerCheck::kWrongSize, "49"},
        CheckCase{"TwoThousandBytes", V4(QByteArray(1952, '\x5A')), "127.0.0.1", 123, AnswerCheck::kWrongSize,
                  "2000"},
        CheckCase{"Version4WithMd5Mac", V4(Mac(16)), "127.0.0.1", 123, AnswerCheck::kAccepted},
        CheckCase{"Version4WithSha1Mac", V4(Mac(20)), "127.0.0.1", 123, AnswerCheck::kAccepted},
        CheckCase{"Version4WithExtension", V4(Extension(28)), "127.0.0.1", 123, AnswerCheck::kAccepted},
        CheckCase{"Version4WithExtensionsAndMac", V4(Extension(16) + Extension(32) + Mac(16)), "127.0.0.1", 123,
                  AnswerCheck::kAccepted},
        CheckCase{"Version3WithMac", Answer() + Mac(16), "127.0.0.1", 123, AnswerCheck::kWrongSize, "68"},
        CheckCase{"CryptoNak", V4(QByteArray(4, '\0')), "127.0.0.1", 123, AnswerCheck::kWrongSize, "52"},
        CheckCase{"ExtensionLengthZero", V4(Extension(32, 0)), "127.0.0.1", 123, AnswerCheck::kWrongSize, "80"},
        CheckCase{"ExtensionLengthPastTheEnd", V4(Extension(32, 36)), "127.0.0.1", 123, AnswerCheck::kWrongSize,
                  "80"},
        CheckCase{"ExtensionLengthNotFourBytes", V4(Extension(32, 30)), "127.0.0.1", 123,
                  AnswerCheck::kWrongSize, "80"},
        // Header fields.
        CheckCase{"ClientMode", Answer(H(0, 3, 3)), "127.0.0.1", 123, AnswerCheck::kNotServerMode, "3"},
        CheckCase{"BroadcastMode", Answer(H(0, 3, 5)), "127.0.0.1", 123, AnswerCheck::kNotServerMode, "5"},
        CheckCase{"SymmetricActiveMode", Answer(H(0, 4, 1)), "127.0.0.1", 123, AnswerCheck::kNotServerMode, "1"},
        CheckCase{"VersionOne", Answer(H(0, 1)), "127.0.0.1", 123, AnswerCheck::kWrongVersion, "1"},
        CheckCase{"VersionTwo", Answer(H(0, 2)), "127.0.0.1", 123, AnswerCheck::kWrongVersion, "2"},
        CheckCase{"VersionFive", Answer(H(0, 5)), "127.0.0.1", 123, AnswerCheck::kWrongVersion, "5"},
        CheckCase{"OriginOfAnotherRequest", WithOrigin(Answer(), QByteArray::fromHex("0123456789ABCDEE")),
                  "127.0.0.1", 123, AnswerCheck::kWrongOrigin},
        CheckCase{"OriginZero", WithOrigin(Answer(), QByteArray(8, '\0')), "127.0.0.1", 123,
                  AnswerCheck::kWrongOrigin},
        // A forged refusal is a stranger's, not the server's.
        CheckCase{"KissOfDeathOfAnotherRequest",
                  WithOrigin(Answer(H(3, 4, 4, 0, "RATE")), QByteArray(8, '\0')), "127.0.0.1", 123,
                  AnswerCheck::kWrongOrigin},
        CheckCase{"KissOfDeathRate", Answer(H(3, 4, 4, 0, "RATE")), "127.0.0.1", 123, AnswerCheck::kKissOfDeath,
                  "RATE"},
        CheckCase{"KissOfDeathDeny", Answer(H(0, 3, 4, 0, "DENY")), "127.0.0.1", 123, AnswerCheck::kKissOfDeath,
                  "DENY"},
        CheckCase{"KissCodeNotText", Answer(H(0, 3, 4, 0, QByteArray("\x01\n\x03\x04", 4))), "127.0.0.1", 123,
                  AnswerCheck::kKissOfDeath, "010A0304"},
        CheckCase{"LeapAlarm", Answer(H(3)), "127.0.0.1", 123, AnswerCheck::kNotSynchronised},
        CheckCase{"LeapAlarmStratum16", Answer(H(3, 3, 4, 16)), "127.0.0.1", 123, AnswerCheck::kNotSynchronised},
        CheckCase{"Stratum16", Answer(H(0, 3, 4, 16)), "127.0.0.1", 123, AnswerCheck::kBadStratum, "16"},
        CheckCase{"Stratum255", Answer(H(0, 3, 4, 255)), "127.0.0.1", 123, AnswerCheck::kBadStratum, "255"},
        CheckCase{"ZeroTransmit", Answer(H(), QByteArray(8, '\0')), "127.0.0.1", 123, AnswerCheck::kNoTransmitTime},
        // Senders.
        CheckCase{"OtherAddress", Answer(), "127.0.0.2", 123, AnswerCheck::kWrongAddress},
        CheckCase{"OtherPort", Answer(), "127.0.0.1", 124, AnswerCheck::kWrongPort},
        CheckCase{"MappedAddressIsTheSame", Answer(), "::ffff:127.0.0.1", 123, AnswerCheck::kAccepted},
        CheckCase{"Ipv6LoopbackIsAnotherAddress", Answer(), "::1", 123, AnswerCheck::kWrongAddress},
        // The sender is checked before the content: a short stray is a stray.
        CheckCase{"ShortFromOtherAddress", QByteArray(3, 'x'), "127.0.0.2", 123, AnswerCheck::kWrongAddress}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zetrin::scheduler::ntp
