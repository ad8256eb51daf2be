#!/usr/bin/python3
"""Instructions per call of functions, from a callgrind output file.

callgrind_per_call.py OUT_FILE PATTERN...: for each function whose name matches a
pattern (a regular expression), sums the inclusive instruction counts and the
calls that every caller recorded, and prints calls, instructions and their ratio.
Counts are deterministic, so this shows a change that a timing cannot separate
from the machine's noise.
"""
import re
import sys


def per_call(path, patterns):
    names = {}  # "(id)" -> name, as callgrind compresses repeated names
    totals = {}  # name -> [calls, inclusive Ir]
    pending = None  # the callee named by the last cfn= line
    expect_cost = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if expect_cost is not None:
                fields = line.split()
                if len(fields) >= 2:
                    entry = totals.setdefault(expect_cost[0], [0, 0])
                    entry[0] += expect_cost[1]
                    entry[1] += int(fields[1])
                expect_cost = None
                continue
            m = re.match(r"fn=(\(\d+\)) (.*)$", line)
            if m:
                names[m.group(1)] = m.group(2)
            if line.startswith("cfn="):
                m = re.match(r"cfn=(\(\d+\))(?: (.*))?$", line)
                if m:
                    if m.group(2):
                        names[m.group(1)] = m.group(2)
                    pending = names.get(m.group(1), m.group(1))
                else:
                    pending = line[4:]
            elif line.startswith("calls=") and pending is not None:
                calls = int(line[6:].split()[0])
                expect_cost = (pending, calls)
    for pattern in patterns:
        rx = re.compile(pattern)
        for name, (calls, ir) in sorted(totals.items()):
            if rx.search(name) and calls:
                print("%-60s calls %6d  Ir %12d  per call %10.0f" % (name[:60], calls, ir, ir / calls))


if __name__ == "__main__":
    per_call(sys.argv[1], sys.argv[2:])
