#!/usr/bin/env python3
"""The role's system part against a Debian 12 root that this test makes with
debootstrap, reached through Ansible's chroot connection: the package installed
with what it needs, the group and the autostart entry in place, the other time
services masked, the hardware clock in local time, automatic log-on, and the
office timetable in the image's settings file, the journal upload set up; a
second image as the collector, with its TLS front (stunnel) that checks the
PCs' certificates and systemd-journal-remote on loopback behind it; a second
run changes nothing; the machine running the test is not changed.

It downloads a base system and the package's dependencies from the Debian
mirror and takes several minutes, so it runs only when ZETRIN_TEST_CHROOT=1
(`ZETRIN_TEST_CHROOT=1 scripts/test.sh`); otherwise it is skipped.

Usage: chroot_system_test.py SOURCE_DIR BUILD_DIR"""
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR, BUILD_DIR = sys.argv[1], sys.argv[2]
ANSIBLE_DIR = os.path.join(SOURCE_DIR, "deploy", "ansible")
SKIP = 77
MIRROR = os.environ.get("ZETRIN_TEST_MIRROR", "http://deb.debian.org/debian")


def run(*cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def host_state():
    """What the role would change on the machine itself, were it to reach it."""
    state = {}
    for path in ("/etc/adjtime", "/etc/group", "/etc/passwd"):
        try:
            with open(path, "rb") as f:
                state[path] = hashlib.sha256(f.read()).hexdigest()
        except FileNotFoundError:
            state[path] = None
    state["/etc/systemd/system"] = sorted(os.listdir("/etc/systemd/system")) if os.path.isdir("/etc/systemd/system") else None
    state["dpkg zetrin"] = run("dpkg-query", "-W", "-f=${Status}", "zetrin").stdout
    state["lightdm"] = os.path.exists("/etc/lightdm/lightdm.conf.d/50-zetrin-autologin.conf")
    return state


def recap(output):
    return {m.group(1): {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", m.group(2))}
            for m in re.finditer(r"^(\S+)\s+:\s+((?:\w+=\d+\s*)+)$", output, re.M)}


class SystemPart(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # debootstrap fails on a target path with blanks in it.
        cls.work = tempfile.mkdtemp(prefix="zetrin-chroot-")
        cls.root = os.path.join(cls.work, "root")
        r = run("debootstrap", "--variant=minbase", "--include=python3,systemd,systemd-timesyncd,adduser,ca-certificates",
                "bookworm", cls.root, MIRROR)
        if r.returncode != 0:
            raise RuntimeError("debootstrap failed:\n" + r.stdout[-3000:] + r.stderr[-3000:])
        r = run("chroot", cls.root, "useradd", "--create-home", "--shell", "/bin/bash", "clerk")
        if r.returncode != 0:
            raise RuntimeError(r.stderr)
        cls.collector = os.path.join(cls.work, "collector")
        r = run("cp", "-a", cls.root, cls.collector)
        if r.returncode != 0:
            raise RuntimeError(r.stderr)
        keys = os.path.join(cls.work, "journal")
        os.mkdir(keys)
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "2", "-subj", "/CN=office CA", cwd=keys)
        for leaf in ("image", "collector"):
            run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{leaf}.key", "-out", f"{leaf}.csr",
                "-subj", f"/CN={leaf}", cwd=keys)
            run("openssl", "x509", "-req", "-in", f"{leaf}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", f"{leaf}.pem", "-days", "2", cwd=keys)
        pkg = os.path.join(cls.work, "package")
        r = run("cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", pkg)
        debs = glob.glob(os.path.join(pkg, "zetrin_*.deb"))
        if r.returncode != 0 or not debs:
            raise RuntimeError("cpack failed:\n" + r.stdout[-3000:] + r.stderr[-3000:])
        cls.deb = debs[0]
        cls.timetable = os.path.join(cls.work, "office-timetable.ini")
        lines = ["[起動終了時刻]"] + [f"{s}-{c}-0={t}" for c in range(9) for s, t in ((0, "8:30"), (1, "17:30"))]
        lines += ["[NTPサーバー]", "サーバー0=ntp.nict.jp", "サーバー1=ntp.jst.mfeed.ad.jp",
                  "[起動時調整時間]", "時間=30", "[休日不在]", "優先=1"]
        with open(cls.timetable, "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("cp932"))
        cls.inventory = os.path.join(cls.work, "inventory.yml")
        with open(cls.inventory, "w", encoding="utf-8") as f:
            f.write("\n".join([
                "all:", "  children:", "    zetrin_pcs:", "      hosts:", "        image:",
                "          ansible_connection: chroot", f"          ansible_host: '{cls.root}'",
                "          ansible_python_interpreter: /usr/bin/python3",
                "          ansible_become_method: su",
                f"          zetrin_deb: '{cls.deb}'", "          zetrin_users: [clerk]",
                "          zetrin_autologin_user: clerk", "          zetrin_wake: clock",
                f"          zetrin_timetable: '{cls.timetable}'",
                "          zetrin_journal_server: https://collector:19532",
                "    zetrin_collector:", "      hosts:", "        collector:",
                "          ansible_connection: chroot", f"          ansible_host: '{cls.collector}'",
                "          ansible_python_interpreter: /usr/bin/python3",
                "          ansible_become_method: su",
                "  vars:", f"    zetrin_journal_ca: '{keys}/ca.pem'",
                f"    zetrin_journal_cert: '{keys}/{{{{ inventory_hostname }}}}.pem'",
                f"    zetrin_journal_key: '{keys}/{{{{ inventory_hostname }}}}.key'", ""]))
        cls.host_before = host_state()

    @classmethod
    def tearDownClass(cls):
        for root in (cls.root, cls.collector):
            for mount in ("proc", "dev/pts", "dev", "sys"):
                run("umount", "-l", os.path.join(root, mount))
        shutil.rmtree(cls.work, ignore_errors=True)

    def play(self):
        env = dict(os.environ, ANSIBLE_NOCOLOR="1", ANSIBLE_RETRY_FILES_ENABLED="0",
                   ANSIBLE_LOCAL_TEMP=os.path.join(self.work, "ansible-local"))
        r = subprocess.run(["ansible-playbook", "-i", self.inventory, "office.yml"], cwd=ANSIBLE_DIR, env=env,
                           capture_output=True, text=True, timeout=1800)
        return r.returncode, r.stdout + r.stderr

    def inside(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def test_system_part_in_an_image(self):
        rc, out = self.play()
        self.assertEqual(rc, 0, out[-8000:])
        self.assertIn("install ok installed",
                      run("chroot", self.root, "dpkg-query", "-W", "-f=${Status}", "zetrin").stdout)
        self.assertIn("clerk", run("chroot", self.root, "getent", "group", "zetrin").stdout)
        self.assertTrue(os.path.isfile(self.inside("/home/clerk/.config/autostart/zetrin-autostart.desktop")))
        self.assertEqual(os.readlink(self.inside("/etc/systemd/system/systemd-timesyncd.service")), "/dev/null")
        with open(self.inside("/etc/adjtime")) as f:
            self.assertEqual(f.read().splitlines()[2], "LOCAL")
        with open(self.inside("/etc/lightdm/lightdm.conf.d/50-zetrin-autologin.conf")) as f:
            self.assertIn("autologin-user=clerk", f.read())
        with open(self.inside("/opt/zetrin/Zetrin設定.ini"), "rb") as f:
            settings = f.read().decode("cp932")
        self.assertIn("1-3-0=17:30", settings)
        self.assertIn("方式=時計", settings)
        with open(self.inside("/etc/systemd/journal-upload.conf.d/zetrin.conf")) as f:
            self.assertIn("URL=https://collector:19532", f.read())
        with open(self.inside("/etc/systemd/system/systemd-journal-upload.service.d/zetrin.conf")) as f:
            self.assertIn("SupplementaryGroups=zetrin-journal", f.read())
        key = os.stat(self.inside("/etc/zetrin/journal/key.pem"))
        self.assertIn(f":{key.st_gid}:", run("chroot", self.root, "getent", "group", "zetrin-journal").stdout)

        # The collector: only the front faces the network.
        def collector_file(path):
            with open(os.path.join(self.collector, path.lstrip("/"))) as f:
                return f.read()
        front = collector_file("/etc/stunnel/zetrin-journal.conf")
        for line in ("accept = 19532", "connect = 127.0.0.1:19531", "CAfile = /etc/zetrin/journal/ca.pem",
                     "verifyChain = yes", "requireCert = yes"):
            self.assertIn(line, front.splitlines())
        self.assertIn("ListenStream=127.0.0.1:19531",
                      collector_file("/etc/systemd/system/systemd-journal-remote.socket.d/zetrin.conf"))
        self.assertIn("--listen-http=-3",
                      collector_file("/etc/systemd/system/systemd-journal-remote.service.d/zetrin-http.conf"))
        self.assertTrue(os.path.lexists(os.path.join(
            self.collector, "etc/systemd/system/multi-user.target.wants/stunnel@zetrin-journal.service")))
        key = os.stat(os.path.join(self.collector, "etc/zetrin/journal/key.pem"))
        self.assertEqual(oct(key.st_mode & 0o777), "0o640")
        self.assertIn(f":{key.st_gid}:", run("chroot", self.collector, "getent", "group", "stunnel4").stdout)

        rc, out = self.play()
        self.assertEqual(rc, 0, out[-8000:])
        self.assertEqual(recap(out).get("image", {}).get("changed"), 0, out[-8000:])
        self.assertEqual(recap(out).get("collector", {}).get("changed"), 0, out[-8000:])
        self.assertEqual(host_state(), self.host_before)


if __name__ == "__main__":
    if os.environ.get("ZETRIN_TEST_CHROOT") != "1":
        print("the Debian 12 image test runs with ZETRIN_TEST_CHROOT=1 (it downloads and takes minutes)")
        sys.exit(SKIP)
    for tool in ("debootstrap", "ansible-playbook", "cpack", "chroot"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed (scripts/deps.sh test installs it)")
            sys.exit(SKIP)
    if os.geteuid() != 0:
        print("the image test needs root (debootstrap, chroot)")
        sys.exit(SKIP)
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
