#!/usr/bin/env python3
"""The bench's image: the package made with cpack, the cached Debian 12 root
(built with debootstrap and apt when its inputs changed), a disk of it with the
package installed by apt, and which accelerator the VMs get. The week and the
other VM tests use what this leaves in the run folder.

Usage: vm_image_test.py BUILD_DIR"""
import glob
import json
import os
import shutil
import sys
import time

import vmbench


def main():
    build_dir = sys.argv[1]
    reason = vmbench.why_not()
    if reason:
        print(f"SKIP: {reason}")
        return vmbench.SKIP
    work = vmbench.run_folder(build_dir)
    shutil.rmtree(work, ignore_errors=True)
    # Run folders of build trees that are gone (CI's fresh clones) hold a disk each.
    runs = os.path.dirname(work)
    for old in glob.glob(os.path.join(runs, "*")):
        if time.time() - os.path.getmtime(old) > 2 * 24 * 3600:
            shutil.rmtree(old, ignore_errors=True)
    os.makedirs(work)
    t0 = time.monotonic()
    pkg = os.path.join(work, "package")
    vmbench.run("cpack", "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", pkg,
                timeout=600)
    debs = glob.glob(os.path.join(pkg, "zetrin_*.deb"))
    if len(debs) != 1:
        raise vmbench.VmFailure(f"cpack made {debs}")
    t1 = time.monotonic()
    cached, built = vmbench.cached_root(debs[0], print)
    t2 = time.monotonic()
    disk, kernel, initrd, apt_log = vmbench.make_disk(cached, debs[0], work)
    t3 = time.monotonic()
    shutil.rmtree(pkg)
    print(apt_log[-1500:])
    accel, why = vmbench.choose_accel(disk, kernel, initrd, work)
    t4 = time.monotonic()
    info = {"disk": disk, "kernel": kernel, "initrd": initrd, "accel": accel, "cache": cached}
    with open(os.path.join(work, "bench.json"), "w") as f:
        json.dump(info, f)
    print(f"package (cpack): {t1 - t0:.0f} s")
    print(f"cached root {cached}: " + (f"built in {built:.0f} s" if built else f"taken from the cache in {t2 - t1:.1f} s"))
    print(f"disk with the package installed by apt: {t3 - t2:.0f} s")
    print(f"accelerator: {accel} ({why}; probe {t4 - t3:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
