#pragma once

// The settings editor's module: every table the three pages edit, the loaders
// that fill them from "Zetrin設定.ini", the savers that write back only what
// changed, the entry checks, and the events of the pages. It knows no widgets:
// the pages are plain data (Page1, Page2, Page3) that the forms mirror, and the
// module asks the forms for what only a window can do through EditorHost.

#include <QHostAddress>
#include <QList>
#include <functional>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Platform.h"
#include "ProfileFile.h"
#include "ScheduleWorkbook.h"
#include "SettingsNames.h"

namespace zetrin::editor {

inline constexpr int kTimeBoxCount = 2 * settings::kDayClassCount * settings::kPeriodCount;  // 144
inline constexpr int kStartBoxCount = kTimeBoxCount / 2;                                     // 72
inline constexpr int kPage2PeriodLabelCount = 2 * settings::kPeriodCount;                     // 16

inline const QString kEditorTitle = QStringLiteral("Zetrin設定_121");

// What Zetrin再起動 tells.
inline const QString kReloadedMessage =
    QStringLiteral("動作中のZetrin起動終了に設定を読み込み直させました。");
inline const QString kStartedMessage =
    QStringLiteral("Zetrin起動終了は動作していなかったので、起動しました。");
// The scheduler that ran when the button was pressed ended before it took the
// request (it was already on its way out): saying it had not run would deny
// what the user saw on the screen.
inline const QString kEndedMeanwhileMessage =
    QStringLiteral("Zetrin起動終了は設定を読み込み直す前に終了したので、起動し直しました。");
inline const QString kReloadFailedMessage =
    QStringLiteral("動作中のZetrin起動終了は設定を読み込み直せませんでした。");
inline const QString kNoAnswerMessage = QStringLiteral(
    "動作中のZetrin起動終了が応答しません。設定は読み込まれず、起動もしていません。");
inline const QString kStillEndingMessage = QStringLiteral(
    "Zetrin起動終了が終了しきらないため、起動しませんでした。しばらくしてからもう一度押してください。");
inline const QString kStartEndedMessage =
    QStringLiteral("Zetrin起動終了を起動しましたが、すぐに終了しました。");

// Captions of page 1's two navigation buttons in their normal and retry states.
inline const QString kNextCaption = QStringLiteral("次へ");
inline const QString kRetryCaption = QStringLiteral("もう一度チェックする");
inline const QString kFinishCaption = QStringLiteral("設定終了");
inline const QString kGiveUpCaption = QStringLiteral("あきらめる\n(保存せず終了)");

// Box index of the start (s = 0) or end (s = 1) time of a period on a day class.
constexpr int TimeBoxIndex(int s, int day_class, int period) {
  return s * kStartBoxCount + day_class * settings::kPeriodCount + period;
}

template <int N>
using Texts = std::array<QString, N>;

// Page 1 ("起動設定") as its controls show it.
struct Page1 {
  Texts<kTimeBoxCount> Text1;                      // start and end times
  Texts<2> Text2;                                  // NTP servers 1 and 2
  Texts<settings::kAutoProgramCount> Text3, Text4, Text5;    // automatic start: name, path, delay
  Texts<settings::kManualProgramCount> Text6, Text7, Text8;  // manual start: name, path, delay
  QString Text9;                                   // start-up adjust seconds
  QString Text10;                                  // day start "h:mm"
  bool Check1 = false;                             // tray icon shown
  std::array<bool, 2> Option1{};                   // 土日祝日優先, 不在優先 (neither may be on)
  std::array<bool, 2> Option2{true, false};        // 起動の方法: the clock shift, the wake alarm
  // Run marks: true shows the light green background.
  std::array<bool, kStartBoxCount> Text1Marked{};
  std::array<bool, settings::kAutoProgramCount> Text3Marked{};
  QString Command2Caption = kNextCaption;
  QString Command5Caption = kFinishCaption;
  bool Command3Enabled = false;                    // "Zetrin再起動"
  bool Enabled = true;                             // false while the scheduler is asked
  bool Command8Enabled = true;                     // "閲覧"
  QString Label15Caption;                          // workbook status
  QString Label18Caption;                          // echo of the day start
};

// Page 2 ("プログラムの時刻指定") as its controls show it, for the class on view.
struct Page2 {
  std::array<bool, settings::kDayClassCount> Option1{};
  Texts<kPage2PeriodLabelCount> Label3;            // start (0..7) and end (8..15) times, read only
  Texts<settings::kTimedEntryCount> Text1;         // entry start times
  Texts<settings::kTimedEntryCount> Text2;         // entry program numbers, 1-based
  Texts<settings::kTimedEntryCount> Label6;        // name of the entry's program
  Texts<settings::kTimedProgramCount> Text3, Text4;  // program names and paths
};

// Page 3 ("祝日不在設定") as its controls show it.
struct Page3 {
  std::array<bool, 2> Option1{false, true};        // 祝日, 不在
  QStringList List1;
  int List1Index = -1;                             // selected line, -1 for none
  QString Text1;                                   // the date to add
};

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
  // The addresses a server name stands for (empty: none found in time). Unset,
  // the two server boxes are compared as written only.
  using HostResolver = std::function<QList<QHostAddress>(const QString& name)>;
  void SetHostResolver(HostResolver resolver) { resolver_ = std::move(resolver); }
  // The system resolver, waited for at most timeout_ms with the event loop running.
  static QList<QHostAddress> ResolveWithin(Platform& platform, const QString& name, int timeout_ms);
  // Whether the two server names reach one host: the scheduler would have a
  // single opinion of the time where it expects two.
  bool SameServerHost(const QString& a, const QString& b) const;
  Platform& platform() { return platform_; }
  const QString& folder() const { return folder_; }
  // Set once the editor has been told to end (a "No" to a load question, "設定終了", ...).
  bool Ended() const { return ended_; }

  // ---- module-wide values ----
  QString SettingsPath;
  Texts<kTimeBoxCount> SavedTimes;
  Texts<settings::kAutoProgramCount> SavedAutoNames, SavedAutoPaths, SavedAutoDelays;
  Texts<settings::kManualProgramCount> SavedManualNames, SavedManualPaths, SavedManualDelays;
  // (program, DayClass, period), the first index varying fastest.
  using RunPlan = Texts<settings::kAutoProgramCount * settings::kDayClassCount * settings::kPeriodCount>;
  RunPlan AutoRunPlan, SavedAutoRunPlan;
  Texts<settings::kTimedProgramCount> TimedProgramNames, TimedProgramPaths;
  Texts<settings::kTimedProgramCount> SavedTimedNames, SavedTimedPaths;
  // (DayClass, entry), the first index varying fastest.
  using RunTable = Texts<settings::kDayClassCount * settings::kTimedEntryCount>;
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

  static int PlanIndex(int program, int day_class, int period) {
    return program + settings::kAutoProgramCount * (day_class + settings::kDayClassCount * period);
  }
  static int RunIndex(int day_class, int entry) {
    return day_class + settings::kDayClassCount * entry;
  }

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
  // A time or date typed with full-width digits and signs, in the form the file
  // keeps (8:45, 2027/2/11); any other text unchanged.
  static QString HalfWidthTime(const QString& text);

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
  static bool IsTimeBoxText(const QString& text);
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
  // Before the page is left: asks whether marks not yet stored are to be stored.
  void AskPendingMarks();
  int SelectedProgram() const;
  void ClearMarksOfEmptyRows();

  Platform& platform_;
  QString folder_;
  EditorHost* host_ = nullptr;
  HostResolver resolver_;
  bool ended_ = false;
  bool waiting_on_scheduler_ = false;
  QString RestartOrReload();
  bool not_dates_told_ = false;
};

// The integer a number text stands for, rounded half to even, when it fits 16 bits.
std::optional<int> Int16Value(const QString& text);

}  // namespace zetrin::editor
