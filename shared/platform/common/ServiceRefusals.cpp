#include "ServiceRefusals.h"

#include <QStringList>

namespace zetrin::platform {
namespace {

const QString kTimedated = QStringLiteral("systemd-timedated（org.freedesktop.timedate1）");
const QString kLogind = QStringLiteral("systemd-logind（org.freedesktop.login1）");

QString OtherReason(const QString& name, const QString& message) {
  if (message.isEmpty()) return name;
  return QStringLiteral("%1（%2）").arg(name, message);
}

QString NoServiceText(const QString& service) {
  return QStringLiteral("%1 に接続できません: サービスがないか、応答がありません。").arg(service);
}

}  // namespace

Refusal ClassifyDbusError(const QString& name) {
  static const QStringList kNotAuthorised = {
      QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
      QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"),
      QStringLiteral("org.freedesktop.PolicyKit1.Error.NotAuthorized"),
  };
  static const QStringList kNoService = {
      QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
      QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
      QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
      QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
      QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
      QStringLiteral("org.freedesktop.DBus.Error.TimedOut"),
      QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
  };
  if (kNotAuthorised.contains(name)) return Refusal::kNotAuthorised;
  if (name == QLatin1String("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"))
    return Refusal::kAutomaticTimeSync;
  if (name == QLatin1String("org.freedesktop.login1.BlockedByInhibitorLock"))
    return Refusal::kInhibited;
  if (name == QLatin1String("org.freedesktop.login1.OperationInProgress"))
    return Refusal::kInProgress;
  // The bus daemon's activation errors all mean the service cannot be had.
  if (kNoService.contains(name) || name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
    return Refusal::kNoService;
  return Refusal::kOther;
}

QString SetTimeFailureText(Refusal refusal, const QString& name, const QString& message) {
  const QString head = QStringLiteral("時刻を設定できませんでした。\n");
  switch (refusal) {
    case Refusal::kNotAuthorised:
      return head + QStringLiteral("%1 が拒否しました: この利用者には時刻を設定する権限がありません。")
                        .arg(kTimedated);
    case Refusal::kAutomaticTimeSync:
      return head +
             QStringLiteral("%1 が拒否しました: 自動時刻同期（NTP）が有効です。"
                            "timedatectl set-ntp false で無効にしてください。")
                 .arg(kTimedated);
    case Refusal::kNoService:
      return head + NoServiceText(kTimedated);
    case Refusal::kInhibited:
    case Refusal::kInProgress:
    case Refusal::kOther:
      break;
  }
  return head + QStringLiteral("%1 がエラーを返しました: %2").arg(kTimedated, OtherReason(name, message));
}

QString PowerOffFailureText(Refusal refusal, const QString& name, const QString& message) {
  const QString head = QStringLiteral("電源を切れませんでした。\n");
  switch (refusal) {
    case Refusal::kNotAuthorised:
      return head + QStringLiteral("%1 が拒否しました: この利用者には電源を切る権限がありません。")
                        .arg(kLogind);
    case Refusal::kInhibited:
      return head +
             QStringLiteral("%1 が拒否しました: 電源を切ることを止めているプログラムがあります（抑止ロック）。")
                 .arg(kLogind);
    case Refusal::kInProgress:
      return head + QStringLiteral("%1 が拒否しました: 別の電源操作が進行中です。").arg(kLogind);
    case Refusal::kNoService:
      return head + NoServiceText(kLogind);
    case Refusal::kAutomaticTimeSync:
    case Refusal::kOther:
      break;
  }
  return head + QStringLiteral("%1 がエラーを返しました: %2").arg(kLogind, OtherReason(name, message));
}

}  // namespace zetrin::platform
