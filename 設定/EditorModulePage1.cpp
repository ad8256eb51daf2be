// The module's procedures of page 1 ("起動設定"): its save and checks, the run
// marks, the buttons, the workbook and Zetrin再起動.
#include "EditorModule.h"

#include "EntryText.h"
#include "PageSaving.h"
#include "RunMarks.h"
#include "ScheduleWorkbook.h"

namespace zetrin::editor {

namespace s = settings;

namespace {

// Turns what the user does on page 1 into changes of the page data and, on the ways off the page,
// of the settings file. Those ways settle marks not yet confirmed, run CheckPage1 and call
// SavePage1 only when it counted no fault. Marks stand in two places, the grid on the page and
// AutoRunPlan, and a save writes only the plan. The button captions set by CheckPage1 are also
// state: the click handlers read them to decide what a click means.
constexpr int kPeriods = s::kPeriodCount;

}  // namespace

// Normalises the boxes first, so that the check, the batch and the saved copies all see the same
// half-width text. The changes go out in one batch, and the saved copies move only after it was
// written; after a failure the next save therefore finds the same differences again.
bool EditorModule::SavePage1() {
  SetSettingsPath();
  // Must come before the batch is built, since it can change AutoRunPlan, which is compared and
  // written below.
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
  KeepBoxesAsSaved();
  // An empty result leaves the saved copy as it was; the wake method below follows the same rule.
  if (priority) SavedPriority = *priority;
  SavedAutoRunPlan = AutoRunPlan;
  SavedServers = page1.Text2;
  SavedTrayIcon = page1.Check1;
  if (wake_method) SavedWakeMethod = *wake_method;
  SavedDayStart = page1.Text10;
  Refresh(1);
  return true;
}

// Warnings are shown but not counted, so a page with warnings alone can still be saved. Two faults
// and one warning give three messages, a count of 2 and the retry and give-up captions.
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

void EditorModule::Option2Click(int i) {
  // Read before the options are overwritten, so that clicking the alarm again while it is already
  // chosen does not repeat the message.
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
  // Changes the grid only; AutoRunPlan keeps its old marks until Command9Click stores them.
  if (ToggleMark(page1, i)) Refresh(1);
}

bool EditorModule::MarksPending() const { return editor::MarksPending(page1, AutoRunPlan); }

// Yes stores the grid in AutoRunPlan, No redraws it from there; neither writes the file. The
// selected row indexes Text3 unchecked, so MarksPending must be false while no program is
// selected.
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

// Class 0 is copied over classes 1 to 4 in both sets of boxes, and higher classes are left alone.
// Only the boxes change; the file follows with the next save.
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
  // Read before CheckPage1 rewrites the caption. Under the retry caption a click only checks: once
  // the fault is mended, the first click brings the next caption back and a second one saves and
  // opens page 2.
  const bool moving_on = page1.Command2Caption == kNextCaption;
  if (moving_on) AskPendingMarks();
  CheckPage1();
  if (!moving_on || CheckErrorCount != 0) return;
  if (!SavePage1()) return;
  Open(2);
}

bool EditorModule::CheckAndSavePage1() {
  // Comes first because a Yes changes the plan that SavePage1 writes.
  AskPendingMarks();
  CheckPage1();
  return CheckErrorCount == 0 && SavePage1();
}

void EditorModule::Command5Click() {
  // Under the give-up caption the editor ends without saving. A fault found under the finish
  // caption keeps the page open and changes the caption, so the next click gives up.
  if (page1.Command5Caption != kFinishCaption) {
    End();
    return;
  }
  if (CheckAndSavePage1()) End();
}

// A restarted scheduler runs on what is saved, so only a page that passes the
// checks is saved and restarted.
void EditorModule::Command3Click() {
  if (waiting_on_scheduler_) return;
  if (CheckAndSavePage1()) RestartScheduler();
}

// Takes the times from the saved copy, so Command7Click saves before it calls this. The last index
// is -1 for an empty list, which makes mid(0, 0) and yields no dates; an index of 2 yields three.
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
  if (!CheckAndSavePage1()) return;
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

// The flag makes a second call return at once while the first still waits. The result is told only
// after the page takes clicks again.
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
  // The order is reload, release, claim. The members are read at each call, so a changed timeout
  // counts from the next restart.
  return RestartOrReloadScheduler(platform_, folder_,
                                  {restart_reload_timeout_ms, restart_release_timeout_ms, restart_claim_timeout_ms});
}

}  // namespace zetrin::editor
