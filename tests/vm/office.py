"""The office of the VM tests: its settings file, and one boot of the PC read back
from its journal."""
import datetime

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
