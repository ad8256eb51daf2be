/*
 * Checks a settings image without opening the editor's pages and gathers what it finds as faults
 * and warnings. The image is first tested value by value, which can name the exact section and
 * key, and then searched for sections and keys the editor does not know. Only when this has
 * brought up no real fault are the pages' own load and check routines run on the same image, and
 * their messages added. How the file is encoded is examined by a separate function that the
 * timetable check does not call.
 */
#include "TimetableCheck.h"

#include <algorithm>
#include <array>

#include "DateListEditing.h"
#include "EntryText.h"
#include "PageChecks.h"
#include "ServerHosts.h"
#include "SettingsNames.h"
#include "SettingsReading.h"
#include "TimeText.h"
#include "TimetableKeys.h"

namespace zetrin::editor {

namespace s = settings;

namespace {

constexpr int kDays = s::kDayClassCount;
constexpr int kPeriods = s::kPeriodCount;

// What the pages would tell of the timetable loaded into them, in the order
// they tell it: the notices of the load, then page 1's and page 2's checks. A
// page 1 that cannot load is put as the question whether to wipe it, answered
// No, so that nothing is wiped and nothing is checked.
std::vector<CheckMessage> PageMessages(const ProfileImage& image, QDate today) {
  // Filled in the order the editor's data depends on: page 1 has to load before anything else is
  // read, and its times and day start are needed again for page 2's last check.
  Page1 page;
  QString priority;
  if (!ReadPage1Settings(image, page, priority))
    return {{WipeQuestion(1), false}};
  QString wake_method;
  ReadPage1Options(image, page, wake_method);
  ProgramTexts names, paths;
  ReadTimedPrograms(image, names, paths);
  RunTable times, programs;
  ReadTimedRuns(image, times, programs);

  std::vector<CheckMessage> told;
  // Has to come before the checks of the timed entries below: the stray ones are emptied here, so
  // they are told once, as a notice, and the later checks see them as empty.
  if (const QStringList stray = ClearStrayTimedRuns(times, programs); !stray.isEmpty())
    told.push_back({StrayTimedRunsNotice(stray), false});
  for (const QString& section : {s::kHolidays, s::kAbsences})
    if (const LoadedDateList list = LoadDateList(image, section, today); !list.not_dates.isEmpty())
      told.push_back({NotDatesNotice(section, list.not_dates), false});
  // The empty resolver keeps this check off the network: two servers count as one host only by
  // their written names or addresses.
  const std::vector<CheckMessage> page1 =
      CheckStartPage(page, [](const QString& a, const QString& b) { return SameServerHost(a, b, {}); });
  told.insert(told.end(), page1.begin(), page1.end());
  // The question about runs while the PC is off is put only when the entries themselves have no
  // fault, and it is measured against page 1's times and day start.
  if (const QString fault = FirstTimedRunFault(times, programs, names, paths); !fault.isEmpty()) {
    told.push_back({fault, false});
  } else if (const QStringList off = TimedRunsWhilePcOff(times, page.Text1, DayStartOf(page.Text10)); !off.isEmpty()) {
    told.push_back({PcOffQuestion(off), false});
  }
  return told;
}

// The value-by-value checks; faults in the order the pages make them.
void CheckValues(const ProfileImage& im, std::vector<TimetableFault>& faults) {
  // Everything reported through this is a real fault, which later keeps the pages' messages out;
  // warnings are pushed directly instead.
  auto fault = [&](const QString& section, const QString& key, const QString& value, const QString& problem) {
    faults.push_back({section, key, value, problem, false});
  };
  static const std::array<QString, kDays> labels = {
      QStringLiteral("月曜"), QStringLiteral("火曜"), QStringLiteral("水曜"), QStringLiteral("木曜"),
      QStringLiteral("金曜"), QStringLiteral("土曜"), QStringLiteral("日曜"), QStringLiteral("祝日"),
      QStringLiteral("不在")};

  // Page 1: the weekly times.
  for (int c = 0; c < kDays; ++c) {
    // Stays true only if no start and no end of this day class has any text; a single filled box,
    // even one that is no time, is enough to clear it.
    bool all_empty = true;
    for (int st = 0; st < 2; ++st)
      for (int p = 0; p < kPeriods; ++p) all_empty = all_empty && im.Value(s::kStartEndTimes, s::StartEndKey(st, c, p)).isEmpty();
    // The key shown is a range and not a key of the file: for c = 2 it reads "0-2-0..1-2-7",
    // covering starts (0) and ends (1). The closing 7 is fixed text and does not follow kPeriods.
    if (all_empty)
      fault(s::kStartEndTimes, QStringLiteral("0-%1-0..1-%1-7").arg(c), QString(),
            s::kDayClassNames[c] + QStringLiteral("に起動も終了もありません。1日1回は起動または終了してください。"));
    // Periods are the outer loop, so the start and the end of one period are reported next to each
    // other.
    for (int p = 0; p < kPeriods; ++p)
      for (int st = 0; st < 2; ++st) {
        const QString key = s::StartEndKey(st, c, p);
        const QString v = im.Value(s::kStartEndTimes, key);
        // An empty box is no fault. The test for a one-digit minute, as in "6:5", comes second
        // because its message dereferences the parsed time, which a text that is no time would not
        // give; it is a warning, since the value can still be read.
        if (!v.isEmpty() && !IsDateOrTime(v))
          fault(s::kStartEndTimes, key, v,
                QStringLiteral("時刻と認識できない形式です（%1 %2番目の%3）")
                    .arg(labels[c]).arg(p + 1).arg(st == 0 ? QStringLiteral("開始") : QStringLiteral("終了")));
        else if (!v.isEmpty() && HasOneDigitMinute(v))
          faults.push_back({s::kStartEndTimes, key, v,
                            QStringLiteral("分が1桁です。両プログラムは %1 と読みます。編集ソフトの欄では2桁で記入してください")
                                .arg(FormatHMM(*ParseTimeOfDay(v))),
                            true});
      }
  }
  // Page 1: the servers, the program rows, the adjust seconds, the priority, the day start.
  for (int i = 0; i < 2; ++i)
    if (im.Value(s::kNtpServers, s::NtpServerKey(i)).isEmpty())
      fault(s::kNtpServers, s::NtpServerKey(i), QString(), QStringLiteral("サーバー%1を記入してください").arg(i + 1));
  // A row is either unused or complete. With name and path filled and the delay empty, one of
  // three keys is missing and the fault names it; with all three missing the row counts as unused.
  // Two missing keys share one fault, joined by a comma.
  auto rows = [&](const QString& section, int count, const QString& problem) {
    for (int i = 0; i < count; ++i) {
      const QStringList keys = {s::ProgramNameKey(i), s::ProgramPathKey(i), s::ProgramDelayKey(i)};
      QStringList missing;
      for (const QString& k : keys)
        if (im.Value(section, k).isEmpty()) missing << k;
      if (!missing.isEmpty() && missing.size() != keys.size())
        fault(section, missing.join(QLatin1Char(',')), QString(), problem.arg(i + 1));
    }
  };
  rows(s::kAutoPrograms, s::kAutoProgramCount, QStringLiteral("自動起動時のプログラム%1行目に記入漏れがあります"));
  rows(s::kManualPrograms, s::kManualProgramCount, QStringLiteral("手動起動時のプログラム%1行目に記入漏れがあります"));
  // A second pass over both lists, so the gaps in either list are reported before the first bad
  // delay.
  for (const auto& [section, count] : {std::pair{s::kAutoPrograms, s::kAutoProgramCount},
                                       std::pair{s::kManualPrograms, s::kManualProgramCount}})
    for (int i = 0; i < count; ++i) {
      const QString delay = im.Value(section, s::ProgramDelayKey(i));
      if (const QString f = DelayFault(section, i, delay); !f.isEmpty()) fault(section, s::ProgramDelayKey(i), delay, f);
    }
  const QString adjust = im.Value(s::kStartupAdjust, s::kSecondsKey);
  if (const QString problem = AdjustSecondsFault(adjust); !problem.isEmpty())
    fault(s::kStartupAdjust, s::kSecondsKey, adjust, problem);
  // Unlike the day start and the wake method below, this value may not be empty: neither option
  // would be selected on page 1.
  const QString priority = im.Value(s::kHolidayAbsence, s::kPriorityKey);
  if (priority != QLatin1String("0") && priority != QLatin1String("1"))
    fault(s::kHolidayAbsence, s::kPriorityKey, priority,
          QStringLiteral("休日と不在の優先順位を設定してください（1: 土日祝日優先, 0: 不在優先）"));
  // Empty is allowed and shows as "0:00". Any other text that Int16Value rejects would also make
  // ReadPage1Settings fail, so it is reported here by its key and the pages' checks are not run.
  const QString boundary = im.Value(s::kDayBoundary, s::kTimeKey);
  if (!boundary.isEmpty() && !Int16Value(boundary))
    fault(s::kDayBoundary, s::kTimeKey, boundary, QStringLiteral("1日の開始時刻は分を表す整数で記入してください"));

  // Empty is allowed here because ReadPage1Options then selects the clock method.
  const QString wake = im.Value(s::kWakeMethod, s::kWakeMethodKey);
  if (!wake.isEmpty() && wake != QStringLiteral("時計") && wake != QStringLiteral("アラーム"))
    fault(s::kWakeMethod, s::kWakeMethodKey, wake, QStringLiteral("起動の方法は「時計」か「アラーム」です"));

  // Page 2: the run entries and the programs.
  for (int c = 0; c < kDays; ++c)
    for (int n = 0; n < s::kTimedEntryCount; ++n) {
      const QString tk = s::TimedStartKey(c, n), nk = s::TimedNumberKey(c, n);
      const QString t = im.Value(s::kTimedRunPlan, tk), no = im.Value(s::kTimedRunPlan, nk);
      // True when exactly one of the two is filled. A time without a number is reported under the
      // number's key, and the reverse under the time's key. The entry is then left, so a
      // half-filled one yields a single fault.
      if (t.isEmpty() != no.isEmpty()) {
        fault(s::kTimedRunPlan, t.isEmpty() ? tk : nk, QString(),
              s::kDayClassNames[c] + QStringLiteral("のプログラム設定に記入漏れがあります"));
        continue;
      }
      if (!t.isEmpty() && !IsDateOrTime(t))
        fault(s::kTimedRunPlan, tk, t, kTimeFormatMessage);
      // Both texts are filled from here on. A bad time does not stop this test, so one entry can
      // yield two faults.
      if (!no.isEmpty()) {
        const auto k = Int16Value(no);
        // The order matters: the number is used to build a key only after it is known to exist and
        // to lie in range. The file counts from 0 and the message from 1, so a stored 4 without a
        // program name is told as program 5.
        if (!k || *k < 0 || *k >= s::kTimedProgramCount)
          fault(s::kTimedRunPlan, nk, no, QStringLiteral("プログラム番号は0から19までです（画面では1から20）"));
        else if (im.Value(s::kTimedPrograms, s::ProgramNameKey(*k)).isEmpty())
          fault(s::kTimedRunPlan, nk, no, QStringLiteral("プログラム番号が相違しています（%1番のプログラムがありません）").arg(*k + 1));
      }
    }
  // Name and path go together: both empty is an unused program, one empty is a fault under the key
  // of the empty one.
  for (int i = 0; i < s::kTimedProgramCount; ++i) {
    const QString name = im.Value(s::kTimedPrograms, s::ProgramNameKey(i));
    const QString path = im.Value(s::kTimedPrograms, s::ProgramPathKey(i));
    if (name.isEmpty() != path.isEmpty())
      fault(s::kTimedPrograms, name.isEmpty() ? s::ProgramNameKey(i) : s::ProgramPathKey(i), QString(),
            QString::number(i + 1) + QStringLiteral("番のプログラムに記入漏れがあります"));
  }

  // Page 3: every line of the two lists is a date.
  for (const QString& section : {s::kHolidays, s::kAbsences})
    for (const QString& line : im.SectionLines(section)) {
      // Goes through the section's lines instead of asking for expected keys, so the date is
      // tested whatever its key is called.
      const QString v = ValueOf(line).trimmed();
      if (!ParseDate(v))
        fault(section, KeyOf(line), v, QStringLiteral("年月日をyyyy/m/dの形式で記入してください"));
    }
}

}  // namespace

QString TimetableFault::Line() const {
  QString where = section.isEmpty() ? QString() : QStringLiteral("[%1]").arg(section);
  if (line > 0) where += (where.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("%1行目").arg(line);
  if (!key.isEmpty()) where += QLatin1Char(' ') + ShownText(key);
  const QString shown = value.isEmpty() ? QStringLiteral("（空）") : QStringLiteral("\"%1\"").arg(ShownText(value));
  // A fault of a whole line, a section or the whole file has no value to show.
  const bool of_lines = section.isEmpty() || (key.isEmpty() && value.isEmpty());
  QString text = warning ? QStringLiteral("警告: ") : QString();
  if (!where.isEmpty()) text += where + (of_lines ? QString() : QStringLiteral(" = ") + shown) + QStringLiteral(": ");
  return text + problem;
}

std::vector<TimetableFault> CheckSourceBytes(const ProfileImage& image, bool settings_file) {
  std::vector<TimetableFault> faults;
  const ProfileSource& source = image.Source();
  // Section, key and value stay empty, which makes Line() show the line number without a value.
  const auto add = [&](int line, const QString& problem, bool warning) {
    TimetableFault f;
    f.problem = problem;
    f.warning = warning;
    f.line = line;
    faults.push_back(f);
  };
  // The mark and the UTF-8 encoding are told only for a settings file, and as warnings. The two
  // findings about single lines below apply to any image and are faults.
  if (source.byte_order_mark && settings_file)
    add(1, QStringLiteral("先頭に BOM（0xEF 0xBB 0xBF）があります。両プログラムとも読み飛ばし、次の保存で取り除きます"), true);
  if (source.utf8 && settings_file)
    add(0, QStringLiteral("UTF-8 で書かれています。両プログラムともこのまま読み、最初の保存でファイル全体を CP932 で書き直します"), true);
  for (int line : source.unstorable_lines)
    add(line, QStringLiteral("CP932 にない文字があります。CP932 で書き直すと失われるため、両プログラムともこのファイルに保存できません"), false);
  for (int line : image.Utf8Lines())
    add(line, QStringLiteral("この行は UTF-8 で、ほかの行は CP932 です。両プログラムはこの行を文字化けして読みます。ファイル全体を一つの文字コードで保存してください"), false);
  return faults;
}

std::vector<TimetableFault> CheckTimetable(const ProfileImage& image, Platform& platform) {
  std::vector<TimetableFault> faults;
  CheckValues(image, faults);

  // Keys the editor does not know: kept by an apply, but worth a word.
  const QByteArray bytes = image.Bytes();
  for (const QString& section : SectionNames(bytes)) {
    // Sections that are to be left alone get no warning, neither for themselves nor for their
    // keys.
    if (IsLeftAlone(section)) continue;
    const bool known_section = IsKeyedSection(section) || IsDateSection(section);
    // One warning covers an unknown section; going on to its lines would add another for each key
    // in it.
    if (!known_section) {
      faults.push_back({section, QString(), QString(),
                        QStringLiteral("編集ソフトの知らないセクションです（そのまま配布します）"), true});
      continue;
    }
    for (const QString& line : image.SectionLines(section)) {
      const QString key = KeyOf(line);
      if (!key.isEmpty() && !IsKnownKey(section, key))
        faults.push_back({section, key, ValueOf(line),
                          QStringLiteral("編集ソフトの知らないキーです（そのまま配布します）"), true});
    }
  }

  // Only what the list above did not already find: the pages' texts say less.
  const bool found = std::any_of(faults.begin(), faults.end(), [](const auto& f) { return !f.warning; });
  // Warnings alone do not hold the pages' messages back. Each message takes a heading in place of
  // a section name and has its line breaks turned into spaces, so that it fits the one-line form
  // of a fault. Today's date is passed on for loading the date lists.
  if (!found) {
    for (const CheckMessage& told : PageMessages(image, platform.Clock().LocalNow().date()))
      faults.push_back({QStringLiteral("編集ソフトの確認"), QString(), QString(),
                        QString(told.text).replace(QLatin1Char('\n'), QLatin1Char(' ')), told.warning});
  }
  return faults;
}

}  // namespace zetrin::editor
