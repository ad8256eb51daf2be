#include <QApplication>

#include "Platform.h"
#include "ProgramFolder.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(zetrin::kSchedulerTitle);
  auto platform = zetrin::CreatePlatform(zetrin::kSchedulerFileName);
  if (!platform->Instance().ClaimSingleCopy(zetrin::kSchedulerTitle)) return 0;
  platform->NoteExit();
  return 0;
}
