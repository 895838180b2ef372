#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Designs the shaped noises' filters (engine/ShapedNoise.cpp) for one sample
rate: real poles and zeros whose response follows the slope within a small
error, found by minimising the largest deviation in dB (as a p-norm of rising
order) over a logarithmic frequency grid. Run by hand when a design is added
or changed; it needs numpy and scipy (python3-numpy, python3-scipy).

    scripts/design-noise-filters.py [RATE]     (default 48000)
    scripts/design-noise-filters.py --correction

Pink: five poles and five zeros, -10 dB per decade from 8 Hz to 22.4 kHz.
Brown: a zero at 1 and poles at 2 Hz and 4 Hz (no drift), one pole and one
zero that undo the integrator's rise towards half the sample rate, fitted to
-20 dB per decade from 40 Hz to 22.4 kHz.

--correction: the fixed corrections of the designs that the synthesis derives
for every other rate from analogue prototypes. A filter of real poles and
zeros is an analogue one in w = 2 sin(omega / 2); two poles and two zeros
turn 1 / w into 1 / omega (pink) and 1 / w^2 into 1 / omega^2 (brown) from 0
to 0.467 of the sample rate.
"""
import sys

import numpy as np
from scipy.optimize import minimize

CORRECTION = len(sys.argv) > 1 and sys.argv[1] == "--correction"
RATE = float(sys.argv[1]) if len(sys.argv) > 1 and not CORRECTION else 48000.0


def response_db(poles, zeros, zinv):
    h = np.ones_like(zinv)
    for p in poles:
        h = h / (1 - p * zinv)
    for z in zeros:
        h = h * (1 - z * zinv)
    return 20 * np.log10(np.abs(h))


def minimax(unpack, x, lo, hi, db_per_decade):
    f = np.geomspace(lo, hi, 2500)
    zinv = np.exp(-2j * np.pi * f / RATE)
    line = db_per_decade * np.log10(f)

    def deviation(v):
        poles, zeros = unpack(v)
        d = response_db(poles, zeros, zinv) - line
        return d - 0.5 * (d.max() + d.min())

    for order in (2, 8, 32, 128):
        cost = lambda v: np.mean(np.abs(deviation(v)) ** order) ** (1 / order)
        x = minimize(cost, x, method="Nelder-Mead",
                     options={"maxiter": 60000, "maxfev": 60000, "xatol": 1e-11, "fatol": 1e-15}).x
        x = minimize(cost, x, method="BFGS").x
    return x, np.abs(deviation(x)).max()


def pink():
    n = 5
    fp = np.geomspace(4, 12000, n)
    fz = fp * np.sqrt((12000 / 4) ** (1 / (n - 1)))

    def unpack(v):
        return np.exp(-2 * np.pi * np.exp(v[:n]) / RATE), np.tanh(v[n:])

    x0 = np.concatenate([np.log(fp), np.arctanh(np.exp(-2 * np.pi * fz / RATE))])
    x, worst = minimax(unpack, x0, 8.0, 22400.0, -10.0)
    return unpack(x), worst


def brown():
    fixed = [np.exp(-2 * np.pi * 2.0 / RATE), np.exp(-2 * np.pi * 4.0 / RATE)]

    def unpack(v):
        return fixed + [np.tanh(v[0])], [1.0, np.tanh(v[1])]

    best = None
    for trial in range(6):
        x0 = np.random.RandomState(trial).uniform(-2, 2, 2)
        x, worst = minimax(unpack, x0, 40.0, 22400.0, -20.0)
        if best is None or worst < best[1]:
            best = (x, worst)
    return unpack(best[0]), best[1]


def correction(power):
    """Two poles and two zeros in (-1, 0) whose power response is
    (w / omega)^power, the level free, up to 0.467 of the sample rate."""
    omega = np.linspace(1e-4, 2 * np.pi * 0.4667, 3000)
    zinv = np.exp(-1j * omega)
    target = power * 10 * np.log10(2 * np.sin(omega / 2) / omega)

    def unpack(v):
        return np.tanh(v[:2]), np.tanh(v[2:])

    def deviation(v):
        poles, zeros = unpack(v)
        d = response_db(poles, zeros, zinv) - target
        return d - 0.5 * (d.max() + d.min())

    best = None
    for trial in range(8):
        x = np.random.RandomState(trial).uniform(-2, 2, 4)
        for order in (2, 8, 32, 128):
            cost = lambda v: np.mean(np.abs(deviation(v)) ** order) ** (1 / order)
            x = minimize(cost, x, method="Nelder-Mead",
                         options={"maxiter": 40000, "maxfev": 40000, "xatol": 1e-12,
                                  "fatol": 1e-15}).x
            x = minimize(cost, x, method="BFGS").x
        worst = np.abs(deviation(x)).max()
        if best is None or worst < best[1]:
            best = (x, worst)
    return unpack(best[0]), best[1]


if CORRECTION:
    for name, power in (("pink", 1), ("brown", 2)):
        (poles, zeros), worst = correction(power)
        print("%s correction: within %.4f dB" % (name, worst))
        print("  poles", ", ".join(repr(float(p)) for p in poles))
        print("  zeros", ", ".join(repr(float(z)) for z in zeros))
    sys.exit(0)

for name, design in (("pink", pink), ("brown", brown)):
    (poles, zeros), worst = design()
    print("%s at %g Hz: within %.4f dB" % (name, RATE, worst))
    print("  poles", ", ".join(repr(float(p)) for p in poles))
    print("  zeros", ", ".join(repr(float(z)) for z in zeros))
