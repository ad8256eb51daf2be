#include "TimetableCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <array>

#include "SettingsNames.h"
#include "TimeText.h"
#include "TimetableKeys.h"

namespace zetrin::editor {

namespace s = settings;

namespace {

// The dates of a list section in file order, as the dates they stand for.
std::vector<QDate> DatesOf(const ProfileImage& image, const QString& section) {
  std::vector<QDate> dates;
  for (const QString& line : image.SectionLines(section)) {
    const auto d = ParseDate(ValueOf(line).trimmed());
    if (d && std::find(dates.begin(), dates.end(), *d) == dates.end()) dates.push_back(*d);
  }
  return dates;
}

QStringList ListLines(std::vector<QDate> dates) {
  std::sort(dates.begin(), dates.end());
  QStringList lines;
  for (size_t i = 0; i < dates.size(); ++i)
    lines << s::DateListKey(static_cast<int>(i) + 1) + QLatin1Char('=') + FormatDate(dates[i]);
  return lines;
}

bool Contains(const std::vector<QDate>& list, const QDate& d) {
  return std::find(list.begin(), list.end(), d) != list.end();
}

}  // namespace

ReadTimetable ReadTimetableFile(const QString& path, bool may_be_empty) {
  ReadTimetable r;
  const QFileInfo info(path);
  if (!info.exists()) {
    r.error = QStringLiteral("%1 がありません").arg(QDir::toNativeSeparators(path));
    return r;
  }
  if (!info.isFile()) {
    r.error = QStringLiteral("%1 はファイルではありません").arg(QDir::toNativeSeparators(path));
    return r;
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    r.error = QStringLiteral("%1 を読めません: %2").arg(QDir::toNativeSeparators(path), f.errorString());
    return r;
  }
  const QByteArray bytes = f.readAll();
  if (bytes.contains('\0')) {
    r.error = QStringLiteral("%1 は設定ファイルではありません（テキストではありません）").arg(QDir::toNativeSeparators(path));
    return r;
  }
  ProfileImage image = ProfileImage::FromBytes(bytes);
  const QByteArray held = image.Bytes();
  if (SectionNames(held).isEmpty() && !may_be_empty) {
    r.error = held.trimmed().isEmpty()
                  ? QStringLiteral("%1 は空です").arg(QDir::toNativeSeparators(path))
                  : QStringLiteral("%1 は設定ファイルではありません（セクションがありません）")
                        .arg(QDir::toNativeSeparators(path));
    return r;
  }
  r.image = std::move(image);
  return r;
}

std::vector<TimetableFault> ApplyOverrides(const ProfileImage& overrides, ProfileImage& timetable) {
  std::vector<TimetableFault> faults;
  for (const QString& section : SectionNames(overrides.Bytes())) {
    const bool known_section = IsKeyedSection(section) || IsDateSection(section);
    for (const QString& line : overrides.SectionLines(section)) {
      const QString key = KeyOf(line);
      const QString value = overrides.Value(section, key);
      if (!known_section) {
        faults.push_back({section, key, value, QStringLiteral("上書きの対象に、このセクションはありません"), false});
        continue;
      }
      if (!IsKnownKey(section, key)) {
        faults.push_back({section, key, value, QStringLiteral("上書きの対象に、このキーはありません"), false});
        continue;
      }
      timetable.SetValue(section, key, value);
    }
  }
  return faults;
}

void BringInTimetable(const ProfileImage& office, ProfileImage& target) {
  // Keyed sections: the office's value where it differs; a key the office
  // leaves empty goes, so the PC ends up with exactly the office's timetable.
  for (const QString& section : KeyedSections()) {
    QStringList keys;
    QSet<QString> seen;
    for (const ProfileImage* im : {&office, static_cast<const ProfileImage*>(&target)})
      for (const QString& line : im->SectionLines(section)) {
        const QString key = KeyOf(line);
        if (key.isEmpty() || seen.contains(FoldName(key))) continue;
        // A key the editor does not know is the PC's own business.
        if (im == &target && !IsKnownKey(section, key)) continue;
        seen.insert(FoldName(key));
        keys << key;
      }
    // The wake method is the PC's own (its firmware is set up for one of the
    // two) unless the office, or this PC's overrides, name one.
    const bool pcs_own_unless_named = FoldName(section) == FoldName(s::kWakeMethod);
    for (const QString& key : keys) {
      const QString want = office.Value(section, key);
      if (want == target.Value(section, key)) continue;
      if (want.isEmpty() && pcs_own_unless_named) continue;
      if (want.isEmpty())
        target.DeleteKey(section, key);
      else
        target.SetValue(section, key, want);
    }
  }
  // Sections only the office knows of (a later program's settings): brought as they are.
  for (const QString& section : SectionNames(office.Bytes())) {
    if (IsLeftAlone(section) || IsKeyedSection(section) || IsDateSection(section)) continue;
    for (const QString& line : office.SectionLines(section)) {
      const QString key = KeyOf(line);
      if (key.isEmpty()) continue;
      const QString want = office.Value(section, key);
      if (want != target.Value(section, key)) target.SetValue(section, key, want);
    }
  }

  // Holidays are the office's.
  const QStringList holidays = ListLines(DatesOf(office, s::kHolidays));
  if (target.SectionLines(s::kHolidays) != holidays && !(holidays.isEmpty() && !target.HasSection(s::kHolidays)))
    target.ReplaceSection(s::kHolidays, holidays);

  // Absence: the PC's own days stay; the office's come in; a day an earlier
  // apply brought and the office dropped goes.
  const std::vector<QDate> office_days = DatesOf(office, s::kAbsences);
  const std::vector<QDate> brought_before = DatesOf(target, kAppliedAbsenceSection);
  std::vector<QDate> own;
  for (const QDate& d : DatesOf(target, s::kAbsences))
    if (!Contains(brought_before, d)) own.push_back(d);
  std::vector<QDate> absences = own;
  std::vector<QDate> brought;
  for (const QDate& d : office_days) {
    if (Contains(own, d)) continue;
    absences.push_back(d);
    brought.push_back(d);
  }
  const QStringList absence_lines = ListLines(absences);
  // Rewritten only when it says something else, so a list in another order or
  // numbering that holds the same days stays as the PC has it.
  if (ListLines(DatesOf(target, s::kAbsences)) != absence_lines ||
      target.SectionLines(s::kAbsences).size() != absence_lines.size()) {
    if (!(absences.empty() && !target.HasSection(s::kAbsences)))
      target.ReplaceSection(s::kAbsences, absence_lines);
  }
  const QStringList brought_lines = ListLines(brought);
  if (target.SectionLines(kAppliedAbsenceSection) != brought_lines) {
    if (brought.empty())
      target.DeleteSection(kAppliedAbsenceSection);
    else
      target.ReplaceSection(kAppliedAbsenceSection, brought_lines);
  }
}

bool IsTimetableCommand(const QStringList& args) {
  return !args.isEmpty() && (args[0] == QLatin1String("--check") || args[0] == QLatin1String("--apply"));
}

namespace {

int Usage(QTextStream& err) {
  err << QStringLiteral(
      "使い方: Zetrin設定_121 --check ファイル\n"
      "        Zetrin設定_121 --apply 配布元 [--overrides ファイル] [配布先]\n");
  err.flush();
  return kCommandCheckFailed;
}

// Prints the faults; true when one of them is more than a warning.
bool Report(const QString& file, const std::vector<TimetableFault>& faults, QTextStream& err) {
  bool failed = false;
  for (const TimetableFault& f : faults) {
    err << QDir::toNativeSeparators(file) << QStringLiteral(": ") << f.Line() << '\n';
    failed = failed || !f.warning;
  }
  err.flush();
  return failed;
}

}  // namespace

int RunCheckCommand(const QStringList& args, Platform& platform, QTextStream&, QTextStream& err) {
  if (args.size() != 2 || args[0] != QLatin1String("--check")) return Usage(err);
  const ReadTimetable read = ReadTimetableFile(args[1]);
  if (!read.image) {
    err << read.error << '\n';
    err.flush();
    return kCommandFailed;
  }
  std::vector<TimetableFault> faults = CheckSourceBytes(*read.image, /*settings_file=*/true);
  for (TimetableFault& f : CheckTimetable(*read.image, platform)) faults.push_back(std::move(f));
  return Report(args[1], faults, err) ? kCommandCheckFailed : kCommandOk;
}

int RunApplyCommand(const QStringList& args, const QString& default_target, Platform& platform,
                    QTextStream& out, QTextStream& err) {
  if (args.isEmpty() || args[0] != QLatin1String("--apply")) return Usage(err);
  QString source, overrides, target;
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--overrides")) {
      if (i + 1 >= args.size() || !overrides.isEmpty()) return Usage(err);
      overrides = args[++i];
    } else if (args[i].startsWith(QLatin1String("--"))) {
      return Usage(err);
    } else if (source.isEmpty()) {
      source = args[i];
    } else if (target.isEmpty()) {
      target = args[i];
    } else {
      return Usage(err);
    }
  }
  if (source.isEmpty()) return Usage(err);
  if (target.isEmpty()) target = default_target;

  ReadTimetable read = ReadTimetableFile(source);
  if (!read.image) {
    err << read.error << '\n';
    err.flush();
    return kCommandFailed;
  }
  ProfileImage office = std::move(*read.image);
  bool failed = Report(source, CheckSourceBytes(office, /*settings_file=*/false), err);
  if (!overrides.isEmpty()) {
    // A PC with nothing of its own to say has an empty file of overrides.
    const ReadTimetable over = ReadTimetableFile(overrides, true);
    if (!over.image) {
      err << over.error << '\n';
      err.flush();
      return kCommandFailed;
    }
    failed = Report(overrides, CheckSourceBytes(*over.image, false), err) || failed;
    failed = Report(overrides, ApplyOverrides(*over.image, office), err) || failed;
  }
  failed = Report(source, CheckTimetable(office, platform), err) || failed;
  if (failed) {
    err << QStringLiteral("%1 は変更していません。\n").arg(QDir::toNativeSeparators(target));
    err.flush();
    return kCommandCheckFailed;
  }
  if (!QFileInfo(QFileInfo(target).absolutePath()).isDir()) {
    err << QStringLiteral("配布先のフォルダー %1 がありません。\n")
               .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath()));
    err.flush();
    return kCommandFailed;
  }

  bool changed = false;
  const Status status = ModifyProfile(target, [&](ProfileImage& image) {
    const QByteArray before = image.Bytes();
    BringInTimetable(office, image);
    changed = image.Bytes() != before;
  });
  if (!status) {
    err << status.error << '\n' << QStringLiteral("%1 は変更していません。\n").arg(QDir::toNativeSeparators(target));
    err.flush();
    return kCommandFailed;
  }
  out << (changed ? "changed" : "unchanged") << '\n';
  out.flush();
  return kCommandOk;
}

}  // namespace zetrin::editor
