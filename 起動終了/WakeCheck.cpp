#include "WakeCheck.h"

#include <algorithm>

#include "HistoryWords.h"
#include "ProfileFile.h"
#include "ProgramFolder.h"
#include "SettingsNames.h"
#include "TimeText.h"

namespace zetrin::scheduler {

namespace s = zetrin::settings;

WakeVerdict JudgeWake(const QString& recorded, const QDateTime& actual, int boot_kind, int grace_seconds) {
  using R = WakeVerdict::Result;
  WakeVerdict v;
  if (recorded.trimmed().isEmpty()) return v;
  const auto parsed = ParseDateTimeText(recorded);
  if (!parsed || !parsed->date || !parsed->time) {
    v.result = R::kInvalid;
    v.why = QStringLiteral("日時として読み取れません");
    return v;
  }
  const TimeOfDay t = *parsed->time;
  v.expected = QDateTime(*parsed->date, QTime(t.Hour(), t.Minute(), t.Second()));
  // A clock that was wrong at the power-off wrote a moment that says nothing of
  // this start: told in the history, never as a missed wake-up.
  const qint64 ahead = actual.secsTo(v.expected);
  if (!v.expected.isValid()) {
    v.result = R::kInvalid;
    v.why = QStringLiteral("日時として読み取れません");
  } else if (ahead > static_cast<qint64>(kWakeRecordFutureDays) * 86400) {
    v.result = R::kInvalid;
    v.why = QStringLiteral("%1日以上先の日時です").arg(kWakeRecordFutureDays);
  } else if (-ahead > static_cast<qint64>(kWakeRecordPastDays) * 86400) {
    v.result = R::kInvalid;
    v.why = QStringLiteral("%1日以上前の日時です").arg(kWakeRecordPastDays);
  } else if (boot_kind == 1 && ahead > grace_seconds) {
    v.result = R::kHop;
  } else if (boot_kind == 1) {
    v.result = R::kConfirmed;
  } else if (ahead >= 0) {
    v.result = R::kEarly;
  } else if (-ahead <= grace_seconds) {
    v.result = R::kUnsure;
  } else {
    v.result = R::kMissed;
  }
  return v;
}

QString WakeCheckLine(const WakeVerdict& v, const QDateTime& actual) {
  using R = WakeVerdict::Result;
  // Short enough for one line of the panel; the history has the whole story.
  const auto short_moment = [](const QDateTime& t) {
    return QStringLiteral("%1/%2 %3").arg(t.date().month()).arg(t.date().day()).arg(FormatHMM(TimeOfDay::FromQTime(t.time())));
  };
  const QString expected = v.expected.isValid() ? short_moment(v.expected) : QString();
  const QString at = FormatHMM(TimeOfDay::FromQTime(actual.time()));
  switch (v.result) {
    case R::kConfirmed: return QStringLiteral("起動確認: %1 自動起動 OK").arg(expected);
    case R::kMissed:
      return QStringLiteral("起動確認: %1 起動せず (%2 手動)")
          .arg(expected, actual.date() == v.expected.date() ? at : short_moment(actual));
    case R::kEarly: return QStringLiteral("起動確認: %1 の前に手動 (%2)").arg(expected, at);
    case R::kUnsure: return QStringLiteral("起動確認: %1 の直後に手動 (%2)").arg(expected, at);
    case R::kInvalid: return QStringLiteral("起動確認: 予定日時の記録が不正");
    case R::kHop: return QStringLiteral("起動確認: %1 に向けた途中の起動 (%2)").arg(expected, short_moment(actual));
    case R::kNoRecord: break;
  }
  return QString();
}

QString CheckRecordedWake(Platform& platform, const QString& settings_path, int boot_kind, int adjust_seconds) {
  using R = WakeVerdict::Result;
  const ProfileImage image = ProfileImage::ReadFile(settings_path);
  const QString recorded = image.Value(s::kNextStart, s::kWakeMomentKey);
  // The start is the synced clock now; the start-up wait and a slow boot put a PC
  // the firmware did switch on a little after the moment, so a start by hand just
  // after it is not told as a miss.
  const QDateTime actual = platform.Clock().LocalNow();
  const int grace = std::max(0, adjust_seconds) + kWakeGraceSeconds;
  const WakeVerdict v = JudgeWake(recorded, actual, boot_kind, grace);

  static const char* const kWords[] = {"no-record", "confirmed", "missed", "early", "invalid", "unsure", "hop"};
  const QString word = QString::fromLatin1(kWords[static_cast<int>(v.result)]);
  const QString expected_text = v.expected.isValid() ? DateAndTime(v.expected) : recorded;
  QString message;
  switch (v.result) {
    case R::kNoRecord: message = QStringLiteral("起動予定の記録はありません"); break;
    case R::kConfirmed: message = QStringLiteral("予定 %1 の自動起動を確認しました").arg(expected_text); break;
    case R::kMissed:
      message = QStringLiteral("予定 %1 の自動起動がありませんでした。%2 に手動で起動されました")
                    .arg(expected_text, DateAndTime(actual));
      break;
    case R::kEarly:
      message = QStringLiteral("予定 %1 より前に手動で起動されました").arg(expected_text);
      break;
    case R::kUnsure:
      message = QStringLiteral("予定 %1 の直後に手動で起動されました").arg(expected_text);
      break;
    case R::kInvalid:
      message = QStringLiteral("起動予定の記録「%1」は使えません: %2").arg(recorded, v.why);
      break;
    case R::kHop:
      message = QStringLiteral("予定 %1 の自動起動より前の日に、ファームウェアが電源を入れました (%2)")
                    .arg(expected_text, DateAndTime(actual));
      break;
  }
  HistoryEvent e = Event("wake-check", message,
                         v.result == R::kMissed || v.result == R::kInvalid ? HistoryEvent::kWarning
                                                                           : HistoryEvent::kInfo);
  e.Field("ZETRIN_RESULT", word)
      .Field("ZETRIN_EXPECTED", v.expected.isValid() ? IsoLocal(v.expected) : QString())
      .Field("ZETRIN_ACTUAL", IsoLocal(actual))
      .Field("ZETRIN_BOOT_KIND", BootKindWord(boot_kind));
  if (v.result == R::kInvalid) e.Field("ZETRIN_FOUND", recorded);
  platform.History().Record(e);

  if (v.result == R::kNoRecord) return image.Value(s::kNextStart, s::kWakeResultKey);
  const QString line = WakeCheckLine(v, actual);
  // The record is used once: a later start the same day (the editor's restart)
  // must not tell the same miss again. A hop leaves it for the start it leads to.
  ProfileBatch batch;
  if (v.result != R::kHop) batch.DeleteKey(s::kNextStart, s::kWakeMomentKey);
  batch.SetValue(s::kNextStart, s::kWakeResultKey, line);
  NoteWriteFailure(platform.History(), batch.ApplyTo(settings_path), settings_path, s::kNextStart,
                   s::kWakeResultKey);

  if (v.result == R::kMissed) {
    platform.Notifications().Notify(
        kSchedulerTitle,
        QStringLiteral("予定の自動起動がありませんでした。\n"
                       "予定: %1\n実際の起動: %2 (手動)\n"
                       "確認してください: ファームウェアの毎日 0:00 の電源オン設定、"
                       "ハードウェア時計が現地時刻であること、時計用の電池")
            .arg(expected_text, DateAndTime(actual)));
  }
  return line;
}

}  // namespace zetrin::scheduler
