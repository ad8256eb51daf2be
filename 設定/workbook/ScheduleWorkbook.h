#pragma once

// The schedule workbook "Zetrin予定表.xls": the whole week written to a genuine
// legacy Excel workbook (BIFF8 records in an OLE2 compound file), and the
// workbook handed to the desktop's spreadsheet program for viewing.
//
// The first export creates the file; later exports rewrite only the content
// areas of the two sheets in place, so whatever the user changed elsewhere, and
// sheets the user added, survive. Every write replaces the file atomically.

#include <QString>
#include <QStringList>
#include <array>
#include <functional>

#include "Platform.h"
#include "SettingsNames.h"
#include "Status.h"

namespace zetrin::workbook {

inline constexpr int kSavedTimeCount = 2 * settings::kDayClassCount * settings::kPeriodCount;  // 144
inline constexpr int kRunTableSize = settings::kDayClassCount * settings::kTimedEntryCount;    // 270

inline const QString kWorkbookFileName = QStringLiteral("Zetrin予定表.xls");
inline const QString kTimetableSheetName = QStringLiteral("予定表");
inline const QString kDatesSheetName = QStringLiteral("祝日不在設定日");

// What the operator is told.
inline const QString kMessageCloseFirst = QStringLiteral("ファイルを閉じてから再度作成ボタンを押してください");
inline const QString kMessageShowing = QStringLiteral("表示中です");
inline const QString kMessageNoFile = QStringLiteral("ファイルがありません");
// Page 1's status label after a completed export.
inline const QString kLabelCreated = QStringLiteral("作成終了");
// An existing file that cannot be updated without losing something of the user's:
// the export leaves it untouched and says why (the reason follows the colon).
inline const QString kMessageCannotUpdate =
    QStringLiteral("Zetrin予定表.xls を更新できません。ファイルを移動するか削除してから、再度作成ボタンを押してください：");
inline const QString kReasonNotWorkbook = QStringLiteral("Excel 97-2003 形式のブックではありません");
inline const QString kReasonProtected = QStringLiteral("ブックまたはシートが保護されているか、暗号化されています");
inline const QString kReasonSheetsMissing = QStringLiteral("シート「予定表」または「祝日不在設定日」が見つかりません");
inline const QString kReasonDamaged = QStringLiteral("ファイルが壊れています");
inline const QString kReasonSharedFormulas =
    QStringLiteral("予定表の範囲に、範囲の外のセルと共有している数式があります");
// Writing the file failed (the folder is read-only, the disk is full, ...).
inline const QString kMessageWriteFailed = QStringLiteral("Zetrin予定表.xls を書き込めませんでした：");

// Everything the export reads from the editor, as the editor holds it. Texts stay
// exactly as the pages keep them; nothing here is changed by the export.
struct ScheduleInput {
  // The day start box ("1日の開始時刻 (h:mm)"); empty or not a time means 0:00.
  QString day_start_text;
  // SavedTimes: the start of class c, period p at c*8 + p, its end at 72 + c*8 + p.
  std::array<QString, kSavedTimeCount> saved_times;
  // TimedRunTimes and TimedRunPrograms: class c, entry e at c + 9*e (the class
  // varies fastest); program numbers are 0-based, as text.
  std::array<QString, kRunTableSize> timed_run_times;
  std::array<QString, kRunTableSize> timed_run_programs;
  // TimedProgramNames: an entry's label is the name its program number points at.
  std::array<QString, settings::kTimedProgramCount> timed_program_names;
  // "yyyy/m/d" texts in list order; either list may be empty.
  QStringList holiday_dates;
  QStringList absence_dates;

  static constexpr int StartIndex(int day_class, int period) {
    return day_class * settings::kPeriodCount + period;
  }
  static constexpr int EndIndex(int day_class, int period) {
    return kSavedTimeCount / 2 + day_class * settings::kPeriodCount + period;
  }
  static constexpr int RunIndex(int day_class, int entry) {
    return day_class + settings::kDayClassCount * entry;
  }
};

// "Zetrin予定表.xls" in the programs' folder.
QString WorkbookPath(const QString& program_folder);

// How "held open by another program" is told on this system: LibreOffice's lock
// file ".~lock.<name>#" beside the workbook that names this host and this user,
// while a LibreOffice process of this user runs. A lock left behind by a crashed
// office does not block. Tests replace the parts that look at the system.
struct HeldOpenProbe {
  QString host;                       // this machine's host name
  QString user;                       // this user's login name
  std::function<bool()> office_runs;  // a LibreOffice process of this user exists
  static HeldOpenProbe System();
};
bool IsHeldOpen(const QString& path, const HeldOpenProbe& probe = HeldOpenProbe::System());

// The export's file work: refuses with kMessageCloseFirst when the workbook is
// held open, creates the file when it is absent, else updates it in place; the
// consistency marks are part of the content. On failure the status text is the
// whole message to show, and the file on disk is unchanged. The caller has run
// the page-1 checks and saved page 1 before, disables "閲覧" around the call, and
// sets its status label to kLabelCreated when this succeeds.
Status CreateScheduleWorkbook(const ScheduleInput& input, const QString& path,
                              const HeldOpenProbe& probe = HeldOpenProbe::System());

// Viewing: kMessageShowing when the workbook is held open, kMessageNoFile when it
// is absent; otherwise the stored view is set to the sheet "予定表" with A2
// selected and the file is handed to the desktop's spreadsheet program, which
// the editor then lets go of. On success the caller empties its status label.
Status ShowScheduleWorkbook(const QString& path, ShellService& shell,
                            const HeldOpenProbe& probe = HeldOpenProbe::System());

// The step of the viewing that changes the file: the stored active sheet becomes
// "予定表" and its selection the given cell (row and column from 0).
Status SetStoredView(const QString& path, int row, int column);

}  // namespace zetrin::workbook
