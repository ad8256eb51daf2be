// Settings file costs: a full load (one read of the file, then every key of every
// section looked up) and the scheduler's single-key write of the next start time,
// atomic replacement included. The file has every key filled, as a well-used
// office PC's file does (~1,700 keys). Python's configparser parsing the same
// file is the peer of the load and the parse.
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <thread>

#include "Peers.h"
#include "ProfileFile.h"
#include "SettingsNames.h"

namespace zetrin {
namespace {

namespace s = settings;

struct Key {
  QString section;
  QString key;
};

// Every key of the file, section by section, as the loaders ask for them.
std::vector<Key> AllKeys() {
  std::vector<Key> keys;
  for (int se = 0; se < 2; ++se)
    for (int c = 0; c < s::kDayClassCount; ++c)
      for (int p = 0; p < s::kPeriodCount; ++p)
        keys.push_back({s::kStartEndTimes, s::StartEndKey(se, c, p)});
  for (int i = 0; i < s::kAutoProgramCount; ++i)
    for (const QString& k : {s::ProgramNameKey(i), s::ProgramPathKey(i), s::ProgramDelayKey(i)})
      keys.push_back({s::kAutoPrograms, k});
  for (int i = 0; i < s::kManualProgramCount; ++i)
    for (const QString& k : {s::ProgramNameKey(i), s::ProgramPathKey(i), s::ProgramDelayKey(i)})
      keys.push_back({s::kManualPrograms, k});
  for (int i = 0; i < s::kAutoProgramCount; ++i)
    for (int c = 0; c < s::kDayClassCount; ++c)
      for (int p = 0; p < s::kPeriodCount; ++p)
        keys.push_back({s::kAutoRunPlan, s::AutoRunPlanKey(i, c, p)});
  for (int i = 0; i < s::kTimedProgramCount; ++i) {
    keys.push_back({s::kTimedPrograms, s::ProgramNameKey(i)});
    keys.push_back({s::kTimedPrograms, s::ProgramPathKey(i)});
  }
  for (int c = 0; c < s::kDayClassCount; ++c)
    for (int n = 0; n < s::kTimedEntryCount; ++n) {
      keys.push_back({s::kTimedRunPlan, s::TimedStartKey(c, n)});
      keys.push_back({s::kTimedRunPlan, s::TimedNumberKey(c, n)});
    }
  keys.push_back({s::kHolidayAbsence, s::kPriorityKey});
  keys.push_back({s::kStartupAdjust, s::kSecondsKey});
  keys.push_back({s::kDayBoundary, s::kTimeKey});
  keys.push_back({s::kNtpServers, s::NtpServerKey(0)});
  keys.push_back({s::kNtpServers, s::NtpServerKey(1)});
  keys.push_back({s::kTray, s::kTrayIconKey});
  for (int n = 1; n <= 20; ++n) keys.push_back({s::kHolidays, s::DateListKey(n)});
  for (int n = 1; n <= 10; ++n) keys.push_back({s::kAbsences, s::DateListKey(n)});
  keys.push_back({s::kNextStart, s::kTimeKey});
  return keys;
}

QString SampleValue(const Key& k, int i) {
  if (k.section == s::kStartEndTimes)
    return QStringLiteral("%1:%2").arg(8 + i % 10).arg(i % 6 * 10, 2, 10, QChar(u'0'));
  if (k.section == s::kAutoPrograms || k.section == s::kManualPrograms ||
      k.section == s::kTimedPrograms) {
    if (k.key.startsWith(QStringLiteral("プログラム名")))
      return QStringLiteral("業務プログラム%1").arg(i);
    if (k.key.startsWith(QStringLiteral("パス")))
      return QStringLiteral("C:\\業務\\ツール%1\\起動.exe").arg(i);
    return QString::number(i % 30);
  }
  if (k.section == s::kAutoRunPlan) return QString::number(i % 3 == 0);
  if (k.section == s::kTimedRunPlan)
    return k.key.startsWith(QStringLiteral("開始時刻")) ? QStringLiteral("12:%1").arg(i % 60)
                                                        : QString::number(i % 20);
  if (k.section == s::kHolidays || k.section == s::kAbsences)
    return QStringLiteral("2027/%1/%2").arg(1 + i % 12).arg(1 + i % 28);
  if (k.section == s::kNtpServers) return QStringLiteral("ntp%1.example.jp").arg(i % 2);
  if (k.section == s::kNextStart) return QStringLiteral("8:30");
  return QString::number(1 + i % 2);
}

class SettingsFile {
 public:
  SettingsFile() : path_(dir_.filePath(s::kFileName)) {
    ProfileImage image;
    int i = 0;
    for (const Key& k : AllKeys()) image.SetValue(k.section, k.key, SampleValue(k, i++));
    QFile f(path_);
    f.open(QIODevice::WriteOnly);
    f.write(image.Bytes());
  }
  const QString& path() const { return path_; }

 private:
  QTemporaryDir dir_;
  QString path_;
};

// How often a load opens the file, seen from outside by inotify.
int CountOpens(const QString& path, const std::function<void()>& load) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  inotify_add_watch(fd, QFile::encodeName(path).constData(), IN_OPEN);
  load();
  int opens = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    for (char* p = buffer; p < buffer + n;
         p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
      opens += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) != 0;
  close(fd);
  return opens;
}

void LoadEverything(const QString& path, const std::vector<Key>& keys, qsizetype* filled) {
  const ProfileImage image = ProfileImage::ReadFile(path);
  qsizetype n = 0;
  for (const Key& k : keys) n += !image.Value(k.section, k.key).isEmpty();
  n += image.SectionLines(s::kHolidays).size() + image.SectionLines(s::kAbsences).size();
  *filled = n;
}

void BM_LoadAllKeys(benchmark::State& state) {
  SettingsFile file;
  const std::vector<Key> keys = AllKeys();
  qsizetype filled = 0;
  for (auto _ : state) {
    LoadEverything(file.path(), keys, &filled);
    benchmark::DoNotOptimize(filled);
  }
  state.counters["keys"] = static_cast<double>(keys.size());
  state.counters["filled"] = static_cast<double>(filled);
  state.counters["file_bytes"] = static_cast<double>(QFileInfo(file.path()).size());
  state.counters["opens_per_load"] =
      CountOpens(file.path(), [&] { LoadEverything(file.path(), keys, &filled); });
}
BENCHMARK(BM_LoadAllKeys)->Unit(benchmark::kMicrosecond);

// The first load of a process: the per-thread conversion tables start empty, so
// this includes asking iconv for every character once (and starting a thread).
void BM_FirstLoadInThread(benchmark::State& state) {
  SettingsFile file;
  const std::vector<Key> keys = AllKeys();
  qsizetype filled = 0;
  for (auto _ : state) {
    std::thread([&] { LoadEverything(file.path(), keys, &filled); }).join();
    benchmark::DoNotOptimize(filled);
  }
}
BENCHMARK(BM_FirstLoadInThread)->Unit(benchmark::kMicrosecond);

void BM_ValuesOnly(benchmark::State& state) {
  SettingsFile file;
  const std::vector<Key> keys = AllKeys();
  const ProfileImage image = ProfileImage::ReadFile(file.path());
  for (auto _ : state)
    for (const Key& k : keys) benchmark::DoNotOptimize(image.Value(k.section, k.key));
}
BENCHMARK(BM_ValuesOnly)->Unit(benchmark::kMicrosecond);

void BM_ParseOnly(benchmark::State& state) {
  SettingsFile file;
  QFile f(file.path());
  f.open(QIODevice::ReadOnly);
  const QByteArray bytes = f.readAll();
  for (auto _ : state) benchmark::DoNotOptimize(ProfileImage::FromBytes(bytes));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMicrosecond);

void BM_WriteNextStart(benchmark::State& state) {
  SettingsFile file;
  int i = 0;
  for (auto _ : state) {
    // Alternate the value: a write that changes nothing leaves the file alone.
    const Status status =
        WriteProfileString(file.path(), s::kNextStart, s::kTimeKey,
                           (i++ % 2) ? QStringLiteral("8:30") : QStringLiteral("8:31"));
    if (!status) state.SkipWithError(status.error.toUtf8().constData());
  }
}
BENCHMARK(BM_WriteNextStart)->Unit(benchmark::kMicrosecond);

// One parse of the same file by configparser (the median of 20 in the interpreter).
void BM_PythonConfigparserSameFile(benchmark::State& state) {
  SettingsFile file;
  bench::RunPythonPeer(state, QStringLiteral(ZETRIN_CONFIGPARSER_SCRIPT), {file.path(), QStringLiteral("20")});
}
BENCHMARK(BM_PythonConfigparserSameFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zetrin

int main(int argc, char** argv) {
  return zetrin::bench::RunWithPeers(
      argc, argv,
      {{"load of every key, configparser", "BM_PythonConfigparserSameFile", "BM_LoadAllKeys", 50, 0},
       {"parse alone, configparser", "BM_PythonConfigparserSameFile", "BM_ParseOnly", 0, 40e-6}});
}
