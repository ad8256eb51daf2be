"""Office PCs whose nights are lived by the simulated scheduler: each PC is a
folder with the simulated Zetrin_121 and its own settings file; every run of the
scheduler is one boot. What the scheduler records goes to the simulated journal
as lines; they are turned here into the systemd journal's export format with what
journald itself adds: the clock's own time (shifted when the program shifts it),
a monotonic time and a boot id per boot, and the host name."""
import datetime
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import uuid
import zoneinfo

TOKYO = zoneinfo.ZoneInfo("Asia/Tokyo")


def cp932(lines):
    return ("\r\n".join(lines) + "\r\n").encode("cp932")


def office_settings(periods):
    """A settings file of an office whose weekdays have these (start, end) periods."""
    lines = ["[起動時調整時間]", "時間=1", "[NTPサーバー]", "サーバー0=127.0.0.1", "サーバー1=127.0.0.1",
             "[タスクトレイ]", "アイコン表示=0", "[休日不在]", "優先=0", "[起動終了時刻]"]
    for c in range(5):
        for n, (start, end) in enumerate(periods):
            lines += [f"0-{c}-{n}={start}", f"1-{c}-{n}={end}"]
    return cp932(lines)


class Boot:
    """One run of the scheduler: its history lines, each with the monotonic
    moment (microseconds since the boot) at which it was written."""

    def __init__(self, since_boot_s=20.0):
        self.id = uuid.uuid4().hex
        self.lines = []
        self._since = since_boot_s
        self._begun = time.monotonic()

    def stamp(self):
        return int((time.monotonic() - self._begun + self._since) * 1_000_000)


class SimPC:
    def __init__(self, root, host, settings, source_dir, sim_dir):
        self.host = host
        self.folder = os.path.join(root, host)
        os.makedirs(os.path.join(self.folder, "runtime"), mode=0o700)
        shutil.copy2(os.path.join(sim_dir, "Zetrin_121"), self.folder)
        with open(os.path.join(self.folder, "Zetrin設定.ini"), "wb") as f:
            f.write(settings)
        self.source_dir = source_dir
        self.journal = os.path.join(self.folder, "journal")
        self.clock = os.path.join(self.folder, "clock")
        self.boots = []
        self._proc = None
        self._sntp = None

    def set_virtual_now(self, moment):
        """Moves the PC's clock (and what its time server answers) to moment."""
        offset_ms = int((moment - datetime.datetime.now(datetime.timezone.utc)).total_seconds() * 1000)
        tmp = self.clock + ".new"
        with open(tmp, "w") as f:
            f.write(f"{offset_ms}\n")
        os.replace(tmp, self.clock)
        return offset_ms

    def boot(self, moment, refuse=""):
        """Switches the PC on at moment, which its clock and its time server read."""
        offset_ms = self.set_virtual_now(moment)
        self._sntp = subprocess.Popen(
            [sys.executable, os.path.join(self.source_dir, "scripts", "sntp_responder.py"), "0",
             "--offset-ms", str(offset_ms)], stdout=subprocess.PIPE, text=True)
        port = self._sntp.stdout.readline().split()[1]
        env = dict(os.environ, TZ="Asia/Tokyo", XDG_RUNTIME_DIR=os.path.join(self.folder, "runtime"),
                   ZETRIN_SIM_CLOCK=self.clock, ZETRIN_SIM_JOURNAL=self.journal,
                   # Each PC its own run folder: the single-copy lock is per user, not per runtime dir.
                   ZETRIN_SIM_ROOT=os.path.join(self.folder, "root"),
                   ZETRIN_SIM_NTP_PORT=port, ZETRIN_SIM_NTP_LOCAL_PORT="0", ZETRIN_SIM_NTP_RETRY_MS="600000",
                   ZETRIN_SIM_MESSAGE_AUTOCLOSE_MS="500", ZETRIN_SIM_REFUSE=refuse,
                   QT_QPA_PLATFORM="offscreen",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.folder, "no-bus"))
        self.boots.append(Boot())
        self._read = os.path.getsize(self.journal) if os.path.exists(self.journal) else 0
        self._proc = subprocess.Popen([os.path.join(self.folder, "Zetrin_121")], cwd=self.folder, env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _follow(self):
        """Takes the lines written since the last look, stamped now."""
        if not os.path.exists(self.journal):
            return
        with open(self.journal, "rb") as f:
            f.seek(self._read)
            data = f.read()
        end = data.rfind(b"\n") + 1
        self._read += end
        boot = self.boots[-1]
        for raw in data[:end].decode("utf-8").splitlines():
            fields = raw.split("\t")
            if len(fields) >= 5 and fields[2] == "history":
                boot.lines.append((boot.stamp(), fields))

    def wait(self, event, timeout=90, **fields):
        """Until the history holds event (with those fields) in this boot, or the
        program ends; True when it came."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            self._follow()
            for _, f in self.boots[-1].lines:
                named = dict(x.split("=", 1) for x in f[5:] if "=" in x)
                if f[3] == event and all(named.get(k) == v for k, v in fields.items()):
                    return True
            if self._proc.poll() is not None:
                self._follow()
                return False
            time.sleep(0.05)
        return False

    def wait_exit(self, timeout=90):
        try:
            self._proc.wait(timeout)
        finally:
            self.stop()

    def stop(self):
        """The power goes (or the PC is switched off by its button)."""
        for p in (self._proc, self._sntp):
            if p is not None and p.poll() is None:
                p.send_signal(signal.SIGKILL)
                p.wait(10)
        if self._sntp is not None:
            self._sntp.stdout.close()
        self._sntp = None
        self._follow()

    def export(self):
        """The PC's journal in the export format, as journald would have it."""
        out = []
        for boot in self.boots:
            for mono, f in boot.lines:
                at = datetime.datetime.strptime(f[0], "%Y-%m-%d %H:%M:%S").replace(tzinfo=TOKYO)
                fields = [("__REALTIME_TIMESTAMP", str(int(at.timestamp() * 1_000_000))),
                          ("__MONOTONIC_TIMESTAMP", str(mono)), ("_BOOT_ID", boot.id), ("_HOSTNAME", self.host),
                          ("SYSLOG_IDENTIFIER", "Zetrin_121"), ("PRIORITY", "6"), ("ZETRIN_EVENT", f[3]),
                          ("MESSAGE", f[4])]
                fields += [tuple(x.split("=", 1)) for x in f[5:] if x.startswith("ZETRIN_") and "=" in x]
                out.append(export_entry(fields))
        return b"".join(out)


def export_entry(fields):
    """One entry of the export format; the simulated journal's \\n is a line break again."""
    out = b""
    for name, value in fields:
        data = value.replace("\\n", "\n").encode("utf-8")
        if b"\n" in data:
            out += name.encode() + b"\n" + len(data).to_bytes(8, "little") + data + b"\n"
        else:
            out += name.encode() + b"=" + data + b"\n"
    return out + b"\n"


def run_all(pcs_and_nights):
    """Lives every PC's night at once: {pc: callable(pc)}; the errors come back."""
    errors = []

    def one(pc, night):
        try:
            night(pc)
        except Exception as e:  # a failed night is the test's to report
            errors.append(f"{pc.host}: {e!r}")
        finally:
            pc.stop()

    threads = [threading.Thread(target=one, args=item) for item in pcs_and_nights.items()]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors


def tokyo(y, mo, d, h, mi, s=0):
    return datetime.datetime(y, mo, d, h, mi, s, tzinfo=TOKYO)
