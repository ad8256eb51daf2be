#include "Module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "BusyScope.h"
#include "ClockSync.h"
#include "HistoryWords.h"
#include "PanelText.h"
#include "ProfileFile.h"
#include "WakeCheck.h"

namespace zetrin::scheduler {

namespace s = zetrin::settings;

namespace {

const QString kNoEndMessage = QStringLiteral("終了時刻を設定し直してください。");
const QString kNoStartMessage = QStringLiteral("次回起動時刻を設定し直してください。");

}  // namespace

SchedulerModule::SchedulerModule(Platform& platform, SchedulerOperator& op, QString program_folder)
    : platform_(platform), op_(op), program_folder_(std::move(program_folder)),
      shutdown_(platform_, op_, plan_, clock_trust_, QDir(program_folder_).filePath(s::kFileName), ShutdownHooks()) {
  SettingsPath = QDir(program_folder_).filePath(s::kFileName);
}

SchedulerModule::~SchedulerModule() = default;

Shutdown::Hooks SchedulerModule::ShutdownHooks() {
  Shutdown::Hooks hooks;
  hooks.ended = [this] { return ProgramEnded; };
  hooks.replan = [this](Shutdown::Replan how) {
    switch (how) {
      case Shutdown::Replan::kEvening:
        LoadSettings(LoadFailure::kKeepTables);
        break;
      case Shutdown::Replan::kManual:
        plan_.ExpireOperatorTimes(LocalNowSeconds());
        LoadSettings();
        if (NextStartEdited == 1) return;
        break;
      case Shutdown::Replan::kPlanOnly:
        break;
    }
    ComputeDayPlan();
  };
  hooks.show_tray = [this] { UpdateTrayIcon(); };
  hooks.hide_tray = [this] {
    if (TrayIconSetting == QLatin1String("1")) RemoveTrayIcon();
  };
  hooks.end_program = [this] { EndProgram(); };
  hooks.tell = [this](const QString& text) { Tell(text); };
  hooks.tell_refusal = [this](const QString& text) { waiting_.TellRefusal(text); };
  hooks.idle = [this] { waiting_.AfterBusy(); };
  return hooks;
}

WaitingRequests::Hooks SchedulerModule::WaitingHooks() {
  WaitingRequests::Hooks hooks;
  hooks.ended = [this] { return ProgramEnded; };
  hooks.starting_up = [this] { return starting_up_; };
  hooks.shutdown_busy = [this] { return ShutdownBusy(); };
  hooks.show = [this](const QString& text) { ShowMessage(text); };
  hooks.reload = [this] { ReloadSettings(); };
  hooks.notify = [this](const QString& text) { platform_.Notifications().Notify(kMessageTitle, text); };
  return hooks;
}

TimeOfDay SchedulerModule::Now() { return platform_.Clock().NowTimeOfDay(); }

void SchedulerModule::ShowMessage(const QString& text) {
  platform_.Messages().Show(kMessageTitle, text);
}

// ---------------------------------------------------------------- start-up

void SchedulerModule::ReadStartupAdjustSeconds() {
  SettingsPath = QDir(program_folder_).filePath(s::kFileName);
  const QString text = ReadProfileString(SettingsPath, s::kStartupAdjust, s::kSecondsKey);
  // The editor always writes a whole number of 1 or more; anything else must not
  // stop the scheduler, so it counts as no wait.
  StartupAdjustSeconds = ToInteger16(text).value_or(0);
}

void SchedulerModule::RunStartup() {
  BusyScope starting(starting_up_, [this] { waiting_.AfterBusy(); });
  NextStartEdited = 0;
  const std::int64_t began_ms = platform_.Clock().MonotonicMs();

  // A settings file that is there but cannot be read (its rights changed, a
  // folder in its place) is no file with nothing set: the start would look for
  // time servers it has no names of and end with a page about them, and nobody
  // would learn what is wrong. The start ends here, and says why.
  SettingsPath = QDir(program_folder_).filePath(s::kFileName);
  if (QFileInfo::exists(SettingsPath)) {
    Status read;
    ProfileImage::ReadFile(SettingsPath, &read);
    if (!read) {
      HistoryEvent e;
      e.event = QStringLiteral("load-failed");
      e.message = read.error;
      e.priority = HistoryEvent::kError;
      platform_.History().Record(e);
      ShowMessage(read.error + QStringLiteral("\n設定ファイルを直してから、もう一度起動してください。"));
      EndProgram();
      return;
    }
  }

  // Until the clock read to the second is later than the first reading plus the
  // adjust seconds: the next whole second after that many seconds.
  if (StartupAdjustSeconds >= 0) {
    const int msec = platform_.Clock().LocalNow().time().msec();
    const std::int64_t wait_ms = static_cast<std::int64_t>(StartupAdjustSeconds) * 1000 + (1000 - msec);
    platform_.Clock().WaitUntil(wait_ms, [this] { return ProgramEnded; });
  }
  if (ProgramEnded) return;

  if (clock_sync_) {
    clock_sync_->SyncClockAtStartup(StartupAdjustSeconds);
    if (clock_sync_->ProgramEnded() || ProgramEnded) return;
    BootKind = clock_sync_->BootKind;
    // The sync removes the note of the last shift from the file; that write is
    // the scheduler's like any other.
    if (clock_sync_->StartWriteDone) NoteWrite(clock_sync_->StartWriteStatus, s::kNextStart, s::kShiftSecondsKey);
    clock_trust_.AfterStartupSync();
  }

  LoadSettings();
  if (ProgramEnded) return;
  ComputeDayPlan();
  if (ProgramEnded) return;
  if (!ClockHeld()) {
    // The start-up's waits (the adjust seconds, the exchanges, a notice) and the
    // sync's own step may have taken the clock past an end: from where the
    // start-up began, by the true time, or by the clock's own estimate when that
    // read earlier (a slow clock the sync put forward).
    const QDateTime now = LocalNowSeconds();
    QDateTime since = now.addMSecs(began_ms - platform_.Clock().MonotonicMs());
    if (clock_sync_) {
      if (const std::optional<QDateTime> estimate = clock_sync_->EstimateAt(began_ms))
        since = std::min(since, *estimate);
    }
    CatchPassedEnd(since);
    if (ProgramEnded) return;
  }
  RecordStart();
  if (BootKind == 0) TellNextEndIfNotToday();
  CheckWakeUp();
  if (ProgramEnded) return;

  launcher_.Reset();
  TimerStopped = 0;
  ShutdownCancelled = 0;

  // The tick runs while the lists wait (a document left open, a long delay), so
  // the end of day and the timed programs come whatever a list still waits for.
  SetTimer1Interval(kTickIntervalMs);

  if (BootKind == 1) {
    // The same window as the recognition of the automatic start: the boot and
    // the adjust seconds may both lie between the start time and now.
    int window = kStartPeriodWindowSeconds + std::max(0, StartupAdjustSeconds);
    TimeOfDay now = Now();
    // The sync's own time where it has one: the clock may not have taken it, and
    // the moment of power-on does not move with a slow boot.
    if (clock_sync_) {
      if (const std::optional<QDateTime> on = clock_sync_->PowerOnAt()) {
        now = TimeOfDay::FromQTime(on->time());
        window = kStartPeriodWindowSeconds;
      } else if (const std::optional<QDateTime> true_now = clock_sync_->TrueNow()) {
        now = TimeOfDay::FromQTime(true_now->time());
      }
    }
    const std::optional<int> period = plan_.StartPeriodAt(DayClasses[1], now, window);
    StartPeriod = period.value_or(0);
    if (!period) {
      // The firmware wakes the PC every day at the shifted midnight; on a day with
      // no period it goes off again, with the same shift towards the next start.
      // Not on a clock known to be far off: the shift would be worked out from it.
      if (!ClockHeld()) shutdown_.RunCountdown(false);
      if (ProgramEnded) return;
    } else {
      RunAutoStartPrograms();
    }
  } else if (BootKind == 0) {
    RunManualStartPrograms();
  }
  if (ProgramEnded) return;

  // Told last, with the tick already running: a box that nobody closes at an
  // automatic start must not hold up the day's programs or the power-off.
  const QString refused = clock_trust_.StartupRefusalText();
  if (!refused.isEmpty()) ShowMessage(refused);
}

void SchedulerModule::RecordStart() {
  const QDateTime now = LocalNowSeconds();
  const ClockTrust::StartupClock clock = clock_trust_.StartupClockWords();
  HistoryEvent e = Event("start", QStringLiteral("%1で起動しました。%2。終了時刻 %3、次回起動 %4")
                                      .arg(BootKind == 1 ? QStringLiteral("自動起動") : QStringLiteral("手動起動"),
                                           clock.words, MomentText(TodayEndAt(), TodayEnd, now),
                                           MomentText(NextStartAt(), NextStart, now)));
  e.Field("ZETRIN_BOOT_KIND", BootKindWord(BootKind))
      .Field("ZETRIN_CLOCK_SET", clock.set)
      .Field("ZETRIN_CLOCK_STEP_MS", clock.step_ms)
      .Field("ZETRIN_DAY_CLASS", QString::number(DayClasses[1]))
      .Field("ZETRIN_TODAY_END", FormatHMMSS(TodayEnd))
      .Field("ZETRIN_NEXT_START", FormatHMMSS(NextStart));
  if (TodayEndAt().isValid()) e.Field("ZETRIN_TODAY_END_AT", IsoLocal(TodayEndAt()));
  if (NextStartAt().isValid()) e.Field("ZETRIN_NEXT_START_AT", IsoLocal(NextStartAt()));
  Record(e);
}

void SchedulerModule::TellNextEndIfNotToday() {
  const QDateTime end = TodayEndAt();
  if (!end.isValid() || plan_.WorkingDayClosedBy(end) == WorkingDay) return;
  // Unseen, the PC would stay on until then: over a weekend or a closure, days.
  platform_.Notifications().Notify(
      kMessageTitle, QStringLiteral("この日に残る終了時刻はありません。次の終了時刻は %1 です。それまで電源は自動では切れません。")
                         .arg(DateAndTime(end)));
}

void SchedulerModule::CatchPassedEnd(const QDateTime& since) {
  if (ProgramEnded) return;
  const QDateTime now = LocalNowSeconds();
  const QDateTime passed = plan_.EndPassedBetween(since, now);
  if (!passed.isValid()) return;
  const QDateTime ahead = TodayEndAt();
  SetTodayEnd(passed);
  const bool acted = TimerStopped == 0 && plan_.EndIsDue(now, Shutdown::kCountdownSteps, kLateEndMinimumSeconds);
  const QString text =
      acted ? QStringLiteral("終了時刻 %1 を過ぎていたため、いま電源を切ります").arg(DateAndTime(passed))
            : QStringLiteral("時計が終了時刻 %1 を過ぎましたが、電源は切りません。次の終了時刻は %2 です。")
                  .arg(DateAndTime(passed), ahead.isValid() ? DateAndTime(ahead) : QStringLiteral("ありません"));
  HistoryEvent e = Event("late-end", text, acted ? HistoryEvent::kInfo : HistoryEvent::kWarning);
  e.Field("ZETRIN_PASSED_END", IsoLocal(passed))
      .Field("ZETRIN_SINCE", IsoLocal(since))
      .Field("ZETRIN_RESULT", acted ? QStringLiteral("acted") : QStringLiteral("not-acted"));
  Record(e);
  if (acted) return;
  SetTodayEnd(ahead);
  Tell(text);
}

// ---------------------------------------------------------------- loader

void SchedulerModule::FailLoad(int step) {
  ShowMessage(LoadFailureText(step));
  EndProgram();
}

void SchedulerModule::LoadSettings() { LoadSettings(LoadFailure::kEndProgram); }

bool SchedulerModule::LoadSettings(LoadFailure on_failure) {
  if (ProgramEnded) return false;
  const int loaded_before = SettingsLoaded;
  SettingsLoaded = 0;
  SettingsPath = QDir(program_folder_).filePath(s::kFileName);
  // One consistent image of the file for the whole load.
  Status read;
  const ProfileImage image = ProfileImage::ReadFile(SettingsPath, &read);

  const auto fail = [&](int step) {
    if (on_failure == LoadFailure::kEndProgram) {
      FailLoad(step);
      return false;
    }
    SettingsLoaded = loaded_before;
    HistoryEvent e;
    e.event = QStringLiteral("load-failed");
    e.message = LoadFailureText(step);
    e.priority = HistoryEvent::kError;
    e.Field("ZETRIN_STEP", QString::number(step));
    platform_.History().Record(e);
    Tell(LoadFailureText(step) + QStringLiteral("\n前回読み込んだ設定で続けます。"));
    return false;
  };
  // A file that is gone or cannot be read (taken by a folder, its rights
  // changed) is not a file with nothing set: read as such, the reload would wipe
  // the timetable and leave the PC on tonight. Once a load has landed, the tables
  // stay as they were and the operator is told.
  if (!read && loaded_before == 1) {
    SettingsLoaded = loaded_before;
    HistoryEvent e;
    e.event = QStringLiteral("load-failed");
    e.message = read.error;
    e.priority = HistoryEvent::kError;
    platform_.History().Record(e);
    Tell(read.error + QStringLiteral("\n前回読み込んだ設定で続けます。"));
    return false;
  }
  // A failed step leaves every table as it was, so a load that must not end the
  // program keeps the last one.
  if (const int step = LoadTimetable(image, table_)) return fail(step);
  if (const QString notice = SourceNotice(image); !notice.isEmpty()) {
    HistoryEvent e;
    e.event = QStringLiteral("settings-encoding");
    e.message = notice;
    e.priority = HistoryEvent::kWarning;
    platform_.History().Record(e);
  }
  ClassifyWorkingDay();
  SettingsLoaded = 1;
  return true;
}

// ---------------------------------------------------------------- day plan

QDateTime SchedulerModule::LocalNowSeconds() {
  QDateTime now = platform_.Clock().LocalNow();
  const QTime t = now.time();
  now.setTime(QTime(t.hour(), t.minute(), t.second()));
  return now;
}

void SchedulerModule::ClassifyWorkingDay() {
  const std::optional<QDate> left = plan_.Classify(platform_.Clock().LocalNow());
  if (left) launcher_.FollowWorkingDay(*left, plan_.WorkingDay);
}

void SchedulerModule::FollowWorkingDay() {
  if (ProgramEnded || !WorkingDay.isValid()) return;
  const QDateTime now = LocalNowSeconds();
  if (plan_.WorkingDayOf(now) == WorkingDay) return;
  // An end at the boundary itself (a late shift until 0:00) is due in the very
  // second the day changes: the fresh plan, which looks only after now, must not
  // lose it.
  const QDateTime due_end = plan_.EndDueWithin(now, Shutdown::kCountdownSteps);
  ClassifyWorkingDay();
  ComputeDayPlan();
  if (due_end.isValid() && !ProgramEnded && due_end != plan_.EndActedOn()) SetTodayEnd(due_end);
}

void SchedulerModule::ComputeDayPlan() {
  if (ProgramEnded) return;
  switch (plan_.Compute(LocalNowSeconds())) {
    case DayPlan::Found::kNoEnd: ShowMessage(kNoEndMessage); return;
    case DayPlan::Found::kNoStart: ShowMessage(kNoStartMessage); return;
    case DayPlan::Found::kBoth: break;
  }
  UpdateTrayIcon();
}

// ---------------------------------------------------------------- tray

void SchedulerModule::UpdateTrayIcon() {
  SettingsPath = QDir(program_folder_).filePath(s::kFileName);
  const QString setting = ReadProfileString(SettingsPath, s::kTray, s::kTrayIconKey);
  TrayIconSetting = setting.isEmpty() ? QStringLiteral("1") : setting;
  RemoveTrayIcon();
  if (TrayIconSetting != QLatin1String("1")) return;
  TrayTooltip = TrayTooltipText(LocalNowSeconds(), TodayEndAt(), NextStartAt(), TrayTooltip);
  if (TimerStopped == 1) {
    op_.ShowTrayIcon(kTimerStoppedTooltip);
    return;
  }
  // The operator's own times are marked, so that nobody takes them for the plan's.
  QStringList lines = TrayTooltip.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    if ((plan_.OperatorNextStartSet() && line.startsWith(QStringLiteral("起動:"))) ||
        (plan_.OperatorEndSet() && line.startsWith(QStringLiteral("終了:"))))
      line += kTypedMark;
  }
  op_.ShowTrayIcon(lines.join(QLatin1Char('\n')));
}

void SchedulerModule::RemoveTrayIcon() { op_.RemoveTrayIcon(); }

// ---------------------------------------------------------------- tick

void SchedulerModule::TickSecond() {
  if (ProgramEnded || ShutdownBusy()) return;
  // A clock known to be far off would end the day and run the timed entries at
  // the wrong hours: only the retry that can set it runs.
  if (ClockHeld()) {
    RetryClockIfDue();
    return;
  }
  plan_.ExpireOperatorTimes(LocalNowSeconds());

  // Not inside a timed run's wait: the run that waits belongs to the day it began in.
  if (!launcher_.InTimedRun()) {
    FollowWorkingDay();
    if (ProgramEnded || ShutdownBusy()) return;
  }

  const QDateTime now_at = LocalNowSeconds();
  if (TimerStopped == 0 && plan_.EndIsDue(now_at, Shutdown::kCountdownSteps, kLateEndMinimumSeconds)) {
    plan_.MarkEndActedOn();
    shutdown_.RunCountdown(false);
    if (ProgramEnded) return;
    // A change of working day during the countdown or its cancel wait.
    if (!launcher_.InTimedRun()) FollowWorkingDay();
    if (ProgramEnded) return;
  } else if (TimerStopped == 0) {
    shutdown_.RetryIfDue(now_at);
    if (ProgramEnded) return;
  }
  launcher_.RunTimedEntries(DayClasses[1]);
  if (ProgramEnded) return;
  RetryClockIfDue();
}

void SchedulerModule::RetryClockIfDue() {
  const std::optional<std::int64_t> moved = clock_trust_.RetryIfDue([this] { return ProgramEnded; });
  if (!moved || ProgramEnded) return;
  // The plan was made on a wrong clock; a step forward may have gone past an end.
  ClassifyWorkingDay();
  ComputeDayPlan();
  if (*moved > 0) CatchPassedEnd(LocalNowSeconds().addMSecs(-*moved));
}

void SchedulerModule::NoteWrite(const Status& status, const QString& section, const QString& key) {
  NoteWriteFailure(platform_.History(), status, SettingsPath, section, key);
}

// ---------------------------------------------------------------- wake-up check

void SchedulerModule::CheckWakeUp() {
  if (ProgramEnded) return;
  SettingsPath = QDir(program_folder_).filePath(s::kFileName);
  WakeCheckText = CheckRecordedWake(platform_, SettingsPath, BootKind, StartupAdjustSeconds);
}

// ---------------------------------------------------------------- the end

void SchedulerModule::EndProgram() {
  if (ProgramEnded) return;
  ProgramEnded = true;
  op_.SetTimerInterval(0);
  platform_.NoteExit();
  op_.EndProgram();
}

void SchedulerModule::OnCloseRequest() {
  RemoveTrayIcon();
  // Queued, so that the answer to the close request goes out before the end.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [this] { EndProgram(); }, Qt::QueuedConnection);
}

void SchedulerModule::ReloadSettings() {
  if (ProgramEnded) return;
  LoadSettings();
  if (ProgramEnded) return;
  // Restarted before the plan, so that the tooltip the plan shows is no longer "停止中".
  TimerStopped = 0;
  ComputeDayPlan();
  if (ProgramEnded) return;
  SetTimer1Interval(kTickIntervalMs);
  HistoryEvent e;
  e.event = QStringLiteral("reload");
  e.message = QStringLiteral("設定を読み込み直しました。終了 %1、次回起動 %2")
                  .arg(FormatHMM(TodayEnd), FormatHMM(NextStart));
  e.Field("ZETRIN_TODAY_END", FormatHMMSS(TodayEnd)).Field("ZETRIN_NEXT_START", FormatHMMSS(NextStart));
  platform_.History().Record(e);
  if (after_reload_) after_reload_();
}

bool SchedulerModule::Busy() const { return starting_up_ || ShutdownBusy(); }

void SchedulerModule::SetTimer1Interval(int interval_ms) { op_.SetTimerInterval(interval_ms); }

int SchedulerModule::Timer1Interval() const { return op_.TimerInterval(); }

}  // namespace zetrin::scheduler
