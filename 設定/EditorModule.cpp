#include "EditorModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "DateListEditing.h"
#include "PageSaving.h"
#include "ProgramFolder.h"
#include "RunMarks.h"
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

}  // namespace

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
  SavedPriority = priority;

  const QString seconds = image.Value(s::kStartupAdjust, s::kSecondsKey);
  if (!seconds.isEmpty()) page1.Text9 = seconds;
  SavedAdjustSeconds = page1.Text9;

  const QString day_start = image.Value(s::kDayBoundary, s::kTimeKey);
  if (day_start.isEmpty()) {
    page1.Text10 = QStringLiteral("0:00");
  } else {
    const auto minutes = Int16Value(day_start);
    if (!minutes) return false;
    page1.Text10 = DayStartText(*minutes);
  }
  SavedDayStart = page1.Text10;
  return true;
}

void EditorModule::LoadPage1OptionsFrom(const ProfileImage& image) {
  for (int i = 0; i < 2; ++i) page1.Text2[i] = image.Value(s::kNtpServers, s::NtpServerKey(i));
  const QString tray = image.Value(s::kTray, s::kTrayIconKey);
  if (tray == QLatin1String("1")) page1.Check1 = true;
  if (tray == QLatin1String("0")) page1.Check1 = false;
  SavedServers = page1.Text2;
  SavedTrayIcon = page1.Check1;
  // Anything but the alarm word is the clock shift, as the scheduler reads it.
  SavedWakeMethod = image.Value(s::kWakeMethod, s::kWakeMethodKey);
  const bool alarm = SavedWakeMethod.trimmed() == s::kWakeByAlarm;
  page1.Option2 = {!alarm, alarm};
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

// A program number that names none of the twenty programs cannot be shown on page 2.
// One such entry (a hand-edited file) costs that entry only: it is shown and kept
// as empty, the user is told which, and the next save of page 2 clears it in the
// file, since the saved copies keep what the file held.
bool EditorModule::LoadTimedRunsFrom(const ProfileImage& image) {
  QStringList faulty;
  for (int c = 0; c < kDays; ++c)
    for (int n = 0; n < kEntries; ++n) {
      const int k = RunIndex(c, n);
      TimedRunTimes[k] = SavedTimedRunTimes[k] = EditTimedRunTimes[k] =
          image.Value(s::kTimedRunPlan, s::TimedStartKey(c, n));
      TimedRunPrograms[k] = SavedTimedRunPrograms[k] = EditTimedRunPrograms[k] =
          image.Value(s::kTimedRunPlan, s::TimedNumberKey(c, n));
      if (!TimedRunPrograms[k].isEmpty()) {
        const auto number = Int16Value(TimedRunPrograms[k]);
        if (!number || *number < 0 || *number >= s::kTimedProgramCount) {
          faulty << QStringLiteral("%1の%2番目 (番号 %3)")
                        .arg(s::kDayClassNames[c])
                        .arg(n + 1)
                        .arg(TimedRunPrograms[k]);
          TimedRunTimes[k].clear();
          EditTimedRunTimes[k].clear();
          TimedRunPrograms[k].clear();
          EditTimedRunPrograms[k].clear();
        }
      }
    }
  if (!faulty.isEmpty())
    Message(QStringLiteral("時刻指定の予定に、1から20のプログラム番号を指していないものがあります。\n%1\n"
                           "これらは空として扱い、第2面を保存すると設定ファイルからも消えます。")
                .arg(faulty.join(QLatin1Char('\n'))));
  return true;
}

// Lines that hold no date are left out like past dates, but the operator is told
// which, since the next save of page 3 drops them from the file for good. The
// page loads the lists whenever it opens: once told is enough for a run.
void EditorModule::LoadDateListsFrom(const ProfileImage& image) {
  const QDate today = Today();
  const LoadedDateList holidays = LoadDateList(image, s::kHolidays, today);
  const LoadedDateList absences = LoadDateList(image, s::kAbsences, today);
  for (const auto* list : {&holidays, &absences})
    if (!list->not_dates.isEmpty() && !not_dates_told_)
      Message(NotDatesNotice(list == &holidays ? s::kHolidays : s::kAbsences, list->not_dates));
  not_dates_told_ = not_dates_told_ || !holidays.not_dates.isEmpty() || !absences.not_dates.isEmpty();
  HolidayDates = holidays.dates;
  HolidayLast = LastDateIndex(HolidayDates);
  AbsenceDates = absences.dates;
  AbsenceLast = LastDateIndex(AbsenceDates);
  SavedHolidayDates = HolidayDates;
  SavedAbsenceDates = AbsenceDates;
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
// whole or not at all, and writes only what the user changed since the last load
// or save. A save that fails is told, and the page stays with what was typed.

bool EditorModule::CheckStorable(const std::vector<std::pair<QString, QString>>& boxes) {
  const QString fault = UnstorableTextFault(boxes);
  if (fault.isEmpty()) return true;
  Message(fault);
  return false;
}

bool EditorModule::SaveFailed(const Status& status) {
  Message(SaveFailedMessage(status));
  return false;
}

bool EditorModule::SavePage1() {
  SetSettingsPath();
  ClearMarksOfEmptyRows();
  for (QString& text : page1.Text1) text = HalfWidthTime(text);
  page1.Text10 = HalfWidthTime(page1.Text10);
  if (!CheckStorable(StartPageTexts(page1))) {
    Refresh(1);
    return false;
  }

  ProfileBatch batch;
  AddTimetableChanges(batch, page1.Text1, SavedTimes);
  AddProgramListChanges(batch, s::kAutoPrograms, page1.Text3, page1.Text4, page1.Text5, SavedAutoNames,
                        SavedAutoPaths, SavedAutoDelays);
  AddProgramListChanges(batch, s::kManualPrograms, page1.Text6, page1.Text7, page1.Text8, SavedManualNames,
                        SavedManualPaths, SavedManualDelays);
  const std::optional<QString> priority = AddPriorityChange(batch, page1.Option1, SavedPriority);
  AddRunPlanChanges(batch, AutoRunPlan, SavedAutoRunPlan);
  AddServerChanges(batch, page1.Text2, SavedServers);
  if (page1.Check1 != SavedTrayIcon)
    batch.SetValue(s::kTray, s::kTrayIconKey, page1.Check1 ? QStringLiteral("1") : QStringLiteral("0"));
  const std::optional<QString> wake_method = AddWakeMethodChange(batch, page1.Option2, SavedWakeMethod);
  AddAdjustAndDayStartChanges(batch, page1, SavedAdjustSeconds, SavedDayStart);

  if (!batch.IsEmpty())
    if (const Status status = batch.ApplyTo(SettingsPath); !status) {
      Refresh(1);
      return SaveFailed(status);
    }
  SavedTimes = page1.Text1;
  SavedAutoNames = page1.Text3;
  SavedAutoPaths = page1.Text4;
  SavedAutoDelays = page1.Text5;
  SavedManualNames = page1.Text6;
  SavedManualPaths = page1.Text7;
  SavedManualDelays = page1.Text8;
  if (priority) SavedPriority = *priority;
  SavedAutoRunPlan = AutoRunPlan;
  SavedServers = page1.Text2;
  SavedTrayIcon = page1.Check1;
  if (wake_method) SavedWakeMethod = *wake_method;
  SavedAdjustSeconds = page1.Text9;
  SavedDayStart = page1.Text10;
  Refresh(1);
  return true;
}

bool EditorModule::SavePage2() {
  SetSettingsPath();
  for (QString& text : TimedRunTimes) text = HalfWidthTime(text);
  for (QString& text : EditTimedRunTimes) text = HalfWidthTime(text);
  if (!CheckStorable(TimedPageTexts(TimedProgramNames, TimedProgramPaths, TimedRunTimes))) return false;

  ProfileBatch batch;
  AddTimedPageChanges(batch, TimedProgramNames, TimedProgramPaths, SavedTimedNames, SavedTimedPaths, TimedRunTimes,
                      TimedRunPrograms, SavedTimedRunTimes, SavedTimedRunPrograms);
  if (!batch.IsEmpty())
    if (const Status status = batch.ApplyTo(SettingsPath); !status) {
      ShowPage2Class();
      return SaveFailed(status);
    }
  SavedTimedNames = TimedProgramNames;
  SavedTimedPaths = TimedProgramPaths;
  SavedTimedRunTimes = TimedRunTimes;
  SavedTimedRunPrograms = TimedRunPrograms;
  ShowPage2Class();
  return true;
}

// The scheduler's panel adds and removes today's absence while the page is open,
// so the page's own changes are applied to the list as it stands in the file under
// the lock; a list the user did not change is not touched.
bool EditorModule::SaveDateLists() {
  SetSettingsPath();
  const DateListChanges holidays = DateListChangesSince(SavedHolidayDates, HolidayDates.mid(0, HolidayLast + 1));
  const DateListChanges absences = DateListChangesSince(SavedAbsenceDates, AbsenceDates.mid(0, AbsenceLast + 1));
  if (!holidays.Any() && !absences.Any()) return true;
  std::vector<std::pair<QString, QString>> boxes;
  for (const QString& date : holidays.added) boxes.emplace_back(QStringLiteral("祝日の登録日"), date);
  for (const QString& date : absences.added) boxes.emplace_back(QStringLiteral("不在の登録日"), date);
  if (!CheckStorable(boxes)) return false;

  const QDate today = Today();
  ProfileBatch batch;
  MergeDateListChanges(batch, s::kHolidays, holidays, today);
  MergeDateListChanges(batch, s::kAbsences, absences, today);
  if (const Status status = batch.ApplyTo(SettingsPath); !status) return SaveFailed(status);
  SavedHolidayDates = HolidayDates.mid(0, HolidayLast + 1);
  SavedAbsenceDates = AbsenceDates.mid(0, AbsenceLast + 1);
  return true;
}

// ---------------------------------------------------------------- checks

void EditorModule::CheckPage1() {
  CheckErrorCount = 0;
  CheckWarnings.clear();
  const auto same_host = [this](const QString& a, const QString& b) { return SameServerHost(a, b, resolver_); };
  for (const CheckMessage& told : CheckStartPage(page1, same_host)) {
    if (told.warning)
      CheckWarnings << told.text;
    else
      ++CheckErrorCount;
    Message(told.text);
  }
  page1.Command2Caption = CheckErrorCount == 0 ? kNextCaption : kRetryCaption;
  page1.Command5Caption = CheckErrorCount == 0 ? kFinishCaption : kGiveUpCaption;
  Refresh(1);
}

// Entries at a time when the timetable has the PC off never run: the user is
// warned and may keep them (a timetable changed later may cover them).
void EditorModule::CheckPage2() {
  CheckErrorCount = 0;
  if (const QString fault = FirstTimedRunFault(TimedRunTimes, TimedRunPrograms, TimedProgramNames, TimedProgramPaths);
      !fault.isEmpty()) {
    Message(fault);
    CheckErrorCount = 2;
    return;
  }
  const TimeOfDay day_start = DayStartOf(page1.Text10.isEmpty() ? SavedDayStart : page1.Text10);
  const QStringList off = TimedRunsWhilePcOff(TimedRunTimes, SavedTimes, day_start);
  if (!off.isEmpty() && !platform_.Messages().AskYesNo(kEditorTitle, PcOffQuestion(off))) CheckErrorCount = 2;
}

// ---------------------------------------------------------------- page 1

void EditorModule::Option2Click(int i) {
  const bool was_alarm = page1.Option2[1];
  page1.Option2 = {i == 0, i == 1};
  Refresh(1);
  // Kept all the same: the settings may be made for a PC other than this one.
  if (i == 1 && !was_alarm && !platform_.WakeAlarm().Available()) {
    Message(QStringLiteral(
        "この PC には起動アラームがありません。\n"
        "このままでは、この PC のスケジューラーは起動アラームを設定できないため電源を切りません。"));
  }
}

void EditorModule::Text3Click(int i) {
  if (SelectProgram(page1, AutoRunPlan, i)) Refresh(1);
}

void EditorModule::Text1DoubleClick(int i) {
  if (const QString why = MarkRefusal(page1, i); !why.isEmpty()) {
    Message(why);
    return;
  }
  if (ToggleMark(page1, i)) Refresh(1);
}

bool EditorModule::MarksPending() const { return editor::MarksPending(page1, AutoRunPlan); }

void EditorModule::AskPendingMarks() {
  if (!MarksPending()) return;
  const int program = SelectedProgram(page1);
  const QString question =
      QStringLiteral("「%1」の実行予定 (緑の欄) が確定されていません。\n"
                     "  Yes = 確定します。\n"
                     "  No = 変更を捨てます。")
          .arg(page1.Text3[program]);
  if (platform_.Messages().AskYesNo(kEditorTitle, question)) {
    Command9Click();
    return;
  }
  ShowMarksOf(page1, AutoRunPlan, program);
  Refresh(1);
}

void EditorModule::AutoRowEdited(int i) {
  if (ClearMarksOfEmptyRow(page1, AutoRunPlan, i)) Refresh(1);
}

void EditorModule::ClearMarksOfEmptyRows() {
  for (int i = 0; i < s::kAutoProgramCount; ++i) AutoRowEdited(i);
}

void EditorModule::Command9Click() {
  const int program = SelectedProgram(page1);
  if (program < 0) {
    Message(QStringLiteral("実行予定を確定するプログラムが選ばれていません。"
                           "自動実行時プログラムの名前の欄をクリックして選んでから確定してください。"));
    return;
  }
  StoreMarks(page1, AutoRunPlan, program);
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
  if (moving_on) AskPendingMarks();
  CheckPage1();
  if (!moving_on || CheckErrorCount != 0) return;
  if (!SavePage1()) return;
  Open(2);
}

void EditorModule::Command5Click() {
  if (page1.Command5Caption != kFinishCaption) {
    End();
    return;
  }
  AskPendingMarks();
  CheckPage1();
  if (CheckErrorCount != 0) return;
  if (!SavePage1()) return;
  End();
}

// A restarted scheduler runs on what is saved, so only a page that passes the
// checks is saved and restarted.
void EditorModule::Command3Click() {
  if (waiting_on_scheduler_) return;
  AskPendingMarks();
  CheckPage1();
  if (CheckErrorCount != 0) return;
  if (!SavePage1()) return;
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
  AskPendingMarks();
  CheckPage1();
  if (CheckErrorCount != 0) return;
  if (!SavePage1()) return;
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
  bool ended_meanwhile = false;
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
        ended_meanwhile = true;  // started below
        break;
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
  if (!claimed) return kStartEndedMessage;
  return ended_meanwhile ? kEndedMeanwhileMessage : kStartedMessage;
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
  if (!SavePage2()) return;
  Open(1);
}

void EditorModule::Page2Command5Click() {
  CommitPage2();
  CheckPage2();
  if (CheckErrorCount != 0) return;
  if (!SavePage2()) return;
  Open(3);
}

void EditorModule::Page2Command2Click() {
  CommitPage2();
  CheckPage2();
  if (CheckErrorCount != 0) return;
  if (!SavePage2()) return;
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
  dates = TidyDates(page3.List1, Today());
  last = LastDateIndex(dates);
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
  if (*date < Today())
    Message(QStringLiteral("%1 は今日より前の日付のため、登録しません。").arg(FormatDate(*date)));
}

void EditorModule::Page3Command2Click() {
  if (page3.List1Index >= 0 && page3.List1Index < page3.List1.size())
    page3.List1.removeAt(page3.List1Index);
  TidyDateList();
}

void EditorModule::Page3Command5Click() {
  // The holidays go to the holiday list whichever list is on view, so it is shown.
  if (!page3.Option1[0]) Page3Option1Click(0);
  page3.List1 = WithNationalHolidays(page3.List1, Today());
  TidyDateList();
}

void EditorModule::Page3Command3Click() {
  TidyDateList();
  if (!SaveDateLists()) return;
  Open(2);
}

void EditorModule::Page3Command4Click() {
  TidyDateList();
  if (!SaveDateLists()) return;
  End();
}

}  // namespace zetrin::editor
