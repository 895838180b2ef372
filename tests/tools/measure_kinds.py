#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures lfgen-render's kinds as a user's analyser would, with numpy:
the noises' slopes per third-octave band, their distributions and levels;
the logarithmic sweep convolved with its inverse filter; the band-limited
triangle's and sawtooth's harmonics.

    measure_kinds.py RENDER CHECK [--report]

RENDER is the lfgen-render program; CHECK names what to measure (pink,
brown, inverse, harmonics). Exit status 0 when every figure is within its tolerance, 1 when one
is not (each failure on a line of its own), 2 on bad use. --report prints
every figure.
"""
import subprocess
import sys
import tempfile

import numpy as np

RATE = 48000
REPORT = "--report" in sys.argv
failures = []


def report(text):
    if REPORT:
        print(text)


def check(ok, text):
    report(("ok    " if ok else "FAIL  ") + text)
    if not ok:
        failures.append(text)


def render(render_path, *args):
    """Channel 0 of a raw render, as float samples."""
    with tempfile.TemporaryFile() as out:
        subprocess.run([render_path, *args, "--raw"], stdout=out, check=True)
        out.seek(0)
        stereo = np.frombuffer(out.read(), dtype="<i2").reshape(-1, 2)
    return stereo[:, 0].astype(np.float64), stereo[:, 1].astype(np.float64)


def welch(x, segment=1 << 17):
    """Power spectral density by Welch's method: Hann windows, half overlap."""
    window = np.hanning(segment)
    scale = 1.0 / (RATE * np.sum(window**2))
    step = segment // 2
    count = (len(x) - segment) // step + 1
    psd = np.zeros(segment // 2 + 1)
    for i in range(count):
        part = x[i * step : i * step + segment]
        spectrum = np.fft.rfft((part - part.mean()) * window)
        psd += np.abs(spectrum) ** 2
    psd *= 2.0 * scale / count
    return np.fft.rfftfreq(segment, 1.0 / RATE), psd


def third_octave_centres():
    """Base-two third-octave centres from 20 Hz to 20 kHz (nominal names)."""
    return [1000.0 * 2.0 ** (n / 3.0) for n in range(-17, 14)]


def slope_check(name, x, db_per_octave):
    """Each band's mean density against a line of the given slope, its level
    fitted over the bands from 50 Hz to 20 kHz."""
    freqs, psd = welch(x)
    centres = third_octave_centres()
    levels = []
    for fc in centres:
        band = (freqs >= fc * 2 ** (-1 / 6)) & (freqs < fc * 2 ** (1 / 6))
        levels.append(10 * np.log10(psd[band].mean()))
    line = np.array([db_per_octave * np.log2(fc / 1000.0) for fc in centres])
    deviation = np.array(levels) - line
    fitted = [i for i, fc in enumerate(centres) if fc >= 45.0]
    deviation -= deviation[fitted].mean()
    worst_main = worst_low = 0.0
    for fc, d in zip(centres, deviation):
        limit = 0.5 if fc >= 45.0 else 1.0
        report("      %s band %7.0f Hz: %+6.3f dB (limit %.1f)" % (name, fc, d, limit))
        if fc >= 45.0:
            worst_main = max(worst_main, abs(d))
        else:
            worst_low = max(worst_low, abs(d))
    check(worst_main <= 0.5, "%s: slope %.2f dB/octave within %.3f dB from 50 Hz to 20 kHz "
          "(limit 0.5)" % (name, db_per_octave, worst_main))
    check(worst_low <= 1.0, "%s: within %.3f dB from 20 to 40 Hz (limit 1.0)" % (name, worst_low))


def moments(x):
    centred = x - x.mean()
    squares = centred * centred
    variance = np.mean(squares)
    skew = np.mean(squares * centred) / variance**1.5
    kurtosis = np.mean(squares * squares) / variance**2
    return skew, kurtosis


def level_check(render_path, name, x):
    gauss, _ = render(render_path, "--kind", "gauss", "--seconds", "60", "--level", "-20",
                      "--seed", "2")
    rms = np.sqrt(np.mean(x**2))
    reference = np.sqrt(np.mean(gauss**2))
    difference = 20 * np.log10(rms / reference)
    check(abs(difference) <= 0.3, "%s: RMS %.2f, Gaussian noise's %.2f: %+.3f dB (limit 0.3)"
          % (name, rms, reference, difference))


def common_checks(render_path, name):
    """Reproducible from the seed, clipped as the Gaussian noise is."""
    a, _ = render(render_path, "--kind", name, "--seconds", "1", "--seed", "5")
    b, _ = render(render_path, "--kind", name, "--seconds", "1", "--seed", "5")
    c, _ = render(render_path, "--kind", name, "--seconds", "1", "--seed", "6")
    check(np.array_equal(a, b) and not np.array_equal(a, c),
          "%s: the same seed gives the same samples, another seed others" % name)
    loud, _ = render(render_path, "--kind", name, "--seconds", "20", "--level", "6", "--seed", "5")
    check(loud.max() <= 32767 and loud.min() >= -32767,
          "%s at +6 dB: samples %d..%d within the Gaussian noise's clip of +-32767"
          % (name, loud.min(), loud.max()))


def pink(render_path):
    x, _ = render(render_path, "--kind", "pink", "--seconds", "240", "--level", "-20",
                  "--seed", "1")
    slope_check("pink", x, -10 * np.log10(2))
    skew, kurtosis = moments(x)
    check(abs(skew) < 0.05 and abs(kurtosis - 3) < 0.1,
          "pink: skew %+.4f (limit 0.05), kurtosis %.4f (limit 3 +- 0.1)" % (skew, kurtosis))
    level_check(render_path, "pink", x)
    common_checks(render_path, "pink")


def brown(render_path):
    x, _ = render(render_path, "--kind", "brown", "--seconds", "240", "--level", "-20",
                  "--seed", "1")
    slope_check("brown", x, -20 * np.log10(2))
    rms = np.sqrt(np.mean(x**2))
    check(abs(x.mean()) <= 0.01 * rms, "brown: mean %+.3f, %.3f %% of the RMS %.2f (limit 1 %%)"
          % (x.mean(), 100 * abs(x.mean()) / rms, rms))
    # Brown noise changes slowly: a 240 s render holds only some thousands of
    # independent values, too few for its own skew and kurtosis to show the
    # shape to 0.05. Its steps are the filtered draws themselves, nearly
    # white: their distribution shows the draws' shape.
    skew, kurtosis = moments(np.diff(x))
    check(abs(skew) < 0.05 and abs(kurtosis - 3) < 0.1,
          "brown steps: skew %+.4f (limit 0.05), kurtosis %.4f (limit 3 +- 0.1)" % (skew, kurtosis))
    skew, kurtosis = moments(x)
    report("      brown itself: skew %+.4f, kurtosis %.4f" % (skew, kurtosis))
    level_check(render_path, "brown", x)
    common_checks(render_path, "brown")


def read_wav(path):
    """The data of a WAV file as float samples and its format fields."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[0:4] == b"RIFF" and data[8:12] == b"WAVE", path
    at, fields, samples = 12, None, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            fields = [int.from_bytes(body[i:i + n], "little")
                      for i, n in ((0, 2), (2, 2), (4, 4), (14, 2))]
        elif chunk == b"data":
            fmt, channels = fields[0], fields[1]
            kind = "<f4" if fmt == 3 else "<i2"
            samples = np.frombuffer(body, dtype=kind).reshape(-1, channels).astype(np.float64)
        at += 8 + size + (size & 1)
    return fields, samples


def inverse(render_path):
    """The sweep (20 Hz to 20 kHz, 10 s, -1 dB, 16 bits) convolved with its
    inverse filter: one impulse, everything else far below it."""
    with tempfile.TemporaryDirectory() as folder:
        sweep_path, inverse_path = folder + "/sweep.wav", folder + "/inverse.wav"
        subprocess.run([render_path, "--kind", "logsweep", "--sweep-start", "20", "--sweep-end",
                        "20000", "--sweep-period", "10", "--seconds", "10", "--level", "-1",
                        "-o", sweep_path, "--inverse-filter", inverse_path], check=True)
        _, sweep = read_wav(sweep_path)
        fields, inv = read_wav(inverse_path)
    check(fields == [3, 1, RATE, 32] and inv.shape == (480000, 1),
          "inverse filter: 32-bit float mono at 48000 Hz, 480000 samples (format %s, %s)"
          % (fields, inv.shape))
    x = sweep[:, 0] / 32768.0
    h = inv[:, 0]
    size = 1 << int(np.ceil(np.log2(len(x) + len(h) - 1)))
    y = np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(h, size), size)[: len(x) + len(h) - 1]
    peak_at = int(np.argmax(np.abs(y)))
    peak = y[peak_at]
    amplitude = 14634 / 32768.0  # -1 dB on the level scale
    check(abs(20 * np.log10(peak / amplitude)) < 0.1,
          "inverse filter: impulse peak %.5f at %d for a sweep of amplitude %.5f (%+.3f dB)"
          % (peak, peak_at, amplitude, 20 * np.log10(peak / amplitude)))
    guard = RATE // 20  # 50 ms either side
    rest = np.concatenate([y[: max(0, peak_at - guard)], y[peak_at + guard + 1:]])
    ratio = 20 * np.log10(abs(peak) / np.sqrt(np.mean(rest**2)))
    check(ratio >= 90, "inverse filter: impulse peak %.1f dB above the RMS of the rest (limit 90)"
          % ratio)


def harmonics(render_path):
    """Triangle and sawtooth, 1 s at a peak of 20000, at 1 kHz and 7 kHz: each
    harmonic at its Fourier amplitude relative to the fundamental, nothing
    else above -90 dBc (no aliases). The twin tones' two sines."""
    for name, odd, power in (("triangle", True, 2), ("sawtooth", False, 1)):
        for f in (1000, 7000):
            x, _ = render(render_path, "--kind", name, "--freq", str(f), "--seconds", "1",
                          "--amplitude", "20000")
            # 1 s holds whole periods: every harmonic falls on its own bin.
            spectrum = np.abs(np.fft.rfft(x)) * 2 / len(x)
            fundamental = spectrum[f]
            worst_harmonic, others = 0.0, spectrum.copy()
            for k in range(1, 24000 // f + 1):
                if k * f >= 24000:
                    break
                others[k * f] = 0.0
                if odd and k % 2 == 0:
                    continue
                error = 20 * np.log10(spectrum[k * f] / fundamental * k**power)
                worst_harmonic = max(worst_harmonic, abs(error))
            check(worst_harmonic <= 0.2, "%s %d Hz: every harmonic within %.4f dB of 1/k%s "
                  "(limit 0.2)" % (name, f, worst_harmonic, "^2" if power == 2 else ""))
            worst_other = 20 * np.log10(others.max() / fundamental)
            check(worst_other < -90, "%s %d Hz: strongest other component %.1f dBc at %d Hz "
                  "(limit -90)" % (name, f, worst_other, int(np.argmax(others))))
            check(np.max(np.abs(x)) == 20000, "%s %d Hz: peak %d" % (name, f, np.max(np.abs(x))))
    # The twin tones: their two sines at 4:1 and 1:1 of the amplitude, nothing
    # else above -90 dB of the amplitude.
    for name, tones in (("smpte", ((60, 0.8), (7000, 0.2))), ("ccif", ((19000, 0.5), (20000, 0.5)))):
        x, _ = render(render_path, "--kind", name, "--seconds", "1", "--amplitude", "20000")
        spectrum = np.abs(np.fft.rfft(x)) * 2 / len(x)
        others = spectrum.copy()
        for f, weight in tones:
            error = 20 * np.log10(spectrum[f] / (weight * 20000))
            check(abs(error) < 0.01, "%s: %d Hz at %.2f of the amplitude within %.4f dB"
                  % (name, f, weight, error))
            others[f] = 0.0
        worst = 20 * np.log10(others.max() / 20000)
        check(worst < -90, "%s: strongest other component %.1f dB below the amplitude at %d Hz"
              % (name, -worst, int(np.argmax(others))))


CHECKS = {"pink": pink, "brown": brown, "inverse": inverse, "harmonics": harmonics}


def main():
    args = [a for a in sys.argv[1:] if a != "--report"]
    if len(args) != 2 or args[1] not in CHECKS:
        print(__doc__, file=sys.stderr)
        return 2
    CHECKS[args[1]](args[0])
    for text in failures:
        print("FAIL " + text)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
