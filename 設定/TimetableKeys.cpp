#include "TimetableKeys.h"

#include <QSet>

#include "ProfileFile.h"
#include "SettingsNames.h"

namespace zetrin::editor {

namespace s = settings;

namespace {

constexpr int kDays = s::kDayClassCount;
constexpr int kPeriods = s::kPeriodCount;

QString Pair(const QString& section, const QString& key) { return FoldName(section) + '\n' + FoldName(key); }

const QSet<QString>& KnownKeys() {
  static const QSet<QString> keys = [] {
    QSet<QString> k;
    for (int st = 0; st < 2; ++st)
      for (int c = 0; c < kDays; ++c)
        for (int p = 0; p < kPeriods; ++p) k.insert(Pair(s::kStartEndTimes, s::StartEndKey(st, c, p)));
    for (int i = 0; i < s::kAutoProgramCount; ++i)
      for (const QString& key : {s::ProgramNameKey(i), s::ProgramPathKey(i), s::ProgramDelayKey(i)})
        k.insert(Pair(s::kAutoPrograms, key));
    for (int i = 0; i < s::kManualProgramCount; ++i)
      for (const QString& key : {s::ProgramNameKey(i), s::ProgramPathKey(i), s::ProgramDelayKey(i)})
        k.insert(Pair(s::kManualPrograms, key));
    for (int i = 0; i < s::kAutoProgramCount; ++i)
      for (int c = 0; c < kDays; ++c)
        for (int p = 0; p < kPeriods; ++p) k.insert(Pair(s::kAutoRunPlan, s::AutoRunPlanKey(i, c, p)));
    for (int i = 0; i < s::kTimedProgramCount; ++i) {
      k.insert(Pair(s::kTimedPrograms, s::ProgramNameKey(i)));
      k.insert(Pair(s::kTimedPrograms, s::ProgramPathKey(i)));
    }
    for (int c = 0; c < kDays; ++c)
      for (int n = 0; n < s::kTimedEntryCount; ++n) {
        k.insert(Pair(s::kTimedRunPlan, s::TimedStartKey(c, n)));
        k.insert(Pair(s::kTimedRunPlan, s::TimedNumberKey(c, n)));
      }
    k.insert(Pair(s::kHolidayAbsence, s::kPriorityKey));
    k.insert(Pair(s::kStartupAdjust, s::kSecondsKey));
    k.insert(Pair(s::kDayBoundary, s::kTimeKey));
    k.insert(Pair(s::kNtpServers, s::NtpServerKey(0)));
    k.insert(Pair(s::kNtpServers, s::NtpServerKey(1)));
    k.insert(Pair(s::kTray, s::kTrayIconKey));
    k.insert(Pair(s::kWakeMethod, s::kWakeMethodKey));
    return k;
  }();
  return keys;
}

}  // namespace

QString FoldName(const QString& name) { return name.toLower(); }

// Sections whose every key is one of the editor's boxes or tables; the two date
// lists are handled as lists.
const QStringList& KeyedSections() {
  static const QStringList sections = {s::kStartEndTimes, s::kAutoPrograms, s::kManualPrograms,
                                       s::kAutoRunPlan,   s::kTimedPrograms, s::kTimedRunPlan,
                                       s::kHolidayAbsence, s::kStartupAdjust, s::kDayBoundary,
                                       s::kNtpServers,    s::kTray,          s::kWakeMethod};
  return sections;
}

bool IsDateSection(const QString& section) {
  return FoldName(section) == FoldName(s::kHolidays) || FoldName(section) == FoldName(s::kAbsences);
}

// Sections an apply never brings: the scheduler's own and our record.
bool IsLeftAlone(const QString& section) {
  return FoldName(section) == FoldName(s::kNextStart) || FoldName(section) == FoldName(kAppliedAbsenceSection);
}

bool IsKeyedSection(const QString& section) {
  for (const QString& k : KeyedSections())
    if (FoldName(k) == FoldName(section)) return true;
  return false;
}


bool IsKnownKey(const QString& section, const QString& key) {
  if (IsDateSection(section)) return FoldName(key).startsWith(FoldName(s::DateListKey(1)).chopped(1));
  return KnownKeys().contains(Pair(section, key));
}

QString KeyOf(const QString& line) {
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  return eq < 0 ? QString() : line.left(eq);
}
QString ValueOf(const QString& line) {
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  return eq < 0 ? line : line.mid(eq + 1);
}

// Section names as the file spells them, first spelling of each.
QStringList SectionNames(const QByteArray& bytes) {
  QStringList names;
  QSet<QString> seen;
  for (const QString& raw : DecodeCp932(bytes).split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (!line.startsWith(QLatin1Char('['))) continue;
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    if (close < 0) continue;
    const QString name = line.mid(1, close - 1).trimmed();
    if (name.isEmpty() || seen.contains(FoldName(name))) continue;
    seen.insert(FoldName(name));
    names << name;
  }
  return names;
}

}  // namespace zetrin::editor
