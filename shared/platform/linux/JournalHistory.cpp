#include "JournalHistory.h"

#include <cstdio>
#include <cstring>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

namespace zetrin::platform {

JournalHistory::JournalHistory(QString identifier, Sender sender, ErrorSink errors)
    : identifier_(std::move(identifier)), sender_(std::move(sender)), errors_(std::move(errors)) {
  if (!sender_) sender_ = [](const struct iovec* iov, int n) { return sd_journal_sendv(iov, n); };
  if (!errors_) {
    errors_ = [](const QString& line) {
      std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
      std::fflush(stderr);
    };
  }
}

std::vector<QByteArray> JournalHistory::Entry(const QString& identifier, const HistoryEvent& event) {
  std::vector<QByteArray> items;
  items.push_back("MESSAGE=" + event.message.toUtf8());
  items.push_back("PRIORITY=" + QByteArray::number(event.priority));
  items.push_back("SYSLOG_IDENTIFIER=" + identifier.toUtf8());
  items.push_back("ZETRIN_EVENT=" + event.event.toUtf8());
  for (const auto& [name, value] : event.fields) items.push_back(name + '=' + value.toUtf8());
  return items;
}

void JournalHistory::Record(const HistoryEvent& event) {
  const std::vector<QByteArray> items = Entry(identifier_, event);
  std::vector<struct iovec> iov(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    iov[i].iov_base = const_cast<char*>(items[i].constData());
    iov[i].iov_len = static_cast<size_t>(items[i].size());
  }
  const int r = sender_(iov.data(), static_cast<int>(iov.size()));
  if (r >= 0 || told_) return;
  // Once: a container or a machine without systemd would repeat it for every event.
  told_ = true;
  errors_(QStringLiteral("%1: システムのジャーナルに書き込めません (%2)。履歴は記録されませんが、動作は続けます。")
              .arg(identifier_, QString::fromLocal8Bit(std::strerror(-r))));
}

}  // namespace zetrin::platform
