#pragma once

// Which sections and keys of the settings file the editor knows (its boxes and
// tables, the two date lists, the sections an apply leaves alone), and how a
// line of a section splits into key and value. Names compare folded, as the
// profile reader compares them.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zetrin::editor {

// Where an apply remembers the absence days it brought ("登録日1".., as "不在").
inline const QString kAppliedAbsenceSection = QStringLiteral("配布不在");

QString FoldName(const QString& name);

// Sections whose every key is one of the editor's boxes or tables; the two date
// lists are handled as lists.
const QStringList& KeyedSections();
bool IsKeyedSection(const QString& section);
bool IsDateSection(const QString& section);
// Sections an apply never brings: the scheduler's own and the record above.
bool IsLeftAlone(const QString& section);
bool IsKnownKey(const QString& section, const QString& key);

// The key of a "key=value" line (empty without "="), and its value (the whole
// line without "=").
QString KeyOf(const QString& line);
QString ValueOf(const QString& line);

// Section names as the file spells them, first spelling of each.
QStringList SectionNames(const QByteArray& bytes);

}  // namespace zetrin::editor
