#pragma once

// The value-by-value check of a timetable for --check and --apply: each value
// the pages would refuse named by its section, key and value, what the
// programs make of the file's bytes, the keys the editor does not know (a
// warning), and then the pages' own checks on the pages loaded from the image.

#include <QString>
#include <vector>

#include "Platform.h"
#include "ProfileFile.h"

namespace zetrin::editor {

// One value found wrong (or, for a warning, worth a word) in a timetable.
struct TimetableFault {
  QString section;
  QString key;    // may name several keys ("0-5-0..1-5-7")
  QString value;
  QString problem;
  bool warning = false;
  int line = 0;  // the file's line (from 1), for a fault of a whole line

  // One line for standard error: where, what, and why.
  QString Line() const;
};

// Every check of pages 1 and 2 and the date form of page 3, value by value,
// on a timetable as the editor would load it. The pages' own checks (PageChecks)
// run as well on the pages loaded from the same image, so that a check the
// pages make and this list lacks still fails the file.
std::vector<TimetableFault> CheckTimetable(const ProfileImage& image, Platform& platform);

// What the programs make of the file's bytes: a line of UTF-8 in a CP932
// file, a character a UTF-8 file holds that CP932 lacks. For the settings file
// itself (settings_file), also a word on a byte-order mark and on UTF-8, which
// the first save turns into CP932; a source of --apply is only read.
std::vector<TimetableFault> CheckSourceBytes(const ProfileImage& image, bool settings_file);

}  // namespace zetrin::editor
