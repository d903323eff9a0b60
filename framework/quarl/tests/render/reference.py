"""Reference rasteriser for the renderer's pixel tests.

Every shape a record describes (its box, inner box, clip edges and corners) is measured exactly:
the share of each pixel it covers, supersampled 16 x 16 wherever the shape's edge crosses the pixel
and read at the pixel centre elsewhere. The coverages are then combined per pixel as the draw
record's formulas say (a border over its background, a clip times a shape), and the records are
composited premultiplied source-over, per pixel as the GPU blends, in the frame's blend space.

Reads {"scenes": [...]} on standard input and writes for each scene, per pixel, r g b a as
little-endian f32 (the blended premultiplied colour, before the target's own encoding) followed
by the same count of f32 edge marks (1 where some shape's edge crosses the pixel)."""
import json
import struct
import sys

import numpy as np

N = 16
K = 1.52866483
# A sample lies at most this far from its pixel's centre; the distances below change by at most
# about one per pixel, so a pixel whose centre is further from a shape's edge is wholly on one side.
MARGIN = 1.0
# Pixels supersampled at once: few enough that the sample arrays stay below the size the
# allocator maps afresh (and faults in) for every array.
BLOCK = 16


def srgb_decode(v):
    v = np.asarray(v, dtype=np.float64)
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def srgb_encode(v):
    v = np.clip(v, 0.0, 1.0)
    return np.where(v <= 0.0031308, 12.92 * v, 1.055 * v ** (1 / 2.4) - 0.055)


def half_to_float(h):
    return struct.unpack("<e", struct.pack("<H", h))[0]


def clamp01(v):
    return np.clip(v, 0.0, 1.0)


def corner(px, py, r):
    return np.where(px > 0, np.where(py > 0, r[2], r[1]), np.where(py > 0, r[3], r[0]))


def sd_box(px, py, hx, hy, radii):
    """Signed distance to a rounded box centred at 0; negative radii are continuous corners."""
    r = corner(px, py, radii) if len(set(radii)) > 1 else np.full(np.shape(px), float(radii[0]))
    most = min(hx, hy)
    rc = np.minimum(np.abs(r), most)
    ax, ay = np.abs(px), np.abs(py)
    qx = ax - hx + rc
    qy = ay - hy + rc
    d = np.minimum(np.maximum(qx, qy), 0) + np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) - rc
    if min(radii) < 0:
        # continuous corners: the curve at e * poly(u) from (e, e) inside the corner
        at = r < 0
        e = K * rc[at]
        vx = e - (hx - ax[at])
        vy = e - (hy - ay[at])
        u = np.arctan2(vy, vx) * 4 / np.pi - 1
        u2 = u * u
        cont = np.hypot(vx, vy) - e * (1.14602295 + u2 * (-0.37573161 + u2 * (0.30796609 - 0.07724354 * u2)))
        beside = (vx <= 0) | (vy <= 0)
        d[at] = np.where(beside, np.maximum(ax[at] - hx, ay[at] - hy), cont)
    return d


class Pixels:
    """The pixels of one record's reach: their centres, their samples on demand, and the mark of
    the pixels some measured shape's edge crosses."""

    def __init__(self, x0, y0, x1, y1):
        self.shape = (y1 - y0, x1 - x0)
        self.cx, self.cy = np.meshgrid(np.arange(x0, x1) + 0.5, np.arange(y0, y1) + 0.5)
        self.edge = np.zeros(self.shape, dtype=bool)
        self.off = (np.arange(N) + 0.5) / N - 0.5

    def measure(self, dist, value, lo, hi, affine=False):
        """The mean over each pixel of value(dist(x, y)), where value changes only for distances
        between lo and hi. An affine value has the mean of its centre where the pixel lies within
        a straight part of the distance field: it is supersampled only near lo and hi."""
        d = dist(self.cx, self.cy)
        out = np.array(value(d), dtype=np.float64) * np.ones(self.shape)
        band = (d > lo - MARGIN) & (d < hi + MARGIN)
        self.edge |= band
        near = (np.abs(d - lo) < MARGIN) | (np.abs(d - hi) < MARGIN) if affine else band
        if not near.any():
            return out
        # in blocks, so that the sample arrays stay small and their memory is reused
        cx, cy = self.cx[near], self.cy[near]
        mean = np.empty(cx.shape)
        for a in range(0, len(cx), BLOCK):
            sx = cx[a:a + BLOCK, None, None] + self.off[None, None, :]
            sy = cy[a:a + BLOCK, None, None] + self.off[None, :, None]
            sx, sy = np.broadcast_arrays(sx, sy)
            v = np.array(value(dist(sx, sy)), dtype=np.float64) * np.ones(sx.shape)
            mean[a:a + BLOCK] = v.mean(axis=(1, 2))
        out[near] = mean
        return out

    def inside(self, dist):
        """The share of each pixel where dist < 0."""
        return self.measure(dist, lambda d: (d < 0).astype(np.float64), 0, 0)

    def soft(self, dist, s):
        """The edge coverage clamp01(0.5 - d / 2s) of a softened edge, or the exact share inside
        for the plain one-pixel edge."""
        if s <= 0.5:
            return self.inside(dist)
        return self.measure(dist, lambda d: clamp01(0.5 - d / (2 * s)), -s, s, affine=True)


def ramp(h, w):
    x = clamp01(h / abs(w))
    return x if w < 0 else x * x * (3 - 2 * x)


def clip_radii(word):
    if word == 0:
        return [0.0] * 4
    if (word & 0x60000000) != 0x60000000:
        return [struct.unpack("<f", struct.pack("<I", word))[0]] * 4
    unit = 2.0 if (word >> 28) & 1 else 0.5
    r = [((word >> s) & 127) * unit for s in (0, 7, 14, 21)]
    return [-x for x in r] if word >> 31 else r


def clip_cov(px, clip, fade):
    widths = [half_to_float(fade[0] & 0xFFFF), half_to_float(fade[0] >> 16),
              half_to_float(fade[1] & 0xFFFF), half_to_float(fade[1] >> 16)]
    offsets = [((fade[2] >> s) & 255) / 255 for s in (0, 8, 16, 24)]
    # distance outside each edge, as a function of the point
    outside = [lambda x, y: clip[0] - x, lambda x, y: clip[1] - y,
               lambda x, y: x - clip[2], lambda x, y: y - clip[3]]
    a = np.ones(px.shape)
    for dist, w, o in zip(outside, widths, offsets):
        hard = px.inside(dist)
        if w == 0 or o >= 1:
            a = a * hard
            continue
        start = o * abs(w)
        faded = px.measure(lambda x, y: dist(x, y) - start, lambda d: ramp(-d, w), -abs(w), 0)
        a = a * (faded if o == 0 else np.minimum(hard, faded))
    if fade[3]:
        hx = (clip[2] - clip[0]) / 2
        hy = (clip[3] - clip[1]) / 2
        radii = clip_radii(fade[3])
        a = a * px.inside(lambda x, y: sd_box(x - clip[0] - hx, y - clip[1] - hy, hx, hy, radii))
    return a


def reduced(r, w):
    return float(np.sign(r)) * max(abs(r) - w, 0)


def border_over(px, fill, edge, outer, inner, s, bw, opacity, shrink):
    """A border over its background, the background running under it to the outer edge; an
    opaque border round a rounded box pulls the background in by half its width. `edge` may
    differ per pixel."""
    cov = px.soft(outer, s)
    ring = np.maximum(cov - px.soft(inner, s), 0)
    edge = np.broadcast_to(edge, px.shape + (4,))
    hide = clamp01(edge[..., 3] / min(max(opacity, 1e-6), 1))
    under = cov
    if shrink and (hide > 0.999).any():
        pulled = px.soft(lambda x, y: outer(x, y) + bw / 2, s)
        under = np.where(hide > 0.999, pulled, cov)
    return ring[..., None] * edge + (under * (1 - hide * ring))[..., None] * fill


def rect_colour(rec, px):
    x, y, w, h = rec["rect"]
    radii = rec["radii"]
    fill = np.array(rec["fill"])
    bw, _, z, opacity = rec["params"]
    s = max(z, 0.5)
    hx, hy = w / 2, h / 2

    def outer(sx, sy):
        return sd_box(sx - x - hx, sy - y - hy, hx, hy, radii)

    if bw <= 0:
        return px.soft(outer, s)[..., None] * fill
    uv = rec["uv"]
    per_side = uv[2] >= 0 and any(v != 0 for v in uv)
    if per_side:
        top, right, bottom, left = uv
        ihx = max(hx - (right + left) / 2, 0)
        ihy = max(hy - (top + bottom) / 2, 0)
        icx, icy = x + hx + (left - right) / 2, y + hy + (top - bottom) / 2
        ir = [reduced(radii[0], max(top, left)), reduced(radii[1], max(top, right)),
              reduced(radii[2], max(bottom, right)), reduced(radii[3], max(bottom, left))]

        def inner(sx, sy):
            return sd_box(sx - icx, sy - icy, ihx, ihy, ir)
    else:
        def inner(sx, sy):
            return outer(sx, sy) + bw
    shrink = not per_side and any(r != 0 for r in radii)
    return border_over(px, fill, np.array(rec["border"]), outer, inner, s, bw, opacity, shrink)


def bilinear(texel, lx, ly):
    """Mixes the four texels around local texel coordinates (lx, ly) (texel centres at whole
    numbers), as texel(ix, iy) reads them."""
    bx, by = np.floor(lx), np.floor(ly)
    fx, fy = (lx - bx)[..., None], (ly - by)[..., None]
    bx, by = bx.astype(int), by.astype(int)
    top = texel(bx, by) * (1 - fx) + texel(bx + 1, by) * fx
    bottom = texel(bx, by + 1) * (1 - fx) + texel(bx + 1, by + 1) * fx
    return top * (1 - fy) + bottom * fy


def glyph_colour(rec, px, atlas):
    """Glyphs are read at the pixel centre: one texel, or four mixed where the quad is scaled or
    turned; a turned quad covers the pixels whose centres it contains."""
    x, y, w, h = rec["rect"]
    angle, _, _, exponent = rec["params"]
    u0, v0, uw, vh = rec["uv"]
    cx, cy = x + w / 2, y + h / 2
    c, s = np.cos(angle), np.sin(angle)
    # the pixel centre turned back into the quad
    qx = cx + (px.cx - cx) * c + (px.cy - cy) * s
    qy = cy - (px.cx - cx) * s + (px.cy - cy) * c
    inq = (qx >= x) & (qx < x + w) & (qy >= y) & (qy < y + h)
    if angle != 0:
        # which side of the quad's edge a centre lies on is the rasteriser's call
        rim = np.minimum(np.minimum(np.abs(qx - x), np.abs(qx - x - w)),
                         np.minimum(np.abs(qy - y), np.abs(qy - y - h)))
        px.edge |= rim < 1e-3
    if uw > 0 or angle != 0:
        span_x, span_y = (uw, vh) if uw > 0 else (w, h)

        def texel(ix, iy):
            return atlas[np.clip(iy, 0, atlas.shape[0] - 1), np.clip(ix, 0, atlas.shape[1] - 1)][..., None]
        cov = bilinear(texel, u0 + (qx - x) * span_x / w - 0.5, v0 + (qy - y) * span_y / h - 0.5)[..., 0]
    else:
        tx = np.clip(np.floor(u0 + qx - x).astype(int), 0, atlas.shape[1] - 1)
        ty = np.clip(np.floor(v0 + qy - y).astype(int), 0, atlas.shape[0] - 1)
        cov = atlas[ty, tx]
    cov = np.where(inq, cov ** exponent, 0)
    return cov[..., None] * np.array(rec["fill"])


def image_colour(rec, px, image, srgb_blend):
    """Image texels mixed at the pixel centre, kept inside the image's own texels, times the
    share of the pixel inside the rounded destination."""
    x, y, w, h = rec["rect"]
    u0, v0, uw, vh = rec["uv"]
    premul = rec["params"][2] > 0.5
    lo_x, lo_y = int(u0), int(v0)
    hi_x, hi_y = lo_x + int(uw) - 1, lo_y + int(vh) - 1

    def texel(ix, iy):
        t = image[np.clip(lo_y + iy, lo_y, hi_y), np.clip(lo_x + ix, lo_x, hi_x)]
        rgb = srgb_decode(t[..., :3])
        a = t[..., 3:4]
        if srgb_blend:
            lin = rgb / np.where(a > 0, a, 1) if premul else rgb
            col = np.concatenate([srgb_encode(lin) * a, a], axis=-1)
            return np.where(a > 0, col, 0)
        return np.concatenate([rgb if premul else rgb * a, a], axis=-1)

    col = bilinear(texel, (px.cx - x) * uw / w - 0.5, (px.cy - y) * vh / h - 0.5)
    hx, hy = w / 2, h / 2
    cov = px.inside(lambda sx, sy: sd_box(sx - x - hx, sy - y - hy, hx, hy, rec["radii"]))
    return col * rec["fill"][3] * cov[..., None]


def erf(x):
    """erf to within 1.5e-7."""
    a = np.abs(x)
    t = 1 / (1 + 0.3275911 * a)
    y = 1 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t
             + 0.254829592) * t * np.exp(-a * a)
    return np.sign(x) * y


def blurred_box(x, y, hx, hy, corner, sigma):
    """A box of half size (hx, hy) and corner radius `corner`, centred at 0, blurred by a Gaussian
    of standard deviation sigma, at the points (x, y): exact along x, integrated finely along y."""
    out = np.ones(np.shape(x))
    # far inside, every row the Gaussian reaches is whole: the value is 1 to within 1e-9
    far = (np.abs(x) <= hx - 7 * sigma) & (np.abs(y) <= hy - corner - 7 * sigma)
    flat_x, flat_y = x[~far], y[~far]
    flat_out = np.empty(flat_x.shape)
    rows = 96
    for a in range(0, len(flat_x), 64):
        px, py = flat_x[a:a + 64, None], flat_y[a:a + 64, None]
        lo = np.maximum(py - 6 * sigma, -hy)
        hi = np.minimum(py + 6 * sigma, hy)
        step = np.maximum(hi - lo, 0) / rows
        ys = lo + step * (np.arange(rows)[None, :] + 0.5)
        delta = np.minimum(hy - corner - np.abs(ys), 0)
        half_w = hx - corner + np.sqrt(np.maximum(corner * corner - delta * delta, 0))
        across = 0.5 * (erf((px + half_w) / (sigma * np.sqrt(2))) - erf((px - half_w) / (sigma * np.sqrt(2))))
        weight = np.exp(-(py - ys) ** 2 / (2 * sigma * sigma)) / (np.sqrt(2 * np.pi) * sigma)
        flat_out[a:a + 64] = (across * weight).sum(axis=1) * step[:, 0]
    out[~far] = flat_out
    return out


def shadow_colour(rec, px):
    x, y, w, h = rec["rect"]
    hx, hy = w / 2, h / 2
    sigma = max(rec["params"][2], 0.01)
    corner = min(abs(rec["radii"][0]), hx, hy)
    col = blurred_box(px.cx - x - hx, px.cy - y - hy, hx, hy, corner, sigma)[..., None] * np.array(rec["fill"])
    u0, v0, uw, vh = rec["uv"]
    if uw > 0:
        r = [rec["radii"][3]] * 4
        cx, cy = x + u0 + uw / 2, y + v0 + vh / 2
        clear = px.inside(lambda sx, sy: -sd_box(sx - cx, sy - cy, uw / 2, vh / 2, r))
        col = col * clear[..., None]
    return col


def inset_colour(rec, px):
    x, y, w, h = rec["rect"]
    hx, hy = w / 2, h / 2
    radii = rec["radii"]
    spread, _, sigma, _ = rec["params"]
    ihx, ihy = max(hx - spread, 0), max(hy - spread, 0)
    ox, oy = x + hx + rec["uv"][0], y + hy + rec["uv"][1]
    outer = px.inside(lambda sx, sy: sd_box(sx - x - hx, sy - y - hy, hx, hy, radii))
    if sigma < 0.3:
        ir = [reduced(r, spread) for r in radii]
        lit = px.inside(lambda sx, sy: sd_box(sx - ox, sy - oy, ihx, ihy, ir))
    else:
        corner = max(min(abs(radii[0]) - spread, ihx, ihy), 0)
        lit = blurred_box(px.cx - ox, px.cy - oy, ihx, ihy, corner, sigma)
    return (outer * (1 - clamp01(lit)))[..., None] * np.array(rec["fill"])


def gradient_colour(rec, px):
    x, y, w, h = rec["rect"]
    radii = rec["radii"]
    fill, border, bottom = np.array(rec["fill"]), np.array(rec["border"]), np.array(rec["uv"])
    bw, _, z, opacity = rec["params"]
    s = max(z, 0.5)
    hx, hy = w / 2, h / 2
    t = clamp01((px.cy - y) / max(h, 1))[..., None]

    def outer(sx, sy):
        return sd_box(sx - x - hx, sy - y - hy, hx, hy, radii)

    if bw <= 0:
        return px.soft(outer, s)[..., None] * (fill * (1 - t) + bottom * t)
    return border_over(px, fill, border * (1 - t) + bottom * t, outer,
                       lambda sx, sy: outer(sx, sy) + bw, s, bw, opacity, any(r != 0 for r in radii))


def segment_distance(sx, sy, a, b, w, round_caps):
    ax, ay = sx - a[0], sy - a[1]
    ex, ey = b[0] - a[0], b[1] - a[1]
    length = np.hypot(ex, ey)
    if length < 0.0001:
        return np.hypot(ax, ay) - w if round_caps else np.full(np.shape(sx), np.inf)
    dx, dy = ex / length, ey / length
    along = ax * dx + ay * dy
    if round_caps:
        t = np.clip(along, 0, length)
        return np.hypot(ax - dx * t, ay - dy * t) - w
    qx = np.abs(along - length / 2) - length / 2
    qy = np.abs(dx * ay - dy * ax) - w
    return np.minimum(np.maximum(qx, qy), 0) + np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))


def stroke_colour(rec, px):
    r = rec["radii"]
    hw, _, caps, _ = rec["params"]
    w = max(hw, 0.5)
    cov = px.inside(lambda sx, sy: segment_distance(sx, sy, r[:2], r[2:], w, caps > 0.5))
    return (cov * min(2 * hw, 1))[..., None] * np.array(rec["fill"])


def triangle_colour(rec, px):
    """Outline edges cover the exact share of the pixel on the triangle's side (outside their
    span, the centre's side); shared edges belong wholly to the triangle that owns the centre."""
    r, uv = rec["radii"], rec["uv"]
    pts = [np.array(r[:2]), np.array(r[2:]), np.array(uv[:2])]
    mask = int(rec["params"][0] + 0.5)
    cov = np.ones(px.shape)
    for k in range(3):
        a, b, c = pts[k], pts[(k + 1) % 3], pts[(k + 2) % 3]
        e = b - a
        n = np.array([-e[1], e[0]]) / max(np.hypot(*e), 1e-6)
        sign = 1.0 if np.dot(c - a, n) >= 0 else -1.0

        def dist(sx, sy, a=a, n=n, sign=sign):
            return -((sx - a[0]) * n[0] + (sy - a[1]) * n[1]) * sign
        if mask >> k & 1:
            t = ((px.cx - a[0]) * e[0] + (px.cy - a[1]) * e[1]) / max(np.dot(e, e), 1e-6)
            spanned = (t >= 0) & (t <= 1)
            cov = cov * np.where(spanned, px.inside(dist), dist(px.cx, px.cy) <= 0)
        else:
            lo, hi = (a, b) if (a[0] < b[0] or (a[0] == b[0] and a[1] < b[1])) else (b, a)
            side = (hi[0] - lo[0]) * (c[1] - lo[1]) - (hi[1] - lo[1]) * (c[0] - lo[0])
            v = (hi[0] - lo[0]) * (px.cy - lo[1]) - (hi[1] - lo[1]) * (px.cx - lo[0])
            cov = cov * np.where(v >= 0 if side > 0 else v < 0, 1.0, 0.0)
    return cov[..., None] * np.array(rec["fill"])


def ring_position(sx, sy, size, radii, bw):
    """The arc position along the centre line of the ring and its length (point from the box's
    top-left)."""
    w, h = size
    half = min(w, h) / 2
    rc = [max(min(abs(r), half) - bw / 2, 0) for r in radii]
    e = [r + bw / 2 for r in rc]
    arc = [r * np.pi / 2 for r in rc]
    tr = max(w - bw - rc[0] - rc[1], 0)
    right = tr + arc[1]
    br = right + max(h - bw - rc[1] - rc[2], 0)
    bottom = br + arc[2]
    bl = bottom + max(w - bw - rc[2] - rc[3], 0)
    left = bl + arc[3]
    tl = left + max(h - bw - rc[3] - rc[0], 0)
    total = tl + arc[0]
    top_pos = sx - e[0]
    right_pos = right + sy - e[1]
    bottom_pos = bottom + w - e[2] - sx
    left_pos = left + h - e[3] - sy

    def on_arc(start, r, cx, cy, fx, fy):
        vx, vy = sx - cx, sy - cy
        return start + r * np.arctan2(np.abs(fx * vy - fy * vx), fx * vx + fy * vy)
    is_r, is_b = sx > w / 2, sy > h / 2
    tr_arc = (sx > w - e[1]) & (sy < e[1])
    br_arc = (sx > w - e[2]) & (sy > h - e[2])
    bl_arc = (sx < e[3]) & (sy > h - e[3])
    tl_arc = (sx < e[0]) & (sy < e[0])
    pos = np.select(
        [is_r & ~is_b & tr_arc, is_r & ~is_b, is_r & br_arc, is_r, is_b & bl_arc, is_b, tl_arc],
        [on_arc(tr, rc[1], w - e[1], e[1], 0, -1), np.where(w - sx < sy, right_pos, top_pos),
         on_arc(br, rc[2], w - e[2], h - e[2], 1, 0),
         np.where(w - sx < h - sy, right_pos, bottom_pos),
         on_arc(bl, rc[3], e[3], h - e[3], 0, 1), np.where(sx < h - sy, left_pos, bottom_pos),
         on_arc(tl, rc[0], e[0], e[0], -1, 0)],
        np.where(sx < sy, left_pos, top_pos))
    return pos, total


def dashed_colour(rec, px):
    """The ring's share of the pixel times the share inside a dash, the dashes stretched to a
    whole number of periods."""
    x, y, w, h = rec["rect"]
    radii = rec["radii"]
    bw, _, z, _ = rec["params"]
    dash, gap, phase, _ = rec["uv"]
    s = max(z, 0.5)
    hx, hy = w / 2, h / 2

    def outer(sx, sy):
        return sd_box(sx - x - hx, sy - y - hy, hx, hy, radii)
    ring = px.soft(outer, s) - px.soft(lambda sx, sy: outer(sx, sy) + bw, s)
    _, total = ring_position(np.zeros(1), np.zeros(1), (w, h), radii, bw)
    nominal = dash + gap
    k = max(total, 0.001) / (max(np.floor(total / nominal + 0.5), 1) * nominal)
    period, stretched = nominal * k, dash * k

    def off_dash(sx, sy):
        pos, _ = ring_position(sx - x, sy - y, (w, h), radii, bw)
        a = pos + phase * k - stretched / 2
        m = a - period * np.floor(a / period + 0.5)
        return np.abs(m) - stretched / 2
    dashes = px.measure(off_dash, lambda d: (d < 0).astype(np.float64), 0, 0)
    t = clamp01((px.cy - y) / max(h, 1))[..., None]
    colour = np.array(rec["fill"]) * (1 - t) + np.array(rec["border"]) * t
    return (ring * dashes)[..., None] * colour


def stop_colour(rec, px):
    x, y, w, h = rec["rect"]
    radii = rec["radii"]
    t0, _, z, t1 = rec["params"]
    s = max(z, 0.5)
    hx, hy = w / 2, h / 2
    cov = px.soft(lambda sx, sy: sd_box(sx - x - hx, sy - y - hy, hx, hy, radii), s)
    open_lo, open_hi = t0 >= 1.5, t1 >= 1.5
    t0, t1 = t0 - 2 * open_lo, t1 - 2 * open_hi
    u0, v0, uw, vh = rec["uv"]
    if uw > 0:
        t = np.hypot((px.cx - x - u0) / uw, (px.cy - y - v0) / vh)
        step = 1 / min(uw, vh)
    else:
        t = 0.5 + (px.cx - x - hx) * u0 + (px.cy - y - hy) * v0
        step = abs(u0) + abs(v0)
    if t1 <= t0 + 0.000001:
        u = (t >= t0).astype(np.float64)
    else:
        u = clamp01((t - t0) / (t1 - t0))
    # where the colour switches within the pixel, the pixel's centre picks one side
    for at, sharp in ((t0, open_lo or t1 <= t0 + 0.000001), (t1, open_hi)):
        if sharp:
            px.edge |= np.abs(t - at) < step
    shown = np.ones(px.shape)
    if open_lo:
        shown = shown * (t >= t0)
    if open_hi:
        shown = shown * (t < t1)
    colour = np.array(rec["fill"]) * (1 - u[..., None]) + np.array(rec["border"]) * u[..., None]
    return (cov * shown)[..., None] * colour


def unpack(data, shape):
    return np.frombuffer(bytes.fromhex(data), dtype=np.uint8).astype(np.float64).reshape(shape) / 255


def band(rec, px):
    """A band record draws the pixels whose centres lie in its window."""
    x, y, w, h = rec["rect"]
    u0, v0, u1, v1 = rec["uv"]
    g = 3 * rec["params"][2] + 1 if rec["params"][1] > 0.5 else 1 + 2 * rec["params"][2]
    lo_x, lo_y = max(x - g, x + u0), max(y - g, y + v0)
    hi_x, hi_y = max(min(x + w + g, x - u1), lo_x), max(min(y + h + g, y + v1), lo_y)
    return ((px.cx >= lo_x) & (px.cx < hi_x) & (px.cy >= lo_y) & (px.cy < hi_y)).astype(np.float64)


def reach(rec, width, height):
    """The pixels a record can touch: its quad grown by its soft edge and any turn."""
    x, y, w, h = rec["rect"]
    kind = rec["params"][1]
    z = max(rec["params"][2], 0)
    grow = 2 + (3 * z if 0.5 < kind < 1.5 else 2 * z) + np.hypot(w, h) / 2 * (1.5 < kind < 2.5)
    return (max(int(np.floor(x - grow)), 0), max(int(np.floor(y - grow)), 0),
            min(int(np.ceil(x + w + grow)), width), min(int(np.ceil(y + h + grow)), height))


# A record's colour and edge marks by its text and what else it reads: scenes that share records
# (one frame in both blend spaces) draw them once.
drawn = {}


def record_colour(rec, scene, srgb_blend, atlas, image):
    kind = rec["params"][1]
    x0, y0, x1, y1 = reach(rec, scene["width"], scene["height"])
    if x1 <= x0 or y1 <= y0 or kind > 11.5 or 7.5 < kind < 9.5:
        return None
    key = (json.dumps(rec), (x0, y0, x1, y1), srgb_blend if 6.5 < kind < 7.5 else None,
           scene.get("atlas", {}).get("data") if 1.5 < kind < 2.5 else None)
    if key in drawn:
        return drawn[key]
    px = Pixels(x0, y0, x1, y1)
    if kind < 0.5:
        col = rect_colour(rec, px)
    elif kind < 1.5:
        col = shadow_colour(rec, px)
    elif kind < 2.5:
        col = glyph_colour(rec, px, atlas)
    elif kind < 3.5:
        col = inset_colour(rec, px)
    elif kind < 4.5:
        col = gradient_colour(rec, px)
    elif kind < 5.5:
        col = stroke_colour(rec, px)
    elif kind < 6.5:
        col = triangle_colour(rec, px)
    elif kind < 7.5:
        col = image_colour(rec, px, image, srgb_blend)
    elif kind < 10.5:
        col = dashed_colour(rec, px)
    else:
        col = stop_colour(rec, px)
    if kind < 1.5 and rec["uv"][2] < 0:
        col = col * band(rec, px)[..., None]
    # clipped where the pixel lies on screen, a turned glyph too
    col = col * clip_cov(px, rec["clip"], rec["fade"])[..., None]
    drawn[key] = ((x0, y0, x1, y1), col, px.edge)
    return drawn[key]


def hole_alpha(px, h):
    """A round hole at the pixel centre: clear inside h[2], whole beyond h[3]."""
    if h[3] <= 0:
        return np.ones(px.shape)
    d = np.hypot(px.cx - h[0], px.cy - h[1])
    return clamp01((d - (h[2] + h[3]) / 2) / max(h[3] - h[2], 1) + 0.5)


def turned_sample(layer, marks, rec, px):
    """The layer read back through its turn: the pixel centre turned back about the pivot, four
    texels mixed bilinearly, transparent black outside the frame."""
    a = rec["border"][1]
    qx, qy = px.cx - rec["border"][2], px.cy - rec["border"][3]
    lx = rec["border"][2] + qx * np.cos(a) + qy * np.sin(a) - 0.5
    ly = rec["border"][3] + qy * np.cos(a) - qx * np.sin(a) - 0.5
    bx, by = np.floor(lx), np.floor(ly)
    fx, fy = (lx - bx)[..., None], (ly - by)[..., None]
    height, width = marks.shape
    out = 0
    edge = np.zeros(marks.shape, dtype=bool)
    for dx, dy, weight in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)),
                           (0, 1, (1 - fx) * fy), (1, 1, fx * fy)):
        ix, iy = (bx + dx).astype(int), (by + dy).astype(int)
        ok = (ix >= 0) & (ix < width) & (iy >= 0) & (iy < height)
        cx, cy = np.clip(ix, 0, width - 1), np.clip(iy, 0, height - 1)
        out = out + np.where(ok[..., None], layer[cy, cx], 0) * weight
        edge |= ok & marks[cy, cx]
    return out, edge


def composite(layer, marks, rec, under, under_marks, additive):
    """A finished layer (kind 8 begin record `rec`) drawn into the buffer below it."""
    height, width = marks.shape
    px = Pixels(0, 0, width, height)
    if rec["border"][1] != 0:
        col, edge = turned_sample(layer, marks, rec, px)
    else:
        col, edge = layer, marks
    if rec["params"][0] == 1:
        col = np.clip(col, 0, 1)
    factor = rec["fill"][3] * clip_cov(px, rec["clip"], rec["fade"])
    if rec["params"][3] != 1:
        factor = factor * hole_alpha(px, rec["radii"])
    col = col * factor[..., None]
    if additive:
        under += col
    else:
        under[:] = col + under * (1 - col[..., 3:4])
    under_marks |= edge | px.edge


def render(scene):
    """Records are drawn into the innermost open layer (added up in a plus-lighter one); a scope
    end composites the layer into the one below."""
    width, height = scene["width"], scene["height"]
    srgb_blend = scene["srgb_blend"]
    atlas = image = None
    if "atlas" in scene:
        atlas = unpack(scene["atlas"]["data"], (scene["atlas"]["height"], scene["atlas"]["width"]))
    if "image" in scene:
        image = unpack(scene["image"]["data"], (scene["image"]["height"], scene["image"]["width"], 4))
    stack = [(None, np.zeros((height, width, 4)), np.zeros((height, width), dtype=bool))]
    for rec in scene["records"]:
        kind = rec["params"][1]
        if kind == 8:
            stack.append((rec, np.zeros((height, width, 4)), np.zeros((height, width), dtype=bool)))
            continue
        if kind == 9:
            begin, layer, marks = stack.pop()
            below = stack[-1]
            composite(layer, marks, begin, below[1], below[2],
                      below[0] is not None and below[0]["params"][0] == 1)
            continue
        done = record_colour(rec, scene, srgb_blend, atlas, image)
        if done is None:
            continue
        (x0, y0, x1, y1), col, marks = done
        top, pixels, edge = stack[-1]
        window = (slice(y0, y1), slice(x0, x1))
        if top is not None and top["params"][0] == 1:
            pixels[window] += col
        else:
            pixels[window] = col + pixels[window] * (1 - col[..., 3:4])
        edge[window] |= marks
    _, pixels, edge = stack[0]
    sys.stdout.buffer.write(pixels.astype("<f4").tobytes())
    sys.stdout.buffer.write(edge.astype("<f4").tobytes())


for one in json.load(sys.stdin)["scenes"]:
    render(one)
