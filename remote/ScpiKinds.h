// SPDX-License-Identifier: GPL-3.0-or-later
// The signal kinds as the commands name them: FUNCtion's words, the answers
// of its query, and the APPLy forms, which the header tree makes from the
// same list. The kinds and their mnemonics are the catalogue's
// (SignalKinds.h); the commands add NOISe, the name bench generators give
// their noise, for the Gaussian noise.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/SignalKinds.h"
#include "remote/ScpiLexer.h"

namespace lfgen::scpi {

// A name of a kind, spelled as SCPI documents it ("SINusoid"). A kind may
// have more than one; the catalogue's is the one that queries answer.
struct TKindName {
  TSignalKind kind;
  std::string_view spelling;
};
// Every name: the catalogue's, in its order, then the others.
const std::vector<TKindName>& KindNames();

// The kind that a word names, short or long form; false when it names none.
bool KindOfWord(const TParameter& word, TSignalKind& kind);
// The short form that a query answers for a kind.
std::string KindAnswer(TSignalKind kind);

// Whether a kind is one of the two sweeps, the linear (skSweep) and the
// logarithmic (skLogSweep), which SWEep:SPACing tells apart.
inline bool IsSweep(TSignalKind kind) {
  return kind == skSweep || kind == skLogSweep;
}

}  // namespace lfgen::scpi
