#include "Shutdown.h"

#include <QDateTime>
#include <algorithm>

#include "BusyScope.h"
#include "HistoryWords.h"
#include "SettingsNames.h"
#include "TimeText.h"

namespace zetrin::scheduler {

namespace s = zetrin::settings;

namespace {

const QString kShutdownBusyMessage =
    QStringLiteral("シャットダウンの処理中のため、手動シャットダウンは行いませんでした。");
const QString kRetryText =
    QStringLiteral("10分後にもう一度シャットダウンします（カウントダウンの「中止」で取りやめます）。");

QDateTime WholeSeconds(QDateTime t) {
  const QTime time = t.time();
  t.setTime(QTime(time.hour(), time.minute(), time.second()));
  return t;
}

}  // namespace

Shutdown::Shutdown(Platform& platform, SchedulerOperator& op, const DayPlan& plan, ClockTrust& trust,
                   QString settings_path, Hooks hooks)
    : platform_(platform), op_(op), plan_(plan), trust_(trust), settings_path_(std::move(settings_path)),
      hooks_(std::move(hooks)) {}

bool Shutdown::NextStartFarEnough(const QDateTime& now, int seconds) const {
  // The dated start: a time of day alone would take Monday's 8:30 for Saturday's.
  return !plan_.NextStartAt().isValid() || now.secsTo(plan_.NextStartAt()) >= seconds;
}

void Shutdown::RetryIfDue(const QDateTime& now) {
  if (!retry_at_ms_ || platform_.Clock().MonotonicMs() < *retry_at_ms_) return;
  retry_at_ms_.reset();
  // Too close to the next start: the PC is about to be needed again.
  if (NextStartFarEnough(now, kShutdownRetrySeconds)) RunCountdown(true);
}

void Shutdown::RunCountdown(bool retry) {
  BusyScope countdown(in_countdown_, hooks_.idle);
  // The cancel belongs to this countdown alone: a click that lands during the
  // shift or the power-off request must not cancel tomorrow's.
  struct CancelReset {
    int& flag;
    ~CancelReset() { flag = 0; }
  } cancel_reset{ShutdownCancelled};
  ShutdownCancelled = 0;
  retry_at_ms_.reset();
  const TimeOfDay reached_end = plan_.TodayEnd();
  // A retry keeps the plan worked out at the refusal (and a start the operator typed).
  if (!retry) {
    const QDateTime acting = plan_.EndActedOn();
    const QDateTime now = WholeSeconds(platform_.Clock().LocalNow());
    const bool was_planned = plan_.IsTimetableEnd(acting, now);
    // The editor may have saved tomorrow as a holiday during the day.
    hooks_.replan(Replan::kEvening);
    if (hooks_.ended()) return;
    // A file saved or replaced just before the end, without a reload, that moved
    // this day's end later: the people still at work were promised the new one.
    // Moved earlier, or taken away, the end that has come is acted on.
    const QDateTime moved_to = plan_.TodayEndAt();
    if (was_planned && !plan_.IsTimetableEnd(acting, now) && moved_to.isValid() && moved_to > now &&
        plan_.WorkingDayClosedBy(moved_to) == plan_.WorkingDayClosedBy(acting)) {
      HistoryEvent e = Event("end-moved", QStringLiteral("終了時刻が %1 から %2 に変わったため、%1 のシャットダウンは行いません")
                                              .arg(FormatHMM(reached_end), FormatHMM(plan_.TodayEnd())));
      e.Field("ZETRIN_TODAY_END", FormatHMMSS(reached_end)).Field("ZETRIN_MOVED_TO", FormatHMMSS(plan_.TodayEnd()));
      Record(e);
      return;
    }
  }

  {
    HistoryEvent e = Event("countdown-start",
                           retry ? QStringLiteral("電源を切り直すカウントダウンを始めました")
                                 : QStringLiteral("終了時刻 %1 のカウントダウンを始めました").arg(FormatHMM(reached_end)));
    e.Field("ZETRIN_TODAY_END", retry ? QString() : FormatHMMSS(reached_end))
        .Field("ZETRIN_RETRY", retry ? QStringLiteral("yes") : QStringLiteral("no"));
    Record(e);
  }
  op_.ShowCountdown();
  for (int i = 1; i <= kCountdownSteps; ++i) {
    op_.SetCountdownLabel(QStringLiteral("あと%1秒でシャットダウンします。").arg(11 - i));
    platform_.Clock().WaitUntil(1000, [this] { return hooks_.ended() || ShutdownCancelled == 1; });
    if (hooks_.ended()) return;
    if (ShutdownCancelled == 1) {
      HistoryEvent e = Event("countdown-end", QStringLiteral("カウントダウンは中止されました"));
      e.Field("ZETRIN_OUTCOME", QStringLiteral("cancelled"));
      Record(e);
      platform_.Clock().WaitUntil(kCancelWaitSeconds * 1000LL, hooks_.ended);
      if (hooks_.ended()) return;
      ShutdownCancelled = 0;
      hooks_.replan(Replan::kPlanOnly);
      return;
    }
  }
  const Status wake = ArrangeWake();
  if (hooks_.ended()) return;
  if (!wake.ok) {
    HistoryEvent e = Event("countdown-end", QStringLiteral("電源を切りませんでした: %1").arg(wake.error),
                           HistoryEvent::kWarning);
    e.Field("ZETRIN_OUTCOME", QStringLiteral("refused")).Field("ZETRIN_REASON", wake.error);
    Record(e);
    RefusedShutdown(wake.error, ShutdownCancelled == 1);
    return;
  }
  power_off_from_countdown_ = true;
  PowerOff();
  power_off_from_countdown_ = false;
}

void Shutdown::OnCountdownCancel() {
  ShutdownCancelled = 1;
  op_.CloseCountdown();
}

TimeOfDay Shutdown::ShiftedTimeOfDay(const QDateTime& now, TimeOfDay next_start) {
  const QDateTime whole = now.addMSecs(-now.time().msec());
  const QTime t(next_start.Hour(), next_start.Minute(), next_start.Second());
  QDateTime at(whole.date(), t);
  if (at <= whole) at = QDateTime(whole.date().addDays(1), t);
  // The firmware's clock holds the local time written at the shift and then counts
  // real seconds, blind to daylight saving time: on the night of a change the
  // start is an hour more or less away than the clock face says.
  long long r = whole.secsTo(at);
  // Its alarm comes at the first midnight, at most a day away. A start further off
  // (power-off within the hour after the start time, the day before the clocks go
  // back) is woken a day after the power-off, an hour early, not within the hour.
  r = std::min<long long>(r, TimeOfDay::kSecondsPerDay);
  return TimeOfDay::FromSeconds(-r);
}

Status Shutdown::ShiftClockToNextStart() {
  if (hooks_.ended()) return Status::Fail(QStringLiteral("ending"));
  // With no start ahead there is no moment to wake at: the clock stays true.
  if (!plan_.NextStartAt().isValid()) {
    trust_.DropShift();
    return Status::Ok();
  }
  BusyScope shifting(shifting_, hooks_.idle);
  ClockService& clock = platform_.Clock();
  const QDateTime before = clock.LocalNow();
  const std::int64_t before_ms = clock.MonotonicMs();
  const TimeOfDay target = ShiftedTimeOfDay(before, plan_.NextStart());
  const Status status = clock.SetLocalTimeOfDay(target);
  trust_.NoteShift(before, before_ms, status.ok);

  HistoryEvent e = Event(
      "clock-shift",
      status.ok ? QStringLiteral("次回起動 %1 に合わせて時計を %2 にしました")
                      .arg(FormatHMM(plan_.NextStart()), FormatHMMSS(target))
                : QStringLiteral("時計をずらせませんでした: %1").arg(status.error),
      status.ok ? HistoryEvent::kInfo : HistoryEvent::kWarning);
  e.Field("ZETRIN_SHIFTED_TO", FormatHMMSS(target))
      .Field("ZETRIN_NEXT_START", FormatHMMSS(plan_.NextStart()))
      .Field("ZETRIN_RESULT", status.ok ? QStringLiteral("shifted") : QStringLiteral("refused"));
  if (!status.ok) e.Field("ZETRIN_REASON", status.error);
  Record(e);
  return status;
}

Status Shutdown::ArrangeWake() {
  alarm_at_ = QDateTime();
  return wake_choice_.Arrange(settings_path_, plan_.NextStart(), plan_.NextStartAt(),
                              [this] { return ShiftClockToNextStart(); }, &alarm_at_);
}

QDateTime Shutdown::ExpectedWakeMoment(const QDateTime& true_now, TimeOfDay next_start) {
  const QTime t(next_start.Hour(), next_start.Minute(), next_start.Second());
  QDateTime moment(true_now.date(), t);
  if (moment <= true_now) moment = QDateTime(true_now.date().addDays(1), t);
  return moment;
}

void Shutdown::PowerOff() {
  if (hooks_.ended() || powering_off_) return;
  QString refusal;
  {
    BusyScope powering(powering_off_, hooks_.idle);

    // The moment goes beside the next start, so the next start can tell whether
    // the firmware switched the PC on as planned: the wake alarm's moment when one
    // was set, otherwise the shifted clock's 00:00, the next start's time on the
    // first day after now. Before days off that is the first of them, not the
    // dated next start: the PC comes on then and goes off again at once.
    const QDateTime true_now = trust_.TrueNow();
    const QDateTime expected = alarm_at_.isValid() ? alarm_at_ : ExpectedWakeMoment(true_now, plan_.NextStart());
    const QString trigger = power_off_from_countdown_ ? QStringLiteral("countdown") : QStringLiteral("manual");
    // Without the next start on record the next power-on would be taken for a
    // start by hand and run the wrong list, unseen: that is refused like a
    // power-off the system refused, and told. The note of the shift goes in the
    // same write, so the file never holds a next start with another day's note.
    ProfileBatch record;
    record.SetValue(s::kNextStart, s::kTimeKey, FormatHMM(plan_.NextStart()))
        .SetValue(s::kNextStart, s::kWakeMomentKey, DateAndTime(expected))
        .SetValue(s::kNextStart, s::kPowerOffMomentKey,
                  true_now.toString(QStringLiteral("yyyy/M/d H:mm:ss")));
    trust_.WriteNoteInto(record);
    Status status = record.ApplyTo(settings_path_);
    NoteWriteFailure(platform_.History(), status, settings_path_, s::kNextStart, s::kTimeKey);
    if (status.ok) {
      hooks_.hide_tray();
      status = platform_.Power().PowerOff();
    } else {
      status.error = QStringLiteral("次回起動の時刻を設定ファイルに記録できないため、電源を切りませんでした。\n%1")
                         .arg(status.error);
    }
    HistoryEvent e = Event(
        "power-off",
        status.ok ? QStringLiteral("電源を切ります。次回起動 %1").arg(DateAndTime(expected))
                  : QStringLiteral("電源を切れませんでした: %1").arg(status.error),
        status.ok ? HistoryEvent::kInfo : HistoryEvent::kWarning);
    e.Field("ZETRIN_TRIGGER", trigger)
        .Field("ZETRIN_NEXT_START", FormatHMM(plan_.NextStart()))
        .Field("ZETRIN_EXPECTED", IsoLocal(expected))
        .Field("ZETRIN_RESULT", status.ok ? QStringLiteral("requested") : QStringLiteral("refused"));
    if (status.ok) {
      Record(e);
      if (power_off_from_countdown_) {
        HistoryEvent end = Event("countdown-end", QStringLiteral("カウントダウンが終わり、電源を切ります"));
        end.Field("ZETRIN_OUTCOME", QStringLiteral("powered-off"));
        Record(end);
      }
      trust_.DropShift();
      hooks_.end_program();
      return;
    }
    const bool was_shifted = trust_.Shifted();
    bool restored = false;

    // Refused: never go on ticking with the clock shifted. The true time is where
    // the clock stood before the shift plus the time that has passed since.
    refusal = status.error;
    if (was_shifted) {
      const Status back = trust_.PutBack();
      restored = back.ok;
      refusal += QLatin1Char('\n') + (back.ok ? QStringLiteral("時計は元に戻しました。")
                                               : QStringLiteral("時計を元に戻せませんでした。\n%1").arg(back.error));
      // Put back, the note no longer holds; still shifted, it stays true.
      if (back.ok) ClockTrust::ForgetNote(settings_path_);
    }
    e.Field("ZETRIN_REASON", status.error)
        .Field("ZETRIN_CLOCK_RESTORED", !was_shifted ? QStringLiteral("not-shifted")
                                        : restored   ? QStringLiteral("yes")
                                                     : QStringLiteral("no"));
    Record(e);
    if (power_off_from_countdown_) {
      HistoryEvent end = Event("countdown-end", QStringLiteral("電源を切れませんでした: %1").arg(status.error),
                               HistoryEvent::kWarning);
      end.Field("ZETRIN_OUTCOME", QStringLiteral("refused")).Field("ZETRIN_REASON", status.error);
      Record(end);
    }
  }
  RefusedShutdown(refusal, ShutdownCancelled == 1);
}

void Shutdown::RefusedShutdown(const QString& text, bool cancelled) {
  op_.CloseCountdown();
  // The plan comes first: the PC may stand alone all night, and the next end of
  // day must be there before anybody reads the box. A start the operator typed
  // stays (the plan keeps it), so a second attempt records and wakes at it.
  hooks_.replan(Replan::kPlanOnly);
  if (hooks_.ended()) return;
  // Also when the plan found no end and so left the icon alone.
  hooks_.show_tray();
  QString told = text;
  const QDateTime now = WholeSeconds(platform_.Clock().LocalNow());
  if (!cancelled && NextStartFarEnough(now, 2 * kShutdownRetrySeconds)) {
    retry_at_ms_ = platform_.Clock().MonotonicMs() + platform_.ShutdownRetryMs();
    told += QLatin1Char('\n') + kRetryText;
  }
  hooks_.tell_refusal(told);
}

void Shutdown::ManualShutdown() {
  if (hooks_.ended()) return;
  if (Busy()) {
    hooks_.tell(kShutdownBusyMessage);
    return;
  }
  BusyScope shutting(shutting_down_, hooks_.idle);
  retry_at_ms_.reset();
  // A typed start whose moment has passed is no start the operator wants now.
  hooks_.replan(Replan::kManual);
  if (hooks_.ended()) return;
  const Status wake = ArrangeWake();
  if (hooks_.ended()) return;
  if (!wake.ok) {
    RefusedShutdown(wake.error, false);
    return;
  }
  PowerOff();
}

}  // namespace zetrin::scheduler
