#include "DaySchedule.h"

#include <utility>
#include <vector>

namespace zetrin::scheduler {

namespace {

const QString kStartLabel = QStringLiteral("起動");
const QString kEndLabel = QStringLiteral("終了");

struct Entry {
  QString time_text;
  TimeOfDay time;
  QString label;
};

QString ProgramLabel(const DayScheduleInput& in, const QString& number_text) {
  bool ok = false;
  const int k = number_text.trimmed().toInt(&ok);
  if (!ok || k < 0 || k >= in.program_names.size()) return kUnknownProgramLabel;
  return in.program_names[k];
}

// Collects starts, then ends, then runs (the order that breaks ties), taking
// the times on one side of the boundary. A start or a run at the boundary opens
// the working day; an end at it closes the day, after everything else.
std::vector<Entry> Collect(const DayScheduleInput& in, bool after_boundary) {
  std::vector<Entry> out;
  auto take = [&](const QString& text, const QString& label, bool is_end) {
    if (text.isEmpty()) return;
    const auto t = ParseTimeOfDay(text);
    if (!t) return;
    const bool early = is_end ? *t <= in.boundary : *t < in.boundary;
    if (early != after_boundary) out.push_back({text, *t, label});
  };
  for (const QString& s : in.start_times) take(s, kStartLabel, false);
  for (const QString& e : in.end_times) take(e, kEndLabel, true);
  for (qsizetype n = 0; n < in.run_times.size(); ++n) {
    const QString program = n < in.run_programs.size() ? in.run_programs[n] : QString();
    if (!in.run_times[n].isEmpty()) take(in.run_times[n], ProgramLabel(in, program), false);
  }
  return out;
}

// Swaps neighbours only when the first is strictly later, so equal times keep
// the order of collection.
void StableBubbleSort(std::vector<Entry>& v) {
  for (size_t pass = 0; pass + 1 < v.size(); ++pass)
    for (size_t i = 0; i + 1 < v.size() - pass; ++i)
      if (v[i].time > v[i + 1].time) std::swap(v[i], v[i + 1]);
}

}  // namespace

QStringList DayScheduleLines(const DayScheduleInput& input) {
  std::vector<Entry> first = Collect(input, true);
  std::vector<Entry> second = Collect(input, false);
  StableBubbleSort(first);
  StableBubbleSort(second);
  QStringList lines;
  for (const auto* group : {&first, &second}) {
    for (const Entry& e : *group) {
      const QString lead = e.time_text.size() == 4 ? QStringLiteral("  ") : QStringLiteral(" ");
      const bool plan = e.label == kStartLabel || e.label == kEndLabel;
      lines << lead + e.time_text + (plan ? QStringLiteral("  ") : QStringLiteral("   ")) + e.label;
    }
  }
  return lines;
}

}  // namespace zetrin::scheduler


namespace zetrin::scheduler {

namespace {

template <typename Array>
QStringList ToList(const Array& a) {
  return QStringList(a.begin(), a.end());
}

}  // namespace

DayScheduleInput DayScheduleInputFor(const Timetable& table, int c) {
  DayScheduleInput in;
  in.boundary = table.DayBoundary;
  in.program_names = ToList(table.TimedProgramNames);
  if (c < 0 || c >= Timetable::kDayClasses) return in;
  in.start_times = ToList(table.StartTimes[c]);
  in.end_times = ToList(table.EndTimes[c]);
  in.run_times = ToList(table.TimedRunTimes[c]);
  in.run_programs = ToList(table.TimedRunPrograms[c]);
  return in;
}

}  // namespace zetrin::scheduler
