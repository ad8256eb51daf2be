#include "EditorModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

#include "ProgramFolder.h"
#include "ScheduleWorkbook.h"
#include "TimeText.h"

namespace zetrin::editor {

namespace s = settings;

namespace {

constexpr int kDays = s::kDayClassCount;
constexpr int kPeriods = s::kPeriodCount;
constexpr int kEntries = s::kTimedEntryCount;

const QStringList kPage1Sections = {s::kStartEndTimes, s::kAutoPrograms, s::kManualPrograms,
                                    s::kHolidayAbsence, s::kStartupAdjust, s::kDayBoundary,
                                    s::kNtpServers, s::kTray, s::kAutoRunPlan};
const QStringList kPage2Sections = {s::kTimedPrograms, s::kTimedRunPlan};
const QStringList kPage3Sections = {s::kHolidays, s::kAbsences};

const std::array<QString, kDays> kCheckClassLabels = {
    QStringLiteral("月曜 "), QStringLiteral("火曜 "), QStringLiteral("水曜 "),
    QStringLiteral("木曜 "), QStringLiteral("金曜 "), QStringLiteral("土曜 "),
    QStringLiteral("日曜 "), QStringLiteral("祝日 "), QStringLiteral("不在 ")};
const QString kTimeFormatMessage = QStringLiteral("h:mm 形式で記入してください");

// A number as the operator types it (full-width digits included), or nothing.
std::optional<double> NumberValue(const QString& text) {
  const QString t = text.normalized(QString::NormalizationForm_KC).trimmed();
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  const double v = QLocale::c().toDouble(t, &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Halves go to the even neighbour, as the integer conversions of the original did.
double RoundHalfEven(double v) { return std::nearbyint(v); }

QString DayStartText(int minutes) {
  const int hours = static_cast<int>(std::floor(minutes / 60.0));
  const int rest = minutes - hours * 60;
  return QStringLiteral("%1:%2").arg(hours).arg(rest, 2, 10, QLatin1Char('0'));
}

QString TextAfterEquals(const QString& line) {
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  return eq < 0 ? line : line.mid(eq + 1);
}

}  // namespace

std::optional<int> Int16Value(const QString& text) {
  const auto v = NumberValue(text);
  if (!v) return std::nullopt;
  const double r = RoundHalfEven(*v);
  if (r < -32768.0 || r > 32767.0) return std::nullopt;
  return static_cast<int>(r);
}

EditorModule::EditorModule(Platform& platform, QString folder)
    : platform_(platform), folder_(std::move(folder)) {
  SetSettingsPath();
}

void EditorModule::SetSettingsPath() { SettingsPath = QDir(folder_).filePath(s::kFileName); }

void EditorModule::Message(const QString& text) { platform_.Messages().Show(kEditorTitle, text); }

void EditorModule::Refresh(int page) {
  if (host_) host_->RefreshPage(page);
}

void EditorModule::Open(int page) {
  if (host_) host_->OpenPage(page);
}

void EditorModule::End() {
  ended_ = true;
  if (host_) host_->EndEditor();
}

QDate EditorModule::Today() { return platform_.Clock().LocalNow().date(); }

// ---------------------------------------------------------------- loading

bool EditorModule::LoadPage1Settings() {
  SetSettingsPath();
  return LoadPage1SettingsFrom(ProfileImage::ReadFile(SettingsPath));
}
void EditorModule::LoadPage1Options() {
  SetSettingsPath();
  LoadPage1OptionsFrom(ProfileImage::ReadFile(SettingsPath));
}
void EditorModule::LoadAutoRunPlan() {
  SetSettingsPath();
  LoadAutoRunPlanFrom(ProfileImage::ReadFile(SettingsPath));
}
void EditorModule::LoadTimedPrograms() {
  SetSettingsPath();
  LoadTimedProgramsFrom(ProfileImage::ReadFile(SettingsPath));
}
bool EditorModule::LoadTimedRuns() {
  SetSettingsPath();
  return LoadTimedRunsFrom(ProfileImage::ReadFile(SettingsPath));
}
void EditorModule::LoadDateLists() {
  SetSettingsPath();
  LoadDateListsFrom(ProfileImage::ReadFile(SettingsPath));
}

bool EditorModule::LoadPage1SettingsFrom(const ProfileImage& image) {
  for (int st = 0; st < 2; ++st)
    for (int c = 0; c < kDays; ++c)
      for (int p = 0; p < kPeriods; ++p) {
        const int k = TimeBoxIndex(st, c, p);
        page1.Text1[k] = image.Value(s::kStartEndTimes, s::StartEndKey(st, c, p));
        SavedTimes[k] = page1.Text1[k];
      }
  for (int i = 0; i < s::kAutoProgramCount; ++i) {
    page1.Text3[i] = SavedAutoNames[i] = image.Value(s::kAutoPrograms, s::ProgramNameKey(i));
    page1.Text4[i] = SavedAutoPaths[i] = image.Value(s::kAutoPrograms, s::ProgramPathKey(i));
    page1.Text5[i] = SavedAutoDelays[i] = image.Value(s::kAutoPrograms, s::ProgramDelayKey(i));
  }
  for (int i = 0; i < s::kManualProgramCount; ++i) {
    page1.Text6[i] = SavedManualNames[i] = image.Value(s::kManualPrograms, s::ProgramNameKey(i));
    page1.Text7[i] = SavedManualPaths[i] = image.Value(s::kManualPrograms, s::ProgramPathKey(i));
    page1.Text8[i] = SavedManualDelays[i] = image.Value(s::kManualPrograms, s::ProgramDelayKey(i));
  }
  const QString priority = image.Value(s::kHolidayAbsence, s::kPriorityKey);
  page1.Option1 = {priority == QLatin1String("1"), priority == QLatin1String("0")};

  const QString seconds = image.Value(s::kStartupAdjust, s::kSecondsKey);
  if (!seconds.isEmpty()) page1.Text9 = seconds;

  const QString day_start = image.Value(s::kDayBoundary, s::kTimeKey);
  if (day_start.isEmpty()) {
    page1.Text10 = QStringLiteral("0:00");
  } else {
    const auto minutes = Int16Value(day_start);
    if (!minutes) return false;
    page1.Text10 = DayStartText(*minutes);
  }
  return true;
}

void EditorModule::LoadPage1OptionsFrom(const ProfileImage& image) {
  for (int i = 0; i < 2; ++i) page1.Text2[i] = image.Value(s::kNtpServers, s::NtpServerKey(i));
  const QString tray = image.Value(s::kTray, s::kTrayIconKey);
  if (tray == QLatin1String("1")) page1.Check1 = true;
  if (tray == QLatin1String("0")) page1.Check1 = false;
}

void EditorModule::LoadAutoRunPlanFrom(const ProfileImage& image) {
  for (int i = 0; i < s::kAutoProgramCount; ++i)
    for (int c = 0; c < kDays; ++c)
      for (int p = 0; p < kPeriods; ++p) {
        const int k = PlanIndex(i, c, p);
        AutoRunPlan[k] = image.Value(s::kAutoRunPlan, s::AutoRunPlanKey(i, c, p));
        SavedAutoRunPlan[k] = AutoRunPlan[k];
      }
}

void EditorModule::LoadTimedProgramsFrom(const ProfileImage& image) {
  for (int i = 0; i < s::kTimedProgramCount; ++i) {
    page2.Text3[i] = image.Value(s::kTimedPrograms, s::ProgramNameKey(i));
    page2.Text4[i] = image.Value(s::kTimedPrograms, s::ProgramPathKey(i));
    TimedProgramNames[i] = SavedTimedNames[i] = page2.Text3[i];
    TimedProgramPaths[i] = SavedTimedPaths[i] = page2.Text4[i];
  }
}

// A program number that names none of the twenty programs cannot be shown on page 2,
// so it counts as faulty page-2 data.
bool EditorModule::LoadTimedRunsFrom(const ProfileImage& image) {
  bool ok = true;
  for (int c = 0; c < kDays; ++c)
    for (int n = 0; n < kEntries; ++n) {
      const int k = RunIndex(c, n);
      TimedRunTimes[k] = SavedTimedRunTimes[k] = EditTimedRunTimes[k] =
          image.Value(s::kTimedRunPlan, s::TimedStartKey(c, n));
      TimedRunPrograms[k] = SavedTimedRunPrograms[k] = EditTimedRunPrograms[k] =
          image.Value(s::kTimedRunPlan, s::TimedNumberKey(c, n));
      if (!TimedRunPrograms[k].isEmpty()) {
        const auto number = Int16Value(TimedRunPrograms[k]);
        if (!number || *number < 0 || *number >= s::kTimedProgramCount) ok = false;
      }
    }
  return ok;
}

// Lines that hold no date are left out like past dates, but the operator is told
// which, since the next save of page 3 drops them from the file for good.
void EditorModule::LoadDateListsFrom(const ProfileImage& image) {
  const QDate today = Today();
  auto load = [&](const QString& section, QStringList& dates, std::int16_t& last) {
    dates.clear();
    QStringList not_dates;
    for (const QString& line : image.SectionLines(section)) {
      const QString text = TextAfterEquals(line);
      if (text.isEmpty()) continue;
      const auto date = ParseDate(text);
      if (!date) {
        not_dates << text;
        continue;
      }
      if (*date >= today) dates << text;
    }
    last = static_cast<std::int16_t>(std::min<qsizetype>(dates.size(), 32767) - 1);
    if (!not_dates.isEmpty())
      Message(QStringLiteral("%1の登録日に日付と認識できない値があります。\n%2\n"
                             "これらは読み込まず、第3面を保存すると削除されます。")
                  .arg(section, not_dates.join(QLatin1Char('\n'))));
  };
  load(s::kHolidays, HolidayDates, HolidayLast);
  load(s::kAbsences, AbsenceDates, AbsenceLast);
}

bool EditorModule::AskWipe(int page, const QStringList& sections) {
  const QString question =
      QStringLiteral("第%1面のデータに不備があるようです。\n"
                     "  Yes = 第%1面のデータを消去します。再入力してください。\n"
                     "  No = プログラムを終了します。")
          .arg(page);
  if (!platform_.Messages().AskYesNo(kEditorTitle, question)) {
    End();
    return false;
  }
  ProfileBatch wipe;
  for (const QString& section : sections) wipe.DeleteSection(section);
  // A wipe that cannot be written leaves the faulty data, which the reload below
  // then shows as far as it goes; there is nobody else to tell.
  (void)wipe.ApplyTo(SettingsPath);
  return true;
}

bool EditorModule::GuardPage1(const ProfileImage& image) {
  bool ok = LoadPage1SettingsFrom(image);
  if (ok) {
    LoadPage1OptionsFrom(image);
    LoadAutoRunPlanFrom(image);
    return true;
  }
  if (!AskWipe(1, kPage1Sections)) return false;
  const ProfileImage wiped = ProfileImage::ReadFile(SettingsPath);
  LoadPage1SettingsFrom(wiped);
  LoadPage1OptionsFrom(wiped);
  LoadAutoRunPlanFrom(wiped);
  return true;
}

bool EditorModule::GuardPage2(const ProfileImage& image) {
  LoadTimedProgramsFrom(image);
  if (LoadTimedRunsFrom(image)) return true;
  if (!AskWipe(2, kPage2Sections)) return false;
  const ProfileImage wiped = ProfileImage::ReadFile(SettingsPath);
  LoadTimedProgramsFrom(wiped);
  LoadTimedRunsFrom(wiped);
  return true;
}

// Loading the date lists has no failure of its own (lines without a date are
// reported and left out), so this guard never has to ask.
bool EditorModule::GuardPage3(const ProfileImage& image) {
  LoadDateListsFrom(image);
  return true;
}

// After a wipe the load goes on with the later pages, so that the tables the
// workbook export reads always hold what the file holds.
void EditorModule::Form1Load() {
  SetSettingsPath();
  // The page starts as a new window would: empty boxes, no marks, no option, and
  // the captions of the normal state; the file then fills what it holds.
  page1 = Page1{};
  const ProfileImage image = ProfileImage::ReadFile(SettingsPath);
  if (!GuardPage1(image)) return;
  if (!GuardPage2(image)) return;
  if (!GuardPage3(image)) return;
  page1.Command3Enabled = platform_.Instance().IsRunning(kSchedulerTitle);
  page1.Label15Caption.clear();
  Text10Change();
  Refresh(1);
}

void EditorModule::Form2Load() {
  SetSettingsPath();
  if (!GuardPage2(ProfileImage::ReadFile(SettingsPath))) return;
  page2.Option1.fill(false);
  page2.Option1[0] = true;
  SelectedDayClass = 0;
  ShowPage2Class();
}

void EditorModule::Form3Load() {
  SetSettingsPath();
  if (!GuardPage3(ProfileImage::ReadFile(SettingsPath))) return;
  page3.Option1 = {false, true};
  page3.Text1.clear();
  ShowDateList();
}

// ---------------------------------------------------------------- saving

// Every saver collects its changes into one batch, so a page lands in the file
// whole or not at all. Write results are not looked at: a file that cannot be
// written keeps its old content, and the editor has no better place to say so.

void EditorModule::SavePage1() {
  SetSettingsPath();
  ProfileBatch batch;
  for (int st = 0; st < 2; ++st)
    for (int c = 0; c < kDays; ++c)
      for (int p = 0; p < kPeriods; ++p) {
        const int k = TimeBoxIndex(st, c, p);
        if (page1.Text1[k] != SavedTimes[k]) {
          batch.SetValue(s::kStartEndTimes, s::StartEndKey(st, c, p), page1.Text1[k]);
          SavedTimes[k] = page1.Text1[k];
        }
      }
  auto save_list = [&](const QString& section, auto& names, auto& paths, auto& delays,
                       auto& saved_names, auto& saved_paths, auto& saved_delays) {
    for (size_t i = 0; i < names.size(); ++i) {
      const int n = static_cast<int>(i);
      if (names[i] != saved_names[i]) {
        batch.SetValue(section, s::ProgramNameKey(n), names[i]);
        saved_names[i] = names[i];
      }
      if (paths[i] != saved_paths[i]) {
        batch.SetValue(section, s::ProgramPathKey(n), paths[i]);
        saved_paths[i] = paths[i];
      }
      if (delays[i] != saved_delays[i]) {
        batch.SetValue(section, s::ProgramDelayKey(n), delays[i]);
        saved_delays[i] = delays[i];
      }
    }
  };
  save_list(s::kAutoPrograms, page1.Text3, page1.Text4, page1.Text5, SavedAutoNames,
            SavedAutoPaths, SavedAutoDelays);
  save_list(s::kManualPrograms, page1.Text6, page1.Text7, page1.Text8, SavedManualNames,
            SavedManualPaths, SavedManualDelays);

  if (page1.Option1[0])
    batch.SetValue(s::kHolidayAbsence, s::kPriorityKey, QStringLiteral("1"));
  else if (page1.Option1[1])
    batch.SetValue(s::kHolidayAbsence, s::kPriorityKey, QStringLiteral("0"));
  else
    batch.DeleteKey(s::kHolidayAbsence, s::kPriorityKey);

  for (int i = 0; i < s::kAutoProgramCount; ++i)
    for (int c = 0; c < kDays; ++c)
      for (int p = 0; p < kPeriods; ++p) {
        const int k = PlanIndex(i, c, p);
        if (AutoRunPlan[k] != SavedAutoRunPlan[k]) {
          batch.SetValue(s::kAutoRunPlan, s::AutoRunPlanKey(i, c, p), AutoRunPlan[k]);
          SavedAutoRunPlan[k] = AutoRunPlan[k];
        }
      }

  for (int i = 0; i < 2; ++i) batch.SetValue(s::kNtpServers, s::NtpServerKey(i), page1.Text2[i]);
  batch.SetValue(s::kTray, s::kTrayIconKey,
                 page1.Check1 ? QStringLiteral("1") : QStringLiteral("0"));

  // The checks make sure of a whole number of 1 or more, except before a restart;
  // there a text that is no such number keeps the stored value rather than
  // putting a wrong one in the file.
  if (const auto seconds = Int16Value(page1.Text9); seconds && *seconds >= 1)
    batch.SetValue(s::kStartupAdjust, s::kSecondsKey, QString::number(*seconds));

  const auto day_start = ParseTimeOfDay(page1.Text10);
  batch.SetValue(s::kDayBoundary, s::kTimeKey,
                 day_start ? QString::number(day_start->Hour() * 60 + day_start->Minute())
                           : QStringLiteral("0"));
  (void)batch.ApplyTo(SettingsPath);
}

void EditorModule::SavePage2() {
  SetSettingsPath();
  ProfileBatch batch;
  for (int i = 0; i < s::kTimedProgramCount; ++i) {
    if (TimedProgramNames[i] != SavedTimedNames[i]) {
      batch.SetValue(s::kTimedPrograms, s::ProgramNameKey(i), page2.Text3[i]);
      SavedTimedNames[i] = page2.Text3[i];
    }
    if (TimedProgramPaths[i] != SavedTimedPaths[i]) {
      batch.SetValue(s::kTimedPrograms, s::ProgramPathKey(i), page2.Text4[i]);
      SavedTimedPaths[i] = page2.Text4[i];
    }
  }
  for (int c = 0; c < kDays; ++c)
    for (int n = 0; n < kEntries; ++n) {
      const int k = RunIndex(c, n);
      if (TimedRunTimes[k] != SavedTimedRunTimes[k]) {
        batch.SetValue(s::kTimedRunPlan, s::TimedStartKey(c, n), TimedRunTimes[k]);
        SavedTimedRunTimes[k] = TimedRunTimes[k];
      }
      if (TimedRunPrograms[k] != SavedTimedRunPrograms[k]) {
        batch.SetValue(s::kTimedRunPlan, s::TimedNumberKey(c, n), TimedRunPrograms[k]);
        SavedTimedRunPrograms[k] = TimedRunPrograms[k];
      }
    }
  if (!batch.IsEmpty()) (void)batch.ApplyTo(SettingsPath);
}

void EditorModule::SaveDateLists() {
  SetSettingsPath();
  ProfileBatch batch;
  auto save = [&](const QString& section, const QStringList& dates, std::int16_t last) {
    if (last < 0) {
      batch.DeleteSection(section);
      return;
    }
    QStringList lines;
    for (int j = 0; j <= last && j < dates.size(); ++j)
      lines << s::DateListKey(j + 1) + QLatin1Char('=') + dates[j];
    batch.ReplaceSection(section, lines);
  };
  save(s::kHolidays, HolidayDates, HolidayLast);
  save(s::kAbsences, AbsenceDates, AbsenceLast);
  (void)batch.ApplyTo(SettingsPath);
}

// ---------------------------------------------------------------- checks

void EditorModule::CheckPage1() {
  CheckErrorCount = 0;
  auto fault = [&](const QString& text) {
    ++CheckErrorCount;
    Message(text);
  };

  bool empty_day = false;
  for (int c = 0; c < kDays && !empty_day; ++c) {
    bool all_empty = true;
    for (int p = 0; p < kPeriods; ++p)
      all_empty = all_empty && page1.Text1[TimeBoxIndex(0, c, p)].isEmpty() &&
                  page1.Text1[TimeBoxIndex(1, c, p)].isEmpty();
    if (all_empty) {
      fault(QStringLiteral("1日1回は起動または終了してください。"));
      empty_day = true;
    }
  }
  if (!empty_day) {
    bool reported = false;
    for (int c = 0; c < kDays && !reported; ++c)
      for (int p = 0; p < kPeriods && !reported; ++p)
        for (int st = 0; st < 2 && !reported; ++st) {
          const QString& text = page1.Text1[TimeBoxIndex(st, c, p)];
          if (!text.isEmpty() && !IsDateOrTime(text)) {
            fault(QStringLiteral("開始時刻終了時刻設定欄に時刻と認識できない形式が含まれています。  ") +
                  kCheckClassLabels[c] + QString::number(p + 1) + QStringLiteral("番目"));
            reported = true;
          }
        }
  }

  if (page1.Text2[0].isEmpty()) fault(QStringLiteral("サーバー1を記入してください"));
  if (page1.Text2[1].isEmpty()) fault(QStringLiteral("サーバー2を記入してください"));

  auto half_filled = [](const QString& a, const QString& b, const QString& c) {
    const int filled = !a.isEmpty() + !b.isEmpty() + !c.isEmpty();
    return filled != 0 && filled != 3;
  };
  for (int i = 0; i < s::kAutoProgramCount; ++i)
    if (half_filled(page1.Text3[i], page1.Text4[i], page1.Text5[i]))
      fault(QStringLiteral("自動起動時のプログラム記入欄に記入漏れがあります"));
  for (int i = 0; i < s::kManualProgramCount; ++i)
    if (half_filled(page1.Text6[i], page1.Text7[i], page1.Text8[i]))
      fault(QStringLiteral("手動起動時のプログラム記入欄に記入漏れがあります"));

  if (page1.Text9.isEmpty()) {
    fault(QStringLiteral("起動時調整時間を記入してください"));
  } else {
    const auto v = NumberValue(page1.Text9);
    if (!v || RoundHalfEven(*v) < 1)
      fault(QStringLiteral("起動時調整時間には1以上の整数値を記入してください"));
  }

  if (!page1.Option1[0] && !page1.Option1[1])
    fault(QStringLiteral("休日と不在の優先順位を設定してください"));

  page1.Command2Caption = CheckErrorCount == 0 ? kNextCaption : kRetryCaption;
  page1.Command5Caption = CheckErrorCount == 0 ? kFinishCaption : kGiveUpCaption;
  Refresh(1);
}

void EditorModule::CheckPage2() {
  CheckErrorCount = 0;
  for (int c = 0; c < kDays; ++c)
    for (int e = 0; e < kEntries; ++e) {
      const int k = RunIndex(c, e);
      if (TimedRunTimes[k].isEmpty() != TimedRunPrograms[k].isEmpty()) {
        Message(settings::kDayClassNames[c] + QStringLiteral("のプログラム設定に記入漏れがあります"));
        CheckErrorCount = 2;
        return;
      }
    }
  for (int i = 0; i < s::kTimedProgramCount; ++i)
    if (TimedProgramNames[i].isEmpty() != TimedProgramPaths[i].isEmpty()) {
      Message(QString::number(i + 1) + QStringLiteral("番のプログラムに記入漏れがあります"));
      CheckErrorCount = 2;
      return;
    }
}

// ---------------------------------------------------------------- page 1

void EditorModule::Text3Click(int i) {
  if (page1.Text3[i].isEmpty()) {
    page1.Text3Marked.fill(false);
    page1.Text1Marked.fill(false);
  } else if (!page1.Text3Marked[i]) {
    page1.Text3Marked.fill(false);
    page1.Text3Marked[i] = true;
    for (int c = 0; c < kDays; ++c)
      for (int p = 0; p < kPeriods; ++p)
        page1.Text1Marked[TimeBoxIndex(0, c, p)] =
            AutoRunPlan[PlanIndex(i, c, p)] == QLatin1String("1");
  } else {
    return;
  }
  Refresh(1);
}

void EditorModule::Text1Click(int i) {
  if (i < 0 || i >= kStartBoxCount) return;
  page1.Text1Marked[i] = IsDateOrTime(page1.Text1[i]) && !page1.Text1Marked[i];
  Refresh(1);
}

void EditorModule::Command9Click() {
  int program = 0;
  for (int i = 0; i < s::kAutoProgramCount; ++i)
    if (page1.Text3Marked[i]) {
      program = i;
      break;
    }
  for (int c = 0; c < kDays; ++c)
    for (int p = 0; p < kPeriods; ++p)
      AutoRunPlan[PlanIndex(program, c, p)] =
          page1.Text1Marked[TimeBoxIndex(0, c, p)] ? QStringLiteral("1") : QStringLiteral("0");
}

void EditorModule::Command6Click() {
  for (int p = 0; p < kPeriods; ++p)
    for (int c = 1; c <= 4; ++c) {
      page1.Text1[TimeBoxIndex(0, c, p)] = page1.Text1[TimeBoxIndex(0, 0, p)];
      page1.Text1[TimeBoxIndex(1, c, p)] = page1.Text1[TimeBoxIndex(1, 0, p)];
    }
  Refresh(1);
}

void EditorModule::Text10Change() {
  page1.Label18Caption = QStringLiteral("(1日の開始時刻  ") + page1.Text10 + QStringLiteral(")");
  Refresh(1);
}

bool EditorModule::IsTimeBoxText(const QString& text) {
  return text.isEmpty() || IsDateOrTime(text);
}

bool EditorModule::Text1Validate(const QString& text) {
  if (IsTimeBoxText(text)) return true;
  Message(kTimeFormatMessage);
  return false;
}

void EditorModule::Command1Click(int i) {
  if (!host_) return;
  if (auto path = host_->ChooseFile()) {
    page1.Text4[i] = *path;
    Refresh(1);
  }
}

void EditorModule::Command4Click(int i) {
  if (!host_) return;
  if (auto path = host_->ChooseFile()) {
    page1.Text7[i] = *path;
    Refresh(1);
  }
}

void EditorModule::Command2Click() {
  const bool moving_on = page1.Command2Caption == kNextCaption;
  CheckPage1();
  if (!moving_on || CheckErrorCount != 0) return;
  SavePage1();
  Open(2);
}

void EditorModule::Command5Click() {
  if (page1.Command5Caption != kFinishCaption) {
    End();
    return;
  }
  CheckPage1();
  if (CheckErrorCount != 0) return;
  SavePage1();
  End();
}

void EditorModule::Command3Click() {
  if (waiting_on_scheduler_) return;
  SavePage1();
  RestartScheduler();
}

workbook::ScheduleInput EditorModule::WorkbookInput() const {
  workbook::ScheduleInput input;
  input.day_start_text = page1.Text10;
  input.saved_times = SavedTimes;
  input.timed_run_times = TimedRunTimes;
  input.timed_run_programs = TimedRunPrograms;
  input.timed_program_names = TimedProgramNames;
  input.holiday_dates = HolidayDates.mid(0, HolidayLast + 1);
  input.absence_dates = AbsenceDates.mid(0, AbsenceLast + 1);
  return input;
}

void EditorModule::Command7Click() {
  CheckPage1();
  if (CheckErrorCount != 0) return;
  SavePage1();
  page1.Command8Enabled = false;
  Refresh(1);
  const Status status =
      workbook::CreateScheduleWorkbook(WorkbookInput(), workbook::WorkbookPath(folder_));
  page1.Command8Enabled = true;
  if (status)
    page1.Label15Caption = workbook::kLabelCreated;
  else
    Message(status.error);
  Refresh(1);
}

void EditorModule::Command8Click() {
  const Status status =
      workbook::ShowScheduleWorkbook(workbook::WorkbookPath(folder_), platform_.Shell());
  if (!status) {
    Message(status.error);
    return;
  }
  page1.Label15Caption.clear();
  Refresh(1);
}

void EditorModule::RestartScheduler() {
  if (waiting_on_scheduler_) return;
  // The page stays on view but takes no click while the scheduler is asked.
  waiting_on_scheduler_ = true;
  page1.Enabled = false;
  Refresh(1);
  const QString told = RestartOrReload();
  waiting_on_scheduler_ = false;
  page1.Enabled = true;
  Refresh(1);
  if (!told.isEmpty()) Message(told);
}

QString EditorModule::RestartOrReload() {
  InstanceService& instance = platform_.Instance();
  ClockService& clock = platform_.Clock();
  // A running scheduler takes the settings as they now are without a restart,
  // which would run the manual-start list again and forget its timed programs.
  if (instance.IsRunning(kSchedulerTitle)) {
    switch (instance.SendRequest(kSchedulerTitle, InstanceRequest::kReload,
                                 restart_reload_timeout_ms)) {
      case RequestOutcome::kDone:
        return kReloadedMessage;
      case RequestOutcome::kFailed:
        return kReloadFailedMessage;
      case RequestOutcome::kNoAnswer:
        return kNoAnswerMessage;
      case RequestOutcome::kNotRunning:
        break;  // ended meanwhile: started below
    }
  }
  // A copy that is still ending holds the single-copy name, and a new copy
  // would find it and end at once.
  if (!clock.WaitUntil(restart_release_timeout_ms,
                       [&] { return !instance.IsRunning(kSchedulerTitle); }))
    return kStillEndingMessage;

  const QString program = QDir(folder_).filePath(kSchedulerFileName);
  const QFileInfo info(program);
  if (!info.isFile() || !info.isExecutable()) {
    return QStringLiteral("%1 が見つからないため、起動できません。\n%2")
        .arg(kSchedulerFileName, QDir::toNativeSeparators(folder_));
  }
  Status status;
  auto process = platform_.Shell().Start(program, {}, &status);
  if (!process)
    return QStringLiteral("%1 を起動できませんでした。\n%2").arg(kSchedulerFileName, status.error);
  // Started is only said once the new copy holds the name; one that ended
  // before (another user's copy on this display, a broken program) is told.
  const bool claimed = clock.WaitUntil(restart_claim_timeout_ms, [&] {
    return instance.IsRunning(kSchedulerTitle) || !process->IsRunning();
  }) && instance.IsRunning(kSchedulerTitle);
  // The scheduler runs on by itself; the editor keeps no hold on it.
  process->Close();
  return claimed ? kStartedMessage : kStartEndedMessage;
}

// ---------------------------------------------------------------- page 2

void EditorModule::ShowPage2Class() {
  const int sel = SelectedDayClass;
  for (int p = 0; p < kPeriods; ++p) {
    page2.Label3[p] = SavedTimes[TimeBoxIndex(0, sel, p)];
    page2.Label3[p + kPeriods] = SavedTimes[TimeBoxIndex(1, sel, p)];
  }
  for (int i = 0; i < s::kTimedProgramCount; ++i) {
    page2.Text3[i] = TimedProgramNames[i];
    page2.Text4[i] = TimedProgramPaths[i];
  }
  for (int e = 0; e < kEntries; ++e) {
    const int k = RunIndex(sel, e);
    page2.Text1[e] = EditTimedRunTimes[k];
    const auto n = EditTimedRunPrograms[k].isEmpty() ? std::nullopt
                                                     : Int16Value(EditTimedRunPrograms[k]);
    if (n && *n >= 0 && *n < s::kTimedProgramCount) {
      page2.Text2[e] = QString::number(*n + 1);
      page2.Label6[e] = TimedProgramNames[*n];
    } else {
      page2.Text2[e].clear();
      page2.Label6[e].clear();
    }
  }
  Refresh(2);
}

void EditorModule::CommitPage2() {
  for (int i = 0; i < s::kTimedProgramCount; ++i) {
    TimedProgramNames[i] = page2.Text3[i];
    TimedProgramPaths[i] = page2.Text4[i];
  }
  TimedRunTimes = EditTimedRunTimes;
  TimedRunPrograms = EditTimedRunPrograms;
}

void EditorModule::Page2Option1Click(int i) {
  page2.Option1.fill(false);
  page2.Option1[i] = true;
  SelectedDayClass = static_cast<std::int16_t>(i);
  ShowPage2Class();
}

bool EditorModule::Page2Text1Validate(const QString& text) {
  return text.isEmpty() || IsDateOrTime(text);
}

void EditorModule::Page2Text1LostFocus() {
  for (int e = 0; e < kEntries; ++e) EditTimedRunTimes[RunIndex(SelectedDayClass, e)] = page2.Text1[e];
}

void EditorModule::Page2NameLabel(int i) {
  page2.Label6[i].clear();
  if (const auto v = NumberValue(page2.Text2[i])) {
    const double b = RoundHalfEven(*v);
    if (b >= 1 && b <= s::kTimedProgramCount) page2.Label6[i] = TimedProgramNames[static_cast<int>(b) - 1];
  }
}

void EditorModule::Page2Text2Change(int i) {
  Page2NameLabel(i);
  Refresh(2);
}

bool EditorModule::Page2Text2Accepts(int i) {
  Page2NameLabel(i);
  return page2.Text2[i].isEmpty() || !page2.Label6[i].isEmpty();
}

bool EditorModule::Page2Text2Validate(int i) {
  if (Page2Text2Accepts(i)) return true;
  Refresh(2);
  Message(QStringLiteral("プログラム番号が相違しています"));
  return false;
}

void EditorModule::Page2Text2LostFocus(int i) {
  Page2NameLabel(i);
  for (int e = 0; e < kEntries; ++e) {
    QString& stored = EditTimedRunPrograms[RunIndex(SelectedDayClass, e)];
    const QString& box = page2.Text2[e];
    const auto n = box.isEmpty() ? std::nullopt : Int16Value(box);
    // A box that holds no number cannot be left, so only the box on view could
    // hold one here; its text is kept rather than lost.
    stored = box.isEmpty() ? QString() : n ? QString::number(*n - 1) : box;
  }
  Refresh(2);
}

void EditorModule::Page2Text3Change(int i) { TimedProgramNames[i] = page2.Text3[i]; }
void EditorModule::Page2Text4Change(int i) { TimedProgramPaths[i] = page2.Text4[i]; }

void EditorModule::Page2Command1Click(int i) {
  if (!host_) return;
  if (auto path = host_->ChooseFile()) {
    page2.Text4[i] = *path;
    TimedProgramPaths[i] = *path;
    Refresh(2);
  }
}

// The page is redrawn afterwards, so a Tuesday to Friday on view shows the copy
// at once and leaving one of its boxes cannot write the old entries back.
void EditorModule::Page2Command4Click() {
  for (int c = 1; c <= 4; ++c)
    for (int e = 0; e < kEntries; ++e) {
      EditTimedRunTimes[RunIndex(c, e)] = EditTimedRunTimes[RunIndex(0, e)];
      EditTimedRunPrograms[RunIndex(c, e)] = EditTimedRunPrograms[RunIndex(0, e)];
    }
  ShowPage2Class();
}

void EditorModule::Page2Command6Click() {
  for (int e = 0; e < kEntries; ++e) {
    const int k = RunIndex(SelectedDayClass, e);
    EditTimedRunTimes[k] = TimedRunTimes[k];
    EditTimedRunPrograms[k] = TimedRunPrograms[k];
  }
  ShowPage2Class();
}

void EditorModule::Page2Command3Click() {
  CommitPage2();
  CheckPage2();
  if (CheckErrorCount != 0) return;
  SavePage2();
  Open(1);
}

void EditorModule::Page2Command5Click() {
  CommitPage2();
  CheckPage2();
  if (CheckErrorCount != 0) return;
  SavePage2();
  Open(3);
}

void EditorModule::Page2Command2Click() {
  CommitPage2();
  CheckPage2();
  if (CheckErrorCount != 0) return;
  SavePage2();
  End();
}

// ---------------------------------------------------------------- page 3

void EditorModule::ShowDateList() {
  page3.List1.clear();
  page3.List1Index = -1;
  if (page3.Option1[0]) page3.List1 = HolidayDates.mid(0, HolidayLast + 1);
  if (page3.Option1[1]) page3.List1 = AbsenceDates.mid(0, AbsenceLast + 1);
  Refresh(3);
}

// A line that holds no date is dropped like a past one; the page adds only dates
// and the loader lets no other text through, so this guards a hand-edited file.
void EditorModule::TidyDateList() {
  QStringList& dates = page3.Option1[0] ? HolidayDates : AbsenceDates;
  std::int16_t& last = page3.Option1[0] ? HolidayLast : AbsenceLast;
  dates.clear();
  const QDate today = Today();
  for (const QString& line : page3.List1) {
    if (line.isEmpty()) continue;
    const auto date = ParseDate(line);
    if (date && *date >= today) dates << line;
  }
  last = static_cast<std::int16_t>(std::min<qsizetype>(dates.size(), 32767) - 1);
  page3.List1 = dates;
  page3.List1Index = -1;
  Refresh(3);
}

void EditorModule::Page3Option1Click(int i) {
  page3.Option1 = {i == 0, i == 1};
  ShowDateList();
}

bool EditorModule::Page3Text1Validate(const QString& text) {
  return text.isEmpty() || ParseDate(text).has_value();
}

void EditorModule::Page3Command1Click() {
  if (page3.Text1.isEmpty()) return;
  const auto date = ParseDate(page3.Text1);
  if (!date) {
    Message(QStringLiteral("年月日をyyyy/m/dの形式で記入してください"));
    return;
  }
  page3.List1 << FormatDate(*date);
  page3.Text1.clear();
  TidyDateList();
}

void EditorModule::Page3Command2Click() {
  if (page3.List1Index >= 0 && page3.List1Index < page3.List1.size())
    page3.List1.removeAt(page3.List1Index);
  TidyDateList();
}

void EditorModule::Page3Command3Click() {
  TidyDateList();
  SaveDateLists();
  Open(2);
}

void EditorModule::Page3Command4Click() {
  TidyDateList();
  SaveDateLists();
  End();
}

}  // namespace zetrin::editor
