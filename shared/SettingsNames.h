#pragma once

// Every section and key name of "Zetrin設定.ini", written once for both programs.
// Names are UTF-8 here; the profile layer converts them to CP932 on disk.

#include <QString>
#include <array>

namespace zetrin::settings {

inline const QString kFileName = QStringLiteral("Zetrin設定.ini");

// Table sizes shared by both programs.
inline constexpr int kDayClassCount = 9;     // 0 Monday .. 6 Sunday, 7 holiday, 8 absence
inline constexpr int kPeriodCount = 8;
inline constexpr int kAutoProgramCount = 12;
inline constexpr int kManualProgramCount = 5;
inline constexpr int kTimedProgramCount = 20;
inline constexpr int kTimedEntryCount = 30;
inline constexpr int kHolidayClass = 7;
inline constexpr int kAbsenceClass = 8;

// The kinds of day as both programs name them to the operator.
inline const std::array<QString, kDayClassCount> kDayClassNames = {
    QStringLiteral("月曜日"), QStringLiteral("火曜日"), QStringLiteral("水曜日"),
    QStringLiteral("木曜日"), QStringLiteral("金曜日"), QStringLiteral("土曜日"),
    QStringLiteral("日曜日"), QStringLiteral("祝日"),   QStringLiteral("不在")};

// Sections.
inline const QString kStartEndTimes = QStringLiteral("起動終了時刻");
inline const QString kAutoPrograms = QStringLiteral("自動実行時プログラム");
inline const QString kManualPrograms = QStringLiteral("手動実行時プログラム");
inline const QString kAutoRunPlan = QStringLiteral("自動実行時プログラム実行予定");
inline const QString kTimedPrograms = QStringLiteral("時刻指定プログラム");
inline const QString kTimedRunPlan = QStringLiteral("時刻指定プログラム実行予定");
inline const QString kHolidayAbsence = QStringLiteral("休日不在");
inline const QString kStartupAdjust = QStringLiteral("起動時調整時間");
inline const QString kDayBoundary = QStringLiteral("一日の区切り");
inline const QString kNtpServers = QStringLiteral("NTPサーバー");
inline const QString kTray = QStringLiteral("タスクトレイ");
inline const QString kHolidays = QStringLiteral("祝日");
inline const QString kAbsences = QStringLiteral("不在");
inline const QString kNextStart = QStringLiteral("次回起動");
// How the PC is switched on again; a section the Windows programs do not read.
inline const QString kWakeMethod = QStringLiteral("起動方式");

// Keys with a fixed name.
inline const QString kPriorityKey = QStringLiteral("優先");          // in kHolidayAbsence
inline const QString kSecondsKey = QStringLiteral("時間");           // in kStartupAdjust
inline const QString kTimeKey = QStringLiteral("時刻");              // in kDayBoundary and kNextStart
inline const QString kTrayIconKey = QStringLiteral("アイコン表示");  // in kTray
inline const QString kWakeMethodKey = QStringLiteral("方式");         // in kWakeMethod
// Its values: the clock shift for the firmware's daily 00:00 power-on (the
// default), or the PC's RTC wake alarm.
inline const QString kWakeByClockShift = QStringLiteral("時計");
inline const QString kWakeByAlarm = QStringLiteral("アラーム");
// In kNextStart, read by the scheduler only: the true moment at which the PC is
// expected to be switched on ("yyyy/m/d h:mm"), and the last wake-up check's line.
inline const QString kWakeMomentKey = QStringLiteral("予定日時");
inline const QString kWakeResultKey = QStringLiteral("起動確認");
// In kNextStart, written by the scheduler only: how far the last power-off moved
// the clock (signed seconds) and the true local moment at which it did.
inline const QString kShiftSecondsKey = QStringLiteral("ずらし秒数");
inline const QString kShiftMomentKey = QStringLiteral("ずらし日時");
// In kNextStart, written by the scheduler only: the true local moment of the last
// power-off request. A clock that reads earlier at the next start was reset.
inline const QString kPowerOffMomentKey = QStringLiteral("停止日時");

// Keys built from a word and numbers.
inline QString StartEndKey(int start_or_end, int day_class, int period) {
  return QStringLiteral("%1-%2-%3").arg(start_or_end).arg(day_class).arg(period);
}
inline QString StartKey(int day_class, int period) { return StartEndKey(0, day_class, period); }
inline QString EndKey(int day_class, int period) { return StartEndKey(1, day_class, period); }
inline QString ProgramNameKey(int i) { return QStringLiteral("プログラム名%1").arg(i); }
inline QString ProgramPathKey(int i) { return QStringLiteral("パス%1").arg(i); }
inline QString ProgramDelayKey(int i) { return QStringLiteral("遅延%1").arg(i); }
inline QString AutoRunPlanKey(int program, int day_class, int period) {
  return QStringLiteral("%1-%2-%3").arg(program).arg(day_class).arg(period);
}
inline QString TimedStartKey(int day_class, int entry) {
  return QStringLiteral("開始時刻%1-%2").arg(day_class).arg(entry);
}
inline QString TimedNumberKey(int day_class, int entry) {
  return QStringLiteral("番号%1-%2").arg(day_class).arg(entry);
}
inline QString NtpServerKey(int i) { return QStringLiteral("サーバー%1").arg(i); }
inline QString DateListKey(int n) { return QStringLiteral("登録日%1").arg(n); }  // n from 1

}  // namespace zetrin::settings
