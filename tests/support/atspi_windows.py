#!/usr/bin/env python3
"""Prints the showing windows of one application as a screen reader finds them
over AT-SPI, one line a window and one line a control, tab-separated:
  window  ROLE  NAME  DESCRIPTION
  control ROLE  NAME  FOCUSABLE(0|1)
Usage: atspi_windows.py APPLICATION-NAME. Exits 2 when the application is not
on the accessibility bus."""
import sys

import pyatspi


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def main():
    wanted = sys.argv[1]
    found = False
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != wanted:
            continue
        found = True
        for window in app:
            if window is None or not window.getState().contains(pyatspi.STATE_SHOWING):
                continue
            print("window\t%s\t%s\t%s" % (window.getRoleName(), clean(window.name),
                                          clean(window.description)))
            stack = [window]
            while stack:
                node = stack.pop()
                for child in node:
                    if child is None:
                        continue
                    state = child.getState()
                    if not state.contains(pyatspi.STATE_SHOWING):
                        continue
                    focusable = int(state.contains(pyatspi.STATE_FOCUSABLE)
                                    and state.contains(pyatspi.STATE_ENABLED))
                    print("control\t%s\t%s\t%d" % (child.getRoleName(), clean(child.name), focusable))
                    # A list's rows are its content, not controls of the window.
                    if child.getRole() not in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE):
                        stack.append(child)
    sys.exit(0 if found else 2)


if __name__ == "__main__":
    main()
