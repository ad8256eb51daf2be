// The editor saving page 1 in a process of its own, so that a test can run it as a
// user without privileges: loads the settings of FOLDER, changes Monday's first
// start to TIME (7:45 when not given) and presses 設定終了. Every message box goes to stdout, one a line
// (line feeds as "\n"); the exit code is 0 when the editor ended, 1 when it stayed.
//
//   editor_save_probe FOLDER [TIME]
#include <QApplication>
#include <cstdio>

#include "EditorModule.h"
#include "FakePlatform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2 && argc != 3) return 2;
  zetrin::testing::FakePlatform platform;
  zetrin::editor::EditorModule module(platform, QString::fromLocal8Bit(argv[1]));
  module.Form1Load();
  module.page1.Text1[zetrin::editor::TimeBoxIndex(0, 0, 0)] =
      argc == 3 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("7:45");
  module.Command5Click();
  for (const QString& text : platform.messages.shown)
    std::printf("%s\n", QString(text).replace(QLatin1Char('\n'), QStringLiteral("\\n")).toUtf8().constData());
  return module.Ended() ? 0 : 1;
}
