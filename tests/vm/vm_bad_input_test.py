#!/usr/bin/env python3
"""Bad input on the real PC, each on a PC of its own, side by side. Each must end
in a clear message and nothing powered off unarranged:

- unreadable: the settings file is not readable for the clerk (mode 0600, root's);
- full: the disk is full when the day ends, so the next start cannot be
  recorded: the PC must stay on, with the clock put back;
- flat-battery: the RTC was reset (2000/1/1) at the first boot: the clock is set
  right from NTP, and the night is arranged from the true time.

Usage: vm_bad_input_test.py BUILD_DIR"""
import datetime
import sys

import office
import vmbench

DAY = datetime.date(2027, 1, 4)
START, END = "8:30", "8:34"


def settings():
    return office.settings("clock", {0: START, 1: START}, {0: END, 1: END})


def until_end(vm, extra):
    return office.seconds_until(vm, office.at(DAY, END), extra)


def stays_on_after_the_end(vm, failures):
    vm.wait(lambda: vm.true_now() > vmbench.epoch_of(office.at(DAY, END)) + 60 or vm.powered_off(),
            until_end(vm, 90), "end of day")
    if vm.powered_off():
        failures.append(f"{vm.name}: powered off: {[e.get('MESSAGE') for e in vm.live]}")


def unreadable(bench, work, failures):
    disk = office.fresh_disk(bench, work)
    disk.write("/opt/zetrin/Zetrin設定.ini", settings(), uid=0, gid=0, mode=0o600)
    vm = office.boot(bench, work, disk, "unreadable", office.at(DAY, START))
    try:
        vm.wait(lambda: office.message_shown(vm), 150, "message of the scheduler on the screen")
        stays_on_after_the_end(vm, failures)
        vm.qmp.command("system_powerdown")
        vm.wait_power_off(120)
    finally:
        vm.kill()


def full(bench, work, failures):
    disk = office.fresh_disk(bench, work)
    office.put_settings(disk, settings())
    vm = office.boot(bench, work, disk, "full", office.at(DAY, START))
    try:
        vm.wait_event("start", 180)
        # Root's reserve stays for the journal; what a user may write is gone.
        office.in_vm(vm, "fallocate -l $(df --output=avail -B1 / | tail -1) /var/tmp/fill; "
                         "su clerk -s /bin/sh -c 'echo x > /opt/zetrin/probe' && exit 1; exit 0")
        vm.wait_event("countdown-end", until_end(vm, 120), ZETRIN_OUTCOME="refused")
        power = vm.live_event("power-off", ZETRIN_RESULT="refused")
        if power is None or "記録できない" not in power.get("ZETRIN_REASON", ""):
            failures.append(f"full: the refusal does not say why: {power}")
        elif power.get("ZETRIN_CLOCK_RESTORED") != "yes":
            failures.append(f"full: the shifted clock was not put back: {power}")
        if not office.message_shown(vm):
            failures.append("full: no message of the scheduler on the screen")
        stays_on_after_the_end(vm, failures)
        offset = vm.clock_offset_at(max(s[2] for s in vm.samples))
        if offset is None or abs(offset) > 2:
            failures.append(f"full: the clock stands {offset} s from the true time after the refusal")
        vm.qmp.command("system_powerdown")
        vm.wait_power_off(120)
    finally:
        vm.kill()


def flat_battery(bench, work, failures):
    disk = office.fresh_disk(bench, work)
    office.put_settings(disk, settings())
    true = vmbench.epoch_of(office.at(DAY, START))
    vm = office.boot(bench, work, disk, "flat-battery", datetime.datetime(2000, 1, 1), true=true)
    try:
        start = vm.wait_event("start", 180)
        offset = None
        vm.wait(lambda: vm.clock_offset_at(int(start["__MONOTONIC_TIMESTAMP"]) / 1e6 + 0.5) is not None, 10,
                "clock report")
        offset = vm.clock_offset_at(int(start["__MONOTONIC_TIMESTAMP"]) / 1e6 + 0.5)
        if abs(offset) > 2:
            # Not set right: then it must say so and hold the day.
            if not office.message_shown(vm):
                failures.append(f"flat-battery: the clock is {offset:.0f} s off and nothing says so")
            stays_on_after_the_end(vm, failures)
            vm.qmp.command("system_powerdown")
            vm.wait_power_off(120)
            return
        off = vm.wait_power_off(until_end(vm, 120))
        power = [e for e in vm.live if e.get("ZETRIN_EVENT") == "power-off"]
        want = office.at(DAY + datetime.timedelta(days=1), START)
        if not power or vmbench.parse_iso_local(power[-1].get("ZETRIN_EXPECTED")) != want:
            failures.append(f"flat-battery: the power-off expected {power[-1] if power else None}")
        _, wake = off.next_midnight()
        if abs(wake - vmbench.epoch_of(want)) > 3:
            failures.append(f"flat-battery: the firmware wakes it at {vmbench.local(wake)}, not {want}")
    finally:
        vm.kill()


if __name__ == "__main__":
    sys.exit(office.run_cases(sys.argv[1], [unreadable, full, flat_battery]))
