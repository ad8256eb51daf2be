#pragma once

// A tiny SNTP server for tests, on a loopback address and a free port the test
// picks. Each request is answered with a datagram the test chooses, after a delay
// measured on a millisecond clock the test may control (a virtual clock moves it
// at once; without one, real time is used). It never adjusts any clock itself.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace zetrin::testing {

// The header fields of an answer.
struct AnswerHeader {
  int leap = 0;
  int version = 3;
  int mode = 4;
  int stratum = 2;
  QByteArray reference_id;  // four bytes, or empty for zeros
};

class SntpResponder : public QObject {
  Q_OBJECT

 public:
  using MsClock = std::function<std::int64_t()>;

  // What one request gets back: nothing (silent), or bytes after a delay.
  struct Reply {
    std::optional<QByteArray> bytes;
    std::int64_t delay_ms = 0;
    // A second copy of the same bytes this long after the first (-1: none), to
    // stand for a late duplicate.
    std::int64_t copy_after_ms = -1;
    // A server's answer carries the request's transmit timestamp back as its
    // origin; false sends the bytes as they are.
    bool echo_origin = true;
    // Sent from another port of the responder's address, as a stray would be.
    bool from_other_port = false;
  };

  using Header = AnswerHeader;

  explicit SntpResponder(QHostAddress address = QHostAddress(QHostAddress::LocalHost),
                         quint16 port = 0, MsClock clock = {});

  bool IsListening() const { return socket_.state() == QAbstractSocket::BoundState; }
  QHostAddress Address() const { return socket_.localAddress(); }
  quint16 Port() const { return socket_.localPort(); }

  // A 48-byte server answer whose transmit seconds are `seconds`; every byte of
  // the transmit fraction is `fraction_fill`. Its origin is filled in per request
  // (Reply::echo_origin).
  static QByteArray AnswerBytes(std::uint32_t seconds, std::uint8_t fraction_fill = 0, const Header& header = {});
  // The NTP seconds of a UTC moment (era 0 before 2036-02-07 06:28:16, era 1 after).
  static std::uint32_t NtpSeconds(const QDateTime& utc);

  // The reply for every request not covered by the queue.
  void SetDefaultReply(Reply reply) { default_reply_ = std::move(reply); }
  // Replies for the next requests, one each, in order.
  void QueueReply(Reply reply) { queue_.push_back(std::move(reply)); }

  // Sends the replies whose time has come on the clock; call after moving it.
  void SendDue();
  // Sends bytes from the server's own address and port at once (a stray or
  // broken datagram that passes the sender checks).
  void SendNow(const QByteArray& bytes, const QHostAddress& to, quint16 port);

  // bytes with the last request's transmit timestamp as their origin.
  QByteArray WithRequestOrigin(QByteArray bytes) const;
  quint16 OtherPort() const { return other_socket_.localPort(); }

  int Requests() const { return requests_; }
  int RepliesSent() const { return sent_; }
  const QByteArray& LastRequest() const { return last_request_; }
  const QHostAddress& LastClientAddress() const { return last_client_; }
  quint16 LastClientPort() const { return last_client_port_; }

  // Called on each request, before its reply is scheduled.
  std::function<void(const QHostAddress& client, quint16 client_port)> on_request;

 private:
  struct Pending {
    std::int64_t due_ms;
    QByteArray bytes;
    QHostAddress to;
    quint16 port;
    bool from_other_port;
  };
  std::int64_t Now() const;
  void OnReadyRead();
  void Schedule(std::int64_t due_ms, const QByteArray& bytes, bool from_other_port);

  QUdpSocket socket_;
  QUdpSocket other_socket_;
  MsClock clock_;
  Reply default_reply_{QByteArray(), 0, -1, true, false};
  std::deque<Reply> queue_;
  std::vector<Pending> pending_;
  int requests_ = 0;
  int sent_ = 0;
  QByteArray last_request_;
  QHostAddress last_client_;
  quint16 last_client_port_ = 0;
};

// An office's two time servers on loopback, 127.0.0.1 and 127.0.0.2 on one port,
// answering alike: two hosts, as a settings file should name them.
class TwoServers {
 public:
  TwoServers() : second(QHostAddress(QStringLiteral("127.0.0.2")), first.Port()) {}
  bool IsListening() const { return first.IsListening() && second.IsListening(); }
  quint16 Port() const { return first.Port(); }
  int Requests() const { return first.Requests() + second.Requests(); }
  // Both stop answering.
  void Silence() {
    for (SntpResponder* r : {&first, &second}) {
      r->on_request = nullptr;
      r->SetDefaultReply({std::nullopt});
    }
  }

  SntpResponder first;
  SntpResponder second;
};

}  // namespace zetrin::testing
