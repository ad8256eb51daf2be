// The scheduler's settings load on a file with every key filled, and one tick
// with all 30 timed entries of the day filled.
//
// The loader is meant to open the settings file once per load; the bench counts
// the opens of that file by standing in front of the C library's open calls.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <cstdarg>
#include <cstring>

#include "FakePlatform.h"
#include "Module.h"
#include "Peers.h"
#include "ProfileFile.h"
#include "SchedulerOperator.h"
#include "SettingsNames.h"

namespace {

std::atomic<long> g_settings_opens{0};

void NoteOpen(const char* path) {
  if (path && std::strstr(path, "Zetrin設定.ini")) ++g_settings_opens;
}

template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

extern "C" {
int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  NoteOpen(path);
  static auto real = Real<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  NoteOpen(path);
  static auto real = Real<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  NoteOpen(path);
  static auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  return real(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  NoteOpen(path);
  static auto real = Real<int (*)(int, const char*, int, ...)>("openat64");
  return real(dir, path, flags, mode);
}
int __open_2(const char* path, int flags) {
  NoteOpen(path);
  static auto real = Real<int (*)(const char*, int)>("__open_2");
  return real(path, flags);
}
int __open64_2(const char* path, int flags) {
  NoteOpen(path);
  static auto real = Real<int (*)(const char*, int)>("__open64_2");
  return real(path, flags);
}
}

namespace {

using namespace zetrin;
using namespace zetrin::scheduler;
namespace s = zetrin::settings;

class NullOperator : public SchedulerOperator {
 public:
  void ShowCountdown() override {}
  void SetCountdownLabel(const QString&) override {}
  void CloseCountdown() override {}
  void ShowTrayIcon(const QString&) override {}
  void RemoveTrayIcon() override {}
  void SetTimerInterval(int ms) override { interval_ = ms; }
  int TimerInterval() const override { return interval_; }
  void EndProgram() override {}

 private:
  int interval_ = 0;
};

QString Time(int minutes) { return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QChar('0')); }

// Every key of the file filled, as a busy office's file would be.
QByteArray FullSettings() {
  QStringList l;
  l << "[起動終了時刻]";
  for (int c = 0; c < 9; ++c)
    for (int p = 0; p < 8; ++p) {
      l << s::StartKey(c, p) + "=" + Time(360 + p * 120);
      l << s::EndKey(c, p) + "=" + Time(420 + p * 120);
    }
  for (const auto& [section, count] : {std::pair{s::kAutoPrograms, 12}, std::pair{s::kManualPrograms, 5}}) {
    l << "[" + section + "]";
    for (int i = 0; i < count; ++i) {
      l << s::ProgramNameKey(i) + QStringLiteral("=業務プログラム%1").arg(i);
      l << s::ProgramPathKey(i) + QStringLiteral("=/opt/office/bin/program%1.exe").arg(i);
      l << s::ProgramDelayKey(i) + "=5";
    }
  }
  l << "[" + s::kAutoRunPlan + "]";
  for (int i = 0; i < 12; ++i)
    for (int c = 0; c < 9; ++c)
      for (int p = 0; p < 8; ++p) l << s::AutoRunPlanKey(i, c, p) + ((i + c + p) % 3 ? "=0" : "=1");
  l << "[" + s::kTimedPrograms + "]";
  for (int i = 0; i < 20; ++i) {
    l << s::ProgramNameKey(i) + QStringLiteral("=時刻指定%1").arg(i);
    l << s::ProgramPathKey(i) + QStringLiteral("=/opt/office/bin/timed%1.exe").arg(i);
  }
  l << "[" + s::kTimedRunPlan + "]";
  for (int c = 0; c < 9; ++c)
    for (int n = 0; n < 30; ++n) {
      l << s::TimedStartKey(c, n) + "=" + Time(480 + n * 17);
      l << s::TimedNumberKey(c, n) + "=" + QString::number(n % 20);
    }
  l << "[休日不在]" << "優先=1" << "[起動時調整時間]" << "時間=30" << "[一日の区切り]" << "時刻=240"
    << "[NTPサーバー]" << "サーバー0=ntp.nict.jp" << "サーバー1=ntp.jst.mfeed.ad.jp" << "[タスクトレイ]"
    << "アイコン表示=1" << "[次回起動]" << "時刻=8:30";
  l << "[祝日]";
  for (int n = 1; n <= 20; ++n) l << s::DateListKey(n) + QStringLiteral("=2027/%1/%2").arg(1 + n % 12).arg(1 + n);
  l << "[不在]";
  for (int n = 1; n <= 20; ++n) l << s::DateListKey(n) + QStringLiteral("=2027/%1/%2").arg(1 + n % 12).arg(3 + n);
  return EncodeCp932(l.join("\r\n") + "\r\n");
}

void BM_LoadSettings(benchmark::State& state) {
  QTemporaryDir dir;
  QFile f(dir.path() + "/Zetrin設定.ini");
  f.open(QIODevice::WriteOnly);
  const QByteArray bytes = FullSettings();
  f.write(bytes);
  f.close();
  zetrin::testing::FakePlatform platform;
  NullOperator op;
  SchedulerModule module(platform, op, dir.path());
  long loads = 0;
  const long opens_before = g_settings_opens;
  for (auto _ : state) {
    module.LoadSettings();
    benchmark::DoNotOptimize(module.DayClasses);
    ++loads;
  }
  if (module.SettingsLoaded != 1 || module.Table().TimedRunTimes[8][29].isEmpty()) state.SkipWithError("not loaded");
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
  state.counters["file_opens_per_load"] = static_cast<double>(g_settings_opens - opens_before) / loads;
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The peer of the load: configparser parsing the same file once (the median of
// 20 parses in the interpreter).
void BM_PythonConfigparserSameFile(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/Zetrin設定.ini";
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(FullSettings());
  f.close();
  zetrin::bench::RunPythonPeer(state, QStringLiteral(ZETRIN_CONFIGPARSER_SCRIPT), {path, QStringLiteral("20")});
}
BENCHMARK(BM_PythonConfigparserSameFile)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_TickSecond(benchmark::State& state) {
  zetrin::testing::FakePlatform platform;
  platform.clock.SetNow(QDateTime(QDate(2027, 1, 6), QTime(12, 0, 30)));
  NullOperator op;
  QTemporaryDir dir;
  SchedulerModule module(platform, op, dir.path());
  module.Plan().DayClasses = {0, 2, 3};
  module.SetTodayEnd(TimeOfDay(17, 30));
  for (int n = 0; n < 30; ++n) {
    // All filled, none due this second: the tick looks at every entry and starts nothing.
    module.Table().TimedRunTimes[2][n] = Time(480 + n * 17);
    module.Table().TimedRunPrograms[2][n] = QString::number(n % 20);
  }
  for (auto _ : state) module.TickSecond();
  if (!platform.shell.calls.empty()) state.SkipWithError("an entry ran");
}
BENCHMARK(BM_TickSecond)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return zetrin::bench::RunWithPeers(
      argc, argv, {{"LoadSettings, configparser", "BM_PythonConfigparserSameFile", "BM_LoadSettings", 50, 0}});
}
