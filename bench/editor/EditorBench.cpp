// Start of the editor to page 1 shown, and one page-1 save after one change, on a
// settings file in which every key holds a value.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>

#include "EditorModule.h"
#include "EditorWindows.h"
#include "FakePlatform.h"
#include "ProfileFile.h"

namespace {

namespace s = zetrin::settings;
using zetrin::editor::EditorModule;

// Every section and key of the file, each filled.
void WriteFullFile(const QString& path) {
  zetrin::ProfileBatch b;
  for (int st = 0; st < 2; ++st)
    for (int c = 0; c < s::kDayClassCount; ++c)
      for (int p = 0; p < s::kPeriodCount; ++p)
        b.SetValue(s::kStartEndTimes, s::StartEndKey(st, c, p),
                   QStringLiteral("%1:%2").arg(st ? 12 + p : 4 + p).arg(c * 5, 2, 10, QLatin1Char('0')));
  for (int i = 0; i < s::kAutoProgramCount; ++i) {
    b.SetValue(s::kAutoPrograms, s::ProgramNameKey(i), QStringLiteral("自動プログラム%1").arg(i));
    b.SetValue(s::kAutoPrograms, s::ProgramPathKey(i), QStringLiteral("/opt/自動/プログラム%1").arg(i));
    b.SetValue(s::kAutoPrograms, s::ProgramDelayKey(i), QString::number(i));
  }
  for (int i = 0; i < s::kManualProgramCount; ++i) {
    b.SetValue(s::kManualPrograms, s::ProgramNameKey(i), QStringLiteral("手動%1").arg(i));
    b.SetValue(s::kManualPrograms, s::ProgramPathKey(i), QStringLiteral("/opt/手動/%1").arg(i));
    b.SetValue(s::kManualPrograms, s::ProgramDelayKey(i), QString::number(i));
  }
  for (int i = 0; i < s::kAutoProgramCount; ++i)
    for (int c = 0; c < s::kDayClassCount; ++c)
      for (int p = 0; p < s::kPeriodCount; ++p)
        b.SetValue(s::kAutoRunPlan, s::AutoRunPlanKey(i, c, p), (i + c + p) % 2 ? QStringLiteral("1") : QStringLiteral("0"));
  for (int i = 0; i < s::kTimedProgramCount; ++i) {
    b.SetValue(s::kTimedPrograms, s::ProgramNameKey(i), QStringLiteral("時刻指定%1").arg(i));
    b.SetValue(s::kTimedPrograms, s::ProgramPathKey(i), QStringLiteral("/opt/時刻/%1").arg(i));
  }
  for (int c = 0; c < s::kDayClassCount; ++c)
    for (int n = 0; n < s::kTimedEntryCount; ++n) {
      b.SetValue(s::kTimedRunPlan, s::TimedStartKey(c, n), QStringLiteral("%1:%2").arg(8 + n / 3).arg(n % 3 * 20, 2, 10, QLatin1Char('0')));
      b.SetValue(s::kTimedRunPlan, s::TimedNumberKey(c, n), QString::number(n % 20));
    }
  b.SetValue(s::kHolidayAbsence, s::kPriorityKey, QStringLiteral("1"));
  b.SetValue(s::kStartupAdjust, s::kSecondsKey, QStringLiteral("30"));
  b.SetValue(s::kDayBoundary, s::kTimeKey, QStringLiteral("240"));
  b.SetValue(s::kNtpServers, s::NtpServerKey(0), QStringLiteral("ntp.nict.jp"));
  b.SetValue(s::kNtpServers, s::NtpServerKey(1), QStringLiteral("ntp.jst.mfeed.ad.jp"));
  b.SetValue(s::kTray, s::kTrayIconKey, QStringLiteral("1"));
  QStringList holidays, absences;
  for (int n = 0; n < 30; ++n) {
    holidays << s::DateListKey(n + 1) + "=" + zetrin::FormatDate(QDate(2027, 2, 1).addDays(7 * n));
    absences << s::DateListKey(n + 1) + "=" + zetrin::FormatDate(QDate(2027, 2, 3).addDays(7 * n));
  }
  b.ReplaceSection(s::kHolidays, holidays);
  b.ReplaceSection(s::kAbsences, absences);
  b.SetValue(s::kNextStart, s::kTimeKey, QStringLiteral("8:30"));
  if (!b.ApplyTo(path)) std::abort();
}

struct Folder {
  Folder() {
    path = QDir(dir.path()).filePath(s::kFileName);
    WriteFullFile(path);
  }
  QTemporaryDir dir;
  QString path;
};

void BM_StartToPage1Shown(benchmark::State& state) {
  Folder folder;
  zetrin::testing::FakePlatform platform;
  for (auto _ : state) {
    EditorModule module(platform, folder.dir.path());
    zetrin::editor::EditorWindows windows(module);
    windows.Start();
    QCoreApplication::processEvents();
    if (!windows.Current() || !windows.Current()->isVisible()) state.SkipWithError("page 1 not shown");
    benchmark::DoNotOptimize(module.page1.Text1[0]);
  }
  state.SetLabel(QStringLiteral("%1 bytes").arg(QFileInfo(folder.path).size()).toStdString());
}
BENCHMARK(BM_StartToPage1Shown)->Unit(benchmark::kMillisecond);

void BM_SavePage1AfterOneChange(benchmark::State& state) {
  Folder folder;
  zetrin::testing::FakePlatform platform;
  EditorModule module(platform, folder.dir.path());
  module.Form1Load();
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    module.page1.Text1[5] = flip ? QStringLiteral("6:15") : QStringLiteral("6:20");
    module.SavePage1();
  }
  if (zetrin::ProfileImage::ReadFile(folder.path).Value(s::kStartEndTimes, s::StartKey(0, 5)) !=
      module.page1.Text1[5])
    state.SkipWithError("the change did not reach the file");
}
BENCHMARK(BM_SavePage1AfterOneChange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "Asia/Tokyo", 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
