#pragma once

// How far the scheduler may believe the clock. Owns the estimate of the true time
// while the clock stands shifted for the wake and the note of that shift that the
// power-off records; after a start that took its time from such a note or could
// not set the clock, the later retries of the time servers (asked, and their
// answers weighed, by the ClockSync it is given) and the hold on the end of day
// and the timed runs while the clock is known to be far off.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "Platform.h"
#include "ProfileFile.h"

namespace zetrin::scheduler {

class ClockSync;

class ClockTrust {
 public:
  // A later clock correction larger than this works the day plan out again; a
  // clock refused further off than this is held.
  static constexpr std::int64_t kClockMovedReplanMs = 60'000;

  ClockTrust(ClockService& clock, HistoryService& history, std::int64_t retry_ms)
      : clock_(clock), history_(history), retry_ms_(retry_ms) {}
  ClockTrust(const ClockTrust&) = delete;
  ClockTrust& operator=(const ClockTrust&) = delete;

  void SetClockSync(ClockSync* sync) { sync_ = sync; }

  // ---- The start-up sync and its retries ----
  // After the start-up sync: a time put right from the note of the shift, or one
  // the clock refused, is asked for again later.
  void AfterStartupSync();
  // How the start-up sync left the clock, for the start's history entry.
  struct StartupClock {
    QString set;      // "set" (from a server), "note" (from the note of the shift), "refused" or "none"
    QString step_ms;  // how far it was set (only when set from a server or the note)
    QString words;    // for the entry's message
  };
  StartupClock StartupClockWords() const;
  // The start-up's box text for a clock set refused (empty when none); a clock
  // held is told with it and recorded.
  QString StartupRefusalText();
  // Whether the servers are still to be asked again.
  bool RetryPending() const { return retry_at_ms_.has_value(); }
  // The clock is known to be off by more than a minute and could not be set.
  bool Held() const { return held_; }
  // Asks the servers again once the retry is due. How far the answer moved the
  // clock (ms, forward positive) when that is so far that the day plan was made
  // on a wrong clock; nullopt otherwise, and when ended() says the program ended
  // meanwhile.
  std::optional<std::int64_t> RetryIfDue(const std::function<bool()>& ended);

  // ---- The shift for the wake ----
  // The clock set (or refused) for the wake; before and before_ms are where the
  // clock and the monotonic clock stood just before.
  void NoteShift(const QDateTime& before, std::int64_t before_ms, bool shifted);
  bool Shifted() const { return shifted_; }
  // The clock as it stands, or, while it is shifted, where it stood before the
  // shift plus the time that has passed since.
  QDateTime TrueNow();
  // Sets the clock back to the true time; it no longer counts as shifted either way.
  Status PutBack();
  // No shift stands for this run any more: none was made, or the power-off went
  // through and the next start reads the note.
  void DropShift() { shifted_ = false; }
  // The note of the shift for the power-off's record, or its removal when the
  // clock is not shifted, in the same write as the next start.
  void WriteNoteInto(ProfileBatch& record) const;
  // Drops the note from the settings file: the clock no longer stands shifted.
  static void ForgetNote(const QString& settings_path);

 private:
  ClockService& clock_;
  HistoryService& history_;
  std::int64_t retry_ms_;
  ClockSync* sync_ = nullptr;

  bool shifted_ = false;
  QDateTime shift_from_local_;
  std::int64_t shift_from_monotonic_ms_ = 0;
  std::int64_t shift_seconds_ = 0;  // the shifted clock minus the true time

  // When the servers are asked again, on the monotonic clock; empty: not at all.
  std::optional<std::int64_t> retry_at_ms_;
  bool in_retry_ = false;
  bool held_ = false;
};

}  // namespace zetrin::scheduler
