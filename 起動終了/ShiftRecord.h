#pragma once

// The scheduler's note of how far it moved the clock before a power-off. The
// firmware wakes the PC on the shifted clock; when no time server answers that
// morning, this note is the only way back to the true time.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "ProfileFile.h"

namespace zetrin::scheduler {

struct ShiftRecord {
  // A note beyond this cannot come from one shift (at most a day) and is refused.
  static constexpr std::int64_t kMaxSeconds = 48 * 3600;
  // The note is trusted for so long after the shift; a clock reset or set by hand
  // since then makes it wrong.
  static constexpr std::int64_t kTrustDays = 8;

  std::int64_t seconds = 0;  // the shifted clock minus the true time
  QDateTime moment;          // the true local time of the shift

  // The note in the settings image. nullopt when there is none; when keys are
  // there but do not hold a note, *problem says why (and nullopt is returned).
  static std::optional<ShiftRecord> Read(const ProfileImage& settings, QString* problem);
  // Whether either key is in the image at all (so forgetting it is worth a write).
  static bool Present(const ProfileImage& settings);

  void WriteInto(ProfileBatch& batch) const;
  static void ForgetIn(ProfileBatch& batch);

  // The true time for a clock that still stands shifted by this note.
  QDateTime TrueTimeFor(const QDateTime& shifted_now) const { return shifted_now.addSecs(-seconds); }
  // Whether a true time worked out from this note can be right: after the shift,
  // and not more than kTrustDays after it.
  bool Trusts(const QDateTime& true_time) const;
};

}  // namespace zetrin::scheduler
