#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures lfgen-render's resolution and speed beside sox, with numpy and
python3-soundfile.

    scripts/measure-resolution.py [sinad|speed|rf64|all] [--render PATH]

sinad  SINAD of a 997 Hz sine at -1 dB below full scale (peak 29205/32768),
       10 s at 48000 Hz, undithered, in every format, beside sox's own
       s16, s24, s32 and f32 output of the same tone: one analysis for all,
       a least-squares fit of a sine (amplitude, phase, offset and
       frequency), the residual taken as noise and distortion.
sinad-dither  the same with --dither tpdf for lfgen and sox's default
       dither, for the integer formats.
speed  renders in every format of the sine and of a 20 Hz..20 kHz linear
       sweep at 96000 Hz, 60 s of sound to a file in /dev/shm, lfgen-render
       and sox one after the other, best of RUNS (default 3) wall and CPU
       times, and lfgen's CPU time over sox's.
late   SINAD of a 19997 Hz sine at -1 dBFS, 1 s at 48000 Hz, in s24, s32
       and f32, started at 0, 10^4, 10^6 and 10^9 s.
rf64   one real file past 4 GiB (f32 at 384000 Hz, 1500 s), read back by
       libsndfile and sox --i, its last MiB compared with the raw stream's.
all    sinad, late, speed and rf64 (default).

Without --render the program is built in build-measure (Release).
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np
import soundfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 48000
FREQ = 997
AMPLITUDE = 29205  # 16-bit units: -1.0000 dB below 32768
SECONDS = 10


def build_render():
    build = os.path.join(ROOT, os.environ.get("BUILD_DIR", "build-measure"))
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j2", "--target", "lfgen-render"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "tools", "lfgen-render")


def sine_fit_sinad(x, rate, freq):
    """SINAD in dB: a four-parameter least-squares sine fit (frequency
    refined by Gauss-Newton from the nominal), residual = noise and
    distortion. The basis is formed in extended precision so that it adds
    nothing measurable at 32 bits."""
    x = np.asarray(x, dtype=np.float64)
    k = np.arange(len(x), dtype=np.longdouble)
    f = np.longdouble(freq)
    for _ in range(4):
        turns = f * k / np.longdouble(rate)
        turns -= np.floor(turns)
        arg = 2 * np.pi * turns
        s, c = np.sin(arg).astype(np.float64), np.cos(arg).astype(np.float64)
        t = (k / np.longdouble(rate)).astype(np.float64)
        basis = np.column_stack([s, c, np.ones_like(s)])
        (a, b, d), *_ = np.linalg.lstsq(basis, x, rcond=None)
        # d/df of a sin + b cos = 2 pi t (a cos - b sin)
        basis4 = np.column_stack([s, c, np.ones_like(s), 2 * np.pi * t * (a * c - b * s)])
        (a, b, d, df), *_ = np.linalg.lstsq(basis4, x, rcond=None)
        f += np.longdouble(df)
    turns = f * k / np.longdouble(rate)
    turns -= np.floor(turns)
    arg = 2 * np.pi * turns
    basis = np.column_stack([np.sin(arg).astype(np.float64), np.cos(arg).astype(np.float64), np.ones(len(x))])
    coef, *_ = np.linalg.lstsq(basis, x, rcond=None)
    residual = x - basis @ coef
    signal = (coef[0] ** 2 + coef[1] ** 2) / 2
    return 10 * np.log10(signal / np.mean(residual**2))


SOX_ENCODING = {"s16": ["-b", "16", "-e", "signed"], "s24": ["-b", "24", "-e", "signed"],
                "s32": ["-b", "32", "-e", "signed"], "f32": ["-b", "32", "-e", "floating-point"]}
IDEAL = {"s16": 16, "s24": 24, "s32": 32}


def read_channel0(path):
    data, rate = soundfile.read(path, dtype="float64", always_2d=True)
    return data[:, 0], rate


def sinad(render, dither=False):
    print(f"SINAD of {FREQ} Hz at -1 dBFS, {SECONDS} s at {RATE} Hz" + (", dithered" if dither else ", undithered"))
    print(f"{'format':8}{'ideal dB':>10}{'lfgen dB':>10}{'sox dB':>10}")
    with tempfile.TemporaryDirectory() as tmp:
        for fmt in ("s16", "s24", "s32", "f32"):
            if dither and fmt == "f32":
                continue
            ours, theirs = os.path.join(tmp, "lfgen.wav"), os.path.join(tmp, "sox.wav")
            args = [render, "--freq", str(FREQ), "--amplitude", str(AMPLITUDE), "--seconds", str(SECONDS),
                    "--rate", str(RATE), "--format", fmt, "-o", ours]
            if dither:
                args += ["--dither", "tpdf", "--seed", "1"]
            subprocess.run(args, check=True)
            # sox's synth makes a full-scale sine; its gain takes it to the
            # same peak. -D: no dither, unless asked for.
            sox = ["sox", "-D"] if not dither else ["sox"]
            sox += ["-n", "-r", str(RATE), "-c", "2", *SOX_ENCODING[fmt], theirs, "synth", str(SECONDS),
                    "sine", str(FREQ), "vol", str(AMPLITUDE / 32768)]
            subprocess.run(sox, check=True)
            x, _ = read_channel0(ours)
            y, _ = read_channel0(theirs)
            ideal = f"{6.0206 * IDEAL[fmt] + 1.7609 - 1.0:10.2f}" if fmt in IDEAL else f"{'':>10}"
            print(f"{fmt:8}{ideal}{sine_fit_sinad(x, RATE, FREQ):10.2f}{sine_fit_sinad(y, RATE, FREQ):10.2f}",
                  flush=True)


def timed(args):
    """Wall and CPU seconds of one run of a program."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(args, check=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def speed(render):
    runs = int(os.environ.get("RUNS", "3"))
    seconds, rate = 60, 96000
    print(f"Speed: {seconds} s of stereo sound at {rate} Hz to a WAV file in /dev/shm, best of {runs}")
    print(f"{'signal':8}{'format':8}{'lfgen wall':>12}{'lfgen cpu':>11}{'sox wall':>10}{'sox cpu':>9}"
          f"{'lfgen x real':>14}{'sox x real':>12}{'cpu ratio':>11}")
    with tempfile.TemporaryDirectory(dir="/dev/shm") as tmp:
        out = os.path.join(tmp, "out.wav")
        for signal, ours, theirs in (
            ("sine", ["--kind", "sine", "--freq", str(FREQ)], ["sine", str(FREQ)]),
            ("sweep", ["--kind", "sweep", "--sweep-start", "20", "--sweep-end", "20000", "--sweep-period", "50"],
             ["sine", "20-20000"]),
        ):
            for fmt in ("s16", "s24", "s32", "f32"):
                lf = [render, *ours, "--level", "-6", "--seconds", str(seconds), "--rate", str(rate),
                      "--format", fmt, "-o", out]
                sx = ["sox", "-D", "-n", "-r", str(rate), "-c", "2", *SOX_ENCODING[fmt], out, "synth",
                      str(seconds), *theirs, "vol", "0.25"]
                a, b = [], []
                for _ in range(runs):  # side by side, alternating
                    a.append(timed(lf))
                    b.append(timed(sx))
                aw, ac = min(w for w, _ in a), min(c for _, c in a)
                bw, bc = min(w for w, _ in b), min(c for _, c in b)
                print(f"{signal:8}{fmt:8}{aw:12.3f}{ac:11.3f}{bw:10.3f}{bc:9.3f}{seconds / aw:14.0f}"
                      f"{seconds / bw:12.0f}{ac / bc:11.2f}", flush=True)


def late(render):
    freq, rate = 19997, 48000
    print(f"SINAD of {freq} Hz at -1 dBFS, 1 s at {rate} Hz, by the start time")
    starts = (0, 10**4, 10**6, 10**9)
    print(f"{'format':8}" + "".join(f"{'at %g s' % t:>12}" for t in starts))
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "late.wav")
        for fmt in ("s24", "s32", "f32"):
            row = []
            for start in starts:
                subprocess.run([render, "--freq", str(freq), "--amplitude", str(AMPLITUDE), "--seconds", "1",
                                "--rate", str(rate), "--format", fmt, "--start-time", str(start), "-o", out],
                               check=True)
                x, _ = read_channel0(out)
                row.append(sine_fit_sinad(x, rate, freq))
            print(f"{fmt:8}" + "".join(f"{v:12.2f}" for v in row), flush=True)


def rf64(render):
    seconds, rate = 1500, 384000
    args = [render, "--freq", str(FREQ), "--level", "-6", "--format", "f32", "--rate", str(rate), "--seconds",
            str(seconds)]
    with tempfile.TemporaryDirectory(dir=os.environ.get("RF64_DIR", "/var/tmp")) as tmp:
        path = os.path.join(tmp, "long.wav")
        wall, _ = timed([*args, "-o", path])
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            head = f.read(16)
        info = soundfile.info(path)
        sox = subprocess.run(["sox", "--i", path], capture_output=True, text=True, check=True).stdout
        duration = next(line for line in sox.splitlines() if line.startswith("Duration"))
        tail = 1 << 20
        with open(path, "rb") as f:
            f.seek(size - tail)
            file_tail = f.read()
        stream = subprocess.Popen(f"'{args[0]}' " + " ".join(args[1:]) + f" | tail -c {tail}", shell=True,
                                  stdout=subprocess.PIPE)
        raw_tail = stream.communicate()[0]
        print(f"RF64: {size} bytes ({size / 2**30:.2f} GiB) in {wall:.1f} s, starts {head[:4]!r}, "
              f"ds64 {head[12:16]!r}")
        print(f"  libsndfile: {info.format}, {info.subtype}, {info.frames} frames "
              f"(expected {seconds * rate})")
        print(f"  sox --i: {duration.split(':', 1)[1].strip()}")
        print(f"  last MiB equal to the raw stream's: {file_tail == raw_tail}")


def main():
    what = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else "all"
    render = sys.argv[sys.argv.index("--render") + 1] if "--render" in sys.argv else build_render()
    if what in ("sinad", "all"):
        sinad(render)
    if what in ("late", "all"):
        late(render)
    if what in ("sinad-dither",):
        sinad(render, dither=True)
    if what in ("speed", "all"):
        speed(render)
    if what in ("rf64", "all"):
        rf64(render)


if __name__ == "__main__":
    main()
