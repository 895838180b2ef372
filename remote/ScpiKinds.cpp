// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ScpiKinds.h"

namespace lfgen::scpi {

namespace {

// The names the commands take besides the catalogue's own.
constexpr TKindName kOtherNames[] = {{skNoiseGauss, "NOISe"}};

}  // namespace

// The list is built once, on the first call, as a function-local static. The catalogue's names
// come first in its order, then the extra names such as NOISe.
const std::vector<TKindName>& KindNames() {
  static const std::vector<TKindName> names = [] {
    std::vector<TKindName> all;
    for (const TKindInfo& k : Kinds()) all.push_back({k.code, k.scpi});
    for (const TKindName& k : kOtherNames) all.push_back(k);
    return all;
  }();
  return names;
}

bool KindOfWord(const TParameter& word, TSignalKind& kind) {
  if (word.type != TParameter::TType::Word) return false;
  // The catalogue is searched first. Only if it names no kind are the extra names compared, in
  // both their short and long forms.
  if (const TKindInfo* k = KindOfScpi(word.text)) {
    kind = k->code;
    return true;
  }
  for (const TKindName& k : kOtherNames) {
    const TForms forms = FormsOf(k.spelling);
    if (word.text == forms.short_form || word.text == forms.long_form) {
      kind = k.kind;
      return true;
    }
  }
  // A non-word or unknown word returns false and leaves kind unchanged.
  return false;
}

std::string KindAnswer(TSignalKind kind) {
  const TKindInfo* k = KindOfCode(kind);
  // A code that is not in the catalogue answers an empty string.
  return k != nullptr ? ScpiShortForm(*k) : std::string();
}

}  // namespace lfgen::scpi
