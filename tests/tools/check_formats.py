#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks lfgen-render's sample formats, rates, dither and streams with tools
of its users: python3-soundfile (libsndfile) and sox read the files back,
numpy works out what the samples should be.

    check_formats.py RENDER CHECK

RENDER is the lfgen-render program; CHECK is one of formats, rf64, dither,
pipe, progress, late, split, restarts. Exit status 0 when every check holds, 1 when one does not
(each failure on a line of its own), 2 on bad use.
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

import numpy as np
import soundfile

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)
        print("FAIL  " + text)


# format -> (libsndfile subtype, sox's encoding line, bytes, scale per 16-bit unit)
FORMATS = {
    "s16": ("PCM_16", "16-bit Signed Integer PCM", 2, 1.0),
    "s24": ("PCM_24", "24-bit Signed Integer PCM", 3, 256.0),
    "s32": ("PCM_32", "32-bit Signed Integer PCM", 4, 65536.0),
    "f32": ("FLOAT", "32-bit Floating Point PCM", 4, 1.0 / 32768.0),
}


def run(render, *args, env=None, **kw):
    return subprocess.run([render, *args], env=env, capture_output=True, **kw)


def raw_values(data, fmt):
    """Raw little-endian stereo bytes as a (frames, 2) array of the format."""
    if fmt == "s24":
        b = np.frombuffer(data, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        v = np.where(v >= 1 << 23, v - (1 << 24), v)
        return v.reshape(-1, 2)
    dtype = {"s16": "<i2", "s32": "<i4", "f32": "<f4"}[fmt]
    return np.frombuffer(data, dtype=dtype).reshape(-1, 2)


def sox_info(path):
    out = subprocess.run(["sox", "--i", path], capture_output=True, text=True, check=True).stdout
    return dict(
        (k.strip(), v.strip()) for k, v in (line.split(":", 1) for line in out.splitlines() if ":" in line)
    )


def header_format_tag(path):
    """The format code of the fmt chunk and, for WAVE_FORMAT_EXTENSIBLE, the
    channel mask and the subformat's code."""
    with open(path, "rb") as f:
        head = f.read(256)
    at = head.index(b"fmt ")
    tag = int.from_bytes(head[at + 8 : at + 10], "little")
    if tag != 0xFFFE:
        return tag, None, None
    mask = int.from_bytes(head[at + 28 : at + 32], "little")
    sub = int.from_bytes(head[at + 32 : at + 34], "little")
    return tag, mask, sub


def check_formats(render):
    """Every format at rates from 8 to 384 kHz: the WAV file read back by
    libsndfile and sox, its header, the raw stream the same samples, and each
    sample the sine's value scaled and rounded (integers) or the nearest float
    within a unit of its last place (f32)."""
    level = -1.0
    peak16 = 16420.0 * 10.0 ** (level / 20.0)
    with tempfile.TemporaryDirectory() as tmp:
        for fmt, (subtype, encoding, width, scale) in FORMATS.items():
            for rate, freq in ((8000, 997), (44100, 997), (96000, 12345.5), (192000, 22000), (384000, 997)):
                name = f"{fmt} at {rate}"
                path = os.path.join(tmp, f"{fmt}-{rate}.wav")
                args = ["--freq", str(freq), "--level", str(level), "--rate", str(rate), "--format", fmt]
                args += ["--seconds", "0.25"]
                r = run(render, *args, "-o", path)
                check(r.returncode == 0, f"{name}: status {r.returncode}: {r.stderr.decode()}")
                if r.returncode != 0:
                    continue
                raw = run(render, *args).stdout
                frames = round(0.25 * rate)
                check(len(raw) == frames * 2 * width, f"{name}: {len(raw)} raw bytes")

                info = soundfile.info(path)
                check(info.samplerate == rate and info.channels == 2 and info.frames == frames,
                      f"{name}: libsndfile reads {info.samplerate} Hz, {info.channels} ch, {info.frames} frames")
                container = "WAV" if fmt == "s16" else "WAVEX"
                check(info.subtype == subtype and info.format == container,
                      f"{name}: libsndfile reads {info.format} {info.subtype}")
                sox = sox_info(path)
                check(sox.get("Sample Encoding") == encoding and sox.get("Sample Rate") == str(rate)
                      and sox.get("Channels") == "2", f"{name}: sox --i: {sox}")
                tag, mask, sub = header_format_tag(path)
                if fmt == "s16":
                    check(tag == 1 and os.path.getsize(path) == 44 + frames * 4, f"{name}: format {tag:#x}")
                else:
                    check(tag == 0xFFFE and mask == 3 and sub == (3 if fmt == "f32" else 1),
                          f"{name}: format {tag:#x}, mask {mask}, subformat {sub}")

                # The file's samples as sox decodes them are the raw stream's
                # (floats pass through sox's 32-bit integers: 25 bits of precision).
                decoded = subprocess.run(["sox", path, "-t", "raw", "-"], capture_output=True, check=True).stdout
                if fmt == "f32":
                    diff = np.max(np.abs(raw_values(decoded, fmt) - raw_values(raw, fmt)))
                    check(diff <= 2.0**-24, f"{name}: sox's decoding {diff} from the raw stream")
                else:
                    check(decoded == raw, f"{name}: sox's decoding differs from the raw stream")
                dtype = "float32" if fmt == "f32" else "int32"
                data, _ = soundfile.read(path, dtype=dtype, always_2d=True)
                values = raw_values(raw, fmt)
                if fmt in ("s16", "s24"):
                    # libsndfile reads integers left-justified in 32 bits.
                    data = data >> (32 - 8 * width)
                check(np.array_equal(data, values), f"{name}: libsndfile's samples differ from the raw stream")

                k = np.arange(frames, dtype=np.longdouble)
                p = np.longdouble(round(peak16)) if fmt == "s16" else np.longdouble(peak16)
                # The sine plays the whole frequency nearest to --freq.
                played = np.longdouble(np.rint(freq))
                ref = p * np.longdouble(scale) * np.sin(2 * np.pi * played * k / rate)
                for ch in range(2):
                    got = values[:, ch].astype(np.longdouble)
                    if fmt == "f32":
                        # Near a zero crossing the sample's time, a double,
                        # decides more than a float's last place: 1e-10 of
                        # the peak is allowed for it.
                        ulp = np.spacing(np.abs(ref.astype(np.float32))).astype(np.longdouble)
                        err = np.max((np.abs(got - ref) - 1e-10 * p * np.longdouble(scale)) / ulp)
                        check(err <= 0.5 + 1e-3, f"{name} channel {ch}: {err:.4f} units of the last place from the sine")
                    else:
                        err = np.max(np.abs(got - ref))
                        check(err <= 0.5 + 1e-3, f"{name} channel {ch}: {err:.4f} steps from the sine")


def check_rf64(render):
    """The switch to RF64, lowered for the test: the file below it stays
    RIFF; above it RF64 with a ds64 chunk, read back whole by libsndfile and
    sox."""
    with tempfile.TemporaryDirectory() as tmp:
        for fmt in ("s16", "s24", "f32"):
            width = FORMATS[fmt][2]
            frames = 4800
            data_bytes = frames * 2 * width
            env = dict(os.environ, LFGEN_RENDER_TEST_RF64_ABOVE=str(data_bytes + 100))
            small, large = os.path.join(tmp, "small.wav"), os.path.join(tmp, "large.wav")
            args = ["--format", fmt, "--kind", "sweep", "--sweep-start", "20", "--sweep-end", "20000"]
            r1 = run(render, *args, "--seconds", "0.1", "-o", small, env=env)
            r2 = run(render, *args, "--seconds", "0.2", "-o", large, env=env)
            check(r1.returncode == 0 and r2.returncode == 0, f"rf64 {fmt}: {r1.stderr} {r2.stderr}")
            with open(small, "rb") as f:
                check(f.read(4) == b"RIFF", f"rf64 {fmt}: a file below the switch is not RIFF")
            with open(large, "rb") as f:
                head = f.read(64)
            check(head[:4] == b"RF64" and head[4:8] == b"\xff\xff\xff\xff" and head[12:16] == b"ds64",
                  f"rf64 {fmt}: header {head[:16]!r}")
            riff = int.from_bytes(head[20:28], "little")
            data = int.from_bytes(head[28:36], "little")
            count = int.from_bytes(head[36:44], "little")
            check(riff == os.path.getsize(large) - 8 and data == 2 * data_bytes and count == 2 * frames,
                  f"rf64 {fmt}: ds64 sizes {riff}, {data}, {count}")
            info = soundfile.info(large)
            check(info.format == "RF64" and info.frames == 2 * frames, f"rf64 {fmt}: libsndfile reads {info}")
            sox = sox_info(large)
            check(f"= {2 * frames} samples" in sox.get("Duration", ""), f"rf64 {fmt}: sox --i: {sox}")
            raw = run(render, *args, "--seconds", "0.2").stdout
            decoded = subprocess.run(["sox", large, "-t", "raw", "-"], capture_output=True, check=True).stdout
            diff = np.max(np.abs(raw_values(decoded, fmt).astype(np.float64) - raw_values(raw, fmt)))
            check(diff <= (2.0**-24 if fmt == "f32" else 0), f"rf64 {fmt}: sox's decoding {diff} from the raw stream")


def check_dither(render):
    """TPDF of +-1 step: silence becomes -1, 0, 1 with chances 1/8, 3/4, 1/8;
    on a slow sine the error against the undithered value has no bias and
    a variance of 1/4 at every fractional position (plain rounding has a
    bias, rectangular dither a variance that depends on it); a seed repeats
    the render exactly; f32 refuses it."""
    r = run(render, "--amplitude", "0", "--dither", "tpdf", "--seed", "5", "--seconds", "2")
    v = raw_values(r.stdout, "s16").ravel()
    check(r.returncode == 0 and len(v) == 192000, f"dither: status {r.returncode}, {len(v)} samples")
    for value, chance in ((-1, 0.125), (0, 0.75), (1, 0.125)):
        share = np.mean(v == value)
        check(abs(share - chance) < 0.005, f"dither: {value} in {share:.4f} of silence, not {chance}")
    check(np.all(np.abs(v) <= 1), "dither: silence beyond one step")

    args = ["--freq", "3", "--level", "-60", "--rate", "96000", "--seconds", "2", "--seed", "11"]
    dithered = raw_values(run(render, *args, "--format", "s24", "--dither", "tpdf").stdout, "s24")
    exact = raw_values(run(render, *args, "--format", "s32").stdout, "s32") / 256.0
    err = (dithered - exact).ravel()
    frac = (exact - np.floor(exact)).ravel()
    check(np.max(np.abs(err)) < 1.5, f"dither: error {np.max(np.abs(err))} steps")
    for b in range(8):
        part = err[(frac >= b / 8) & (frac < (b + 1) / 8)]
        check(len(part) > 10000 and abs(part.mean()) < 0.01 and abs(part.var() - 0.25) < 0.01,
              f"dither: at fractions {b}/8: {len(part)} samples, mean {part.mean():.4f}, variance {part.var():.4f}")

    again = raw_values(run(render, *args, "--format", "s24", "--dither", "tpdf").stdout, "s24")
    check(np.array_equal(dithered, again), "dither: the same seed renders differently")
    other = run(render, *args[:-1], "12", "--format", "s24", "--dither", "tpdf").stdout
    check(not np.array_equal(dithered, raw_values(other, "s24")), "dither: another seed renders the same")
    r = run(render, "--format", "f32", "--dither", "tpdf")
    check(r.returncode == 2 and r.stderr.startswith(b"lfgen-render: ") and r.stdout == b"",
          f"dither: f32 with tpdf gives status {r.returncode}, {r.stderr!r}")


def check_pipe(render):
    """An endless stream read for two seconds, then the pipe closed: status 0,
    nothing said. A finite render whose reader leaves early: status 3, nothing
    said. An endless stream into a file is refused."""
    p = subprocess.Popen([render, "--kind", "gauss", "--level", "-20", "--seconds", "inf", "--format", "s24",
                          "--rate", "96000"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    got = 0
    end = time.monotonic() + 2.0
    while time.monotonic() < end:
        got += len(p.stdout.read1(1 << 16))
    p.stdout.close()
    status = p.wait(timeout=30)
    err = p.stderr.read()
    check(got > 96000 * 6, f"pipe: {got} bytes of the endless stream in two seconds")
    check(status == 0 and err == b"", f"pipe: endless stream ends with {status}, {err!r}")

    r = subprocess.run(f"'{render}' --seconds 100 | head -c 1000 >/dev/null; echo ${{PIPESTATUS[0]}}",
                       shell=True, executable="/bin/bash", capture_output=True, text=True)
    check(r.stdout.strip() == "3" and r.stderr == "", f"pipe: finite render ends with {r.stdout.strip()}, {r.stderr!r}")

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "endless.wav")
        r = run(render, "--seconds", "inf", "-o", path)
        check(r.returncode == 2 and b"--seconds inf" in r.stderr and not os.path.exists(path),
              f"pipe: inf into a file gives {r.returncode}, {r.stderr!r}")
        with open(path, "wb") as f:
            r = subprocess.run([render, "--seconds", "inf"], stdout=f, capture_output=False, stderr=subprocess.PIPE)
        check(r.returncode == 2 and b"--seconds inf" in r.stderr and os.path.getsize(path) == 0,
              f"pipe: inf onto a file on standard output gives {r.returncode}, {r.stderr!r}")


def check_progress(render):
    """On a terminal one line, updated in place and cleared at the end; not on
    a pipe."""
    env = dict(os.environ, LFGEN_RENDER_TEST_PROGRESS_AFTER="0")
    args = [render, "--format", "s24", "--rate", "192000", "--seconds", "30", "-o", "/dev/null"]
    master, slave = pty.openpty()
    p = subprocess.Popen(args, stderr=slave, stdout=subprocess.DEVNULL, env=env)
    os.close(slave)
    text = b""
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        text += chunk
    os.close(master)
    status = p.wait(timeout=30)
    frames = 30 * 192000
    check(status == 0, f"progress: status {status}")
    check(f"of {frames} frames".encode() in text and b" %, " in text and b"real time" in text,
          f"progress: no progress line in {text[:200]!r}")
    check(text.startswith(b"\r\033[K") and text.endswith(b"\r\033[K") and b"\n" not in text,
          f"progress: the line is not updated in place and cleared: {text[-80:]!r}")
    r = run(*args, env=env)
    check(r.returncode == 0 and r.stderr == b"", f"progress: on a pipe: {r.stderr[:100]!r}")


def render_raw(render, fmt, *args):
    """Channel 0 of a raw render on standard output, as an array of the format."""
    r = run(render, "--format", fmt, *args)
    check(r.returncode == 0 and r.stderr == b"", f"render {fmt} {' '.join(args)}: {r.stderr[:200]!r}")
    return raw_values(r.stdout, fmt)[:, 0]


def sinad(x, freq, rate, first):
    """SINAD in dB of a sine of a whole frequency: the least-squares fit of
    a sin + b cos + c with the phase of frame n exactly (n f mod R) / R turns,
    from whole numbers; the rest is noise and distortion."""
    n = np.arange(first, first + len(x), dtype=np.int64)
    arg = 2 * np.pi * ((n % rate) * freq % rate) / rate
    basis = np.column_stack([np.sin(arg), np.cos(arg), np.ones(len(x))])
    x = np.asarray(x, dtype=np.float64)
    coef, *_ = np.linalg.lstsq(basis, x, rcond=None)
    residual = x - basis @ coef
    return 10 * np.log10((coef[0] ** 2 + coef[1] ** 2) / 2 / np.mean(residual**2))


def check_late(render):
    """A 19997 Hz sine at -1 dBFS in s24, s32 and f32: its SINAD the same at
    10^4, 10^6 and 10^9 s as at 0 s, within 0.1 dB."""
    freq, rate, peak = 19997, 48000, 29205
    for fmt in ("s24", "s32", "f32"):
        figures = {}
        for start in (0, 10**4, 10**6, 10**9):
            x = render_raw(render, fmt, "--freq", str(freq), "--amplitude", str(peak), "--seconds", "1",
                           "--start-time", str(start))
            figures[start] = sinad(x, freq, rate, start * rate)
        print(f"late: {fmt} SINAD " + ", ".join(f"{v:.2f} dB at {t:g} s" for t, v in figures.items()))
        for start, value in figures.items():
            check(abs(value - figures[0]) <= 0.1,
                  f"late: {fmt} SINAD {value:.2f} dB at {start} s, {figures[0]:.2f} dB at 0 s")


def check_split(render):
    """A render started with --start-time continues one long render sample
    for sample, in every format and rate beyond the window's 16-bit 48 kHz
    stream, and for the kinds beyond the window's five at 16 bits, 48 kHz."""
    cases = [
        ("s24", ["--kind", "sine", "--freq", "19997", "--rate", "96000"], 10**4),
        ("s32", ["--kind", "square", "--freq", "1001", "--rate", "192000"], 86400.5),
        ("f32", ["--kind", "sweep", "--sweep-start", "20", "--sweep-end", "20000", "--sweep-period", "1.1",
                 "--rate", "44100"], 3600.5),
        ("s16", ["--kind", "sine", "--freq", "997", "--rate", "44100"], 10**6),
        ("s16", ["--kind", "logsweep", "--sweep-start", "20", "--sweep-end", "20000", "--sweep-period", "3"],
         10**6 + 0.25),
        ("s16", ["--kind", "triangle", "--freq", "1000"], 10**9 - 1),
        ("f32", ["--kind", "ccif"], 604800),
    ]
    for fmt, args, start in cases:
        whole = render_raw(render, fmt, *args, "--seconds", "2", "--start-time", str(start))
        first = render_raw(render, fmt, *args, "--seconds", "1", "--start-time", str(start))
        second = render_raw(render, fmt, *args, "--seconds", "1", "--start-time", str(start + 1))
        joined = np.concatenate([first, second])
        differ = int(np.count_nonzero(joined != whole)) if len(joined) == len(whole) else -1
        check(differ == 0, f"split: {fmt} {' '.join(args)} from {start} s: {differ} samples differ")


def check_restarts(render):
    """Every sweep period starts on its frame: a render from 0 is the same
    period over and over, each starting at 0, and a period 10^9 s later is
    the same again."""
    cases = [
        ("s16", "logsweep", "1", 48000, 120),
        ("f32", "logsweep", "2", 96000, 40),
        ("s24", "sweep", "1.1", 48000, 66),
        ("s16", "sweep", "1.1", 44100, 66),
    ]
    for fmt, kind, period, rate, seconds in cases:
        args = ["--kind", kind, "--sweep-start", "20", "--sweep-end", "20000", "--sweep-period", period,
                "--rate", str(rate), "--amplitude", "29205"]
        length = round(float(period) * rate)
        x = render_raw(render, fmt, *args, "--seconds", str(seconds))
        periods = x[: len(x) // length * length].reshape(-1, length)
        moved = [j for j in range(1, len(periods)) if not np.array_equal(periods[j], periods[0])]
        check(not moved and np.all(periods[:, 0] == 0),
              f"restarts: {fmt} {kind} period {period} s at {rate} Hz: {len(moved)} of {len(periods) - 1} "
              f"periods differ from the first (first at {moved[:1]})")
        late = 10**9 * rate // length * length  # the frame that starts a period, 10^9 s on
        y = render_raw(render, fmt, *args, "--seconds", period, "--start-time", repr(late / rate))
        check(np.array_equal(y, periods[0]), f"restarts: {fmt} {kind} period {period} s: the period after "
              f"{late / rate:.0f} s differs from the first in {int(np.count_nonzero(y != periods[0]))} samples")


CHECKS = {
    "late": check_late,
    "split": check_split,
    "restarts": check_restarts,
    "formats": check_formats,
    "rf64": check_rf64,
    "dither": check_dither,
    "pipe": check_pipe,
    "progress": check_progress,
}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[2] not in CHECKS:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    CHECKS[sys.argv[2]](sys.argv[1])
    sys.exit(1 if failures else 0)
