#include "EditorModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "DateListEditing.h"
#include "EntryText.h"
#include "PageSaving.h"
#include "ProgramFolder.h"
#include "RunMarks.h"
#include "SchedulerRestart.h"
#include "SettingsReading.h"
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
  const bool read = ReadPage1Settings(image, page1, SavedPriority);
  SavedTimes = page1.Text1;
  SavedAutoNames = page1.Text3;
  SavedAutoPaths = page1.Text4;
  SavedAutoDelays = page1.Text5;
  SavedManualNames = page1.Text6;
  SavedManualPaths = page1.Text7;
  SavedManualDelays = page1.Text8;
  SavedAdjustSeconds = page1.Text9;
  if (read) SavedDayStart = page1.Text10;
  return read;
}

void EditorModule::LoadPage1OptionsFrom(const ProfileImage& image) {
  ReadPage1Options(image, page1, SavedWakeMethod);
  SavedServers = page1.Text2;
  SavedTrayIcon = page1.Check1;
}

void EditorModule::LoadAutoRunPlanFrom(const ProfileImage& image) {
  ReadAutoRunPlan(image, AutoRunPlan);
  SavedAutoRunPlan = AutoRunPlan;
}

void EditorModule::LoadTimedProgramsFrom(const ProfileImage& image) {
  ReadTimedPrograms(image, TimedProgramNames, TimedProgramPaths);
  page2.Text3 = SavedTimedNames = TimedProgramNames;
  page2.Text4 = SavedTimedPaths = TimedProgramPaths;
}

// A program number that names none of the twenty programs cannot be shown on page 2.
// One such entry (a hand-edited file) costs that entry only: it is shown and kept
// as empty, the user is told which, and the next save of page 2 clears it in the
// file, since the saved copies keep what the file held.
bool EditorModule::LoadTimedRunsFrom(const ProfileImage& image) {
  ReadTimedRuns(image, SavedTimedRunTimes, SavedTimedRunPrograms);
  TimedRunTimes = SavedTimedRunTimes;
  TimedRunPrograms = SavedTimedRunPrograms;
  const QStringList stray = ClearStrayTimedRuns(TimedRunTimes, TimedRunPrograms);
  EditTimedRunTimes = TimedRunTimes;
  EditTimedRunPrograms = TimedRunPrograms;
  if (!stray.isEmpty()) Message(StrayTimedRunsNotice(stray));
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
  if (!platform_.Messages().AskYesNo(kEditorTitle, WipeQuestion(page))) {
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
  // Told once for each thing to tell, not every time page 1 comes back.
  const QString notice = SourceNotice(image);
  if (!notice.isEmpty() && notice != told_source_) Message(notice);
  told_source_ = notice;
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
  for (QString& text : page1.Text5) text = HalfWidthDelay(text);
  for (QString& text : page1.Text8) text = HalfWidthDelay(text);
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
  return RestartOrReloadScheduler(platform_, folder_,
                                  {restart_reload_timeout_ms, restart_release_timeout_ms, restart_claim_timeout_ms});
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

bool EditorModule::Page2Text1Validate(const QString& text) { return IsTimeBoxText(text); }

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
