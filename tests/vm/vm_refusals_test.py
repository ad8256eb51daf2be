#!/usr/bin/env python3
"""Refusals from the real services of the VM, each on a PC of its own, the PCs
side by side:

- inhibitor: a program holds logind's shutdown inhibitor lock at the end of day:
  logind refuses the power-off, the scheduler says so and puts the shifted clock
  back; once the program has ended, the retry ten minutes later powers off;
- console: another user has taken the console (tty2), so the clerk's session is
  no longer the active one: polkit refuses the clock shift, nothing is powered
  off; once the console is back, the retry ten minutes later powers off;
- other-user: another user is logged on beside the clerk, in the background:
  Debian 12's logind lets the active session power off all the same
  (org.freedesktop.login1.power-off-multiple-sessions is "yes" for it), so the
  PC goes off, arranged as on any night;
- outsider: the scheduler runs for a user outside the group zetrin: polkit
  refuses the clock set at the start; the RTC kept the true time, so the day
  runs, and at its end polkit refuses the clock shift: the scheduler says so and
  the PC stays on.

Usage: vm_refusals_test.py BUILD_DIR"""
import datetime
import sys
import time

import office
import vmbench
from office import fresh_disk, in_vm, message_shown

DAY = datetime.date(2027, 1, 4)
START, END = "8:30", "8:34"
RETRY_S = 10 * 60


def boot(bench, work, disk, name):
    return office.boot(bench, work, disk, name, office.at(DAY, START))


def until_end(vm, extra):
    return office.seconds_until(vm, office.at(DAY, END), extra)


def switch_console(n):
    """What Ctrl+Alt+Fn does (chvt, without the kbd package)."""
    return ("python3 -c 'import fcntl, os; fd = os.open(\"/dev/tty0\", os.O_RDWR); "
            f"fcntl.ioctl(fd, 0x5606, {n}); fcntl.ioctl(fd, 0x5607, {n})'")


def told(vm):
    """Whether the scheduler's message comes on the screen within a few seconds."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if message_shown(vm):
            return True
        time.sleep(1)
    return False


def refused_then_retried(vm, failures, refused_event, release, reason_part):
    """The refusal at the end of day, told; then the cause goes away and the
    retry ten minutes later powers off."""
    vm.wait_event("countdown-end", until_end(vm, 120), ZETRIN_OUTCOME="refused")
    event = vm.live_event(refused_event, ZETRIN_RESULT="refused")
    if event is None:
        failures.append(f"{vm.name}: no refused {refused_event}: {[e.get('MESSAGE') for e in vm.live]}")
    elif reason_part not in event.get("ZETRIN_REASON", ""):
        failures.append(f"{vm.name}: the reason does not say why: {event.get('ZETRIN_REASON')}")
    if not told(vm):
        failures.append(f"{vm.name}: no message of the scheduler on the screen after the refusal")
    if vm.powered_off():
        failures.append(f"{vm.name}: powered off after the refusal")
    release()
    vm.wait_event("countdown-start", RETRY_S + 120, ZETRIN_RETRY="yes")
    return vm.wait_power_off(120)


def inhibitor(bench, work, failures):
    disk = fresh_disk(bench, work)
    office.put_settings(disk, office.settings("clock", {0: START}, {0: END}))
    vm = boot(bench, work, disk, "inhibitor")
    try:
        vm.wait_event("start", 180)
        in_vm(vm, "systemd-run --unit=backup-job systemd-inhibit --what=shutdown --mode=block "
                  "--who=Backup --why='nightly copy' sleep 100000")
        off = refused_then_retried(vm, failures, "power-off", lambda: in_vm(vm, "systemctl stop backup-job"),
                                   "抑止")
        restored = vm.live_event("power-off", ZETRIN_RESULT="refused")
        if restored and restored.get("ZETRIN_CLOCK_RESTORED") != "yes":
            failures.append(f"inhibitor: the shifted clock was not put back: {restored}")
        wake_rtc, wake_true = off.next_midnight()
        expected = vmbench.epoch_of(office.at(DAY + datetime.timedelta(days=1), START))
        if abs(wake_true - expected) > 3:
            failures.append(f"inhibitor: after the retry the firmware wakes it at {vmbench.local(wake_true)}")
    finally:
        vm.kill()


def console(bench, work, failures):
    disk = fresh_disk(bench, work)
    office.put_settings(disk, office.settings("clock", {0: START}, {0: END}))
    vm = boot(bench, work, disk, "console")
    try:
        vm.wait_event("start", 180)
        in_vm(vm, "mkdir -p /run/systemd/system/getty@tty2.service.d && printf '[Service]\\nExecStart=\\n"
                  "ExecStart=-/sbin/agetty --autologin temp --noclear %%I $TERM\\n' "
                  "> /run/systemd/system/getty@tty2.service.d/autologin.conf && systemctl daemon-reload && "
                  "systemctl start getty@tty2 && sleep 3 && " + switch_console(2))
        refused_then_retried(vm, failures, "clock-shift", lambda: in_vm(vm, switch_console(1)), "権限")
    finally:
        vm.kill()


def other_user(bench, work, failures):
    disk = fresh_disk(bench, work)
    office.put_settings(disk, office.settings("clock", {0: START}, {0: END}))
    vm = boot(bench, work, disk, "other-user")
    try:
        vm.wait_event("start", 180)
        in_vm(vm, "systemd-run --unit=temp-session su - temp -c 'sleep 100000' && sleep 2 && "
                  "loginctl list-sessions --no-legend | grep -q temp")
        vm.wait_power_off(until_end(vm, 120))
        power = [e for e in vm.live if e.get("ZETRIN_EVENT") == "power-off"]
        if not power or power[-1].get("ZETRIN_RESULT") != "requested":
            failures.append(f"other-user: {[e.get('MESSAGE') for e in vm.live]}")
    finally:
        vm.kill()


def outsider(bench, work, failures):
    disk = fresh_disk(bench, work)
    office.put_settings(disk, office.settings("clock", {0: START}, {0: END}))
    # The console's automatic log-on is for temp, who is not in the group, and
    # temp's desktop starts the scheduler.
    conf = "/etc/systemd/system/getty@tty1.service.d/autologin.conf"
    disk.write(conf, disk.read(conf).replace(b"--autologin clerk", b"--autologin temp"))
    uid = int([l for l in disk.read("/etc/passwd").decode().splitlines() if l.startswith("temp:")][0].split(":")[2])
    disk.debugfs("mkdir /home/temp/.config", "mkdir /home/temp/.config/autostart", "mkdir /home/temp/.config/openbox",
                 write=True)
    for d in ("/home/temp/.config", "/home/temp/.config/autostart", "/home/temp/.config/openbox"):
        disk.debugfs(f"sif {d} uid {uid}", f"sif {d} gid {uid}", write=True)
    disk.write("/home/temp/.config/autostart/zetrin-autostart.desktop",
               disk.read("/usr/share/zetrin/zetrin-autostart.desktop"), uid=uid, gid=uid)
    disk.write("/home/temp/.config/openbox/autostart", disk.read("/home/clerk/.config/openbox/autostart"),
               uid=uid, gid=uid)
    disk.write("/home/temp/.profile", disk.read("/home/clerk/.profile"), uid=uid, gid=uid)
    vm = boot(bench, work, disk, "outsider")
    try:
        start = vm.wait_event("start", 180)
        if start.get("ZETRIN_CLOCK_SET") != "refused":
            failures.append(f"outsider: the clock set was not refused: {start.get('MESSAGE')}")
        if start.get("ZETRIN_BOOT_KIND") != "automatic":
            failures.append(f"outsider: the start was taken for {start.get('ZETRIN_BOOT_KIND')}")
        # The RTC kept the true time, so the day runs; the clock shift at its end
        # is refused as the clock set was, and the PC stays on.
        vm.wait_event("countdown-end", until_end(vm, 120), ZETRIN_OUTCOME="refused")
        shift = vm.live_event("clock-shift", ZETRIN_RESULT="refused")
        if shift is None or "権限" not in shift.get("ZETRIN_REASON", ""):
            failures.append(f"outsider: the shift's refusal does not say why: {shift}")
        if not told(vm):
            failures.append("outsider: no message of the scheduler on the screen")
        vm.wait(lambda: vm.true_now() > vmbench.epoch_of(office.at(DAY, END)) + 60, until_end(vm, 90), "end of day")
        if vm.powered_off():
            failures.append(f"outsider: powered off: {[e.get('MESSAGE') for e in vm.live]}")
        vm.qmp.command("system_powerdown")
        vm.wait_power_off(120)
    finally:
        vm.kill()


if __name__ == "__main__":
    sys.exit(office.run_cases(sys.argv[1], [inhibitor, console, other_user, outsider]))
