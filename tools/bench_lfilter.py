#!/usr/bin/python3
"""Times scipy.signal.lfilter with the stored 200 Hz baseline taps, for comparison with the
bench_filters benchmark (BM_BaselineFir). Run from the repository root:
    /usr/bin/python3 tools/bench_lfilter.py
"""
import re
import time

import numpy as np
from scipy import signal

text = open("ecg/src/filters/baseline_taps.cpp").read()
body = text.split("kBaselineTaps200Hz[kBaselineTapCount] = {")[1].split("};")[0]
taps = np.array([float(v) for v in re.findall(r"[-+0-9.e]+(?=f)", body)], dtype=np.float64)
assert len(taps) == 401

n = 2_000_000
rng = np.random.RandomState(1)
x = (2048 + 300 * rng.standard_normal(n)).astype(np.int16)

best = None
for _ in range(5):
    t0 = time.perf_counter()
    y = signal.lfilter(taps, [1.0], x.astype(np.float64))
    np.clip(np.round(y), -32768, 32767).astype(np.int16)
    dt = time.perf_counter() - t0
    best = dt if best is None else min(best, dt)
print(f"lfilter, 401 taps: {n / best / 1e6:.2f} M samples/s (best of 5, {n} samples)")
