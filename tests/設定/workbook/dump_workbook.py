#!/usr/bin/python3
"""Dumps a legacy Excel workbook as JSON, read by xlrd with formatting info.

The tests compare the export against this independent reader. What xlrd does
not decode (the stored active sheet and the cursor) is read from the raw
records of the Workbook stream through xlrd's own compound-file reader.
"""
import json
import struct
import sys

import xlrd
from xlrd import compdoc


def window_records(path):
    with open(path, "rb") as f:
        data = f.read()
    doc = compdoc.CompDoc(data)
    stream = doc.get_named_stream("Workbook")
    pos = 0
    active = None
    selections = []  # (sheet number, row, col, first_row, last_row, first_col, last_col)
    substream = -1
    depth = 0
    while pos + 4 <= len(stream):
        sid, size = struct.unpack_from("<HH", stream, pos)
        body = stream[pos + 4:pos + 4 + size]
        pos += 4 + size
        if sid == 0x0809:
            if depth == 0:
                substream += 1
            depth += 1
        elif sid == 0x000A:
            depth -= 1
        elif sid == 0x003D and substream == 0 and active is None:
            active = struct.unpack_from("<H", body, 10)[0]
        elif sid == 0x001D and depth == 1 and substream > 0:
            pane, row, col, _, _, r1, r2, c1, c2 = struct.unpack_from("<BHHHHHHBB", body, 0)
            selections.append({"sheet": substream - 1, "pane": pane, "row": row, "col": col,
                               "range": [r1, r2, c1, c2]})
    return active, selections


def dump(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    active, selections = window_records(path)
    out = {"sheets": [], "active": active, "selections": selections}
    for sheet in book.sheets():
        s = {
            "name": sheet.name,
            "selected": sheet.sheet_selected,
            "shown": sheet.sheet_visible,
            "merges": [list(m) for m in sheet.merged_cells],
            "widths": {str(c): info.width for c, info in sheet.colinfo_map.items()},
            "cells": {},
        }
        for r in range(sheet.nrows):
            for c in range(sheet.row_len(r)):
                cell = sheet.cell(r, c)
                xf = book.xf_list[sheet.cell_xf_index(r, c)]
                b = xf.border
                entry = {
                    "type": cell.ctype,
                    "value": cell.value,
                    "format": book.format_map[xf.format_key].format_str,
                    "align": xf.alignment.hor_align,
                    "fill": xf.background.pattern_colour_index if xf.background.fill_pattern == 1 else None,
                    "font_colour": book.font_list[xf.font_index].colour_index,
                    "borders": [b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style],
                }
                s["cells"]["%d,%d" % (r, c)] = entry
        out["sheets"].append(s)
    return out


if __name__ == "__main__":
    json.dump(dump(sys.argv[1]), sys.stdout, ensure_ascii=False)
