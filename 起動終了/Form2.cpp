#include "Form2.h"

#include <QHostInfo>
#include <algorithm>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "NtpPacket.h"

Q_LOGGING_CATEGORY(lcNtp, "zetrin.ntp")

namespace zetrin::scheduler {

namespace {

// Longest name the DNS can hold; a longer one is not worth a resolver's time.
constexpr int kMaxHostNameLength = 253;

// Names that by RFC 6761 never resolve: answered here, so that no query for them
// ever leaves the machine.
bool IsReservedInvalidName(const QString& name) {
  QString n = name.toLower();
  if (n.endsWith(u'.')) n.chop(1);
  return n == u"invalid" || n.endsWith(u".invalid");
}

class SystemLookup : public HostLookup {
 public:
  int Start(const QString& name, QObject* context, std::function<void(const QHostInfo&)> done) override {
    return QHostInfo::lookupHost(name, context, std::move(done));
  }
  void Abort(int id) override { QHostInfo::abortHostLookup(id); }
};

HostLookup& SystemResolver() {
  static SystemLookup lookup;
  return lookup;
}

}  // namespace

Form2::Form2(Platform& platform, HostLookup* lookup, QObject* parent)
    : QObject(parent), platform_(platform), lookup_(lookup ? lookup : &SystemResolver()) {}

Form2::~Form2() {
  AbortLookup();
  if (wscSock) wscSock->close();
}

void Form2::AbortLookup() {
  if (lookup_id_ >= 0) lookup_->Abort(lookup_id_);
  lookup_id_ = -1;
}

void Form2::Fail(const QString& reason) {
  failure_reason_ = reason;
  qCDebug(lcNtp) << "exchange ends without an answer:" << reason;
}

bool Form2::ResolveServer(const QString& server, std::int64_t deadline_ms) {
  if (server.isEmpty()) {
    Fail(QStringLiteral("no server name"));
    return false;
  }
  QHostAddress literal;
  if (literal.setAddress(server)) {
    server_address_ = literal;
    return true;
  }
  if (server.size() > kMaxHostNameLength || IsReservedInvalidName(server)) {
    Fail(QStringLiteral("server name cannot resolve: ") + server.left(80));
    return false;
  }
  // The resolver works on its own thread; the event loop keeps running meanwhile,
  // so the tray and the error page stay usable while a slow resolver thinks.
  lookup_done_ = false;
  lookup_id_ = lookup_->Start(server, this, [this](const QHostInfo& info) {
    lookup_info_ = info;
    lookup_done_ = true;
    lookup_id_ = -1;
  });
  // The lookup spends the exchange's own time: a slow resolver leaves that much
  // less for the answer.
  const std::int64_t left = deadline_ms - platform_.Clock().MonotonicMs();
  if (!lookup_done_ && !platform_.Clock().WaitUntil(left, [this] { return lookup_done_; })) {
    AbortLookup();
    Fail(QStringLiteral("resolver gave no answer for ") + server);
    return false;
  }
  const QList<QHostAddress> addresses = lookup_info_.addresses();
  if (lookup_info_.error() != QHostInfo::NoError || addresses.isEmpty()) {
    Fail(QStringLiteral("server name does not resolve: ") + server);
    return false;
  }
  // Time servers are mostly reached over IPv4; take it first where a name has both.
  server_address_ = addresses.first();
  for (const QHostAddress& a : addresses) {
    if (a.protocol() == QAbstractSocket::IPv4Protocol) {
      server_address_ = a;
      break;
    }
  }
  return true;
}

QString Form2::AskTimeServer(const QString& server) {
  time_answer_.clear();
  failure_reason_.clear();
  last_drop_reason_.clear();
  last_drop_text_.clear();
  drop_from_server_ = false;
  dropped_ = 0;
  answer_monotonic_ms_ = 0;
  if (wscSock) {
    wscSock->close();
    wscSock->deleteLater();
    wscSock = nullptr;
  }
  const std::int64_t deadline_ms = platform_.Clock().MonotonicMs() + kAnswerWaitMs;
  if (!ResolveServer(server, deadline_ms)) return {};

  const NtpPorts ports = platform_.Ntp();
  server_port_ = ports.server;
  wscSock = new QUdpSocket(this);
  const QHostAddress any = server_address_.protocol() == QAbstractSocket::IPv6Protocol
                               ? QHostAddress(QHostAddress::AnyIPv6)
                               : QHostAddress(QHostAddress::AnyIPv4);
  // Not shared: another program already on the port must make the exchange
  // fail, not split its answers with us.
  if (!wscSock->bind(any, ports.local, QAbstractSocket::DontShareAddress)) {
    Fail(QStringLiteral("cannot bind local port %1: %2").arg(ports.local).arg(wscSock->errorString()));
    return {};
  }
  connect(wscSock, &QUdpSocket::readyRead, this, &Form2::OnReadyRead);
  connect(wscSock, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
    // Nothing more can arrive; the wait runs out by itself.
    qCDebug(lcNtp) << "socket error:" << wscSock->errorString();
    wscSock->close();
  });
  request_nonce_ = ntp::NewNonce();
  const QByteArray request = ntp::BuildRequest(request_nonce_);
  if (wscSock->writeDatagram(request, server_address_, server_port_) != request.size()) {
    Fail(QStringLiteral("cannot send: ") + wscSock->errorString());
    wscSock->close();
    return {};
  }

  platform_.Clock().WaitUntil(std::max<std::int64_t>(deadline_ms - platform_.Clock().MonotonicMs(), 0),
                              [this] { return !time_answer_.isEmpty(); });
  wscSock->close();
  if (time_answer_.isEmpty())
    Fail(last_drop_reason_.isEmpty() ? QStringLiteral("no answer within %1 ms").arg(kAnswerWaitMs)
                                     : QStringLiteral("no usable answer within %1 ms, last dropped: %2")
                                           .arg(kAnswerWaitMs)
                                           .arg(last_drop_reason_));
  return time_answer_;
}

void Form2::OnReadyRead() {
  while (wscSock && wscSock->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = wscSock->receiveDatagram();
    if (!datagram.isValid()) break;
    if (!time_answer_.isEmpty()) {
      // A second answer to the one request: the first one stands.
      ++dropped_;
      qCDebug(lcNtp) << "datagram dropped: the exchange has its answer; from" << datagram.senderAddress()
                     << datagram.senderPort() << "size" << datagram.data().size();
      continue;
    }
    const ntp::CheckedAnswer checked =
        ntp::CheckAnswer(datagram.data(), datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()),
                         server_address_, server_port_, request_nonce_);
    if (checked.check == ntp::AnswerCheck::kAccepted) {
      time_answer_ = checked.time_answer;
      answer_monotonic_ms_ = platform_.Clock().MonotonicMs();
      continue;
    }
    ++dropped_;
    const bool from_server =
        checked.check != ntp::AnswerCheck::kWrongAddress && checked.check != ntp::AnswerCheck::kWrongPort;
    if (from_server || !drop_from_server_) {
      drop_from_server_ = from_server;
      last_drop_reason_ = ntp::AnswerCheckLogText(checked);
      last_drop_text_ = ntp::AnswerCheckText(checked);
    }
    qCDebug(lcNtp) << "datagram dropped:" << ntp::AnswerCheckLogText(checked) << "from" << datagram.senderAddress()
                   << datagram.senderPort() << "size" << datagram.data().size();
  }
}

}  // namespace zetrin::scheduler
