#!/usr/bin/env python3
"""The role's timetable part on an office of local PCs, against a two-task mock
role on the same PCs in the same run: the CPU time (ansible-playbook and all it
starts) and the wall time of a first run, a second run and --check --diff of
each, and the ratio of ours to the mock's.

Every PC is a folder with the simulated editor and a settings file of its own,
reached with ansible_connection: local and zetrin_manage_system: false, so
nothing outside the scratch folder is touched. The same runs check what must
stay true: the second run changes nothing and rewrites no file, --check --diff
writes nothing, every PC keeps its own 次回起動 and absence days, and a faulty
timetable stops the play before any PC changes, leaving no copy of a PC's
settings behind.

Usage: bench/office/office_pcs.py [--sim-dir build/sim] [--pcs 100] [--forks 25]
                                  [--ansible-dir deploy/ansible]"""
import argparse
import hashlib
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))

MOCK_TASKS = """---
- name: Copy the office timetable
  ansible.builtin.copy:
    src: "{{ zetrin_timetable }}"
    dest: "{{ zetrin_folder }}/mock-timetable.ini"
    mode: "0600"
- name: Check it
  ansible.builtin.command:
    argv: ["{{ zetrin_folder }}/Zetrin設定_121", --check, "{{ zetrin_folder }}/mock-timetable.ini"]
  changed_when: false
"""
MOCK_PLAY = """---
- name: Mock
  hosts: zetrin_pcs
  become: true
  gather_facts: false
  roles:
    - role: mock
"""


def cp932(lines):
    return ("\r\n".join(lines) + "\r\n").encode("cp932")


def office_timetable():
    lines = ["[起動終了時刻]"]
    for c in range(9):
        lines += [f"0-{c}-0=8:30", f"1-{c}-0=17:30"]
    lines += ["[NTPサーバー]", "サーバー0=ntp1.example", "サーバー1=ntp2.example", "[起動時調整時間]", "時間=30",
              "[休日不在]", "優先=1", "[祝日]", "登録日1=2030/2/11", "[不在]", "登録日1=2030/8/13"]
    return cp932(lines)


def pc_settings(n):
    return cp932(["[次回起動]", f"時刻=7:{n % 60:02d}", f"予定日時=2030/1/7 7:{n % 60:02d}",
                  "[起動終了時刻]", "0-2-0=8:00", "1-2-0=22:00", "[不在]", f"登録日1=2030/5/{n % 28 + 1}"])


def recap(output):
    hosts = {}
    for m in re.finditer(r"^(\S+)\s+:\s+((?:\w+=\d+\s*)+)$", output, re.M):
        hosts[m.group(1)] = {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", m.group(2))}
    return hosts


class Office:
    def __init__(self, root, sim_dir, pcs):
        self.root = root
        self.folders = {}
        self.tmp = os.path.join(root, "tmp")
        os.mkdir(self.tmp)
        self.timetable = timetable = os.path.join(root, "office-timetable.ini")
        with open(timetable, "wb") as f:
            f.write(office_timetable())
        lines = ["all:", "  vars:", "    ansible_connection: local",
                 f"    ansible_python_interpreter: {sys.executable}", "    ansible_become_method: su",
                 "    zetrin_manage_system: false", f"    zetrin_timetable: '{timetable}'",
                 "  children:", "    zetrin_pcs:", "      hosts:"]
        for n in range(1, pcs + 1):
            host = f"pc{n:03d}"
            folder = os.path.join(root, "pcs", host)
            os.makedirs(folder)
            shutil.copy2(os.path.join(sim_dir, "Zetrin設定_121"), folder)
            with open(os.path.join(folder, "Zetrin設定.ini"), "wb") as f:
                f.write(pc_settings(n))
            self.folders[host] = folder
            lines += [f"        {host}:", f"          zetrin_folder: '{folder}'"]
        self.inventory = os.path.join(root, "inventory.yml")
        with open(self.inventory, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        os.makedirs(os.path.join(root, "mock", "roles", "mock", "tasks"))
        with open(os.path.join(root, "mock", "roles", "mock", "tasks", "main.yml"), "w") as f:
            f.write(MOCK_TASKS)
        self.mock_play = os.path.join(root, "mock", "mock.yml")
        with open(self.mock_play, "w") as f:
            f.write(MOCK_PLAY)

    def settings(self):
        return {h: open(os.path.join(f, "Zetrin設定.ini"), "rb").read() for h, f in self.folders.items()}

    def stamps(self):
        return {h: os.stat(os.path.join(f, "Zetrin設定.ini")).st_mtime_ns for h, f in self.folders.items()}

    def play(self, playbook, forks, *extra, fails=False):
        env = dict(os.environ, ANSIBLE_NOCOLOR="1", ANSIBLE_FORCE_COLOR="0", ANSIBLE_RETRY_FILES_ENABLED="0",
                   ANSIBLE_LOCAL_TEMP=os.path.join(self.root, "ansible-local"),
                   ANSIBLE_REMOTE_TEMP=os.path.join(self.root, "ansible-remote"),
                   ANSIBLE_STDOUT_CALLBACK="default", TMPDIR=self.tmp)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        began = time.monotonic()
        r = subprocess.run(["ansible-playbook", "-i", self.inventory, "--forks", str(forks), playbook, *extra],
                           cwd=os.path.dirname(playbook), env=env, capture_output=True, text=True)
        wall = time.monotonic() - began
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        if (r.returncode != 0) != fails:
            sys.exit(f"{playbook} ended with {r.returncode}:\n{r.stdout[-4000:]}{r.stderr[-2000:]}")
        return cpu, wall, recap(r.stdout)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--sim-dir", default=os.path.join(SOURCE_DIR, "build", "sim"))
    p.add_argument("--ansible-dir", default=os.path.join(SOURCE_DIR, "deploy", "ansible"))
    p.add_argument("--pcs", type=int, default=100)
    p.add_argument("--forks", type=int, default=25)
    a = p.parse_args()
    if shutil.which("ansible-playbook") is None:
        sys.exit("ansible-playbook is not installed (scripts/deps.sh test installs it)")
    root = tempfile.mkdtemp(prefix="office bench ")
    try:
        office = Office(root, a.sim_dir, a.pcs)
        ours_play = os.path.join(a.ansible_dir, "office.yml")
        figures, faults = {}, []
        for name, play in (("mock", office.mock_play), ("ours", ours_play)):
            first = office.play(play, a.forks)
            after_first, stamps = office.settings(), office.stamps()
            second = office.play(play, a.forks)
            if name == "ours":
                if any(c.get("changed") for c in second[2].values()):
                    faults.append("the second run changed something")
                if office.settings() != after_first or office.stamps() != stamps:
                    faults.append("the second run rewrote a settings file")
            check = office.play(play, a.forks, "--check", "--diff")
            if office.settings() != after_first or office.stamps() != stamps:
                faults.append(f"{name}: --check --diff wrote a settings file")
            figures[name] = (first, second, check)
        with open(office.timetable, "wb") as f:
            f.write(office_timetable().replace(b"1-3-0=17:30", b"1-3-0=17:3x"))
        before = office.settings()
        office.play(ours_play, a.forks, fails=True)
        if office.settings() != before:
            faults.append("a faulty timetable changed a PC")
        left = [f for d, _, files in os.walk(office.tmp) for f in files if f not in ("timetable.ini", "overrides.ini")]
        if left:
            faults.append(f"a failed play left {left[:3]} behind")
        for h, s in office.settings().items():
            text = s.decode("cp932")
            n = int(h[2:])
            if f"時刻=7:{n % 60:02d}" not in text or f"2030/5/{n % 28 + 1}" not in text or "2030/8/13" not in text:
                faults.append(f"{h} lost its own 次回起動 or absence days")
        print(f"{a.pcs} local PCs, {a.forks} forks; CPU seconds of ansible-playbook and its children (wall seconds)")
        print(f"{'':14}{'mock':>18}{'ours':>18}{'ratio':>8}")
        for i, label in enumerate(("first run", "second run", "--check --diff")):
            m, o = figures["mock"][i], figures["ours"][i]
            print(f"{label:14}{m[0]:>10.1f} ({m[1]:5.1f}){o[0]:>10.1f} ({o[1]:5.1f}){o[0] / m[0]:>8.2f}")
        print("kept:" if not faults else "NOT KEPT:", "; ".join(faults) or
              "second run changed=0 and rewrote nothing, --check --diff wrote nothing, every PC kept its own, "
              "a faulty timetable stopped the play with no PC changed and no copy left")
        sys.exit(1 if faults else 0)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
