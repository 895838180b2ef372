// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ScpiTree.h"

#include <algorithm>

#include "remote/ScpiErrors.h"
#include "remote/ScpiKinds.h"
#include "remote/ScpiLexer.h"

namespace lfgen::scpi {

namespace {

// A node spelled as SCPI documents it: the upper-case start is the short
// form, the whole word the long form, "[...]" when it may be left out.
TNode Node(std::string_view spelling, TLeaf leaf, std::vector<TNode> children = {}) {
  // The brackets are stripped before the forms are taken, so "[SOURce]" gives an optional node
  // with the same names as "SOURce". The size check keeps a single "[" or "]" from being read as
  // both brackets.
  TNode node;
  if (spelling.size() >= 2 && spelling.front() == '[' && spelling.back() == ']') {
    node.optional = true;
    spelling = spelling.substr(1, spelling.size() - 2);
  }
  TForms forms = FormsOf(spelling);
  node.short_name = std::move(forms.short_form);
  node.long_name = std::move(forms.long_form);
  node.leaf = leaf;
  node.children = std::move(children);
  return node;
}

// A node whose suffix, 1 or 2, names the output.
TNode Output(TNode node) {
  // A max_suffix of 2 lets SOURce2 and OUTPut2 be written. Only this node's own fields change, so
  // its children keep the maximum of 1 that Node gives them.
  node.max_suffix = 2;
  node.numbers_output = true;
  return node;
}

// A node and its children acting on `selector`.
TNode Select(TNode node, int selector) {
  node.selector = selector;
  // The selector goes down to every descendant and overwrites whatever each had. A child that
  // needs a selector of its own must therefore get it after its parent has been selected, as Apply
  // does.
  for (TNode& child : node.children) child = Select(std::move(child), selector);
  return node;
}

// A status register of SCPI's STATus subsystem.
TNode StatusRegister(std::string_view spelling, TStatusRegisterId which) {
  // The register's own node is a StatusEvent leaf too, so "STATus:OPERation?" is read like
  // "STATus:OPERation:EVENt?". The register node and each of its five children carry `which`.
  return Select(Node(spelling, TLeaf::StatusEvent,
                     {
                         Node("[EVENt]", TLeaf::StatusEvent),
                         Node("CONDition", TLeaf::StatusCondition),
                         Node("ENABle", TLeaf::StatusEnable),
                         Node("PTRansition", TLeaf::StatusPositive),
                         Node("NTRansition", TLeaf::StatusNegative),
                     }),
                which);
}

// APPLy and a node below it for every name of a signal kind.
TNode Apply() {
  // The kind nodes are appended after APPLy has been selected. Each therefore keeps its kind as
  // its selector, while APPLy itself keeps kApplyQuery.
  TNode apply = Select(Node("APPLy", TLeaf::Apply), kApplyQuery);
  for (const TKindName& k : KindNames())
    apply.children.push_back(Select(Node(k.spelling, TLeaf::Apply), k.kind));
  return apply;
}

TNode BuildTree() {
  // The root has no names and no leaf. It is only ever the start of a match and is never matched
  // itself.
  TNode root;
  // clang-format off
  root.children = {
    Output(Node("[SOURce]", TLeaf::None, {
      Node("FREQuency", TLeaf::Frequency, {
        Node("CW", TLeaf::Frequency),
        Node("FIXed", TLeaf::Frequency),
        Node("DETune", TLeaf::Detune, {
          Node("STATe", TLeaf::DetuneState),
        }),
        Node("STARt", TLeaf::SweepStart),
        Node("STOP", TLeaf::SweepStop),
      }),
      Node("FUNCtion", TLeaf::Function, {
        Node("[SHAPe]", TLeaf::Function),
      }),
      Node("SWEep", TLeaf::None, {
        Node("TIME", TLeaf::SweepTime),
        Node("STATe", TLeaf::SweepState),
        Node("SPACing", TLeaf::SweepSpacing),
      }),
      Node("VOLTage", TLeaf::Level, {
        Node("[LEVel]", TLeaf::Level, {
          Node("[IMMediate]", TLeaf::Level, {
            Node("[AMPLitude]", TLeaf::Level),
          }),
        }),
        Node("REFerence", TLeaf::Reference),
        Node("UNIT", TLeaf::LevelUnit),
      }),
      Node("PHASe", TLeaf::Phase, {
        Node("[ADJust]", TLeaf::Phase),
      }),
      Apply(),
    })),
    Output(Node("OUTPut", TLeaf::OutputState, {
      Node("[STATe]", TLeaf::OutputState),
      Node("GAIN", TLeaf::Gain),
    })),
    Node("SYSTem", TLeaf::None, {
      Node("ERRor", TLeaf::Error, {
        Node("[NEXT]", TLeaf::Error),
        Node("COUNt", TLeaf::ErrorCount),
        Node("ALL", TLeaf::ErrorAll),
      }),
      Node("VERSion", TLeaf::Version),
      Node("REMote", TLeaf::Remote),
      Node("LOCal", TLeaf::Remote),
      Node("RWLock", TLeaf::Remote),
    }),
    Node("STATus", TLeaf::None, {
      Node("PRESet", TLeaf::StatusPreset),
      StatusRegister("OPERation", kOperationRegister),
      StatusRegister("QUEStionable", kQuestionableRegister),
    }),
    Node("CALibration", TLeaf::None, {
      Node("VOLTage", TLeaf::Calibration),
    }),
  };
  // clang-format on
  return root;
}

struct TMnemonic {
  std::string name;  // letters only
  int suffix = 1;
  bool suffix_given = false;
  bool valid = true;  // letters, then digits only
};

// For example, "SOUR2" gives the name "SOUR" with suffix 2, given. "OUTP" gives suffix 1, not
// given. "SOUR2X" is not valid. "2" gives an empty name with suffix 2.
TMnemonic SplitMnemonic(const std::string& text) {
  TMnemonic m;
  size_t i = 0;
  while (i < text.size() && IsAlpha(text[i])) ++i;
  m.name = text.substr(0, i);
  if (i == text.size()) return m;
  m.suffix_given = true;
  long long suffix = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) {
      m.valid = false;
      return m;
    }
    // The value is capped at 1000 after every digit, so a long run of digits cannot overflow:
    // "SOUR99999999999" gives 1000, above any node's max_suffix.
    suffix = std::min<long long>(suffix * 10 + (text[i] - '0'), 1000);
  }
  m.suffix = static_cast<int>(suffix);
  return m;
}

// Only the short form or the long form, nothing between (SCPI's rule).
bool NameMatches(const TNode& node, const std::string& name) {
  // Both names are upper case, so "FREQ" and "FREQUENCY" match FREQuency while "FREQU" matches
  // neither.
  return name == node.short_name || name == node.long_name;
}

// This is a depth-first search with backtracking. Each step is pushed before the recursion and
// popped when it fails, so on success `chain` holds exactly the steps from below `node` down to
// the leaf. On failure `chain` is as it was on entry.
bool Match(const TNode& node, size_t i, const std::vector<TMnemonic>& names,
           std::vector<TStep>& chain) {
  // Once every name is used, the node must be a leaf itself or reach one through optional children
  // only. "SWEep" alone fails, while "SYSTem:ERRor" ends at its Error leaf at once. An optional
  // node that is left out always gets suffix 1, not given.
  if (i == names.size()) {
    if (node.leaf != TLeaf::None) return true;
    for (const TNode& c : node.children) {
      if (!c.optional) continue;
      chain.push_back({&c, 1, false, false});
      if (Match(c, i, names, chain)) return true;
      chain.pop_back();
    }
    return false;
  }
  // Naming a child is tried before leaving out an optional one. For example, "FREQ" from the root
  // finds no child of that name, so it skips [SOURce] and matches FREQuency below it. An invalid
  // mnemonic matches no name and can only pass through optional skips.
  if (names[i].valid) {
    for (const TNode& c : node.children) {
      if (!NameMatches(c, names[i].name)) continue;
      chain.push_back({&c, names[i].suffix, names[i].suffix_given, true});
      if (Match(c, i + 1, names, chain)) return true;
      chain.pop_back();
    }
  }
  for (const TNode& c : node.children) {
    if (!c.optional) continue;
    chain.push_back({&c, 1, false, false});
    if (Match(c, i, names, chain)) return true;
    chain.pop_back();
  }
  return false;
}

}  // namespace

// The function-local static is built once, on first use, and its initialization is thread-safe. It
// lives until the program ends, so the node pointers kept in TStep and TResolved never dangle.
const TNode& CommandTree() {
  static const TNode root = BuildTree();
  return root;
}

int Resolve(const std::vector<std::string>& mnemonics, bool absolute,
            const std::vector<TStep>& path, TResolved& out) {
  std::vector<TMnemonic> names;
  names.reserve(mnemonics.size());
  for (const std::string& m : mnemonics) names.push_back(SplitMnemonic(m));

  out.chain.clear();
  const TNode* start = &CommandTree();
  // A relative header starts below the last node of the path. The path's steps go into the chain
  // first, marked as not named, so that the chain still runs from the subsystem down.
  if (!absolute && !path.empty()) {
    // Nodes of the path were checked and named by the unit that left it.
    for (const TStep& step : path) out.chain.push_back({step.node, step.suffix, false, false});
    start = path.back().node;
  }
  // On failure the chain keeps only the path's steps, and out.path is left as it was.
  if (!Match(*start, 0, names, out.chain)) return kUndefinedHeader;

  // The path for the next unit: up to the last node named here.
  size_t last = out.chain.size();
  while (last > 0 && !out.chain[last - 1].explicitly) --last;
  out.path.assign(out.chain.begin(),
                  out.chain.begin() + static_cast<std::ptrdiff_t>(last > 0 ? last - 1 : 0));
  return kNoError;
}

}  // namespace lfgen::scpi
