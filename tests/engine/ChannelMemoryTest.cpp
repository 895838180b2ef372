// SPDX-License-Identifier: GPL-3.0-or-later
// A channel's generator memory: kept from block to block while its kind plays,
// whatever the running time does; started afresh when the kind changes, when
// the signal is switched off and on, when the window asks for it, and when it
// is made.
#include <map>

#include "tests/engine/EngineFixture.h"

using lfgen::Ch_Renew;
using lfgen::SynthesizeStereoBlock;
using lfgen::TChannelMemory;

class ChannelMemoryTest : public EngineTest {
 protected:
  // Notes how often a memory has started, so that a fresh start shows.
  void Mark(const TChannelMemory& memory) { marks_[&memory] = memory.starts; }
  bool Marked(const TChannelMemory& memory) { return marks_[&memory] == memory.starts; }

  void Play(int32_t kind, TChannelMemory& memory) {
    std::vector<int16_t> out(kBlock);
    GenerateBlock(out.data(), kind, 1000, 20000, kBufferValues, time_, memory);
  }

 private:
  std::map<const TChannelMemory*, uint64_t> marks_;
};

TEST_F(ChannelMemoryTest, KeptWhileTheKindPlaysWhateverTheRunningTime) {
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) {
    SCOPED_TRACE(k.name);
    TChannelMemory memory;
    Play(k.code, memory);
    EXPECT_EQ(memory.kind, k.code);
    Mark(memory);
    // The noises restart the running time after every block, a restart
    // from the window does too: the memory stays.
    Play(k.code, memory);
    time_.Restart();
    Play(k.code, memory);
    EXPECT_TRUE(Marked(memory));
  }
}

TEST_F(ChannelMemoryTest, StartsAfreshOnAnotherKindTheSignalOffAndARenewal) {
  TChannelMemory memory;
  Play(skNoiseGauss, memory);
  Mark(memory);
  Play(skSine, memory);
  EXPECT_FALSE(Marked(memory));
  EXPECT_EQ(memory.kind, skSine);

  Mark(memory);
  Sig_On = false;
  Play(skSine, memory);
  EXPECT_EQ(memory.kind, skSilence);
  Sig_On = true;
  Mark(memory);
  Play(skSine, memory);
  EXPECT_FALSE(Marked(memory));

  // The window's count changes: once afresh, then kept again.
  Mark(memory);
  memory.Follow(7);
  Play(skSine, memory);
  EXPECT_FALSE(Marked(memory));
  Mark(memory);
  memory.Follow(7);
  Play(skSine, memory);
  EXPECT_TRUE(Marked(memory));
}

TEST_F(ChannelMemoryTest, EachChannelFollowsItsOwnRenewals) {
  std::vector<int16_t> b0(kBlock), b1(kBlock), stereo(kBufferValues);
  int16_t* const blocks[2] = {b0.data(), b1.data()};
  TChannelMemory memory[2];
  Ch_Kind[0] = skNoiseGauss;
  SynthesizeStereoBlock(stereo.data(), blocks, memory);
  Mark(memory[0]);
  Mark(memory[1]);
  Ch_Renew[0].fetch_add(1);
  SynthesizeStereoBlock(stereo.data(), blocks, memory);
  EXPECT_FALSE(Marked(memory[0]));
  EXPECT_TRUE(Marked(memory[1]));
  Ch_Renew[1].fetch_add(1);
  Mark(memory[0]);
  SynthesizeStereoBlock(stereo.data(), blocks, memory);
  EXPECT_TRUE(Marked(memory[0]));
  EXPECT_FALSE(Marked(memory[1]));
}
