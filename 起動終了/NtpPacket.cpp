#include "NtpPacket.h"

#include <QDate>
#include <QTimeZone>

namespace zetrin::scheduler::ntp {

QByteArray BuildRequest() {
  QByteArray request(static_cast<int>(kRequestSize), '\0');
  request[0] = static_cast<char>(kClientFirstByte);
  return request;
}

std::uint32_t ReadTransmitSeconds(const QByteArray& datagram) {
  const auto* b = reinterpret_cast<const unsigned char*>(datagram.constData()) + kTransmitSecondsOffset;
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

std::int64_t UnixSecondsFromTransmitSeconds(std::uint32_t seconds) {
  std::int64_t s = seconds;
  if (s < kNtpToUnixSeconds) s += kEraSeconds;
  return s - kNtpToUnixSeconds;
}

QString FormatTimeAnswer(std::int64_t unix_seconds) {
  const std::int64_t days = unix_seconds / 86400;
  const std::int64_t r = unix_seconds % 86400;
  const QDate date = QDate(1970, 1, 1).addDays(days);
  return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", date.year(), date.month(), date.day(),
                           static_cast<int>(r / 3600), static_cast<int>(r % 3600 / 60),
                           static_cast<int>(r % 60));
}

std::optional<QDateTime> ParseTimeAnswer(const QString& time_answer) {
  QDateTime t = QDateTime::fromString(time_answer, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
  if (!t.isValid()) return std::nullopt;
  t.setTimeZone(QTimeZone::utc());
  return t;
}

const char* AnswerCheckName(AnswerCheck check) {
  switch (check) {
    case AnswerCheck::kAccepted: return "accepted";
    case AnswerCheck::kWrongAddress: return "not from the server's address";
    case AnswerCheck::kWrongPort: return "not from the server's port";
    case AnswerCheck::kTooShort: return "shorter than 44 bytes";
    case AnswerCheck::kNoTransmitTime: return "transmit timestamp is zero";
  }
  return "?";
}

CheckedAnswer CheckAnswer(const QByteArray& datagram, const QHostAddress& from, quint16 from_port,
                          const QHostAddress& server, quint16 server_port) {
  // A socket of both families reports an IPv4 sender as ::ffff:a.b.c.d. Nothing
  // looser: ::1 is another socket than 127.0.0.1, however local both are.
  if (!from.isEqual(server, QHostAddress::ConvertV4MappedToIPv4)) return {AnswerCheck::kWrongAddress, {}};
  if (from_port != server_port) return {AnswerCheck::kWrongPort, {}};
  if (datagram.size() < static_cast<qsizetype>(kMinAnswerSize)) return {AnswerCheck::kTooShort, {}};
  const std::uint32_t seconds = ReadTransmitSeconds(datagram);
  // A zero timestamp is how an unsynchronised server answers; taken as a time it
  // would set the clock to 2036. A 44-byte answer has no fraction to tell it
  // apart, so zero seconds alone count as zero there.
  bool fraction_zero = true;
  for (qsizetype i = kTransmitFractionOffset; i < qsizetype(kTransmitFractionOffset + 4) && i < datagram.size(); ++i)
    fraction_zero = fraction_zero && datagram[i] == '\0';
  if (seconds == 0 && fraction_zero) return {AnswerCheck::kNoTransmitTime, {}};
  return {AnswerCheck::kAccepted, FormatTimeAnswer(UnixSecondsFromTransmitSeconds(seconds))};
}

}  // namespace zetrin::scheduler::ntp
