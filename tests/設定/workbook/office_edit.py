#!/usr/bin/python3
"""Drives a headless LibreOffice through Python-UNO, as a user would the workbook.

  office_edit.py PROFILE_DIR edit FILE   add a sheet, type values outside the
                                         schedule's content areas, save as .xls
  office_edit.py PROFILE_DIR view FILE   print the sheet names, the active sheet
                                         and the selected range as JSON
  office_edit.py PROFILE_DIR hold FILE SECONDS
                                         keep FILE open (and locked) for a while,
                                         printing "open" once it is

The office runs with its own profile folder and talks over a local pipe only.
"""
import json
import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def start_office(profile):
    pipe = "zetrin_test_%d" % os.getpid()
    office = subprocess.Popen([
        "soffice", "-env:UserInstallation=file://" + os.path.abspath(profile),
        "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
        "--accept=pipe,name=%s;urp;" % pipe,
    ], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.time() + 90
    while True:
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except Exception:
            if time.time() > deadline or office.poll() is not None:
                office.kill()
                raise SystemExit("LibreOffice did not start")
            time.sleep(0.3)
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    return office, desktop


def stop_office(office, desktop):
    try:
        desktop.terminate()
    except Exception:
        pass  # the bridge goes down with the office
    try:
        office.wait(timeout=60)
    except subprocess.TimeoutExpired:
        office.kill()


def load(desktop, path):
    url = uno.systemPathToFileUrl(os.path.abspath(path))
    doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True),))
    if doc is None:
        raise SystemExit("cannot load " + path)
    return doc, url


def edit(desktop, path):
    doc, url = load(desktop, path)
    sheets = doc.Sheets
    sheets.insertNewByName("メモ", sheets.Count)
    sheets.getByName("メモ").getCellByPosition(0, 0).String = "ユーザーのメモ"
    # Outside the content areas: column T of the timetable, column D of the dates.
    sheets.getByName("予定表").getCellByPosition(19, 4).String = "手書き"
    sheets.getByName("祝日不在設定日").getCellByPosition(3, 0).String = "備考"
    doc.storeToURL(url, (prop("FilterName", "MS Excel 97"), prop("Overwrite", True)))
    doc.close(True)


def view(desktop, path):
    doc, _ = load(desktop, path)
    controller = doc.CurrentController
    selection = controller.Selection.AbsoluteName if controller is not None else ""
    active = controller.ActiveSheet.Name if controller is not None else ""
    print(json.dumps({"sheets": list(doc.Sheets.ElementNames), "active": active, "selection": selection},
                     ensure_ascii=False))
    doc.close(True)


def hold(desktop, path, seconds):
    doc, _ = load(desktop, path)
    print("open", flush=True)
    time.sleep(seconds)
    doc.close(True)


def main():
    profile, command, path = sys.argv[1:4]
    office, desktop = start_office(profile)
    try:
        if command == "edit":
            edit(desktop, path)
        elif command == "view":
            view(desktop, path)
        elif command == "hold":
            hold(desktop, path, float(sys.argv[4]))
        else:
            raise SystemExit("unknown command " + command)
    finally:
        stop_office(office, desktop)


if __name__ == "__main__":
    main()
