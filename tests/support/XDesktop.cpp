#include "XDesktop.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <cstdio>

#include "SimProgram.h"

namespace zetrin::testing {

XDesktop::XDesktop() = default;

XDesktop::~XDesktop() {
  for (QProcess* p : {&wm_, &xvfb_}) {
    if (p->state() == QProcess::NotRunning) continue;
    p->terminate();
    if (!p->waitForFinished(3000)) {
      p->kill();
      p->waitForFinished(3000);
    }
  }
}

QStringList XDesktop::MissingTools(bool window_manager) {
  QStringList missing;
  QStringList tools{"Xvfb", "xdotool", "xprop", "xwininfo"};
  if (window_manager) tools << "openbox";
  for (const QString& tool : tools)
    if (QStandardPaths::findExecutable(tool).isEmpty()) missing << tool;
  return missing;
}

bool XDesktop::StartDisplay(const QString& screen) {
  if (!dir_.isValid()) return false;
  QDir(dir_.path()).mkpath(QStringLiteral("home/.config"));
  // Xvfb writes the number it chose once it takes clients, so parallel runs never share one.
  xvfb_.start(QStringLiteral("Xvfb"),
              {"-displayfd", "1", "-screen", "0", screen, "-dpi", "96", "-nolisten", "tcp"});
  if (!xvfb_.waitForStarted(5000)) return false;
  QByteArray out;
  WaitFor([&] {
    xvfb_.waitForReadyRead(100);
    out += xvfb_.readAllStandardOutput();
    return out.contains('\n') || xvfb_.state() != QProcess::Running;
  }, 20000);
  bool ok = false;
  const int n = out.trimmed().toInt(&ok);
  if (!ok || xvfb_.state() != QProcess::Running) return false;
  display_ = QStringLiteral(":%1").arg(n);
  return true;
}

bool XDesktop::StartWindowManager() {
  wm_.setProcessEnvironment(Environment());
  wm_.setProcessChannelMode(QProcess::MergedChannels);
  // Running once it has claimed the screen and says so on the root window; a
  // loaded machine may take long for that. One that ends at once, unable to open
  // a display that is there, is started again.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    wm_.start(QStringLiteral("openbox"), {"--sm-disable"});
    if (!wm_.waitForStarted(5000)) return false;
    const bool up = WaitFor([&] {
      return wm_.state() != QProcess::Running ||
             X("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains(QStringLiteral("window id"));
    }, 40000) && wm_.state() == QProcess::Running;
    if (up) return true;
    std::fprintf(stderr, "openbox did not take the screen %s (%s, the display %s): %s\n",
                 display_.toLocal8Bit().constData(),
                 wm_.state() == QProcess::Running ? "still running" : "it ended",
                 xvfb_.state() == QProcess::Running ? "running" : "gone", wm_.readAll().constData());
    if (wm_.state() == QProcess::Running || xvfb_.state() != QProcess::Running) return false;
    WaitFor([] { return false; }, 500);
  }
  return false;
}

QProcessEnvironment XDesktop::Environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display_);
  env.insert("HOME", dir_.filePath("home"));
  env.insert("XDG_CONFIG_HOME", dir_.filePath("home/.config"));
  env.remove("WAYLAND_DISPLAY");
  return env;
}

void XDesktop::PutOnDisplay(SimProgram& program) const {
  const QProcessEnvironment env = Environment();
  for (const char* name : {"DISPLAY", "HOME", "XDG_CONFIG_HOME"})
    program.SetVariable(QString::fromLatin1(name), env.value(QString::fromLatin1(name)));
  program.SetVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  program.SetVariable(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
}

QString XDesktop::X(const QString& tool, const QStringList& args, int timeout_ms) const {
  QProcess p;
  p.setProcessEnvironment(Environment());
  p.start(tool, args);
  if (!p.waitForFinished(timeout_ms)) {
    p.kill();
    p.waitForFinished(1000);
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList XDesktop::MappedIds(const QString& name) const {
  const QString pattern = '^' + QRegularExpression::escape(name) + '$';
  const QString out = X("xdotool", {"search", "--onlyvisible", "--name", pattern});
  return out.isEmpty() ? QStringList{} : out.split('\n');
}

bool XDesktop::Mapped(const QString& name) const { return !MappedIds(name).isEmpty(); }

std::optional<QString> XDesktop::WaitWindow(const QString& name, int timeout_ms) const {
  QStringList ids;
  if (!WaitFor([&] { return !(ids = MappedIds(name)).isEmpty(); }, timeout_ms)) return std::nullopt;
  return ids.first();
}

bool XDesktop::WaitGone(const QString& name, int timeout_ms) const {
  return WaitFor([&] { return !Mapped(name); }, timeout_ms);
}

QRect XDesktop::Geometry(const QString& id) const {
  QRect r;
  for (const QString& line : X("xwininfo", {"-id", id}).split('\n')) {
    const QString l = line.trimmed();
    const int value = l.section(':', 1).trimmed().toInt();
    if (l.startsWith("Absolute upper-left X:")) r.moveLeft(value);
    if (l.startsWith("Absolute upper-left Y:")) r.moveTop(value);
    if (l.startsWith("Width:")) r.setWidth(value);
    if (l.startsWith("Height:")) r.setHeight(value);
  }
  return r;
}

QRect XDesktop::SettledGeometry(const QString& id, int timeout_ms) const {
  QRect last;
  QRect settled;
  WaitFor([&] {
    // The frame's extents are set when the window manager has reparented it.
    if (!Property(id, QStringLiteral("_NET_FRAME_EXTENTS")).contains('=')) return false;
    const QRect now = Geometry(id);
    const bool same = !now.isEmpty() && now == last;
    last = now;
    if (same) settled = now;
    return same;
  }, timeout_ms);
  return settled;
}

bool XDesktop::WaitActive(const QString& id, int timeout_ms) const {
  return WaitFor([&] { return ActiveWindow() == id; }, timeout_ms);
}

QString XDesktop::Property(const QString& id, const QString& property) const {
  return X("xprop", {"-id", id, property});
}

QString XDesktop::ActiveWindow() const { return X("xdotool", {"getactivewindow"}); }

void XDesktop::ClickAt(QPoint p) const {
  Xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
  QThread::msleep(150);
  Xdotool({"click", "1"});
}

void XDesktop::FocusByPress(QPoint p) const {
  Xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
  QThread::msleep(150);
  Xdotool({"mousedown", "1"});
  QThread::msleep(150);
  Xdotool({"mousemove", "--sync", "2", "2"});
  QThread::msleep(150);
  Xdotool({"mouseup", "1"});
}

void XDesktop::Key(const QString& keys) const { Xdotool({"key", "--delay", "60", keys}); }

void XDesktop::Type(const QString& text) const { Xdotool({"type", "--delay", "60", text}); }

bool XDesktop::Picture(const QString& id, const QString& path) const {
  if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) return false;
  X("import", {"-window", id, path});
  return QFile::exists(path);
}

}  // namespace zetrin::testing
