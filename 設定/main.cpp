// Zetrin設定_121, the settings editor: one copy per user, page 1 first.
#include <QApplication>

#include "EditorModule.h"
#include "EditorWidgets.h"
#include "EditorWindows.h"
#include "Platform.h"
#include "ProgramFolder.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(zetrin::kEditorFileName);
  app.setFont(zetrin::editor::EditorFont());
  auto platform = zetrin::CreatePlatform(zetrin::kEditorFileName);
  // A second copy ends at once, without a window or a message.
  if (!platform->Instance().ClaimSingleCopy(zetrin::kEditorFileName)) return 0;

  zetrin::editor::EditorModule module(*platform, zetrin::ProgramFolder());
  zetrin::editor::EditorWindows windows(module);
  windows.Start();
  const int code = module.Ended() ? 0 : app.exec();
  platform->NoteExit();
  return code;
}
