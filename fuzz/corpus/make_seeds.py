#!/usr/bin/env python3
"""Writes the seeds of png_decode_fuzz and quarl_svg_fuzz: one small input per form the readers
take (PNG colour types, bit depths, interlacing, transparency, chunk orders and faults; each SVG
element and path command). Run from anywhere; it rewrites the files it owns, named gen_*."""
import pathlib
import struct
import zlib

here = pathlib.Path(__file__).resolve().parent


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
W, H = 5, 3
PALETTE = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 20, 30, 40])


def scanlines(kind, depth, w, h, filt):
    bits = CHANNELS[kind] * depth
    row_bytes = (w * bits + 7) // 8
    out = b""
    for y in range(h):
        row = bytes(((x * 37 + y * 91) & 0xFF) for x in range(row_bytes))
        if kind == 3:
            row = bytes(b & {1: 0xFF, 2: 0xFF, 4: 0x33, 8: 0x03}[depth] for b in row)  # in the palette
        out += bytes([(filt + y) % 5]) + row
    return out


def adam7(kind, depth, w, h):
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    out = b""
    for x0, y0, dx, dy in passes:
        pw = max(0, (w - x0 + dx - 1) // dx)
        ph = max(0, (h - y0 + dy - 1) // dy)
        if pw and ph:
            out += scanlines(kind, depth, pw, ph, 1)
    return out


def png(kind, depth, interlace=0, trns=False, extra_before=(), extra_after=(), split=1, w=W, h=H):
    ihdr = struct.pack(">IIBBBBB", w, h, depth, kind, 0, 0, interlace)
    raw = adam7(kind, depth, w, h) if interlace else scanlines(kind, depth, w, h, 0)
    data = zlib.compress(raw, 9)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    for c in extra_before:
        out += c
    if kind == 3:
        out += chunk(b"PLTE", PALETTE[: 3 * min(4, 1 << depth)])
    if trns:
        if kind == 0:
            out += chunk(b"tRNS", struct.pack(">H", 1))
        elif kind == 2:
            out += chunk(b"tRNS", struct.pack(">HHH", 1, 2, 3))
        elif kind == 3:
            out += chunk(b"tRNS", bytes([0, 128]))
    step = (len(data) + split - 1) // split
    for i in range(0, len(data), step):
        out += chunk(b"IDAT", data[i:i + step])
    for c in extra_after:
        out += c
    return out + chunk(b"IEND", b"")


def pngs():
    seeds = {}
    for kind, depths in DEPTHS.items():
        for depth in depths:
            for interlace in (0, 1):
                seeds[f"t{kind}_d{depth}{'_adam7' if interlace else ''}"] = png(kind, depth, interlace)
            if kind in (0, 2, 3):
                seeds[f"t{kind}_d{depth}_trns"] = png(kind, depth, trns=True)
    text = chunk(b"tEXt", b"Comment\x00seed")
    gama = chunk(b"gAMA", struct.pack(">I", 45455))
    srgb = chunk(b"sRGB", b"\x00")
    phys = chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1))
    bkgd = chunk(b"bKGD", struct.pack(">HHH", 1, 2, 3))
    seeds["ancillary_before"] = png(2, 8, extra_before=(gama, srgb, phys, text))
    seeds["ancillary_after"] = png(6, 8, extra_after=(text, phys))
    seeds["bkgd_palette_order"] = png(3, 8, extra_before=(gama,), extra_after=(text,))
    seeds["rgb_bkgd"] = png(2, 16, extra_before=(bkgd,))
    seeds["idat_split"] = png(6, 16, split=4)
    seeds["idat_split_adam7"] = png(0, 4, interlace=1, split=3)
    seeds["one_pixel"] = png(4, 8, w=1, h=1)
    seeds["tall_adam7"] = png(2, 8, interlace=1, w=1, h=9)
    good = png(6, 8)
    seeds["no_iend"] = good[:-12]
    seeds["truncated_idat"] = good[: len(good) // 2]
    bad_crc = bytearray(good)
    bad_crc[29] ^= 0xFF  # IHDR's CRC
    seeds["bad_ihdr_crc"] = bytes(bad_crc)
    seeds["zero_width"] = png(0, 8, w=0, h=3)
    seeds["palette_missing"] = good[:33] + png(3, 8)[33:].replace(
        chunk(b"PLTE", PALETTE), b"")
    seeds["bad_depth"] = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 3, 2, 0, 0, 0))
    seeds["not_png"] = b"GIF89a\x01\x00\x01\x00"
    return seeds


SVG_HEAD = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="16" height="12" viewBox="0 0 16 12">'
# No <text>: its fonts load fontconfig, whose process-wide caches the leak checker reports, and
# no entities, which leak inside libxml2; both are the libraries', not the reader's.
SVG_ELEMENTS = {
    "rect": '<rect x="1" y="1" width="8" height="6" rx="2" fill="#c33"/>',
    "circle": '<circle cx="8" cy="6" r="4" fill="blue" stroke="black" stroke-width="0.5"/>',
    "ellipse": '<ellipse cx="8" cy="6" rx="6" ry="3" fill-opacity="0.5"/>',
    "line": '<line x1="0" y1="0" x2="16" y2="12" stroke="red" stroke-linecap="round"/>',
    "polyline": '<polyline points="1,1 5,10 9,2 15,11" fill="none" stroke="green" stroke-dasharray="2 1"/>',
    "polygon": '<polygon points="8,1 15,11 1,11" fill="orange" fill-rule="evenodd"/>',
    "group_transform": '<g transform="translate(2 1) rotate(15) scale(0.8) skewX(5)" opacity="0.7"><rect width="6" height="6"/></g>',
    "defs_use": '<defs><circle id="c" r="2"/></defs><use xlink:href="#c" x="4" y="4"/><use href="#c" x="10" y="6"/>',
    "linear_gradient": '<defs><linearGradient id="g" x1="0" x2="1" gradientTransform="rotate(20)"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue" stop-opacity="0.3"/></linearGradient></defs><rect width="16" height="12" fill="url(#g)"/>',
    "radial_gradient": '<defs><radialGradient id="r" cx="0.5" cy="0.5" r="0.5" fx="0.3" spreadMethod="reflect"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#000"/></radialGradient></defs><circle cx="8" cy="6" r="5" fill="url(#r)"/>',
    "pattern": '<defs><pattern id="p" width="4" height="4" patternUnits="userSpaceOnUse"><rect width="2" height="2" fill="teal"/></pattern></defs><rect width="16" height="12" fill="url(#p)"/>',
    "clip_mask": '<defs><clipPath id="k"><circle cx="8" cy="6" r="4"/></clipPath><mask id="m"><rect width="16" height="12" fill="white" fill-opacity="0.5"/></mask></defs><rect width="16" height="12" clip-path="url(#k)" mask="url(#m)"/>',
    "filter": '<defs><filter id="f"><feGaussianBlur stdDeviation="1"/><feOffset dx="1" dy="1"/></filter></defs><rect x="3" y="3" width="8" height="5" filter="url(#f)"/>',
    "marker": '<defs><marker id="a" markerWidth="3" markerHeight="3" refX="1" refY="1" orient="auto"><path d="M0,0 L2,1 L0,2z"/></marker></defs><path d="M1,1 L8,8 L15,2" stroke="black" fill="none" marker-end="url(#a)" marker-mid="url(#a)"/>',
    "image_data": '<image width="2" height="2" href="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg=="/>',
    "symbol_switch": '<symbol id="s" viewBox="0 0 2 2"><rect width="1" height="1"/></symbol><use href="#s" width="8" height="8"/><switch><rect width="3" height="3" systemLanguage="en"/><circle r="2"/></switch>',
    "style_css": '<style>.a{fill:purple;stroke:#0f0}rect{stroke-width:2}</style><rect class="a" x="2" y="2" width="5" height="5" style="fill-opacity:.6"/>',
    "nested_svg": '<svg x="4" y="2" width="8" height="8" viewBox="0 0 1 1" preserveAspectRatio="xMidYMid slice"><circle cx=".5" cy=".5" r=".5"/></svg>',
    "a_link": '<a href="#x"><rect width="4" height="4" fill="currentColor" color="navy"/></a>',
}
PATH_COMMANDS = {
    "M_L_H_V_Z": "M1 1 L15 1 H10 V11 Z",
    "relative_m_l_h_v_z": "m1 1 l4 0 h3 v5 z m2 2 l1 1z",
    "C_S": "M1 6 C3 0 5 12 8 6 S13 0 15 6",
    "relative_c_s": "m1 6 c2-6 4 6 7 0 s5-6 7 0",
    "Q_T": "M1 6 Q4 0 8 6 T15 6",
    "relative_q_t": "m1 6 q3-6 7 0 t7 0",
    "A_arcs": "M2 6 A4 3 30 1 0 14 6 A2 2 0 0 1 8 9",
    "relative_a": "m2 6 a4 3 -45 0 1 12 0 a.5 .5 0 1 1 -1 1",
    "implicit_repeats": "M1 1 2 2 3 1 4 2L5 5 6 6 7 5",
    "compact_numbers": "M.5.5l1e1-0.5.5.5-3,4.2E-1-1",
    "degenerate_arc": "M4 4 A0 0 0 0 0 8 8 A5 5 0 0 0 4 4",
    "bad_path": "M1 1 L 2 Q Z x 3e",
}


def svgs():
    seeds = {}
    for name, body in SVG_ELEMENTS.items():
        seeds[f"el_{name}"] = SVG_HEAD + body + "</svg>"
    for name, d in PATH_COMMANDS.items():
        seeds[f"path_{name}"] = SVG_HEAD + f'<path d="{d}" fill="#345" stroke="red"/></svg>'
    seeds["no_size_viewbox_only"] = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 2"><rect width="4" height="1"/></svg>'
    seeds["percent_size"] = '<svg xmlns="http://www.w3.org/2000/svg" width="100%" height="50%"><rect width="4" height="1"/></svg>'
    seeds["units_em_mm"] = '<svg xmlns="http://www.w3.org/2000/svg" width="2em" height="3mm"><rect width="4" height="1"/></svg>'
    seeds["no_size"] = '<svg xmlns="http://www.w3.org/2000/svg"><rect width="4" height="1"/></svg>'
    seeds["zero_size"] = '<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0"/>'
    seeds["huge_size"] = '<svg xmlns="http://www.w3.org/2000/svg" width="1e30" height="2"/>'
    seeds["not_xml"] = "<svg <<<"
    return seeds


def write(target, seeds, size_bytes):
    folder = here / target
    folder.mkdir(exist_ok=True)
    for old in folder.glob("gen_*"):
        old.unlink()
    for i, (name, data) in enumerate(sorted(seeds.items())):
        if isinstance(data, str):
            data = data.encode()
        # The SVG target reads its first byte as the requested size (0 is the document's own).
        prefix = bytes([size_bytes[i % len(size_bytes)]]) if size_bytes else b""
        (folder / f"gen_{name}").write_bytes(prefix + data)


write("png_decode_fuzz", pngs(), None)
write("quarl_svg_fuzz", svgs(), [0, 16, 24, 1, 96])
