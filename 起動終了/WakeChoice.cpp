/*
 * Turns the settings file's choice of wake method into an arranged next start, and returns a
 * Status the caller can act on. Arrange reads the setting afresh on each call, then either runs
 * the caller's clock-shift callback or works out a moment and hands it to the platform's wake
 * alarm. Only the alarm branch writes its outcome to the history here. The one state kept between
 * calls is the flag that stops a repeated notice about an unusable value.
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

// Giving the time an explicit UTC offset makes Qt::ISODate write it out, as in 08:30:00+09:00; a
// plain local time would be printed without one.
QString Iso(const QDateTime& t) { return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate); }

}  // namespace

WakeMethod ParseWakeMethod(const QString& text, bool* known) {
  const QString value = text.trimmed();
  if (known) *known = value == s::kWakeByClockShift || value == s::kWakeByAlarm;
  return value == s::kWakeByAlarm ? WakeMethod::kAlarm : WakeMethod::kClockShift;
}

QDateTime NextStartMoment(const QDateTime& now, TimeOfDay next_start) {
  const QDateTime local = now.toLocalTime();
  const QTime time(next_start.Hour(), next_start.Minute(), next_start.Second());
  // To the whole second, as the clock shift counts: a next start equal to now is
  // a whole day away.
  if (TimeOfDay::FromQTime(local.time()) < next_start) return QDateTime(local.date(), time);
  // With now at 22:00:00 and a next start of 08:30:00, the test above fails and the result is
  // 08:30:00 tomorrow. Adding a calendar day instead of 24 hours keeps the wall-clock time when
  // the UTC offset changes overnight.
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
    // Records the method actually used beside the raw, untrimmed text found.
    e.Field("ZETRIN_METHOD", QStringLiteral("clock")).Field("ZETRIN_FOUND", text);
    platform_.History().Record(e);
  }
  return method;
}

Status WakeChoice::Arrange(const QString& settings_path, TimeOfDay next_start,
                           const std::function<Status()>& shift_clock) {
  // next_start is not passed on in this branch, so the callback must already hold what it needs.
  if (Read(settings_path) == WakeMethod::kClockShift) {
    Status shift = shift_clock();
    if (!shift.ok) shift.error = kShiftRefusedHead + QLatin1Char('\n') + shift.error;
    return shift;
  }
  const QDateTime moment = NextStartMoment(platform_.Clock().LocalNow(), next_start);
  Status alarm = platform_.WakeAlarm().SetWakeAlarm(moment);
  HistoryEvent e;
  e.event = QStringLiteral("wake-alarm");
  e.priority = alarm.ok ? HistoryEvent::kInfo : HistoryEvent::kWarning;
  e.message = alarm.ok ? QStringLiteral("起動アラームを %1 に設定しました。")
                             .arg(moment.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")))
                       : QStringLiteral("起動アラームを設定できませんでした。");
  e.Field("ZETRIN_ALARM_AT", Iso(moment))
      .Field("ZETRIN_NEXT_START", FormatHMMSS(next_start))
      .Field("ZETRIN_RESULT", alarm.ok ? QStringLiteral("set") : QStringLiteral("refused"));
  if (!alarm.ok) e.Field("ZETRIN_REASON", alarm.error);
  platform_.History().Record(e);
  // The heading is added only after the history entry has taken the bare reason.
  if (!alarm.ok) alarm.error = kAlarmRefusedHead + QLatin1Char('\n') + alarm.error;
  return alarm;
}

}  // namespace zetrin::scheduler
