// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScpiKinds.h"

namespace lfgen::scpi {

namespace {

constexpr TKindName kKinds[] = {
    {TKind::Sine, "SINusoid"},       {TKind::Square, "SQUare"},    {TKind::NoiseUniform, "UNIForm"},
    {TKind::NoiseGauss, "GAUSsian"}, {TKind::NoiseGauss, "NOISe"}, {TKind::Sweep, "SWEep"},
};

}  // namespace

std::span<const TKindName> KindNames() {
  return kKinds;
}

bool KindOfWord(const TParameter& word, TKind& kind) {
  if (word.type != TParameter::TType::Word) return false;
  for (const TKindName& k : kKinds) {
    const TForms forms = FormsOf(k.spelling);
    if (word.text == forms.shortForm || word.text == forms.longForm) {
      kind = k.kind;
      return true;
    }
  }
  return false;
}

std::string KindAnswer(TKind kind) {
  for (const TKindName& k : kKinds) {
    if (k.kind == kind) return FormsOf(k.spelling).shortForm;
  }
  return {};
}

}  // namespace lfgen::scpi
