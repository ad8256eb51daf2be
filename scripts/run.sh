#!/usr/bin/env bash
# The demo: the simulated system with the bundled example settings, on your display.
#
# It lays out a program folder in build/demo with the simulated programs and a copy
# of examples/Zetrin設定.ini, and plays one office day on a virtual clock (Japan
# time): the scheduler starts at 11:59:30 on a weekday (a start by hand), counts
# down at the 12:00 end, shifts the clock and "powers off". The demo then plays the
# firmware: it switches the PC on at the shifted 00:00:00, which is 13:00 true
# time, and the scheduler recognises the automatic start and stays in the
# notification area. The settings editor opens beside it. A local SNTP responder
# answers the time requests; the journal of the simulated system is followed here.
# Nothing touches the real clock or power.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run the demo on a desktop, or under a virtual display:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x1024x24' scripts/run.sh" >&2
  exit 1
fi
scripts/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target scheduler_sim editor_sim

demo=$PWD/build/demo
rm -rf "$demo"; mkdir -p "$demo/runtime" "$demo/root"; chmod 700 "$demo/runtime"
cp build/sim/Zetrin_121 build/sim/Zetrin設定_121 "$demo/"
cp examples/Zetrin設定.ini "$demo/"
export TZ=Asia/Tokyo
export ZETRIN_SIM_CLOCK=$demo/clock
export ZETRIN_SIM_JOURNAL=$demo/journal.txt
export XDG_RUNTIME_DIR=$demo/runtime
export ZETRIN_SIM_ROOT=$demo/root
export ZETRIN_SIM_NTP_LOCAL_PORT=0
: > "$ZETRIN_SIM_JOURNAL"

# Milliseconds from now to a moment of the next weekday (today if it is one), Japan time.
offset_to() {
  python3 - "$1" <<'PY'
import datetime, sys, time
h, m, s = map(int, sys.argv[1].split(":"))
jst = datetime.timezone(datetime.timedelta(hours=9))
day = datetime.datetime.now(jst).date()
while day.weekday() >= 5:
    day += datetime.timedelta(days=1)
target = datetime.datetime(day.year, day.month, day.day, h, m, s, tzinfo=jst)
print(int((target.timestamp() - time.time()) * 1000))
PY
}

responder=""; tailer=""
start_responder() {  # answers real time + $1 ms on a fresh port
  [ -n "$responder" ] && kill "$responder" 2>/dev/null || true
  exec {fd}< <(python3 scripts/sntp_responder.py 0 --offset-ms "$1" --also 127.0.0.2)
  responder=$!
  read -r _ port <&$fd
  export ZETRIN_SIM_NTP_PORT=$port
}
cleanup() { kill $responder $tailer 2>/dev/null || true; }
trap cleanup EXIT
tail -f "$ZETRIN_SIM_JOURNAL" & tailer=$!

echo "Demo folder: $demo"
echo "== 11:59:30: the PC is switched on by hand; the day ends at 12:00"
offset=$(offset_to 11:59:30)
echo "$offset" > "$ZETRIN_SIM_CLOCK"
start_responder "$offset"
"$demo/Zetrin_121" || true

if grep -q $'\tZetrin_121\tpower-off$' "$ZETRIN_SIM_JOURNAL"; then
  echo "== The PC is off with its clock shifted. The firmware switches it on at 00:00:00 of that clock:"
  echo "   13:00 true time, the recorded next start ($(iconv -f CP932 -t UTF-8 "$demo/Zetrin設定.ini" | grep -A1 "^\[次回起動\]" | tail -1 | tr -d "\r"))."
  offset=$(offset_to 13:00:00)
  # The shifted clock reads 00:00:00 of the next day at that moment.
  python3 - "$offset" > "$ZETRIN_SIM_CLOCK" <<'PY'
import datetime, sys, time
jst = datetime.timezone(datetime.timedelta(hours=9))
true_now = time.time() + int(sys.argv[1]) / 1000
shifted = datetime.datetime.fromtimestamp(true_now, jst).date() + datetime.timedelta(days=1)
midnight = datetime.datetime(shifted.year, shifted.month, shifted.day, tzinfo=jst)
print(int((midnight.timestamp() - time.time()) * 1000))
PY
  start_responder "$offset"
  "$demo/Zetrin_121" & scheduler=$!
  sleep 6
  echo "== The scheduler runs in the notification area; the settings editor opens."
  "$demo/Zetrin設定_121" || true
  echo "The editor has ended; the scheduler keeps running (Ctrl+C ends the demo)."
  wait $scheduler || true
fi
