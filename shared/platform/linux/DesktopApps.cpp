#include "DesktopApps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <cstdint>

#include "common/EventLoopWait.h"

namespace zetrin::platform {
namespace {

// String values of desktop entries escape \s \n \t \r and \\ .
QString UnescapeValue(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c != QLatin1Char('\\') || i + 1 == value.size()) {
      out += c;
      continue;
    }
    const QChar n = value[++i];
    switch (n.unicode()) {
      case 's': out += QLatin1Char(' '); break;
      case 'n': out += QLatin1Char('\n'); break;
      case 't': out += QLatin1Char('\t'); break;
      case 'r': out += QLatin1Char('\r'); break;
      case '\\': out += QLatin1Char('\\'); break;
      default: out += c; out += n; break;  // left for the Exec quoting rules
    }
  }
  return out;
}

// Splits an Exec value into words; quoted words keep their field codes literal.
struct Word {
  QString text;
  bool quoted = false;
};

bool SplitExec(const QString& exec, QList<Word>* words) {
  Word current;
  bool in_word = false;
  bool in_quotes = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (in_quotes) {
      if (c == QLatin1Char('"')) {
        in_quotes = false;
      } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                 QStringLiteral("\"`$\\").contains(exec[i + 1])) {
        current.text += exec[++i];
      } else {
        current.text += c;
      }
      continue;
    }
    if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
      if (in_word) words->append(current);
      current = Word{};
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == QLatin1Char('"')) {
      in_quotes = true;
      current.quoted = true;
    } else {
      current.text += c;
    }
  }
  if (in_quotes) return false;
  if (in_word) words->append(current);
  return true;
}

QStringList DataDirs() {
  QStringList dirs;
  QString home = qEnvironmentVariable("XDG_DATA_HOME");
  if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
  dirs << home;
  QString system = qEnvironmentVariable("XDG_DATA_DIRS");
  if (system.isEmpty()) system = QStringLiteral("/usr/local/share:/usr/share");
  dirs << system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  return dirs;
}

// The query runs while the event loop goes on (the scheduler's tick and
// countdown with it), and gives up at the deadline; *late tells that it did.
QString QueryDefaultDesktopId(const QString& mime, std::int64_t deadline_ms, bool* late) {
  const QString xdg_mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (xdg_mime.isEmpty()) return {};
  QProcess query;
  query.start(xdg_mime, {QStringLiteral("query"), QStringLiteral("default"), mime});
  const auto ended = [&] { return query.state() == QProcess::NotRunning; };
  if (!WaitInEventLoop(deadline_ms - MonotonicNowMs(), ended)) {
    *late = true;
    query.kill();
    query.waitForFinished(1000);
    return {};
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
  // A list may come back ("a.desktop;b.desktop"); the first is the default.
  return QString::fromUtf8(query.readAllStandardOutput()).trimmed().section(QLatin1Char(';'), 0, 0);
}

}  // namespace

QStringList ExpandExec(const DesktopEntry& entry, const QString& file) {
  QList<Word> words;
  if (!SplitExec(UnescapeValue(entry.exec), &words) || words.isEmpty()) return {};
  // The program itself must be named, never be one of the files.
  if (!words.first().quoted && words.first().text.startsWith(QLatin1Char('%'))) return {};
  QStringList argv;
  bool file_used = false;
  for (const Word& w : words) {
    if (w.quoted) {
      argv << w.text;
      continue;
    }
    // A word that is only a list code stands for the files themselves.
    if (w.text == QLatin1String("%F") || w.text == QLatin1String("%U")) {
      argv << file;
      file_used = true;
      continue;
    }
    if (w.text == QLatin1String("%i")) {
      if (!entry.icon.isEmpty()) argv << QStringLiteral("--icon") << entry.icon;
      continue;
    }
    QString out;
    bool dropped_everything = true;
    for (qsizetype i = 0; i < w.text.size(); ++i) {
      const QChar c = w.text[i];
      if (c != QLatin1Char('%') || i + 1 == w.text.size()) {
        out += c;
        dropped_everything = false;
        continue;
      }
      const QChar code = w.text[++i];
      switch (code.unicode()) {
        case 'f': case 'F': case 'u': case 'U':
          out += file;
          file_used = true;
          break;
        case 'c': out += entry.name; break;
        case 'k': out += entry.path; break;
        case '%': out += QLatin1Char('%'); break;
        default: continue;  // %d %D %n %N %v %m and unknown codes are removed
      }
      dropped_everything = false;
    }
    if (!dropped_everything) argv << out;
  }
  if (argv.isEmpty()) return {};
  if (!file_used) argv << file;
  return argv;
}

bool ReadDesktopEntry(const QString& path, DesktopEntry* entry) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  DesktopEntry e;
  e.path = path;
  bool in_main = false;
  bool hidden = false;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      in_main = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!in_main || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (key == QLatin1String("Exec")) e.exec = value;
    else if (key == QLatin1String("Name")) e.name = UnescapeValue(value);
    else if (key == QLatin1String("Icon")) e.icon = UnescapeValue(value);
    else if (key == QLatin1String("Hidden")) hidden = value == QLatin1String("true");
  }
  if (hidden || e.exec.isEmpty()) return false;
  *entry = e;
  return true;
}

QString FindDesktopFile(const QString& desktop_id) {
  if (desktop_id.isEmpty() || desktop_id.contains(QLatin1Char('/'))) return {};
  for (const QString& dir : DataDirs()) {
    const QString base = dir + QStringLiteral("/applications/");
    if (QFileInfo::exists(base + desktop_id)) return base + desktop_id;
    // "kde-kate.desktop" may also live at applications/kde/kate.desktop.
    QString nested = desktop_id;
    for (qsizetype dash = nested.indexOf(QLatin1Char('-')); dash > 0;
         dash = nested.indexOf(QLatin1Char('-'), dash + 1)) {
      nested[dash] = QLatin1Char('/');
      if (QFileInfo::exists(base + nested)) return base + nested;
    }
  }
  return {};
}

bool DefaultApplicationFor(const QString& file, DesktopEntry* entry, QString* mime_name, bool* timed_out) {
  const std::int64_t deadline_ms = MonotonicNowMs() + kDefaultApplicationWaitMs;
  bool late = false;
  if (timed_out) *timed_out = false;
  QMimeDatabase db;
  const QMimeType mime = db.mimeTypeForFile(file);
  if (mime_name) *mime_name = mime.name();
  QStringList candidates = {mime.name()};
  // Every file is also application/octet-stream; its default says nothing about this file.
  for (const QString& ancestor : mime.allAncestors()) {
    if (ancestor != QLatin1String("application/octet-stream")) candidates << ancestor;
  }
  for (const QString& type : candidates) {
    const QString path = FindDesktopFile(QueryDefaultDesktopId(type, deadline_ms, &late));
    if (!path.isEmpty() && ReadDesktopEntry(path, entry)) return true;
    if (late) break;
  }
  if (timed_out) *timed_out = late;
  return false;
}

}  // namespace zetrin::platform
