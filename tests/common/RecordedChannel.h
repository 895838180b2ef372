// SPDX-License-Identifier: GPL-3.0-or-later
// What a recording of a whole program's sound shows on one channel: its
// peak, its periods (from rising zero crossings) and how they are shaped;
// and where in a recording there is sound at all.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace lfgen::test {

struct TRecordedChannel {
  int peak = 0;
  int periods = 0;    // whole periods seen
  int exact = 0;      // of which exactly `period` frames long
  double loud = 0.0;  // share of samples above 0.7 of the peak
};

// Channel `channel` of the stereo `frames` from frame `first` on, `count`
// frames long.
inline TRecordedChannel MeasureChannel(const std::vector<int16_t>& frames, size_t first,
                                       size_t count, int channel, int period) {
  TRecordedChannel c;
  long last = -1;
  for (size_t i = first + 1; i < first + count; ++i) {
    const int s = frames[2 * i + channel];
    c.peak = std::max(c.peak, std::abs(s));
    if (frames[2 * (i - 1) + channel] < 0 && s >= 0) {
      if (last >= 0) {
        ++c.periods;
        if (static_cast<long>(i) - last == period) ++c.exact;
      }
      last = static_cast<long>(i);
    }
  }
  size_t loud = 0;
  for (size_t i = first; i < first + count; ++i) {
    loud += std::abs(frames[2 * i + channel]) > 0.7 * c.peak;
  }
  c.loud = static_cast<double>(loud) / static_cast<double>(count);
  return c;
}

// The runs of sound in an interleaved stereo recording, [begin, end) in
// frames; a run ends at 64 silent frames (a sine is 0 in single frames only).
inline std::vector<std::pair<size_t, size_t>> SoundRuns(const std::vector<int16_t>& recorded) {
  std::vector<std::pair<size_t, size_t>> runs;
  size_t silent = 0;
  for (size_t n = 0; n < recorded.size() / 2; ++n) {
    if (recorded[2 * n] != 0 || recorded[2 * n + 1] != 0) {
      if (runs.empty() || silent >= 64) runs.emplace_back(n, n + 1);
      runs.back().second = n + 1;
      silent = 0;
    } else {
      ++silent;
    }
  }
  return runs;
}

}  // namespace lfgen::test
