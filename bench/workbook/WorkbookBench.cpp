// The schedule workbook export, first and in place, with every class holding all
// sixteen times and thirty timed runs, and the update of a 1 MB workbook. A
// Python writer of the same shape is timed in the same run for comparison.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

#include "Biff8Workbook.h"
#include "CompoundFile.h"
#include "ScheduleSheets.h"
#include "ScheduleWorkbook.h"

namespace zetrin::workbook {
namespace {

const HeldOpenProbe kNobody{QStringLiteral("bench"), QStringLiteral("bench"), [] { return false; }};

ScheduleInput FullTimetable() {
  ScheduleInput in;
  in.day_start_text = QStringLiteral("4:00");
  for (int p = 0; p < 20; ++p) in.timed_program_names[p] = QStringLiteral("プログラム%1").arg(p + 1);
  for (int d = 0; d < 9; ++d) {
    for (int p = 0; p < 8; ++p) {
      in.saved_times[ScheduleInput::StartIndex(d, p)] = QStringLiteral("%1:%2").arg(5 + 2 * p).arg(d, 2, 10, QChar('0'));
      in.saved_times[ScheduleInput::EndIndex(d, p)] = QStringLiteral("%1:30").arg((6 + 2 * p) % 24);
    }
    for (int e = 0; e < 30; ++e) {
      in.timed_run_times[ScheduleInput::RunIndex(d, e)] = QStringLiteral("%1:%2").arg((4 + e * 7 / 10) % 24).arg(e % 6 * 10);
      in.timed_run_programs[ScheduleInput::RunIndex(d, e)] = QString::number(e % 20);
    }
  }
  for (int i = 1; i <= 20; ++i) {
    in.holiday_dates << QStringLiteral("2027/%1/%2").arg(1 + i % 12).arg(i);
    in.absence_dates << QStringLiteral("2027/%1/%2").arg(1 + i % 12).arg(i + 5);
  }
  return in;
}

void BM_FirstExport(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = WorkbookPath(dir.path());
  const ScheduleInput in = FullTimetable();
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(path);
    state.ResumeTiming();
    if (!CreateScheduleWorkbook(in, path, kNobody).ok) state.SkipWithError("export failed");
  }
  state.counters["file_kB"] = QFileInfo(path).size() / 1024.0;
}
BENCHMARK(BM_FirstExport)->Unit(benchmark::kMillisecond);

void BM_ExportInPlace(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = WorkbookPath(dir.path());
  const ScheduleInput in = FullTimetable();
  CreateScheduleWorkbook(in, path, kNobody);
  for (auto _ : state) {
    if (!CreateScheduleWorkbook(in, path, kNobody).ok) state.SkipWithError("export failed");
  }
}
BENCHMARK(BM_ExportInPlace)->Unit(benchmark::kMillisecond);

// An export whose user added a sheet of 40 000 numbers and texts: about 1 MB.
void BM_UpdateOneMegabyteWorkbook(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = WorkbookPath(dir.path());
  const ScheduleInput in = FullTimetable();
  {
    WorkbookImage image = NewScheduleWorkbook();
    WriteScheduleContent(image, FindScheduleSheets(image), in);
    Sheet& extra = *image.sheets[1].sheet;
    for (int r = 0; r < 4000; ++r) {
      for (int c = 4; c < 14; ++c) {
        Cell& cell = extra.Ensure(static_cast<std::uint16_t>(r + 200), static_cast<std::uint16_t>(c));
        if (c % 2) {
          cell.SetNumber(r * 1.5 + c);
        } else {
          cell.SetSst(image.globals.InternString(QStringLiteral("メモ %1-%2").arg(r).arg(c).toStdU16String()));
        }
      }
    }
    CompactStrings(image);
    CompoundFile cf;
    cf.entries.push_back({kWorkbookStreamName, false, SerializeWorkbookStream(image), {}, {}});
    const std::optional<Bytes> bytes = WriteCompoundFile(cf);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(bytes->data()), static_cast<qint64>(bytes->size()));
  }
  const double size_kb = QFileInfo(path).size() / 1024.0;
  for (auto _ : state) {
    if (!CreateScheduleWorkbook(in, path, kNobody).ok) state.SkipWithError("update failed");
  }
  state.counters["file_kB"] = size_kb;
}
BENCHMARK(BM_UpdateOneMegabyteWorkbook)->Unit(benchmark::kMillisecond);

// python3-xlwt writing the same shape; each repetition's time is the median of
// ten writes measured inside the interpreter, so its start-up is not counted.
void BM_PythonXlwtSameShape(benchmark::State& state) {
  QTemporaryDir dir;
  for (auto _ : state) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(ZETRIN_XLWT_SCRIPT), dir.filePath(QStringLiteral("xlwt.xls")), QStringLiteral("10")});
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
      state.SkipWithError("python3-xlwt failed");
      break;
    }
    std::vector<double> ms;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
      if (!line.isEmpty()) ms.push_back(line.toDouble());
    std::sort(ms.begin(), ms.end());
    state.SetIterationTime(ms.empty() ? 0 : ms[ms.size() / 2] / 1000.0);
  }
}
BENCHMARK(BM_PythonXlwtSameShape)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zetrin::workbook

BENCHMARK_MAIN();
