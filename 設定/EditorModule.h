#pragma once

// The settings editor's module, the face the three pages and main call: every
// table the pages edit with its saved copy, and the procedures of the pages
// (loads, checks, saves, events), in one file per page. It decides when things
// happen and tells what the units behind it return: SettingsReading and
// DateListEditing read the file, PageChecks checks, PageSaving writes, RunMarks
// keeps the marks, SchedulerRestart restarts. It knows no widgets: the pages are
// plain data (EditorPages.h) that the forms mirror, and the module asks the
// forms for what only a window can do through EditorHost.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "EditorPages.h"
#include "PageChecks.h"
#include "Platform.h"
#include "ProfileFile.h"
#include "ScheduleWorkbook.h"
#include "SchedulerRestart.h"
#include "ServerHosts.h"
#include "SettingsNames.h"

namespace zetrin::editor {

inline const QString kEditorTitle = QStringLiteral("Zetrin設定_121");

// What the module needs from the windows around it.
class EditorHost {
 public:
  virtual ~EditorHost() = default;
  // Redraw a page from its data after the module changed it.
  virtual void RefreshPage(int page) = 0;
  // Close the page on view and open another one (1, 2 or 3), which loads itself.
  virtual void OpenPage(int page) = 0;
  // End the editor.
  virtual void EndEditor() = 0;
  // The file chooser titled "ファイルの選択": the picked file's full path, or nothing.
  virtual std::optional<QString> ChooseFile() = 0;
};

class EditorModule {
 public:
  // folder: the editor's own folder, which holds the settings file and the scheduler.
  EditorModule(Platform& platform, QString folder);

  void SetHost(EditorHost* host) { host_ = host; }
  // How server names are looked up for the same-host check. Unset, the two
  // server boxes are compared as written only.
  void SetHostResolver(HostResolver resolver) { resolver_ = std::move(resolver); }
  static QList<QHostAddress> ResolveWithin(Platform& platform, const QString& name, int timeout_ms) {
    return editor::ResolveWithin(platform, name, timeout_ms);
  }
  Platform& platform() { return platform_; }
  const QString& folder() const { return folder_; }
  // Set once the editor has been told to end (a "No" to a load question, "設定終了", ...).
  bool Ended() const { return ended_; }

  // ---- module-wide values ----
  QString SettingsPath;
  Texts<kTimeBoxCount> SavedTimes;
  Texts<settings::kAutoProgramCount> SavedAutoNames, SavedAutoPaths, SavedAutoDelays;
  Texts<settings::kManualProgramCount> SavedManualNames, SavedManualPaths, SavedManualDelays;
  RunPlan AutoRunPlan, SavedAutoRunPlan;
  Texts<settings::kTimedProgramCount> TimedProgramNames, TimedProgramPaths;
  Texts<settings::kTimedProgramCount> SavedTimedNames, SavedTimedPaths;
  RunTable TimedRunTimes, TimedRunPrograms;
  RunTable SavedTimedRunTimes, SavedTimedRunPrograms;
  RunTable EditTimedRunTimes, EditTimedRunPrograms;
  QStringList HolidayDates, AbsenceDates;
  std::int16_t HolidayLast = -1;
  std::int16_t AbsenceLast = -1;
  // The single settings of page 1 as last loaded or written: a save writes only
  // the ones the user changed, so that nothing written meanwhile is put back.
  QString SavedPriority;  // "1", "0", or what else the file held
  Texts<2> SavedServers;
  bool SavedTrayIcon = false;
  QString SavedWakeMethod;  // as the file held it
  QString SavedAdjustSeconds, SavedDayStart;
  // The date lists as the page last loaded or saved them: a save applies only the
  // difference to the lists as they stand in the file by then.
  QStringList SavedHolidayDates, SavedAbsenceDates;
  std::int16_t CheckErrorCount = 0;
  // What the last check told without counting it a fault.
  QStringList CheckWarnings;
  std::int16_t SelectedDayClass = 0;

  Page1 page1;
  Page2 page2;
  Page3 page3;

  static constexpr int PlanIndex(int program, int day_class, int period) {
    return editor::PlanIndex(program, day_class, period);
  }
  static constexpr int RunIndex(int day_class, int entry) { return editor::RunIndex(day_class, entry); }

  // ---- loading ----
  void SetSettingsPath();
  // Each reads the file itself; the failing ones report a fault that a guard turns into the
  // page's Yes/No question.
  bool LoadPage1Settings();
  void LoadPage1Options();
  void LoadAutoRunPlan();
  void LoadTimedPrograms();
  bool LoadTimedRuns();
  void LoadDateLists();

  // Load events of the three pages.
  void Form1Load();
  void Form2Load();
  void Form3Load();

  // ---- saving ----
  // Each returns whether the page reached the file; a failure has been told, and
  // the saved copies still hold what the file holds.
  bool SavePage1();
  bool SavePage2();
  bool SaveDateLists();
  // The one check of every text a save would write: it must stand in the file as
  // it is (CP932, one line, no NUL) and read back whole (at most 254 bytes). Tells
  // the first fault, naming the box; false when there was one.
  bool CheckStorable(const std::vector<std::pair<QString, QString>>& boxes);

  // ---- checks ----
  void CheckPage1();
  void CheckPage2();

  // ---- page 1 events ----
  // The deliberate act on a start box that toggles its run mark (a double-click);
  // only with a program selected.
  void Text1DoubleClick(int i);
  void Text3Click(int i);
  // A box of automatic-start row i was typed in: a row emptied takes its marks.
  void AutoRowEdited(int i);
  // Whether the grid shows marks for the selected program that 確定 has not stored.
  bool MarksPending() const;
  void Option2Click(int i);       // 起動の方法: 0 the clock shift, 1 the wake alarm
  void Command9Click();           // "確　　定"
  void Command6Click();           // copy Monday to Friday
  void Text10Change();
  // Leaving a time box or the day start box: what may be left there, and the
  // check with its message; false keeps the focus in the box.
  static bool IsTimeBoxText(const QString& text) { return editor::IsTimeBoxText(text); }
  bool Text1Validate(const QString& text);
  void Command1Click(int i);      // browse, automatic start
  void Command4Click(int i);      // browse, manual start
  void Command2Click();           // "次へ" / "もう一度チェックする"
  void Command5Click();           // "設定終了" / "あきらめる"
  void Command3Click();           // "Zetrin再起動"
  void Command7Click();           // "作成"
  void Command8Click();           // "閲覧"
  // Asks a running scheduler to load the settings again; starts one only when
  // none runs. Tells which it did, or why it did neither.
  void RestartScheduler();
  // What the workbook export reads from the tables.
  workbook::ScheduleInput WorkbookInput() const;

  // ---- page 2 events ----
  void ShowPage2Class();
  void CommitPage2();
  void Page2Option1Click(int i);
  bool Page2Text1Validate(const QString& text);
  void Page2Text1LostFocus();
  void Page2Text2Change(int i);
  bool Page2Text2Accepts(int i);
  bool Page2Text2Validate(int i);
  void Page2Text2LostFocus(int i);
  void Page2Text3Change(int i);
  void Page2Text4Change(int i);
  void Page2Command1Click(int i);  // browse
  void Page2Command4Click();       // copy Monday to Friday
  void Page2Command6Click();       // "キャンセル"
  void Page2Command3Click();       // "戻る"
  void Page2Command5Click();       // "次へ"
  void Page2Command2Click();       // "設定終了"

  // ---- page 3 events ----
  void ShowDateList();
  void TidyDateList();
  void Page3Option1Click(int i);
  bool Page3Text1Validate(const QString& text);
  void Page3Command1Click();       // "追加"
  void Page3Command2Click();       // "削除"
  // "祝日の自動入力": the national holidays from today to the end of next year
  // that the holiday list lacks, after its dates in date order; nothing selected.
  void Page3Command5Click();
  void Page3Command3Click();       // "戻る"
  void Page3Command4Click();       // "設定終了"

  // How long Zetrin再起動 waits for the running scheduler's reload (which waits
  // out a countdown), for a scheduler that is ending to let go of its name, and
  // for a started one to take it.
  int restart_reload_timeout_ms = 60000;
  int restart_release_timeout_ms = 10000;
  int restart_claim_timeout_ms = 15000;

 private:
  bool LoadPage1SettingsFrom(const ProfileImage& image);
  void LoadPage1OptionsFrom(const ProfileImage& image);
  void LoadAutoRunPlanFrom(const ProfileImage& image);
  void LoadTimedProgramsFrom(const ProfileImage& image);
  bool LoadTimedRunsFrom(const ProfileImage& image);
  void LoadDateListsFrom(const ProfileImage& image);
  // The three guards: true when the page loaded or was wiped on "Yes".
  bool GuardPage1(const ProfileImage& image);
  bool GuardPage2(const ProfileImage& image);
  bool GuardPage3(const ProfileImage& image);
  bool AskWipe(int page, const QStringList& sections);
  void Page2NameLabel(int i);
  void Message(const QString& text);
  void Refresh(int page);
  void Open(int page);
  void End();
  QDate Today();

  bool SaveFailed(const Status& status);
  // Page 1's boxes as they now stand become their saved copies.
  void KeepBoxesAsSaved();
  // What the ways off pages 1 and 2 do first (page 1: ask of pending marks;
  // page 2: commit), then check and save; true when both passed.
  bool CheckAndSavePage1();
  bool CheckAndSavePage2();
  // Before the page is left: asks whether marks not yet stored are to be stored.
  void AskPendingMarks();
  void ClearMarksOfEmptyRows();

  Platform& platform_;
  QString folder_;
  EditorHost* host_ = nullptr;
  HostResolver resolver_;
  bool ended_ = false;
  bool waiting_on_scheduler_ = false;
  // What was last told of the settings file's bytes (see SourceNotice).
  QString told_source_;
  QString RestartOrReload();
  bool not_dates_told_ = false;
};

}  // namespace zetrin::editor
