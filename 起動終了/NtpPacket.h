#pragma once

// The SNTP datagram as it travels, and the checks one answer has to pass.
// Everything on the wire is big-endian.

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zetrin::scheduler::ntp {

struct WireTimestamp {
  std::uint8_t seconds[4];   // since 1900-01-01 00:00:00 UTC, modulo 2^32
  std::uint8_t fraction[4];  // 1/2^32 s; we set whole seconds, so never read
};

struct WirePacket {
  std::uint8_t li_vn_mode;
  std::uint8_t stratum;
  std::uint8_t poll;
  std::uint8_t precision;
  std::uint8_t root_delay[4];
  std::uint8_t root_dispersion[4];
  std::uint8_t reference_id[4];
  WireTimestamp reference;
  WireTimestamp originate;
  WireTimestamp receive;
  WireTimestamp transmit;
};

static_assert(sizeof(WireTimestamp) == 8);
static_assert(sizeof(WirePacket) == 48);
static_assert(offsetof(WirePacket, root_delay) == 4);
static_assert(offsetof(WirePacket, reference_id) == 12);
static_assert(offsetof(WirePacket, reference) == 16);
static_assert(offsetof(WirePacket, originate) == 24);
static_assert(offsetof(WirePacket, receive) == 32);
static_assert(offsetof(WirePacket, transmit) == 40);

inline constexpr std::size_t kRequestSize = sizeof(WirePacket);
inline constexpr std::size_t kAnswerSize = sizeof(WirePacket);
inline constexpr std::size_t kReferenceIdOffset = offsetof(WirePacket, reference_id);
inline constexpr std::size_t kOriginateOffset = offsetof(WirePacket, originate);
inline constexpr std::size_t kTransmitSecondsOffset = offsetof(WirePacket, transmit);
inline constexpr std::size_t kTimestampSize = sizeof(WireTimestamp);

// Leap indicator 0, version 4, mode 3 (client). A server answers with the version
// it was asked in; only versions 3 and 4 carry the fields that are checked.
inline constexpr std::uint8_t kClientFirstByte = (0 << 6) | (4 << 3) | 3;
static_assert(kClientFirstByte == 0x23);
inline constexpr int kServerMode = 4;
inline constexpr int kLeapAlarm = 3;    // leap indicator of a server whose clock is not set
inline constexpr int kMaxStratum = 15;  // 16 and up: not synchronised

// Seconds from 1900-01-01 to 1970-01-01, and the length of one NTP era.
inline constexpr std::int64_t kNtpToUnixSeconds = 2'208'988'800;
inline constexpr std::int64_t kEraSeconds = std::int64_t{1} << 32;

// The 48-byte client request. Its transmit timestamp is `nonce` (8 bytes), which
// the server's answer must carry back as its origin. A random value rather than
// our clock: the clock is what is in doubt, and a value nobody else can know also
// tells a late answer to an earlier request, or a forged one, from ours.
QByteArray BuildRequest(const QByteArray& nonce);
// Eight random bytes for a request, never all zero.
QByteArray NewNonce();

// The transmit seconds of a datagram of at least 44 bytes.
std::uint32_t ReadTransmitSeconds(const QByteArray& datagram);

// Seconds since 1970-01-01 UTC. A field below kNtpToUnixSeconds cannot be a time
// after 1970 in era 0, so it is read as era 1 (from 2036-02-07 06:28:16 UTC on):
// the result always lies in 1970 .. 2106 and never goes negative.
std::int64_t UnixSecondsFromTransmitSeconds(std::uint32_t seconds);

// "yyyy/mm/dd hh:nn:ss" of a moment in UTC, by plain day arithmetic.
QString FormatTimeAnswer(std::int64_t unix_seconds);
// The moment a TimeAnswer names, in UTC with milliseconds 0; nullopt for any
// other text.
std::optional<QDateTime> ParseTimeAnswer(const QString& time_answer);

// Why a datagram is or is not the awaited answer, one named condition each, in
// the order they are checked: the first failed one decides.
enum class AnswerCheck {
  kAccepted,
  kWrongAddress,     // not from the address the request went to
  kWrongPort,        // from that address but not from the server port
  kWrongSize,        // not 48 bytes, nor 48 followed by version 4's extension fields or MAC
  kNotServerMode,    // mode other than 4 (server)
  kWrongVersion,     // version other than 3 or 4
  kWrongOrigin,      // origin is not our request's nonce: an answer to another request
  kKissOfDeath,      // stratum 0: the server refuses, with a four-letter code
  kNotSynchronised,  // leap indicator 3: the server's clock is not set
  kBadStratum,       // stratum above 15: the server's clock is not set
  kNoTransmitTime,   // transmit timestamp all zero: the server has no time to give
};
// English, for a developer's log.
const char* AnswerCheckName(AnswerCheck check);

struct CheckedAnswer {
  AnswerCheck check = AnswerCheck::kWrongSize;
  QString time_answer;  // filled only when accepted
  QString detail;       // what the failed field held: the size, mode, version, stratum or kiss code
};

// Why an answer was not taken, in the operator's words and short enough for one
// line of the error page; empty for an accepted one.
QString AnswerCheckText(const CheckedAnswer& checked);
// The English name with the detail, for stderr.
QString AnswerCheckLogText(const CheckedAnswer& checked);

// The ladder every received datagram goes down. request_nonce is the transmit
// timestamp of the request this exchange sent.
CheckedAnswer CheckAnswer(const QByteArray& datagram, const QHostAddress& from, quint16 from_port,
                          const QHostAddress& server, quint16 server_port, const QByteArray& request_nonce);

}  // namespace zetrin::scheduler::ntp
