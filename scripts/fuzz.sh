#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time and reports executions
# and crashes: fuzz.sh BUILD_DIR SECONDS
set -uo pipefail
dir=$1; seconds=$2
status=0
shopt -s nullglob
for f in "$dir"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  work=$(mktemp -d)
  log="$work/log"
  "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" "$work" >"$log" 2>&1
  rc=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  [ -n "$execs" ] || execs=$(grep -o '#[0-9]*' "$log" | tail -1 | tr -d '#')
  crashes=$(ls "$work" | grep -c -E '^(crash|leak|timeout|oom)-' || true)
  echo "fuzz $name: ${execs:-0} executions, $crashes crashes, exit $rc"
  if [ $rc -ne 0 ] || [ "$crashes" -ne 0 ]; then tail -40 "$log"; status=1; fi
  rm -rf "$work"
done
exit $status
