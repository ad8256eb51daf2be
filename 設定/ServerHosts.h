#pragma once

// Whether page 1's two time servers are one host: the names compared as a
// resolver would (case, spaces, the root dot), addresses compared across the
// ways of writing them, and names looked up through a resolver the caller gives.

#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>

#include "Platform.h"

namespace zetrin::editor {

// The addresses a server name stands for (empty: none found in time).
using HostResolver = std::function<QList<QHostAddress>(const QString& name)>;

// The system resolver, waited for at most timeout_ms with the event loop running.
QList<QHostAddress> ResolveWithin(Platform& platform, const QString& name, int timeout_ms);

// Whether the two server names reach one host: the scheduler would have a
// single opinion of the time where it expects two. Without a resolver the
// names are compared as written only.
bool SameServerHost(const QString& a, const QString& b, const HostResolver& resolver);

}  // namespace zetrin::editor
