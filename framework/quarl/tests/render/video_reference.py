"""The video tests' reference, from published values and numpy alone.

`bars`: the 75% colour bars (white, yellow, cyan, green, magenta, red, blue, black at 0.75 of full
scale) as 8-bit NV12 samples for BT.601 and BT.709 in video and full range, and as BGRA bytes;
then what a target shows of them: the decoded light (IEC 61966-2-1 sRGB or BT.709 inverse
transfer) encoded again by an sRGB target, or the encoded values themselves on a plain one.
One line per case: "format matrix transfer srgb_target : Y Cb Cr x 8 : R G B x 8" (BGRA cases
give B G R A x 8 in place of the samples).

`orient`: for a 3 x 2 frame numbered 0..5 in row order, numpy's rotation or flip for each
orientation (a b c d) and mirror flag, as "a b c d mirrored : rows cols : indices".
"""
import sys

import numpy as np

BARS = np.array([[1, 1, 1], [1, 1, 0], [0, 1, 1], [0, 1, 0], [1, 0, 1], [1, 0, 0], [0, 0, 1],
                 [0, 0, 0]], dtype=np.float64) * 0.75
KR_KB = {0: (0.299, 0.114), 1: (0.2126, 0.0722)}


def srgb_decode(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def srgb_encode(v):
    return np.where(v <= 0.0031308, v * 12.92, 1.055 * v ** (1 / 2.4) - 0.055)


def bt709_decode(v):
    return np.where(v < 0.081, v / 4.5, ((v + 0.099) / 1.099) ** (1 / 0.45))


def shown(rgb, transfer, srgb_target):
    if not srgb_target:
        return np.round(rgb * 255)
    light = srgb_decode(rgb) if transfer == 0 else bt709_decode(rgb)
    return np.round(srgb_encode(light) * 255)


def bars():
    out = []
    for srgb_target in (1, 0):
        for matrix in (0, 1):
            kr, kb = KR_KB[matrix]
            r, g, b = BARS[:, 0], BARS[:, 1], BARS[:, 2]
            y = kr * r + (1 - kr - kb) * g + kb * b
            pb = (b - y) / (2 * (1 - kb))
            pr = (r - y) / (2 * (1 - kr))
            for fmt in (1, 2):
                if fmt == 1:
                    samples = [16 + 219 * y, 128 + 224 * pb, 128 + 224 * pr]
                else:
                    samples = [255 * y, 128 + 255 * pb, 128 + 255 * pr]
                ycc = np.clip(np.round(np.stack(samples, axis=1)), 0, 255).astype(int)
                transfer = matrix
                want = shown(BARS, transfer, srgb_target).astype(int)
                out.append(f"{fmt} {matrix} {transfer} {srgb_target} : "
                           + " ".join(map(str, ycc.ravel())) + " : "
                           + " ".join(map(str, want.ravel())))
        bgra = np.round(BARS[:, ::-1] * 255).astype(int)
        bgra = np.concatenate([bgra, np.full((8, 1), 255)], axis=1)
        want = shown(BARS, 0, srgb_target).astype(int)
        out.append(f"0 0 0 {srgb_target} : " + " ".join(map(str, bgra.ravel())) + " : "
                   + " ".join(map(str, want.ravel())))
    return out


def orient():
    frame = np.arange(6).reshape(2, 3)
    turns = {
        (1, 0, 0, 1): frame,
        (-1, 0, 0, 1): np.fliplr(frame),
        (1, 0, 0, -1): np.flipud(frame),
        (-1, 0, 0, -1): np.rot90(frame, 2),
        (0, 1, -1, 0): np.rot90(frame, -1),
        (0, -1, 1, 0): np.rot90(frame, 1),
        (0, 1, 1, 0): frame.T,
        (0, -1, -1, 0): np.rot90(frame, 2).T,
    }
    out = []
    for m, shown_frame in turns.items():
        for mirrored in (0, 1):
            s = np.fliplr(shown_frame) if mirrored else shown_frame
            out.append(" ".join(map(str, m)) + f" {mirrored} : {s.shape[0]} {s.shape[1]} : "
                       + " ".join(map(str, s.ravel())))
    return out


print("\n".join(bars() if sys.argv[1] == "bars" else orient()))
