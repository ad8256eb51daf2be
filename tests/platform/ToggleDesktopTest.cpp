// Show-desktop on X11: the test plays the window manager on a private Xvfb server
// and checks the request that arrives on the root window. Needs its own main: the
// application must be on the xcb platform, connected to that server.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "linux/LinuxShell.h"

namespace zetrin::platform {
namespace {

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  free(r);
  return atom;
}

class FakeWindowManager {
 public:
  FakeWindowManager() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    showing_ = Intern(c_, "_NET_SHOWING_DESKTOP");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    redirect_error_ = xcb_request_check(
        c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
  }
  ~FakeWindowManager() {
    free(redirect_error_);
    xcb_disconnect(c_);
  }
  bool Ready() const { return !xcb_connection_has_error(c_) && !redirect_error_; }

  void SetShowing(uint32_t value) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, showing_, XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_aux_sync();
  }
  // The value asked for by the next _NET_SHOWING_DESKTOP message, -1 if none came.
  long NextRequest() {
    for (int i = 0; i < 200; ++i) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        long value = -1;
        if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
          auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
          if (m->type == showing_ && m->window == root_) value = m->data.data32[0];
        }
        free(e);
        if (value >= 0) return value;
      }
      usleep(10'000);
    }
    return -1;
  }

 private:
  void xcb_aux_sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  xcb_atom_t showing_ = XCB_ATOM_NONE;
  xcb_generic_error_t* redirect_error_ = nullptr;
};

TEST(ToggleDesktopTest, AsksTheWindowManagerForTheOppositeState) {
  FakeWindowManager wm;
  ASSERT_TRUE(wm.Ready());
  LinuxShell shell;
  wm.SetShowing(0);
  shell.ToggleDesktop();
  EXPECT_EQ(wm.NextRequest(), 1);
  wm.SetShowing(1);
  shell.ToggleDesktop();
  EXPECT_EQ(wm.NextRequest(), 0);
}

}  // namespace
}  // namespace zetrin::platform

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) {
    std::puts("Xvfb is not installed; skipped");
    return 0;
  }
  // Xvfb picks a free display and writes its number to the pipe when it is ready.
  int ready[2];
  if (pipe(ready) != 0) return 1;
  const pid_t server = fork();
  if (server == 0) {
    close(ready[0]);
    const std::string fd = std::to_string(ready[1]);
    execl(xvfb.toLocal8Bit().constData(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
          "-nolisten", "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  // Read the whole line before closing: Xvfb ends itself if it cannot write its newline.
  std::string display = ":";
  char ch = 0;
  while (read(ready[0], &ch, 1) == 1 && ch != '\n') display += ch;
  close(ready[0]);
  if (display.size() < 2) return 1;
  setenv("DISPLAY", display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int result;
  {
    QGuiApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return result;
}
