"""The virtual-machine bench: a Debian 12 PC made from Debian's packages, with the
project's package installed by apt, booted by qemu with no network device.

The bench plays the PC's firmware and the office around it. It boots the VM with
its RTC at a moment it chooses, gives the VM the true time over a virtio-serial
port (the VM serves it on its loopback as SNTP), sees the real power-off, reads the
RTC and its alarm registers as the firmware would, and reads what the VM recorded
(its journal, the settings file) from the disk afterwards.

Every step has a bounded wait; a failure carries the VM's console log.

The real programs run only inside the VM: nothing here starts them on this host."""
import datetime
import fcntl
import glob
import hashlib
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
JST = zoneinfo.ZoneInfo("Asia/Tokyo")
MIRROR = os.environ.get("ZETRIN_TEST_MIRROR", "http://deb.debian.org/debian")
CACHE = os.environ.get("ZETRIN_VM_CACHE", "/var/cache/zetrin-vm")
SKIP = 77
# What the image holds beyond debootstrap's minimal base, besides what the
# package itself depends on: a kernel, the system services the scheduler talks
# to, the desktop session (an X server, a window manager, a notification-area
# host, openbox's XDG autostart) and the bench's SNTP helper's interpreter.
IMAGE_PACKAGES = [
    "linux-image-amd64", "initramfs-tools", "systemd-sysv", "dbus", "dbus-user-session", "udev", "kmod",
    "polkitd", "libpam-systemd", "util-linux", "procps", "tzdata",
    "xvfb", "openbox", "trayer", "python3-xdg", "python3-minimal", "fonts-ipafont-gothic",
    # the bench looks at the screen: which windows show, and a picture of it
    "xdotool", "x11-apps",
]


class VmFailure(AssertionError):
    pass


def run(*cmd, check=True, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if check and r.returncode != 0:
        raise VmFailure(f"{' '.join(cmd)} failed ({r.returncode}):\n{r.stdout[-3000:]}{r.stderr[-3000:]}")
    return r


def why_not():
    """Why the bench cannot run here, or None."""
    if os.geteuid() != 0:
        return "the VM bench needs root (debootstrap, chroot, mkfs.ext4 -d)"
    for tool in ("qemu-system-x86_64", "debootstrap", "mkfs.ext4", "debugfs", "dumpe2fs", "chroot",
                 "journalctl", "cpack"):
        if shutil.which(tool) is None:
            return f"{tool} is not installed (scripts/deps.sh test installs it)"
    return None


# --- the image ---------------------------------------------------------------

def package_depends(deb):
    """The package's dependencies as package names, the first of each choice."""
    field = run("dpkg-deb", "-f", deb, "Depends").stdout
    return sorted({re.sub(r"\(.*?\)", "", part.split("|")[0]).strip() for part in field.split(",") if part.strip()})


def image_key(deb):
    """The cache key: everything that goes into the cached root."""
    h = hashlib.sha256()
    h.update(MIRROR.encode())
    h.update(" ".join(IMAGE_PACKAGES + package_depends(deb)).encode())
    with open(os.path.join(HERE, "image", "setup-system.sh"), "rb") as f:
        h.update(f.read())
    return h.hexdigest()[:16]


def cached_root(deb, log):
    """The cached root for this package's dependencies, built when missing.
    Returns (folder, seconds spent building, or 0 when it was there)."""
    folder = os.path.join(CACHE, image_key(deb))
    os.makedirs(CACHE, exist_ok=True)
    with open(os.path.join(CACHE, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(folder, "done")):
            return folder, 0.0
        started = time.monotonic()
        shutil.rmtree(folder, ignore_errors=True)
        building = folder + ".building"
        shutil.rmtree(building, ignore_errors=True)
        root = os.path.join(building, "root")
        os.makedirs(building)
        log(f"building the image's root in {building} (debootstrap of bookworm from {MIRROR})")
        run("debootstrap", "--variant=minbase", "bookworm", root, MIRROR, timeout=1200)
        # No service starts inside the chroot.
        with open(os.path.join(root, "usr/sbin/policy-rc.d"), "w") as f:
            f.write("#!/bin/sh\nexit 101\n")
        os.chmod(os.path.join(root, "usr/sbin/policy-rc.d"), 0o755)
        run("chroot", root, "apt-get", "update", "-qq", timeout=600)
        run("chroot", root, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "-qq",
            "--no-install-recommends", *IMAGE_PACKAGES, *package_depends(deb), timeout=1800)
        shutil.copy(os.path.join(HERE, "image", "setup-system.sh"), os.path.join(root, "tmp"))
        run("chroot", root, "sh", "/tmp/setup-system.sh", timeout=600)
        os.remove(os.path.join(root, "tmp", "setup-system.sh"))
        with open(os.path.join(building, "done"), "w") as f:
            f.write(f"{time.monotonic() - started:.0f}\n")
        os.rename(building, folder)
        prune(keep=folder)
        return folder, time.monotonic() - started


def prune(keep, kept=3):
    """Removes the cached roots of older inputs but the newest few."""
    roots = [os.path.join(CACHE, d) for d in os.listdir(CACHE) if re.fullmatch(r"[0-9a-f]{16}", d)]
    roots = sorted((r for r in roots if r != keep), key=os.path.getmtime, reverse=True)
    for old in roots[kept - 1:]:
        shutil.rmtree(old, ignore_errors=True)


def make_disk(cached, deb, work, size="3G"):
    """A disk of the cached root with the package installed by apt in a copy of
    it; returns (disk, kernel, initrd)."""
    root = os.path.join(work, "root")
    shutil.rmtree(root, ignore_errors=True)
    run("cp", "-a", os.path.join(cached, "root"), root)
    shutil.copy(deb, os.path.join(root, "tmp", "zetrin.deb"))
    shutil.copy(os.path.join(HERE, "image", "install-zetrin.sh"), os.path.join(root, "tmp"))
    shutil.copy(os.path.join(HERE, "guest", "zetrin-vm-agent"), os.path.join(root, "usr/local/sbin"))
    os.chmod(os.path.join(root, "usr/local/sbin/zetrin-vm-agent"), 0o755)
    shutil.copy(os.path.join(HERE, "guest", "zetrin-vm-agent.service"), os.path.join(root, "etc/systemd/system"))
    install = run("chroot", root, "sh", "/tmp/install-zetrin.sh", "/tmp/zetrin.deb", timeout=600)
    for name in ("zetrin.deb", "install-zetrin.sh"):
        os.remove(os.path.join(root, "tmp", name))
    kernel = os.path.join(work, "vmlinuz")
    initrd = os.path.join(work, "initrd.img")
    shutil.copy(glob.glob(os.path.join(root, "boot", "vmlinuz-*"))[0], kernel)
    shutil.copy(glob.glob(os.path.join(root, "boot", "initrd.img-*"))[0], initrd)
    disk = os.path.join(work, "disk.img")
    if os.path.exists(disk):
        os.remove(disk)
    run("truncate", "-s", size, disk)
    run("mkfs.ext4", "-q", "-F", "-L", "zetrin", "-d", root, disk, timeout=600)
    shutil.rmtree(root)
    return disk, kernel, initrd, install.stdout


def run_folder(build_dir):
    """Where the image fixture leaves the disk for this build tree: outside the
    checkout, which may sit on a path debugfs and qemu options cannot take."""
    key = hashlib.sha256(os.path.realpath(build_dir).encode()).hexdigest()[:12]
    return os.path.join(CACHE, "runs", key)


# --- the disk, read and written from outside while the VM is off ---------------

class Disk:
    def __init__(self, path):
        self.path = path

    def debugfs(self, *commands, write=False):
        with tempfile.NamedTemporaryFile("w", suffix=".debugfs", delete=False, encoding="utf-8") as f:
            f.write("\n".join(commands) + "\n")
            script = f.name
        try:
            r = run("debugfs", *(["-w"] if write else []), "-f", script, self.path, timeout=120)
        finally:
            os.remove(script)
        return r.stdout + r.stderr

    def read(self, guest_path):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "file")
            self.debugfs(f'dump "{guest_path}" {out}')
            if not os.path.exists(out):
                return None
            with open(out, "rb") as f:
                return f.read()

    def write(self, guest_path, data, uid=0, gid=0, mode=0o644):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "file")
            with open(src, "wb") as f:
                f.write(data)
            folder, name = os.path.split(guest_path)
            self.debugfs(f'cd "{folder}"', f'rm "{name}"', f'write {src} "{name}"',
                         f'sif "{name}" uid {uid}', f'sif "{name}" gid {gid}',
                         f'sif "{name}" mode 0{0o100000 | mode:o}', write=True)

    def stat(self, guest_path):
        """(uid, gid, mode) of a file in the image."""
        out = self.debugfs(f'stat "{guest_path}"')
        m = re.search(r"Mode:\s+(\d+).*?User:\s+(\d+)\s+Group:\s+(\d+)", out, re.S)
        return (int(m.group(2)), int(m.group(3)), int(m.group(1), 8)) if m else None

    def clean(self):
        out = run("dumpe2fs", "-h", self.path).stdout
        m = re.search(r"^Filesystem state:\s+(.*)$", out, re.M)
        return m is not None and m.group(1).strip() == "clean", (m.group(1).strip() if m else out[-500:])

    def journal(self):
        """Every entry of the VM's journal, oldest first, as dicts."""
        with tempfile.TemporaryDirectory() as d:
            self.debugfs(f"rdump /var/log/journal {d}")
            r = run("journalctl", "-D", os.path.join(d, "journal"), "-o", "json", "--no-pager", check=False)
            return [json.loads(line) for line in r.stdout.splitlines() if line.startswith("{")]


def group_id(disk, name):
    group = disk.read("/etc/group").decode()
    for line in group.splitlines():
        parts = line.split(":")
        if parts[0] == name:
            return int(parts[2])
    raise VmFailure(f"no group {name} in the image")


# --- the machine ---------------------------------------------------------------

def local(epoch):
    return datetime.datetime.fromtimestamp(epoch, JST).replace(tzinfo=None)


def epoch_of(naive_local):
    return naive_local.replace(tzinfo=JST).timestamp()


class PowerOff:
    """What the firmware finds when the PC has gone off: the RTC's reading, the
    true moment of that reading and the RTC's alarm registers."""

    def __init__(self, rtc, true_epoch, alarm, alarm_enabled, pm1_enable):
        self.rtc = rtc
        self.true_epoch = true_epoch
        self.alarm = alarm  # (hour, minute, second), None for a "don't care" field
        self.alarm_enabled = alarm_enabled
        self.pm1_enable = pm1_enable

    def next_midnight(self):
        """(RTC reading, true epoch) when the RTC next reads 00:00:00."""
        rtc_at = datetime.datetime.combine(self.rtc.date() + datetime.timedelta(days=1), datetime.time())
        return rtc_at, self.true_epoch + (rtc_at - self.rtc).total_seconds()

    def next_alarm(self):
        """(RTC reading, true epoch) when the RTC next matches its alarm, or None
        when no alarm is armed."""
        if not self.alarm_enabled or None in self.alarm:
            return None
        h, m, s = self.alarm
        at = datetime.datetime.combine(self.rtc.date(), datetime.time(h, m, s))
        if at <= self.rtc:
            at += datetime.timedelta(days=1)
        return at, self.true_epoch + (at - self.rtc).total_seconds()


class Qmp:
    def __init__(self, path, timeout):
        deadline = time.monotonic() + timeout
        self.sock = socket.socket(socket.AF_UNIX)
        while True:
            try:
                self.sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                if time.monotonic() > deadline:
                    raise VmFailure("qemu's monitor did not come up")
                time.sleep(0.1)
        self.file = self.sock.makefile("rwb")
        self.events = []
        self.lock = threading.Lock()
        self.replies = []
        self.cond = threading.Condition(self.lock)
        self.file.readline()  # greeting
        threading.Thread(target=self._reader, daemon=True).start()
        self.command("qmp_capabilities")

    def _reader(self):
        try:
            for line in self.file:
                msg = json.loads(line)
                with self.cond:
                    (self.events if "event" in msg else self.replies).append(msg)
                    self.cond.notify_all()
        except OSError:
            pass  # qemu has ended
        with self.cond:
            self.replies.append({"error": "closed"})
            self.cond.notify_all()

    def command(self, name, timeout=30, **arguments):
        with self.cond:
            self.replies.clear()
            self.file.write((json.dumps({"execute": name, "arguments": arguments}) + "\n").encode())
            self.file.flush()
            if not self.cond.wait_for(lambda: self.replies, timeout):
                raise VmFailure(f"qemu did not answer {name}")
            reply = self.replies.pop(0)
        if "error" in reply:
            raise VmFailure(f"qemu refused {name}: {reply['error']}")
        return reply["return"]

    def hmp(self, line):
        return self.command("human-monitor-command", **{"command-line": line})

    def has_event(self, name):
        with self.lock:
            return any(e["event"] == name for e in self.events)


class Vm:
    """One boot of the PC, from the firmware's power-on to its power-off."""

    def __init__(self, work, disk, kernel, initrd, accel, rtc, true_epoch, name, memory=768):
        self.work, self.disk, self.kernel, self.initrd, self.accel = work, disk, kernel, initrd, accel
        self.rtc, self.true_epoch, self.name, self.memory = rtc, true_epoch, name, memory
        self.console = os.path.join(work, "console-" + re.sub(r"[^A-Za-z0-9_.-]", "-", name) + ".log")
        self.samples = []  # (true epoch on the bench, guest CLOCK_REALTIME, guest CLOCK_MONOTONIC, guest's true)
        self.agent_ready = threading.Event()
        self.live = []  # the scheduler's journal entries as the VM sent them
        self.ran = {}  # answers to run_in_vm: id -> (exit status, output)
        self.port_sock = None
        self.port_lock = threading.Lock()
        self.proc = None
        self.qmp = None

    def true_now(self):
        return self.true_epoch + time.monotonic() - self.started

    def start(self):
        run_dir = tempfile.mkdtemp(prefix="q", dir=self.work)
        self.qmp_path = os.path.join(run_dir, "qmp")
        self.port_path = os.path.join(run_dir, "port")
        if self.accel == "kvm":
            machine = ["-machine", "pc,accel=kvm", "-cpu", "host"]
        else:
            machine = ["-machine", "pc,accel=tcg", "-cpu", "max"]
        cmd = ["qemu-system-x86_64", *machine, "-m", str(self.memory), "-smp", "2",
               "-nodefaults", "-no-user-config", "-nic", "none", "-vga", "std", "-display", "none",
               "-kernel", self.kernel, "-initrd", self.initrd,
               "-append", "root=/dev/vda rw console=ttyS0 loglevel=4 systemd.show_status=1",
               "-drive", f"file={self.disk},format=raw,if=virtio,cache=writeback",
               "-chardev", f"file,id=console,path={self.console},append=on", "-serial", "chardev:console",
               "-rtc", f"base={self.rtc.strftime('%Y-%m-%dT%H:%M:%S')},clock=rt",
               "-device", "virtio-serial-pci",
               "-chardev", f"socket,id=zvm,path={self.port_path},server=on,wait=off",
               "-device", "virtserialport,chardev=zvm,name=org.zetrin.vm",
               "-qmp", f"unix:{self.qmp_path},server=on,wait=off", "-no-shutdown", "-no-reboot"]
        with open(self.console, "a") as f:
            f.write(f"\n===== {self.name}: RTC {self.rtc}, true {local(self.true_epoch)}, {self.accel} =====\n")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.qmp = Qmp(self.qmp_path, 30)
        threading.Thread(target=self._port, daemon=True).start()

    def _port(self):
        s = socket.socket(socket.AF_UNIX)
        for _ in range(300):
            try:
                s.connect(self.port_path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                time.sleep(0.1)
        else:
            return
        self.port_sock = s
        buf = b""
        while True:
            try:
                data = s.recv(4096)
            except OSError:
                return
            if not data:
                return
            buf += data
            while b"\n" in buf:
                line, _, buf = buf.partition(b"\n")
                text = line.decode(errors="replace")
                if text.startswith("journal "):
                    try:
                        self.live.append(json.loads(text[len("journal "):]))
                    except ValueError:
                        pass
                    continue
                words = text.split()
                if words[:1] == ["ran"] and len(words) >= 3:
                    self.ran[words[1]] = (int(words[2]), text.split(" ", 3)[3] if len(words) > 3 else "")
                elif words == ["time?"]:
                    with self.port_lock:
                        s.sendall(f"true {int(self.true_now() * 1e9)}\n".encode())
                elif words[:2] == ["agent", "ready"]:
                    self.agent_ready.set()
                elif words[:1] == ["clock"] and len(words) == 4:
                    self.samples.append((self.true_now(), int(words[1]) / 1e9, int(words[2]) / 1e9,
                                         int(words[3]) / 1e9))

    def console_tail(self, chars=6000):
        try:
            with open(self.console, errors="replace") as f:
                return f.read()[-chars:]
        except FileNotFoundError:
            return "(no console log)"

    def fail(self, what):
        self.kill()
        raise VmFailure(f"{self.name}: {what}\n--- the VM's console ---\n{self.console_tail()}")

    def wait(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while not condition():
            if self.proc.poll() is not None:
                self.fail(f"qemu ended ({self.proc.returncode}) while waiting: {what}\n"
                          + self.proc.stdout.read().decode(errors="replace")[-2000:])
            if time.monotonic() > deadline:
                self.fail(f"no {what} within {timeout:.0f} s")
            time.sleep(0.2)

    def run_in_vm(self, shell, timeout=60):
        """Runs a shell command in the VM as root; returns (exit status, output)."""
        self.wait(lambda: self.port_sock is not None and self.agent_ready.is_set(), 180, "SNTP helper")
        ident = str(len(self.ran) + time.monotonic_ns())
        with self.port_lock:
            self.port_sock.sendall(f"run {ident} {shell}\n".encode())
        self.wait(lambda: ident in self.ran, timeout, f"answer to '{shell}'")
        return self.ran[ident]

    def live_event(self, name, **fields):
        for e in list(self.live):
            if e.get("ZETRIN_EVENT") == name and all(e.get(k) == v for k, v in fields.items()):
                return e
        return None

    def wait_event(self, name, timeout, **fields):
        self.wait(lambda: self.live_event(name, **fields) is not None, timeout, f"journal event {name} {fields or ''}")
        return self.live_event(name, **fields)

    def powered_off(self):
        return self.qmp.has_event("SHUTDOWN")

    def wait_power_off(self, timeout):
        """Waits for the guest's own power-off and reads the RTC as the firmware
        will find it; then ends qemu."""
        self.wait(self.powered_off, timeout, "power-off")
        reset = self.qmp.has_event("RESET")
        tm = self.qmp.command("qom-get", path="/machine", property="rtc-time")
        true_epoch = self.true_now()
        rtc = datetime.datetime(tm["tm_year"] + 1900, tm["tm_mon"] + 1, tm["tm_mday"],
                                tm["tm_hour"], tm["tm_min"], tm["tm_sec"])
        regs = {r: self.cmos(r) for r in (0x01, 0x03, 0x05, 0x0B)}
        pm1 = self.port_word(0x602)
        self.quit()
        if reset:
            raise VmFailure(f"{self.name}: the VM rebooted instead of powering off")
        binary = bool(regs[0x0B] & 0x04)

        def field(v):
            if v >= 0xC0:
                return None  # "don't care": matches every value
            return v if binary else (v >> 4) * 10 + (v & 0x0F)
        alarm = (field(regs[0x05]), field(regs[0x03]), field(regs[0x01]))
        return PowerOff(rtc, true_epoch, alarm, bool(regs[0x0B] & 0x20) or bool(pm1 & 0x400), pm1)

    def cmos(self, register):
        self.qmp.hmp(f"o /b 0x70 {register:#x}")
        return int(self.qmp.hmp("i /b 0x71").split("=")[-1].strip(), 16)

    def port_word(self, port):
        return int(self.qmp.hmp(f"i /w {port:#x}").split("=")[-1].strip(), 16)

    def quit(self):
        if self.proc and self.proc.poll() is None:
            try:
                self.qmp.command("quit", timeout=10)
            except VmFailure:
                pass
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def clock_offset_at(self, monotonic):
        """The guest clock minus the true time at a moment of the guest's
        CLOCK_MONOTONIC, from the samples the VM sent around it (None without)."""
        after = [s for s in self.samples if s[2] >= monotonic]
        if not after:
            return None
        true, realtime, _, _ = after[0]
        return realtime - true

    def responder_error_at(self, monotonic):
        """The SNTP helper's true time minus the bench's, at the same moment."""
        after = [s for s in self.samples if s[2] >= monotonic]
        return after[0][3] - after[0][0] if after else None


def choose_accel(disk, kernel, initrd, work):
    """kvm or tcg, and why. ZETRIN_VM_ACCEL chooses; otherwise a KVM guest is
    tried once per boot of this host (the answer is kept in the cache)."""
    forced = os.environ.get("ZETRIN_VM_ACCEL")
    if forced in ("kvm", "tcg"):
        return forced, "ZETRIN_VM_ACCEL"
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return "tcg", "/dev/kvm is not usable"
    with open("/proc/sys/kernel/random/boot_id") as f:
        key = f.read().strip() + " " + run("qemu-system-x86_64", "--version").stdout.splitlines()[0]
    kept = os.path.join(CACHE, "kvm-probe")
    try:
        with open(kept) as f:
            k, accel, why = f.read().split("\n")[:3]
        if k == key:
            return accel, why + " (kept from an earlier probe on this boot of the host)"
    except (FileNotFoundError, ValueError):
        pass
    accel, why = probe_kvm(disk, kernel, initrd, work)
    with open(kept, "w") as f:
        f.write(f"{key}\n{accel}\n{why}\n")
    return accel, why


def probe_kvm(disk, kernel, initrd, work, timeout=40):
    """kvm when a VM under KVM reaches its SNTP helper within the timeout (under
    TCG it does in about 12 s), else tcg."""
    probe_disk = os.path.join(work, "probe.img")
    run("cp", "--sparse=always", disk, probe_disk)
    now = datetime.datetime.now(JST).replace(tzinfo=None, microsecond=0)
    vm = Vm(work, probe_disk, kernel, initrd, "kvm", now, epoch_of(now), "kvm-probe")
    try:
        vm.start()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and vm.proc.poll() is None and not vm.agent_ready.is_set():
            time.sleep(0.2)
        ok = vm.agent_ready.is_set()
    finally:
        vm.kill()
        os.remove(probe_disk)
    if ok:
        return "kvm", "a KVM guest came up"
    return "tcg", f"a KVM guest did not come up within {timeout} s"


def parse_iso_local(text):
    return datetime.datetime.fromisoformat(text).replace(tzinfo=None) if text else None
