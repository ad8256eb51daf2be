#pragma once

// A real X desktop of its own for end-to-end tests: an Xvfb display that picks
// a free number, optionally the openbox window manager (its own empty
// configuration folder, so the machine's settings never reach it), and the X
// tools that drive it as a user would (xdotool for keys and the mouse, xprop
// and xwininfo to read what the window manager was asked for).

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace zetrin::testing {

class SimProgram;

class XDesktop {
 public:
  XDesktop();
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  // The tools that are missing from this machine (scripts/deps.sh test installs them).
  static QStringList MissingTools(bool window_manager);

  bool StartDisplay(const QString& screen = QStringLiteral("1280x1024x24"));
  bool StartWindowManager();

  QString Display() const { return display_; }
  // Has a simulated program show its windows here, through Qt's X11 platform at 96 dpi.
  void PutOnDisplay(SimProgram& program) const;
  // This process's environment with the display and a folder of the desktop's own as HOME.
  QProcessEnvironment Environment() const;
  QString FilePath(const QString& name) const { return dir_.filePath(name); }

  // Runs one X tool on the display; its standard output, trimmed.
  QString X(const QString& tool, const QStringList& args, int timeout_ms = 10000) const;
  void Xdotool(const QStringList& args) const { X(QStringLiteral("xdotool"), args); }

  // The first mapped top-level window whose title is exactly name, waiting up to
  // timeout_ms; and whether one is mapped now.
  std::optional<QString> WaitWindow(const QString& name, int timeout_ms) const;
  bool WaitGone(const QString& name, int timeout_ms) const;
  bool Mapped(const QString& name) const;
  QStringList MappedIds(const QString& name) const;
  // The client area of a window in root coordinates.
  QRect Geometry(const QString& id) const;
  // The client area once the window manager has framed the window and it has
  // stopped moving; empty when that does not happen within timeout_ms. Clicks
  // aimed from an earlier reading land where the window was.
  QRect SettledGeometry(const QString& id, int timeout_ms = 10000) const;
  // Whether the window manager has made the window the active one within
  // timeout_ms: keys sent before that go to whatever had the focus.
  bool WaitActive(const QString& id, int timeout_ms = 10000) const;
  QString Property(const QString& id, const QString& property) const;
  QString ActiveWindow() const;

  // Clicks at a point of the screen with the left button.
  void ClickAt(QPoint p) const;
  // Presses the left button over a point and lets it go far from there: the
  // control there takes the focus and is not clicked.
  void FocusByPress(QPoint p) const;
  void Key(const QString& keys) const;
  void Type(const QString& text) const;
  // A picture of one window (or "root") into path, when ImageMagick is there.
  bool Picture(const QString& id, const QString& path) const;

 private:
  QTemporaryDir dir_;
  QString display_;
  QProcess xvfb_, wm_;
};

}  // namespace zetrin::testing
