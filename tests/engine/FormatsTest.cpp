// SPDX-License-Identifier: GPL-3.0-or-later
// Every periodic kind in every sample format and at sample rates from 8 to
// 384 kHz, from time 0 to 10^9 s, sample by sample against its definition
// evaluated in quadruple precision (libquadmath) with the time of frame n
// exactly n / R, at a peak that is not a whole number: each integer
// format the reference scaled and rounded to the nearest, ties to even; f32
// the nearest float. The fast and the plain loops alike. A sample whose
// reference lies too near a rounding boundary for the extended precision to
// decide is left out. The noises: the same draws scaled in every format.
#include <cmath>
#include <string>

#include "engine/ExactKinds.h"
#include "engine/Level.h"
#include "engine/SampleFormat.h"
#include "engine/SynthCommon_p.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/QuadReference.h"

using lfgen::AmplitudeOfLevel;
using lfgen::ExactPeakOfLevel;
using lfgen::RandomizeNoise;
using lfgen::ResetGeneratorState;
using lfgen::SetFastSynthesis;
using lfgen::TChannelMemory;
using lfgen::TFormatBlock;
using lfgen::TRunningTime;

namespace {

using namespace quadref;
__extension__ typedef __int128 TInt128;
using lfgen::TSampleFormat;

// What a case plays.
struct TCase {
  std::string name;
  int32_t kind;
  int32_t rate;
  int32_t frequency = 1000;
  double start = 0.0;
  int32_t fn = 20;
  int32_t fw = 20000;
  double period = 3.0;
  int stride = 1;
};

std::ostream& operator<<(std::ostream& os, const TCase& c) {
  return os << c.name;
}

// -1 dB on the level scale, exactly: 14634.0... 16-bit units.
const long double kPeak = ExactPeakOfLevel(-1.0);

// The value of sample k in 16-bit units, by the kind's definition with the
// time of frame n exactly n / R: every step in quad, except the square's sum,
// which its definition keeps as a double.
class TReference {
 public:
  explicit TReference(const TCase& c)
      : c_(c), exact_(c.kind, c.frequency, c.fn, c.fw, c.period, c.rate) {}

  TQuad Value(int64_t frame) const {
    const TQuad a = kPeak;
    switch (c_.kind) {
      case skSine:
        return a * SinQ(c_.frequency, frame, c_.rate);
      case skMeander: {
        // Harmonics 1, 3, 5, 7 below half the rate; at F_Out = frequency
        // below 3228 Hz the sum S4, rounded to a double.
        TQuad s[4] = {0, 0, 0, 0};
        for (int h = 0; h < 4; ++h) {
          if ((2 * h + 1) * 2 * c_.frequency < c_.rate) {
            s[h] = SinQ((2 * h + 1) * static_cast<int64_t>(c_.frequency), frame, c_.rate);
          }
        }
        const TQuad b4 = s[0] + s[1] / 3 + s[2] / 5 + s[3] / 7;
        const auto s4 = static_cast<double>(static_cast<long double>(0.5966L) * b4);
        return a * static_cast<TQuad>(s4);
      }
      case skSweep: {
        // tau = m / R into a period of L whole frames: Fn tau + (Fw - Fn)
        // tau^2 / (2 P) turns, P = L / R, from whole numbers.
        const int64_t length = PeriodFramesQ(c_.period, c_.rate);
        const TInt128 m = frame % length;
        const TInt128 d = 2 * static_cast<TInt128>(length) * c_.rate;
        TInt128 x = (2 * static_cast<TInt128>(length) * c_.fn * m + (c_.fw - c_.fn) * m * m) % d;
        if (x < 0) x += d;
        return a * sinq(2 * kPiQ * static_cast<TQuad>(static_cast<int64_t>(x)) /
                        static_cast<TQuad>(static_cast<int64_t>(d)));
      }
      default:
        return a * exact_.Value(frame);
    }
  }

 private:
  TCase c_;
  TExactKindQ exact_;
};

// Late starts: a year, 10^6 s, 10^9 s (the renderer's last start).
constexpr double kYear = 365 * 86400.0;

const TCase kCases[] = {
    {"Sine8k", skSine, 8000, 997},
    {"Sine441kLate", skSine, 44100, 21999, 86400.5},
    {"Sine384k", skSine, 384000, 22000, 3.25},
    {"Sine48kAt1e9", skSine, 48000, 19997, 1e9},
    {"Sine96kAt1e6", skSine, 96000, 997, 1e6 + 0.1},
    {"Square8k", skMeander, 8000, 700},  // the 7th harmonic beyond 4 kHz
    {"Square96k", skMeander, 96000, 3000, 1000.0},
    {"Square48kAt1e9", skMeander, 48000, 1001, 1e9},
    {"Sweep441k", skSweep, 44100, 1000, 1.5, 20, 20000, 3.0},
    {"Sweep192kDown", skSweep, 192000, 1000, 7.0, 22000, 10, 10.0},
    {"Sweep48kAt1e9", skSweep, 48000, 1000, 1e9 + 0.9, 20, 20000, 1.1},
    {"SweepAYearAcrossItsRestart", skSweep, 96000, 1000, kYear + 2.95, 20, 20000, 3.0},
    {"LogSweep96k", skLogSweep, 96000, 1000, 0.0, 20, 20000, 3.0},
    {"LogSweep8k", skLogSweep, 8000, 1000, 2.9, 50, 3900, 3.0},
    {"LogSweep48kAt1e9", skLogSweep, 48000, 1000, 1e9 + 0.95, 20, 20000, 1.0},
    {"Triangle441k", skTriangle, 44100, 1000, 0.25, 20, 20000, 3.0, 3},
    {"Triangle384k", skTriangle, 384000, 997, 5.0, 20, 20000, 3.0, 17},
    {"Sawtooth96k", skSawtooth, 96000, 3001, 0.0, 20, 20000, 3.0, 5},
    {"Sawtooth8k", skSawtooth, 8000, 440, 100.0, 20, 20000, 3.0, 1},
    {"Smpte192k", skTwinSmpte, 192000, 1000, 0.5},
    {"Ccif441k", skTwinCcif, 44100, 1000, 1e6},
    {"Ccif96kAt1e9", skTwinCcif, 96000, 1000, 1e9},
};

struct TFormatRun {
  std::vector<int32_t> ints;
  std::vector<float> floats;
};

// Two blocks of the case in a format, through GenerateBlock.
TFormatRun Blocks(const TCase& c, TSampleFormat format, bool fast) {
  ResetGeneratorState();
  Sample_Rate = c.rate;
  F_Out = c.frequency;
  Swip_Fn = c.fn;
  Swip_Fw = c.fw;
  Swip_T = c.period;
  SetFastSynthesis(fast);
  TRunningTime time;
  time.Store(c.start);
  TChannelMemory memory;
  TFormatRun run;
  run.ints.assign(2 * kBlock, 0);
  run.floats.assign(2 * kBlock, 0.0f);
  for (int b = 0; b < 2; ++b) {
    TFormatBlock out;
    out.format = format;
    out.integers = run.ints.data() + b * kBlock;
    out.floats = run.floats.data() + b * kBlock;
    GenerateBlock(out, c.kind, c.frequency, {AmplitudeOfLevel(-1.0), kPeak}, kBufferValues, time,
                  memory);
  }
  SetFastSynthesis(true);
  return run;
}

class FormatsTest : public ::testing::TestWithParam<TCase> {
 protected:
  void TearDown() override { ResetGeneratorState(); }
};

TEST_P(FormatsTest, EverySampleIsItsDefinitionScaledAndRounded) {
  const TCase& c = GetParam();
  const TReference reference(c);
  std::vector<TQuad> values;
  for (int k = 0; k < 2 * kBlock; k += c.stride)
    values.push_back(reference.Value(FrameOf(c.start, k, c.rate)));

  for (const lfgen::TFormatInfo& f : lfgen::Formats()) {
    // The 16-bit stream at 48000 Hz of the window's kinds has tests of its own.
    const lfgen::TKindInfo* kind = lfgen::KindOfCode(c.kind);
    if (f.format == TSampleFormat::s16 && c.rate == 48000 && kind->radio_item >= 0) continue;
    SCOPED_TRACE(f.name);
    const TFormatRun fast = Blocks(c, f.format, true);
    const TFormatRun plain = Blocks(c, f.format, false);
    if (f.is_float) {
      ASSERT_EQ(fast.floats, plain.floats);
    } else {
      ASSERT_EQ(fast.ints, plain.ints);
    }
    const TQuad scale = static_cast<TQuad>(f.scale);
    // The extended precision decides a rounding when the value lies farther
    // than a few of its last places from the boundary: 2^-58 of the peak.
    const TQuad doubt = static_cast<TQuad>(kPeak) * scale * TQuad(0x1p-58);
    int compared = 0, doubtful = 0;
    for (size_t i = 0; i < values.size(); ++i) {
      const int k = static_cast<int>(i) * c.stride;
      const TQuad x = values[i] * scale;
      if (f.is_float) {
        const float lo = static_cast<float>(x - doubt), hi = static_cast<float>(x + doubt);
        if (lo != hi) {
          // Rounding is monotonic, so the float lies between the two. Near a
          // zero crossing a float resolves more than the extended precision
          // holds (its error there is absolute, not relative): that is all
          // there is to check; elsewhere such doubt is rare.
          ASSERT_TRUE(fast.floats[k] >= lo && fast.floats[k] <= hi)
              << "sample " << k << ": " << fast.floats[k] << " beyond [" << lo << ", " << hi << "]";
          if (fabsq(x) > doubt * TQuad(0x1p44)) {
            ++doubtful;
          } else {
            ++compared;
          }
          continue;
        }
        ASSERT_EQ(fast.floats[k], lo) << "sample " << k << ": reference " << static_cast<double>(x);
      } else {
        const TQuad below = floorq(x);
        if (fabsq(x - below - TQuad(1) / 2) < doubt) {
          ++doubtful;
          continue;
        }
        const auto expected = static_cast<int64_t>(x - below < TQuad(1) / 2 ? below : below + 1);
        ASSERT_EQ(fast.ints[k], expected)
            << "sample " << k << ": reference " << static_cast<double>(x);
      }
      ++compared;
    }
    EXPECT_LE(doubtful, 4);
    EXPECT_GT(compared, static_cast<int>(values.size()) - 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatsTest, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& p) { return p.param.name; });

// The noises take the same draws in every format: from one seed, each
// format's samples are the same values scaled (s32 holds them to 2^-16 of a
// 16-bit unit, and every other format rounds those).
TEST(FormatsNoise, SameDrawsScaled) {
  for (int32_t kind : {skNoiseUniform, skNoiseGauss, skNoisePink, skNoiseBrown}) {
    for (int32_t rate : {48000, 96000}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " at " << rate);
      auto run = [&](TSampleFormat format) {
        ResetGeneratorState();
        Sample_Rate = rate;
        RandomizeNoise(77);
        TRunningTime time;
        TChannelMemory memory;
        TFormatRun r;
        r.ints.assign(kBlock, 0);
        r.floats.assign(kBlock, 0.0f);
        TFormatBlock out;
        out.format = format;
        out.integers = r.ints.data();
        out.floats = r.floats.data();
        GenerateBlock(out, kind, 1000, {AmplitudeOfLevel(-1.0), kPeak}, kBufferValues, time,
                      memory);
        return r;
      };
      const TFormatRun s32 = run(TSampleFormat::s32), s24 = run(TSampleFormat::s24);
      const TFormatRun f32 = run(TSampleFormat::f32);
      int nonzero = 0;
      for (int k = 0; k < kBlock; ++k) {
        const double v = s32.ints[k] / 65536.0;  // within 2^-17 of the value
        nonzero += s32.ints[k] != 0;
        if (std::fabs(v * 256 - std::nearbyint(v * 256)) < 0.49) {
          ASSERT_EQ(s24.ints[k], std::nearbyint(v * 256)) << k;
        }
        ASSERT_NEAR(f32.floats[k] * 32768.0, v, std::fabs(v) * 0x1p-23 + 0x1p-16) << k;
      }
      EXPECT_GT(nonzero, kBlock / 2);
    }
  }
}

}  // namespace
