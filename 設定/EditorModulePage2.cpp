// The module's procedures of page 2 ("プログラムの時刻指定"): its load, save and
// checks, the class on view and the edit buffers behind its boxes.
#include "EditorModule.h"

#include "PageSaving.h"

namespace zetrin::editor {

namespace s = settings;

namespace {

// Carries page 2's timed runs from the boxes to the settings file in stages. The boxes show one
// day class; leaving a box copies them into the edit buffers, which hold every class, CommitPage2
// copies the buffers into the tables, and SavePage2 writes what differs from the saved copies.
// Program names and paths skip the buffers and go straight into their tables. Program numbers
// count from 1 in the boxes and from 0 behind them.
constexpr int kPeriods = s::kPeriodCount;
constexpr int kEntries = s::kTimedEntryCount;

}  // namespace

void EditorModule::Form2Load() {
  SetSettingsPath();
  if (!GuardPage2(ProfileImage::ReadFile(SettingsPath))) return;
  page2.Option1.fill(false);
  page2.Option1[0] = true;
  SelectedDayClass = 0;
  ShowPage2Class();
}

// Writes the tables, not the boxes or buffers, so CommitPage2 has to run first. The saved copies
// follow only after a successful write.
bool EditorModule::SavePage2() {
  SetSettingsPath();
  for (QString& text : TimedRunTimes) text = HalfWidthTime(text);
  // The buffers are converted as well, because ShowPage2Class fills the boxes from them and would
  // otherwise show the text as typed.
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

// Entries at a time when the timetable has the PC off never run: the user is
// warned and may keep them (a timetable changed later may cover them).
void EditorModule::CheckPage2() {
  CheckErrorCount = 0;
  if (const QString fault = FirstTimedRunFault(TimedRunTimes, TimedRunPrograms, TimedProgramNames, TimedProgramPaths);
      !fault.isEmpty()) {
    Message(fault);
    // Callers only test for zero, so this 2 works as a flag, not as a number of faults.
    CheckErrorCount = 2;
    return;
  }
  // An empty day start box on page 1 falls back to the saved value. The timetable compared below
  // is the saved one too.
  const TimeOfDay day_start = DayStartOf(page1.Text10.isEmpty() ? SavedDayStart : page1.Text10);
  const QStringList off = TimedRunsWhilePcOff(TimedRunTimes, SavedTimes, day_start);
  if (!off.isEmpty() && !platform_.Messages().AskYesNo(kEditorTitle, PcOffQuestion(off))) CheckErrorCount = 2;
}

// Overwrites the boxes from the buffers and tables, so typed text must have reached those before a
// call or it is lost.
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
    // A stored "0" shows as 1 with the first program's name. Text that is no number, or one out of
    // range, shows as an empty box; the buffer is not changed here.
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

// Takes over the entries of all day classes, not just the one on view.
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

// Copies every time box, so it need not know which one was left. SelectedDayClass must still be
// the class those boxes show.
void EditorModule::Page2Text1LostFocus() {
  for (int e = 0; e < kEntries; ++e) EditTimedRunTimes[RunIndex(SelectedDayClass, e)] = page2.Text1[e];
}

// A box of 2.5 rounds to 2 and takes the name at index 1; 0.5 rounds to 0 and leaves the label
// empty. The range is tested before the cast, so a huge number never reaches the int.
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
  // The label serves as the test, so the number of a program without a name is refused like one
  // out of range. An empty box passes.
  return page2.Text2[i].isEmpty() || !page2.Label6[i].isEmpty();
}

bool EditorModule::Page2Text2Validate(int i) {
  if (Page2Text2Accepts(i)) return true;
  Refresh(2);
  Message(QStringLiteral("プログラム番号が相違しています"));
  return false;
}

// A box of 3 is stored as "2", which ShowPage2Class turns back into 3.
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
    // Stored in the table too, since the next ShowPage2Class refills the box from there.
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

// Takes back only the class on view, so a copy from Monday is undone day by day. Names and paths
// stay as edited.
void EditorModule::Page2Command6Click() {
  for (int e = 0; e < kEntries; ++e) {
    const int k = RunIndex(SelectedDayClass, e);
    EditTimedRunTimes[k] = TimedRunTimes[k];
    EditTimedRunPrograms[k] = TimedRunPrograms[k];
  }
  ShowPage2Class();
}

bool EditorModule::CheckAndSavePage2() {
  // Comes first because the check and the save read the tables. The commit stands even when the
  // check fails, so Page2Command6Click then returns to these entries.
  CommitPage2();
  CheckPage2();
  return CheckErrorCount == 0 && SavePage2();
}

void EditorModule::Page2Command3Click() {
  if (CheckAndSavePage2()) Open(1);
}

void EditorModule::Page2Command5Click() {
  if (CheckAndSavePage2()) Open(3);
}

void EditorModule::Page2Command2Click() {
  if (CheckAndSavePage2()) End();
}

}  // namespace zetrin::editor
