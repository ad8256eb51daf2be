#include "LinuxShell.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <limits>
#include <xcb/xcb.h>

#include "DesktopApps.h"
#include "common/EventLoopWait.h"
#include "common/PidfdProcess.h"

namespace zetrin::platform {
namespace {

Status RunAndWait(const QString& program, const QStringList& args) {
  Status status;
  auto process = SpawnProcess(program, args, &status);
  if (!process) return status;
  // Documents stay open as long as the operator likes: no timeout.
  WaitInEventLoop(std::numeric_limits<std::int64_t>::max() / 4,
                  [&] { return !process->IsRunning(); });
  return Status::Ok();
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  free(reply);
  return atom;
}

}  // namespace

std::unique_ptr<ProcessHandle> LinuxShell::Start(const QString& program, const QStringList& args,
                                                 Status* status) {
  return SpawnProcess(program, args, status);
}

Status LinuxShell::OpenAndWait(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return Status::Fail(QStringLiteral("ファイルが見つかりません: %1").arg(path));
  if (info.isFile() && info.isExecutable()) return RunAndWait(info.absoluteFilePath(), {});

  DesktopEntry entry;
  QString mime;
  bool timed_out = false;
  if (!DefaultApplicationFor(info.absoluteFilePath(), &entry, &mime, &timed_out)) {
    if (timed_out) {
      return Status::Fail(QStringLiteral("このファイルを開くアプリケーションを調べられませんでした: %1"
                                         "（xdg-mime が%2秒以内に答えません）")
                              .arg(path)
                              .arg(kDefaultApplicationWaitMs / 1000));
    }
    return Status::Fail(
        QStringLiteral("このファイルを開くアプリケーションが決まっていません: %1（種類 %2）").arg(path, mime));
  }
  const QStringList argv = ExpandExec(entry, info.absoluteFilePath());
  if (argv.isEmpty()) {
    return Status::Fail(QStringLiteral("アプリケーションの起動方法を読み取れません: %1").arg(entry.path));
  }
  return RunAndWait(argv.first(), argv.mid(1));
}

void LinuxShell::ToggleDesktop() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return;
  const xcb_atom_t showing = Atom(c, "_NET_SHOWING_DESKTOP");
  if (showing == XCB_ATOM_NONE) return;

  uint32_t current = 0;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, screen->root, showing, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  if (reply) {
    if (xcb_get_property_value_length(reply) >= 4)
      current = *static_cast<uint32_t*>(xcb_get_property_value(reply));
    free(reply);
  }
  // The window manager owns the state; it is asked through a client message to
  // the root window, as the window-manager hints prescribe.
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = screen->root;
  event.type = showing;
  event.data.data32[0] = current ? 0 : 1;
  xcb_send_event(c, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

Status LinuxShell::OpenWorkbook(const QString& path, bool visible) {
  const QFileInfo info(path);
  if (!info.exists()) return Status::Fail(QStringLiteral("ファイルが見つかりません: %1").arg(path));
  Status status;
  QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (soffice.isEmpty()) soffice = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
  if (!soffice.isEmpty()) {
    QStringList args = {QStringLiteral("--calc")};
    if (!visible) args << QStringLiteral("--hidden");
    args << info.absoluteFilePath();
    // The handle goes at once: the spreadsheet program lives on by itself.
    return SpawnProcess(soffice, args, &status) ? Status::Ok() : status;
  }
  DesktopEntry entry;
  QString mime;
  if (!DefaultApplicationFor(info.absoluteFilePath(), &entry, &mime)) {
    return Status::Fail(QStringLiteral("表計算アプリケーションが見つかりません: %1").arg(path));
  }
  const QStringList argv = ExpandExec(entry, info.absoluteFilePath());
  if (argv.isEmpty()) {
    return Status::Fail(QStringLiteral("アプリケーションの起動方法を読み取れません: %1").arg(entry.path));
  }
  return SpawnProcess(argv.first(), argv.mid(1), &status) ? Status::Ok() : status;
}

}  // namespace zetrin::platform
