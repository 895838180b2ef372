// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument's header tree: which headers exist, which nodes may be left
// out, which suffixes each takes, and how a unit's mnemonics find their node
// from the header path that the unit before it left.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lfgen::scpi {

// What a header does; TLeaf::None for a node that is only a branch.
enum class TLeaf {
  None,
  Frequency,
  Detune,
  DetuneState,
  SweepStart,
  SweepStop,
  Function,
  SweepTime,
  SweepState,
  SweepSpacing,
  Level,
  LevelUnit,
  Reference,
  Calibration,
  Phase,
  Apply,  // the selector: a kind's code (SignalKinds.h), or kApplyQuery for APPLy itself
  OutputState,
  Gain,
  Error,
  ErrorCount,
  ErrorAll,
  Version,
  Remote,  // REMote, LOCal, RWLock
  StatusPreset,
  // The status registers; the selector tells which (TStatusRegisterId).
  StatusEvent,
  StatusCondition,
  StatusEnable,
  StatusPositive,
  StatusNegative,
};

inline constexpr int kApplyQuery = -1;
enum TStatusRegisterId : int { kOperationRegister, kQuestionableRegister };

struct TNode {
  std::string long_name;   // upper case
  std::string short_name;  // upper case
  bool optional = false;   // may be left out of a header
  int max_suffix = 1;
  bool numbers_output = false;  // its suffix names the output (SOURce2, OUTPut2)
  TLeaf leaf = TLeaf::None;
  int selector = 0;  // what the leaf acts on, where it acts on one of several
  std::vector<TNode> children;
};

// The root of the tree; its children are the subsystems.
const TNode& CommandTree();

// One node of a header as it was matched.
struct TStep {
  const TNode* node;
  int suffix;
  bool suffix_given;
  bool explicitly;  // named in the header, not an optional node left out
};

// A header resolved against the path that the unit before it left.
struct TResolved {
  std::vector<TStep> chain;  // from the subsystem down to the leaf
  std::vector<TStep> path;   // the path for the next unit
};

// Finds the node that `mnemonics` (upper case, suffix digits included) name,
// from the top when `absolute` or `path` is empty, else below `path`.
// kUndefinedHeader when there is none.
int Resolve(const std::vector<std::string>& mnemonics, bool absolute,
            const std::vector<TStep>& path, TResolved& out);

}  // namespace lfgen::scpi
