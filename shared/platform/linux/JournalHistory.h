#pragma once

// The history in the systemd journal: one entry per event, with the program's
// file name as SYSLOG_IDENTIFIER (journalctl -t Zetrin_121), the Japanese sentence
// as MESSAGE and the event's fields beside it.

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

#include "Platform.h"

struct iovec;

namespace zetrin::platform {

class JournalHistory : public HistoryService {
 public:
  // Hands the entry to the journal: returns 0 or a negative errno, as sd_journal_sendv.
  using Sender = std::function<int(const struct iovec* iov, int n)>;
  // Where the one line about an unreachable journal goes.
  using ErrorSink = std::function<void(const QString& line)>;

  // Empty sender and sink: the system's journal and standard error.
  explicit JournalHistory(QString identifier, Sender sender = {}, ErrorSink errors = {});

  void Record(const HistoryEvent& event) override;

  // The "NAME=value" items of one entry, in the order they are sent.
  static std::vector<QByteArray> Entry(const QString& identifier, const HistoryEvent& event);

 private:
  QString identifier_;
  Sender sender_;
  ErrorSink errors_;
  bool told_ = false;
};

}  // namespace zetrin::platform
