#include "ShiftRecord.h"

#include "SettingsNames.h"
#include "TimeText.h"

namespace zetrin::scheduler {

namespace s = zetrin::settings;

namespace {
const QString kMomentFormat = QStringLiteral("yyyy/M/d H:mm:ss");
}  // namespace

bool ShiftRecord::Present(const ProfileImage& settings) {
  return !settings.Value(s::kNextStart, s::kShiftSecondsKey).isEmpty() ||
         !settings.Value(s::kNextStart, s::kShiftMomentKey).isEmpty();
}

std::optional<ShiftRecord> ShiftRecord::Read(const ProfileImage& settings, QString* problem) {
  const QString seconds_text = settings.Value(s::kNextStart, s::kShiftSecondsKey);
  const QString moment_text = settings.Value(s::kNextStart, s::kShiftMomentKey);
  if (seconds_text.isEmpty() && moment_text.isEmpty()) return std::nullopt;
  const auto fail = [&](const QString& why) -> std::optional<ShiftRecord> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  bool ok = false;
  const qlonglong seconds = seconds_text.trimmed().toLongLong(&ok);
  if (!ok) return fail(QStringLiteral("%1 is not a number: \"%2\"").arg(s::kShiftSecondsKey, seconds_text.left(40)));
  if (seconds > kMaxSeconds || seconds < -kMaxSeconds)
    return fail(QStringLiteral("%1 is beyond 48 hours: %2").arg(s::kShiftSecondsKey).arg(seconds));
  const std::optional<ParsedDateTime> parsed = ParseDateTimeText(moment_text);
  if (!parsed || !parsed->date || !parsed->time)
    return fail(QStringLiteral("%1 is not a date and time: \"%2\"").arg(s::kShiftMomentKey, moment_text.left(40)));
  const TimeOfDay t = *parsed->time;
  ShiftRecord record;
  record.seconds = seconds;
  record.moment = QDateTime(*parsed->date, QTime(t.Hour(), t.Minute(), t.Second()));
  if (!record.moment.isValid()) return fail(QStringLiteral("%1 names no local time").arg(s::kShiftMomentKey));
  return record;
}

void ShiftRecord::WriteInto(ProfileBatch& batch) const {
  batch.SetValue(s::kNextStart, s::kShiftSecondsKey, QString::number(seconds));
  batch.SetValue(s::kNextStart, s::kShiftMomentKey, moment.toString(kMomentFormat));
}

void ShiftRecord::ForgetIn(ProfileBatch& batch) {
  batch.DeleteKey(s::kNextStart, s::kShiftSecondsKey);
  batch.DeleteKey(s::kNextStart, s::kShiftMomentKey);
}

bool ShiftRecord::Trusts(const QDateTime& true_time) const {
  return true_time > moment && true_time <= moment.addDays(kTrustDays);
}

}  // namespace zetrin::scheduler
