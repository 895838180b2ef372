// SPDX-License-Identifier: GPL-3.0-or-later
// Shaped Gaussian noise: pink (-3.01 dB per octave) and brown (-6.02 dB per
// octave) noise, made by filtering the generator's standard normal draws.
//
// Each filter is a design of real poles and zeros for one sample rate (made
// by scripts/design-noise-filters.py at 48000 Hz, derived from analogue
// prototypes at every other rate), run as first-order sections side by
// side: s_i = p_i s_i + w for every draw w, y = d w + sum r_i s_i. The
// residues are scaled so that y has variance 1: the noise then has the RMS of
// the Gaussian noise at the same amplitude, and is clipped and counted in the
// extremes as that noise is. The sections' state and the stream of draws are
// the channel's generator memory; a fresh start seeds the stream from the
// noise generator and draws the sections from their stationary distribution,
// so the noise has its level and slope from its first sample on.
#pragma once

#include <cstdint>
#include <span>

#include "engine/ChannelMemory.h"
#include "engine/SignalKinds.h"

namespace lfgen {

// The most sections a design may have (the size of the memory's state).
inline constexpr int kMaxNoiseSections = 12;

// A design: H(z) = prod (1 - zero z^-1) / prod (1 - pole z^-1), distinct real
// poles in (-1, 1) and no more zeros than poles.
struct TNoiseDesign {
  std::span<const double> poles;
  std::span<const double> zeros;
};

// The design of a shaped-noise kind at a sample rate; nullptr for another
// kind. Designs of rates other than 48000 Hz are made on first use.
const TNoiseDesign* NoiseDesignOf(TSignalKind kind, double rate) noexcept;

// A design as the synthesis runs it.
struct TNoiseFilter {
  int sections = 0;
  double pole[kMaxNoiseSections] = {};
  double residue[kMaxNoiseSections] = {};
  double direct = 0.0;
  // Lower triangle of the Cholesky factor of the sections' stationary
  // covariance 1 / (1 - p_i p_j) for a unit draw.
  double start[kMaxNoiseSections][kMaxNoiseSections] = {};
};

// The filter of a shaped-noise kind at a sample rate, made from its design;
// nullptr when there is none.
const TNoiseFilter* NoiseFilterOf(TSignalKind kind, double rate) noexcept;

// One block of shaped noise of the given amplitude through `filter`,
// continuing the sections kept in `memory` (drawn afresh when `fresh`).
// Publishes Noise_Max and Noise_Min as the Gaussian noise does.
void ShapedNoiseBlock(int16_t* output, int32_t count, int32_t amplitude, const TNoiseFilter& filter,
                      TChannelMemory& memory, bool fresh);
// The same for any quantiser (SampleFormat.h) and peak.
template <class Q>
void ShapedNoiseLoop(const Q& q, int32_t count, long double amplitude, const TNoiseFilter& filter,
                     TChannelMemory& memory, bool fresh);

}  // namespace lfgen
