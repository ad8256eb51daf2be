#!/usr/bin/env python3
"""Every night's history in one place, on loopback: a collector
(systemd-journal-remote) and uploaders (systemd-journal-upload) of the test's
own on 127.0.0.1, with a CA made here; journal files with a simulated night of
three PCs uploaded, read back, and the morning's report on them.

Usage: journal_upload_test.py SOURCE_DIR [--print-report]
Exit 77 (skipped) when the journal programs are not installed."""
import datetime
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = sys.argv[1]
PRINT = "--print-report" in sys.argv
REMOTE = "/usr/lib/systemd/systemd-journal-remote"
UPLOAD = "/usr/lib/systemd/systemd-journal-upload"
REPORT = os.path.join(SOURCE_DIR, "deploy", "office-report")
SKIP = 77
TOKYO = dict(os.environ, TZ="Asia/Tokyo")


def micros(moment):
    return int(datetime.datetime.fromisoformat(moment).timestamp() * 1_000_000)


# What the scheduler writes in one night, as the history events name it. The
# power-off is journalled after the clock shift: its own timestamp is hours off.
NIGHTS = {
    "reception": [
        ("2027-01-06T17:30:00+09:00", "countdown-start", {"ZETRIN_TODAY_END": "17:30:00"}),
        ("2027-01-06T17:30:10+09:00", "countdown-end", {"ZETRIN_OUTCOME": "powered-off"}),
        ("2027-01-06T09:00:10+09:00", "power-off",
         {"ZETRIN_TRIGGER": "countdown", "ZETRIN_RESULT": "requested", "ZETRIN_NEXT_START": "8:30",
          "ZETRIN_EXPECTED": "2027-01-07T08:30:00+09:00"}),
        ("2027-01-07T08:30:41+09:00", "wake-check",
         {"ZETRIN_RESULT": "confirmed", "ZETRIN_EXPECTED": "2027-01-07T08:30:00+09:00",
          "ZETRIN_ACTUAL": "2027-01-07T08:30:41+09:00", "ZETRIN_BOOT_KIND": "automatic"}),
    ],
    "accounts": [
        ("2027-01-06T19:00:00+09:00", "countdown-start", {"ZETRIN_TODAY_END": "19:00:00"}),
        ("2027-01-06T19:00:10+09:00", "power-off",
         {"ZETRIN_TRIGGER": "countdown", "ZETRIN_RESULT": "refused",
          "ZETRIN_REASON": "別のユーザーがログインしています", "ZETRIN_NEXT_START": "8:30",
          "ZETRIN_EXPECTED": "2027-01-07T08:30:00+09:00", "ZETRIN_CLOCK_RESTORED": "yes"}),
    ],
    "storeroom": [
        ("2027-01-06T17:30:00+09:00", "countdown-start", {"ZETRIN_TODAY_END": "17:30:00"}),
        ("2027-01-06T09:00:10+09:00", "power-off",
         {"ZETRIN_TRIGGER": "countdown", "ZETRIN_RESULT": "requested", "ZETRIN_NEXT_START": "8:30",
          "ZETRIN_EXPECTED": "2027-01-07T08:30:00+09:00"}),
        ("2027-01-07T09:12:05+09:00", "wake-check",
         {"ZETRIN_RESULT": "missed", "ZETRIN_EXPECTED": "2027-01-07T08:30:00+09:00",
          "ZETRIN_ACTUAL": "2027-01-07T09:12:05+09:00", "ZETRIN_BOOT_KIND": "manual"}),
    ],
}


def export_stream(host, events):
    out = []
    for i, (at, name, fields) in enumerate(events):
        lines = [f"__REALTIME_TIMESTAMP={micros(at)}", f"__MONOTONIC_TIMESTAMP={1_000_000 + i}",
                 "_BOOT_ID=" + f"{abs(hash(host)) % (1 << 64):016x}" * 2, f"_HOSTNAME={host}",
                 "SYSLOG_IDENTIFIER=Zetrin_121", "PRIORITY=6", f"ZETRIN_EVENT={name}",
                 f"MESSAGE={name}"]
        lines += [f"{k}={v}" for k, v in fields.items()]
        out.append("\n".join(lines) + "\n\n")
    return "".join(out).encode("utf-8")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


class Upload(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="journal 記録 ")
        d = self.dir
        with open(os.path.join(d, "ext.cnf"), "w") as f:
            f.write("[leaf]\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth,clientAuth\n")
        for ca in ("ca", "other-ca"):
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{ca}.key", "-out", f"{ca}.pem",
                    "-days", "2", "-subj", f"/CN=Zetrin test {ca}", cwd=d)
        for leaf in ("collector", "pc"):
            openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{leaf}.key", "-out", f"{leaf}.csr",
                    "-subj", "/CN=127.0.0.1", cwd=d)
            openssl("x509", "-req", "-in", f"{leaf}.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                    "-out", f"{leaf}.pem", "-days", "2", "-extfile", "ext.cnf", "-extensions", "leaf", cwd=d)
        self.received = os.path.join(d, "received")
        os.mkdir(self.received)
        self.port = free_port()
        # Debian 12's collector is built without client certificate checks: it
        # proves itself to the PCs with its certificate, they cannot prove themselves.
        self.collector = subprocess.Popen(
            [REMOTE, f"--listen-https=127.0.0.1:{self.port}", "--key", os.path.join(d, "collector.key"),
             "--cert", os.path.join(d, "collector.pem"), f"--output={self.received}/", "--split-mode=host"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=TOKYO)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)

    def tearDown(self):
        if self.collector.poll() is None:
            self.collector.kill()
            self.collector.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)

    def journal_file(self, host):
        path = os.path.join(self.dir, f"{host}.journal")
        r = subprocess.run([REMOTE, f"--output={path}", "-"], input=export_stream(host, NIGHTS[host]),
                           capture_output=True, env=TOKYO)
        self.assertEqual(r.returncode, 0, r.stderr)
        return path

    def upload(self, path, ca="ca.pem"):
        d = self.dir
        return subprocess.run(
            [UPLOAD, "--follow=false", f"--url=https://127.0.0.1:{self.port}",
             "--key", os.path.join(d, "pc.key"), "--cert", os.path.join(d, "pc.pem"),
             "--trust", os.path.join(d, ca), f"--file={path}",
             f"--save-state={os.path.join(d, os.path.basename(path) + '.state')}"],
            capture_output=True, text=True, timeout=60, env=TOKYO)

    def report(self, *args):
        r = subprocess.run([sys.executable, REPORT, "--directory", self.received, *args],
                           capture_output=True, text=True, env=TOKYO, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def test_a_night_uploaded_read_back_and_reported(self):
        files = {h: self.journal_file(h) for h in NIGHTS}
        # A PC that holds a certificate of another CA does not trust the collector.
        r = self.upload(files["reception"], ca="other-ca.pem")
        self.assertNotEqual(r.returncode, 0, r.stdout + r.stderr)
        for host, path in files.items():
            r = self.upload(path)
            self.assertEqual(r.returncode, 0, host + ": " + r.stdout + r.stderr)
        self.collector.terminate()
        self.collector.wait(20)

        back = subprocess.run(["journalctl", "--directory", self.received, "-o", "json", "--no-pager"],
                              capture_output=True, text=True, env=TOKYO)
        self.assertEqual(back.stdout.count('"SYSLOG_IDENTIFIER":"Zetrin_121"'),
                         sum(len(e) for e in NIGHTS.values()), back.stdout)

        out = self.report("--night", "2027-01-06", "--hosts", "reception,accounts,storeroom,warehouse")
        if PRINT:
            print(out, end="")
        lines = out.splitlines()
        self.assertEqual(lines, [
            "2027-01-06 の夜",
            "reception\t終了 17:30\t電源断（カウントダウン）\t次回起動 1/7 8:30\t起動確認 予定どおり（1/7 8:30）",
            "accounts\t終了 19:00\t電源断拒否（カウントダウン）: 別のユーザーがログインしています\t電源は入ったまま",
            "storeroom\t終了 17:30\t電源断（カウントダウン）\t次回起動 1/7 8:30\t起動確認 予定に起動せず（1/7 9:12）",
            "warehouse\t記録なし（この夜の記録が届いていません）",
        ])
        # Another night: every PC sent nothing for it.
        other = self.report("--night", "2027-01-05", "--hosts", "reception").splitlines()
        self.assertEqual(other[1:], ["reception\t記録なし（この夜の記録が届いていません）",
                                     "accounts\t記録なし（この夜の記録が届いていません）",
                                     "storeroom\t記録なし（この夜の記録が届いていません）"])


if __name__ == "__main__":
    missing = [p for p in (REMOTE, UPLOAD) if not os.path.exists(p)]
    if missing or shutil.which("openssl") is None or shutil.which("journalctl") is None:
        print("systemd-journal-remote or openssl is not installed (scripts/deps.sh test installs them)")
        sys.exit(SKIP)
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
