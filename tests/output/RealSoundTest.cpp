// SPDX-License-Identifier: GPL-3.0-or-later
// The real chain: the output thread plays through the default device (the
// server device, libpulse) into a private PulseAudio or PipeWire server,
// whose null sink's monitor is recorded and compared, sample by sample, with
// what the synthesizer makes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/_2Gl.h"
#include "output/DefaultWaveDevice.h"
#include "output/MemoryWaveDevice.h"
#include "output/PulseDevice.h"
#include "output/Report.h"
#include "output/ServiceThread.h"
#include "output/WaveOut.h"
#include "tests/common/PrivatePulse.h"
#include "tests/common/RecordedChannel.h"
#include "tests/common/SoundTestSupport.h"
#include "tests/output/ScratchFolder.h"

using lfgen::kFramesPerBlock;
using lfgen::ResetOutputState;
using lfgen::StartOutputStream;
using lfgen::StopOutputStream;

namespace {

using namespace std::chrono_literals;
using lfgen::test::kFramesPerBuffer;
using lfgen::test::PrivatePulse;
using lfgen::test::TServerKind;

constexpr int kRate = 48000;
constexpr double kBlockSeconds = kFramesPerBlock / 48000.0;

// The recorded value may differ from sample x gain by the rounding to 16 bits
// in the server (0.5) and the server's volume step (a cube root kept to
// 1/65536: below 0.4 at 15000): under one unit. A gap, a repeated or a
// skipped sample moves an 800 Hz sine by hundreds of units.
constexpr double kTolerance = 1.0;

// The outage cases' frequency: 997 Hz has no whole period in a block, so a
// stretch of it tells which block and frame of the stream it is.
constexpr int kTestFrequency = 997;

double Gain(uint32_t volume, int channel) {
  return (channel == 0 ? (volume & 0xFFFFu) : (volume >> 16)) / 65535.0;
}

size_t FirstSoundFrame(const std::vector<int16_t>& stereo) {
  for (size_t i = 0; i < stereo.size(); ++i) {
    if (stereo[i] != 0) return i / 2;
  }
  return stereo.size() / 2;
}

// Blocks synthesized so far, from channel 1's running time (always a sine).
int BlocksMade() {
  return static_cast<int>(std::lround(Ch_Time[1].Load() / kBlockSeconds));
}

bool WaitForBlocks(int n) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (BlocksMade() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct Comparison {
  bool ok = true;
  size_t first_bad = 0;
  double max_error = 0.0;
  std::string detail;
  int silent_runs = 0;  // graph cycles the server dropped (see Compare)
};

bool Silent(const std::vector<int16_t>& recorded, size_t frame) {
  return recorded[2 * frame] == 0 && recorded[2 * frame + 1] == 0;
}

// Compares `frames` expected stereo frames times the channel gains with the
// recording from frame `offset` on.
//
// PipeWire's graph on this kind of virtual machine now and then drops a
// cycle for every client: the monitor delivers a cycle of silence, while
// the server logs no underrun of the stream. With `allow_dropped_cycles`
// such a run of silence (at least 256 frames) is stepped over and counted;
// the stream must go on right after it, either where it stopped or a
// cycle further, and without a skipped or repeated sample elsewhere.
Comparison Compare(const std::vector<int16_t>& recorded, size_t offset,
                   const std::vector<int16_t>& expected, size_t frames, uint32_t volume,
                   bool allow_dropped_cycles = false) {
  Comparison c;
  const size_t recorded_frames = recorded.size() / 2;
  size_t n = 0;
  size_t r = offset;
  while (n < frames) {
    if (r >= recorded_frames) {
      c.ok = false;
      c.first_bad = n;
      c.detail = "the recording ends at frame " + std::to_string(n);
      break;
    }
    double worst = 0.0;
    int bad_channel = -1;
    for (int ch = 0; ch < 2; ++ch) {
      const double want = expected[2 * n + ch] * Gain(volume, ch);
      const double error = std::abs(recorded[2 * r + ch] - want);
      worst = std::max(worst, error);
      if (error > kTolerance && bad_channel < 0) bad_channel = ch;
    }
    if (bad_channel >= 0 && allow_dropped_cycles) {
      size_t begin = r;
      while (begin > offset && r - begin < 16 && r - begin < n && Silent(recorded, begin - 1)) {
        --begin;
      }
      size_t end = r;
      while (end < recorded_frames && Silent(recorded, end)) ++end;
      if (end - begin >= 256 && end < recorded_frames) {
        // The cycle's frames either wait for the next cycle (the stream
        // goes on one cycle later) or went to the dropped cycle (the stream
        // goes on where it would have been): whichever the frame after the
        // silence matches.
        const size_t waited = n - (r - begin);
        const size_t lost = waited + (end - begin);
        auto matches = [&](size_t e) {
          if (e >= frames) return true;
          for (int ch = 0; ch < 2; ++ch) {
            if (std::abs(recorded[2 * end + ch] - expected[2 * e + ch] * Gain(volume, ch)) >
                kTolerance) {
              return false;
            }
          }
          return true;
        };
        if (matches(waited) || matches(lost)) {
          ++c.silent_runs;
          n = matches(waited) ? waited : lost;
          r = end;
          continue;
        }
      }
    }
    if (bad_channel < 0) {
      c.max_error = std::max(c.max_error, worst);
    } else if (c.ok) {
      c.ok = false;
      c.first_bad = n;
      c.detail = "frame " + std::to_string(n) + " channel " + std::to_string(bad_channel) +
                 ": got " + std::to_string(recorded[2 * r + bad_channel]) + ", want " +
                 std::to_string(expected[2 * n + bad_channel] * Gain(volume, bad_channel));
      break;
    }
    ++n;
    ++r;
  }
  return c;
}

std::vector<int16_t> Concatenate(const std::vector<std::vector<int16_t>>& buffers) {
  std::vector<int16_t> all;
  for (const auto& b : buffers) all.insert(all.end(), b.begin(), b.end());
  return all;
}

// Where the recording's frame `at` lies in the stream (the test frequency's
// sine from time 0): the block (from `from` up to `last`) and the frame in
// it from which the stream matches the recording's next kPlaceFrames frames
// sample for sample; block -1 when none does. `block_start` holds each
// block's running time. (Eight frames of a sine recur, to within a unit,
// many times in a block: only a longer stretch tells the place.)
struct TStreamPlace {
  int block = -1;
  size_t frame = 0;
};
constexpr size_t kPlaceFrames = 2048;

TStreamPlace PlaceInStream(const std::vector<int16_t>& recorded, size_t at, int from, int last,
                           const std::vector<double>& block_start) {
  if (recorded.size() / 2 < at + kPlaceFrames) return {};
  for (int j = std::max(from, 0); j < last && j + 1 < static_cast<int>(block_start.size()); ++j) {
    const std::vector<int16_t> stream = Concatenate(
        lfgen::test::ExpectedBuffers(2, skSine, kTestFrequency, 20000, nullptr, block_start[j]));
    for (size_t k = 0; k < size_t{kFramesPerBuffer}; ++k) {
      bool near = true;
      for (size_t i = 0; i < 8 && near; ++i) {
        near = std::abs(recorded[2 * (at + i)] - stream[2 * (k + i)]) <= kTolerance &&
               std::abs(recorded[2 * (at + i) + 1] - stream[2 * (k + i) + 1]) <= kTolerance;
      }
      if (near && Compare(recorded, at, std::vector<int16_t>(stream.begin() + 2 * k, stream.end()),
                          kPlaceFrames, 0xFFFFFFFFu)
                      .ok) {
        return {j, k};
      }
    }
  }
  return {};
}

class RealChain : public ::testing::TestWithParam<TServerKind> {
 protected:
  void SetUp() override {
    ResetOutputState();
    lfgen::SetWaveDevice(nullptr);
    lfgen::SetReportHook([this](lfgen::TReportLevel level, const std::string& line) {
      std::fprintf(stderr, "said %d %s\n", int(level), line.c_str());
      if (level == lfgen::TReportLevel::rlDebug) return;
      std::lock_guard lock(said_mutex_);
      said_.emplace_back(level, line);
    });
    server_ = std::make_unique<PrivatePulse>(10, GetParam());
    ASSERT_TRUE(server_->ok()) << server_->error();
  }
  void TearDown() override {
    if (thread_ != nullptr) {
      StopOutputStream(thread_);
      EXPECT_TRUE(thread_->WaitFor(10s));
    }
    lfgen::SetReportHook(nullptr);
    waveOutSetVolume(nullptr, 0xFFFFFFFFu);
    ResetOutputState();
  }

  // Starts the stream as the window does: device volume first, then the
  // start operation. The server device plays it.
  void Start(uint32_t volume) {
    server_->StartRecording();
    waveOutSetVolume(nullptr, volume);
    thread_ = StartOutputStream([](const std::string& m) { ADD_FAILURE() << "message: " << m; });
    ASSERT_NE(thread_, nullptr);
    ASSERT_TRUE(WaitForBlocks(2));
    EXPECT_EQ(lfgen::DefaultWaveDevice()->Active(), lfgen::PulseWaveDevice());
  }

  // Waits until the recording holds `seconds` of sound from the stream's
  // first sound on; returns the recording so far and where the sound starts.
  std::vector<int16_t> RecordFromStart(double seconds, size_t* start) {
    const size_t wanted = static_cast<size_t>(seconds * kRate);
    for (;;) {
      std::vector<int16_t> so_far = server_->Snapshot();
      *start = FirstSoundFrame(so_far);
      if (*start < so_far.size() / 2 && so_far.size() / 2 - *start >= wanted) return so_far;
      if (!server_->WaitForFrames(so_far.size() / 2 + kRate / 4, 30s)) return so_far;
    }
  }

  bool pipewire() const { return GetParam() == TServerKind::PipeWire; }

  // The lines the sound output reported since the test began (Report.h),
  // but the debug lines, which the program does not show by default.
  std::vector<std::pair<lfgen::TReportLevel, std::string>> Said() const {
    std::lock_guard lock(said_mutex_);
    return said_;
  }

  // The outage cases' stream, at the test frequency; returns once half a
  // second of it was recorded.
  void StartAtTheTestFrequency() {
    Start(0xFFFFFFFFu);
    Ch_Freq[0] = kTestFrequency;
    Ch_Freq[1] = kTestFrequency;
    size_t first = 0;
    RecordFromStart(0.5, &first);
  }

  // One outage: `begin` takes the server's sound away, `end` gives it back
  // `seconds` later and returns when the server answered again. Checks that
  // the output thread neither ends nor stops meanwhile, that the running time
  // has moved on by the outage (within two blocks) at the return, and that
  // the sound comes back, as the stream from the running time on: its first
  // second is the synthesizer's stream from a block no more than two blocks
  // before the running time at the return, sample for sample. With
  // `silent`, also that nothing was heard during the outage (so it took
  // hold). The time from the return to the first sound that the recorder
  // (itself a client of the returning server) delivers is recorded as the
  // test's property "sound_back_ms".
  void ExpectSoundBackAfter(double seconds, const std::function<void()>& begin,
                            const std::function<std::chrono::steady_clock::time_point()>& end,
                            bool silent = false) {
    using Clock = std::chrono::steady_clock;
    const double r0 = Ch_Time[1].Load();
    const auto w0 = Clock::now();
    begin();
    const auto until = w0 + std::chrono::duration<double>(seconds);
    if (silent) {
      // From a block after the outage began, when what the sink had mixed
      // before it has played out.
      std::this_thread::sleep_for(std::chrono::duration<double>(2 * kBlockSeconds));
      server_->StartRecording();
      std::this_thread::sleep_until(until);
      const std::vector<int16_t> during = server_->StopRecording();
      EXPECT_EQ(FirstSoundFrame(during), during.size() / 2)
          << "sound was heard during the outage: it did not take hold";
    }
    std::this_thread::sleep_until(until);
    EXPECT_FALSE(thread_->WaitFor(0ms)) << "the output thread ended";
    // Just before the return, which may have the device fill a new stream.
    const double r1 = Ch_Time[1].Load();
    const double away = std::chrono::duration<double>(Clock::now() - w0).count();
    EXPECT_NEAR(r1 - r0, away, 2 * kBlockSeconds)
        << "the running time did not move on with the clock during the outage";
    server_->StartRecording();
    const Clock::time_point returned = end();

    // The sound after the return: maybe a little that the monitor still held
    // from before the outage, maybe silence (a null sink renders the time it
    // was stopped at once when it goes on), then the stream again, from a
    // block no more than two blocks before the running time at the return.
    const int from = std::max(0, static_cast<int>(std::floor(r1 / kBlockSeconds)) - 2);
    std::vector<double> block_start(1, 0.0);
    std::set<size_t> not_the_stream;  // runs of sound found to be something else
    size_t fresh = 0;
    TStreamPlace place;
    size_t stale = 0;
    Clock::time_point heard;
    std::vector<std::pair<Clock::time_point, size_t>> arrivals;  // frames recorded by then
    for (;;) {
      const std::vector<int16_t> recorded = server_->Snapshot();
      const int last = BlocksMade() + 2;
      while (static_cast<int>(block_start.size()) <= last) {
        double next = 0.0;
        lfgen::test::ExpectedBuffers(1, skSine, kTestFrequency, 20000, &next, block_start.back());
        block_start.push_back(next);
      }
      arrivals.emplace_back(Clock::now(), recorded.size() / 2);
      stale = 0;
      for (const auto& [run, run_end] : lfgen::test::SoundRuns(recorded)) {
        if (run_end - run >= kPlaceFrames && not_the_stream.count(run) == 0) {
          place = PlaceInStream(recorded, run, from, last, block_start);
          if (place.block >= 0) {
            fresh = run;
            break;
          }
          not_the_stream.insert(run);
        }
        stale += run_end - run;
      }
      if (place.block >= 0) {
        // When the stream's first frame reached the recording.
        heard = std::find_if(arrivals.begin(), arrivals.end(), [&](const auto& a) {
                  return a.second > fresh;
                })->first;
        break;
      }
      ASSERT_LT(Clock::now() - returned, 20s)
          << "the stream did not come back within 20 s of the server's return; the recording "
             "holds "
          << stale << " frames of other sound";
      std::this_thread::sleep_for(5ms);
    }
    const double back = std::chrono::duration<double>(heard - returned).count();
    RecordProperty("sound_back_ms_after_" + std::to_string(std::lround(seconds)) + "_s",
                   std::to_string(std::lround(1000 * back)));
    EXPECT_LE(stale, size_t{kRate / 10})
        << "more sound than the monitor held came before the stream";
    // A second of it, sample for sample: a second of sound, beyond the
    // silence of a null sink that renders the time it lost at once (below).
    for (size_t skipped = 0;;) {
      ASSERT_TRUE(server_->WaitForFrames(fresh + kRate + skipped, 30s));
      const auto runs = lfgen::test::SoundRuns(server_->Snapshot());
      size_t now_silent = 0;
      for (size_t k = 1; k < runs.size(); ++k) {
        if (runs[k - 1].first >= fresh) now_silent += runs[k].first - runs[k - 1].second;
      }
      if (now_silent <= skipped) break;
      skipped = now_silent;
    }
    const std::vector<int16_t> stream = Concatenate(lfgen::test::ExpectedBuffers(
        8, skSine, kTestFrequency, 20000, nullptr, block_start[place.block]));
    // A null sink renders the time it lost at once when it goes on, and may
    // run a stream that came back meanwhile dry: a gap after which the
    // stream goes on where it stopped is its own.
    const Comparison c =
        Compare(server_->Snapshot(), fresh,
                std::vector<int16_t>(stream.begin() + 2 * place.frame, stream.end()), kRate,
                0xFFFFFFFFu, true);
    EXPECT_TRUE(c.ok) << "the sound after the return is the stream at block " << place.block
                      << " frame " << place.frame << " but breaks off: " << c.detail;
  }

  // Since the line `from` of Said(): the outage said once, as a warning
  // beginning with `why`, and the sound's return once, nothing else.
  void ExpectOneOutageSaid(size_t from, const std::string& why) const {
    // The return is said at the server's first report of a buffer taken,
    // which may come after the recorder had the sound.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Said().size() < from + 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    const auto said = Said();
    ASSERT_EQ(said.size(), from + 2) << Listed(said);
    EXPECT_EQ(said[from].first, lfgen::TReportLevel::rlWarning);
    EXPECT_EQ(said[from].second.rfind(why, 0), 0u) << said[from].second;
    EXPECT_NE(said[from].second.find("; waiting for it"), std::string::npos) << said[from].second;
    EXPECT_EQ(said[from + 1].first, lfgen::TReportLevel::rlInfo);
    EXPECT_EQ(said[from + 1].second.rfind("sound back after ", 0), 0u) << said[from + 1].second;
  }

  static std::string Listed(const std::vector<std::pair<lfgen::TReportLevel, std::string>>& lines) {
    std::string all;
    for (const auto& line : lines) all += line.second + "\n";
    return all;
  }

  std::unique_ptr<PrivatePulse> server_;
  TServiceThread* thread_ = nullptr;
  mutable std::mutex said_mutex_;
  std::vector<std::pair<lfgen::TReportLevel, std::string>> said_;
};

// While it lives, libpulse finds no server: PULSE_SERVER names an address
// where nothing listens (never a user's own server) and a client.conf of
// its own forbids starting one.
class TNoServer {
 public:
  TNoServer() {
    if (!folder_.ok()) return;
    folder_.Write("client.conf", "autospawn = no\n");
    folder_.SetVariable("PULSE_SERVER", "unix:" + folder_.Path("nothing-here"));
    folder_.SetVariable("PULSE_CLIENTCONFIG", folder_.Path("client.conf"));
  }
  bool ok() const { return folder_.ok(); }

 private:
  lfgen::test::TScratchFolder folder_{"lfgen-noserver"};
};

std::string KindName(const ::testing::TestParamInfo<TServerKind>& info) {
  return lfgen::test::ServerName(info.param);
}

// From the start both channels carry the 800 Hz sine at amplitude 20000 times
// the device gain of their channel, sample for sample, for 3.5 seconds: no
// gap, no repeated or skipped sample, and the server's queue never ran dry.
TEST_P(RealChain, SineFromStartWithoutGapAtTheDeviceGain) {
  const uint32_t volume = 0x4000C000u;  // channel 0 at 3/4, channel 1 at 1/4
  Start(volume);
  size_t start = 0;
  const std::vector<int16_t> recorded = RecordFromStart(3.5, &start);
  const size_t frames = recorded.size() / 2 - start;
  ASSERT_GE(frames, 3.5 * kRate);
  EXPECT_EQ(lfgen::PulseWaveDevice()->Underflows(), 0u);

  const int buffers = static_cast<int>(frames / kFramesPerBuffer) + 2;
  const std::vector<int16_t> expected =
      Concatenate(lfgen::test::ExpectedBuffers(buffers, skSine, 800, 20000));
  // The sine's first sample is 0: the first sound is the stream's frame 1.
  ASSERT_EQ(FirstSoundFrame(expected), 1u);
  const Comparison c = Compare(recorded, start - 1, expected, frames, volume, pipewire());
  EXPECT_TRUE(c.ok) << c.detail;
  RecordProperty("dropped_graph_cycles", c.silent_runs);
  for (int ch = 0; ch < 2; ++ch) {
    int peak = 0;
    for (size_t n = start; n < recorded.size() / 2; ++n) {
      peak = std::max(peak, std::abs(static_cast<int>(recorded[2 * n + ch])));
    }
    EXPECT_NEAR(peak, 20000 * Gain(volume, ch), kTolerance) << "channel " << ch;
  }
  RecordProperty("max_error", std::to_string(c.max_error));
}

// A change of frequency, then of channel 0's kind, reaches the sound at a
// block boundary: in the block being made when it happened or the next one,
// that is behind at most the two buffers the device already holds.
TEST_P(RealChain, ChangesReachTheSoundWithinTwoBuffers) {
  const uint32_t volume = 0xFFFFFFFFu;
  Start(volume);
  ASSERT_TRUE(WaitForBlocks(3));
  const int freq_before = BlocksMade();
  Ch_Freq[0] = 1000;
  Ch_Freq[1] = 1000;
  const int freq_after = BlocksMade();
  ASSERT_TRUE(WaitForBlocks(freq_after + 3));
  const int kind_before = BlocksMade();
  Ch_Kind[0] = skMeander;
  const int kind_after = BlocksMade();
  ASSERT_TRUE(WaitForBlocks(kind_after + 4));

  const int blocks = kind_after + 3;
  size_t start = 0;
  const std::vector<int16_t> recorded = RecordFromStart(blocks * kBlockSeconds, &start);
  ASSERT_GE(recorded.size() / 2 - start, static_cast<size_t>(blocks) * kFramesPerBuffer);

  // The stream as it must sound when the frequency changed at block k1 and
  // the kind at block k2.
  auto stream = [&](int k1, int k2) {
    std::vector<int16_t> all;
    double time = 0.0;
    for (int b = 0; b < blocks; ++b) {
      auto one = lfgen::test::ExpectedBuffers(1, b < k2 ? skSine : skMeander, b < k1 ? 800 : 1000,
                                              20000, &time, time);
      all.insert(all.end(), one[0].begin(), one[0].end());
    }
    return all;
  };
  int found_k1 = -1, found_k2 = -1;
  Comparison best;
  best.ok = false;
  for (int k1 = freq_before; k1 <= freq_after + 1 && found_k1 < 0; ++k1) {
    for (int k2 = kind_before; k2 <= kind_after + 1 && found_k1 < 0; ++k2) {
      Comparison c = Compare(recorded, start - 1, stream(k1, k2), size_t(blocks) * kFramesPerBuffer,
                             volume, pipewire());
      if (c.ok) {
        found_k1 = k1;
        found_k2 = k2;
      } else if (!best.ok && c.first_bad >= best.first_bad) {
        best = c;
      }
    }
  }
  EXPECT_GE(found_k1, 0) << "no change point within bounds fits; best try failed at "
                         << best.detail;
  RecordProperty("frequency_change_block_offset", std::to_string(found_k1 - freq_before));
  RecordProperty("kind_change_block_offset", std::to_string(found_k2 - kind_before));
  EXPECT_EQ(lfgen::PulseWaveDevice()->Underflows(), 0u);
}

// The volume word is the stream's own volume: a change is heard within one
// buffer's frames of the moment it was made (the server applies it to what
// it mixes next, not to the buffers queued behind), exactly, with no
// rounding of its own.
TEST_P(RealChain, VolumeChangeIsHeardAtOnceAndExactly) {
  Start(0xFFFFFFFFu);
  ASSERT_TRUE(WaitForBlocks(4));
  const size_t asked_at = server_->RecordedFrames();
  const uint32_t quiet = 0x4000C000u;
  waveOutSetVolume(nullptr, quiet);
  ASSERT_TRUE(server_->WaitForFrames(asked_at + 3 * kFramesPerBuffer, 30s));
  const std::vector<int16_t> recorded = server_->Snapshot();
  // Channel 1 falls from 20000 to 5000 at the change: the last frame above
  // 5001 is the last one at full gain.
  size_t last_loud = 0;
  for (size_t n = 0; n < recorded.size() / 2; ++n) {
    if (std::abs(recorded[2 * n + 1]) > 5001) last_loud = n;
  }
  ASSERT_GT(last_loud, asked_at / 2);
  EXPECT_LT(last_loud, asked_at + kFramesPerBuffer)
      << "the new volume waited behind the queued buffers";
  RecordProperty("frames_after_the_call",
                 std::to_string(static_cast<long>(last_loud) - static_cast<long>(asked_at)));

  // From a little after the change to the end, every sample is the stream's
  // times the new gains, to under one unit: the volume costs no rounding of
  // its own. The stream's frame there is found by its place in the block
  // (graph cycles dropped by PipeWire move it by whole cycles).
  const size_t from = last_loud + 64;
  const size_t start = FirstSoundFrame(recorded) - 1;
  const std::vector<int16_t> expected =
      Concatenate(lfgen::test::ExpectedBuffers(BlocksMade() + 2, skSine, 800, 20000));
  const size_t frames = kFramesPerBuffer;
  bool found = false;
  for (size_t shift = 0; shift <= 8 * 1024 && !found; shift += pipewire() ? 1024 : 8192) {
    const size_t at = from - start - shift;
    const Comparison c =
        Compare(recorded, from, std::vector<int16_t>(expected.begin() + 2 * at, expected.end()),
                frames, quiet, pipewire());
    found = c.ok;
  }
  EXPECT_TRUE(found) << "the sound after the change is not the stream times the new gains";
}

// The stream tells the desktop what it is, so its mixer shows and routes it.
TEST_P(RealChain, StreamNamesTheProgramItsIconAndRole) {
  Start(0xFFFFFFFFu);
  FILE* pactl = popen("pactl list sink-inputs 2>&1", "r");
  ASSERT_NE(pactl, nullptr);
  std::string listing;
  char line[512];
  while (fgets(line, sizeof line, pactl) != nullptr) listing += line;
  pclose(pactl);
  for (const char* property : {"application.name = \"lfgen\"", "application.icon_name = \"lfgen\"",
                               "media.role = \"test\""}) {
    EXPECT_NE(listing.find(property), std::string::npos) << property << " in\n" << listing;
  }
}

// The server connection runs on the output thread, inside its waits for the
// next free buffer, with no thread of the device's own: the server's request,
// the done report and the hand-over of the next buffer are one wake-up.
TEST_P(RealChain, ServerConnectionRunsOnTheOutputThread) {
  Start(0xFFFFFFFFu);
  ASSERT_TRUE(WaitForBlocks(4));
  int output = 0;
  int pulse = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    output += name == "lfgen-output" ? 1 : 0;
    pulse += name == "lfgen-pulse" ? 1 : 0;
  }
  EXPECT_EQ(output, 1);
  EXPECT_EQ(pulse, 0);
  EXPECT_EQ(lfgen::PulseWaveDevice()->Underflows(), 0u);
}

// The server stops answering (SIGSTOP, as a debugger or a swapping machine
// holds it) for 5 s, 0.5 s after the first buffer played, and for 30 s, 3 s
// after the sound came back: each time the output thread waits on, the
// running time moves on with the clock, and the sound comes back when the
// server goes on, the stream from the running time on. During the long
// outage the device says so once, and once that the sound is back.
TEST_P(RealChain, StoppedServerIsWaitedFor) {
  StartAtTheTestFrequency();
  std::this_thread::sleep_for(500ms);
  {
    SCOPED_TRACE("stopped for 5 s");
    ExpectSoundBackAfter(
        5.0, [&] { server_->PauseServer(); },
        [&] {
          server_->ContinueServer();
          return std::chrono::steady_clock::now();
        });
  }
  std::this_thread::sleep_for(3s);
  {
    SCOPED_TRACE("stopped for 30 s");
    const size_t said = Said().size();
    ExpectSoundBackAfter(
        30.0, [&] { server_->PauseServer(); },
        [&] {
          server_->ContinueServer();
          return std::chrono::steady_clock::now();
        });
    ExpectOneOutageSaid(said, "the sound server has taken no sound for ");
  }
}

// The server suspends its sink (what pasuspender does while another audio
// system borrows the card) for 4 s and for 30 s: nothing is heard meanwhile
// (the suspension took hold), and then the sound comes back, the stream
// from the running time on; the long outage is said once, and the return.
// PulseAudio only: PipeWire 0.3.65 tells its clients nothing of a suspended
// sink (the sink reads RUNNING throughout, no event comes) and goes on taking
// their streams at the pace of real time, so a client plays on as if nothing
// happened; after the resume a stream that lived through the suspension is
// heard on its first channel only (its second channel's link stays paused),
// a server fault that no client can see or mend.
using RealChainSuspend = RealChain;
TEST_P(RealChainSuspend, SuspendedSinkIsWaitedFor) {
  StartAtTheTestFrequency();
  std::this_thread::sleep_for(500ms);
  const auto outage = [&](double seconds) {
    ExpectSoundBackAfter(
        seconds, [&] { ASSERT_TRUE(server_->SuspendSink(true)); },
        [&] {
          EXPECT_TRUE(server_->SuspendSink(false));
          return std::chrono::steady_clock::now();
        },
        true);
  };
  {
    SCOPED_TRACE("suspended for 4 s");
    outage(4.0);
  }
  std::this_thread::sleep_for(1s);
  {
    SCOPED_TRACE("suspended for 30 s");
    const size_t said = Said().size();
    outage(30.0);
    ExpectOneOutageSaid(said, "the sound server suspended its output");
  }
}

// The server dies mid-stream and stays away for 10 s, then starts again on
// the same address: the output thread neither ends nor spins meanwhile (the
// buffers are done at the pace of real time), the device connects again by
// itself, and the sound goes on, the stream from the running time on.
TEST_P(RealChain, ServerRestartBringsTheSoundBack) {
  StartAtTheTestFrequency();
  const uint64_t reconnects = lfgen::PulseWaveDevice()->Reconnects();
  const size_t said = Said().size();
  ExpectSoundBackAfter(
      10.0, [&] { server_->KillServer(); },
      [&] {
        EXPECT_TRUE(server_->StartServer()) << server_->error();
        return server_->answered_at();
      });
  EXPECT_GT(lfgen::PulseWaveDevice()->Reconnects(), reconnects);
  ExpectOneOutageSaid(said, "lost the sound server (");
}

// A buffer is done when the server has taken it out of its queue, never
// earlier: also right after the stream ran dry, when the server's count of
// what it asked for may include the time of the underrun. Each round lets
// the stream run dry for a different time, then queues three buffers at
// once: the k-th cannot have left the server's queue before k buffers'
// time has passed, less what the sink holds ahead of the ear.
TEST_P(RealChain, DoneIsNeverEarlyAfterTheStreamRanDry) {
  using Clock = std::chrono::steady_clock;
  lfgen::TPulseDevice device;
  std::mutex mutex;
  std::vector<std::pair<WAVEHDR*, Clock::time_point>> done;
  const WAVEFORMATEX format = lfgen::test::StreamFormat();
  ASSERT_EQ(device.Open(format,
                        [&](WAVEHDR* h) {
                          std::lock_guard lock(mutex);
                          done.emplace_back(h, Clock::now());
                        }),
            MMSYSERR_NOERROR);
  const auto wait_for_done = [&](size_t n) {
    const auto deadline = Clock::now() + 5s;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (done.size() >= n) return true;
      }
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
  };
  const uint32_t bytes = 4 * kFramesPerBuffer;
  std::vector<char> data(bytes, 1);
  WAVEHDR header[3] = {};
  for (auto& h : header) {
    h.lpData = data.data();
    h.dwBufferLength = bytes;
  }
  // The sink holds up to its latency and one graph cycle ahead of the ear.
  const auto slack = 60ms;
  const auto block = std::chrono::duration<double>(kBlockSeconds);
  size_t reported = 0;
  for (const auto dry : {30ms, 90ms, 200ms, 450ms}) {
    SCOPED_TRACE("dry for " + std::to_string(dry.count()) + " ms");
    device.Write(header[0]);
    ASSERT_TRUE(wait_for_done(++reported));
    // Taken out of the queue: it plays out within the sink's latency, then
    // the stream runs dry.
    std::this_thread::sleep_for(slack + dry);
    const auto start = Clock::now();
    for (auto& h : header) device.Write(h);
    ASSERT_TRUE(wait_for_done(reported + 3));
    std::lock_guard lock(mutex);
    for (int k = 0; k < 3; ++k) {
      const auto& [h, when] = done[reported + k];
      EXPECT_EQ(h, &header[k]);
      EXPECT_GE(when - start, (k + 1) * block - slack) << "buffer " << k;
    }
    reported += 3;
  }
  device.Close();
}

INSTANTIATE_TEST_SUITE_P(Servers, RealChain,
                         ::testing::Values(TServerKind::PulseAudio, TServerKind::PipeWire),
                         KindName);
INSTANTIATE_TEST_SUITE_P(Servers, RealChainSuspend, ::testing::Values(TServerKind::PulseAudio),
                         KindName);

// Device 0 is the server when one answers, and the fallback when none does;
// the choice is made at the open, and both get the volume word.
TEST(DefaultDevice, ServerFirstFallbackWhenNoServerAnswers) {
  auto fallback = std::make_shared<lfgen::TMemoryWaveDevice>();
  auto server = std::make_shared<lfgen::TPulseDevice>();
  lfgen::TDefaultWaveDevice device({{"server", server}, {"fallback", fallback}});
  const WAVEFORMATEX format = lfgen::test::StreamFormat();
  device.SetVolume(0x12345678u);
  EXPECT_EQ(fallback->Volume(), 0x12345678u);
  {
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    WAVEOUTCAPSA caps{};
    EXPECT_TRUE(device.Query(caps));
    EXPECT_STREQ(caps.szPname, PrivatePulse::kSinkName);
    EXPECT_EQ(device.Tried(), std::vector<std::string>{"server"});
    ASSERT_EQ(device.Open(format, [](WAVEHDR*) {}), MMSYSERR_NOERROR);
    EXPECT_EQ(device.Active(), server);
    EXPECT_TRUE(server->Connected());
    device.Close();
    EXPECT_EQ(device.Active(), nullptr);
  }
  // The private server is gone; now no server answers at all.
  TNoServer no_server;
  ASSERT_TRUE(no_server.ok());
  WAVEOUTCAPSA caps{};
  EXPECT_TRUE(device.Query(caps));
  EXPECT_STREQ(caps.szPname, "Memory");
  EXPECT_EQ(device.Tried(), (std::vector<std::string>{"server", "fallback"}));
  EXPECT_FALSE(server->LastError().empty());
  ASSERT_EQ(device.Open(format, [](WAVEHDR*) {}), MMSYSERR_NOERROR);
  EXPECT_EQ(device.Active(), fallback);
  EXPECT_TRUE(fallback->IsOpen());
  device.Close();
  EXPECT_FALSE(fallback->IsOpen());
}

// Reset and Close return every queued buffer, in queue order, before they
// return; nothing is reported after Close.
TEST(ServerDevice, ResetAndCloseReturnEveryBufferBeforeReturning) {
  PrivatePulse pulse;
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  lfgen::TPulseDevice device;
  std::mutex mutex;
  std::vector<WAVEHDR*> done;
  std::atomic<bool> closed{false};
  std::atomic<int> after_close{0};
  const WAVEFORMATEX format = lfgen::test::StreamFormat();
  ASSERT_EQ(device.Open(format,
                        [&](WAVEHDR* h) {
                          if (closed) after_close.fetch_add(1);
                          std::lock_guard lock(mutex);
                          done.push_back(h);
                        }),
            MMSYSERR_NOERROR);
  std::vector<char> data(32768, 0);
  WAVEHDR header[3] = {};
  for (auto& h : header) {
    h.lpData = data.data();
    h.dwBufferLength = 32768;
    device.Write(h);
  }
  device.Reset();
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(done, (std::vector<WAVEHDR*>{&header[0], &header[1], &header[2]}));
    done.clear();
  }
  device.Write(header[1]);
  device.Write(header[0]);
  device.Close();
  closed = true;
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(done, (std::vector<WAVEHDR*>{&header[1], &header[0]}));
  }
  std::this_thread::sleep_for(400ms);  // a late report would come by now
  EXPECT_EQ(after_close.load(), 0);
}

// The server device used directly against a private PulseAudio server, with
// short buffers (1024 frames, 21 ms) and a short stall limit, so that an
// outage's rounds are short; a thread of the test's own does the output
// thread's part: it queues every finished buffer again. What the device
// reports is counted.
class ServerDeviceOutage : public ::testing::Test {
 protected:
  static constexpr uint32_t kBytes = 4096;

  void SetUp() override {
    ASSERT_TRUE(pulse_.ok()) << pulse_.error();
    lfgen::TPulseDevice::TSettings settings;
    settings.target_bytes = 2 * kBytes;
    settings.request_bytes = kBytes;
    settings.stall_ms = 100;
    device_.SetSettings(settings);
    lfgen::SetReportHook([this](lfgen::TReportLevel level, const std::string& line) {
      std::lock_guard lock(mutex_);
      if (level == lfgen::TReportLevel::rlDebug) return;
      said_.push_back(line);
      if (level == lfgen::TReportLevel::rlWarning) ++waiting_;
      if (level == lfgen::TReportLevel::rlInfo && line.rfind("sound back after ", 0) == 0) ++back_;
      changed_.notify_all();
    });
    for (auto& h : header_) {
      h.lpData = data_.data();
      h.dwBufferLength = kBytes;
      free_.push_back(&h);
    }
  }
  void TearDown() override {
    StopFeeding();
    device_.Close();
    lfgen::SetReportHook(nullptr);
  }

  MMRESULT Open() {
    return device_.Open(lfgen::test::StreamFormat(), [this](WAVEHDR* h) {
      std::lock_guard lock(mutex_);
      if (closed_) after_close_.fetch_add(1);
      free_.push_back(h);
      ++done_;
      changed_.notify_all();
    });
  }
  void StartFeeding() {
    feeding_ = true;
    feeder_ = std::thread([this] {
      for (;;) {
        WAVEHDR* h = nullptr;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return !feeding_ || !free_.empty(); });
          if (!feeding_) return;
          h = free_.front();
          free_.pop_front();
        }
        device_.Write(*h);
      }
    });
  }
  void StopFeeding() {
    {
      std::lock_guard lock(mutex_);
      feeding_ = false;
      changed_.notify_all();
    }
    if (feeder_.joinable()) feeder_.join();
  }
  // Waits until `count` (a counter below) is at least `n`.
  bool WaitFor(const int& count, int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return count >= n; });
  }
  // Closes the device: every buffer back, nothing reported after it.
  void ExpectCloseReturnsEveryBuffer() {
    StopFeeding();
    device_.Close();
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      EXPECT_EQ(free_.size(), 3u) << "Close kept a buffer";
    }
    std::this_thread::sleep_for(200ms);  // a late report would come by now
    EXPECT_EQ(after_close_.load(), 0);
  }

  PrivatePulse pulse_;
  lfgen::TPulseDevice device_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> said_;
  int waiting_ = 0;  // warnings said
  int back_ = 0;     // returns said
  int done_ = 0;     // buffers done
  std::vector<char> data_ = std::vector<char>(kBytes, 1);
  WAVEHDR header_[3] = {};
  std::deque<WAVEHDR*> free_;
  bool feeding_ = false;
  bool closed_ = false;
  std::atomic<int> after_close_{0};
  std::thread feeder_;
};

// Open file descriptors of this process: sockets, pipes and shared memory
// that a connection left behind would stay here.
size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The server stops answering and goes on again, 50 times, at whatever point
// the stream is: each time the device gives the stalled connection up,
// says so, connects anew and says that the sound is back. Nothing is left
// behind (descriptors here; memory under AddressSanitizer), and Close
// returns every buffer with nothing after it.
TEST_F(ServerDeviceOutage, StallAndResumeFiftyTimesLeavesNothingBehind) {
  const size_t descriptors = OpenDescriptors();
  ASSERT_EQ(Open(), MMSYSERR_NOERROR);
  StartFeeding();
  for (int round = 1; round <= 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pulse_.PauseServer();
    ASSERT_TRUE(WaitFor(waiting_, round)) << "the stall was not noticed";
    pulse_.ContinueServer();
    ASSERT_TRUE(WaitFor(back_, round)) << "the sound did not come back";
  }
  EXPECT_EQ(device_.Reconnects(), 50u);
  ExpectCloseReturnsEveryBuffer();
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// A server that takes the connection but does not answer while the device
// opens (stopped, not gone) is waited for as one that stalls later is: the
// open succeeds and says so, the buffers are done at the pace of real time,
// and the stream starts when the server goes on.
TEST_F(ServerDeviceOutage, OpenWhileTheServerIsStoppedWaitsForIt) {
  pulse_.PauseServer();
  ASSERT_EQ(Open(), MMSYSERR_NOERROR);
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(said_, std::vector<std::string>{"the sound server does not answer; waiting for it"});
  }
  EXPECT_FALSE(device_.Connected());
  const auto feeding = std::chrono::steady_clock::now();
  StartFeeding();
  ASSERT_TRUE(WaitFor(done_, 12));
  // Twelve 21 ms buffers into nowhere, three ahead: not much sooner.
  EXPECT_GE(std::chrono::steady_clock::now() - feeding, 9 * 21ms);
  pulse_.ContinueServer();
  ASSERT_TRUE(WaitFor(back_, 1));
  EXPECT_TRUE(device_.Connected());
  ExpectCloseReturnsEveryBuffer();
}

// The output thread, which runs the device's loop, away from it for two
// seconds (stopped there, as by a debugger, or starved) and then queueing a
// buffer: the server's messages of the meantime, read at once behind that
// write, do not hide the time in which this process did not run. One line
// says it, one that the sound is back.
TEST_F(ServerDeviceOutage, LoopNotRunForAWhileIsSaidOnce) {
  ASSERT_EQ(Open(), MMSYSERR_NOERROR);
  lfgen::TEventDriver* driver = device_.TakeDriver();
  ASSERT_NE(driver, nullptr);
  const auto drive = [&](std::chrono::milliseconds time) {
    driver->Drive(std::chrono::steady_clock::now() + time, [] { return false; });
  };
  // The output thread's part, with the done reports made on this thread.
  const auto queue_free = [&] {
    for (; !free_.empty(); free_.pop_front()) device_.Write(*free_.front());
  };
  // Half a second of sound first, long enough for the server's requests to
  // be trusted again after the start.
  for (int i = 0; i < 1000 && done_ < 24; ++i) {
    queue_free();
    drive(5ms);
  }
  ASSERT_GE(done_, 24);
  std::this_thread::sleep_for(2s);
  queue_free();
  drive(1s);
  std::lock_guard lock(mutex_);
  ASSERT_EQ(said_.size(), 2u) << ::testing::PrintToString(said_);
  EXPECT_EQ(said_[0].rfind("the sound stopped: the program itself did not run for ", 0), 0u)
      << said_[0];
  EXPECT_EQ(said_[1].rfind("sound back after ", 0), 0u) << said_[1];
}

// With no sound server to reach (and no sound card), device 0 cannot be
// used: the start operation shows the message, and its output thread waits
// for a device.
TEST(NoSoundServer, StartShowsTheMessage) {
  if (std::filesystem::exists("/dev/snd")) {
    GTEST_SKIP() << "this machine has a sound card, which ALSA reaches without a server";
  }
  TNoServer no_server;
  ASSERT_TRUE(no_server.ok());
  lfgen::SetWaveDevice(nullptr);
  ResetOutputState();

  WAVEOUTCAPSA caps{};
  EXPECT_NE(waveOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  // The server was asked first, then PortAudio.
  EXPECT_EQ(lfgen::DefaultWaveDevice()->Tried(), (std::vector<std::string>{"server", "fallback"}));
  EXPECT_FALSE(lfgen::PulseWaveDevice()->LastError().empty());
  EXPECT_EQ(lfgen::DefaultWaveDevice()->LastError().rfind("sound server: ", 0), 0u)
      << lfgen::DefaultWaveDevice()->LastError();
  std::vector<std::string> messages;
  std::vector<std::string> lines;
  std::mutex lines_mutex;  // the waiting thread's retries are said too, at debug level
  lfgen::SetReportHook([&](lfgen::TReportLevel level, const std::string& line) {
    std::lock_guard lock(lines_mutex);
    if (level != lfgen::TReportLevel::rlDebug) lines.push_back(line);
  });
  TServiceThread* thread = StartOutputStream([&](const std::string& m) { messages.push_back(m); });
  ASSERT_NE(thread, nullptr);
  StopOutputStream(thread);
  EXPECT_TRUE(thread->WaitFor(std::chrono::seconds(10)));
  lfgen::SetReportHook(nullptr);
  EXPECT_EQ(HWaveOut.load(), nullptr);
  EXPECT_EQ(messages, std::vector<std::string>{"Ошибка аудиоустройства"});
  // One line, with each device's own reason.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("no sound device can be used (sound server: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("; PortAudio: "), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("PortAudio: )"), std::string::npos) << lines[0];
}

}  // namespace
