"""The office of the VM tests: its settings file, and one boot of the PC read back
from its journal."""
import datetime
import json
import os
import shutil
import tempfile
import threading
import time

import vmbench

AUTO_PROGRAM = "/usr/bin/true"
MANUAL_PROGRAM = "/bin/true"


def settings(mode, starts, ends, holidays=(), absences=(), record="8:30", adjust=1, servers=("127.0.0.1", "127.0.0.2")):
    """The settings file's bytes (CP932, CRLF): one period a day, starts and ends
    by DayClass 0..6, the automatic list marked for every period that starts."""
    lines = ["[起動終了時刻]"]
    for c in range(9):
        if starts.get(c):
            lines.append(f"0-{c}-0={starts[c]}")
        if ends.get(c):
            lines.append(f"1-{c}-0={ends[c]}")
    lines += ["[自動実行時プログラム]", "プログラム名0=自動", f"パス0={AUTO_PROGRAM}", "遅延0=1",
              "[手動実行時プログラム]", "プログラム名0=手動", f"パス0={MANUAL_PROGRAM}", "遅延0=1",
              "[自動実行時プログラム実行予定]"]
    lines += [f"0-{c}-0=1" for c in range(9) if starts.get(c)]
    lines += ["[休日不在]", "優先=1", "[起動時調整時間]", f"時間={adjust}", "[一日の区切り]", "時刻=0",
              "[NTPサーバー]", f"サーバー0={servers[0]}", f"サーバー1={servers[1]}",
              "[タスクトレイ]", "アイコン表示=1", "[起動方式]", "方式=" + ("アラーム" if mode == "alarm" else "時計")]
    lines += ["[祝日]"] + [f"登録日{i + 1}={d.year}/{d.month}/{d.day}" for i, d in enumerate(holidays)]
    lines += ["[不在]"] + [f"登録日{i + 1}={d.year}/{d.month}/{d.day}" for i, d in enumerate(absences)]
    lines += ["[次回起動]", f"時刻={record}"]
    return ("\r\n".join(lines) + "\r\n").encode("cp932")


def put_settings(disk, data, mode=0o664):
    disk.write("/opt/zetrin/Zetrin設定.ini", data, uid=0, gid=vmbench.group_id(disk, "zetrin"), mode=mode)


class Boot:
    """What one boot left in the journal."""

    def __init__(self, entries):
        self.entries = entries
        self.events = [e for e in entries if e.get("SYSLOG_IDENTIFIER") == "Zetrin_121" and "ZETRIN_EVENT" in e]

    def first(self, name, **fields):
        for e in self.events:
            if e["ZETRIN_EVENT"] == name and all(e.get(k) == v for k, v in fields.items()):
                return e
        return None

    def all(self, name):
        return [e for e in self.events if e["ZETRIN_EVENT"] == name]

    def messages(self):
        return "\n".join(f"  {e['ZETRIN_EVENT']}: {e.get('MESSAGE', '')}" for e in self.events)

    def lists(self):
        """The start-up lists run, by the programs started."""
        ran = []
        for e in self.all("program-start"):
            path = e.get("ZETRIN_PATH")
            ran.append("auto" if path == AUTO_PROGRAM else "manual" if path == MANUAL_PROGRAM else path)
        return ran


def new_boot(journal, seen):
    """The entries of the boot not in seen (the boot ids already read), which is
    added to it; None when the journal holds no new boot."""
    order = []
    for e in journal:
        b = e.get("_BOOT_ID")
        if b and b not in seen and b not in order:
            order.append(b)
    if not order:
        return None
    boot = order[-1]
    seen.update(order)
    return Boot([e for e in journal if e.get("_BOOT_ID") == boot])


def at(day, hhmm):
    h, m = map(int, hhmm.split(":"))
    return datetime.datetime.combine(day, datetime.time(h, m))


# --- one PC of a test, booted for the day --------------------------------------

def load_bench(build_dir):
    path = os.path.join(vmbench.run_folder(build_dir), "bench.json")
    if not os.path.exists(path):
        raise vmbench.VmFailure(f"no {path}: the image test (vm_image) did not pass")
    with open(path) as f:
        return json.load(f)


def fresh_disk(bench, work):
    disk = os.path.join(work, "disk.img")
    vmbench.run("cp", "--sparse=always", bench["disk"], disk)
    return vmbench.Disk(disk)


def boot(bench, work, disk, name, rtc, true=None):
    """Switches the PC on with its RTC at rtc (true: the true moment, rtc's own
    by default) and waits for the VM's SNTP helper."""
    vm = vmbench.Vm(work, disk.path, bench["kernel"], bench["initrd"], bench["accel"], rtc,
                    vmbench.epoch_of(rtc) if true is None else true, name)
    vm.start()
    vm.wait(vm.agent_ready.is_set, 180, "SNTP helper (the VM's boot)")
    return vm


def in_vm(vm, shell):
    rc, out = vm.run_in_vm(shell)
    if rc != 0:
        raise vmbench.VmFailure(f"{vm.name}: '{shell}' failed ({rc}): {out}")
    return out


def message_shown(vm):
    """Whether a window of the scheduler's title is on the clerk's screen (its
    own window of that title stays hidden)."""
    rc, _ = vm.run_in_vm("DISPLAY=:0 xdotool search --onlyvisible --name '^Zetrin起動終了$'")
    return rc == 0


def seconds_until(vm, moment, extra):
    return max(0.0, vmbench.epoch_of(moment) - vm.true_now()) + extra


def run_cases(build_dir, cases):
    """Plays each case on a PC of its own, side by side: case(bench, work,
    failures). Returns the exit status."""
    reason = vmbench.why_not()
    if reason:
        print(f"SKIP: {reason}")
        return vmbench.SKIP
    bench = load_bench(build_dir)
    failures = []
    threads = []
    works = []
    for case in cases:
        work = tempfile.mkdtemp(prefix=f"{case.__name__}-", dir=vmbench.run_folder(build_dir))
        works.append(work)

        def play(case=case, work=work):
            started = time.monotonic()
            try:
                case(bench, work, failures)
            except vmbench.VmFailure as e:
                failures.append(f"{case.__name__}: {e}")
            print(f"{case.__name__}: {time.monotonic() - started:.0f} s")
        threads.append(threading.Thread(target=play))
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        print("FAILED:\n" + "\n\n".join(failures))
        return 1
    for work in works:
        shutil.rmtree(work, ignore_errors=True)
    return 0
