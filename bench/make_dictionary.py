#!/usr/bin/env python3
"""Writes a large dictionary for the benchmarks: the entries of BASE (a lem.voc, CR LF line
ends) repeated up to SIZE_MB megabytes and cut at a line end, then one last entry,
"Voltaro - ...", so that a query "Voltaro" hits in the very last line.

    make_dictionary.py BASE SIZE_MB OUTPUT"""
import sys


def main():
    base_path, size_mb, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    base = open(base_path, 'rb').read()
    last = b'Voltaro - the last entry, found at the very end\r\n'
    room = size_mb * 1000000 - len(last)
    chunk = base * max(1, (32 << 20) // len(base))
    with open(output, 'wb') as out:
        while room >= len(chunk):
            out.write(chunk)
            room -= len(chunk)
        rest = (base * (room // len(base) + 1))[:room]
        out.write(rest[:rest.rfind(b'\n') + 1])
        out.write(last)


if __name__ == '__main__':
    main()
