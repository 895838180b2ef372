// SPDX-License-Identifier: GPL-3.0-or-later
// The signal kinds that the commands name, in one table: FUNCtion's words
// and the answers of its query.
#pragma once

#include "ScpiInstrument.h"
#include "ScpiLexer.h"

namespace lfgen::scpi {

// The kind that a word names, short or long form; false when it names none.
bool KindOfWord(const TParameter& word, TKind& kind);
// The short form that a query answers for a kind.
const char* KindAnswer(TKind kind);

}  // namespace lfgen::scpi
