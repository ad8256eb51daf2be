// Any datagram from any sender goes down the answer checks; an accepted one
// must name a moment the clock can be set to, and nothing else may be accepted.

#include <QHostAddress>
#include <cstdint>
#include <cstdlib>

#include "NtpPacket.h"

using namespace zetrin::scheduler::ntp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const QHostAddress kServer(QStringLiteral("127.0.0.1"));
  static const QHostAddress kSenders[] = {QHostAddress(QStringLiteral("127.0.0.1")),
                                          QHostAddress(QStringLiteral("127.0.0.2")),
                                          QHostAddress(QStringLiteral("::ffff:127.0.0.1")),
                                          QHostAddress(QStringLiteral("::1"))};
  const QHostAddress& from = kSenders[data[0] & 3];
  const quint16 port = (data[0] & 4) ? 124 : 123;
  const QByteArray datagram(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

  static const QByteArray kNonce = QByteArray::fromHex("0123456789ABCDEF");
  const CheckedAnswer a = CheckAnswer(datagram, from, port, kServer, 123, kNonce);
  const bool right_sender = (data[0] & 3) != 1 && (data[0] & 3) != 3 && port == 123;
  if (a.check != AnswerCheck::kAccepted) {
    if (!a.time_answer.isEmpty()) std::abort();
    return 0;
  }
  if (!right_sender || datagram.size() < 48 || datagram.mid(24, 8) != kNonce) std::abort();
  const int leap = (datagram[0] >> 6) & 3, version = (datagram[0] >> 3) & 7, mode = datagram[0] & 7;
  const int stratum = static_cast<unsigned char>(datagram[1]);
  if (mode != 4 || (version != 3 && version != 4) || leap == 3 || stratum < 1 || stratum > 15) std::abort();
  if (datagram.size() != 48 && version != 4) std::abort();
  if (datagram.mid(40, 8) == QByteArray(8, '\0')) std::abort();
  const std::int64_t unix_seconds = UnixSecondsFromTransmitSeconds(ReadTransmitSeconds(datagram));
  if (unix_seconds < 0 || unix_seconds >= kEraSeconds) std::abort();
  const auto back = ParseTimeAnswer(a.time_answer);
  if (!back || back->toSecsSinceEpoch() != unix_seconds || back->time().msec() != 0) std::abort();
  if (a.time_answer.size() != 19) std::abort();
  return 0;
}
