#!/usr/bin/env bash
# Regenerates samples/: a small folder of our own pictures, one or more per supported format, all
# drawn here from code (no outside pictures). Needs python3-pil (Debian).
set -euo pipefail
cd "$(dirname "$0")/.."
dpkg-query -W -f='${Status}' python3-pil 2>/dev/null | grep -q "install ok installed" || {
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends python3-pil
}
mkdir -p samples
/usr/bin/python3 - <<'PY'
import gzip, io, math
from PIL import Image, ImageDraw

def landscape(w, h, hue_shift=0):
    """A small synthetic scene: sky gradient, sun, two hills."""
    img = Image.new('RGB', (w, h))
    px = img.load()
    for y in range(h):
        t = y / max(1, h - 1)
        for x in range(w):
            px[x, y] = (int(90 + 120 * t) % 256, int(150 + 80 * t) % 256, (235 - hue_shift) % 256)
    d = ImageDraw.Draw(img)
    d.ellipse((w * 0.68, h * 0.12, w * 0.82, h * 0.12 + w * 0.14), fill=(255, 190, 60))
    d.polygon([(0, h), (w * 0.35, h * 0.45), (w * 0.7, h)], fill=(40, 140, 90))
    d.polygon([(w * 0.4, h), (w * 0.7, h * 0.55), (w, h * 0.8), (w, h)], fill=(50, 165, 105))
    return img

# JPEG stored sideways with EXIF Orientation 6 (rotate 90 CW to view): shown upright, 600 x 800.
upright = landscape(600, 800)
d = ImageDraw.Draw(upright)
d.rectangle((20, 20, 140, 80), fill=(200, 30, 30))  # red mark at the top left when upright
stored = upright.transpose(Image.Transpose.ROTATE_90)  # 800 x 600 on disk
exif = Image.Exif(); exif[0x0112] = 6
stored.save('samples/01-风景-orientation6.jpg', quality=90, exif=exif.tobytes())

# PNG with a soft alpha edge (a disc fading out).
disc = Image.new('RGBA', (512, 512), (0, 0, 0, 0))
dp = disc.load()
for y in range(512):
    for x in range(512):
        r = math.hypot(x - 256, y - 256)
        a = max(0, min(255, int((240 - r) * 4)))
        dp[x, y] = (255, 120 + (x * 100) // 512, 40, a)
disc.save('samples/02-alpha-disc.png')

# Animated GIF: 12 frames, 100 ms each, endless loop; a dot circling on a dark tile.
frames = []
for i in range(12):
    f = Image.new('RGB', (240, 240), (30, 34, 48))
    g = ImageDraw.Draw(f)
    ang = 2 * math.pi * i / 12
    cx, cy = 120 + 80 * math.cos(ang), 120 + 80 * math.sin(ang)
    g.ellipse((cx - 22, cy - 22, cx + 22, cy + 22), fill=(90 + i * 12, 200, 255 - i * 10))
    g.text((96, 112), 'GIF', fill=(230, 230, 230))
    frames.append(f.convert('P', palette=Image.Palette.ADAPTIVE, colors=64))
frames[0].save('samples/03-spinner.gif', save_all=True, append_images=frames[1:], duration=100,
               loop=0, disposal=1)

# ICO with 16, 32, 48 and 256 px entries.
icon = landscape(256, 256, 40).convert('RGBA')
icon.save('samples/04-icon.ico', sizes=[(16, 16), (32, 32), (48, 48), (256, 256)])

# WebP (lossy), TIFF (LZW), BMP (24-bit).
landscape(960, 540, 20).save('samples/05-dusk.webp', quality=85)
landscape(800, 500, 60).save('samples/06-hills.tif', compression='tiff_lzw')
landscape(640, 400, 90).save('samples/07-valley.bmp')

# SVG and its gzip-compressed twin.
svg = '''<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" viewBox="0 0 400 300">
  <defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#2f6bff"/><stop offset="1" stop-color="#7a3cf0"/></linearGradient></defs>
  <rect width="400" height="300" rx="24" fill="url(#g)"/>
  <circle cx="300" cy="90" r="40" fill="#ffb938"/>
  <path d="M0 300 L140 140 L220 230 L270 180 L400 300 Z" fill="#2ea36b"/>
  <text x="24" y="56" font-family="DejaVu Sans, sans-serif" font-size="32" fill="#ffffff">SVG</text>
</svg>
'''
open('samples/08-vector.svg', 'w', encoding='utf-8').write(svg)
with open('samples/09-vector-compressed.svg', 'wb') as f:
    f.write(gzip.compress(svg.replace('SVG<', 'SVGZ<').encode('utf-8'), mtime=0))
PY
cat > samples/README.md <<'TXT'
# Samples

Our own pictures, drawn from code by `scripts/make-samples.sh` (Pillow), one or more per format.
`scripts/run.sh` opens this folder when it is given no path.

| File | Format | How it was made |
|---|---|---|
| 01-风景-orientation6.jpg | JPEG, EXIF Orientation 6 | a 600 x 800 scene with a red mark top left, stored rotated to 800 x 600 with Orientation 6, so it shows upright |
| 02-alpha-disc.png | PNG RGBA | a 512 x 512 disc whose alpha fades out over its edge |
| 03-spinner.gif | animated GIF | 12 frames of 240 x 240, 100 ms each, endless loop |
| 04-icon.ico | ICO | 16, 32, 48 and 256 px entries of a scene |
| 05-dusk.webp | WebP (lossy) | a 960 x 540 scene, quality 85 |
| 06-hills.tif | TIFF (LZW) | an 800 x 500 scene |
| 07-valley.bmp | BMP (24-bit) | a 640 x 400 scene |
| 08-vector.svg | SVG | 400 x 300 document with a gradient, shapes and text |
| 09-vector-compressed.svg | SVG, gzip-compressed | the same document gzip-compressed, under the .svg extension (so the folder shows it) |
TXT
ls -l samples
