// SPDX-License-Identifier: GPL-3.0-or-later
// A fixed ring of values between one producer thread and one consumer thread,
// without a lock, so that a real-time consumer (a sound callback) never waits
// for the producer. Written by hand: none of the project's libraries offers
// one, and it is a handful of lines.
//
// The counters only grow; a slot is counter % kSlots. With kSlots a power of
// two the slot stays right when a counter wraps past SIZE_MAX.
#pragma once

#include <atomic>
#include <cstddef>

namespace lfgen {

template <typename T, size_t kSlots>
class TBufferRing {
  static_assert(kSlots > 0 && (kSlots & (kSlots - 1)) == 0, "kSlots must be a power of two");

 public:
  static constexpr size_t kCapacity = kSlots;

  // Both counters start at `start`: 0, or for tests near the wrap.
  explicit TBufferRing(size_t start = 0) noexcept : head_(start), tail_(start) {}

  // Producer: appends `value`; false, the ring unchanged, when it is full.
  bool Push(const T& value) noexcept {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= kSlots) return false;
    slots_[tail % kSlots] = value;
    tail_.store(tail + 1, std::memory_order_release);  // the slot before the count
    return true;
  }

  // Consumer: the oldest value into `value`; false when the ring is empty.
  bool Front(T& value) const noexcept {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    value = slots_[head % kSlots];
    return true;
  }

  // Consumer: drops the oldest value, which Front has just returned; its slot
  // is free for the producer from now on.
  void Pop() noexcept {
    head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  // Values in the ring; exact while neither side is at work.
  size_t Size() const noexcept {
    return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
  }
  bool Empty() const noexcept { return Size() == 0; }

  // Empties the ring; only while neither side is at work.
  void Clear() noexcept {
    head_.store(0);
    tail_.store(0);
  }

 private:
  T slots_[kSlots] = {};
  // Each counter written by one side only; apart, so that the two sides do
  // not share a cache line.
  alignas(64) std::atomic<size_t> head_{0};  // next value to take; the consumer's
  alignas(64) std::atomic<size_t> tail_{0};  // next free slot; the producer's
};

}  // namespace lfgen
