#!/usr/bin/python3
"""PNG files made and read with nothing but zlib and struct, to check the server's own PNG code.

    png_peer.py cases DIR     writes one PNG per case (every colour type and bit depth, palettes,
                              tRNS, Adam7, every filter type) as DIR/<name>.png, the RGBA pixels
                              it must decode to as DIR/<name>.rgba, and prints the case names
    png_peer.py read FILE OUT inflates and unfilters an 8-bit RGB or RGBA PNG, writes its pixels
                              to OUT and prints {"width", "height", "colorType", "chunks",
                              "filters"} as JSON
    png_peer.py pixels FILE [X,Y ...]
                              reads an 8-bit RGB or RGBA PNG and prints {"width", "height",
                              "colorType", "pixels": ["#RRGGBBAA" per point]} as JSON
"""

import json
import random
import struct
import sys
import zlib

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prior, bpp):
    out = bytearray()
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prior[i] if prior else 0
        c = prior[i - bpp] if prior and i >= bpp else 0
        predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out.append((x - predictor) & 0xff)
    return bytes([kind]) + bytes(out)


def pack_row(samples, depth):
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def encode(width, height, colour, depth, pixels, interlace, extra=b""):
    """pixels[y][x] is a tuple of samples; rows use filter types 0-4 in turn."""
    channels = CHANNELS[colour]
    bpp = max(1, channels * depth // 8)
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    raw, turn = bytearray(), 0
    for x0, y0, dx, dy in passes:
        xs, ys = range(x0, width, dx), range(y0, height, dy)
        if not xs or not ys:
            continue
        prior = None
        for y in ys:
            row = pack_row([s for x in xs for s in pixels[y][x]], depth)
            raw += filter_row(turn % 5, row, prior, bpp)
            turn += 1
            prior = row
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlace else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def to8(sample, depth):
    if depth == 16:
        return sample >> 8
    return sample * 255 // ((1 << depth) - 1)


def case(rng, width, height, colour, depth, interlace=False, trns=None, palette_size=None):
    """A PNG and its expected RGBA. trns: True picks a transparent colour (or palette alphas)."""
    top = (1 << depth) - 1
    extra = b""
    if colour == 3:
        size = palette_size or (1 << depth)
        palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(size)]
        extra += chunk(b"PLTE", bytes(v for entry in palette for v in entry))
        alphas = [rng.randrange(256) for _ in range(max(1, size // 2))] if trns else []
        if trns:
            extra += chunk(b"tRNS", bytes(alphas))
        pixels = [[(rng.randrange(size),) for _ in range(width)] for _ in range(height)]
        expected = bytearray()
        for row in pixels:
            for (i,) in row:
                expected += bytes(palette[i]) + bytes([alphas[i] if i < len(alphas) else 255])
        return encode(width, height, colour, depth, pixels, interlace, extra), bytes(expected)

    channels = CHANNELS[colour]
    pixels = [[tuple(rng.randrange(top + 1) for _ in range(channels)) for _ in range(width)]
              for _ in range(height)]
    key = None
    if trns and colour in (0, 2):
        key = pixels[0][0]  # at least one pixel is the transparent colour
        pixels[height - 1][width - 1] = key
        extra += chunk(b"tRNS", b"".join(struct.pack(">H", s) for s in key))
    expected = bytearray()
    for row in pixels:
        for p in row:
            if colour == 0:
                g = to8(p[0], depth)
                rgba = [g, g, g, 0 if p == key else 255]
            elif colour == 2:
                rgba = [to8(s, depth) for s in p] + [0 if p == key else 255]
            elif colour == 4:
                g = to8(p[0], depth)
                rgba = [g, g, g, to8(p[1], depth)]
            else:
                rgba = [to8(s, depth) for s in p]
            expected += bytes(rgba)
    return encode(width, height, colour, depth, pixels, interlace, extra), bytes(expected)


def cases(folder):
    rng = random.Random(7)
    table = []
    for depth in (1, 2, 4, 8, 16):
        table.append((f"grey{depth}", dict(colour=0, depth=depth)))
    for depth in (1, 2, 4, 8):
        table.append((f"palette{depth}", dict(colour=3, depth=depth)))
    for depth in (8, 16):
        table += [(f"rgb{depth}", dict(colour=2, depth=depth)),
                  (f"grey_alpha{depth}", dict(colour=4, depth=depth)),
                  (f"rgba{depth}", dict(colour=6, depth=depth)),
                  (f"rgb{depth}_trns", dict(colour=2, depth=depth, trns=True))]
    table += [("grey2_trns", dict(colour=0, depth=2, trns=True)),
              ("grey16_trns", dict(colour=0, depth=16, trns=True)),
              ("palette8_trns_short", dict(colour=3, depth=8, trns=True, palette_size=200)),
              ("palette4_small", dict(colour=3, depth=4, palette_size=5)),
              ("adam7_grey1", dict(colour=0, depth=1, interlace=True)),
              ("adam7_palette4_trns", dict(colour=3, depth=4, interlace=True, trns=True)),
              ("adam7_rgba16", dict(colour=6, depth=16, interlace=True)),
              ("adam7_rgb8", dict(colour=2, depth=8, interlace=True))]
    names = []
    for name, options in table:
        for width, height, suffix in ((13, 7, ""), (1, 1, "_1x1"), (3, 9, "_3x9")):
            png, rgba = case(rng, width, height, **options)
            with open(f"{folder}/{name}{suffix}.png", "wb") as f:
                f.write(png)
            with open(f"{folder}/{name}{suffix}.rgba", "wb") as f:
                f.write(rgba)
            names.append(name + suffix)
    print("\n".join(names))


def decode(path):
    """The chunk names, header and unfiltered rows of an 8-bit RGB or RGBA PNG without interlace."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    at, chunks, idat = 8, [], b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 4:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert crc == zlib.crc32(body), "crc of " + kind.decode()
        chunks.append(kind.decode())
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body[4:])
            assert depth == 8 and colour in (2, 6) and interlace == 0, "not 8-bit RGB(A) without interlace"
        elif kind == b"IDAT":
            idat += body[4:]
        at += 12 + length
    channels = CHANNELS[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    assert len(raw) == height * (stride + 1), "image data length"
    rows, filters, prior = [], [], bytes(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        filters.append(kind)
        for i in range(stride):
            a = row[i - channels] if i >= channels else 0
            b = prior[i]
            c = prior[i - channels] if i >= channels else 0
            row[i] = (row[i] + [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]) & 0xff
        rows.append(bytes(row))
        prior = rows[-1]
    return dict(width=width, height=height, colour=colour, channels=channels, rows=rows,
                chunks=chunks, filters=filters)


def read(path, out):
    png = decode(path)
    open(out, "wb").write(b"".join(png["rows"]))
    print(json.dumps({"width": png["width"], "height": png["height"], "colorType": png["colour"],
                      "chunks": png["chunks"], "filters": sorted(set(png["filters"]))}))


def pixels(path, points):
    png = decode(path)
    n, found = png["channels"], []
    for point in points:
        x, y = (int(v) for v in point.split(","))
        p = png["rows"][y][x * n:(x + 1) * n]
        found.append("#%02X%02X%02X%02X" % (p[0], p[1], p[2], p[3] if n == 4 else 255))
    print(json.dumps({"width": png["width"], "height": png["height"], "colorType": png["colour"],
                      "pixels": found}))


if __name__ == "__main__":
    if sys.argv[1] == "cases":
        cases(sys.argv[2])
    elif sys.argv[1] == "pixels":
        pixels(sys.argv[2], sys.argv[3:])
    else:
        read(sys.argv[2], sys.argv[3])
