#include "TimetableCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <array>

#include "DateListEditing.h"
#include "EntryText.h"
#include "PageChecks.h"
#include "ServerHosts.h"
#include "SettingsReading.h"
#include "SettingsNames.h"
#include "TimeText.h"

namespace zetrin::editor {

namespace s = settings;

namespace {

constexpr int kDays = s::kDayClassCount;
constexpr int kPeriods = s::kPeriodCount;

QString Lower(const QString& t) { return t.toLower(); }
QString Pair(const QString& section, const QString& key) { return Lower(section) + '\n' + Lower(key); }

// How the PC is switched on: by the firmware's daily 00:00 with the clock
// shifted, or by the RTC wake alarm. A page-1 setting the original ignores.
const QString kWakeSection = QStringLiteral("起動方式");
const QString kWakeKey = QStringLiteral("方式");

// Sections whose every key is one of the editor's boxes or tables; the two date
// lists are handled as lists.
const QStringList& KeyedSections() {
  static const QStringList sections = {s::kStartEndTimes, s::kAutoPrograms, s::kManualPrograms,
                                       s::kAutoRunPlan,   s::kTimedPrograms, s::kTimedRunPlan,
                                       s::kHolidayAbsence, s::kStartupAdjust, s::kDayBoundary,
                                       s::kNtpServers,    s::kTray,          kWakeSection};
  return sections;
}

bool IsDateSection(const QString& section) {
  return Lower(section) == Lower(s::kHolidays) || Lower(section) == Lower(s::kAbsences);
}

// Sections an apply never brings: the scheduler's own and our record.
bool IsLeftAlone(const QString& section) {
  return Lower(section) == Lower(s::kNextStart) || Lower(section) == Lower(kAppliedAbsenceSection);
}

bool IsKeyedSection(const QString& section) {
  for (const QString& k : KeyedSections())
    if (Lower(k) == Lower(section)) return true;
  return false;
}

const QSet<QString>& KnownKeys() {
  static const QSet<QString> keys = [] {
    QSet<QString> k;
    for (int st = 0; st < 2; ++st)
      for (int c = 0; c < kDays; ++c)
        for (int p = 0; p < kPeriods; ++p) k.insert(Pair(s::kStartEndTimes, s::StartEndKey(st, c, p)));
    for (int i = 0; i < s::kAutoProgramCount; ++i)
      for (const QString& key : {s::ProgramNameKey(i), s::ProgramPathKey(i), s::ProgramDelayKey(i)})
        k.insert(Pair(s::kAutoPrograms, key));
    for (int i = 0; i < s::kManualProgramCount; ++i)
      for (const QString& key : {s::ProgramNameKey(i), s::ProgramPathKey(i), s::ProgramDelayKey(i)})
        k.insert(Pair(s::kManualPrograms, key));
    for (int i = 0; i < s::kAutoProgramCount; ++i)
      for (int c = 0; c < kDays; ++c)
        for (int p = 0; p < kPeriods; ++p) k.insert(Pair(s::kAutoRunPlan, s::AutoRunPlanKey(i, c, p)));
    for (int i = 0; i < s::kTimedProgramCount; ++i) {
      k.insert(Pair(s::kTimedPrograms, s::ProgramNameKey(i)));
      k.insert(Pair(s::kTimedPrograms, s::ProgramPathKey(i)));
    }
    for (int c = 0; c < kDays; ++c)
      for (int n = 0; n < s::kTimedEntryCount; ++n) {
        k.insert(Pair(s::kTimedRunPlan, s::TimedStartKey(c, n)));
        k.insert(Pair(s::kTimedRunPlan, s::TimedNumberKey(c, n)));
      }
    k.insert(Pair(s::kHolidayAbsence, s::kPriorityKey));
    k.insert(Pair(s::kStartupAdjust, s::kSecondsKey));
    k.insert(Pair(s::kDayBoundary, s::kTimeKey));
    k.insert(Pair(s::kNtpServers, s::NtpServerKey(0)));
    k.insert(Pair(s::kNtpServers, s::NtpServerKey(1)));
    k.insert(Pair(s::kTray, s::kTrayIconKey));
    k.insert(Pair(kWakeSection, kWakeKey));
    return k;
  }();
  return keys;
}

bool IsKnownKey(const QString& section, const QString& key) {
  if (IsDateSection(section)) return Lower(key).startsWith(Lower(s::DateListKey(1)).chopped(1));
  return KnownKeys().contains(Pair(section, key));
}

QString KeyOf(const QString& line) {
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  return eq < 0 ? QString() : line.left(eq);
}
QString ValueOf(const QString& line) {
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  return eq < 0 ? line : line.mid(eq + 1);
}

// Section names as the file spells them, first spelling of each.
QStringList SectionNames(const QByteArray& bytes) {
  QStringList names;
  QSet<QString> seen;
  for (const QString& raw : DecodeCp932(bytes).split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (!line.startsWith(QLatin1Char('['))) continue;
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    if (close < 0) continue;
    const QString name = line.mid(1, close - 1).trimmed();
    if (name.isEmpty() || seen.contains(Lower(name))) continue;
    seen.insert(Lower(name));
    names << name;
  }
  return names;
}

// The dates of a list section in file order, as the dates they stand for.
std::vector<QDate> DatesOf(const ProfileImage& image, const QString& section) {
  std::vector<QDate> dates;
  for (const QString& line : image.SectionLines(section)) {
    const auto d = ParseDate(ValueOf(line).trimmed());
    if (d && std::find(dates.begin(), dates.end(), *d) == dates.end()) dates.push_back(*d);
  }
  return dates;
}

QStringList ListLines(std::vector<QDate> dates) {
  std::sort(dates.begin(), dates.end());
  QStringList lines;
  for (size_t i = 0; i < dates.size(); ++i)
    lines << s::DateListKey(static_cast<int>(i) + 1) + QLatin1Char('=') + FormatDate(dates[i]);
  return lines;
}

bool Contains(const std::vector<QDate>& list, const QDate& d) {
  return std::find(list.begin(), list.end(), d) != list.end();
}

// What the pages would tell of the timetable loaded into them, in the order
// they tell it: the notices of the load, then page 1's and page 2's checks. A
// page 1 that cannot load is put as the question whether to wipe it, answered
// No, so that nothing is wiped and nothing is checked.
std::vector<CheckMessage> PageMessages(const ProfileImage& image, QDate today) {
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
  if (const QStringList stray = ClearStrayTimedRuns(times, programs); !stray.isEmpty())
    told.push_back({StrayTimedRunsNotice(stray), false});
  for (const QString& section : {s::kHolidays, s::kAbsences})
    if (const LoadedDateList list = LoadDateList(image, section, today); !list.not_dates.isEmpty())
      told.push_back({NotDatesNotice(section, list.not_dates), false});
  const std::vector<CheckMessage> page1 =
      CheckStartPage(page, [](const QString& a, const QString& b) { return SameServerHost(a, b, {}); });
  told.insert(told.end(), page1.begin(), page1.end());
  if (const QString fault = FirstTimedRunFault(times, programs, names, paths); !fault.isEmpty()) {
    told.push_back({fault, false});
  } else if (const QStringList off = TimedRunsWhilePcOff(times, page.Text1, DayStartOf(page.Text10)); !off.isEmpty()) {
    told.push_back({PcOffQuestion(off), false});
  }
  return told;
}

// The value-by-value checks; faults in the order the pages make them.
void CheckValues(const ProfileImage& im, std::vector<TimetableFault>& faults) {
  auto fault = [&](const QString& section, const QString& key, const QString& value, const QString& problem) {
    faults.push_back({section, key, value, problem, false});
  };
  static const std::array<QString, kDays> labels = {
      QStringLiteral("月曜"), QStringLiteral("火曜"), QStringLiteral("水曜"), QStringLiteral("木曜"),
      QStringLiteral("金曜"), QStringLiteral("土曜"), QStringLiteral("日曜"), QStringLiteral("祝日"),
      QStringLiteral("不在")};

  // Page 1: the weekly times.
  for (int c = 0; c < kDays; ++c) {
    bool all_empty = true;
    for (int st = 0; st < 2; ++st)
      for (int p = 0; p < kPeriods; ++p) all_empty = all_empty && im.Value(s::kStartEndTimes, s::StartEndKey(st, c, p)).isEmpty();
    if (all_empty)
      fault(s::kStartEndTimes, QStringLiteral("0-%1-0..1-%1-7").arg(c), QString(),
            s::kDayClassNames[c] + QStringLiteral("に起動も終了もありません。1日1回は起動または終了してください。"));
    for (int p = 0; p < kPeriods; ++p)
      for (int st = 0; st < 2; ++st) {
        const QString key = s::StartEndKey(st, c, p);
        const QString v = im.Value(s::kStartEndTimes, key);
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
  for (const auto& [section, count] : {std::pair{s::kAutoPrograms, s::kAutoProgramCount},
                                       std::pair{s::kManualPrograms, s::kManualProgramCount}})
    for (int i = 0; i < count; ++i) {
      const QString delay = im.Value(section, s::ProgramDelayKey(i));
      if (const QString f = DelayFault(section, i, delay); !f.isEmpty()) fault(section, s::ProgramDelayKey(i), delay, f);
    }
  const QString adjust = im.Value(s::kStartupAdjust, s::kSecondsKey);
  if (const QString problem = AdjustSecondsFault(adjust); !problem.isEmpty())
    fault(s::kStartupAdjust, s::kSecondsKey, adjust, problem);
  const QString priority = im.Value(s::kHolidayAbsence, s::kPriorityKey);
  if (priority != QLatin1String("0") && priority != QLatin1String("1"))
    fault(s::kHolidayAbsence, s::kPriorityKey, priority,
          QStringLiteral("休日と不在の優先順位を設定してください（1: 土日祝日優先, 0: 不在優先）"));
  const QString boundary = im.Value(s::kDayBoundary, s::kTimeKey);
  if (!boundary.isEmpty() && !Int16Value(boundary))
    fault(s::kDayBoundary, s::kTimeKey, boundary, QStringLiteral("1日の開始時刻は分を表す整数で記入してください"));

  const QString wake = im.Value(kWakeSection, kWakeKey);
  if (!wake.isEmpty() && wake != QStringLiteral("時計") && wake != QStringLiteral("アラーム"))
    fault(kWakeSection, kWakeKey, wake, QStringLiteral("起動の方法は「時計」か「アラーム」です"));

  // Page 2: the run entries and the programs.
  for (int c = 0; c < kDays; ++c)
    for (int n = 0; n < s::kTimedEntryCount; ++n) {
      const QString tk = s::TimedStartKey(c, n), nk = s::TimedNumberKey(c, n);
      const QString t = im.Value(s::kTimedRunPlan, tk), no = im.Value(s::kTimedRunPlan, nk);
      if (t.isEmpty() != no.isEmpty()) {
        fault(s::kTimedRunPlan, t.isEmpty() ? tk : nk, QString(),
              s::kDayClassNames[c] + QStringLiteral("のプログラム設定に記入漏れがあります"));
        continue;
      }
      if (!t.isEmpty() && !IsDateOrTime(t))
        fault(s::kTimedRunPlan, tk, t, kTimeFormatMessage);
      if (!no.isEmpty()) {
        const auto k = Int16Value(no);
        if (!k || *k < 0 || *k >= s::kTimedProgramCount)
          fault(s::kTimedRunPlan, nk, no, QStringLiteral("プログラム番号は0から19までです（画面では1から20）"));
        else if (im.Value(s::kTimedPrograms, s::ProgramNameKey(*k)).isEmpty())
          fault(s::kTimedRunPlan, nk, no, QStringLiteral("プログラム番号が相違しています（%1番のプログラムがありません）").arg(*k + 1));
      }
    }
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
  // A fault of a whole line or of the whole file has no value to show.
  const bool of_lines = section.isEmpty();
  QString text = warning ? QStringLiteral("警告: ") : QString();
  if (!where.isEmpty()) text += where + (of_lines ? QString() : QStringLiteral(" = ") + shown) + QStringLiteral(": ");
  return text + problem;
}

std::vector<TimetableFault> CheckSourceBytes(const ProfileImage& image, bool settings_file) {
  std::vector<TimetableFault> faults;
  const ProfileSource& source = image.Source();
  const auto add = [&](int line, const QString& problem, bool warning) {
    TimetableFault f;
    f.problem = problem;
    f.warning = warning;
    f.line = line;
    faults.push_back(f);
  };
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
    if (IsLeftAlone(section)) continue;
    const bool known_section = IsKeyedSection(section) || IsDateSection(section);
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
  if (!found) {
    for (const CheckMessage& told : PageMessages(image, platform.Clock().LocalNow().date()))
      faults.push_back({QStringLiteral("編集ソフトの確認"), QString(), QString(),
                        QString(told.text).replace(QLatin1Char('\n'), QLatin1Char(' ')), told.warning});
  }
  return faults;
}

ReadTimetable ReadTimetableFile(const QString& path, bool may_be_empty) {
  ReadTimetable r;
  const QFileInfo info(path);
  if (!info.exists()) {
    r.error = QStringLiteral("%1 がありません").arg(QDir::toNativeSeparators(path));
    return r;
  }
  if (!info.isFile()) {
    r.error = QStringLiteral("%1 はファイルではありません").arg(QDir::toNativeSeparators(path));
    return r;
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    r.error = QStringLiteral("%1 を読めません: %2").arg(QDir::toNativeSeparators(path), f.errorString());
    return r;
  }
  const QByteArray bytes = f.readAll();
  if (bytes.contains('\0')) {
    r.error = QStringLiteral("%1 は設定ファイルではありません（テキストではありません）").arg(QDir::toNativeSeparators(path));
    return r;
  }
  ProfileImage image = ProfileImage::FromBytes(bytes);
  const QByteArray held = image.Bytes();
  if (SectionNames(held).isEmpty() && !may_be_empty) {
    r.error = held.trimmed().isEmpty()
                  ? QStringLiteral("%1 は空です").arg(QDir::toNativeSeparators(path))
                  : QStringLiteral("%1 は設定ファイルではありません（セクションがありません）")
                        .arg(QDir::toNativeSeparators(path));
    return r;
  }
  r.image = std::move(image);
  return r;
}

std::vector<TimetableFault> ApplyOverrides(const ProfileImage& overrides, ProfileImage& timetable) {
  std::vector<TimetableFault> faults;
  for (const QString& section : SectionNames(overrides.Bytes())) {
    const bool known_section = IsKeyedSection(section) || IsDateSection(section);
    for (const QString& line : overrides.SectionLines(section)) {
      const QString key = KeyOf(line);
      const QString value = overrides.Value(section, key);
      if (!known_section) {
        faults.push_back({section, key, value, QStringLiteral("上書きの対象に、このセクションはありません"), false});
        continue;
      }
      if (!IsKnownKey(section, key)) {
        faults.push_back({section, key, value, QStringLiteral("上書きの対象に、このキーはありません"), false});
        continue;
      }
      timetable.SetValue(section, key, value);
    }
  }
  return faults;
}

void BringInTimetable(const ProfileImage& office, ProfileImage& target) {
  // Keyed sections: the office's value where it differs; a key the office
  // leaves empty goes, so the PC ends up with exactly the office's timetable.
  for (const QString& section : KeyedSections()) {
    QStringList keys;
    QSet<QString> seen;
    for (const ProfileImage* im : {&office, static_cast<const ProfileImage*>(&target)})
      for (const QString& line : im->SectionLines(section)) {
        const QString key = KeyOf(line);
        if (key.isEmpty() || seen.contains(Lower(key))) continue;
        // A key the editor does not know is the PC's own business.
        if (im == &target && !IsKnownKey(section, key)) continue;
        seen.insert(Lower(key));
        keys << key;
      }
    // The wake method is the PC's own (its firmware is set up for one of the
    // two) unless the office, or this PC's overrides, name one.
    const bool pcs_own_unless_named = Lower(section) == Lower(kWakeSection);
    for (const QString& key : keys) {
      const QString want = office.Value(section, key);
      if (want == target.Value(section, key)) continue;
      if (want.isEmpty() && pcs_own_unless_named) continue;
      if (want.isEmpty())
        target.DeleteKey(section, key);
      else
        target.SetValue(section, key, want);
    }
  }
  // Sections only the office knows of (a later program's settings): brought as they are.
  for (const QString& section : SectionNames(office.Bytes())) {
    if (IsLeftAlone(section) || IsKeyedSection(section) || IsDateSection(section)) continue;
    for (const QString& line : office.SectionLines(section)) {
      const QString key = KeyOf(line);
      if (key.isEmpty()) continue;
      const QString want = office.Value(section, key);
      if (want != target.Value(section, key)) target.SetValue(section, key, want);
    }
  }

  // Holidays are the office's.
  const QStringList holidays = ListLines(DatesOf(office, s::kHolidays));
  if (target.SectionLines(s::kHolidays) != holidays && !(holidays.isEmpty() && !target.HasSection(s::kHolidays)))
    target.ReplaceSection(s::kHolidays, holidays);

  // Absence: the PC's own days stay; the office's come in; a day an earlier
  // apply brought and the office dropped goes.
  const std::vector<QDate> office_days = DatesOf(office, s::kAbsences);
  const std::vector<QDate> brought_before = DatesOf(target, kAppliedAbsenceSection);
  std::vector<QDate> own;
  for (const QDate& d : DatesOf(target, s::kAbsences))
    if (!Contains(brought_before, d)) own.push_back(d);
  std::vector<QDate> absences = own;
  std::vector<QDate> brought;
  for (const QDate& d : office_days) {
    if (Contains(own, d)) continue;
    absences.push_back(d);
    brought.push_back(d);
  }
  const QStringList absence_lines = ListLines(absences);
  // Rewritten only when it says something else, so a list in another order or
  // numbering that holds the same days stays as the PC has it.
  if (ListLines(DatesOf(target, s::kAbsences)) != absence_lines ||
      target.SectionLines(s::kAbsences).size() != absence_lines.size()) {
    if (!(absences.empty() && !target.HasSection(s::kAbsences)))
      target.ReplaceSection(s::kAbsences, absence_lines);
  }
  const QStringList brought_lines = ListLines(brought);
  if (target.SectionLines(kAppliedAbsenceSection) != brought_lines) {
    if (brought.empty())
      target.DeleteSection(kAppliedAbsenceSection);
    else
      target.ReplaceSection(kAppliedAbsenceSection, brought_lines);
  }
}

bool IsTimetableCommand(const QStringList& args) {
  return !args.isEmpty() && (args[0] == QLatin1String("--check") || args[0] == QLatin1String("--apply"));
}

namespace {

int Usage(QTextStream& err) {
  err << QStringLiteral(
      "使い方: Zetrin設定_121 --check ファイル\n"
      "        Zetrin設定_121 --apply 配布元 [--overrides ファイル] [配布先]\n");
  err.flush();
  return kCommandCheckFailed;
}

// Prints the faults; true when one of them is more than a warning.
bool Report(const QString& file, const std::vector<TimetableFault>& faults, QTextStream& err) {
  bool failed = false;
  for (const TimetableFault& f : faults) {
    err << QDir::toNativeSeparators(file) << QStringLiteral(": ") << f.Line() << '\n';
    failed = failed || !f.warning;
  }
  err.flush();
  return failed;
}

}  // namespace

int RunCheckCommand(const QStringList& args, Platform& platform, QTextStream&, QTextStream& err) {
  if (args.size() != 2 || args[0] != QLatin1String("--check")) return Usage(err);
  const ReadTimetable read = ReadTimetableFile(args[1]);
  if (!read.image) {
    err << read.error << '\n';
    err.flush();
    return kCommandFailed;
  }
  std::vector<TimetableFault> faults = CheckSourceBytes(*read.image, /*settings_file=*/true);
  for (TimetableFault& f : CheckTimetable(*read.image, platform)) faults.push_back(std::move(f));
  return Report(args[1], faults, err) ? kCommandCheckFailed : kCommandOk;
}

int RunApplyCommand(const QStringList& args, const QString& default_target, Platform& platform,
                    QTextStream& out, QTextStream& err) {
  if (args.isEmpty() || args[0] != QLatin1String("--apply")) return Usage(err);
  QString source, overrides, target;
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--overrides")) {
      if (i + 1 >= args.size() || !overrides.isEmpty()) return Usage(err);
      overrides = args[++i];
    } else if (args[i].startsWith(QLatin1String("--"))) {
      return Usage(err);
    } else if (source.isEmpty()) {
      source = args[i];
    } else if (target.isEmpty()) {
      target = args[i];
    } else {
      return Usage(err);
    }
  }
  if (source.isEmpty()) return Usage(err);
  if (target.isEmpty()) target = default_target;

  ReadTimetable read = ReadTimetableFile(source);
  if (!read.image) {
    err << read.error << '\n';
    err.flush();
    return kCommandFailed;
  }
  ProfileImage office = std::move(*read.image);
  bool failed = Report(source, CheckSourceBytes(office, /*settings_file=*/false), err);
  if (!overrides.isEmpty()) {
    // A PC with nothing of its own to say has an empty file of overrides.
    const ReadTimetable over = ReadTimetableFile(overrides, true);
    if (!over.image) {
      err << over.error << '\n';
      err.flush();
      return kCommandFailed;
    }
    failed = Report(overrides, CheckSourceBytes(*over.image, false), err) || failed;
    failed = Report(overrides, ApplyOverrides(*over.image, office), err) || failed;
  }
  failed = Report(source, CheckTimetable(office, platform), err) || failed;
  if (failed) {
    err << QStringLiteral("%1 は変更していません。\n").arg(QDir::toNativeSeparators(target));
    err.flush();
    return kCommandCheckFailed;
  }
  if (!QFileInfo(QFileInfo(target).absolutePath()).isDir()) {
    err << QStringLiteral("配布先のフォルダー %1 がありません。\n")
               .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath()));
    err.flush();
    return kCommandFailed;
  }

  bool changed = false;
  const Status status = ModifyProfile(target, [&](ProfileImage& image) {
    const QByteArray before = image.Bytes();
    BringInTimetable(office, image);
    changed = image.Bytes() != before;
  });
  if (!status) {
    err << status.error << '\n' << QStringLiteral("%1 は変更していません。\n").arg(QDir::toNativeSeparators(target));
    err.flush();
    return kCommandFailed;
  }
  out << (changed ? "changed" : "unchanged") << '\n';
  out.flush();
  return kCommandOk;
}

}  // namespace zetrin::editor
