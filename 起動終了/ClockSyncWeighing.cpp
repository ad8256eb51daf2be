// How the clock sync weighs the servers' answers, at the start and at every
// later round alike, and the words it has for what it did to the clock.

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ClockSync.h"

namespace zetrin::scheduler {

// Clears the previous answers, asks server 1 and if need be server 2, then weighs, checks the hold
// and sets, in that order. The set status starts as not tried; a caller has to read answered
// first, because an answer turned down or held still returns answered as true with a failed set.
ClockSync::RetryOutcome ClockSync::RetryServers(const std::function<bool()>& hold) {
  RetryOutcome outcome;
  ClockService& clock = platform_.Clock();
  // The true time as the start took it, carried on by the time since: the
  // estimate a later answer is weighed against, as at the start.
  Estimate = TrueNow().value_or(clock.LocalNow());
  // Read together with Estimate: FromEstimate carries the estimate forward from this reading, so
  // changing one without the other would shift every offset.
  estimate_mono_ms_ = clock.MonotonicMs();
  answers_ = {};
  ServerAnswered = {};
  for (int server : {0, 1}) {
    RunAttempt(server);
    const std::optional<std::int64_t> off = FromEstimate(server);
    // A silent server 1 has no offset, so the loop goes on to server 2, just as it does when the
    // offset is over 300 seconds.
    if (server == 0 && off && std::llabs(*off) <= kKeepSeconds) break;
  }
  if (!ServerAnswered[0] && !ServerAnswered[1]) return outcome;
  outcome.answered = true;
  const bool same_host = SameHostAnswered();
  // When both names reached one host, server 2 is passed as not answered, so server 1 must stand
  // the 12-hour test for a lone answer.
  const std::optional<int> kept =
      KeptAnswer({WeightOf(0, true), WeightOf(1, !same_host)}, AgreementTest(0, 1), 1);
  if (!kept) {
    const int far = ServerAnswered[0] ? 0 : 1;
    const std::int64_t off = FromEstimate(far).value_or(0);
    outcome.set = Status::Fail(QStringLiteral("サーバー%1の時刻は%2ずれているため採用しませんでした")
                                   .arg(far + 1)
                                   .arg(OffsetText(off)));
    HistoryEvent e;
    e.event = QStringLiteral("clock-retry");
    e.message = QStringLiteral("時計合わせのやり直し: ") + outcome.set.error;
    e.priority = HistoryEvent::kWarning;
    e.Field("ZETRIN_RESULT", QStringLiteral("not-taken"))
        .Field("ZETRIN_SERVER", NtpServers[far])
        .Field("ZETRIN_CLOCK_OFF_MS", QString::number(off * 1000));
    platform_.History().Record(e);
    return outcome;
  }
  // Asked only now because the exchanges take time, and the program may have begun to end since
  // they started.
  if (hold && hold()) {
    outcome.set = Status::Fail(QStringLiteral("held"));
    return outcome;
  }
  const Answer& answer = answers_[*kept];
  // The answer has aged since it came: one that arrived at monotonic 5000 and is set at 8000 is
  // moved on by 3 seconds.
  const QDateTime truth = answer.utc.addMSecs(clock.MonotonicMs() - answer.mono_ms);
  // Must be read before SetUtc; afterwards the distance to truth would no longer show the step.
  const QDateTime before = clock.LocalNow();
  outcome.set = clock.SetUtc(truth);
  if (outcome.set.ok) {
    outcome.moved_ms = before.msecsTo(truth);
    // Only after a successful set, and with the answer's own time and arrival reading as a pair,
    // not the moved-on truth. The false is for set_clock, as the clock has just been set.
    KeepTime(answer.utc, answer.mono_ms, false);
  }
  return outcome;
}

std::optional<int> ClockSync::KeptAnswer(const std::array<Weight, 2>& a, bool agree, int later) {
  if (a[0].answered && a[1].answered) {
    if (agree) return later;
    // Without an estimate there is nothing to decide between two that disagree.
    if (!a[0].from_estimate || !a[1].from_estimate) return std::nullopt;
    const std::int64_t off0 = std::llabs(*a[0].from_estimate);
    const std::int64_t off1 = std::llabs(*a[1].from_estimate);
    // Offsets of 20 and 400 seconds keep server 1; 400 and 500 keep neither. A tie goes to server
    // 1.
    if (std::min(off0, off1) > kKeepSeconds) return std::nullopt;
    return off0 <= off1 ? 0 : 1;
  }
  for (int i : {0, 1}) {
    if (!a[i].answered) continue;
    // A lone answer is accepted when there is no estimate to test it against; exactly 12 hours off
    // still passes.
    if (a[i].from_estimate && std::llabs(*a[i].from_estimate) > kAloneSeconds) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

ClockSync::Weight ClockSync::WeightOf(int server, bool counted) const {
  if (!counted || !ServerAnswered[server]) return {};
  return {true, FromEstimate(server)};
}

QString ClockSync::StepText(std::int64_t ms) {
  // 90,500 ms rounds to 91 seconds and reads "+1分31秒".
  if (std::llabs(ms) >= 60'000) return OffsetText(std::llround(static_cast<double>(ms) / 1000.0));
  const std::int64_t tenths = std::llround(static_cast<double>(ms) / 100.0);
  // The sign comes from the rounded tenths, so 40 ms gives "0.0 秒" without one.
  const QString sign = tenths > 0 ? QStringLiteral("+") : tenths < 0 ? QStringLiteral("-") : QString();
  return sign + QString::number(static_cast<double>(std::llabs(tenths)) / 10.0, 'f', 1) + QStringLiteral(" 秒");
}

QString ClockSync::ClockSetWord() const {
  if (ClockSets > 0) return QStringLiteral("set");
  if (SetFromNote) return QStringLiteral("note");
  if (AnySetRefused) return QStringLiteral("refused");
  return QStringLiteral("none");
}

// Tests in the same order as ClockSetWord, so the word and the text in a history entry tell the
// same outcome.
QString ClockSync::ClockSetText() const {
  if (ClockSets > 0) return QStringLiteral("時計の補正 ") + StepText(ClockStepMs);
  if (SetFromNote) return QStringLiteral("前回ずらした時刻から時計を戻しました (補正 %1)").arg(StepText(ClockStepMs));
  if (AnySetRefused) return QStringLiteral("時計を合わせられませんでした");
  return QStringLiteral("時計は合わせていません");
}

void ClockSync::RecordSameHost() {
  HistoryEvent e;
  e.event = QStringLiteral("ntp-same-host");
  e.message = QStringLiteral("NTPサーバー1と2が同じサーバー (%1) を指しているため、1台の時刻で合わせました")
                  .arg(answers_[0].from.toString());
  e.priority = HistoryEvent::kWarning;
  e.Field("ZETRIN_SERVER1", NtpServers[0])
      .Field("ZETRIN_SERVER2", NtpServers[1])
      .Field("ZETRIN_ADDRESS", answers_[0].from.toString());
  platform_.History().Record(e);
}

QString ClockSync::SetRefusalText(const QString& reason) {
  return QStringLiteral("時計を合わせることができませんでした。\n%1\n時計は合っていない可能性があります。").arg(reason);
}

bool ClockSync::AgreementTest(int earlier, int later) const {
  // One host asked twice is one opinion, however well it agrees with itself.
  // The answers' dates count as well: two servers a day apart are no agreement,
  // however well their times of day match.
  if (!ServerAnswered[0] || !ServerAnswered[1] || SameHostAnswered()) return false;
  // The order of the arguments matters: a later answer 45 seconds ahead agrees, one a second
  // behind does not. The time between the two exchanges counts towards the 60 seconds.
  const std::int64_t d = answers_[earlier].utc.secsTo(answers_[later].utc);
  return d >= 0 && d <= kWindowSeconds;
}

std::optional<std::int64_t> ClockSync::FromEstimate(int server) const {
  if (!Estimate || !ServerAnswered[server]) return std::nullopt;
  // An estimate of 10:00:00 read at monotonic 1000 is 10:00:03 at 4000; an answer of 10:00:05
  // arriving then is 2 seconds off.
  const QDateTime estimate_then = Estimate->addMSecs(answers_[server].mono_ms - estimate_mono_ms_);
  return std::llround(static_cast<double>(estimate_then.msecsTo(answers_[server].utc)) / 1000.0);
}

bool ClockSync::AloneIsBelievable(int server) const {
  std::array<Weight, 2> alone{};
  // The other slot stays unanswered, so KeptAnswer takes its lone-answer path and ignores the last
  // two arguments.
  alone[server] = WeightOf(server, true);
  return KeptAnswer(alone, false, server).has_value();
}

std::int64_t ClockSync::Disagreement(int off, int kept) const {
  // The difference is negative when the kept server answered last, which moves its time back. A
  // positive result means the other server is ahead.
  const QDateTime kept_then = answers_[kept].utc.addMSecs(answers_[off].mono_ms - answers_[kept].mono_ms);
  return std::llround(static_cast<double>(kept_then.msecsTo(answers_[off].utc)) / 1000.0);
}

QString ClockSync::OffsetText(std::int64_t seconds) {
  QString text = seconds < 0 ? QStringLiteral("-") : QStringLiteral("+");
  std::int64_t left = std::llabs(seconds);
  const std::int64_t days = left / 86'400;
  left %= 86'400;
  const std::int64_t hours = left / 3600;
  left %= 3600;
  const std::int64_t minutes = left / 60;
  const std::int64_t secs = left % 60;
  if (days) text += QStringLiteral("%1日").arg(days);
  if (hours) text += QStringLiteral("%1時間").arg(hours);
  if (minutes) text += QStringLiteral("%1分").arg(minutes);
  // Zero seconds are left out unless nothing else was written, so 0 gives "+0秒" and 3600 gives
  // "+1時間".
  if (secs || (!days && !hours && !minutes)) text += QStringLiteral("%1秒").arg(secs);
  return text;
}

}  // namespace zetrin::scheduler
