// SPDX-License-Identifier: GPL-3.0-or-later
// The lock-free ring between the output thread and a sound callback: order,
// the full and the empty ring, the counters' wrap, and one producer and one
// consumer at work together.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "output/BufferRing.h"

namespace {

using lfgen::TBufferRing;

TEST(BufferRing, EmptyRingGivesNothing) {
  TBufferRing<int, 4> ring;
  int value = -1;
  EXPECT_TRUE(ring.Empty());
  EXPECT_EQ(ring.Size(), 0u);
  EXPECT_FALSE(ring.Front(value));
  EXPECT_EQ(value, -1);
}

TEST(BufferRing, FullRingRefusesAndKeepsWhatItHolds) {
  TBufferRing<int, 4> ring;
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(ring.Push(i)) << i;
  EXPECT_EQ(ring.Size(), 4u);
  EXPECT_FALSE(ring.Push(5));
  EXPECT_EQ(ring.Size(), 4u);
  // One taken: exactly one more fits.
  int value = 0;
  ASSERT_TRUE(ring.Front(value));
  EXPECT_EQ(value, 1);
  ring.Pop();
  EXPECT_TRUE(ring.Push(5));
  EXPECT_FALSE(ring.Push(6));
  for (int expected = 2; expected <= 5; ++expected) {
    ASSERT_TRUE(ring.Front(value));
    EXPECT_EQ(value, expected);
    ring.Pop();
  }
  EXPECT_TRUE(ring.Empty());
}

// First in, first out across many laps, with the counters starting anywhere,
// also just below the wrap of size_t.
TEST(BufferRing, KeepsOrderAcrossLapsAndTheCounterWrap) {
  const size_t starts[] = {0, 3, std::numeric_limits<size_t>::max() - 5,
                           std::numeric_limits<size_t>::max()};
  for (const size_t start : starts) {
    SCOPED_TRACE(start);
    TBufferRing<int, 4> ring(start);
    int next_in = 0;
    int next_out = 0;
    // Fill to three, take two, for ten laps: every slot is used many times.
    for (int round = 0; round < 20; ++round) {
      while (ring.Size() < 3) ASSERT_TRUE(ring.Push(next_in++));
      for (int k = 0; k < 2; ++k) {
        int value = -1;
        ASSERT_TRUE(ring.Front(value));
        EXPECT_EQ(value, next_out++);
        ring.Pop();
      }
    }
    EXPECT_EQ(ring.Size(), static_cast<size_t>(next_in - next_out));
    ring.Clear();
    EXPECT_TRUE(ring.Empty());
    EXPECT_TRUE(ring.Push(7));
  }
}

// One thread pushes a counting sequence as fast as the ring takes it, the
// other takes it: every value arrives once, in order. (Run under
// ThreadSanitizer too.)
TEST(BufferRing, OneProducerAndOneConsumerLoseNothing) {
  constexpr uint64_t kCount = 200000;
  TBufferRing<uint64_t, 16> ring;
  std::thread producer([&] {
    for (uint64_t i = 0; i < kCount;) {
      if (ring.Push(i)) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  uint64_t expected = 0;
  uint64_t out_of_order = 0;
  while (expected < kCount) {
    uint64_t value = 0;
    if (!ring.Front(value)) {
      std::this_thread::yield();
      continue;
    }
    if (value != expected) ++out_of_order;
    ring.Pop();
    ++expected;
  }
  producer.join();
  EXPECT_EQ(out_of_order, 0u);
  EXPECT_TRUE(ring.Empty());
}

}  // namespace
