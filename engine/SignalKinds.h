// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue of signal kinds: for each kind its code, the names by which
// the renderer and the SCPI instrument know it, whether the window's radio
// group has an item for it, and what it takes from the settings. Everything
// that lists or names kinds (the renderer, the instrument, the help texts and
// manual pages, the benchmarks, the tests) takes them from here; adding a
// kind is its row, its synthesis and its tests.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// Signal kind of a channel: the code stored in Ch_Kind.
using TSignalKind = int32_t;
constexpr TSignalKind skSilence = 0;  // taken while the signal is off; never stored
constexpr TSignalKind skSine = 1;
constexpr TSignalKind skMeander = 2;
constexpr TSignalKind skNoiseUniform = 3;
constexpr TSignalKind skNoiseGauss = 4;
constexpr TSignalKind skSweep = 5;
constexpr TSignalKind skNoisePink = 6;
constexpr TSignalKind skNoiseBrown = 7;
constexpr TSignalKind skLogSweep = 8;
constexpr TSignalKind skTriangle = 9;
constexpr TSignalKind skSawtooth = 10;
constexpr TSignalKind skTwinSmpte = 11;
constexpr TSignalKind skTwinCcif = 12;

namespace lfgen {

// What a kind takes besides the amplitude (flags of TKindInfo::needs).
enum TKindNeed : uint32_t {
  knFrequency = 1u << 0,  // the frequency setting
  knSweep = 1u << 1,      // the sweep's start, end and period
  knSeed = 1u << 2,       // the noise generator (the renderer's --seed)
  knMemory = 1u << 3,     // generator memory kept from block to block
};

struct TKindInfo {
  TSignalKind code;
  // lfgen-render --kind NAME.
  std::string_view name;
  // The SCPI mnemonic in the usual notation: the long form, its short form
  // in capitals ("SINusoid": SIN or SINUSOID).
  std::string_view scpi;
  // Index of the window's radio item that plays the kind; -1 for none.
  int radio_item;
  uint32_t needs;
  // The running time goes on from block to block (true) or starts again at
  // 0 after every block (the noises).
  bool keeps_time;
  // One line for the help texts and manual pages.
  std::string_view summary;
};

// Every kind that can play, in the order of their codes.
std::span<const TKindInfo> Kinds() noexcept;

// The row of a code, a renderer name, an SCPI word (either form, any case) or
// a radio item; nullptr for none.
const TKindInfo* KindOfCode(TSignalKind code) noexcept;
const TKindInfo* KindNamed(std::string_view name) noexcept;
const TKindInfo* KindOfScpi(std::string_view word) noexcept;
const TKindInfo* KindOfRadioItem(int item) noexcept;

// The SCPI forms in capitals: "SIN" and "SINUSOID".
std::string ScpiShortForm(const TKindInfo& kind);
std::string ScpiLongForm(const TKindInfo& kind);

// The renderer names joined for a text: "sine, square, ... or sweep".
std::string KindNameList();

// The catalogue as lines of a help text, one entry per kind: two spaces, the
// tag that `tag` gives, then from `column` on the summary with what `more`
// adds, wrapped to lines of at most 80 characters.
std::string KindHelpLines(const std::function<std::string(const TKindInfo&)>& tag,
                          const std::function<std::string(const TKindInfo&)>& more, size_t column);

}  // namespace lfgen
