#include "PageSaving.h"

#include "PageChecks.h"
#include "ProfileCodec.h"
#include "TimeText.h"

namespace zetrin::editor {

namespace s = settings;

namespace {

QString ProgramRowBox(const QString& list, int row, const QString& column) {
  return QStringLiteral("%1 %2行目の%3").arg(list).arg(row + 1).arg(column);
}

}  // namespace

NamedTexts StartPageTexts(const Page1& page) {
  NamedTexts boxes;
  for (int i = 0; i < 2; ++i) boxes.emplace_back(QStringLiteral("サーバー%1").arg(i + 1), page.Text2[i]);
  const QString autos = QStringLiteral("自動実行時プログラム");
  const QString manuals = QStringLiteral("手動実行時プログラム");
  for (int i = 0; i < s::kAutoProgramCount; ++i) {
    boxes.emplace_back(ProgramRowBox(autos, i, QStringLiteral("プログラム名")), page.Text3[i]);
    boxes.emplace_back(ProgramRowBox(autos, i, QStringLiteral("パス")), page.Text4[i]);
    boxes.emplace_back(ProgramRowBox(autos, i, QStringLiteral("遅延")), page.Text5[i]);
  }
  for (int i = 0; i < s::kManualProgramCount; ++i) {
    boxes.emplace_back(ProgramRowBox(manuals, i, QStringLiteral("プログラム名")), page.Text6[i]);
    boxes.emplace_back(ProgramRowBox(manuals, i, QStringLiteral("パス")), page.Text7[i]);
    boxes.emplace_back(ProgramRowBox(manuals, i, QStringLiteral("遅延")), page.Text8[i]);
  }
  for (int st = 0; st < 2; ++st)
    for (int c = 0; c < s::kDayClassCount; ++c)
      for (int p = 0; p < s::kPeriodCount; ++p)
        boxes.emplace_back(QStringLiteral("%1の%2%3").arg(s::kDayClassNames[c]).arg(p + 1).arg(
                               st == 0 ? QStringLiteral("番目の開始時刻") : QStringLiteral("番目の終了時刻")),
                           page.Text1[TimeBoxIndex(st, c, p)]);
  return boxes;
}

NamedTexts TimedPageTexts(const ProgramTexts& names, const ProgramTexts& paths, const RunTable& times) {
  NamedTexts boxes;
  for (int i = 0; i < s::kTimedProgramCount; ++i) {
    boxes.emplace_back(QStringLiteral("時刻指定プログラム %1番のプログラム名").arg(i + 1), names[i]);
    boxes.emplace_back(QStringLiteral("時刻指定プログラム %1番のパス").arg(i + 1), paths[i]);
  }
  for (int c = 0; c < s::kDayClassCount; ++c)
    for (int n = 0; n < s::kTimedEntryCount; ++n)
      boxes.emplace_back(QStringLiteral("%1の%2番目の開始時刻").arg(s::kDayClassNames[c]).arg(n + 1),
                         times[RunIndex(c, n)]);
  return boxes;
}

QString UnstorableTextFault(const NamedTexts& texts) {
  for (const auto& [box, text] : texts) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      const char16_t c = text[i].unicode();
      if (c == u'\r' || c == u'\n' || c == u'\0')
        return QStringLiteral("%1に改行などの制御文字が含まれています。1行の文字だけを記入してください。").arg(box);
    }
    if (const qsizetype at = FirstUnstorable(text); at >= 0) {
      const QString ch = text.mid(at, text[at].isHighSurrogate() ? 2 : 1);
      return QStringLiteral("%1の「%2」(U+%3) は設定ファイルに保存できない文字です。"
                            "別の文字に置き換えてください。")
          .arg(box, ch)
          .arg(ch.toUcs4().value(0), 4, 16, QLatin1Char('0'));
    }
    if (const qsizetype bytes = EncodeCp932(text).size(); bytes > kProfileValueMaxBytes)
      return QStringLiteral("%1が長すぎます (%2バイト)。設定ファイルに保存できるのは%3バイトまでです。")
          .arg(box)
          .arg(bytes)
          .arg(kProfileValueMaxBytes);
  }
  return {};
}

QString SaveFailedMessage(const Status& status) {
  return QStringLiteral("設定を保存できませんでした。入力した内容はそのまま残っています。\n%1").arg(status.error);
}

void AddTimetableChanges(ProfileBatch& batch, const Texts<kTimeBoxCount>& times,
                         const Texts<kTimeBoxCount>& saved) {
  for (int st = 0; st < 2; ++st)
    for (int c = 0; c < s::kDayClassCount; ++c)
      for (int p = 0; p < s::kPeriodCount; ++p) {
        const int k = TimeBoxIndex(st, c, p);
        if (times[k] != saved[k]) batch.SetValue(s::kStartEndTimes, s::StartEndKey(st, c, p), times[k]);
      }
}

void AddRunPlanChanges(ProfileBatch& batch, const RunPlan& plan, const RunPlan& saved) {
  for (int i = 0; i < s::kAutoProgramCount; ++i)
    for (int c = 0; c < s::kDayClassCount; ++c)
      for (int p = 0; p < s::kPeriodCount; ++p) {
        const int k = PlanIndex(i, c, p);
        if (plan[k] != saved[k]) batch.SetValue(s::kAutoRunPlan, s::AutoRunPlanKey(i, c, p), plan[k]);
      }
}

std::optional<QString> AddPriorityChange(ProfileBatch& batch, const std::array<bool, 2>& options,
                                         const QString& saved) {
  const std::array<bool, 2> loaded = {saved == QLatin1String("1"), saved == QLatin1String("0")};
  if (options == loaded) return std::nullopt;
  const QString priority = options[0] ? QStringLiteral("1") : options[1] ? QStringLiteral("0") : QString();
  if (priority.isEmpty())
    batch.DeleteKey(s::kHolidayAbsence, s::kPriorityKey);
  else
    batch.SetValue(s::kHolidayAbsence, s::kPriorityKey, priority);
  return priority;
}

void AddServerChanges(ProfileBatch& batch, const Texts<2>& servers, const Texts<2>& saved) {
  for (int i = 0; i < 2; ++i)
    if (servers[i] != saved[i]) batch.SetValue(s::kNtpServers, s::NtpServerKey(i), servers[i]);
}

// Anything but the alarm word is the clock shift, as the scheduler reads it.
std::optional<QString> AddWakeMethodChange(ProfileBatch& batch, const std::array<bool, 2>& options,
                                           const QString& saved) {
  const bool saved_alarm = saved.trimmed() == s::kWakeByAlarm;
  if (options[1] == saved_alarm) return std::nullopt;
  const QString wake_method = options[1] ? s::kWakeByAlarm : s::kWakeByClockShift;
  batch.SetValue(s::kWakeMethod, s::kWakeMethodKey, wake_method);
  return wake_method;
}

void AddAdjustAndDayStartChanges(ProfileBatch& batch, const Page1& page, const QString& saved_seconds,
                                 const QString& saved_day_start) {
  if (page.Text9 != saved_seconds)
    if (const auto seconds = Int16Value(page.Text9); seconds && *seconds >= 1)
      batch.SetValue(s::kStartupAdjust, s::kSecondsKey, QString::number(*seconds));
  if (page.Text10 != saved_day_start) {
    const auto day_start = ParseTimeOfDay(page.Text10);
    batch.SetValue(s::kDayBoundary, s::kTimeKey,
                   day_start ? QString::number(day_start->Hour() * 60 + day_start->Minute()) : QStringLiteral("0"));
  }
}

void AddTimedPageChanges(ProfileBatch& batch, const ProgramTexts& names, const ProgramTexts& paths,
                         const ProgramTexts& saved_names, const ProgramTexts& saved_paths,
                         const RunTable& times, const RunTable& programs, const RunTable& saved_times,
                         const RunTable& saved_programs) {
  for (int i = 0; i < s::kTimedProgramCount; ++i) {
    if (names[i] != saved_names[i]) batch.SetValue(s::kTimedPrograms, s::ProgramNameKey(i), names[i]);
    if (paths[i] != saved_paths[i]) batch.SetValue(s::kTimedPrograms, s::ProgramPathKey(i), paths[i]);
  }
  for (int c = 0; c < s::kDayClassCount; ++c)
    for (int n = 0; n < s::kTimedEntryCount; ++n) {
      const int k = RunIndex(c, n);
      if (times[k] != saved_times[k]) batch.SetValue(s::kTimedRunPlan, s::TimedStartKey(c, n), times[k]);
      if (programs[k] != saved_programs[k])
        batch.SetValue(s::kTimedRunPlan, s::TimedNumberKey(c, n), programs[k]);
    }
}

}  // namespace zetrin::editor
