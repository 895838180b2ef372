// SPDX-License-Identifier: GPL-3.0-or-later
// The signal kinds that the commands name, in one table: FUNCtion's words,
// the answers of its query, and the APPLy forms, which the header tree
// makes from the same table.
#pragma once

#include <span>
#include <string_view>

#include "ScpiInstrument.h"
#include "ScpiLexer.h"

namespace lfgen::scpi {

// A name of a kind, spelled as SCPI documents it ("SINusoid"). A kind may
// have more than one; the first is the one that queries answer.
struct TKindName {
  TKind kind;
  std::string_view spelling;
};
std::span<const TKindName> KindNames();

// The kind that a word names, short or long form; false when it names none.
bool KindOfWord(const TParameter& word, TKind& kind);
// The short form that a query answers for a kind.
std::string KindAnswer(TKind kind);

}  // namespace lfgen::scpi
