/*
 * Plays an SNTP server over UDP. Each valid request takes the next queued reply, or the default
 * when the queue is empty, and becomes one or two entries in pending_ that SendDue sends once the
 * clock reaches them. With a clock passed in, the test moves time and calls SendDue itself;
 * without one, real time and single-shot timers do it.
 */
#include "SntpResponder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTimer>

namespace zetrin::testing {

namespace {
constexpr std::int64_t kNtpToUnix = 2'208'988'800;

std::int64_t RealMs() {
  // Started by the first call, so readings count from there and only their differences matter.
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}
}  // namespace

SntpResponder::SntpResponder(QHostAddress address, quint16 port, MsClock clock)
    : clock_(std::move(clock)) {
  default_reply_.bytes = AnswerBytes(NtpSeconds(QDateTime::currentDateTimeUtc()));
  socket_.bind(address, port, QAbstractSocket::DontShareAddress);
  // Port 0 lets the system choose a free port, which gives replies that come from a port the
  // client did not ask.
  other_socket_.bind(address, 0);
  connect(&socket_, &QUdpSocket::readyRead, this, &SntpResponder::OnReadyRead);
}

QByteArray SntpResponder::AnswerBytes(std::uint32_t seconds, std::uint8_t fraction_fill, const Header& header) {
  QByteArray b(48, '\0');
  // Three fields share the first byte: leap 0, version 4 and mode 4 give 36.
  b[0] = static_cast<char>((header.leap << 6) | ((header.version & 7) << 3) | (header.mode & 7));
  b[1] = static_cast<char>(header.stratum);
  // Cut or zero-padded to exactly four bytes, so the packet stays 48 bytes long.
  if (!header.reference_id.isEmpty()) b.replace(12, 4, header.reference_id.left(4).leftJustified(4, '\0'));
  for (int at : {24, 32, 40}) {  // originate, receive and transmit seconds
    // NTP fields are big-endian, so the highest byte goes first.
    b[at] = static_cast<char>(seconds >> 24);
    b[at + 1] = static_cast<char>(seconds >> 16);
    b[at + 2] = static_cast<char>(seconds >> 8);
    b[at + 3] = static_cast<char>(seconds);
  }
  for (int i = 44; i < 48; ++i) b[i] = static_cast<char>(fraction_fill);
  return b;
}

std::uint32_t SntpResponder::NtpSeconds(const QDateTime& utc) {
  return static_cast<std::uint32_t>(utc.toSecsSinceEpoch() + kNtpToUnix);  // wraps into era 1
}

std::int64_t SntpResponder::Now() const { return clock_ ? clock_() : RealMs(); }

void SntpResponder::OnReadyRead() {
  while (socket_.hasPendingDatagrams()) {
    const QNetworkDatagram request = socket_.receiveDatagram();
    if (!request.isValid()) break;
    ++requests_;
    last_request_ = request.data();
    last_client_ = request.senderAddress();
    last_client_port_ = static_cast<quint16>(request.senderPort());
    if (on_request) on_request(last_client_, last_client_port_);
    Reply reply = default_reply_;
    if (!queue_.empty()) {
      reply = queue_.front();
      queue_.pop_front();
    }
    // A reply without bytes means silence. The request has still been counted and a queued entry
    // used up.
    if (!reply.bytes) continue;
    const QByteArray bytes = reply.echo_origin ? WithRequestOrigin(*reply.bytes) : *reply.bytes;
    // Read once, so that a copy trails its original exactly: a delay of 100 and a copy after 50
    // fall due at now + 100 and now + 150.
    const std::int64_t now = Now();
    Schedule(now + reply.delay_ms, bytes, reply.from_other_port);
    if (reply.copy_after_ms >= 0) Schedule(now + reply.delay_ms + reply.copy_after_ms, bytes, reply.from_other_port);
  }
  SendDue();
}

QByteArray SntpResponder::WithRequestOrigin(QByteArray bytes) const {
  // The client's transmit timestamp goes into the originate field, by which a client matches an
  // answer to its request. Packets too short for either field are left unchanged.
  if (bytes.size() >= 32 && last_request_.size() >= 48) bytes.replace(24, 8, last_request_.mid(40, 8));
  return bytes;
}

void SntpResponder::Schedule(std::int64_t due_ms, const QByteArray& bytes, bool from_other_port) {
  // The client's address is stored with the entry, so a later request from elsewhere does not
  // divert it.
  pending_.push_back({due_ms, bytes, last_client_, last_client_port_, from_other_port});
  // Under real time nobody calls SendDue; a timer does.
  if (!clock_ && due_ms > Now())
    QTimer::singleShot(static_cast<int>(due_ms - Now()), this, &SntpResponder::SendDue);
}

// Bypasses the queue and the schedule, so a test can send a packet nobody asked for.
void SntpResponder::SendNow(const QByteArray& bytes, const QHostAddress& to, quint16 port) {
  socket_.writeDatagram(bytes, to, port);
  ++sent_;
}

void SntpResponder::SendDue() {
  const std::int64_t now = Now();
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->due_ms <= now) {
      (it->from_other_port ? other_socket_ : socket_).writeDatagram(it->bytes, it->to, it->port);
      ++sent_;
      // erase() returns the next entry, so the iterator is advanced only in the other branch.
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace zetrin::testing
