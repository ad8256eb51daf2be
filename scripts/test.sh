#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal
# build, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the fuzz targets for a bounded time. No test reaches the real clock or power:
# tests link fakes or drive the simulated-system build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

jobs=$(nproc)
status=0

passed=0; failed=0
# Runs ctest with the given arguments and adds its counts to the totals.
run_ctest() {
  local log rc=0
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log" || rc=1
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  if [ -z "$line" ]; then rm -f "$log"; return 1; fi
  # Window-system and process tests measure real time; on a machine loaded by the
  # parallel run one can miss its mark. The failures get one more run each, alone,
  # and are named either way, so a fault that is real still fails the command.
  # The VM bench's tests are not run again: each takes minutes, waits for every
  # step with a bound of its own and prints the VM's console when one fails.
  local vm_bad
  vm_bad=$(grep -cE '^\s*[0-9]+ - vm_' "$log" || true)
  if [ "$bad" -gt 0 ] && [ "$bad" -eq "$vm_bad" ]; then
    grep -E '^\s*[0-9]+ - ' "$log" | sed -E 's/^\s*[0-9]+ - /  failed: /'
    rc=1
  elif [ "$bad" -gt 0 ]; then
    echo "== running the $bad failed test(s) again, one at a time"
    grep -E '^\s*[0-9]+ - ' "$log" | sed -E 's/^\s*[0-9]+ - /  failed first: /'
    local again
    again=$(mktemp)
    rc=0
    ctest "$@" --rerun-failed -j 1 -LE '^vm$' 2>&1 | tee "$again" || rc=1
    local still
    still=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$again" | tail -1 |
      sed -E 's/.* ([0-9]+) tests failed.*/\1/')
    if [ -n "$still" ]; then still=$((still + vm_bad)); else still=$bad; fi
    [ "$still" -eq 0 ] || rc=1
    echo "passed only when run again: $((bad - still)); still failing: $still"
    bad=$still
    rm -f "$again"
  fi
  passed=$((passed + total - bad)); failed=$((failed + bad))
  rm -f "$log"
  return $rc
}

echo "== build and test (build/)"
scripts/build.sh build
run_ctest --test-dir build --output-on-failure -j "$jobs" || status=1

echo "== build and test under ASan and UBSan (build-asan/)"
scripts/build.sh build-asan -DZETRIN_SANITIZE=ON -DZETRIN_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE no-sanitizer || status=1

echo "== fuzz targets (build-fuzz/)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZETRIN_FUZZ=ON -DBUILD_TESTING=OFF -DZETRIN_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
scripts/fuzz.sh build-fuzz "${ZETRIN_FUZZ_SECONDS:-20}" || status=1

echo "tests: $passed passed, $failed failed"
exit $status
