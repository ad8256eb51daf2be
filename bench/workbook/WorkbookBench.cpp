// The schedule workbook export, first and in place, with every class holding all
// sixteen times and thirty timed runs, and the update of a 1 MB workbook. The
// exports run on the disk and on a tmpfs: the difference is what writing the
// file durably (two fsyncs) costs. Two Python writers are timed in the same run
// for comparison: python3-xlwt writing the cells of our export one for one, and
// one of a similar shape built by hand.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "Biff8Workbook.h"
#include "Peers.h"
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

// A scratch folder on the disk, or on a tmpfs (in memory, where fsync costs nothing).
std::unique_ptr<QTemporaryDir> Scratch(bool tmpfs) {
  auto dir = tmpfs ? std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/zetrin-bench-XXXXXX"))
                   : std::make_unique<QTemporaryDir>();
  if (!dir->isValid()) return nullptr;
  return dir;
}

void BM_FirstExport(benchmark::State& state, bool tmpfs) {
  const auto dir = Scratch(tmpfs);
  if (!dir) return state.SkipWithError("no scratch folder");
  const QString path = WorkbookPath(dir->path());
  const ScheduleInput in = FullTimetable();
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(path);
    state.ResumeTiming();
    if (!CreateScheduleWorkbook(in, path, kNobody).ok) state.SkipWithError("export failed");
  }
  state.counters["file_kB"] = QFileInfo(path).size() / 1024.0;
}
BENCHMARK_CAPTURE(BM_FirstExport, disk, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstExport, tmpfs, true)->Unit(benchmark::kMillisecond);

void BM_ExportInPlace(benchmark::State& state, bool tmpfs) {
  const auto dir = Scratch(tmpfs);
  if (!dir) return state.SkipWithError("no scratch folder");
  const QString path = WorkbookPath(dir->path());
  const ScheduleInput in = FullTimetable();
  CreateScheduleWorkbook(in, path, kNobody);
  for (auto _ : state) {
    if (!CreateScheduleWorkbook(in, path, kNobody).ok) state.SkipWithError("export failed");
  }
}
BENCHMARK_CAPTURE(BM_ExportInPlace, disk, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportInPlace, tmpfs, true)->Unit(benchmark::kMillisecond);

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
  bench::RunPythonPeer(state, QStringLiteral(ZETRIN_XLWT_SHAPE_SCRIPT),
                       {dir.filePath(QStringLiteral("xlwt.xls")), QStringLiteral("10")});
}
BENCHMARK(BM_PythonXlwtSameShape)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// python3-xlwt writing every cell of our export, with its format, again.
void BM_PythonXlwtSameCells(benchmark::State& state) {
  QTemporaryDir dir;
  const QString ours = WorkbookPath(dir.path());
  if (!CreateScheduleWorkbook(FullTimetable(), ours, kNobody).ok) return state.SkipWithError("export failed");
  bench::RunPythonPeer(state, QStringLiteral(ZETRIN_XLWT_CELLS_SCRIPT),
                       {ours, dir.filePath(QStringLiteral("xlwt.xls")), QStringLiteral("10")});
}
BENCHMARK(BM_PythonXlwtSameCells)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zetrin::workbook

int main(int argc, char** argv) {
  constexpr double kGoalSeconds = 1.5e-3;
  return zetrin::bench::RunWithPeers(
      argc, argv,
      {{"export in place, disk, xlwt cells", "BM_PythonXlwtSameCells", "BM_ExportInPlace/disk", 10, 0},
       {"export in place, tmpfs, xlwt cells", "BM_PythonXlwtSameCells", "BM_ExportInPlace/tmpfs", 10,
        kGoalSeconds},
       {"first export, disk, xlwt cells", "BM_PythonXlwtSameCells", "BM_FirstExport/disk", 10, 0},
       {"first export, tmpfs, xlwt cells", "BM_PythonXlwtSameCells", "BM_FirstExport/tmpfs", 10,
        kGoalSeconds},
       {"first export, disk, xlwt shape", "BM_PythonXlwtSameShape", "BM_FirstExport/disk", 0, 0}});
}
