"""Decodes a PNG with the standard library alone, independently of the harness's encoder.

Usage: png_pixels.py FILE [X,Y ...]
Prints one JSON object: {"width", "height", "colorType", "pixels": ["#RRGGBBAA" per point]}.
Handles 8-bit RGBA and RGB images, non-interlaced, with every filter type.
"""
import json
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            raise ValueError("bad CRC in " + kind.decode())
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, color, _, _, interlace = header
    if depth != 8 or color not in (2, 6) or interlace != 0:
        raise ValueError("unsupported PNG layout")
    channels = 4 if color == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 0xFF
        rows.append(line)
        prev = line
    return width, height, color, channels, rows


def main():
    with open(sys.argv[1], "rb") as f:
        width, height, color, channels, rows = decode(f.read())
    pixels = []
    for point in sys.argv[2:]:
        x, y = (int(v) for v in point.split(","))
        p = rows[y][x * channels:(x + 1) * channels]
        alpha = p[3] if channels == 4 else 255
        pixels.append("#%02X%02X%02X%02X" % (p[0], p[1], p[2], alpha))
    print(json.dumps({"width": width, "height": height, "colorType": color, "pixels": pixels}))


main()
