#!/usr/bin/env python3
"""Processor time and resident memory of the running simulated scheduler, read
from /proc: over a minute of plain ticking, and over the ten-second end-of-day
countdown. Runs build*/sim/Zetrin_121 only, in a temporary folder with its own
runtime folder, virtual clock and loopback SNTP responder answering on two
addresses, one for each server, as the example settings have them.

Usage: sim_cpu_rss.py [PATH_TO_SIM_Zetrin_121] [--tick-seconds N]"""
import argparse
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TICKS = os.sysconf("SC_CLK_TCK")

SETTINGS = [
    "[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1", "サーバー1=127.0.0.2",
    "[タスクトレイ]", "アイコン表示=0", "[起動終了時刻]", "0-2-0=8:30", "1-2-0=17:30", "0-3-0=8:30",
    "1-3-0=17:00", "[休日不在]", "優先=0",
]


def sample(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu_ms = (int(fields[11]) + int(fields[12])) * 1000 / TICKS
    rss_kb = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss_kb = int(line.split()[1])
    return cpu_ms, rss_kb


class Run:
    def __init__(self, binary, virtual_local, refuse=""):
        self.dir = tempfile.mkdtemp(prefix="zetrin-bench-")
        shutil.copy(binary, os.path.join(self.dir, "Zetrin_121"))
        with open(os.path.join(self.dir, "Zetrin設定.ini"), "wb") as f:
            f.write(("\r\n".join(SETTINGS) + "\r\n").encode("cp932"))
        jst = datetime.timezone(datetime.timedelta(hours=9))
        self.offset_ms = int((virtual_local.replace(tzinfo=jst).timestamp() - time.time()) * 1000)
        with open(os.path.join(self.dir, "clock"), "w") as f:
            f.write(f"{self.offset_ms}\n")
        runtime = os.path.join(self.dir, "runtime")
        os.mkdir(runtime, 0o700)
        self.responder = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "scripts", "sntp_responder.py"), "0",
             "--offset-ms", str(self.offset_ms), "--also", "127.0.0.2"], stdout=subprocess.PIPE, text=True)
        port = self.responder.stdout.readline().split()[1]
        env = dict(os.environ, TZ="Asia/Tokyo", XDG_RUNTIME_DIR=runtime,
                   ZETRIN_SIM_CLOCK=os.path.join(self.dir, "clock"),
                   ZETRIN_SIM_JOURNAL=os.path.join(self.dir, "journal"),
                   # Its own run folder: the single-copy lock is per user, and another
                   # copy on this machine must not make this one end at once.
                   ZETRIN_SIM_ROOT=os.path.join(self.dir, "root"),
                   ZETRIN_SIM_NTP_PORT=port, ZETRIN_SIM_NTP_LOCAL_PORT="0",
                   ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS="500", QT_QPA_PLATFORM="offscreen")
        if refuse:
            env["ZETRIN_SIM_REFUSE"] = refuse
        self.started = time.time()
        self.process = subprocess.Popen([os.path.join(self.dir, "Zetrin_121")], env=env, cwd=self.dir,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def journal(self):
        try:
            with open(os.path.join(self.dir, "journal"), encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for(self, text, timeout):
        end = time.time() + timeout
        while time.time() < end:
            if sum(text in line for line in self.journal()) >= 1:
                return True
            time.sleep(0.05)
        return False

    def close(self):
        self.process.kill()
        self.process.wait()
        self.responder.kill()
        self.responder.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.path.join(ROOT, "build", "sim", "Zetrin_121"))
    parser.add_argument("--tick-seconds", type=int, default=60)
    args = parser.parse_args()

    # A minute of ticking at noon, with nothing due.
    run = Run(args.binary, datetime.datetime(2027, 1, 6, 12, 0, 0))
    try:
        # The start-up: one adjust second and the two exchanges, then the tick starts.
        time.sleep(4)
        cpu0, rss0 = sample(run.process.pid)
        time.sleep(args.tick_seconds)
        cpu1, rss1 = sample(run.process.pid)
        print(f"ticking {args.tick_seconds} s: cpu {cpu1 - cpu0:.0f} ms "
              f"({(cpu1 - cpu0) / args.tick_seconds / 10:.3f} % of one core), "
              f"rss {rss0} kB -> {rss1} kB; start-up cpu {cpu0:.0f} ms")
    finally:
        run.close()

    # The countdown: started a few seconds before 17:30; the power-off is refused so
    # that the process is still there to be read afterwards.
    run = Run(args.binary, datetime.datetime(2027, 1, 6, 17, 29, 54), refuse="power-off")
    try:
        countdown_starts = run.started + 6
        time.sleep(max(0.0, countdown_starts - 0.3 - time.time()))
        cpu0, rss0 = sample(run.process.pid)
        if not run.wait_for("power-off", 20):
            print("no power-off request seen", file=sys.stderr)
            return 1
        cpu1, rss1 = sample(run.process.pid)
        span = time.time() - (countdown_starts - 0.3)
        print(f"countdown {span:.1f} s: cpu {cpu1 - cpu0:.0f} ms ({(cpu1 - cpu0) / span / 10:.3f} % of one core), "
              f"rss {rss0} kB -> {rss1} kB")
    finally:
        run.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
