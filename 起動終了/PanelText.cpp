#include "PanelText.h"

#include <array>

#include "ProfileFile.h"
#include "SettingsNames.h"

namespace zetrin::scheduler {

namespace {

bool IsKnownClass(int c) { return c >= 0 && c < static_cast<int>(settings::kDayClassNames.size()); }

}  // namespace

QString TrayTooltipText(TimeOfDay now, TimeOfDay today_end, TimeOfDay next_start,
                        const QString& previous) {
  const QString start = QStringLiteral("起動:") + FormatHMM(next_start);
  const QString end = QStringLiteral("終了:") + FormatHMM(today_end);
  if (next_start > now && today_end > next_start) return start + QLatin1Char('\n') + end;
  if (next_start > today_end || (now > next_start && today_end > next_start))
    return end + QLatin1Char('\n') + start;
  return previous;
}

QString DayClassText(int day_class) {
  return IsKnownClass(day_class) ? settings::kDayClassNames[day_class] : QString();
}

QString DayClassLabelText(int current_class, int next_class, TimeOfDay now, TimeOfDay boundary,
                          const QString& previous) {
  QString text = IsKnownClass(current_class) ? settings::kDayClassNames[current_class] : previous;
  if (now <= boundary && IsKnownClass(next_class))
    text += QStringLiteral(" (翌日　") + settings::kDayClassNames[next_class] + QLatin1Char(')');
  return text;
}

QString EndTimeLabelText(TimeOfDay now, TimeOfDay today_end) {
  return (now > today_end ? kEndTomorrowPrefix : QString()) + FormatHMM(today_end);
}

QString NextStartLabelText(TimeOfDay now, TimeOfDay next_start) {
  return (now > next_start ? kStartTomorrowPrefix : QString()) + FormatHMM(next_start);
}

AbsenceToggleResult ToggleAbsence(const QString& settings_path, const QDate& today, TimeOfDay now,
                                  TimeOfDay boundary, int current_class,
                                  const QString& absence_priority, Status* write_status) {
  using namespace zetrin::settings;
  Status written;
  if (now <= boundary) return AbsenceToggleResult::kUnchanged;

  // Each change is worked out and made under the file's lock, from the list as it
  // stands then: the editor may renumber the list between a read and a write.
  if (current_class == kAbsenceClass) {
    // Removing leaves a gap in the numbering on purpose: the editor renumbers
    // the list when it saves its date page.
    written = ProfileBatch()
                  .Update([&](ProfileImage& image) {
                    for (int n = 1;; ++n) {
                      const QString value = image.Value(kAbsences, DateListKey(n));
                      if (value.isEmpty()) break;
                      if (ParseDate(value) == today) {
                        image.DeleteKey(kAbsences, DateListKey(n));
                        break;
                      }
                    }
                  })
                  .ApplyTo(settings_path);
    if (write_status) *write_status = written;
    return AbsenceToggleResult::kMadeNormal;
  }

  const bool weekday = current_class >= 0 && current_class <= 4;
  const bool weekend_or_holiday = current_class >= 5 && current_class <= kHolidayClass;
  if (weekday || (weekend_or_holiday && absence_priority == QLatin1String("0"))) {
    written = ProfileBatch()
                  .Update([&](ProfileImage& image) {
                    for (int n = 1;; ++n) {
                      const auto date = ParseDate(image.Value(kAbsences, DateListKey(n)));
                      if (!date) {
                        image.SetValue(kAbsences, DateListKey(n), FormatDate(today));
                        break;
                      }
                      if (*date == today) break;
                    }
                  })
                  .ApplyTo(settings_path);
    if (write_status) *write_status = written;
    return AbsenceToggleResult::kMadeAbsent;
  }
  if (weekend_or_holiday && absence_priority == QLatin1String("1"))
    return AbsenceToggleResult::kRefused;
  return AbsenceToggleResult::kUnchanged;
}

QString NotATimeMessage(const QString& typed) {
  return QStringLiteral("「%1」は時刻として読み取れません。\n"
                        "時刻は 8:30 のように「時:分」の形で入力してください。")
      .arg(typed);
}

}  // namespace zetrin::scheduler
