#pragma once

#include "Platform.h"

namespace zetrin::platform {

class LinuxShell : public ShellService {
 public:
  std::unique_ptr<ProcessHandle> Start(const QString& program, const QStringList& args,
                                       Status* status) override;
  // An executable file runs itself; any other file opens in the default
  // application of its MIME type. Waits, with the event loop running, until the
  // started process ends. An application that hands the file to a copy already
  // running and ends at once (some browsers and office suites do) ends the wait
  // early; there is no portable way to follow the document further.
  Status OpenAndWait(const QString& path) override;
  // _NET_SHOWING_DESKTOP on X11; nothing under Wayland, which keeps that to the
  // compositor, or without a window manager that supports it.
  void ToggleDesktop() override;
  // LibreOffice Calc ("soffice --calc", with --hidden unless visible), else the
  // default application of the .xls type; does not wait.
  Status OpenWorkbook(const QString& path, bool visible) override;
};

}  // namespace zetrin::platform
