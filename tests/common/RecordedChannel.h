// SPDX-License-Identifier: GPL-3.0-or-later
// What a recording of a whole program's sound shows on one channel: its
// peak, its periods (from rising zero crossings) and how they are shaped;
// where in a recording there is sound at all; and where a channel steps
// between two frequencies or two levels.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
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

// Where channel `channel` of the stereo `frames` changes: the frame at the
// start of each period (between rising zero crossings) whose class differs
// from the one before it. `classOf` gives the class of the frames
// [begin, end).
inline std::vector<size_t> ChangesOf(const std::vector<int16_t>& frames, int channel,
                                     const std::function<int(size_t, size_t)>& classOf) {
  std::vector<size_t> rising;
  for (size_t i = 2 + size_t(channel); i < frames.size(); i += 2) {
    if (frames[i - 2] < 0 && frames[i] >= 0) rising.push_back(i / 2);
  }
  std::vector<size_t> changes;
  int last = -1;
  for (size_t k = 1; k < rising.size(); ++k) {
    const int c = classOf(rising[k - 1], rising[k]);
    if (last >= 0 && c != last) changes.push_back(rising[k - 1]);
    last = c;
  }
  return changes;
}

// Where a sine steps between 1000 and 2000 Hz at 48000 frames per second:
// a period under 36 frames is 2000 Hz (24), a longer one 1000 Hz (48).
inline std::vector<size_t> FrequencySteps(const std::vector<int16_t>& frames, int channel) {
  return ChangesOf(frames, channel, [](size_t begin, size_t end) { return end - begin < 36; });
}

// Where a channel steps between two levels: a period's peak against the
// middle of the loudest and the softest period's.
inline std::vector<size_t> LevelSteps(const std::vector<int16_t>& frames, int channel) {
  auto peakOf = [&](size_t begin, size_t end) {
    int peak = 0;
    for (size_t f = begin; f < end; ++f)
      peak = std::max(peak, std::abs(int{frames[2 * f + channel]}));
    return peak;
  };
  int loudest = 0;
  int softest = 32767;
  ChangesOf(frames, channel, [&](size_t begin, size_t end) {
    const int peak = peakOf(begin, end);
    if (peak > 0) {
      loudest = std::max(loudest, peak);
      softest = std::min(softest, peak);
    }
    return 0;
  });
  const int middle = (loudest + softest) / 2;
  return ChangesOf(frames, channel,
                   [&](size_t begin, size_t end) { return peakOf(begin, end) > middle ? 0 : 1; });
}

}  // namespace lfgen::test
