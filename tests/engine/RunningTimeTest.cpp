// SPDX-License-Identifier: GPL-3.0-or-later
// A restart that the window writes while a block is being made is never lost.
// The block hook runs on the synthesizing thread between the block's read of
// the running time and its end-of-block store, so the interleaving is forced,
// not hoped for.
#include "tests/engine/EngineFixture.h"

using lfgen::SetBlockHook;

namespace {

int hookCalls = 0;
int32_t hookKind = -1;

void RestartChannel0(int32_t kind) {
  ++hookCalls;
  hookKind = kind;
  Ch_Time[0].Restart();
}

void Observe(int32_t kind) {
  ++hookCalls;
  hookKind = kind;
}

}  // namespace

class RunningTimeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    hookCalls = 0;
    hookKind = -1;
  }
  std::vector<int16_t> Channel0Block(int32_t kind) {
    std::vector<int16_t> out(kBlock);
    GenerateBlock(out.data(), kind, 1000, 20000, kBufferValues, Ch_Time[0]);
    return out;
  }
};

TEST_F(RunningTimeTest, RestartDuringABlockStandsForEveryKindAndStart) {
  const auto fromZero = Block(skSine, 1000, 20000, 0.0);
  for (double start : {0.0, 5.0}) {
    std::vector<int32_t> kinds = {skSilence};
    for (const lfgen::TKindInfo& k : lfgen::Kinds()) kinds.push_back(k.code);
    for (int32_t kind : kinds) {
      SCOPED_TRACE(testing::Message() << "start " << start << " kind " << kind);
      Ch_Time[0].Store(start);
      Ch_Time[1].Store(start);
      SetBlockHook(RestartChannel0);
      Channel0Block(kind);
      SetBlockHook(nullptr);
      EXPECT_EQ(Ch_Time[0].Load(), 0.0);
      // The other channel is not touched by channel 0's restart.
      EXPECT_EQ(Ch_Time[1].Load(), start);
      // The next block starts from time 0.
      EXPECT_EQ(Channel0Block(skSine), fromZero);
      EXPECT_EQ(Ch_Time[0].Load(), 0.17066666666666666);
    }
  }
}

TEST_F(RunningTimeTest, HookRunsOncePerBlockWithTheEffectiveKind) {
  SetBlockHook(Observe);
  Ch_Time[0].Store(5.0);
  Channel0Block(skSweep);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(hookKind, skSweep);
  // Without a restart the time moves on.
  EXPECT_EQ(Ch_Time[0].Load(), static_cast<double>(5.0L + 8192.0L / 48000.0L));
  Sig_On = false;
  Channel0Block(skSweep);
  EXPECT_EQ(hookCalls, 2);
  EXPECT_EQ(hookKind, skSilence);
}

TEST_F(RunningTimeTest, RestartBeforeTheBlockIsTaken) {
  Ch_Time[0].Store(5.0);
  Ch_Time[0].Restart();
  EXPECT_EQ(Channel0Block(skSine), Block(skSine, 1000, 20000, 0.0));
  EXPECT_EQ(Ch_Time[0].Load(), 0.17066666666666666);
}

// The frame count that the kinds beyond the window's 16-bit stream take goes
// with the running time: on across a change of kind, back to 0 with every
// restart (also one written during a block) and after every noise block.
TEST_F(RunningTimeTest, FrameCountFollowsTheRunningTime) {
  Swip_Fn = 20;
  Swip_Fw = 20000;
  Swip_T = 1.0;
  lfgen::TRunningTime reference;
  Block(skLogSweep, 1000, 20000, 1e6 + 0.5, reference);
  const auto secondFromLate = Next(skLogSweep, 1000, 20000, reference);
  const auto fromZero = Block(skLogSweep, 1000, 20000, 0.0, reference);

  Ch_Time[0].Store(1e6 + 0.5);
  Channel0Block(skSine);
  EXPECT_EQ(Channel0Block(skLogSweep), secondFromLate);

  SetBlockHook(RestartChannel0);
  Channel0Block(skLogSweep);
  SetBlockHook(nullptr);
  EXPECT_EQ(Channel0Block(skLogSweep), fromZero);

  Channel0Block(skLogSweep);
  Channel0Block(skNoisePink);
  EXPECT_EQ(Channel0Block(skLogSweep), fromZero);
}
