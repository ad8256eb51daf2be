#!/usr/bin/env python3
"""The Ansible role run for real against three office PCs that all live on this
machine: each is a folder of its own holding the simulated build's programs and
a settings file of its own, reached with ansible_connection: local and
zetrin_manage_system: false, so nothing outside those folders is touched. One of
them has a simulated scheduler running, which must take the new timetable.

Usage: ansible_role_test.py SOURCE_DIR SIM_DIR
Exit 77 (skipped) when Ansible is not installed."""
import datetime
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR, SIM_DIR = sys.argv[1], sys.argv[2]
ANSIBLE_DIR = os.path.join(SOURCE_DIR, "deploy", "ansible")
SKIP = 77


def cp932(lines):
    return ("\r\n".join(lines) + "\r\n").encode("cp932")


def office_timetable(end="17:30", absence=("2030/8/13", "2030/8/14"), extra=()):
    lines = ["[起動終了時刻]"]
    for c in range(9):
        lines += [f"0-{c}-0=8:30", f"1-{c}-0={end}"]
    lines += ["[NTPサーバー]", "サーバー0=127.0.0.1", "サーバー1=127.0.0.2",
              "[起動時調整時間]", "時間=1", "[休日不在]", "優先=1", "[タスクトレイ]", "アイコン表示=0",
              "[祝日]", "登録日1=2030/2/11", "[不在]"]
    lines += [f"登録日{i + 1}={d}" for i, d in enumerate(absence)]
    return cp932(lines + list(extra))


def read_settings(path):
    """section -> {key: value} of a CP932 settings file."""
    out, section = {}, None
    with open(path, "rb") as f:
        for raw in f.read().decode("cp932").splitlines():
            line = raw.strip()
            if line.startswith("[") and "]" in line:
                section = line[1:line.index("]")]
                out.setdefault(section, {})
            elif "=" in line and section is not None:
                k, v = line.split("=", 1)
                out[section].setdefault(k.strip(), v.strip())
    return out


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def recap(output):
    """host -> {ok, changed, failed, ...} from the PLAY RECAP."""
    hosts = {}
    for m in re.finditer(r"^(\S+)\s+:\s+((?:\w+=\d+\s*)+)$", output, re.M):
        hosts[m.group(1)] = {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", m.group(2))}
    return hosts


class Office(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Spaces and Japanese in the path, as a checkout may have them.
        cls.root = tempfile.mkdtemp(prefix="事務所 PCs ")
        cls.timetable = os.path.join(cls.root, "office-timetable.ini")
        cls.tmp = os.path.join(cls.root, "tmp")
        os.mkdir(cls.tmp)
        cls.pcs = {}
        for n in (1, 2, 3):
            folder = os.path.join(cls.root, f"pc{n}", "zetrin")
            os.makedirs(os.path.join(folder, "runtime"), mode=0o700)
            for program in ("Zetrin_121", "Zetrin設定_121"):
                shutil.copy2(os.path.join(SIM_DIR, program), folder)
            with open(os.path.join(folder, "Zetrin設定.ini"), "wb") as f:
                f.write(cp932([
                    "[次回起動]", f"時刻=7:1{n}", f"予定日時=2030/1/7 7:1{n}",
                    "[起動終了時刻]", "0-2-0=8:00", "1-2-0=22:00", "0-2-5=23:00",
                    "[NTPサーバー]", "サーバー0=127.0.0.1", "サーバー1=127.0.0.2",
                    "[起動時調整時間]", "時間=1", "[休日不在]", "優先=1",
                    "[不在]", f"登録日1=2030/5/{n}"] + (["[起動方式]", "方式=アラーム"] if n == 3 else [])))
            cls.pcs[f"pc{n}"] = folder
        cls.write_timetable(office_timetable())
        cls.inventory = cls.write_inventory("inventory.yml")
        cls.start_scheduler()

    @classmethod
    def tearDownClass(cls):
        for p in (cls.scheduler, cls.sntp):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def write_timetable(cls, data):
        with open(cls.timetable, "wb") as f:
            f.write(data)

    @classmethod
    def write_inventory(cls, name, pc3_folder=None, pc3_overrides=None, pc3_wake=""):
        pc3_folder = pc3_folder or cls.pcs["pc3"]
        pc3_overrides = pc3_overrides or []
        lines = ["all:", "  vars:",
                 "    ansible_connection: local",
                 f"    ansible_python_interpreter: {sys.executable}",
                 "    ansible_become_method: su",
                 "    zetrin_manage_system: false",
                 f"    zetrin_timetable: '{cls.timetable}'",
                 "  children:", "    zetrin_pcs:", "      hosts:",
                 "        pc1:", f"          zetrin_folder: '{cls.pcs['pc1']}'",
                 "          zetrin_users: [root]",
                 f"          zetrin_runtime_dir: '{os.path.join(cls.pcs['pc1'], 'runtime')}'",
                 "        pc2:", f"          zetrin_folder: '{cls.pcs['pc2']}'",
                 "          zetrin_overrides:",
                 "            - {section: 起動終了時刻, key: 1-4-0, value: '19:00'}",
                 "        pc3:", f"          zetrin_folder: '{pc3_folder}'", f"          zetrin_wake: '{pc3_wake}'"]
        if pc3_overrides:
            lines.append("          zetrin_overrides:")
            lines += [f"            - {{section: {s}, key: '{k}', value: '{v}'}}" for s, k, v in pc3_overrides]
        path = os.path.join(cls.root, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        return path

    @classmethod
    def start_scheduler(cls):
        """The simulated scheduler of pc1, on a virtual Wednesday morning."""
        folder = cls.pcs["pc1"]
        now = time.time()
        local = datetime.datetime.fromtimestamp(now)
        wanted = datetime.datetime(2027, 1, 6, 10, 0, 0)
        offset_ms = int((wanted - local).total_seconds() * 1000)
        with open(os.path.join(folder, "clock"), "w") as f:
            f.write(f"{offset_ms}\n")
        cls.sntp = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE_DIR, "scripts", "sntp_responder.py"), "0",
             "--offset-ms", str(offset_ms), "--also", "127.0.0.2"], stdout=subprocess.PIPE, text=True)
        port = cls.sntp.stdout.readline().split()[1]
        env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(folder, "runtime"),
                   ZETRIN_SIM_ROOT=os.path.join(folder, "root"),
                   ZETRIN_SIM_CLOCK=os.path.join(folder, "clock"),
                   ZETRIN_SIM_JOURNAL=os.path.join(folder, "journal"),
                   ZETRIN_SIM_NTP_PORT=port, ZETRIN_SIM_NTP_LOCAL_PORT="0",
                   QT_QPA_PLATFORM="offscreen")
        cls.scheduler = subprocess.Popen([os.path.join(folder, "Zetrin_121")], cwd=folder, env=env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 60
        # Until the start-up has looked at the PC's own wake-up record, which it
        # uses once: what the play must keep is what the PC holds after that.
        while time.time() < deadline and "\thistory\twake-check\t" not in cls.journal():
            time.sleep(0.2)

    @classmethod
    def journal(cls):
        try:
            with open(os.path.join(cls.pcs["pc1"], "journal"), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def play(self, *extra, inventory=None):
        env = dict(os.environ, ANSIBLE_NOCOLOR="1", ANSIBLE_FORCE_COLOR="0",
                   ANSIBLE_LOCAL_TEMP=os.path.join(self.root, "ansible-local"),
                   ANSIBLE_REMOTE_TEMP=os.path.join(self.root, "ansible-remote"),
                   ANSIBLE_RETRY_FILES_ENABLED="0", ANSIBLE_STDOUT_CALLBACK="default", TMPDIR=self.tmp,
                   # The simulated PC whose scheduler the handler's reload reaches.
                   ZETRIN_SIM_ROOT=os.path.join(self.pcs["pc1"], "root"))
        places = set(os.listdir(self.tmp))
        r = subprocess.run(["ansible-playbook", "-i", inventory or self.inventory,
                            os.path.join(ANSIBLE_DIR, "office.yml"), *extra],
                           env=env, cwd=ANSIBLE_DIR, capture_output=True, text=True, timeout=600)
        # Whatever the outcome, no copy of a PC's settings stays behind; a place
        # stays only for a PC that passed when another stopped the play.
        left = [os.path.join(d, f) for d, _, files in os.walk(self.tmp) for f in files]
        self.assertFalse([f for f in left if not f.endswith(("/timetable.ini", "/overrides.ini"))], left)
        if r.returncode == 0:
            self.assertFalse([n for n in set(os.listdir(self.tmp)) - places if n.startswith("zetrin-timetable.")], left)
        return r.returncode, r.stdout + r.stderr

    def digests(self):
        return {pc: digest(os.path.join(f, "Zetrin設定.ini")) for pc, f in self.pcs.items()}

    def test_1_first_run_brings_the_office_in_and_keeps_each_pcs_own(self):
        self.assertIsNone(self.scheduler.poll(), "the scheduler of pc1 is not running")
        self.assertIn("set-utc", self.journal())
        own = {pc: read_settings(os.path.join(f, "Zetrin設定.ini"))["次回起動"] for pc, f in self.pcs.items()}
        rc, out = self.play()
        self.assertEqual(rc, 0, out)
        counts = recap(out)
        self.assertEqual(set(counts), {"pc1", "pc2", "pc3"}, out)
        for pc, folder in self.pcs.items():
            s = read_settings(os.path.join(folder, "Zetrin設定.ini"))
            n = pc[-1]
            self.assertEqual(s["次回起動"], own[pc], pc)
            self.assertEqual(s["次回起動"]["時刻"], f"7:1{n}", pc)
            self.assertEqual(s["起動終了時刻"]["1-2-0"], "17:30", pc)
            self.assertNotIn("0-2-5", s["起動終了時刻"], pc)
            self.assertEqual(s["起動終了時刻"]["1-4-0"], "19:00" if pc == "pc2" else "17:30", pc)
            self.assertEqual(sorted(s["不在"].values()), sorted([f"2030/5/{n}", "2030/8/13", "2030/8/14"]), pc)
            self.assertGreaterEqual(counts[pc]["changed"], 1, out)
            # The office file says nothing of the wake method: pc3 keeps its alarm.
            self.assertEqual(s.get("起動方式", {}).get("方式"), "アラーム" if pc == "pc3" else None, pc)
        # pc1's scheduler reloaded (the handler ran as root with pc1's runtime folder)
        # and planned Wednesday's new end.
        deadline = time.time() + 30
        while time.time() < deadline and "ZETRIN_TODAY_END=17:30:00" not in self.journal():
            time.sleep(0.2)
        reloads = [l for l in self.journal().splitlines() if "\thistory\treload\t" in l]
        self.assertTrue(reloads, self.journal())
        self.assertIn("ZETRIN_TODAY_END=17:30:00", reloads[-1])
        self.assertIsNone(self.scheduler.poll())

    def test_2_second_run_changes_nothing(self):
        before = self.digests()
        rc, out = self.play()
        self.assertEqual(rc, 0, out)
        self.assertEqual({h: c["changed"] for h, c in recap(out).items()}, {"pc1": 0, "pc2": 0, "pc3": 0}, out)
        self.assertEqual(self.digests(), before)

    def test_3_check_mode_tells_and_changes_no_byte(self):
        self.write_timetable(office_timetable(end="18:00"))
        try:
            before = self.digests()
            journal_before = self.journal()
            rc, out = self.play("--check", "--diff")
            self.assertEqual(rc, 0, out)
            self.assertEqual(self.digests(), before)
            self.assertEqual(self.journal(), journal_before)
            self.assertTrue(all(c["changed"] >= 1 for c in recap(out).values()), out)
            self.assertIn("+1-0-0=18:00", out)
            self.assertEqual(os.listdir(os.path.join(self.root, "pc2", "zetrin")),
                             os.listdir(os.path.join(self.root, "pc3", "zetrin")))
        finally:
            self.write_timetable(office_timetable())

    def test_4_a_faulty_timetable_stops_the_play_and_leaves_every_pc_as_it_was(self):
        before = self.digests()
        bad = office_timetable().decode("cp932").replace("1-3-0=17:30", "1-3-0=17:3x").encode("cp932")
        self.write_timetable(bad)
        try:
            rc, out = self.play()
            self.assertNotEqual(rc, 0, out)
            # The editor's own line, as Ansible quotes it.
            self.assertIn('[起動終了時刻] 1-3-0 = \\"17:3x\\"', out)
            self.assertIn("時刻と認識できない形式です", out)
            self.assertEqual(self.digests(), before)
        finally:
            self.write_timetable(office_timetable())

    def test_5_bad_input_on_one_pc_stops_every_pc(self):
        before = self.digests()
        cases = [
            ("an override of a key that does not exist",
             self.write_inventory("bad-key.yml", pc3_overrides=[("起動終了時刻", "9-9-9", "8:00")]),
             "9-9-9"),
            ("a folder that is not there",
             self.write_inventory("no-folder.yml", pc3_folder=os.path.join(self.root, "gone")),
             "pc3: zetrin_folder"),
        ]
        # The office changes, so that a PC changed before the failure would show.
        self.write_timetable(office_timetable(end="18:30"))
        try:
            for name, inventory, says in cases:
                with self.subTest(name):
                    rc, out = self.play(inventory=inventory)
                    self.assertNotEqual(rc, 0, out)
                    self.assertIn(says, out)
                    self.assertEqual(self.digests(), before)
        finally:
            self.write_timetable(office_timetable())

    def test_6_the_office_drops_an_absence_day_the_pcs_own_stay(self):
        self.write_timetable(office_timetable(absence=("2030/8/14", "2030/12/29")))
        try:
            rc, out = self.play()
            self.assertEqual(rc, 0, out)
            for pc, folder in self.pcs.items():
                s = read_settings(os.path.join(folder, "Zetrin設定.ini"))
                self.assertEqual(sorted(s["不在"].values()),
                                 sorted([f"2030/5/{pc[-1]}", "2030/8/14", "2030/12/29"]), pc)
        finally:
            self.write_timetable(office_timetable())

    def test_7_a_wake_method_named_by_the_office_and_by_one_pc(self):
        self.write_timetable(office_timetable(extra=["[起動方式]", "方式=時計"]))
        try:
            rc, out = self.play(inventory=self.write_inventory("wake.yml", pc3_wake="alarm"))
            self.assertEqual(rc, 0, out)
            wake = {pc: read_settings(os.path.join(f, "Zetrin設定.ini"))["起動方式"]["方式"]
                    for pc, f in self.pcs.items()}
            self.assertEqual(wake, {"pc1": "時計", "pc2": "時計", "pc3": "アラーム"})
        finally:
            self.write_timetable(office_timetable())


class Lint(unittest.TestCase):
    def test_syntax_and_lint(self):
        example = os.path.join(ANSIBLE_DIR, "inventory", "office.yml")
        r = subprocess.run(["ansible-playbook", "--syntax-check", "-i", example, "office.yml"],
                           cwd=ANSIBLE_DIR, capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        if shutil.which("ansible-lint") is None:
            self.skipTest("ansible-lint is not installed")
        home = tempfile.mkdtemp(prefix="lint-home ")
        try:
            r = subprocess.run(["ansible-lint", "--offline", "-p", "office.yml", "roles/zetrin"],
                               cwd=ANSIBLE_DIR, capture_output=True, text=True,
                               env=dict(os.environ, HOME=home, NO_COLOR="1"))
        finally:
            shutil.rmtree(home, ignore_errors=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


if __name__ == "__main__":
    if shutil.which("ansible-playbook") is None:
        print("ansible-playbook is not installed (scripts/deps.sh test installs it)")
        sys.exit(SKIP)
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
