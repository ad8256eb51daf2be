/*
 * Settles by which of two ways the PC comes on again and sets that up ahead of a power-off.
 * Arrange reads the setting afresh on each call, then either runs the caller's clock shift or asks
 * the platform for a wake alarm, trying a later dated start first and falling back to a nearer
 * moment. SetAlarm records each attempt in the history, taken or refused, and a failure returns to
 * the caller as a Status with text for the operator.
 */
#include "WakeChoice.h"

#include <cstdio>

#include "ProfileFile.h"
#include "SettingsNames.h"

namespace zetrin::scheduler {
namespace s = settings;
namespace {

const QString kShiftRefusedHead =
    QStringLiteral("次回起動に合わせて時計をずらせなかったため、電源を切りませんでした。");
const QString kAlarmRefusedHead =
    QStringLiteral("次回起動の起動アラームを設定できなかったため、電源を切りませんでした。");

// Qt::ISODate writes no offset for a plain local time; converting to a fixed offset first puts
// one, such as +09:00, into the text.
QString Iso(const QDateTime& t) { return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate); }

}  // namespace

WakeMethod ParseWakeMethod(const QString& text, bool* known) {
  const QString value = text.trimmed();
  if (known) *known = value == s::kWakeByClockShift || value == s::kWakeByAlarm;
  return value == s::kWakeByAlarm ? WakeMethod::kAlarm : WakeMethod::kClockShift;
}

// With next_start 08:30, a now of 06:00 gives today at 08:30 and a now of 21:00 gives tomorrow at
// 08:30.
QDateTime NextStartMoment(const QDateTime& now, TimeOfDay next_start) {
  const QDateTime local = now.toLocalTime();
  const QTime time(next_start.Hour(), next_start.Minute(), next_start.Second());
  // To the whole second, as the clock shift counts: a next start equal to now is
  // a whole day away.
  if (TimeOfDay::FromQTime(local.time()) < next_start) return QDateTime(local.date(), time);
  return QDateTime(local.date().addDays(1), time);
}

WakeMethod WakeChoice::Read(const QString& settings_path) {
  const QString text = ReadProfileString(settings_path, s::kWakeMethod, s::kWakeMethodKey);
  bool known = false;
  const WakeMethod method = ParseWakeMethod(text, &known);
  // A file without the setting (every file made for the Windows programs) is the
  // default and not worth a word; a value that names neither way is a mistake.
  if (!known && !text.trimmed().isEmpty() && !unknown_told_) {
    unknown_told_ = true;
    const QString note = QStringLiteral("「%1」の「%2」の値「%3」は使えないため、時計をずらして起動します。")
                             .arg(s::kWakeMethod, s::kWakeMethodKey, text);
    std::fprintf(stderr, "%s\n", note.toLocal8Bit().constData());
    HistoryEvent e;
    e.event = QStringLiteral("wake-method");
    e.message = note;
    e.Field("ZETRIN_METHOD", QStringLiteral("clock")).Field("ZETRIN_FOUND", text);
    platform_.History().Record(e);
  }
  return method;
}

Status WakeChoice::Arrange(const QString& settings_path, TimeOfDay next_start, const QDateTime& next_start_at,
                           const std::function<Status()>& shift_clock, QDateTime* wake_at) {
  if (Read(settings_path) == WakeMethod::kClockShift) {
    Status shift = shift_clock();
    if (!shift.ok) shift.error = kShiftRefusedHead + QLatin1Char('\n') + shift.error;
    return shift;
  }
  const QDateTime now = platform_.Clock().LocalNow();
  const QDateTime hop = NextStartMoment(now, next_start);
  QString hop_reason;
  // For example, now Friday 18:00 and a next start on Monday 08:30 make hop Saturday 08:30, so
  // Monday is tried first. An invalid next_start_at, or one equal to hop, skips this block:
  // hop_reason stays empty and hop is set as an ordinary alarm.
  if (next_start_at.isValid() && next_start_at > hop) {
    if (next_start_at <= now.addDays(kHelperReachDays)) {
      // The empty reason marks this as the direct attempt. A refusal here is recorded as a warning
      // but does not fail Arrange, which goes on to the hop.
      Status far = SetAlarm(next_start_at, next_start, next_start_at, QString());
      if (far.ok) {
        *wake_at = next_start_at;
        return far;
      }
      // Line breaks in the error become spaces, because this reason is set into the middle of a
      // history message.
      hop_reason = QStringLiteral("この PC の RTC は次回起動の起動アラームを受け付けませんでした（%1）")
                       .arg(QString(far.error).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    } else {
      hop_reason = QStringLiteral("次回起動は %1 日より先です").arg(kHelperReachDays);
    }
  }
  Status alarm = SetAlarm(hop, next_start, next_start_at, hop_reason);
  // Only a refusal of this second, nearer alarm fails the arrangement. *wake_at is then left as it
  // was, so it tells nothing unless the returned Status is ok.
  if (!alarm.ok) {
    alarm.error = kAlarmRefusedHead + QLatin1Char('\n') + alarm.error;
    return alarm;
  }
  *wake_at = hop;
  return alarm;
}

Status WakeChoice::SetAlarm(const QDateTime& moment, TimeOfDay next_start, const QDateTime& next_start_at,
                            const QString& hop_reason) {
  Status alarm = platform_.WakeAlarm().SetWakeAlarm(moment);
  const bool hop = !hop_reason.isEmpty();
  const QString at = moment.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
  HistoryEvent e;
  e.event = QStringLiteral("wake-alarm");
  e.priority = alarm.ok ? HistoryEvent::kInfo : HistoryEvent::kWarning;
  if (!alarm.ok) {
    e.message = QStringLiteral("起動アラームを %1 に設定できませんでした。").arg(at);
  } else if (hop) {
    e.message = QStringLiteral("%1。起動アラームを %2 に設定しました。その日は起動してすぐ電源を切り、次回起動 %3 に向けて設定し直します。")
                    .arg(hop_reason, at, next_start_at.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
  } else {
    e.message = QStringLiteral("起動アラームを %1 に設定しました。").arg(at);
  }
  e.Field("ZETRIN_ALARM_AT", Iso(moment))
      .Field("ZETRIN_NEXT_START", FormatHMMSS(next_start))
      .Field("ZETRIN_NEXT_START_AT", next_start_at.isValid() ? Iso(next_start_at) : QString())
      .Field("ZETRIN_HOP", hop ? QStringLiteral("yes") : QStringLiteral("no"))
      .Field("ZETRIN_RESULT", alarm.ok ? QStringLiteral("set") : QStringLiteral("refused"));
  if (hop) e.Field("ZETRIN_HOP_REASON", hop_reason);
  if (!alarm.ok) e.Field("ZETRIN_REASON", alarm.error);
  platform_.History().Record(e);
  return alarm;
}

}  // namespace zetrin::scheduler
