#pragma once
// The date lists ("祝日", "不在") as both programs read them.

#include <QString>
#include <QStringList>

#include "ProfileFile.h"

namespace zetrin::settings {

// The text after the first "=" of every line of the section, whatever its key,
// and a line without "=" as a whole: a hand-edited list may number its keys with
// gaps or out of order, or hold bare dates, and the editor shows all of them, so
// the scheduler must count the same ones. Empty texts are left out.
inline QStringList DateListTexts(const ProfileImage& image, const QString& section) {
  QStringList texts;
  for (const QString& line : image.SectionLines(section)) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    QString text = eq < 0 ? line : line.mid(eq + 1);
    if (!text.isEmpty()) texts << std::move(text);
  }
  return texts;
}

}  // namespace zetrin::settings
