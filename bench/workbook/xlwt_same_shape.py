#!/usr/bin/python3
"""Writes a workbook shaped like the full schedule export with python3-xlwt.

xlwt_same_shape.py OUT_FILE REPEAT: writes the file REPEAT times and prints the
milliseconds of each write (building the workbook and saving it), one a line.
"""
import sys
import time

import xlwt


def style(fill=None, borders=None, align=None, fmt=None, red=False):
    s = xlwt.XFStyle()
    if fill is not None:
        p = xlwt.Pattern()
        p.pattern = xlwt.Pattern.SOLID_PATTERN
        p.pattern_fore_colour = fill
        s.pattern = p
    if borders is not None:
        b = xlwt.Borders()
        b.left, b.right, b.top, b.bottom = borders
        s.borders = b
    if align is not None:
        a = xlwt.Alignment()
        a.horz = align
        s.alignment = a
    if fmt is not None:
        s.num_format_str = fmt
    if red:
        f = xlwt.Font()
        f.colour_index = 0x0A
        s.font = f
    return s


def write(path):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("予定表", cell_overwrite_ok=True)
    dates = wb.add_sheet("祝日不在設定日")
    thin = (1, 1, 1, 1)
    ws.write_merge(0, 0, 0, 17, "Zetrin 予定表", style(0x2A, thin, 2))
    heads = ["月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日", "日曜日", "祝日", "不在"]
    fills = [0x29] * 5 + [0x2D] * 3 + [0x2B]
    for d, h in enumerate(heads):
        ws.write_merge(1, 1, 2 * d, 2 * d + 1, h, style(fills[d], thin, 2))
        ws.col(2 * d).width = 2336
        ws.col(2 * d + 1).width = 3232
    body = style(align=1, fmt="h:mm")
    for r in range(2, 1000):
        for c in range(18):
            ws.write(r, c, None, body)
    entries = 46
    last = 2 * entries + 2
    cells = {}
    for d in range(9):
        for k in range(entries):
            cells[(3 + 2 * k, 2 * d)] = ((8 * 60 + k * 10) / 1440.0, 1)
            cells[(3 + 2 * k, 2 * d + 1)] = ("起動" if k % 3 == 0 else "プログラム%d" % (k % 20), None)
    for d in range(9):
        for r in range(2, last + 1):
            for side in (0, 1):
                c = 2 * d + side
                b = (1 if side == 0 else 7, 1 if side == 1 else 7, 1 if r == 2 else 7, 1 if r == last else 7)
                value, _ = cells.get((r, c), (None, None))
                ws.write(r, c, value, style(borders=b, align=1, fmt="h:mm", red=(r % 4 == 1 and side == 0)))
    dcol = style(align=2, fmt="yyyy/m/d(aaa)")
    dates.col(0).width = dates.col(1).width = 5280
    dates.write(0, 0, "祝日設定日", style(0x2D, thin, 2))
    dates.write(0, 1, "不在設定日", style(0x2B, thin, 2))
    for i in range(20):
        dates.write(1 + i, 0, 46000 + i, dcol)
        dates.write(1 + i, 1, 46100 + i, dcol)
    wb.save(path)


if __name__ == "__main__":
    path, repeat = sys.argv[1], int(sys.argv[2])
    for _ in range(repeat):
        t0 = time.perf_counter()
        write(path)
        print("%.3f" % ((time.perf_counter() - t0) * 1000))
