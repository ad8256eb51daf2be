// Stand-ins for systemd-timedated and systemd-logind on a private bus: they record
// every SetTime and PowerOff call and answer it, or refuse it with a given error.
//   standin_systemd <bus address> <record file> <SetTime error|-> <PowerOff error|->
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <cstdio>

namespace {

class StandIn : public QDBusVirtualObject {
 public:
  StandIn(QString interface, QString member, QString signature, QString refusal, QString record)
      : interface_(std::move(interface)),
        member_(std::move(member)),
        signature_(std::move(signature)),
        refusal_(std::move(refusal)),
        record_(std::move(record)) {}

  bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override {
    if (m.interface() != interface_ || m.member() != member_) return false;
    QStringList fields = {m.member(), m.signature()};
    for (const QVariant& a : m.arguments()) fields << a.toString();
    QDBusMessage answer;
    if (m.signature() != signature_) {
      answer = m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                  QStringLiteral("wrong signature"));
      fields << QStringLiteral("bad-signature");
    } else if (!refusal_.isEmpty()) {
      answer = m.createErrorReply(refusal_, QStringLiteral("refused by stand-in"));
      fields << QStringLiteral("refused");
    } else {
      answer = m.createReply();
      fields << QStringLiteral("applied");
    }
    QFile f(record_);
    if (f.open(QIODevice::Append)) f.write(fields.join(QLatin1Char(' ')).toUtf8() + '\n');
    f.close();
    connection.send(answer);
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

 private:
  QString interface_, member_, signature_, refusal_, record_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 5) return 2;
  auto arg = [&](int i) {
    const QString s = QString::fromUtf8(argv[i]);
    return s == QLatin1String("-") ? QString() : s;
  };
  QDBusConnection bus = QDBusConnection::connectToBus(arg(1), QStringLiteral("stand-in"));
  if (!bus.isConnected()) return 3;
  StandIn timedate(QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("SetTime"),
                   QStringLiteral("xbb"), arg(3), arg(2));
  StandIn login(QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"),
                QStringLiteral("b"), arg(4), arg(2));
  if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/timedate1"), &timedate) ||
      !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &login) ||
      !bus.registerService(QStringLiteral("org.freedesktop.timedate1")) ||
      !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
    return 4;
  }
  std::puts("ready");
  std::fflush(stdout);
  return app.exec();
}
