#!/usr/bin/env bash
# Builds the benchmarks (optimised, no sanitizers) and runs them one after another,
# so their figures are measured side by side on the same machine. Benchmarks are
# never part of the test command. Usage: scripts/bench.sh [REPETITIONS]
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${1:-9}
scripts/deps.sh test
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZETRIN_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target bench_profile bench_scheduler bench_ntp bench_editor bench_workbook
export QT_QPA_PLATFORM=offscreen TZ=Asia/Tokyo
for b in bench_profile bench_scheduler bench_editor bench_workbook; do
  echo "== $b"
  "$(find build-bench/bench -name "$b" -type f -executable | head -1)" \
    --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true
done
echo "== bench_ntp"
"$(find build-bench/bench -name bench_ntp -type f -executable | head -1)"
