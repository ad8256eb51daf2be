#!/usr/bin/env bash
# The demo: the simulated system with the bundled example settings. Builds what is
# needed, lays out a program folder in build/demo with the simulated programs and a
# copy of examples/Zetrin設定.ini, answers the time requests from a local SNTP
# responder, starts the scheduler and the settings editor on your display and
# follows the simulated system's journal. Nothing touches the real clock or power.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run the demo on a desktop, or under a virtual display:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x1024x24' scripts/run.sh" >&2
  exit 1
fi
scripts/deps.sh run
scripts/build.sh build

demo=build/demo
rm -rf "$demo"; mkdir -p "$demo/runtime"; chmod 700 "$demo/runtime"
cp build/sim/Zetrin_121 build/sim/Zetrin設定_121 "$demo/"
cp examples/Zetrin設定.ini "$demo/"
export ZETRIN_SIM_CLOCK=$PWD/$demo/clock
export ZETRIN_SIM_JOURNAL=$PWD/$demo/journal.txt
export XDG_RUNTIME_DIR=$PWD/$demo/runtime
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
export ZETRIN_SIM_NTP_PORT=$port
export ZETRIN_SIM_NTP_LOCAL_PORT=0
: > "$ZETRIN_SIM_JOURNAL"

python3 scripts/sntp_responder.py "$port" & responder=$!
trap 'kill $responder 2>/dev/null || true; kill ${tailer:-} 2>/dev/null || true' EXIT
tail -f "$ZETRIN_SIM_JOURNAL" & tailer=$!

echo "Demo folder: $demo (journal: $ZETRIN_SIM_JOURNAL)"
"$demo/Zetrin_121" & scheduler=$!
sleep 1
"$demo/Zetrin設定_121" || true
echo "The editor has ended; the scheduler keeps running in the notification area (Ctrl+C ends the demo)."
wait $scheduler || true
