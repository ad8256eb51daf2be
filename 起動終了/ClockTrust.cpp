#include "ClockTrust.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ClockSync.h"
#include "ShiftRecord.h"

namespace zetrin::scheduler {

namespace {

QString ClockHeldText(const QString& off) {
  return QStringLiteral("時計が%1ずれているため、時計を合わせられるまで終了時刻のシャットダウンと時刻指定の実行は行いません。"
                        "10分ごとに時計合わせをやり直します。").arg(off);
}

HistoryEvent ClockHeldEvent(const QString& message, int priority) {
  HistoryEvent e;
  e.event = QStringLiteral("clock-held");
  e.message = message;
  e.priority = priority;
  return e;
}

}  // namespace

void ClockTrust::AfterStartupSync() {
  if (!sync_) return;
  // A time put right from the note of the shift is as good as that note; a
  // server's answer later in the day makes it exact.
  if (sync_->TimeFromRecord) retry_at_ms_ = clock_.MonotonicMs() + retry_ms_;
  // A time taken but refused by the clock: asked for again until the clock takes
  // it. Far off, the clock must not end the day or start timed runs meanwhile.
  if (sync_->RefusedOffsetMs) {
    retry_at_ms_ = clock_.MonotonicMs() + retry_ms_;
    held_ = std::llabs(*sync_->RefusedOffsetMs) > kClockMovedReplanMs;
  }
}

ClockTrust::StartupClock ClockTrust::StartupClockWords() const {
  if (!sync_) return {QStringLiteral("none"), QString(), QStringLiteral("時計は合わせていません")};
  const QString set = sync_->ClockSetWord();
  const bool stepped = set == QLatin1String("set") || set == QLatin1String("note");
  return {set, stepped ? QString::number(sync_->ClockStepMs) : QString(), sync_->ClockSetText()};
}

QString ClockTrust::StartupRefusalText() {
  if (!sync_ || !sync_->AnySetRefused) return QString();
  QString text = ClockSync::SetRefusalText(sync_->FirstSetRefusal);
  if (held_) {
    // To the minute: more than one, and the answer's seconds carry no fraction.
    const QString off =
        ClockSync::OffsetText(-std::llround(static_cast<double>(*sync_->RefusedOffsetMs) / 60'000.0) * 60);
    text += QLatin1Char('\n') + ClockHeldText(off);
    HistoryEvent e = ClockHeldEvent(ClockHeldText(off), HistoryEvent::kWarning);
    e.Field("ZETRIN_CLOCK_OFF_MS", QString::number(-*sync_->RefusedOffsetMs));
    history_.Record(e);
  }
  return text;
}

std::optional<std::int64_t> ClockTrust::RetryIfDue(const std::function<bool()>& ended) {
  if (!retry_at_ms_ || in_retry_ || !sync_) return std::nullopt;
  if (clock_.MonotonicMs() < *retry_at_ms_) return std::nullopt;
  in_retry_ = true;
  struct RetryReset {
    bool& flag;
    ~RetryReset() { flag = false; }
  } retry_reset{in_retry_};
  // The exchanges wait with the event loop running, so the ticks go on meanwhile
  // and may start the countdown; the answer is then not used if the program ends.
  const ClockSync::RetryOutcome outcome = sync_->RetryServers(ended);
  if (ended()) return std::nullopt;
  if (!outcome.answered || !outcome.set.ok) {
    retry_at_ms_ = clock_.MonotonicMs() + retry_ms_;
    return std::nullopt;
  }
  retry_at_ms_.reset();
  if (held_) {
    held_ = false;
    history_.Record(
        ClockHeldEvent(QStringLiteral("時計を合わせました。終了時刻と時刻指定の実行を再開します"), HistoryEvent::kInfo));
  }
  // A small correction leaves the day as it was planned; a large one means the
  // plan was made on a wrong clock.
  if (std::llabs(outcome.moved_ms) <= kClockMovedReplanMs) return std::nullopt;
  return outcome.moved_ms;
}

void ClockTrust::NoteShift(const QDateTime& before, std::int64_t before_ms, bool shifted) {
  shifted_ = shifted;
  shift_from_local_ = before;
  shift_from_monotonic_ms_ = before_ms;
  if (!shifted) return;
  // Measured in real elapsed time, so it holds in any time zone: the shifted
  // clock as it reads now, minus the true time now.
  const QDateTime true_now = before.addMSecs(clock_.MonotonicMs() - before_ms);
  shift_seconds_ = std::llround(static_cast<double>(true_now.msecsTo(clock_.LocalNow())) / 1000.0);
}

QDateTime ClockTrust::TrueNow() {
  if (!shifted_) return clock_.LocalNow();
  return shift_from_local_.addMSecs(clock_.MonotonicMs() - shift_from_monotonic_ms_);
}

Status ClockTrust::PutBack() {
  const Status back = clock_.SetUtc(TrueNow().toUTC());
  shifted_ = false;
  return back;
}

void ClockTrust::WriteNoteInto(ProfileBatch& record) const {
  if (shifted_) {
    ShiftRecord{shift_seconds_, shift_from_local_}.WriteInto(record);
  } else {
    ShiftRecord::ForgetIn(record);
  }
}

void ClockTrust::ForgetNote(const QString& settings_path) {
  ProfileBatch forget;
  ShiftRecord::ForgetIn(forget);
  const Status status = forget.ApplyTo(settings_path);
  if (!status.ok) {
    std::fprintf(stderr, "Zetrin_121: the note of the clock shift could not be removed: %s\n",
                 status.error.toLocal8Bit().constData());
  }
}

}  // namespace zetrin::scheduler
