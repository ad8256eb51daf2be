#!/usr/bin/env python3
"""A week of real nights on the VM: Monday 2027/1/4 to the holiday Monday 1/11 and
the Tuesday after, in one wake mode (clock: the firmware's daily 00:00 of the
shifted RTC; alarm: the RTC alarm that the VM left). Days are short: a period
of three minutes, which leaves a loaded machine two and a half for the boot.
Saturday, Sunday and the holiday have no start, so the PC comes on at the next
start's time of day and goes off again at once.

Each day: the start kind and the list run, the countdown and the shift or the
alarm, the real power-off, the next boot where the firmware puts it against the
moment the scheduler recorded, the clock's offset from the true time after the
NTP start, the wake-up check, all read back from the VM's journal. Prints the
week as a table.

Usage: vm_week_test.py clock|alarm BUILD_DIR"""
import datetime
import os
import shutil
import sys
import tempfile
import time

import office
import vmbench

START, END = "8:30", "8:33"
FIRST = datetime.date(2027, 1, 4)  # a Monday
HOLIDAY = datetime.date(2027, 1, 11)  # 成人の日
LAST = datetime.date(2027, 1, 12)


def working(day):
    return day.weekday() < 5 and day != HOLIDAY


def fmt(epoch):
    return vmbench.local(epoch).strftime("%m/%d %H:%M:%S") if epoch is not None else "-"


def main():
    mode, build_dir = sys.argv[1], sys.argv[2]
    reason = vmbench.why_not()
    if reason:
        print(f"SKIP: {reason}")
        return vmbench.SKIP
    bench = office.load_bench(build_dir)
    work = tempfile.mkdtemp(prefix=f"week-{mode}-", dir=vmbench.run_folder(build_dir))
    disk = office.fresh_disk(bench, work)
    starts = {c: START for c in range(5)}
    ends = {c: END for c in range(5)}
    office.put_settings(disk, office.settings(mode, starts, ends, holidays=[HOLIDAY]))

    failures = []
    rows = []
    seen = set()
    rtc = office.at(FIRST, START)
    true = vmbench.epoch_of(rtc)
    planned = true
    day = FIRST
    times = []
    while day <= LAST:
        label = day.strftime("%a %m/%d")
        vm = vmbench.Vm(work, disk.path, bench["kernel"], bench["initrd"], bench["accel"], rtc, true, label)
        wall = time.monotonic()
        vm.start()
        try:
            vm.wait(vm.agent_ready.is_set, 180, "SNTP helper (the VM's boot)")
            start = vm.wait_event("start", 180)
            boot_s = time.monotonic() - wall
            offset = vm.clock_offset_at(int(start["__MONOTONIC_TIMESTAMP"]) / 1e6 + 0.5)
            if offset is None:
                vm.wait(lambda: vm.clock_offset_at(int(start["__MONOTONIC_TIMESTAMP"]) / 1e6 + 0.5) is not None,
                        10, "clock report after the start")
                offset = vm.clock_offset_at(int(start["__MONOTONIC_TIMESTAMP"]) / 1e6 + 0.5)
            ntp_error = vm.responder_error_at(int(start["__MONOTONIC_TIMESTAMP"]) / 1e6 + 0.5)
            if day == LAST:
                # The week is over: the operator presses the power button.
                vm.wait_event("wake-check", 60)
                vm.qmp.command("system_powerdown")
            end_true = vmbench.epoch_of(office.at(day, END)) if working(day) else vm.true_now()
            off = vm.wait_power_off(max(0.0, end_true - vm.true_now()) + 150)
        except vmbench.VmFailure as e:
            failures.append(str(e))
            break
        finally:
            vm.kill()
        day_s = time.monotonic() - wall
        times.append((boot_s, day_s))
        clean, state = disk.clean()
        if not clean:
            failures.append(f"{label}: the disk was left {state}")
        boot = office.new_boot(disk.journal(), seen)
        if boot is None:
            failures.append(f"{label}: no boot in the VM's journal")
            break

        def want(cond, what):
            if not cond:
                failures.append(f"{label}: {what}\n{boot.messages()}")

        started = boot.first("start")
        want(started is not None, "no start in the journal")
        kind = started.get("ZETRIN_BOOT_KIND") if started else "-"
        want(kind == "automatic", f"start kind {kind}")
        check = boot.first("wake-check")
        result = check.get("ZETRIN_RESULT") if check else "-"
        want(result == ("no-record" if day == FIRST else "confirmed"), f"wake-up check {result}")
        want(offset is not None and abs(offset) <= 2.0, f"clock {offset} s from the true time after the start")
        lists = boot.lists()
        want(lists == (["auto"] if working(day) else []), f"lists run: {lists}")
        want(not boot.all("message"), "a message was shown")
        next_planned = None
        arranged = "-"
        if day != LAST:
            power = boot.first("power-off")
            want(power is not None and power.get("ZETRIN_RESULT") == "requested", "no power-off requested")
            if working(day):
                want(boot.first("countdown-end", ZETRIN_OUTCOME="powered-off") is not None,
                     "the countdown did not end in the power-off")
            if mode == "clock":
                shift = boot.first("clock-shift")
                want(shift is not None and shift.get("ZETRIN_RESULT") == "shifted", "no clock shift")
                arranged = "shift"
            else:
                alarms = boot.all("wake-alarm")
                alarm = alarms[-1] if alarms else {}
                want(alarm.get("ZETRIN_RESULT") == "set", "no wake alarm set")
                # The VM's RTC takes no alarm more than a day ahead: before a day
                # off the alarm for the next start is refused and the alarm hops.
                hop = not working(day + datetime.timedelta(days=1))
                want(alarm.get("ZETRIN_HOP") == ("yes" if hop else "no"), f"hop {alarm.get('ZETRIN_HOP')}")
                if hop:
                    want(len(alarms) == 2 and alarms[0].get("ZETRIN_RESULT") == "refused",
                         "the next start's own alarm was not asked for first")
                arranged = "hop" if alarm.get("ZETRIN_HOP") == "yes" else "alarm"
            expected = vmbench.parse_iso_local(power.get("ZETRIN_EXPECTED")) if power else None
            next_planned = vmbench.epoch_of(expected) if expected else None
            # The next start: tomorrow's 8:30, the days off included.
            want(expected == office.at(day + datetime.timedelta(days=1), START), f"next start recorded {expected}")
            wake = off.next_midnight() if mode == "clock" else off.next_alarm()
            if wake is None:
                failures.append(f"{label}: the RTC holds no alarm (registers {off.alarm}, PM1 {off.pm1_enable:#x})")
                break
            rtc, true = wake
            if next_planned is not None:
                # The RTC holds whole seconds: the shift's second is cut when it is written.
                want(abs(true - next_planned) <= 3.0, f"the firmware wakes it at {fmt(true)}, not {fmt(next_planned)}")
        power_text = "off" if boot.first("power-off", ZETRIN_RESULT="requested") else "button" if day == LAST else "ON"
        rows.append((label, "work" if working(day) else "off", kind, ",".join(lists) or "-", arranged, power_text,
                     fmt(planned), fmt(vm.true_epoch), f"{offset:+.2f}" if offset is not None else "-",
                     f"{ntp_error:+.3f}" if ntp_error is not None else "-", result,
                     f"{boot_s:.0f}/{day_s:.0f}"))
        planned = next_planned
        day += datetime.timedelta(days=1)
        if failures and day <= LAST:
            break

    print(f"\nThe week in {mode} mode ({bench['accel']}):")
    head = ("day", "timetable", "start", "lists", "wake", "power", "planned wake", "booted wake", "clock s", "sntp s", "wake check",
            "boot/day s")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    for r in [head] + rows:
        print("  ".join(str(v).ljust(w) for v, w in zip(r, widths)))
    if times:
        print(f"mean boot (power-on to the scheduler's start): {sum(t[0] for t in times) / len(times):.0f} s; "
              f"mean day (power-on to power-off): {sum(t[1] for t in times) / len(times):.0f} s")
    if failures:
        print("\nFAILED:\n" + "\n\n".join(failures))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
