#pragma once

// The editor's commands without a window, for bringing one office timetable
// onto many PCs:
//   Zetrin設定_121 --check FILE
//   Zetrin設定_121 --apply SOURCE [--overrides FILE] [TARGET]
// Both read files as the editor's pages do and check them with the pages' own
// checks; they never open a window, need no display and use no editor module.
//
// What an apply brings into "不在" is remembered in the section "配布不在" of
// the target (keys "登録日1".., as "不在" has them), which neither program
// reads: the absence days an operator set on the PC itself are those of "不在"
// that are not listed there, and an apply never removes them. A date the office
// list no longer holds is removed only when an earlier apply brought it.

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>
#include <vector>

#include "Platform.h"
#include "ProfileFile.h"
#include "TimetableCheck.h"
#include "TimetableKeys.h"

namespace zetrin::editor {

// Exit statuses.
inline constexpr int kCommandOk = 0;
inline constexpr int kCommandFailed = 1;      // a file that cannot be read or written
inline constexpr int kCommandCheckFailed = 2;  // a value that a check refuses; usage errors

// A settings file read as the programs read it (UTF-8 text and a byte-order
// mark included, see ProfileFile.h). Nothing when it cannot be read, or when it
// holds no section unless may_be_empty.
struct ReadTimetable {
  std::optional<ProfileImage> image;
  QString error;
};
ReadTimetable ReadTimetableFile(const QString& path, bool may_be_empty = false);

// The overrides win over the source, key by key; a section or key that the
// editor does not know is a fault.
std::vector<TimetableFault> ApplyOverrides(const ProfileImage& overrides, ProfileImage& timetable);

// Brings the office timetable into the target's image: every section the
// editor saves takes the office's values, "次回起動" stays, "不在" as said above.
// "起動方式" stays the PC's own unless the office names one; an override (the
// role's zetrin_wake) wins over the office's, as every override does.
void BringInTimetable(const ProfileImage& office, ProfileImage& target);

// The commands; arguments are those after the program name. Return the exit status.
int RunCheckCommand(const QStringList& args, Platform& platform, QTextStream& out, QTextStream& err);
int RunApplyCommand(const QStringList& args, const QString& default_target, Platform& platform,
                    QTextStream& out, QTextStream& err);

// Whether the arguments ask for one of the commands ("--check", "--apply").
bool IsTimetableCommand(const QStringList& args);

}  // namespace zetrin::editor
