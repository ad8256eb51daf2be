/*
 * Copies texts from the settings image into the boxes, options and tables the editor shows, mostly
 * unconverted. The day start is turned from minutes into a clock text, and the priority and wake
 * options are derived from stored words whose raw text is handed back beside them. Timed entries
 * are first read as they stand; a separate pass, run after that, empties in memory those that
 * point at no program and returns their descriptions for a notice.
 */
#include "SettingsReading.h"

#include "PageChecks.h"

namespace zetrin::editor {

namespace s = settings;

bool ReadPage1Settings(const ProfileImage& image, Page1& page, QString& priority) {
  for (int st = 0; st < 2; ++st)
    for (int c = 0; c < s::kDayClassCount; ++c)
      for (int p = 0; p < s::kPeriodCount; ++p)
        page.Text1[TimeBoxIndex(st, c, p)] = image.Value(s::kStartEndTimes, s::StartEndKey(st, c, p));
  for (int i = 0; i < s::kAutoProgramCount; ++i) {
    page.Text3[i] = image.Value(s::kAutoPrograms, s::ProgramNameKey(i));
    page.Text4[i] = image.Value(s::kAutoPrograms, s::ProgramPathKey(i));
    page.Text5[i] = image.Value(s::kAutoPrograms, s::ProgramDelayKey(i));
  }
  for (int i = 0; i < s::kManualProgramCount; ++i) {
    page.Text6[i] = image.Value(s::kManualPrograms, s::ProgramNameKey(i));
    page.Text7[i] = image.Value(s::kManualPrograms, s::ProgramPathKey(i));
    page.Text8[i] = image.Value(s::kManualPrograms, s::ProgramDelayKey(i));
  }
  priority = image.Value(s::kHolidayAbsence, s::kPriorityKey);
  // A text that is neither leaves both options off, so an unset priority shows as no choice.
  page.Option1 = {priority == QLatin1String("1"), priority == QLatin1String("0")};

  const QString seconds = image.Value(s::kStartupAdjust, s::kSecondsKey);
  if (!seconds.isEmpty()) page.Text9 = seconds;

  const QString day_start = image.Value(s::kDayBoundary, s::kTimeKey);
  if (day_start.isEmpty()) {
    page.Text10 = QStringLiteral("0:00");
    return true;
  }
  // The file holds minutes, so 390 shows as "6:30". A text that gives no number fails the read
  // with the boxes above already filled and Text10 untouched.
  const auto minutes = Int16Value(day_start);
  if (!minutes) return false;
  page.Text10 = DayStartText(*minutes);
  return true;
}

void ReadPage1Options(const ProfileImage& image, Page1& page, QString& wake_method) {
  for (int i = 0; i < 2; ++i) page.Text2[i] = image.Value(s::kNtpServers, s::NtpServerKey(i));
  const QString tray = image.Value(s::kTray, s::kTrayIconKey);
  if (tray == QLatin1String("1")) page.Check1 = true;
  if (tray == QLatin1String("0")) page.Check1 = false;
  wake_method = image.Value(s::kWakeMethod, s::kWakeMethodKey);
  // Only the comparison is trimmed; wake_method keeps the raw text. An empty or unknown word
  // selects the first option, so exactly one of the two is on.
  const bool alarm = wake_method.trimmed() == s::kWakeByAlarm;
  page.Option2 = {!alarm, alarm};
}

void ReadAutoRunPlan(const ProfileImage& image, RunPlan& plan) {
  for (int i = 0; i < s::kAutoProgramCount; ++i)
    for (int c = 0; c < s::kDayClassCount; ++c)
      for (int p = 0; p < s::kPeriodCount; ++p)
        plan[PlanIndex(i, c, p)] = image.Value(s::kAutoRunPlan, s::AutoRunPlanKey(i, c, p));
}

void ReadTimedPrograms(const ProfileImage& image, ProgramTexts& names, ProgramTexts& paths) {
  for (int i = 0; i < s::kTimedProgramCount; ++i) {
    names[i] = image.Value(s::kTimedPrograms, s::ProgramNameKey(i));
    paths[i] = image.Value(s::kTimedPrograms, s::ProgramPathKey(i));
  }
}

void ReadTimedRuns(const ProfileImage& image, RunTable& times, RunTable& programs) {
  for (int c = 0; c < s::kDayClassCount; ++c)
    for (int n = 0; n < s::kTimedEntryCount; ++n) {
      times[RunIndex(c, n)] = image.Value(s::kTimedRunPlan, s::TimedStartKey(c, n));
      programs[RunIndex(c, n)] = image.Value(s::kTimedRunPlan, s::TimedNumberKey(c, n));
    }
}

QStringList ClearStrayTimedRuns(RunTable& times, RunTable& programs) {
  QStringList stray;
  for (int c = 0; c < s::kDayClassCount; ++c)
    for (int n = 0; n < s::kTimedEntryCount; ++n) {
      const int k = RunIndex(c, n);
      // An entry with a time but no number is not stray and stays as it is.
      if (programs[k].isEmpty()) continue;
      const auto number = Int16Value(programs[k]);
      // The file counts programs from 0, so with twenty programs 0 to 19 pass, while -1, 20 and a
      // text that is no number do not.
      if (number && *number >= 0 && *number < s::kTimedProgramCount) continue;
      // The file's own text goes in last, so that a "%1" inside it is not taken for a place to
      // fill.
      stray << QStringLiteral("%1の%2番目 (番号 %3)").arg(s::kDayClassNames[c]).arg(n + 1).arg(programs[k]);
      times[k].clear();
      programs[k].clear();
    }
  return stray;
}

QString StrayTimedRunsNotice(const QStringList& entries) {
  return QStringLiteral("時刻指定の予定に、1から20のプログラム番号を指していないものがあります。\n%1\n"
                        "これらは空として扱い、第2面を保存すると設定ファイルからも消えます。")
      .arg(entries.join(QLatin1Char('\n')));
}

QString WipeQuestion(int page) {
  // The single arg call fills both places of %1 with the page number.
  return QStringLiteral("第%1面のデータに不備があるようです。\n"
                        "  Yes = 第%1面のデータを消去します。再入力してください。\n"
                        "  No = プログラムを終了します。")
      .arg(page);
}

}  // namespace zetrin::editor
