#!/usr/bin/env python3
"""Draws the shapes of the scale-2 application of app_cairo_test.cpp with cairo (the system's
libcairo through ctypes) in sRGB-encoded colours, as a window blending in sRGB shows them.

Writes width x height pixels to standard output, each as R, G, B, A bytes (straight; every pixel
is opaque) followed by one byte that is 1 where a shape's outline passes within 1.5 device pixels
(anti-aliasing and filtering may differ there) and 0 elsewhere."""

import ctypes
import math
import sys

SCALE = 2
WIDTH, HEIGHT = 64 * SCALE, 48 * SCALE

cairo = ctypes.CDLL("libcairo.so.2")
P = ctypes.c_void_p
D = ctypes.c_double
I = ctypes.c_int
for name, restype, args in [
    ("cairo_image_surface_create", P, [I, I, I]),
    ("cairo_image_surface_get_data", P, [P]),
    ("cairo_image_surface_get_stride", I, [P]),
    ("cairo_surface_flush", None, [P]),
    ("cairo_surface_destroy", None, [P]),
    ("cairo_create", P, [P]),
    ("cairo_destroy", None, [P]),
    ("cairo_set_source_rgba", None, [P, D, D, D, D]),
    ("cairo_set_antialias", None, [P, I]),
    ("cairo_new_path", None, [P]),
    ("cairo_new_sub_path", None, [P]),
    ("cairo_close_path", None, [P]),
    ("cairo_arc", None, [P, D, D, D, D, D]),
    ("cairo_rectangle", None, [P, D, D, D, D]),
    ("cairo_fill", None, [P]),
    ("cairo_stroke", None, [P]),
    ("cairo_set_line_width", None, [P, D]),
    ("cairo_paint", None, [P]),
    ("cairo_paint_with_alpha", None, [P, D]),
    ("cairo_clip", None, [P]),
    ("cairo_save", None, [P]),
    ("cairo_restore", None, [P]),
    ("cairo_push_group", None, [P]),
    ("cairo_pop_group_to_source", None, [P]),
]:
    f = getattr(cairo, name)
    f.restype = restype
    f.argtypes = args

FORMAT_ARGB32, FORMAT_A8 = 0, 2


def encode(v):
    """Linear light to sRGB."""
    v = min(max(v, 0.0), 1.0)
    return 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055


def source(cr, rgba, alpha=1.0):
    r, g, b, a = rgba
    cairo.cairo_set_source_rgba(cr, encode(r), encode(g), encode(b), a * alpha)


def rounded(cr, x, y, w, h, r):
    """A rounded rectangle in points, as device pixels."""
    x, y, w, h, r = (v * SCALE for v in (x, y, w, h, r))
    cairo.cairo_new_sub_path(cr)
    cairo.cairo_arc(cr, x + w - r, y + r, r, -math.pi / 2, 0)
    cairo.cairo_arc(cr, x + w - r, y + h - r, r, 0, math.pi / 2)
    cairo.cairo_arc(cr, x + r, y + h - r, r, math.pi / 2, math.pi)
    cairo.cairo_arc(cr, x + r, y + r, r, math.pi, 3 * math.pi / 2)
    cairo.cairo_close_path(cr)


WHITE = (1, 1, 1, 1)
CARD, INK = (0.2, 0.4, 0.8, 1), (0.1, 0.1, 0.1, 1)
RED, BLUE = (0.8, 0.1, 0.1, 1), (0.1, 0.2, 0.9, 1)
GREEN, ORANGE = (0.1, 0.7, 0.2, 1), (0.9, 0.5, 0.1, 1)
PICTURE = (243, 203, 89)  # the picture's bytes, sRGB-encoded already

# The outlines of every shape, in points: rounded rectangles (x, y, w, h, r).
OUTLINES = [
    (4, 4, 24, 16, 4), (5, 5, 22, 14, 3),  # the card and the inside of its border
    (32, 4, 18, 16, 0), (42, 4, 18, 16, 0),  # the group's two boxes
    (4, 24, 28, 20, 6), (4, 24, 28, 10, 0),  # the scroller and its two bands' meeting
    (36, 26, 16, 16, 0),  # the picture
]


def fill(cr, rgba, *box):
    source(cr, rgba)
    rounded(cr, *box)
    cairo.cairo_fill(cr)


def draw(cr):
    source(cr, WHITE)
    cairo.cairo_paint(cr)
    # A bordered card with rounded corners: the border's colour, the fill inside it.
    fill(cr, INK, 4, 4, 24, 16, 4)
    fill(cr, CARD, 5, 5, 22, 14, 3)
    # A group at half opacity: its overlapping boxes composed first, then shown at 0.5.
    cairo.cairo_push_group(cr)
    fill(cr, RED, 32, 4, 18, 16, 0)
    fill(cr, BLUE, 42, 4, 18, 16, 0)
    cairo.cairo_pop_group_to_source(cr)
    cairo.cairo_paint_with_alpha(cr, 0.5)
    # A scroller clipped to its rounded box, scrolled down 10 points over two bands of 20.
    cairo.cairo_save(cr)
    rounded(cr, 4, 24, 28, 20, 6)
    cairo.cairo_clip(cr)
    fill(cr, GREEN, 4, 24 - 10, 28, 20, 0)
    fill(cr, ORANGE, 4, 24 + 10, 28, 20, 0)
    cairo.cairo_restore(cr)
    # A picture of one colour filling its box.
    cairo.cairo_set_source_rgba(cr, *(v / 255 for v in PICTURE), 1)
    rounded(cr, 36, 26, 16, 16, 0)
    cairo.cairo_fill(cr)


def pixels(surface, channels):
    cairo.cairo_surface_flush(surface)
    stride = cairo.cairo_image_surface_get_stride(surface)
    data = ctypes.string_at(cairo.cairo_image_surface_get_data(surface), stride * HEIGHT)
    return [data[y * stride:y * stride + WIDTH * channels] for y in range(HEIGHT)]


def main():
    image = cairo.cairo_image_surface_create(FORMAT_ARGB32, WIDTH, HEIGHT)
    cr = cairo.cairo_create(image)
    draw(cr)
    cairo.cairo_destroy(cr)
    edges = cairo.cairo_image_surface_create(FORMAT_A8, WIDTH, HEIGHT)
    cr = cairo.cairo_create(edges)
    cairo.cairo_set_source_rgba(cr, 0, 0, 0, 1)
    cairo.cairo_set_line_width(cr, 3)
    for outline in OUTLINES:
        rounded(cr, *outline)
        cairo.cairo_stroke(cr)
    cairo.cairo_destroy(cr)
    out = bytearray()
    for row, mask in zip(pixels(image, 4), pixels(edges, 1)):
        for x in range(WIDTH):
            b, g, r, a = row[x * 4:x * 4 + 4]  # premultiplied, little-endian ARGB
            un = (lambda v: round(v * 255 / a)) if a else (lambda v: 0)
            out += bytes((un(r), un(g), un(b), a, 1 if mask[x] else 0))
    cairo.cairo_surface_destroy(image)
    cairo.cairo_surface_destroy(edges)
    sys.stdout.buffer.write(bytes(out))


if __name__ == "__main__":
    main()
