#!/usr/bin/env python3
"""Every night's history in one place, on loopback: office PCs whose evenings
and mornings are lived by the simulated scheduler, their journals uploaded by
systemd-journal-upload to a collector on 127.0.0.1 set up as the role sets it
up (systemd-journal-remote behind the role's stunnel front, which lets in only
certificates of the CA made here), read back, and the morning's report on them.
A PC with a certificate of another CA is refused and none of it is reported.

Usage: journal_upload_test.py SOURCE_DIR SIM_DIR [--print-report]
Exit 77 (skipped) when the journal programs are not installed."""
import http.client
import importlib.machinery
import importlib.util
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sim_nights import SimPC, export_entry, office_settings, run_all, tokyo  # noqa: E402

SOURCE_DIR, SIM_DIR = sys.argv[1], sys.argv[2]
PRINT = "--print-report" in sys.argv
REMOTE = "/usr/lib/systemd/systemd-journal-remote"
UPLOAD = "/usr/lib/systemd/systemd-journal-upload"
STUNNEL = shutil.which("stunnel4") or shutil.which("stunnel")
FRONT = os.path.join(SOURCE_DIR, "deploy", "ansible", "roles", "zetrin", "templates", "journal-front.conf.j2")
REPORT = os.path.join(SOURCE_DIR, "deploy", "office-report")
SKIP = 77
NINE = [("9:00", "17:30")]
REFUSED = "電源を切れませんでした。 systemd-logind（org.freedesktop.login1） が拒否しました: この利用者には電源を切る権限がありません。"


def evening(pc, at=(17, 29, 40), day=6):
    pc.boot(tokyo(2027, 1, day, *at))
    pc.wait_exit()


def morning(pc, at):
    pc.boot(at)
    if not pc.wait("wake-check"):
        raise AssertionError("no wake-up check")


def office_hours(pc):  # 9:00-17:30, on at 9:00 by the firmware
    evening(pc)
    morning(pc, tokyo(2027, 1, 7, 9, 0))


def early_office(pc):  # 8:30-17:00
    evening(pc, at=(16, 59, 40))
    morning(pc, tokyo(2027, 1, 7, 8, 30))


def lunch_then_refused(pc):
    # Off for lunch, on again at 13:00, and the evening's power-off refused.
    evening(pc, at=(11, 59, 40))
    pc.boot(tokyo(2027, 1, 6, 13, 0), refuse="power-off")
    if not pc.wait("wake-check"):
        raise AssertionError("no wake-up check at 13:00")
    pc.set_virtual_now(tokyo(2027, 1, 6, 17, 29, 40))
    if not pc.wait("power-off", ZETRIN_RESULT="refused"):
        raise AssertionError("no refused power-off")


def by_hand(pc):  # nobody switched it on at 9:00; someone does at 9:40
    evening(pc)
    morning(pc, tokyo(2027, 1, 7, 9, 40))


def two_boots(pc):  # back on by hand at 20:00 and off by its button; the firmware at 9:00
    evening(pc)
    morning(pc, tokyo(2027, 1, 6, 20, 0))
    pc.stop()
    morning(pc, tokyo(2027, 1, 7, 9, 0))


def day_off(pc):  # in the evening its clock and its time server a day behind
    evening(pc, day=5)
    morning(pc, tokyo(2027, 1, 7, 9, 0))


NIGHTS = {
    "reception": (NINE, office_hours),
    "storeroom": ([("8:30", "17:00")], early_office),
    "accounts": ([("8:30", "12:00"), ("13:00", "17:30")], lunch_then_refused),
    "hallway": (NINE, by_hand),
    "basement": (NINE, evening),
    "annex": (NINE, two_boots),
    "laptop": (NINE, day_off),
}


def hand_made(host, boots):
    """Entries of an older or broken scheduler: boots of (moment, event, fields)."""
    out = []
    for b, entries in enumerate(boots):
        for i, (at, event, fields) in enumerate(entries):
            out.append(export_entry(
                [("__REALTIME_TIMESTAMP", str(int(at.timestamp() * 1_000_000))),
                 ("__MONOTONIC_TIMESTAMP", str(30_000_000 + i)), ("_BOOT_ID", f"{b + 1:032x}"),
                 ("_HOSTNAME", host), ("SYSLOG_IDENTIFIER", "Zetrin_121"), ("ZETRIN_EVENT", event),
                 ("MESSAGE", event)] + list(fields.items())))
    return b"".join(out)


# Bad input: a power-off without its expected moment, a wake-up check without its result.
BROKEN = {
    "oldpc": [[(tokyo(2027, 1, 6, 17, 30), "power-off", {"ZETRIN_RESULT": "requested"})],
              [(tokyo(2027, 1, 7, 9, 0, 5), "wake-check",
                {"ZETRIN_RESULT": "confirmed", "ZETRIN_ACTUAL": "2027-01-07T09:00:05+09:00"})]],
    "mute": [[(tokyo(2027, 1, 6, 17, 30), "power-off",
               {"ZETRIN_RESULT": "requested", "ZETRIN_EXPECTED": "2027-01-07T09:00:00+09:00"})],
             [(tokyo(2027, 1, 7, 9, 0, 5), "wake-check", {})]],
}

# A false night sent in the name of reception by a machine outside the office CA.
ROGUE = [[(tokyo(2027, 1, 6, 17, 30), "power-off",
           {"ZETRIN_RESULT": "requested", "ZETRIN_EXPECTED": "2027-01-07T09:00:00+09:00"})],
         [(tokyo(2027, 1, 7, 9, 0, 5), "wake-check",
           {"ZETRIN_RESULT": "confirmed", "ZETRIN_EXPECTED": "2027-01-07T09:00:00+09:00",
            "ZETRIN_ACTUAL": "2027-01-07T09:00:05+09:00"})]]

EXPECTED_1_6 = [
    "2027-01-06 の夜",
    "reception\t終了 17:30\t電源断（カウントダウン）\t次回起動 1/7 9:00\t起動確認 予定どおり（1/7 9:00）",
    "storeroom\t終了 17:00\t電源断（カウントダウン）\t次回起動 1/7 8:30\t起動確認 予定どおり（1/7 8:30）",
    f"accounts\t終了 17:30\t電源断拒否（カウントダウン）: {REFUSED}\t電源は入ったまま",
    "hallway\t終了 17:30\t電源断（カウントダウン）\t次回起動 1/7 9:00\t起動確認 予定に起動せず（1/7 9:40）",
    "basement\t終了 17:30\t電源断（カウントダウン）\t次回起動 1/7 9:00\t起動確認 まだ起動していません",
    "annex\t終了 17:30\t電源断（カウントダウン）\t次回起動 1/7 9:00\t起動確認 予定より早く起動（1/6 20:00）",
    "laptop\t記録なし（この夜の記録が届いていません）",
    "oldpc\t終了 -\t電源断（カウントダウン）\t次回起動 ?\t起動確認 照合できません（電源断の記録に予定日時がありません）",
    "mute\t終了 -\t電源断（カウントダウン）\t次回起動 1/7 9:00\t起動確認 記録が読めません（1/7 9:00 に起動）",
    "warehouse\t記録なし（この夜の記録が届いていません）",
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)



def load_report():
    loader = importlib.machinery.SourceFileLoader("office_report", REPORT)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("office_report", loader))
    loader.exec_module(module)
    return module


class Upload(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="journal 記録 ")
        d = cls.dir
        with open(os.path.join(d, "ext.cnf"), "w") as f:
            f.write("[leaf]\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth,clientAuth\n")
        for ca in ("ca", "other-ca"):
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{ca}.key", "-out", f"{ca}.pem",
                    "-days", "2", "-subj", f"/CN=Zetrin test {ca}", cwd=d)
        for leaf, ca in (("collector", "ca"), ("pc", "ca"), ("rogue", "other-ca")):
            openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{leaf}.key", "-out", f"{leaf}.csr",
                    "-subj", "/CN=127.0.0.1", cwd=d)
            openssl("x509", "-req", "-in", f"{leaf}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
                    "-CAcreateserial", "-out", f"{leaf}.pem", "-days", "2", "-extfile", "ext.cnf",
                    "-extensions", "leaf", cwd=d)
        cls.received = os.path.join(d, "received")
        os.mkdir(cls.received)
        cls.port, inner = free_port(), free_port()
        # The collector keeps UTC, as servers often do: the report must not care.
        cls.collector = subprocess.Popen(
            [REMOTE, f"--listen-http=127.0.0.1:{inner}", f"--output={cls.received}/", "--split-mode=host"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, TZ="UTC"))
        cls.front_log = open(os.path.join(d, "front.log"), "w")
        cls.front = subprocess.Popen([STUNNEL, cls.front_config(inner)], stdout=subprocess.DEVNULL,
                                     stderr=cls.front_log)
        try:
            cls.live_and_upload()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def front_config(cls, inner):
        """The role's front, with the test's files and ports."""
        import jinja2
        etc = os.path.join(cls.dir, "collector-etc")
        os.mkdir(etc)
        for name, src in (("ca.pem", "ca.pem"), ("cert.pem", "collector.pem"), ("key.pem", "collector.key")):
            shutil.copy(os.path.join(cls.dir, src), os.path.join(etc, name))
        with open(FRONT, encoding="utf-8") as f:
            text = jinja2.Template(f.read()).render(
                ansible_managed="test", zetrin_journal_port=f"127.0.0.1:{cls.port}",
                zetrin_journal_inner_port=inner, zetrin_journal_etc=etc)
        if os.geteuid() != 0:  # only root can become stunnel4
            text = "\n".join(l for l in text.splitlines() if not l.startswith(("setuid", "setgid")))
        path = os.path.join(cls.dir, "front.conf")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    @classmethod
    def live_and_upload(cls):
        pcs = {SimPC(os.path.join(cls.dir, "pcs"), host, office_settings(periods), SOURCE_DIR, SIM_DIR): night
               for host, (periods, night) in NIGHTS.items()}
        errors = run_all(pcs)
        if errors:
            raise AssertionError("; ".join(errors))
        cls.streams = {pc.host: pc.export() for pc in pcs}
        cls.streams.update({host: hand_made(host, boots) for host, boots in BROKEN.items()})
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", cls.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        cls.files = {}
        for host, stream in cls.streams.items():
            path = os.path.join(cls.dir, f"{host}.journal")
            r = subprocess.run([REMOTE, f"--output={path}", "-"], input=stream, capture_output=True)
            if r.returncode != 0:
                raise AssertionError(r.stderr)
            cls.files[host] = path
        cls.refused = cls.upload(cls.files["reception"], ca="other-ca.pem")
        cls.uploads = {host: cls.upload(path) for host, path in cls.files.items()}
        rogue = os.path.join(cls.dir, "rogue.journal")
        r = subprocess.run([REMOTE, f"--output={rogue}", "-"], input=hand_made("rogue", ROGUE), capture_output=True)
        if r.returncode != 0:
            raise AssertionError(r.stderr)
        cls.rogue = cls.upload(rogue, leaf="rogue")
        cls.no_certificate = cls.post_without_certificate()
        cls.front.terminate()
        cls.front.wait(20)
        cls.collector.terminate()
        cls.collector.wait(20)

    @classmethod
    def tearDownClass(cls):
        for p in (cls.front, cls.collector):
            if p.poll() is None:
                p.kill()
                p.wait(10)
        cls.front_log.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def post_without_certificate(cls):
        """An upload that offers no certificate at all; what came back, or the error."""
        context = ssl.create_default_context(cafile=os.path.join(cls.dir, "ca.pem"))
        c = http.client.HTTPSConnection("127.0.0.1", cls.port, context=context, timeout=20)
        try:
            c.request("POST", "/upload", body=hand_made("nocert", ROGUE),
                      headers={"Content-Type": "application/vnd.fdo.journal"})
            return f"HTTP {c.getresponse().status}"
        except (OSError, http.client.HTTPException) as e:
            return f"refused: {e!r}"
        finally:
            c.close()

    @classmethod
    def upload(cls, path, ca="ca.pem", leaf="pc"):
        d = cls.dir
        return subprocess.run(
            [UPLOAD, "--follow=false", f"--url=https://127.0.0.1:{cls.port}",
             "--key", os.path.join(d, f"{leaf}.key"), "--cert", os.path.join(d, f"{leaf}.pem"),
             "--trust", os.path.join(d, ca), f"--file={path}",
             f"--save-state={os.path.join(d, os.path.basename(path) + '.state')}"],
            capture_output=True, text=True, timeout=60)

    def report(self, *args, zone="Asia/Tokyo"):
        r = subprocess.run([sys.executable, REPORT, "--directory", self.received, *args],
                           capture_output=True, text=True, env=dict(os.environ, TZ=zone), timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def test_1_uploaded_whole_and_read_back(self):
        # A PC that holds a certificate of another CA does not trust the collector.
        self.assertNotEqual(self.refused.returncode, 0, self.refused.stdout + self.refused.stderr)
        for host, r in self.uploads.items():
            self.assertEqual(r.returncode, 0, host + ": " + r.stdout + r.stderr)
        back = subprocess.run(["journalctl", "--directory", self.received, "-o", "json", "--no-pager"],
                              capture_output=True, text=True)
        self.assertEqual(back.stdout.count('"SYSLOG_IDENTIFIER":"Zetrin_121"'),
                         sum(s.count(b"\n\n") for s in self.streams.values()))

    def test_5_only_the_office_ca_gets_in(self):
        self.assertNotEqual(self.rogue.returncode, 0, self.rogue.stdout + self.rogue.stderr)
        self.assertTrue(self.no_certificate.startswith("refused"), self.no_certificate)
        with open(os.path.join(self.dir, "front.log"), encoding="utf-8", errors="replace") as f:
            self.assertIn("certificate verify failed", f.read())
        back = subprocess.run(["journalctl", "--directory", self.received, "-o", "json", "--no-pager"],
                              capture_output=True, text=True)
        self.assertNotIn('"_HOSTNAME":"rogue"', back.stdout)
        self.assertNotIn('"_HOSTNAME":"nocert"', back.stdout)
        out = self.report("--night", "2027-01-06")
        self.assertNotIn("rogue", out)
        self.assertNotIn("nocert", out)

    def test_2_each_night_with_its_own_morning_in_any_zone_of_the_collector(self):
        hosts = ",".join(line.split("\t")[0] for line in EXPECTED_1_6[1:])
        for zone in ("Asia/Tokyo", "UTC", "America/New_York"):
            with self.subTest(zone=zone):
                out = self.report("--night", "2027-01-06", "--hosts", hosts, zone=zone)
                if PRINT and zone == "Asia/Tokyo":
                    print(out, end="")
                self.assertEqual(out.splitlines(), EXPECTED_1_6, out)

    def test_3_a_clock_a_day_off_never_reads_as_on_time(self):
        out = self.report("--night", "2027-01-05", "--hosts", "laptop").splitlines()
        self.assertEqual(out[1], "laptop\t終了 17:30\t電源断（カウントダウン）"
                                 "\t次回起動 1/6 9:00\t起動確認 予定の日時に起動せず（1/7 9:00）")
        self.assertTrue(all(line.endswith(NOTHING_TEXT) for line in out[2:]), out)

    def test_4_an_office_grouped_by_floor(self):
        if shutil.which("ansible-inventory") is None:
            self.skipTest("ansible-inventory is not installed")
        path = os.path.join(self.dir, "floors.yml")
        with open(path, "w", encoding="utf-8") as f:
            f.write("all:\n  children:\n    zetrin_pcs:\n      children:\n"
                    "        floor1:\n          hosts:\n            reception:\n            storeroom:\n"
                    "        floor2:\n          hosts:\n            storeroom:\n            warehouse:\n"
                    "          children:\n            floor2_back:\n              hosts:\n                cellar:\n"
                    "    zetrin_collector:\n      hosts:\n        collector:\n")
        out = self.report("--night", "2027-01-06", "--inventory", path).splitlines()
        names = [line.split("\t")[0] for line in out[1:]]
        self.assertEqual(names[:4], ["reception", "storeroom", "warehouse", "cellar"], out)
        self.assertEqual(len(names), len(set(names)), out)
        self.assertNotIn("collector", names)
        self.assertIn("cellar\t記録なし（この夜の記録が届いていません）", out)
        self.assertIn("warehouse\t記録なし（この夜の記録が届いていません）", out)


NOTHING_TEXT = "記録なし（この夜の記録が届いていません）"


class Words(unittest.TestCase):
    """Every verdict of the wake-up check has its own words; none reads as on time
    unless the check said so for this very power-off's moment."""

    def test_every_result_and_what_does_not_fit(self):
        report = load_report()
        night = report.Night(tokyo(2027, 1, 6, 0, 0).date(), tokyo(2027, 1, 6, 0, 0).tzinfo)
        expected = tokyo(2027, 1, 7, 9, 0)

        def check(fields, clock_set="set"):
            start = report.Entry({"ZETRIN_EVENT": "start", "__REALTIME_TIMESTAMP": "1799280000000000",
                                  "__MONOTONIC_TIMESTAMP": "1", "ZETRIN_CLOCK_SET": clock_set})
            e = report.Entry(dict({"ZETRIN_EVENT": "wake-check", "__REALTIME_TIMESTAMP": "1799280000000000",
                                   "__MONOTONIC_TIMESTAMP": "2"}, **fields))
            return night.check_text(report.Boot([start, e]), expected)

        on_time = {"ZETRIN_EXPECTED": "2027-01-07T09:00:00+09:00", "ZETRIN_ACTUAL": "2027-01-07T09:00:05+09:00"}
        cases = [
            ("confirmed", on_time, "set", "起動確認 予定どおり（1/7 9:00）"),
            ("missed", on_time, "set", "起動確認 予定に起動せず（1/7 9:00）"),
            ("early", on_time, "set", "起動確認 予定より早く起動（1/7 9:00）"),
            ("unsure", on_time, "set", "起動確認 予定の直後に手動で起動（自動起動か不明）（1/7 9:00）"),
            ("no-record", {"ZETRIN_ACTUAL": on_time["ZETRIN_ACTUAL"]}, "set", "起動確認 起動予定の記録なし（1/7 9:00）"),
            ("invalid", on_time, "set", "起動確認 起動予定の記録が不正（1/7 9:00）"),
            ("confirmed", on_time, "none", "起動確認 自動起動らしい（時計未確認、1/7 9:00）"),
            ("confirmed", dict(on_time, ZETRIN_EXPECTED="2027-01-08T09:00:00+09:00"), "set",
             "起動確認 この電源断の予定と合いません（予定 1/8 9:00、1/7 9:00）"),
            ("confirmed", dict(on_time, ZETRIN_ACTUAL="2027-01-08T09:00:05+09:00"), "set",
             "起動確認 予定の日時に起動せず（1/8 9:00）"),
            ("whatever", on_time, "set", "起動確認 記録が読めません（1/7 9:00 に起動）"),
        ]
        for result, fields, clock_set, says in cases:
            with self.subTest(result=result, clock_set=clock_set, fields=fields):
                self.assertEqual(check(dict(fields, ZETRIN_RESULT=result), clock_set), says)


if __name__ == "__main__":
    missing = [p for p in (REMOTE, UPLOAD) if not os.path.exists(p)]
    if missing or STUNNEL is None or shutil.which("openssl") is None or shutil.which("journalctl") is None:
        print("systemd-journal-remote, stunnel4 or openssl is not installed (scripts/deps.sh test installs them)")
        sys.exit(SKIP)
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
