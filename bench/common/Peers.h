#pragma once

// Our figures beside a peer's, from one run: a peer is a Python program doing the
// same work in process (it times itself, so the interpreter's start-up is not
// counted), registered as a benchmark of its own; at the end the run prints the
// peer's median, ours and the ratio for each pair, so that nobody has to put
// figures from two runs side by side.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zetrin::bench {

// Runs `python3 script args...`, which prints the milliseconds of each of its
// repetitions one a line, and reports their median as the iteration's time.
// For benchmarks registered with UseManualTime()->Iterations(1).
inline void RunPythonPeer(benchmark::State& state, const QString& script, const QStringList& args) {
  for (auto _ : state) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      state.SkipWithError(("peer failed: " + p.readAllStandardError().toStdString()).c_str());
      break;
    }
    std::vector<double> ms;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
      if (!line.isEmpty()) ms.push_back(line.toDouble());
    std::sort(ms.begin(), ms.end());
    state.SetIterationTime(ms.empty() ? 0 : ms[ms.size() / 2] / 1000.0);
  }
}

struct Comparison {
  std::string what;
  std::string peer;  // benchmark names as "BM_Function" or "BM_Function/capture"
  std::string ours;
  double goal_ratio = 0;        // peer / ours at least this; 0: none
  double goal_seconds = 0;      // ours at most this; 0: none
};

// The console report, plus each benchmark's median (or its only run) kept for
// the comparisons.
class PeerReporter : public benchmark::ConsoleReporter {
 public:
  PeerReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || (!run.aggregate_name.empty() && run.aggregate_name != "median")) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }

  void PrintComparisons(const std::vector<Comparison>& comparisons) const {
    std::printf("\n%-34s %12s %12s %9s   goal\n", "peer vs ours (medians)", "peer", "ours", "ratio");
    for (const Comparison& c : comparisons) {
      const auto peer = seconds_.find(c.peer), ours = seconds_.find(c.ours);
      if (peer == seconds_.end() || ours == seconds_.end()) {
        std::printf("%-34s  not measured in this run (%s, %s)\n", c.what.c_str(), c.peer.c_str(), c.ours.c_str());
        continue;
      }
      const double ratio = peer->second / ours->second;
      std::string goal;
      if (c.goal_ratio > 0)
        goal += (ratio >= c.goal_ratio ? "met: " : "NOT met: ") + Number(c.goal_ratio, "x") + " or more";
      if (c.goal_seconds > 0) {
        if (!goal.empty()) goal += "; ";
        goal += (ours->second <= c.goal_seconds ? "met: " : "NOT met: ") + Time(c.goal_seconds) + " or less";
      }
      std::printf("%-34s %12s %12s %8.1fx   %s\n", c.what.c_str(), Time(peer->second).c_str(),
                  Time(ours->second).c_str(), ratio, goal.c_str());
    }
  }

 private:
  static std::string Number(double v, const char* unit) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g%s", v, unit);
    return buffer;
  }
  static std::string Time(double seconds) {
    char buffer[32];
    if (seconds >= 1e-3) {
      std::snprintf(buffer, sizeof buffer, "%.2f ms", seconds * 1e3);
    } else {
      std::snprintf(buffer, sizeof buffer, "%.1f us", seconds * 1e6);
    }
    return buffer;
  }
  std::map<std::string, double> seconds_;
};

// main() of a benchmark binary with peers.
inline int RunWithPeers(int argc, char** argv, const std::vector<Comparison>& comparisons) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PeerReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintComparisons(comparisons);
  benchmark::Shutdown();
  return 0;
}

}  // namespace zetrin::bench
