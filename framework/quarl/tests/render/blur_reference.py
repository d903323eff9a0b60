"""Reference blurs for the renderer's blur tests, in double precision.

gaussian W H SIGMA < W*H*4 f32: the image zero-extended beyond W x H, convolved with a Gaussian of
standard deviation SIGMA sampled at whole texels (reaching 5 SIGMA) and normalised to sum 1,
one axis after the other. Writes W*H*4 f32.

downsample W H < W*H*4 f32: the 13-tap half-resolution downsample of the image, each tap read
bilinearly at a position clamped to the image (edges repeat), read back at every pixel bilinearly
(edges clamped). Writes W*H*4 f32.
"""
import sys

import numpy as np


def gaussian(img, sigma):
    reach = int(np.ceil(5 * sigma))
    j = np.arange(-reach, reach + 1, dtype=np.float64)
    k = np.exp(-0.5 * (j / sigma) ** 2)
    k /= k.sum()
    out = img
    for axis in (0, 1):
        out = np.apply_along_axis(
            lambda v: np.convolve(v, k, mode="full")[reach:reach + len(v)], axis, out)
    return out


def bilinear(img, x, y):
    """img sampled at texel-centre coordinates (x, y) (centres at .5), clamped to the image."""
    h, w = img.shape[:2]
    x = np.clip(x, 0.5, w - 0.5) - 0.5
    y = np.clip(y, 0.5, h - 0.5) - 0.5
    x0 = np.floor(x).astype(int)
    y0 = np.floor(y).astype(int)
    fx = (x - x0)[..., None]
    fy = (y - y0)[..., None]
    x1 = np.minimum(x0 + 1, w - 1)
    y1 = np.minimum(y0 + 1, h - 1)
    top = img[y0, x0] * (1 - fx) + img[y0, x1] * fx
    bottom = img[y1, x0] * (1 - fx) + img[y1, x1] * fx
    return top * (1 - fy) + bottom * fy


def downsample(img):
    h, w = img.shape[:2]
    ow, oh = (w + 1) // 2, (h + 1) // 2
    cx, cy = np.meshgrid((np.arange(ow) + 0.5) * 2, (np.arange(oh) + 0.5) * 2)
    taps = {
        "a": (-2, -2), "b": (0, -2), "c": (2, -2), "d": (-1, -1), "e": (1, -1),
        "f": (-2, 0), "g": (0, 0), "h": (2, 0), "i": (-1, 1), "j": (1, 1),
        "k": (-2, 2), "l": (0, 2), "m": (2, 2),
    }
    s = {n: bilinear(img, cx + dx, cy + dy) for n, (dx, dy) in taps.items()}
    return ((s["d"] + s["e"] + s["i"] + s["j"]) * 0.125
            + (s["a"] + s["b"] + s["g"] + s["f"]) * 0.03125
            + (s["b"] + s["c"] + s["h"] + s["g"]) * 0.03125
            + (s["f"] + s["g"] + s["l"] + s["k"]) * 0.03125
            + (s["g"] + s["h"] + s["m"] + s["l"]) * 0.03125)


def main():
    what, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    raw = np.frombuffer(sys.stdin.buffer.read(), dtype="<f4").astype(np.float64)
    img = raw.reshape(h, w, 4)
    if what == "gaussian":
        out = gaussian(img, float(sys.argv[4]))
    else:
        half = downsample(img)
        cx, cy = np.meshgrid((np.arange(w) + 0.5) / 2, (np.arange(h) + 0.5) / 2)
        out = bilinear(half, cx, cy)
    sys.stdout.buffer.write(out.astype("<f4").tobytes())


main()
