// A stand-in for systemd's manager on a private bus, as far as the wake alarm
// uses it: Subscribe, Unsubscribe and StartUnit, whose job then ends with a
// JobRemoved signal. It records every call and plays the part of the unit by
// writing the instance into the alarm file.
//   standin_systemd_manager <bus address> <record file> <alarm file> <behaviour>
// behaviour:
//   done          the job ends "done" shortly after the answer; the alarm is set
//   done-early    the same, but the signal goes out before the answer
//   failed        the job ends "failed"; the alarm is left alone
//   silent        the job never ends
//   refuse:NAME   StartUnit answers with the error NAME
//   alarm:TEXT    the job ends "done" but the alarm file is given TEXT
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>

namespace {

class Manager : public QDBusVirtualObject {
 public:
  Manager(QString record, QString alarm, QString behaviour)
      : record_(std::move(record)), alarm_(std::move(alarm)), behaviour_(std::move(behaviour)) {}

  bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override {
    if (m.interface() != QLatin1String("org.freedesktop.systemd1.Manager")) return false;
    QStringList fields = {m.member(), m.signature()};
    for (const QVariant& a : m.arguments()) fields << a.toString();
    Record(fields.join(QLatin1Char(' ')));
    QDBusConnection bus = connection;
    if (m.member() == QLatin1String("Subscribe") || m.member() == QLatin1String("Unsubscribe")) {
      bus.send(m.createReply());
      return true;
    }
    if (m.member() != QLatin1String("StartUnit") || m.signature() != QLatin1String("ss")) {
      bus.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), m.member()));
      return true;
    }
    if (behaviour_.startsWith(QLatin1String("refuse:"))) {
      bus.send(m.createErrorReply(behaviour_.mid(7), QStringLiteral("refused by stand-in")));
      return true;
    }
    const QString unit = m.arguments().value(0).toString();
    const uint id = ++jobs_;
    const QDBusObjectPath job(QStringLiteral("/org/freedesktop/systemd1/job/%1").arg(id));
    auto end = [this, bus, id, job, unit]() mutable {
      QString result = QStringLiteral("done");
      if (behaviour_ == QLatin1String("failed")) {
        result = QStringLiteral("failed");
      } else if (behaviour_.startsWith(QLatin1String("alarm:"))) {
        WriteAlarm(behaviour_.mid(6));
      } else {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^zetrin-wakealarm@([0-9]+)\\.service$")).match(unit);
        if (match.hasMatch()) WriteAlarm(match.captured(1));
      }
      QDBusMessage removed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/systemd1"),
                                                        QStringLiteral("org.freedesktop.systemd1.Manager"),
                                                        QStringLiteral("JobRemoved"));
      removed << id << QVariant::fromValue(job) << unit << result;
      bus.send(removed);
    };
    if (behaviour_ == QLatin1String("done-early")) end();
    bus.send(m.createReply(QVariant::fromValue(job)));
    if (behaviour_ != QLatin1String("done-early") && behaviour_ != QLatin1String("silent")) {
      // handleMessage runs on QtDBus's own thread: the timer belongs to the main one.
      QMetaObject::invokeMethod(qApp, [end] { QTimer::singleShot(100, qApp, end); }, Qt::QueuedConnection);
    }
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

 private:
  void Record(const QString& line) {
    QFile f(record_);
    if (f.open(QIODevice::Append)) f.write(line.toUtf8() + '\n');
  }
  void WriteAlarm(const QString& text) {
    QFile f(alarm_);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8() + '\n');
  }

  QString record_, alarm_, behaviour_;
  uint jobs_ = 40;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 5) return 2;
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(argv[1]), QStringLiteral("stand-in"));
  if (!bus.isConnected()) return 3;
  Manager manager(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]));
  if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/systemd1"), &manager) ||
      !bus.registerService(QStringLiteral("org.freedesktop.systemd1"))) {
    return 4;
  }
  std::puts("ready");
  std::fflush(stdout);
  return app.exec();
}
