#include <QApplication>

#include "Platform.h"
#include "ProgramFolder.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(zetrin::kEditorFileName);
  auto platform = zetrin::CreatePlatform(zetrin::kEditorFileName);
  if (!platform->Instance().ClaimSingleCopy(zetrin::kEditorFileName)) return 0;
  platform->NoteExit();
  return 0;
}
