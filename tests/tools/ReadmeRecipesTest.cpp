// SPDX-License-Identifier: GPL-3.0-or-later
// The README's recording recipes, run as the README writes them, by bash in
// a folder of their own, against a private PulseAudio whose null sink is the
// default output and its monitor the default input, with no other client: a
// desktop's sink. What parecord records must be what paplay played, from
// the start (but for the recorder's latency) to the end.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/PrivatePulse.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The README's shell blocks (```sh ... ```) that record with parecord.
std::vector<std::string> RecordingRecipes() {
  const std::string readme = ReadText(fs::path(LFGEN_SOURCE_DIR) / "README.md");
  std::vector<std::string> blocks;
  const std::string open = "```sh\n", close = "\n```";
  for (size_t at = readme.find(open); at != std::string::npos; at = readme.find(open, at)) {
    at += open.size();
    const size_t end = readme.find(close, at);
    if (end == std::string::npos) break;
    const std::string block = readme.substr(at, end - at + 1);
    if (block.find("parecord ") != std::string::npos) blocks.push_back(block);
    at = end + close.size();
  }
  return blocks;
}

// The 16-bit stereo samples of a WAV file that parecord or lfgen-render
// wrote: the "data" chunk, found by walking the chunks (parecord's file has
// a LIST chunk before it).
std::vector<int16_t> WavSamples(const fs::path& path) {
  const std::string bytes = ReadText(path);
  std::vector<int16_t> samples;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(bytes[at + 4 + i]);
    at += 8;
    if (id == "data") {
      // A recording stopped by a signal may leave the size unset: to the end.
      const size_t end = size == 0 || at + size > bytes.size() ? bytes.size() : at + size;
      for (size_t i = at; i + 1 < end; i += 2) {
        samples.push_back(static_cast<int16_t>(static_cast<unsigned char>(bytes[i]) |
                                               (static_cast<unsigned char>(bytes[i + 1]) << 8)));
      }
      break;
    }
    at += size + (size & 1);
  }
  return samples;
}

// The recorder's latency that the recipes ask for, in frames: when a
// suspended sink wakes for the sweep, its first block of that length is
// played before the monitor's recorder wakes, and is not recorded.
constexpr size_t kRecorderLatencyFrames = 48000 * 20 / 1000;

// Whether `played` lies in `recorded` sample for sample, from at most its
// first block of the recorder's latency on to its end: the null sink mixes
// in float at the stream's rate, so what paplay plays reaches the monitor
// unchanged. The place is found from a stretch five seconds in.
testing::AssertionResult RecordedWhole(const std::vector<int16_t>& recorded,
                                       const std::vector<int16_t>& played) {
  constexpr size_t kKey = 2 * 48000 * 5, kKeyLength = 2 * 200;
  if (played.size() < kKey + kKeyLength) return testing::AssertionFailure() << "a short sweep";
  const auto key = played.begin() + kKey;
  const auto found = std::search(recorded.begin(), recorded.end(), key, key + kKeyLength);
  if (found == recorded.end()) {
    return testing::AssertionFailure()
           << "the recording (" << recorded.size() / 2 << " frames) lacks the sweep's sixth second";
  }
  const ptrdiff_t offset = (found - recorded.begin()) - static_cast<ptrdiff_t>(kKey);
  size_t first = offset < 0 ? static_cast<size_t>(-offset) : 0;  // not recorded at all
  size_t last = std::min(played.size(), recorded.size() - static_cast<size_t>(offset + first));
  size_t differ = 0, firstSame = played.size();
  for (size_t i = first; i < last; ++i) {
    if (recorded[static_cast<size_t>(offset) + i] != played[i]) {
      ++differ;
    } else if (firstSame == played.size()) {
      firstSame = i;
    }
  }
  if (firstSame / 2 <= kRecorderLatencyFrames && last == played.size() &&
      differ == firstSame - first) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "of the " << played.size() / 2 << " frames played, the recording lacks the first "
         << firstSame / 2 << ", and " << (played.size() - last) / 2 << " at the end; " << differ
         << " samples differ";
}

// The server has no recorder of its own: its null sink has no client but
// the recipe's, as a desktop's sink whose only listener is the recipe.
constexpr int kRecorderLatencyMs = lfgen::test::PrivatePulse::kNoRecorder;

class ReadmeRecipes : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lfgen-recipe-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a block with bash -e in the test folder, lfgen-render first on the
  // PATH; its output goes to the test's log. Returns bash's exit status.
  int RunBlock(const std::string& block) {
    std::ofstream(dir_ / "recipe.sh") << block;
    const std::string tools = fs::path(LFGEN_RENDER_PATH).parent_path().string();
    const std::string command = "cd '" + dir_.string() + "' && PATH='" + tools +
                                "':/usr/bin:\"$PATH\" " + "bash -e recipe.sh > recipe.log 2>&1";
    const int status = std::system(command.c_str());
    std::printf("%s", ReadText(dir_ / "recipe.log").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
};

TEST(ReadmeRecipesFound, TheReadmeHasTwoRecordingRecipes) {
  EXPECT_EQ(RecordingRecipes().size(), 2u);
}

// The sweep for a frequency response, recorded and drawn as a spectrogram.
TEST_F(ReadmeRecipes, SweepResponseIsRecordedWhole) {
  const auto recipes = RecordingRecipes();
  ASSERT_GE(recipes.size(), 1u);
  ASSERT_NE(recipes[0].find("spectrogram"), std::string::npos) << recipes[0];
  lfgen::test::PrivatePulse server(kRecorderLatencyMs);
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_EQ(RunBlock(recipes[0]), 0) << recipes[0];
  EXPECT_TRUE(RecordedWhole(WavSamples(dir_ / "response.wav"), WavSamples(dir_ / "sweep.wav")));
  EXPECT_GT(fs::file_size(dir_ / "response.png"), 1000u);
}

// The impulse response from the logarithmic sweep and its inverse filter:
// the whole sweep is recorded, and the impulse's peak is the sweep's level
// (-1 dB: 14634/32768 of full scale) times the null sink's gain of 1.
TEST_F(ReadmeRecipes, ImpulseResponseHasTheSweepsPeak) {
  const auto recipes = RecordingRecipes();
  ASSERT_GE(recipes.size(), 2u);
  ASSERT_NE(recipes[1].find("impulse.npy"), std::string::npos) << recipes[1];
  lfgen::test::PrivatePulse server(kRecorderLatencyMs);
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_EQ(RunBlock(recipes[1]), 0) << recipes[1];
  EXPECT_TRUE(RecordedWhole(WavSamples(dir_ / "response.wav"), WavSamples(dir_ / "sweep.wav")));
  const std::string log = ReadText(dir_ / "recipe.log");
  double peak = 0.0;
  long at = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + log.find("peak "), "peak %lf at %ld", &peak, &at), 2) << log;
  EXPECT_NEAR(peak, 14634.0 / 32768.0, 0.005) << log;
  EXPECT_TRUE(fs::exists(dir_ / "impulse.npy"));
}

}  // namespace
