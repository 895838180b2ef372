// SPDX-License-Identifier: GPL-3.0-or-later
// A channel's generator memory: what a kind keeps from one block to the next
// besides the running time, such as a noise filter's state. It belongs to
// whoever makes the channel's blocks (the output thread, the renderer, a
// test), which hands it to every block; only that thread touches it.
//
// The memory starts afresh when the channel's kind changes (the signal
// switched off counts as a change to silence), when the window asks for it
// (Ch_Renew: a kind picked, the signal switched on) and when it is made (the
// start). It does not follow the running time: the noises restart their time
// after every block, their memory goes on.
#pragma once

#include <array>
#include <cstdint>

#include "engine/Noise.h"
#include "engine/SignalKinds.h"

namespace lfgen {

struct TChannelMemory {
  // The window's renew count as last seen by the caller (Follow) and as last
  // taken by a block.
  void Follow(uint32_t renewals) noexcept { requested = renewals; }

  // Start of a block of `kind`: true when the memory must start afresh, and
  // from then on it is that kind's.
  bool Begin(TSignalKind blockKind) noexcept {
    if (blockKind == kind && taken == requested && !fresh) return false;
    kind = blockKind;
    taken = requested;
    fresh = false;
    state = {};
    sum = {};
    ++starts;
    return true;
  }

  TSignalKind kind = skSilence;  // the kind whose memory this is
  uint32_t requested = 0;        // Ch_Renew as the caller last saw it
  uint32_t taken = 0;            // the renew count of the memory's last start
  bool fresh = true;             // never begun: the first block starts it
  uint64_t starts = 0;           // how many times it has started afresh
  // The kind's own values (a noise filter's sections), 0 at every start.
  std::array<double, 12> state{};
  // A noise's own draws, seeded by the kind when it starts.
  TNormalStream normals;
  // A harmonic sum's figures, worked out when its frequency or sample rate
  // changes: the number of terms, the factor that makes the sum's peak 1,
  // and bounds on the errors of its exact and its direct fast sum.
  struct TSum {
    bool valid = false;
    int32_t frequency = 0;
    double rate = 0.0;
    int32_t harmonics = 0;
    long double unit_scale = 0.0L;
    double exact_error = 0.0;
    double direct_error = 0.0;
  } sum;
};

}  // namespace lfgen
