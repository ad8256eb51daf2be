/*
 * Turns a failed request to a systemd service, or a wake alarm that did not take, into the
 * Japanese text the operator reads. ClassifyDbusError reduces a D-Bus error name to a Refusal, and
 * the caller passes that, with the original name and message, to the text function for the
 * operation that failed. Each text is a headline, a line break and one reason. Name and message
 * are printed only where no specific reason fits, so they should be passed along even after
 * classification.
 */
#include "ServiceRefusals.h"

#include <QStringList>

namespace zetrin::platform {
namespace {

// These strings may be built during static initialisation, whose order across source files is not
// fixed, so no other file's static initialiser should call the text functions.
const QString kTimedated = QStringLiteral("systemd-timedated（org.freedesktop.timedate1）");
const QString kLogind = QStringLiteral("systemd-logind（org.freedesktop.login1）");
const QString kSystemd = QStringLiteral("systemd（org.freedesktop.systemd1）");
const QString kWakeAlarmHead = QStringLiteral("起動アラームを設定できませんでした。\n");

// Leaves out the brackets when the service sent no message. The two-argument arg() fills both
// places in one pass, so a "%1" inside a service's message stays as it is.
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
  // NoReply and the timeouts only say that no answer came; the service may still have acted on the
  // request.
  static const QStringList kNoService = {
      QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
      QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
      QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
      QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
      QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
      QStringLiteral("org.freedesktop.DBus.Error.TimedOut"),
      QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
  };
  // Comparisons are exact and case-sensitive, and no name passes two of these tests, so their
  // order does not matter. Only the Spawn errors go by prefix:
  // "org.freedesktop.DBus.Error.Spawn.ServiceNotFound" gives kNoService.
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
  // An empty name ends up here too.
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
    // Listed instead of a default, so that a compiler with switch warnings points here when
    // Refusal gains a value.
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
    // Automatic time sync is timedated's error, so for a power-off it gets the general text with
    // the raw name.
    case Refusal::kAutomaticTimeSync:
    case Refusal::kOther:
      break;
  }
  return head + QStringLiteral("%1 がエラーを返しました: %2").arg(kLogind, OtherReason(name, message));
}

QString WakeAlarmFailureText(Refusal refusal, const QString& unit, const QString& name,
                             const QString& message) {
  // Tested by name before the switch, because ClassifyDbusError returns kOther for both and the
  // hint about the package would be lost.
  if (name == QLatin1String("org.freedesktop.systemd1.NoSuchUnit") ||
      name == QLatin1String("org.freedesktop.systemd1.LoadFailed")) {
    return kWakeAlarmHead +
           QStringLiteral("%1 にユニット %2 がありません: パッケージ zetrin が入っていないか古いままです。")
               .arg(kSystemd, unit);
  }
  switch (refusal) {
    case Refusal::kNotAuthorised:
      return kWakeAlarmHead +
             QStringLiteral("%1 が %2 の開始を拒否しました: この利用者には起動アラームを設定する権限がありません。")
                 .arg(kSystemd, unit);
    case Refusal::kNoService:
      return kWakeAlarmHead + NoServiceText(kSystemd);
    case Refusal::kAutomaticTimeSync:
    case Refusal::kInhibited:
    case Refusal::kInProgress:
    case Refusal::kOther:
      break;
  }
  return kWakeAlarmHead +
         QStringLiteral("%1 がエラーを返しました: %2").arg(kSystemd, OtherReason(name, message));
}

QString WakeAlarmJobFailureText(const QString& unit, const QString& result) {
  if (result.isEmpty()) {
    return kWakeAlarmHead + QStringLiteral("%1 が時間内に終わりませんでした。").arg(unit);
  }
  // The unit fills both %1 places, the statement and the journalctl command.
  return kWakeAlarmHead +
         QStringLiteral("%1 が失敗しました（結果: %2）。詳しくは journalctl -u %1 を見てください。")
             .arg(unit, result);
}

QString WakeAlarmReadBackText(const QString& path, const QDateTime& asked, const QString& read_back) {
  // Shown in local time to match the operator's clock: 22:30 UTC reads 07:30 the next day in
  // Japan. read_back is printed unconverted, and the caller decides whether the two differ.
  const QString wanted = asked.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
  if (read_back.isEmpty()) {
    return kWakeAlarmHead +
           QStringLiteral("設定後に %1 を読めませんでした（%2 に設定するはずでした）。").arg(path, wanted);
  }
  // The order is swapped from the text above: here %1 is the time and %2 the path.
  return kWakeAlarmHead +
         QStringLiteral("%1 に設定したはずが、%2 は「%3」を示しています。").arg(wanted, path, read_back);
}

QString NoWakeAlarmText(const QString& path) {
  return kWakeAlarmHead +
         QStringLiteral("この PC には起動アラームがありません（%1 を読めません）。").arg(path);
}

}  // namespace zetrin::platform
