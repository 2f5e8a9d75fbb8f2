#!/usr/bin/env bash
# Renders assets/icon.svg into assets/icon.png (512 x 512 RGBA) and assets/orvane.ico (16, 24, 32,
# 48, 64, 128 and 256 px, 32-bit; the 256 px entry PNG-compressed, the others 32-bit DIBs with an
# AND mask, as Windows expects). Needs librsvg2-bin and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
rsvg-convert -w 512 -h 512 assets/icon.svg -o assets/icon.png
for s in 16 24 32 48 64 128 256; do rsvg-convert -w $s -h $s assets/icon.svg -o "$tmp/$s.png"; done
/usr/bin/python3 - "$tmp" assets/orvane.ico <<'PY'
import struct, sys, zlib

def read_png_rgba(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    pos, idat, w = 8, b'', 0
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and ctype == 6 and interlace == 0
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw, stride, rows, prev = zlib.decompress(idat), w * 4, [], bytearray(w * 4)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line)); prev = line
    return w, h, rows, data

def dib(w, h, rows):
    header = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b''.join(bytes(b for px in range(w) for b in (r[px*4+2], r[px*4+1], r[px*4], r[px*4+3]))
                      for r in reversed(rows))
    mask_stride = ((w + 31) // 32) * 4
    mask = b''
    for r in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(w):
            if r[x * 4 + 3] == 0: bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + colour + mask

tmp, out = sys.argv[1], sys.argv[2]
entries = []
for s in (16, 24, 32, 48, 64, 128, 256):
    w, h, rows, png = read_png_rgba(f'{tmp}/{s}.png')
    entries.append((s, png if s == 256 else dib(w, h, rows)))
blob = struct.pack('<HHH', 0, 1, len(entries))
offset = 6 + 16 * len(entries)
for s, payload in entries:
    blob += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(payload), offset)
    offset += len(payload)
blob += b''.join(p for _, p in entries)
open(out, 'wb').write(blob)
PY
ls -l assets/icon.png assets/orvane.ico
