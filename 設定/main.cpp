// Zetrin設定_121, the settings editor: one copy per user, page 1 first.
// "--check" and "--apply" run without a window (TimetableCommands.h).
#include <QApplication>
#include <QTextStream>
#include <cstdio>

#include "DesktopHabits.h"
#include "EditorIcon.h"
#include "EditorModule.h"
#include "EditorWidgets.h"
#include "EditorWindows.h"
#include "Platform.h"
#include "ProgramFolder.h"
#include "SettingsNames.h"
#include "TimetableCommands.h"

namespace {

// No display is needed or reached: a deployment tool runs these as root or
// over ssh, beside an editor window that may be open.
int RunCommand(int argc, char** argv, const QStringList& args) {
  QCoreApplication app(argc, argv);
  auto platform = zetrin::CreatePlatform(zetrin::kEditorFileName);
  QTextStream out(stdout);
  QTextStream err(stderr);
  if (args[0] == QLatin1String("--check"))
    return zetrin::editor::RunCheckCommand(args, *platform, out, err);
  return zetrin::editor::RunApplyCommand(args, zetrin::SettingsFilePath(), *platform, out, err);
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (zetrin::editor::IsTimetableCommand(args)) return RunCommand(argc, argv, args);

  QApplication app(argc, argv);
  app.setApplicationName(zetrin::kEditorFileName);
  app.setFont(zetrin::editor::EditorFont());
  // Every window, the message boxes and the file chooser included, carries the program's icon.
  app.setWindowIcon(zetrin::editor::ProgramIcon());
  zetrin::InstallJapaneseQtTexts(app);
  auto platform = zetrin::CreatePlatform(zetrin::kEditorFileName);
  // A second copy ends at once, without a window or a message.
  if (!platform->Instance().ClaimSingleCopy(zetrin::kEditorFileName)) return 0;

  zetrin::editor::EditorModule module(*platform, zetrin::ProgramFolder());
  // A short wait: a resolver that does not answer must not hold up "次へ".
  module.SetHostResolver([&platform](const QString& name) {
    return zetrin::editor::EditorModule::ResolveWithin(*platform, name, 3000);
  });
  zetrin::editor::EditorWindows windows(module);
  windows.Start();
  const int code = module.Ended() ? 0 : app.exec();
  platform->NoteExit();
  return code;
}
