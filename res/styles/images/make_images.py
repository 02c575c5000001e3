#!/usr/bin/env python3
"""Draws the theme's small images (arrows, check mark) as PNGs.

Run from anywhere: python3 make_images.py. Standard library only; shapes are
supersampled for smooth edges."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 8  # supersampling per axis


def png(path, w, h, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * w * 4:(y + 1) * w * 4]) for y in range(h))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx, ay + t * dy
    return ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5


def draw(path, w, h, color, lines, width):
    """Stroked polyline(s) with round caps, coverage from supersampling."""
    out = []
    for y in range(h):
        for x in range(w):
            hit = 0
            for sy in range(SS):
                for sx in range(SS):
                    px = x + (sx + 0.5) / SS
                    py = y + (sy + 0.5) / SS
                    if any(seg_dist(px, py, *seg) <= width / 2 for seg in lines):
                        hit += 1
            a = round(255 * hit / (SS * SS))
            out += [color[0], color[1], color[2], a]
    png(os.path.join(HERE, path), w, h, out)


def chevron(up):
    # 10 x 6 chevron, stroke 1.6 px
    if up:
        return [(1.2, 4.8, 5.0, 1.2), (5.0, 1.2, 8.8, 4.8)]
    return [(1.2, 1.2, 5.0, 4.8), (5.0, 4.8, 8.8, 1.2)]


GREY = (0x5B, 0x68, 0x78)
LIGHT = (0xB5, 0xBD, 0xC8)
WHITE = (0xFF, 0xFF, 0xFF)

draw("arrow_down.png", 10, 6, GREY, chevron(False), 1.6)
draw("arrow_up.png", 10, 6, GREY, chevron(True), 1.6)
draw("arrow_down_disabled.png", 10, 6, LIGHT, chevron(False), 1.6)
draw("arrow_up_disabled.png", 10, 6, LIGHT, chevron(True), 1.6)
draw("check.png", 12, 12, WHITE, [(2.5, 6.3, 5.0, 8.8), (5.0, 8.8, 9.6, 3.2)], 1.8)
