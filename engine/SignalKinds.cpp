// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/SignalKinds.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace lfgen {

namespace {

// clang-format off
constexpr TKindInfo kKinds[] = {
  {skSine, "sine", "SINusoid", 0, knFrequency, true,
   "sine of the frequency"},
  {skMeander, "square", "SQUare", 1, knFrequency, true,
   "band-limited square wave of the frequency (harmonics 1, 3, 5, 7; fewer from 3228 Hz)"},
  {skNoiseUniform, "uniform", "UNIForm", 2, knSeed, false,
   "uniform white noise, peak 0.3 of the amplitude"},
  {skNoiseGauss, "gauss", "GAUSsian", 3, knSeed, false,
   "Gaussian white noise, RMS 0.1831 of the amplitude"},
  {skSweep, "sweep", "SWEep", 4, knSweep, true,
   "linear sweep from the sweep start to the sweep end in each sweep period"},
  {skNoisePink, "pink", "PINK", -1, knSeed | knMemory, false,
   "pink noise, falling 3.01 dB per octave, RMS as gauss"},
  {skNoiseBrown, "brown", "BROWn", -1, knSeed | knMemory, false,
   "brown noise, falling 6.02 dB per octave, free of drift, RMS as gauss"},
  {skLogSweep, "logsweep", "LSWeep", -1, knSweep, true,
   "logarithmic sweep from the sweep start to the sweep end in each sweep period "
   "(both above 0 Hz); lfgen-render --inverse-filter writes its inverse filter"},
  {skTriangle, "triangle", "TRIangle", -1, knFrequency, true,
   "band-limited triangle of the frequency: every odd harmonic below half the sample rate"},
  {skSawtooth, "sawtooth", "RAMP", -1, knFrequency, true,
   "band-limited rising sawtooth of the frequency: every harmonic below half the sample rate"},
  {skTwinSmpte, "smpte", "SMPTe", -1, 0, true,
   "SMPTE/DIN twin tone for intermodulation: 60 Hz and 7000 Hz at 4:1"},
  {skTwinCcif, "ccif", "CCIF", -1, 0, true,
   "CCIF twin tone for intermodulation: 19000 Hz and 20000 Hz at 1:1"},
};
// clang-format on

bool SameLetters(std::string_view a, std::string_view b) {
  // The sizes are compared first, so a prefix never matches and strncasecmp reads only the views'
  // own characters. Letters are then compared without regard to case.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::span<const TKindInfo> Kinds() noexcept {
  return kKinds;
}

// Returns the first row with this code, or nullptr when no row has it.
const TKindInfo* KindOfCode(TSignalKind code) noexcept {
  for (const TKindInfo& k : kKinds) {
    if (k.code == code) return &k;
  }
  return nullptr;
}

const TKindInfo* KindNamed(std::string_view name) noexcept {
  for (const TKindInfo& k : kKinds) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

// A word matches either the short form or the whole SCPI word, in any case: "sin", "SINUSOID" and
// "Sinusoid" all find sine, while "sinu" finds nothing. Rows are tried in table order and the
// first match wins.
const TKindInfo* KindOfScpi(std::string_view word) noexcept {
  for (const TKindInfo& k : kKinds) {
    if (SameLetters(word, ScpiShortForm(k)) || SameLetters(word, k.scpi)) return &k;
  }
  return nullptr;
}

// Rows without a radio button carry -1, so negative items are refused first; without that check,
// item -1 would return pink, the first such row.
const TKindInfo* KindOfRadioItem(int item) noexcept {
  if (item < 0) return nullptr;
  for (const TKindInfo& k : kKinds) {
    if (k.radio_item == item) return &k;
  }
  return nullptr;
}

// Copies characters up to the first lower-case letter: "SWEep" gives "SWE", and an all-capital
// word such as "PINK" or "RAMP" is its own short form.
std::string ScpiShortForm(const TKindInfo& kind) {
  std::string form;
  for (char c : kind.scpi) {
    if (std::islower(static_cast<unsigned char>(c))) break;
    form.push_back(c);
  }
  return form;
}

// Upper-cases every letter of the SCPI word, so "SINusoid" becomes "SINUSOID".
std::string ScpiLongForm(const TKindInfo& kind) {
  std::string form;
  for (char c : kind.scpi)
    form.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return form;
}

// Joins the names as the format list does: "sine, square, ... smpte or ccif".
std::string KindNameList() {
  std::string list;
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    if (i > 0) list += i + 1 == std::size(kKinds) ? " or " : ", ";
    list += kKinds[i].name;
  }
  return list;
}

// Builds one entry per kind. Each entry is two spaces and the tag, padded out to `column`, then
// the summary followed by `more`, with words wrapped so lines stay within 80 characters.
std::string KindHelpLines(const std::function<std::string(const TKindInfo&)>& tag,
                          const std::function<std::string(const TKindInfo&)>& more, size_t column) {
  constexpr size_t kWidth = 80;
  std::string text;
  for (const TKindInfo& k : kKinds) {
    std::string line = "  " + tag(k);
    // The line is padded to the larger of column and the tag plus two spaces. A tag reaching past
    // the column still gets two spaces before its text; tag "sine" with column 16 pads "  sine" (6
    // characters) to 16.
    line.resize(std::max(line.size() + 2, column), ' ');
    // Words go on while they fit; a continuation starts at the column.
    const std::string summary = std::string(k.summary) + more(k);
    size_t at = 0;
    bool first = true;
    while (at < summary.size()) {
      size_t end = summary.find(' ', at);
      if (end == std::string::npos) end = summary.size();
      const std::string word = summary.substr(at, end - at);
      // The first word on a line is always placed, even when it is too long, so an overlong word
      // overflows the line instead of forcing endless breaks.
      if (!first && line.size() + 1 + word.size() > kWidth) {
        text += line + "\n";
        // Continuation lines start at the column, under the first line's text.
        line.assign(column, ' ');
        first = true;
      }
      if (!first) line += ' ';
      line += word;
      first = false;
      // Steps past the space. When end is the summary's size, this takes at past the end and stops
      // the loop.
      at = end + 1;
    }
    text += line + "\n";
  }
  return text;
}

}  // namespace lfgen
