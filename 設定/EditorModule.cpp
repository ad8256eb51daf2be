#include "EditorModule.h"

#include <QDir>

#include "DateListEditing.h"
#include "PageSaving.h"
#include "ProgramFolder.h"
#include "SettingsReading.h"

namespace zetrin::editor {

namespace s = settings;

namespace {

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
  KeepBoxesAsSaved();
  if (read) SavedDayStart = page1.Text10;
  return read;
}

void EditorModule::KeepBoxesAsSaved() {
  SavedTimes = page1.Text1;
  SavedAutoNames = page1.Text3;
  SavedAutoPaths = page1.Text4;
  SavedAutoDelays = page1.Text5;
  SavedManualNames = page1.Text6;
  SavedManualPaths = page1.Text7;
  SavedManualDelays = page1.Text8;
  SavedAdjustSeconds = page1.Text9;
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

}  // namespace zetrin::editor
