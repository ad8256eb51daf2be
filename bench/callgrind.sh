#!/usr/bin/env bash
# Instruction counts per call of the settings load, its parse and the week's
# export, under callgrind (apt-get install valgrind): deterministic figures that
# show a change the timings cannot tell from the machine's noise.
# Usage: bench/callgrind.sh [BENCH_BUILD_DIR]   (scripts/bench.sh makes build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen TZ=Asia/Tokyo
bin() { find "$build/bench" -name "$1" -type f -executable | head -1; }
# Enough iterations under valgrind that the first call of a thread (which fills
# the conversion tables) weighs little in the mean.
run() {
  local name=$1 filter=$2
  valgrind --tool=callgrind --callgrind-out-file="$out/$name.out" "$(bin "$name")" \
    --benchmark_filter="$filter" --benchmark_min_time=0.3 --benchmark_repetitions=1 >/dev/null 2>&1
}
run bench_profile 'BM_ParseOnly|BM_LoadAllKeys'
run bench_scheduler 'BM_LoadSettings'
run bench_workbook 'BM_FirstExport'
mv "$out/bench_workbook.out" "$out/first_export.out"
run bench_workbook 'BM_ExportInPlace'
mv "$out/bench_workbook.out" "$out/export_in_place.out"
per_call=bench/callgrind_per_call.py
echo "== settings"
/usr/bin/python3 "$per_call" "$out/bench_profile.out" 'ProfileImage::FromBytes\(' 'LoadEverything\(' \
  'ProfileImage::Value\('
/usr/bin/python3 "$per_call" "$out/bench_scheduler.out" '^zetrin::scheduler::SchedulerModule::LoadSettings\(zetrin' \
  '^zetrin::ParseDate\('
for part in first_export export_in_place; do
  echo "== $part"
  /usr/bin/python3 "$per_call" "$out/$part.out" '^zetrin::workbook::CreateScheduleWorkbook\(' \
    'WriteScheduleContent\(' 'NewScheduleWorkbook\(' 'ParseWorkbookStream\(' 'SerializeWorkbookStream\(' \
    'WriteCompoundFile\(' '^zetrin::ParseTimeOfDay\('
done
