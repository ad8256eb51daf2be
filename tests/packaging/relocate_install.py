#!/usr/bin/env python3
"""Copies what `cmake --install BUILD` reads into a folder of its own.

    relocate_install.py BUILD SOURCE DEST

The install scripts of a build tree name the built files and the source files
by their absolute paths. The checkout may sit under a folder that only its owner
may enter, so a step that installs as another user gets a copy: every install
script of BUILD and every file they name is copied to DEST/build and
DEST/source, and the scripts are rewritten to name the copies. Afterwards
`cmake --install DEST/build` installs the same files as `cmake --install BUILD`.
"""
import os
import re
import shutil
import sys


def main():
    build, source, dest = (os.path.realpath(p) for p in sys.argv[1:4])
    roots = {build: os.path.join(dest, "build"), source: os.path.join(dest, "source")}
    # The build tree usually lies inside the source tree: the longer prefix first.
    order = sorted(roots, key=len, reverse=True)
    prefix = re.compile("(" + "|".join(re.escape(r) for r in order) + ")(?=/|\"|$)")

    def moved(path):
        for root in order:
            if path == root or path.startswith(root + "/"):
                return roots[root] + path[len(root):]
        return None

    scripts = []
    for folder, dirs, files in os.walk(build):
        dirs.sort()
        if "cmake_install.cmake" in files:
            scripts.append(os.path.join(folder, "cmake_install.cmake"))
    if not scripts:
        sys.exit(f"no cmake_install.cmake under {build}")

    copied = 0
    for script in scripts:
        with open(script, encoding="utf-8") as f:
            text = f.read()
        for named in re.findall(r'"([^"]*)"', text):
            target = moved(named)
            if target and os.path.isfile(named) and not os.path.exists(target):
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(named, target)
                copied += 1
        out = moved(script)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, "w", encoding="utf-8") as f:
            f.write(prefix.sub(lambda m: roots[m.group(1)], text))
    print(f"{len(scripts)} install scripts and {copied} files copied to {dest}")


if __name__ == "__main__":
    main()
