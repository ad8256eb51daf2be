#include "NtpPacket.h"

#include <QDate>
#include <QRandomGenerator>
#include <QTimeZone>

namespace zetrin::scheduler::ntp {

QByteArray BuildRequest(const QByteArray& nonce) {
  QByteArray request(static_cast<qsizetype>(kRequestSize), '\0');
  request[0] = static_cast<char>(kClientFirstByte);
  request.replace(static_cast<qsizetype>(kTransmitSecondsOffset), static_cast<qsizetype>(kTimestampSize),
                  nonce.left(static_cast<qsizetype>(kTimestampSize)));
  request.resize(static_cast<qsizetype>(kRequestSize), '\0');
  return request;
}

QByteArray NewNonce() {
  const QByteArray zero(static_cast<qsizetype>(kTimestampSize), '\0');
  QByteArray nonce = zero;
  // All zero would be the one origin an unsynchronised server sends of its own.
  while (nonce == zero) {
    const quint64 v = QRandomGenerator::system()->generate64();
    for (int i = 0; i < 8; ++i) nonce[i] = static_cast<char>(v >> (8 * i));
  }
  return nonce;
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
    case AnswerCheck::kWrongSize: return "wrong size";
    case AnswerCheck::kNotServerMode: return "not a server's reply (mode)";
    case AnswerCheck::kWrongVersion: return "version other than 3 or 4";
    case AnswerCheck::kWrongOrigin: return "origin is not this request's";
    case AnswerCheck::kKissOfDeath: return "kiss-of-death";
    case AnswerCheck::kNotSynchronised: return "server not synchronised (leap indicator 3)";
    case AnswerCheck::kBadStratum: return "server not synchronised (stratum)";
    case AnswerCheck::kNoTransmitTime: return "transmit timestamp is zero";
  }
  return "?";
}

QString AnswerCheckText(const CheckedAnswer& checked) {
  switch (checked.check) {
    case AnswerCheck::kAccepted: return {};
    case AnswerCheck::kWrongAddress: return QStringLiteral("別のアドレスからの応答");
    case AnswerCheck::kWrongPort: return QStringLiteral("別のポートからの応答");
    case AnswerCheck::kWrongSize: return QStringLiteral("応答の長さ違い(%1バイト)").arg(checked.detail);
    case AnswerCheck::kNotServerMode: return QStringLiteral("サーバーの応答でない(モード%1)").arg(checked.detail);
    case AnswerCheck::kWrongVersion: return QStringLiteral("応答の版違い(版%1)").arg(checked.detail);
    case AnswerCheck::kWrongOrigin: return QStringLiteral("別の問い合わせへの応答");
    case AnswerCheck::kKissOfDeath: return QStringLiteral("応答拒否(%1)").arg(checked.detail);
    case AnswerCheck::kNotSynchronised: return QStringLiteral("サーバーの時計が未同期");
    case AnswerCheck::kBadStratum: return QStringLiteral("サーバーの時計が未同期(階層%1)").arg(checked.detail);
    case AnswerCheck::kNoTransmitTime: return QStringLiteral("応答に時刻がない");
  }
  return {};
}

QString AnswerCheckLogText(const CheckedAnswer& checked) {
  QString text = QString::fromLatin1(AnswerCheckName(checked.check));
  if (!checked.detail.isEmpty()) text += QStringLiteral(" (") + checked.detail + u')';
  return text;
}

namespace {

CheckedAnswer Refused(AnswerCheck check, QString detail = {}) { return {check, {}, std::move(detail)}; }

// What may follow the 48 bytes of a version-4 answer: extension fields (a type,
// a length that counts the whole field, at least 16 and a multiple of 4) and
// perhaps a MAC (a key id and a 16- or 20-byte digest). A last field is at least
// 28 bytes long exactly so that 20 or 24 bytes left over can only be a MAC.
bool IsVersion4Tail(const unsigned char* p, qsizetype n) {
  while (n > 0) {
    if (n == 20 || n == 24) return true;
    if (n < 16) return false;
    const qsizetype length = (qsizetype{p[2]} << 8) | p[3];
    if (length < 16 || length % 4 != 0 || length > n) return false;
    p += length;
    n -= length;
  }
  return true;
}

// A kiss code is four ASCII letters; anything else is shown in hex, so that the
// log and the page never carry control bytes.
QString KissCode(const QByteArray& reference_id) {
  bool printable = true;
  for (char c : reference_id) printable = printable && c > 0x20 && c < 0x7F;
  return printable ? QString::fromLatin1(reference_id) : QString::fromLatin1(reference_id.toHex().toUpper());
}

}  // namespace

CheckedAnswer CheckAnswer(const QByteArray& datagram, const QHostAddress& from, quint16 from_port,
                          const QHostAddress& server, quint16 server_port, const QByteArray& request_nonce) {
  // A socket of both families reports an IPv4 sender as ::ffff:a.b.c.d. Nothing
  // looser: ::1 is another socket than 127.0.0.1, however local both are.
  if (!from.isEqual(server, QHostAddress::ConvertV4MappedToIPv4)) return Refused(AnswerCheck::kWrongAddress);
  if (from_port != server_port) return Refused(AnswerCheck::kWrongPort);
  const qsizetype size = datagram.size();
  const auto* b = reinterpret_cast<const unsigned char*>(datagram.constData());
  const qsizetype header = static_cast<qsizetype>(kAnswerSize);
  const int version = size > 0 ? (b[0] >> 3) & 7 : 0;
  if (size < header || (size > header && (version != 4 || !IsVersion4Tail(b + header, size - header))))
    return Refused(AnswerCheck::kWrongSize, QString::number(size));
  const int leap = b[0] >> 6;
  const int mode = b[0] & 7;
  const int stratum = b[1];
  if (mode != kServerMode) return Refused(AnswerCheck::kNotServerMode, QString::number(mode));
  if (version != 3 && version != 4) return Refused(AnswerCheck::kWrongVersion, QString::number(version));
  // Before the kiss code: a refusal that anyone on the path could forge must not
  // pass for the server's.
  if (datagram.mid(static_cast<qsizetype>(kOriginateOffset), static_cast<qsizetype>(kTimestampSize)) !=
      request_nonce)
    return Refused(AnswerCheck::kWrongOrigin);
  if (stratum == 0)
    return Refused(AnswerCheck::kKissOfDeath,
                   KissCode(datagram.mid(static_cast<qsizetype>(kReferenceIdOffset), 4)));
  if (leap == kLeapAlarm) return Refused(AnswerCheck::kNotSynchronised);
  if (stratum > kMaxStratum) return Refused(AnswerCheck::kBadStratum, QString::number(stratum));
  // Taken as a time, zero would set the clock to 2036.
  if (datagram.mid(static_cast<qsizetype>(kTransmitSecondsOffset), static_cast<qsizetype>(kTimestampSize)) ==
      QByteArray(static_cast<qsizetype>(kTimestampSize), '\0'))
    return Refused(AnswerCheck::kNoTransmitTime);
  return {AnswerCheck::kAccepted, FormatTimeAnswer(UnixSecondsFromTransmitSeconds(ReadTransmitSeconds(datagram))), {}};
}

}  // namespace zetrin::scheduler::ntp
