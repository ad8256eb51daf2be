#include "PanelText.h"

#include <algorithm>
#include <array>

#include "DateLists.h"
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

namespace {

TimeOfDay TimeOf(const QDateTime& at) { return at.isValid() ? TimeOfDay::FromQTime(at.time()) : kNotFoundTime; }

// Today's, tomorrow's (prefixed) or dated.
QString DatedLabel(const QDateTime& now, const QDateTime& at, const QString& tomorrow_prefix) {
  const QString time = FormatHMM(TimeOf(at));
  if (at.date() == now.date()) return time;
  if (at.date() == now.date().addDays(1)) return tomorrow_prefix + time;
  return FormatDate(at.date()) + QLatin1Char(' ') + time;
}

}  // namespace

QString MomentText(const QDateTime& at, TimeOfDay time, const QDateTime& now) {
  if (!at.isValid()) return FormatHMM(time);
  return DatedLabel(now, at, QString());
}

QString TrayTooltipText(const QDateTime& now, const QDateTime& today_end, const QDateTime& next_start,
                        const QString& previous) {
  if (!today_end.isValid() || !next_start.isValid())
    return TrayTooltipText(TimeOf(now), TimeOf(today_end), TimeOf(next_start), previous);
  if (today_end == next_start) return previous;
  const QString start = QStringLiteral("起動:") + MomentText(next_start, {}, now);
  const QString end = QStringLiteral("終了:") + MomentText(today_end, {}, now);
  return next_start < today_end ? start + QLatin1Char('\n') + end : end + QLatin1Char('\n') + start;
}

QString EndTimeLabelText(const QDateTime& now, const QDateTime& today_end) {
  if (!today_end.isValid()) return EndTimeLabelText(TimeOf(now), kNotFoundTime);
  return DatedLabel(now, today_end, kEndTomorrowPrefix);
}

QString NextStartLabelText(const QDateTime& now, const QDateTime& next_start) {
  if (!next_start.isValid()) return NextStartLabelText(TimeOf(now), kNotFoundTime);
  return DatedLabel(now, next_start, kStartTomorrowPrefix);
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
  if (now <= boundary) return AbsenceToggleResult::kUnchanged;

  const bool weekday = current_class >= 0 && current_class <= 4;
  const bool weekend_or_holiday = current_class >= 5 && current_class <= kHolidayClass;
  const bool make_normal = current_class == kAbsenceClass;
  if (!make_normal && !weekday && !weekend_or_holiday) return AbsenceToggleResult::kUnchanged;
  if (!make_normal && !weekday && absence_priority != QLatin1String("0")) {
    return absence_priority == QLatin1String("1") ? AbsenceToggleResult::kRefused
                                                  : AbsenceToggleResult::kUnchanged;
  }

  // One replacement under the lock, worked out from the file as it is then: the
  // editor may have saved its date page a moment ago.
  const Status status = ModifyProfile(settings_path, [&](ProfileImage& image) {
    const QStringList values = DateListTexts(image, kAbsences);
    const auto is_today = [&](const QString& v) { return ParseDate(v) == today; };
    if (make_normal) {
      // The list without today, numbered from 1 without a gap, so that no later
      // absence day drops out of sight of a reader that stops at a gap.
      QStringList kept;
      for (const QString& v : values)
        if (!is_today(v)) kept << v;
      if (kept.size() == values.size()) return;
      if (kept.isEmpty()) {
        image.DeleteSection(kAbsences);
        return;
      }
      QStringList lines;
      for (qsizetype n = 0; n < kept.size(); ++n)
        lines << DateListKey(static_cast<int>(n + 1)) + QLatin1Char('=') + kept[n];
      image.ReplaceSection(kAbsences, lines);
      return;
    }
    if (std::any_of(values.begin(), values.end(), is_today)) return;
    // The first number that holds no date takes today, as the list was always filled.
    for (int n = 1;; ++n) {
      if (!ParseDate(image.Value(kAbsences, DateListKey(n)))) {
        image.SetValue(kAbsences, DateListKey(n), FormatDate(today));
        return;
      }
    }
  });
  if (write_status) *write_status = status;
  return make_normal ? AbsenceToggleResult::kMadeNormal : AbsenceToggleResult::kMadeAbsent;
}

QString NextStartEqualsEndMessage(TimeOfDay end) {
  return QStringLiteral("次回起動時刻が終了時刻 %1 と同じです。\n"
                        "電源を切るその時刻に起動させることはできません。別の時刻を入力してください。")
      .arg(FormatHMM(end));
}

QString EndEqualsNextStartMessage(TimeOfDay next_start) {
  return QStringLiteral("終了時刻が次回起動時刻 %1 と同じです。\n"
                        "電源を切るその時刻に起動させることはできません。別の時刻を入力してください。")
      .arg(FormatHMM(next_start));
}

QString NotATimeMessage(const QString& typed) {
  return QStringLiteral("「%1」は時刻として読み取れません。\n"
                        "時刻は 8:30 のように「時:分」の形で入力してください。")
      .arg(typed);
}

}  // namespace zetrin::scheduler
