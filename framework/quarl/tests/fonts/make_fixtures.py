"""Makes the text tests' fixture fonts: tiny TrueType faces with the tables no packaged font has.

usage: make_fixtures.py OUT_DIR
"""
import os
import struct
import sys
import zlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables import otTables
from fontTools.ttLib.tables.sbixGlyph import Glyph as SbixGlyph
from fontTools.ttLib.tables.sbixStrike import Strike
from fontTools.ttLib.tables._t_r_a_k import TrackData, TrackTableEntry


def base(family, style="Regular", weight=400, typographic=None):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "A"])
    fb.setupCharacterMap({0x41: "A"})
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((500, 700))
    pen.lineTo((900, 0))
    pen.closePath()
    glyph = pen.glyph()
    fb.setupGlyf({".notdef": TTGlyphPen(None).glyph(), "A": glyph})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "A": (1000, 100)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    names = {"familyName": family, "styleName": style}
    if typographic:
        names["typographicFamily"] = typographic
    fb.setupNameTable(names)
    fb.setupOS2(usWeightClass=weight, sTypoAscender=800, sTypoDescender=-200)
    fb.setupPost()
    return fb


def add_trak(fb, tracks, sizes):
    trak = newTable("trak")
    trak.version = 1.0
    trak.format = 0
    data = TrackData()
    for value, per_size in tracks:
        data[value] = TrackTableEntry(values=dict(zip(sizes, per_size)), nameIndex=256)
    trak.horizData = data
    trak.vertData = TrackData()
    fb.font["trak"] = trak


def add_stat(fb):
    fb.setupStat([{"tag": "wght", "name": "Weight", "values": [{"value": 400, "name": "Regular"}]}])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    sizes = [9.0, 12.0, 17.0, 24.0]

    fb = base("Trak Three")
    add_trak(fb, [(-1.0, [30, 20, 10, 0]), (0.0, [40, 12, -3, -25]), (1.0, [90, 80, 70, 60])], sizes)
    add_stat(fb)
    fb.save(os.path.join(out, "trak-three.ttf"))

    fb = base("Trak Pair")
    add_trak(fb, [(-1.0, [30, 20, 10, 0]), (1.0, [50, 40, -10, -20])], sizes)
    add_stat(fb)
    fb.save(os.path.join(out, "trak-pair.ttf"))

    fb = base("Trak Positive")
    add_trak(fb, [(0.5, [7, 6, 5, 4]), (1.0, [70, 60, 50, 40])], sizes)
    add_stat(fb)
    fb.save(os.path.join(out, "trak-positive.ttf"))

    fb = base("Trak No Stat")
    add_trak(fb, [(0.0, [40, 12, -3, -25])], sizes)
    fb.save(os.path.join(out, "trak-nostat.ttf"))

    # A weight axis, a visible width axis and a hidden axis that the named instances move.
    fb = base("Hidden Axes")
    axes = [("wght", 100, 400, 900, "Weight"), ("wdth", 75, 100, 100, "Width"),
            ("HIDE", 0, 10, 100, "Hidden")]
    instances = [
        {"location": {"wght": 400, "wdth": 100, "HIDE": 10}, "stylename": "Regular"},
        {"location": {"wght": 500, "wdth": 100, "HIDE": 30}, "stylename": "Medium"},
        {"location": {"wght": 600, "wdth": 100, "HIDE": 50}, "stylename": "SemiBold"},
        {"location": {"wght": 600, "wdth": 75, "HIDE": 90}, "stylename": "Condensed SemiBold"},
        {"location": {"wght": 500, "wdth": 100, "HIDE": 99}, "stylename": "Medium Again"},
    ]
    fb.setupFvar(axes, instances)
    fb.font["fvar"].axes[2].flags = 1
    add_stat(fb)
    fb.save(os.path.join(out, "hidden-axes.ttf"))

    # Hidden axes that stay at their defaults.
    fb = base("Hidden Still")
    fb.setupFvar([("wght", 100, 400, 900, "Weight"), ("HIDE", 0, 10, 100, "Hidden")],
                 [{"location": {"wght": 400, "HIDE": 10}, "stylename": "Regular"},
                  {"location": {"wght": 700, "HIDE": 10}, "stylename": "Bold"}])
    fb.font["fvar"].axes[1].flags = 1
    fb.save(os.path.join(out, "hidden-still.ttf"))

    # No weight axis.
    fb = base("No Weight")
    fb.setupFvar([("wdth", 75, 100, 100, "Width"), ("HIDE", 0, 10, 100, "Hidden")],
                 [{"location": {"wdth": 100, "HIDE": 20}, "stylename": "Regular"}])
    fb.font["fvar"].axes[1].flags = 1
    fb.save(os.path.join(out, "no-weight.ttf"))

    # No strikeout position or size.
    fb = base("Strike Free")
    fb.font["OS/2"].yStrikeoutPosition = 0
    fb.font["OS/2"].yStrikeoutSize = 0
    fb.save(os.path.join(out, "strike-free.ttf"))

    # Faces named for the CJK preference tables.
    for i, name in enumerate(["Hiragino Sans GB", "Noto Sans CJK KR", "PingFang SC",
                              "Some Han Font", "Hiragino Sans", "Source Han Sans HC",
                              "PingFang TC"]):
        base(name).save(os.path.join(out, f"cjk-{i}.ttf"))

    # A typographic family (name ID 16) beside the legacy family name.
    base("Fixture Wide Bold", "Bold", 700, typographic="Fixture Wide").save(
        os.path.join(out, "typographic.ttf"))


    # Faces for the autohinter: "o" 1100 and "X" 1500 units high at 2048 units per em.
    for file, ps, symbol in [("sfns-text.ttf", ".SFNSText", False), ("helvetica.ttf", "Helvetica", False),
                             ("helvetica-bold.ttf", "Helvetica-Bold", False),
                             ("hint-symbol.ttf", "HintSymbol", True)]:
        hint_face(ps, symbol).save(os.path.join(out, file))
    hint_face("HintCff", False, cff=True).save(os.path.join(out, "hint-cff.otf"))

    # Colour layers: "A" is a red square under a blue bar drawn in the foreground colour's place
    # (palette index 0xFFFF).
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "A", "square", "bar"])
    fb.setupCharacterMap({0x41: "A"})
    def rect(x0, y0, x1, y1):
        pen = TTGlyphPen(None)
        pen.moveTo((x0, y0)); pen.lineTo((x0, y1)); pen.lineTo((x1, y1)); pen.lineTo((x1, y0)); pen.closePath()
        return pen.glyph()
    fb.setupGlyf({".notdef": TTGlyphPen(None).glyph(), "A": rect(0, 0, 800, 800),
                  "square": rect(0, 0, 800, 800), "bar": rect(0, 300, 800, 500)})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "A": (800, 0), "square": (800, 0), "bar": (800, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Colour Layers", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200)
    fb.setupPost()
    fb.setupCOLR({"A": [("square", 0), ("bar", 0xFFFF)]})
    fb.setupCPAL([[(1.0, 0.0, 0.0, 1.0)]])
    fb.save(os.path.join(out, "colr-v0.ttf"))

    # Colour bitmap strikes at 16 (red) and 64 (blue) pixels per em, each image three quarters
    # of its strike, standing an eighth of it right of the origin and a sixteenth below the baseline.
    fb = square_face("Strikes")
    sbix = newTable("sbix")
    sbix.version, sbix.flags = 1, 1
    for ppem, colour in [(16, (255, 0, 0, 255)), (64, (0, 0, 255, 255))]:
        strike = Strike(ppem=ppem, resolution=72)
        side = ppem * 3 // 4
        strike.glyphs[".notdef"] = SbixGlyph(glyphName=".notdef")
        strike.glyphs["A"] = SbixGlyph(glyphName="A", graphicType="png ", originOffsetX=ppem // 8,
                                       originOffsetY=-(ppem // 16), imageData=solid_png(side, colour))
        sbix.strikes[ppem] = strike
    fb.font["sbix"] = sbix
    fb.save(os.path.join(out, "sbix.ttf"))

    # A paint graph (colour version 1), which is drawn from its outline.
    fb = square_face("Colour Paint")
    paint = {"Format": otTables.PaintFormat.PaintGlyph, "Glyph": "A",
             "Paint": {"Format": otTables.PaintFormat.PaintSolid, "PaletteIndex": 0, "Alpha": 1.0}}
    fb.setupCOLR({"A": paint}, version=1)
    fb.setupCPAL([[(1.0, 0.0, 0.0, 1.0)]])
    fb.save(os.path.join(out, "colr-v1.ttf"))


def square_face(family):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "A"])
    fb.setupCharacterMap({0x41: "A"})
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0)); pen.lineTo((0, 800)); pen.lineTo((800, 800)); pen.lineTo((800, 0)); pen.closePath()
    fb.setupGlyf({".notdef": TTGlyphPen(None).glyph(), "A": pen.glyph()})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "A": (800, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200)
    fb.setupPost()
    return fb


def solid_png(side, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgba) * side for _ in range(side))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def hint_face(ps_name, symbol, cff=False):
    fb = FontBuilder(2048, isTTF=not cff)
    order = [".notdef", "o", "X"]
    fb.setupGlyphOrder(order)
    base_cp = 0xF000 if symbol else 0
    fb.setupCharacterMap({base_cp + ord("o"): "o", base_cp + ord("X"): "X"})
    if symbol:
        for sub in fb.font["cmap"].tables:
            sub.platformID, sub.platEncID = 3, 0
        fb.font["cmap"].tables = [t for t in fb.font["cmap"].tables if t.platformID == 3][:1]
    boxes = {"o": (100, 0, 1000, 1100), "X": (50, 0, 1300, 1500)}
    pens = {}
    for name, (x0, y0, x1, y1) in boxes.items():
        pen = T2CharStringPen(1400, None) if cff else TTGlyphPen(None)
        pen.moveTo((x0, y0))
        pen.lineTo((x1, y0))
        pen.lineTo((x1, y1))
        pen.lineTo((x0, y1))
        pen.closePath()
        pens[name] = pen
    if cff:
        empty = T2CharStringPen(1000, None)
        charstrings = {".notdef": empty.getCharString(), **{n: p.getCharString() for n, p in pens.items()}}
        fb.setupCFF(ps_name, {"FullName": ps_name}, charstrings, {})
    else:
        fb.setupGlyf({".notdef": TTGlyphPen(None).glyph(), **{n: p.glyph() for n, p in pens.items()}})
    fb.setupHorizontalMetrics({".notdef": (1000, 0), "o": (1100, 100), "X": (1400, 50)})
    fb.setupHorizontalHeader(ascent=1900, descent=-500)
    fb.setupNameTable({"familyName": ps_name.lstrip("."), "styleName": "Regular", "psName": ps_name})
    fb.setupOS2(usWeightClass=400, sTypoAscender=1900, sTypoDescender=-500)
    fb.setupPost()
    return fb


if __name__ == "__main__":
    main()
