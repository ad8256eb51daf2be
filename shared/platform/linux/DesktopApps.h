#pragma once

// The desktop's default applications, the freedesktop.org way: the MIME type of a
// file, the desktop entry that xdg-mime names as its default, and that entry's
// Exec line turned into an argument vector.

#include <QString>
#include <QStringList>

namespace zetrin::platform {

struct DesktopEntry {
  QString path;  // the .desktop file
  QString exec;  // Exec= of [Desktop Entry], unescaped as a string value
  QString name;
  QString icon;
};

// The Exec line as an argument vector, with its field codes filled for one file:
// %f %F %u %U the file (a local path; nothing needs a URL for a local file), %i
// "--icon" and the icon, %c the name, %k the entry's path, %% a percent sign; the
// deprecated and unknown codes vanish. Without a file code the file goes last.
// Quoting follows the desktop entry rules: double quotes, inside which a backslash
// escapes " ` $ and \. An Exec line that does not parse gives an empty list.
QStringList ExpandExec(const DesktopEntry& entry, const QString& file);

// Reads a desktop entry; false when it is missing, hidden or has no Exec line.
bool ReadDesktopEntry(const QString& path, DesktopEntry* entry);

// Finds a desktop file id ("org.gnome.gedit.desktop", "kde-kate.desktop") under
// $XDG_DATA_HOME/applications and each of $XDG_DATA_DIRS/applications.
QString FindDesktopFile(const QString& desktop_id);

// The default application of the file's MIME type, or of its parent types
// (text/x-csrc falls back to text/plain's). False when none is set, or when
// xdg-mime has not told it within kDefaultApplicationWaitMs in all (*timed_out
// then says so). The event loop keeps running meanwhile.
inline constexpr int kDefaultApplicationWaitMs = 5000;
bool DefaultApplicationFor(const QString& file, DesktopEntry* entry, QString* mime_name,
                           bool* timed_out = nullptr);

}  // namespace zetrin::platform
