#!/usr/bin/env python3
"""The table of bench/svg-realworld.sh from its results:

    svg_realworld.py RESULTS.tsv OUT-DIR > table.md

Each line of RESULTS.tsv: package, file, id, the first line of orvane-probe's answer on Linux and
on Windows ("frame W H ... HASH" or "error TEXT"); OUT-DIR/ID/{linux,windows}/frame-0000.png are
the rasters. Two rasters are compared composited on white: the mean difference of the colour
channels, in 1/255 steps.
"""
import collections
import struct
import sys
import zlib


def load_png(path):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA or RGB PNG."""
    data = open(path, "rb").read()
    at, idat = 8, b""
    while at < len(data):
        size = struct.unpack(">I", data[at:at + 4])[0]
        kind = data[at + 4:at + 8]
        if kind == b"IHDR":
            width, height, _, colour = struct.unpack(">IIBB", data[at + 8:at + 18])
        elif kind == b"IDAT":
            idat += data[at + 8:at + 8 + size]
        at += 12 + size
    raw = zlib.decompress(idat)
    bpp = 4 if colour == 6 else 3
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        if bpp == 3:
            line = bytearray(b"".join(bytes(line[i:i + 3]) + b"\xff" for i in range(0, stride, 3)))
        rows.append(line)
        prev = line if bpp == 4 else bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    return width, height, rows


def mean_difference_on_white(a, b):
    wa, ha, ra = a
    wb, hb, rb = b
    if (wa, ha) != (wb, hb):
        return None
    total = 0
    for row_a, row_b in zip(ra, rb):
        for i in range(0, len(row_a), 4):
            for c in range(3):
                # Straight alpha over white.
                va = (row_a[i + c] * row_a[i + 3] + 255 * (255 - row_a[i + 3])) / 255
                vb = (row_b[i + c] * row_b[i + 3] + 255 * (255 - row_b[i + 3])) / 255
                total += abs(va - vb)
    return total / (wa * ha * 3)


def main():
    results, out = sys.argv[1], sys.argv[2]
    per = collections.OrderedDict()
    for line in open(results, encoding="utf-8"):
        package, name, ident, linux, windows = line.rstrip("\n").split("\t")
        row = per.setdefault(package, collections.Counter())
        row["files"] += 1
        lk, wk = linux.split(" ", 1)[0], windows.split(" ", 1)[0]
        row["linux " + lk] += 1
        row["windows " + wk] += 1
        if lk == "frame" and wk == "frame":
            if linux.split()[-1] == windows.split()[-1]:
                row["identical"] += 1
                row["close"] += 1
                continue
            diff = mean_difference_on_white(load_png(f"{out}/{ident}/linux/frame-0000.png"),
                                            load_png(f"{out}/{ident}/windows/frame-0000.png"))
            if diff is None:
                row["wrong"] += 1
                print(f"<!-- {package} {name}: sizes differ -->")
            elif diff <= 2:
                row["close"] += 1
            elif diff > 10:
                row["wrong"] += 1
                print(f"<!-- {package} {name}: mean difference {diff:.1f}/255 -->")
            else:
                row["between"] += 1
                print(f"<!-- {package} {name}: mean difference {diff:.1f}/255 -->")
        elif lk != wk:
            print(f"<!-- {package} {name}: Linux {linux} / Windows {windows} -->")
    total = collections.Counter()
    for row in per.values():
        total.update(row)
    print()
    print("| Set | files | Linux: drawn / text | Windows: drawn / text "
          "| pixel-identical | within 2/255 on white | over 10/255 |")
    print("|---|---|---|---|---|---|---|")
    for name, row in list(per.items()) + [("all", total)]:
        print(f"| {name} | {row['files']} | {row['linux frame']} / {row['linux error']} "
              f"| {row['windows frame']} / {row['windows error']} | {row['identical']} "
              f"| {row['close']} | {row['wrong']} |")


if __name__ == "__main__":
    main()
