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
inline constexpr std::size_t kTransmitSecondsOffset = offsetof(WirePacket, transmit);
inline constexpr std::size_t kTransmitFractionOffset = kTransmitSecondsOffset + 4;
// Only the transmit seconds are read, so that is all an answer must hold.
inline constexpr std::size_t kMinAnswerSize = kTransmitSecondsOffset + 4;
static_assert(kMinAnswerSize == 44);

// Leap indicator 0, version 1, mode 3 (client): what the stored servers were
// always asked with.
inline constexpr std::uint8_t kClientFirstByte = (0 << 6) | (1 << 3) | 3;
static_assert(kClientFirstByte == 0x0B);

// Seconds from 1900-01-01 to 1970-01-01, and the length of one NTP era.
inline constexpr std::int64_t kNtpToUnixSeconds = 2'208'988'800;
inline constexpr std::int64_t kEraSeconds = std::int64_t{1} << 32;

// The 48-byte client request.
QByteArray BuildRequest();

// The transmit seconds of a datagram of at least kMinAnswerSize bytes.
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

// Why a datagram is or is not the awaited answer, one named condition each.
enum class AnswerCheck {
  kAccepted,
  kWrongAddress,     // not from the address the request went to
  kWrongPort,        // from that address but not from the server port
  kTooShort,         // ends before the transmit seconds
  kNoTransmitTime,   // transmit timestamp all zero: the server has no time to give
};
const char* AnswerCheckName(AnswerCheck check);

struct CheckedAnswer {
  AnswerCheck check = AnswerCheck::kTooShort;
  QString time_answer;  // filled only when accepted
};

// The ladder every received datagram goes down; the first failed rung decides.
CheckedAnswer CheckAnswer(const QByteArray& datagram, const QHostAddress& from, quint16 from_port,
                          const QHostAddress& server, quint16 server_port);

}  // namespace zetrin::scheduler::ntp
