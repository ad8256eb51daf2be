#include "Timetable.h"

#include <QRegularExpression>
#include <cfenv>
#include <cmath>

#include "DateLists.h"

namespace zetrin::scheduler {

namespace s = zetrin::settings;

namespace {

const std::array<QString, 9> kLoadMessages = {
    QString(),
    QStringLiteral("起動終了時刻の読取中にエラーが発生しました。設定(1面左)を見直してください。"),
    QStringLiteral("自動実行時のプログラムを読取中にエラーが発生しました。設定(1面右上)を見直してください。"),
    QStringLiteral("手動実行時のプログラムを読取中にエラーが発生しました。設定(1面右下)を見直してください。"),
    QStringLiteral("自動実行時のプログラム実行予定を読取中にエラーが発生しました。設定(1面緑色の実行登録)を見直してください。"),
    QStringLiteral("時刻指定プログラムの読取中にエラーが発生しました。設定(2面下)を見直してください。"),
    QStringLiteral("時刻指定プログラム実行予定の読取中にエラーが発生しました。設定(2面上)を見直してください。"),
    QStringLiteral("土日祝日と不在の優先および1日の開始時刻の読取中にエラーが発生しました。設定(1面下)を見直してください。"),
    QStringLiteral("不在設定日および祝日設定日の読取中にエラーが発生しました。設定(3面)を見直してください。"),
};

// Every key name the loader asks for, built once: a load asks for about 1,700 of
// them, and building the names each time cost as much as looking them up.
struct LoaderKeys {
  LoaderKeys() {
    for (int c = 0; c < s::kDayClassCount; ++c) {
      for (int p = 0; p < s::kPeriodCount; ++p) {
        start[c][p] = s::StartKey(c, p);
        end[c][p] = s::EndKey(c, p);
      }
      for (int n = 0; n < s::kTimedEntryCount; ++n) {
        timed_start[c][n] = s::TimedStartKey(c, n);
        timed_number[c][n] = s::TimedNumberKey(c, n);
      }
    }
    for (int i = 0; i < s::kTimedProgramCount; ++i) {
      name[i] = s::ProgramNameKey(i);
      path[i] = s::ProgramPathKey(i);
      delay[i] = s::ProgramDelayKey(i);
    }
    for (int i = 0; i < s::kAutoProgramCount; ++i)
      for (int c = 0; c < s::kDayClassCount; ++c)
        for (int p = 0; p < s::kPeriodCount; ++p) plan[i][c][p] = s::AutoRunPlanKey(i, c, p);
  }
  std::array<std::array<QString, s::kPeriodCount>, s::kDayClassCount> start, end;
  std::array<std::array<QString, s::kTimedEntryCount>, s::kDayClassCount> timed_start, timed_number;
  std::array<QString, s::kTimedProgramCount> name, path, delay;
  std::array<std::array<std::array<QString, s::kPeriodCount>, s::kDayClassCount>, s::kAutoProgramCount> plan;
};

const LoaderKeys& Keys() {
  static const LoaderKeys keys;
  return keys;
}

}  // namespace

const QString& LoadFailureText(int step) { return kLoadMessages[step]; }

std::optional<int> ToInteger16(const QString& text) {
  static const QRegularExpression re(QStringLiteral(R"(^[+-]?(\d+(\.\d*)?|\.\d+)$)"));
  const QString t = text.trimmed();
  if (!re.match(t).hasMatch()) return std::nullopt;
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok) return std::nullopt;
  // Half to even, as the conversion the settings were written for rounds.
  const int old_mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(v);
  std::fesetround(old_mode);
  if (r < -32768.0 || r > 32767.0) return std::nullopt;
  return static_cast<int>(r);
}

std::optional<TimeOfDay> TimeOfText(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return ParseTimeOfDay(text);
}

int LoadTimetable(const ProfileImage& image, Timetable& table) {
  using T = Timetable;
  // Steps 7 and 8 are the only ones that can fail. They are read first, so that a
  // failed load leaves every table as it was.
  const QString priority = image.Value(s::kHolidayAbsence, s::kPriorityKey);
  int boundary_minutes = 0;
  const QString boundary_text = image.Value(s::kDayBoundary, s::kTimeKey);
  if (!boundary_text.isEmpty()) {
    const auto minutes = ToInteger16(boundary_text);
    if (!minutes) return 7;
    boundary_minutes = *minutes;
  }
  // The two date lists, every line of them as the editor reads them: a gap in the
  // numbering (a hand-edited file) hides none of the dates after it.
  const auto read_list = [&](const QString& section, QList<QDate>& dates) {
    for (const QString& text : s::DateListTexts(image, section)) {
      const auto date = ParseDate(text);
      if (!date) return false;
      dates.append(*date);
    }
    return true;
  };
  QList<QDate> holidays, absences;
  if (!read_list(s::kHolidays, holidays) || !read_list(s::kAbsences, absences)) return 8;

  const LoaderKeys& keys = Keys();
  for (int c = 0; c < T::kDayClasses; ++c) {
    for (int p = 0; p < T::kPeriods; ++p) {
      table.StartTimes[c][p] = image.Value(s::kStartEndTimes, keys.start[c][p]);
      table.EndTimes[c][p] = image.Value(s::kStartEndTimes, keys.end[c][p]);
    }
  }
  for (int i = 0; i < T::kAutoPrograms; ++i) {
    table.AutoProgramPaths[i] = image.Value(s::kAutoPrograms, keys.path[i]);
    table.AutoProgramDelays[i] = image.Value(s::kAutoPrograms, keys.delay[i]);
  }
  for (int i = 0; i < T::kManualPrograms; ++i) {
    table.ManualProgramPaths[i] = image.Value(s::kManualPrograms, keys.path[i]);
    table.ManualProgramDelays[i] = image.Value(s::kManualPrograms, keys.delay[i]);
  }
  const QString not_marked = QStringLiteral("0");
  for (int i = 0; i < T::kAutoPrograms; ++i) {
    for (int c = 0; c < T::kDayClasses; ++c) {
      for (int p = 0; p < T::kPeriods; ++p) {
        QString mark = image.Value(s::kAutoRunPlan, keys.plan[i][c][p]);
        table.AutoRunPlan[i][c][p] = mark.isEmpty() ? not_marked : std::move(mark);
      }
    }
  }
  for (int i = 0; i < T::kTimedPrograms; ++i) {
    table.TimedProgramNames[i] = image.Value(s::kTimedPrograms, keys.name[i]);
    table.TimedProgramPaths[i] = image.Value(s::kTimedPrograms, keys.path[i]);
  }
  for (int c = 0; c < T::kDayClasses; ++c) {
    for (int n = 0; n < T::kTimedEntries; ++n) {
      table.TimedRunTimes[c][n] = image.Value(s::kTimedRunPlan, keys.timed_start[c][n]);
      table.TimedRunPrograms[c][n] = image.Value(s::kTimedRunPlan, keys.timed_number[c][n]);
    }
  }

  if (!priority.isEmpty()) table.AbsencePriority = priority;
  // Integer division and remainder both truncate toward zero, so a negative count
  // of minutes wraps to the evening before, as a time built from those fields does.
  table.DayBoundary = TimeOfDay(boundary_minutes / 60, boundary_minutes % 60, 0);
  table.HolidayDates = std::move(holidays);
  table.AbsenceDates = std::move(absences);
  return 0;
}

}  // namespace zetrin::scheduler
