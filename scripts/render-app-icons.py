#!/usr/bin/env python3
"""Renders the application mark (web/public/quorvel-mark.svg: a rounded teal square, a light ring
and an amber stroke) as PNG icons for the desktop entry: resources/icons/<N>x<N>.png.
Standard library only; run it again when the mark changes."""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZES = (32, 48, 64, 128, 256)
SAMPLES = 4  # per axis, for smooth edges


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def inside_rounded_rect(x, y):
    # viewBox 64: rect 2..62 with corner radius 14
    if not (2 <= x <= 62 and 2 <= y <= 62):
        return False
    cx = min(max(x, 16), 48)
    cy = min(max(y, 16), 48)
    return (x - cx) ** 2 + (y - cy) ** 2 <= 14 ** 2


def on_segment(x, y, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= half_width ** 2


def colour_at(x, y):
    """RGBA of the mark at viewBox point (x, y)."""
    if on_segment(x, y, 38, 38, 49, 49, 3):
        return (0xF5, 0x9E, 0x0B, 255)
    if not inside_rounded_rect(x, y):
        return (0, 0, 0, 0)
    if abs(math.hypot(x - 30, y - 30) - 14) <= 3:
        return (0xF0, 0xFD, 0xFA, 255)
    return mix((0x2D, 0xD4, 0xBF), (0x0F, 0x76, 0x6E), (x + y) / 128) + (255,)


def render(size):
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * 64 / size
                    y = (py + (sy + 0.5) / SAMPLES) * 64 / size
                    r, g, b, a = colour_at(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (SAMPLES * SAMPLES)
            if acc[3]:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)])
            else:
                row += bytes(4)
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources" / "icons")
    out.mkdir(parents=True, exist_ok=True)
    for size in SIZES:
        (out / f"{size}x{size}.png").write_bytes(render(size))


if __name__ == "__main__":
    main()
