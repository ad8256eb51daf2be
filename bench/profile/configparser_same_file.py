#!/usr/bin/python3
"""Parses a settings file with Python's configparser, for comparison with our load.

configparser_same_file.py FILE REPEAT: parses the file (CP932, read from disk
each time, as our load does) REPEAT times and prints the milliseconds of each
parse, one a line.
"""
import configparser
import sys
import time


def parse(path):
    parser = configparser.ConfigParser(interpolation=None)
    with open(path, encoding="cp932") as f:
        parser.read_file(f)
    return parser


if __name__ == "__main__":
    path, repeat = sys.argv[1], int(sys.argv[2])
    for _ in range(repeat):
        t0 = time.perf_counter()
        parse(path)
        print("%.4f" % ((time.perf_counter() - t0) * 1000))
