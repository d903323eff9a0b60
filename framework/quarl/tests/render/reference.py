"""Reference rasteriser for the renderer's pixel tests: the exact shapes of draw records,
supersampled 16 x 16 per pixel, composited premultiplied source-over in the frame's blend space.

Reads {"scenes": [...]} on standard input and writes for each scene, per pixel, r g b a as little-endian f32 (the
blended premultiplied colour, before the target's own encoding) followed by the same count of
f32 coverages (the share of the pixel's samples any record touched partly, for telling edge
pixels apart)."""
import json
import struct
import sys

import numpy as np

N = 16
K = 1.52866483


def srgb_decode(v):
    v = np.asarray(v, dtype=np.float64)
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def srgb_encode(v):
    v = np.clip(v, 0.0, 1.0)
    return np.where(v <= 0.0031308, 12.92 * v, 1.055 * v ** (1 / 2.4) - 0.055)


def half_to_float(h):
    return struct.unpack("<e", struct.pack("<H", h))[0]


def corner(px, py, r):
    return np.where(px > 0, np.where(py > 0, r[2], r[1]), np.where(py > 0, r[3], r[0]))


def sd_box(px, py, hx, hy, radii):
    """Signed distance to a rounded box centred at 0; negative radii are continuous corners."""
    r = corner(px, py, radii)
    most = min(hx, hy)
    rc = np.minimum(np.abs(r), most)
    # circular corners
    qx = np.abs(px) - hx + rc
    qy = np.abs(py) - hy + rc
    circ = np.minimum(np.maximum(qx, qy), 0) + np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) - rc
    # continuous corners: the curve at e * poly(u) from (e, e) inside the corner
    e = K * rc
    vx = e - (hx - np.abs(px))
    vy = e - (hy - np.abs(py))
    beside = (vx <= 0) | (vy <= 0)
    u = np.arctan2(vy, vx) * 4 / np.pi - 1
    u2 = u * u
    cont = np.hypot(vx, vy) - e * (1.14602295 + u2 * (-0.37573161 + u2 * (0.30796609 - 0.07724354 * u2)))
    cont = np.where(beside, np.maximum(np.abs(px) - hx, np.abs(py) - hy), cont)
    return np.where(r < 0, cont, circ)


def inside(d):
    return (d < 0).astype(np.float64)


def ramp(h, w):
    if w == 0:
        return (h >= 0).astype(np.float64)
    x = np.clip(h / abs(w), 0, 1)
    return x if w < 0 else x * x * (3 - 2 * x)


def clip_radii(word):
    if word == 0:
        return [0.0] * 4
    if (word & 0x60000000) != 0x60000000:
        return [struct.unpack("<f", struct.pack("<I", word))[0]] * 4
    unit = 2.0 if (word >> 28) & 1 else 0.5
    r = [((word >> s) & 127) * unit for s in (0, 7, 14, 21)]
    return [-x for x in r] if word >> 31 else r


def clip_cov(sx, sy, clip, fade):
    widths = [half_to_float(fade[0] & 0xFFFF), half_to_float(fade[0] >> 16),
              half_to_float(fade[1] & 0xFFFF), half_to_float(fade[1] >> 16)]
    offsets = [((fade[2] >> s) & 255) / 255 for s in (0, 8, 16, 24)]
    hs = [sx - clip[0], sy - clip[1], clip[2] - sx, clip[3] - sy]
    a = np.ones_like(sx)
    for h, w, o in zip(hs, widths, offsets):
        if o == 0:
            a = a * ramp(h, w)
        elif o >= 1:
            a = a * ramp(h, 0)
        else:
            a = a * np.minimum(ramp(h, 0), ramp(h + o * abs(w), w))
    if fade[3]:
        hx = (clip[2] - clip[0]) / 2
        hy = (clip[3] - clip[1]) / 2
        a = a * inside(sd_box(sx - clip[0] - hx, sy - clip[1] - hy, hx, hy, clip_radii(fade[3])))
    return a


def soft(d, s):
    return inside(d) if s <= 0.5 else np.clip(0.5 - d / (2 * s), 0, 1)


def rect_colour(rec, sx, sy):
    x, y, w, h = rec["rect"]
    radii = rec["radii"]
    fill = np.array(rec["fill"])
    border = np.array(rec["border"])
    bw, _, z, opacity = rec["params"]
    s = max(z, 0.5)
    hx, hy = w / 2, h / 2
    px, py = sx - x - hx, sy - y - hy
    d = sd_box(px, py, hx, hy, radii)
    if bw <= 0:
        return soft(d, s)[..., None] * fill
    uv = rec["uv"]
    per_side = uv[2] >= 0 and any(v != 0 for v in uv)
    if per_side:
        top, right, bottom, left = uv
        ihx = max(hx - (right + left) / 2, 0)
        ihy = max(hy - (top + bottom) / 2, 0)
        cx, cy = (left - right) / 2, (top - bottom) / 2

        def red(r, k):
            return float(np.sign(r)) * max(abs(r) - k, 0)
        ir = [red(radii[0], max(top, left)), red(radii[1], max(top, right)),
              red(radii[2], max(bottom, right)), red(radii[3], max(bottom, left))]
        inner = sd_box(px - cx, py - cy, ihx, ihy, ir)
    else:
        inner = d + bw
    cov = soft(d, s)
    ring = np.maximum(cov - soft(inner, s), 0)
    hide = min(max(border[3] / min(max(opacity, 1e-6), 1), 0), 1)
    shrink = not per_side and any(r != 0 for r in radii)
    b = bw / 2 if shrink and hide > 0.999 else 0
    under = soft(d + b, s)
    return ring[..., None] * border + (under * (1 - hide * ring))[..., None] * fill


def glyph_colour(rec, sx, sy, atlas):
    x, y, w, h = rec["rect"]
    angle, _, _, exponent = rec["params"]
    u0, v0, uw, vh = rec["uv"]
    cx, cy = x + w / 2, y + h / 2
    # back from the screen into the quad
    c, s = np.cos(-angle), np.sin(-angle)
    qx = cx + (sx - cx) * c - (sy - cy) * s
    qy = cy + (sx - cx) * s + (sy - cy) * c
    span_x, span_y = (uw, vh) if uw > 0 else (w, h)
    tx = np.floor(u0 + (qx - x) * span_x / w).astype(int)
    ty = np.floor(v0 + (qy - y) * span_y / h).astype(int)
    inq = (qx >= x) & (qx < x + w) & (qy >= y) & (qy < y + h)
    tx = np.clip(tx, 0, atlas.shape[1] - 1)
    ty = np.clip(ty, 0, atlas.shape[0] - 1)
    cov = np.where(inq, atlas[ty, tx] ** exponent, 0)
    return cov[..., None] * np.array(rec["fill"]), inq


def image_colour(rec, sx, sy, image, srgb_blend):
    x, y, w, h = rec["rect"]
    u0, v0, uw, vh = rec["uv"]
    premul = rec["params"][2] > 0.5
    tx = np.clip(np.floor(u0 + (sx - x) * uw / w).astype(int), int(u0), int(u0) + int(uw) - 1)
    ty = np.clip(np.floor(v0 + (sy - y) * vh / h).astype(int), int(v0), int(v0) + int(vh) - 1)
    t = image[ty, tx]
    rgb = srgb_decode(t[..., :3])
    a = t[..., 3:4]
    if srgb_blend:
        lin = np.where(a > 0, rgb / np.where(a > 0, a, 1), 0) if premul else rgb
        col = np.concatenate([srgb_encode(lin) * a, a], axis=-1)
        col = np.where(a > 0, col, 0)
    else:
        col = np.concatenate([rgb if premul else rgb * a, a], axis=-1)
    hx, hy = w / 2, h / 2
    d = sd_box(sx - x - hx, sy - y - hy, hx, hy, rec["radii"])
    return col * rec["fill"][3] * inside(d)[..., None]


def render(scene):
    width, height = scene["width"], scene["height"]
    srgb_blend = scene["srgb_blend"]
    atlas = None
    if "atlas" in scene:
        aw, ah = scene["atlas"]["width"], scene["atlas"]["height"]
        atlas = np.array(scene["atlas"]["data"], dtype=np.float64).reshape(ah, aw) / 255
    image = None
    if "image" in scene:
        iw, ih = scene["image"]["width"], scene["image"]["height"]
        image = np.array(scene["image"]["data"], dtype=np.float64).reshape(ih, iw, 4) / 255
    # sample points: N x N per pixel
    off = (np.arange(N) + 0.5) / N

    def reach(rec):
        """The pixels a record can touch: its quad grown by its soft edge and any turn."""
        x, y, w, h = rec["rect"]
        kind = rec["params"][1]
        grow = 2 + 2 * max(rec["params"][2], 0) + np.hypot(w, h) / 2 * (1.5 < kind < 2.5)
        return (max(int(np.floor(x - grow)), 0), max(int(np.floor(y - grow)), 0),
                min(int(np.ceil(x + w + grow)), width), min(int(np.ceil(y + h + grow)), height))

    boxes = [reach(rec) for rec in scene["records"]]
    ux0 = min([b[0] for b in boxes], default=0)
    uy0 = min([b[1] for b in boxes], default=0)
    ux1 = max([b[2] for b in boxes], default=0)
    uy1 = max([b[3] for b in boxes], default=0)
    out = np.zeros((max(uy1 - uy0, 0) * N, max(ux1 - ux0, 0) * N, 4))
    for rec, (x0, y0, x1, y1) in zip(scene["records"], boxes):
        kind = rec["params"][1]
        if x1 <= x0 or y1 <= y0:
            continue
        xs = (np.arange(x0, x1)[:, None] + off[None, :]).reshape(-1)
        ys = (np.arange(y0, y1)[:, None] + off[None, :]).reshape(-1)
        sx, sy = np.meshgrid(xs, ys)
        if kind < 0.5:
            col = rect_colour(rec, sx, sy)
        elif 1.5 < kind < 2.5:
            col, _ = glyph_colour(rec, sx, sy, atlas)
        elif 6.5 < kind < 7.5:
            col = image_colour(rec, sx, sy, image, srgb_blend)
        else:
            continue
        col = col * clip_cov(sx, sy, rec["clip"], rec["fade"])[..., None]
        window = (slice((y0 - uy0) * N, (y1 - uy0) * N), slice((x0 - ux0) * N, (x1 - ux0) * N))
        out[window] = col + out[window] * (1 - col[..., 3:4])
    pixels = np.zeros((height, width, 4))
    edge = np.zeros((height, width))
    if out.size:
        bh, bw = uy1 - uy0, ux1 - ux0
        pixels[uy0:uy1, ux0:ux1] = out.reshape(bh, N, bw, N, 4).mean(axis=(1, 3))
        alpha = out[..., 3].reshape(bh, N, bw, N)
        edge[uy0:uy1, ux0:ux1] = alpha.max(axis=(1, 3)) - alpha.min(axis=(1, 3)) > 1e-9
    sys.stdout.buffer.write(pixels.astype("<f4").tobytes())
    sys.stdout.buffer.write(edge.astype("<f4").tobytes())


for one in json.load(sys.stdin)["scenes"]:
    render(one)
