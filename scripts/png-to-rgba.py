#!/usr/bin/env python3
"""Writes a C++ source holding the pixels of an 8-bit RGBA PNG as raw RGBA bytes (row by row,
top first): the window icon the application context carries.
    png-to-rgba.py <icon.png> <output.cpp> <C++ name>
Standard library only (zlib and the PNG row filters)."""
import struct
import sys
import zlib


def decode_rgba(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise SystemExit("the icon must be an 8-bit RGBA PNG without interlacing")
    raw, stride, bpp = zlib.decompress(idat), width * 4, 4
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, b"".join(rows)


def main():
    source, output, name = sys.argv[1:4]
    with open(source, "rb") as f:
        width, height, pixels = decode_rgba(f.read())
    body = ",\n".join(
        "  " + ", ".join(str(b) for b in pixels[i:i + 16]) for i in range(0, len(pixels), 16))
    with open(output, "w") as f:
        f.write(f"// Generated from {source.rsplit('/', 1)[-1]} by scripts/png-to-rgba.py; do not edit.\n")
        f.write("#include <cstdint>\n\nnamespace quorvel::config {\n\n")
        f.write(f"extern const std::uint8_t {name}[{len(pixels)}];\n")
        f.write(f"const std::uint8_t {name}[{len(pixels)}] = {{\n{body}}};\n\n}}  // namespace quorvel::config\n")


if __name__ == "__main__":
    main()
