/*
 * Decides whether two server names mean one host, going from cheap to costly: the tidied texts,
 * then addresses written out, and last the resolver's answers, where one shared address is enough.
 * The lookup here turns Qt's asynchronous one into a bounded wait.
 */
#include "ServerHosts.h"

#include <QHostInfo>
#include <QObject>

namespace zetrin::editor {

QList<QHostAddress> ResolveWithin(Platform& platform, const QString& name, int timeout_ms) {
  QHostAddress literal;
  if (literal.setAddress(name)) return {literal};
  // Ties the callback to this call: once context is destroyed Qt no longer delivers the result,
  // which would write to locals that are gone.
  QObject context;
  bool done = false;
  QList<QHostAddress> found;
  const int id = QHostInfo::lookupHost(name, &context, [&](const QHostInfo& info) {
    if (info.error() == QHostInfo::NoError) found = info.addresses();
    done = true;
  });
  if (!platform.Clock().WaitUntil(timeout_ms, [&] { return done; })) QHostInfo::abortHostLookup(id);
  return found;
}

bool SameServerHost(const QString& a, const QString& b, const HostResolver& resolver) {
  const auto plain = [](const QString& name) {
    QString n = name.trimmed().toLower();
    if (n.endsWith(u'.')) n.chop(1);
    return n;
  };
  const QString na = plain(a);
  const QString nb = plain(b);
  if (na == nb) return true;
  QHostAddress la;
  QHostAddress lb;
  // Settles it only when both are addresses; an address against a name goes on to the resolver.
  if (la.setAddress(na) && lb.setAddress(nb)) return la.isEqual(lb, QHostAddress::ConvertV4MappedToIPv4);
  if (!resolver) return false;
  const QList<QHostAddress> aa = resolver(na);
  const QList<QHostAddress> ab = resolver(nb);
  for (const QHostAddress& x : aa)
    for (const QHostAddress& y : ab)
      if (x.isEqual(y, QHostAddress::ConvertV4MappedToIPv4)) return true;
  return false;
}

}  // namespace zetrin::editor
