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
  };

  explicit SntpResponder(QHostAddress address = QHostAddress(QHostAddress::LocalHost),
                         quint16 port = 0, MsClock clock = {});

  bool IsListening() const { return socket_.state() == QAbstractSocket::BoundState; }
  QHostAddress Address() const { return socket_.localAddress(); }
  quint16 Port() const { return socket_.localPort(); }

  // A 48-byte server answer whose transmit seconds are `seconds`; every byte of
  // the transmit fraction is `fraction_fill`.
  static QByteArray AnswerBytes(std::uint32_t seconds, std::uint8_t fraction_fill = 0);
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
  };
  std::int64_t Now() const;
  void OnReadyRead();
  void Schedule(std::int64_t due_ms, const QByteArray& bytes);

  QUdpSocket socket_;
  MsClock clock_;
  Reply default_reply_{QByteArray(), 0, -1};
  std::deque<Reply> queue_;
  std::vector<Pending> pending_;
  int requests_ = 0;
  int sent_ = 0;
  QByteArray last_request_;
  QHostAddress last_client_;
  quint16 last_client_port_ = 0;
};

}  // namespace zetrin::testing
