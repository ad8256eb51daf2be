#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include "SettingsNames.h"

namespace zetrin {

// The folder that holds both programs and the settings file.
inline QString ProgramFolder() { return QCoreApplication::applicationDirPath(); }

// The settings file beside the programs; readers and writers ask for it anew each time.
inline QString SettingsFilePath() {
  return QDir(ProgramFolder()).filePath(settings::kFileName);
}

inline const QString kSchedulerFileName = QStringLiteral("Zetrin_121");
inline const QString kEditorFileName = QStringLiteral("Zetrin設定_121");
inline const QString kSchedulerTitle = QStringLiteral("Zetrin起動終了");

}  // namespace zetrin
