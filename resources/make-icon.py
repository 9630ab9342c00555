#!/usr/bin/env python3
"""Draws the program's icon: a 32 x 32 picture of 256 colours (an indexed PNG)
showing a small bar chart with a trend line on a rounded blue tile.
Run it from this folder to remake brovanta.png, brovanta.ico (the same
picture as a 256-colour Windows icon, for a Windows build) and brovanta.svg
(the same drawing as shapes, for desktops that scale the icon: menus, docks,
high-resolution screens)."""
import struct
import zlib

SIZE = 32
palette = [(0, 0, 0)] * 256
palette[0] = (255, 0, 255)          # transparent corners
palette[1] = (24, 70, 140)          # tile
palette[2] = (44, 110, 200)         # tile highlight
palette[3] = (255, 255, 255)        # axes
palette[4] = (255, 196, 40)         # bars
palette[5] = (120, 220, 120)        # trend line
palette[6] = (14, 40, 90)           # tile edge

pixels = [[0] * SIZE for _ in range(SIZE)]


def inside_tile(x, y, r=5):
    cx = min(max(x, r), SIZE - 1 - r)
    cy = min(max(y, r), SIZE - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


for y in range(SIZE):
    for x in range(SIZE):
        if inside_tile(x, y):
            edge = not inside_tile(x - 1, y) or not inside_tile(x + 1, y) \
                or not inside_tile(x, y - 1) or not inside_tile(x, y + 1)
            pixels[y][x] = 6 if edge else (2 if y < 12 else 1)

for y in range(6, 27):              # axes
    pixels[y][6] = 3
for x in range(6, 27):
    pixels[26][x] = 3

BARS = ((9, 6), (14, 11), (19, 8), (24, 15))   # left edge, height
for left, height in BARS:
    for y in range(26 - height, 26):
        for x in range(left, min(left + 3, 27)):
            pixels[y][x] = 4

trend = [(8, 20), (13, 14), (18, 16), (23, 9), (26, 7)]
for (x0, y0), (x1, y1) in zip(trend, trend[1:]):
    steps = max(abs(x1 - x0), abs(y1 - y0))
    for i in range(steps + 1):
        x = x0 + (x1 - x0) * i // steps
        y = y0 + (y1 - y0) * i // steps
        pixels[y][x] = 5


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


raw = b"".join(b"\x00" + bytes(row) for row in pixels)
png = b"\x89PNG\r\n\x1a\n"
png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 3, 0, 0, 0))
png += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
png += chunk(b"tRNS", b"\x00")      # palette entry 0 is transparent
png += chunk(b"IDAT", zlib.compress(raw, 9))
png += chunk(b"IEND", b"")
with open("brovanta.png", "wb") as f:
    f.write(png)

# The icon file: one 32 x 32 entry, an 8-bit palette bitmap with its mask.
xor = b"".join(bytes(row) for row in reversed(pixels))
mask_rows = []
for row in reversed(pixels):
    bits = 0
    for x, index in enumerate(row):
        if index == 0:
            bits |= 1 << (SIZE - 1 - x)
    mask_rows.append(struct.pack(">I", bits))
bitmap = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 8, 0, 0, 0, 0, 256, 0)
bitmap += b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
bitmap += xor + b"".join(mask_rows)
icon = struct.pack("<HHH", 0, 1, 1)
icon += struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 8, len(bitmap), 6 + 16)
with open("brovanta.ico", "wb") as f:
    f.write(icon + bitmap)

# The scalable icon: the same shapes on the same 32-unit grid, one unit per
# pixel of the small picture, so both look alike at 32 x 32.


def rgb(index):
    return "#%02x%02x%02x" % palette[index]


bars = "\n".join(
    f'  <rect x="{left}" y="{26 - height}" width="{min(3, 27 - left)}" height="{height}" fill="{rgb(4)}"/>'
    for left, height in BARS)
line = " ".join(f"{x + 0.5},{y + 0.5}" for x, y in trend)
svg = f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <title>Brovanta Site Monitor</title>
  <defs>
    <clipPath id="tile"><rect x="0" y="0" width="32" height="32" rx="5.5"/></clipPath>
  </defs>
  <g clip-path="url(#tile)">
    <rect x="0" y="0" width="32" height="32" fill="{rgb(1)}"/>
    <rect x="0" y="0" width="32" height="12" fill="{rgb(2)}"/>
  </g>
  <rect x="0.5" y="0.5" width="31" height="31" rx="5" fill="none" stroke="{rgb(6)}"/>
  <path d="M6.5 6V26.5H27" fill="none" stroke="{rgb(3)}"/>
{bars}
  <polyline points="{line}" fill="none" stroke="{rgb(5)}" stroke-linejoin="round" stroke-linecap="round"/>
</svg>
"""
with open("brovanta.svg", "w") as f:
    f.write(svg)
