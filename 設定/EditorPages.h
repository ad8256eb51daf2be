#pragma once

// What the editor's three pages show, as plain data: the boxes, options and
// captions of each page (the forms mirror them), and the shapes of the tables
// behind them with the index of a cell. No behaviour lives here.

#include <QString>
#include <QStringList>
#include <array>

#include "SettingsNames.h"

namespace zetrin::editor {

inline constexpr int kTimeBoxCount = 2 * settings::kDayClassCount * settings::kPeriodCount;  // 144
inline constexpr int kStartBoxCount = kTimeBoxCount / 2;                                     // 72
inline constexpr int kPage2PeriodLabelCount = 2 * settings::kPeriodCount;                     // 16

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

// Whether each automatic-start program runs in each period: "1", "0" or empty,
// indexed by (program, DayClass, period), the first index varying fastest.
using RunPlan = Texts<settings::kAutoProgramCount * settings::kDayClassCount * settings::kPeriodCount>;
constexpr int PlanIndex(int program, int day_class, int period) {
  return program + settings::kAutoProgramCount * (day_class + settings::kDayClassCount * period);
}

// The timed entries of page 2 (start times or program numbers), indexed by
// (DayClass, entry), the first index varying fastest.
using RunTable = Texts<settings::kDayClassCount * settings::kTimedEntryCount>;
constexpr int RunIndex(int day_class, int entry) { return day_class + settings::kDayClassCount * entry; }

using ProgramTexts = Texts<settings::kTimedProgramCount>;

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

}  // namespace zetrin::editor
