#!/usr/bin/python3
"""Writes the cells of one of our workbooks again with python3-xlwt.

xlwt_same_cells.py SOURCE_XLS OUT_FILE REPEAT: reads every cell of SOURCE (its
value and its format: alignment, lines, fill, number format, font colour), the
column widths and the merged areas with xlrd, once; then writes them all with
xlwt REPEAT times and prints the milliseconds of each write (building the
workbook, its formats and cells, and saving it), one a line. The cells are ours
one for one, so the two writers do the same work.
"""
import sys
import time

import xlrd
import xlwt


def read(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    formats = {}
    sheets = []
    for sheet in book.sheets():
        cells = []
        for r in range(sheet.nrows):
            for c in range(sheet.row_len(r)):
                cell = sheet.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                value = None if cell.ctype == xlrd.XL_CELL_BLANK else cell.value
                cells.append((r, c, value, cell.xf_index))
                formats[cell.xf_index] = None
        widths = {c: info.width for c, info in sheet.colinfo_map.items()}
        sheets.append((sheet.name, cells, widths, list(sheet.merged_cells)))
    for index in formats:
        xf = book.xf_list[index]
        font = book.font_list[xf.font_index]
        formats[index] = {
            "horz": xf.alignment.hor_align,
            "lines": (xf.border.left_line_style, xf.border.right_line_style,
                      xf.border.top_line_style, xf.border.bottom_line_style),
            "fill": xf.background.pattern_colour_index if xf.background.fill_pattern else None,
            "number": book.format_map[xf.format_key].format_str,
            "font": (font.name, font.height, font.colour_index),
        }
    return formats, sheets


def style(f):
    s = xlwt.XFStyle()
    s.alignment.horz = f["horz"]
    s.borders.left, s.borders.right, s.borders.top, s.borders.bottom = f["lines"]
    if f["fill"] is not None:
        s.pattern.pattern = xlwt.Pattern.SOLID_PATTERN
        s.pattern.pattern_fore_colour = f["fill"]
    s.num_format_str = f["number"]
    s.font.name, s.font.height, s.font.colour_index = f["font"]
    return s


def write(formats, sheets, path):
    wb = xlwt.Workbook(encoding="utf-8")
    styles = {index: style(f) for index, f in formats.items()}
    for name, cells, widths, merges in sheets:
        ws = wb.add_sheet(name, cell_overwrite_ok=True)
        for c, width in widths.items():
            ws.col(c).width = width
        for r1, r2, c1, c2 in merges:
            ws.merge(r1, r2 - 1, c1, c2 - 1)
        for r, c, value, xf in cells:
            ws.write(r, c, value, styles[xf])
    wb.save(path)


if __name__ == "__main__":
    source, out, repeat = sys.argv[1], sys.argv[2], int(sys.argv[3])
    formats, sheets = read(source)
    for _ in range(repeat):
        t0 = time.perf_counter()
        write(formats, sheets, out)
        print("%.3f" % ((time.perf_counter() - t0) * 1000))
