#pragma once

// What the operator interface shows, worked out from the module's values with
// every input explicit, so the tray, the panel and the tests share one source.

#include <QDate>
#include <QDateTime>
#include <QString>

#include "Status.h"
#include "TimeText.h"

namespace zetrin::scheduler {

inline const QString kNotLoadedMessage =
    QStringLiteral("データの読込が完了していません。しばらくお待ちください。");
inline const QString kAbsenceRefusedMessage =
    QStringLiteral("土日祝日優先となっているため、不在に変更できません。\n"
                   "設定を不在優先に変更してからもう一度操作してください。");
inline const QString kTimerStoppedText = QStringLiteral("停止中");
inline const QString kNoWakeCheckText = QStringLiteral("起動確認: 記録なし");
// The tray's tooltip while the timer is stopped, and how it starts again.
inline const QString kTimerStoppedTooltip =
    QStringLiteral("停止中（終了時刻の変更か再読込で再開）");
// Marks a time the operator typed on the panel, in the tooltip.
inline const QString kTypedMark = QStringLiteral("（入力）");
inline const QString kTimerStoppedMessage =
    QStringLiteral("タイマーを停止しました。終了時刻のシャットダウンも時刻指定のプログラムも動きません。\n"
                   "終了時刻を変更するか再読込すると再開します（プログラムを起動し直しても再開します）。");
inline const QString kOperatorTimesDroppedMessage =
    QStringLiteral("入力した終了時刻・次回起動時刻を取り消し、設定どおりの予定に戻しました。");
inline const QString kEndTomorrowPrefix = QStringLiteral("明日  ");
inline const QString kStartTomorrowPrefix = QStringLiteral("明日　");

// The tooltip of the tray icon: the start first when it comes before the end
// of the same day, the end first otherwise. When the times do not tell an
// order (equal, or now exactly at the start) the previous text stays.
QString TrayTooltipText(TimeOfDay now, TimeOfDay today_end, TimeOfDay next_start,
                        const QString& previous);

// The same with the plan's dated moments. A time of day alone reads as today or
// tomorrow, so a moment further off carries its date; an invalid moment (none
// found) is its time of day, 23:59.
QString TrayTooltipText(const QDateTime& now, const QDateTime& today_end, const QDateTime& next_start,
                        const QString& previous);
// "h:mm" for a moment today or tomorrow, "yyyy/m/d h:mm" for one further off,
// time alone when at is invalid.
QString MomentText(const QDateTime& at, TimeOfDay time, const QDateTime& now);

// "月曜日" .. "不在" for a class 0..8; empty for anything else.
QString DayClassText(int day_class);
// Label7 of the panel. A current class outside 0..8 keeps the previous text;
// before the day boundary the coming day's kind is appended.
QString DayClassLabelText(int current_class, int next_class, TimeOfDay now, TimeOfDay boundary,
                          const QString& previous);

// Label3 and Label4: "h:mm", marked when the time has already passed today.
QString EndTimeLabelText(TimeOfDay now, TimeOfDay today_end);
QString NextStartLabelText(TimeOfDay now, TimeOfDay next_start);
// With the dated moments: "明日" for tomorrow's, the date for one further off.
QString EndTimeLabelText(const QDateTime& now, const QDateTime& today_end);
QString NextStartLabelText(const QDateTime& now, const QDateTime& next_start);

// The absence toggle only makes sense once the working day has begun.
inline bool AbsenceToggleEnabled(TimeOfDay now, TimeOfDay boundary) { return now > boundary; }

enum class AbsenceToggleResult {
  kMadeNormal,   // today's entry was looked for in the absence list (and removed if found)
  kMadeAbsent,   // today is (now) listed as an absence day
  kRefused,      // weekend or holiday under weekend-first priority: nothing changed
  kUnchanged,    // before the boundary, or an unknown priority
};

// Switches today between a normal and an absence day in the "不在" list of the
// settings file at path. Refusal is reported, not shown: the caller talks to
// the operator.
// A write that fails leaves *write_status failed, with the reason (given or not,
// the file keeps what it held).
AbsenceToggleResult ToggleAbsence(const QString& settings_path, const QDate& today, TimeOfDay now,
                                  TimeOfDay boundary, int current_class,
                                  const QString& absence_priority, Status* write_status = nullptr);

// Text typed into the panel's time boxes that the parser does not take.
QString NotATimeMessage(const QString& typed);
// A next start typed that equals the end, and the other way round.
QString NextStartEqualsEndMessage(TimeOfDay end);
QString EndEqualsNextStartMessage(TimeOfDay next_start);

}  // namespace zetrin::scheduler
