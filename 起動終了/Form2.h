#pragma once

// The hidden form that owns the UDP socket for one NTP exchange. It lives for
// one exchange only: its end closes the socket, so the local port is held no
// longer than the exchange and an answer that comes late finds no one.

#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

#include "Platform.h"

class QUdpSocket;

namespace zetrin::scheduler {

// Name lookups for the exchange: the system resolver (on its own thread) unless
// a test gives one of its own.
class HostLookup {
 public:
  virtual ~HostLookup() = default;
  // Starts a lookup; done runs from the event loop with the result. The id is for Abort.
  virtual int Start(const QString& name, QObject* context, std::function<void(const QHostInfo&)> done) = 0;
  virtual void Abort(int id) = 0;
};

class Form2 : public QObject {
  Q_OBJECT

 public:
  // The whole exchange, the name lookup included, lasts no longer than this.
  static constexpr int kAnswerWaitMs = 10'000;

  explicit Form2(Platform& platform, HostLookup* lookup = nullptr, QObject* parent = nullptr);
  ~Form2() override;

  // Asks server once and waits, keeping the event loop running, for its answer.
  // Returns the server's time as "yyyy/mm/dd hh:nn:ss" in UTC, or empty when
  // the exchange could not start or no answer came in time.
  QString AskTimeServer(const QString& server);

  // Why the last exchange ended without an answer, for the log of a developer.
  const QString& FailureReason() const { return failure_reason_; }
  // The address the last exchange asked (null when the name did not resolve).
  const QHostAddress& ServerAddress() const { return server_address_; }
  // When the answer came, on the monotonic clock (0 without an answer).
  std::int64_t AnswerMonotonicMs() const { return answer_monotonic_ms_; }
  // Datagrams the last exchange dropped, and why the most telling of them was
  // not taken: in English for stderr, and in the operator's words. One from the
  // server's own address and port tells more than a stray from elsewhere.
  int DroppedDatagrams() const { return dropped_; }
  const QString& LastDropReason() const { return last_drop_reason_; }
  const QString& LastDropText() const { return last_drop_text_; }

 private:
  bool ResolveServer(const QString& server, std::int64_t deadline_ms);
  void AbortLookup();
  void OnReadyRead();
  void Fail(const QString& reason);

  Platform& platform_;
  HostLookup* lookup_;
  QUdpSocket* wscSock = nullptr;
  QHostAddress server_address_;
  quint16 server_port_ = 0;
  QString time_answer_;
  bool lookup_done_ = false;
  int lookup_id_ = -1;
  QHostInfo lookup_info_;
  QString failure_reason_;
  QString last_drop_reason_;
  QString last_drop_text_;
  bool drop_from_server_ = false;
  QByteArray request_nonce_;
  int dropped_ = 0;
  std::int64_t answer_monotonic_ms_ = 0;
};

}  // namespace zetrin::scheduler
