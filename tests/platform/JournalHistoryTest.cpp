// The journal entries of the history, as the system's journal receives them.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/uio.h>

#include "linux/JournalHistory.h"

namespace zetrin::platform {
namespace {

HistoryEvent WakeMissed() {
  HistoryEvent e;
  e.event = QStringLiteral("wake-check");
  e.message = QStringLiteral("予定の自動起動がありませんでした");
  e.priority = HistoryEvent::kWarning;
  e.Field("ZETRIN_RESULT", QStringLiteral("missed"))
      .Field("ZETRIN_EXPECTED", QStringLiteral("2027-01-07T08:30:00+09:00"));
  return e;
}

TEST(JournalHistoryTest, EntryCarriesIdentifierMessagePriorityAndFieldsAsSent) {
  std::vector<QByteArray> sent;
  JournalHistory history(QStringLiteral("Zetrin_121"), [&](const struct iovec* iov, int n) {
    for (int i = 0; i < n; ++i) sent.emplace_back(static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
    return 0;
  });
  history.Record(WakeMissed());

  const std::vector<QByteArray> expected = {
      QStringLiteral("MESSAGE=予定の自動起動がありませんでした").toUtf8(),
      "PRIORITY=4",
      "SYSLOG_IDENTIFIER=Zetrin_121",
      "ZETRIN_EVENT=wake-check",
      "ZETRIN_RESULT=missed",
      "ZETRIN_EXPECTED=2027-01-07T08:30:00+09:00",
  };
  EXPECT_EQ(sent, expected);
}

TEST(JournalHistoryTest, UnreachableJournalIsToldOnceAndRecordingGoesOn) {
  int sends = 0;
  int result = -ENOENT;
  QStringList told;
  JournalHistory history(
      QStringLiteral("Zetrin_121"), [&](const struct iovec*, int) { ++sends; return result; },
      [&](const QString& line) { told << line; });
  history.Record(WakeMissed());
  history.Record(WakeMissed());
  result = -ECONNREFUSED;
  history.Record(WakeMissed());

  EXPECT_EQ(sends, 3);
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told[0].startsWith(QStringLiteral("Zetrin_121: "))) << told[0].toStdString();
  EXPECT_TRUE(told[0].contains(QString::fromLocal8Bit(strerror(ENOENT)))) << told[0].toStdString();
}

}  // namespace
}  // namespace zetrin::platform
