// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScpiKinds.h"

#include "ScpiParameters.h"

namespace lfgen::scpi {

namespace {

struct TKindName {
  TKind kind;
  const char* shortForm;
  const char* longForm;
};
constexpr TKindName kKinds[] = {
    {TKind::Sine, "SIN", "SINUSOID"},         {TKind::Square, "SQU", "SQUARE"},
    {TKind::NoiseUniform, "UNIF", "UNIFORM"}, {TKind::NoiseGauss, "GAUS", "GAUSSIAN"},
    {TKind::Sweep, "SWE", "SWEEP"},
};

}  // namespace

bool KindOfWord(const TParameter& word, TKind& kind) {
  for (const TKindName& k : kKinds) {
    if (WordIs(word, k.shortForm, k.longForm)) {
      kind = k.kind;
      return true;
    }
  }
  return false;
}

const char* KindAnswer(TKind kind) {
  for (const TKindName& k : kKinds) {
    if (k.kind == kind) return k.shortForm;
  }
  return "";
}

}  // namespace lfgen::scpi
