"""The desktop test's reference: how much of each output pixel a window of w x h at (x, y) covers
when its corner radius exceeds half its shorter side, so that its short ends are semicircles of
radius h / 2 (for a wide window). Coverage is measured by 16 x 16 samples per pixel against the
stadium shape itself. Prints the output's rows of coverages.

Arguments: output width, output height, x, y, w, h.
"""
import sys

import numpy as np

W, H, X, Y, w, h = (int(a) for a in sys.argv[1:7])
n = 16
ys, xs = np.mgrid[0:H * n, 0:W * n]
px = (xs + 0.5) / n - X
py = (ys + 0.5) / n - Y
r = min(w, h) / 2
# The stadium: points within r of the segment joining the two end centres.
cx = np.clip(px, r, w - r) if w >= h else np.full_like(px, w / 2)
cy = np.full_like(py, h / 2) if w >= h else np.clip(py, r, h - r)
inside = (px - cx) ** 2 + (py - cy) ** 2 <= r * r
coverage = inside.reshape(H, n, W, n).mean(axis=(1, 3))
for row in coverage:
    print(" ".join(f"{c:.4f}" for c in row))
