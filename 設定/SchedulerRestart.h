#pragma once

// Zetrin再起動 behind page 1: a running scheduler is asked to load the settings
// again; one is started only when none runs (or the one asked ended meanwhile),
// and only said to be started once it holds the single-copy name. The answer
// is the one message that says which happened, or why neither did.

#include <QString>

#include "Platform.h"

namespace zetrin::editor {

// What Zetrin再起動 tells.
inline const QString kReloadedMessage =
    QStringLiteral("動作中のZetrin起動終了に設定を読み込み直させました。");
inline const QString kStartedMessage =
    QStringLiteral("Zetrin起動終了は動作していなかったので、起動しました。");
// The scheduler that ran when the button was pressed ended before it took the
// request (it was already on its way out): saying it had not run would deny
// what the user saw on the screen.
inline const QString kEndedMeanwhileMessage =
    QStringLiteral("Zetrin起動終了は設定を読み込み直す前に終了したので、起動し直しました。");
// It held the request (as it does through the end-of-day countdown) and then
// ended: it has most likely switched the PC off, and a new copy would set the
// shifted clock back and run the manual list on a PC that is going down.
inline const QString kEndedAfterHoldingMessage = QStringLiteral(
    "Zetrin起動終了は設定を読み込み直す前に、終了時刻のカウントダウンのあとで終了しました。"
    "電源を切っているところかもしれないため、起動し直していません。設定は保存してあり、次の起動から使われます。");
inline const QString kReloadFailedMessage =
    QStringLiteral("動作中のZetrin起動終了は設定を読み込み直せませんでした。");
inline const QString kNoAnswerMessage = QStringLiteral(
    "動作中のZetrin起動終了が応答しません。設定は読み込まれず、起動もしていません。");
inline const QString kStillEndingMessage = QStringLiteral(
    "Zetrin起動終了が終了しきらないため、起動しませんでした。しばらくしてからもう一度押してください。");
inline const QString kStartEndedMessage =
    QStringLiteral("Zetrin起動終了を起動しましたが、すぐに終了しました。");

// How long the reload is waited for (the scheduler waits out a countdown), a
// scheduler that is ending to let go of its name, and a started one to take it;
// a reload answered later than held_ms was held by the scheduler.
struct RestartTimeouts {
  int reload_ms = 60000;
  int release_ms = 10000;
  int claim_ms = 15000;
  int held_ms = 2000;
};

// folder: the editor's own folder, which holds the scheduler.
QString RestartOrReloadScheduler(Platform& platform, const QString& folder, const RestartTimeouts& timeouts);

}  // namespace zetrin::editor
