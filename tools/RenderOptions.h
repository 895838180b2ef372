// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of lfgen-render, read into settings without side effects:
// no output, no exit, so it can be checked and fuzzed in-process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SampleFormat.h"
#include "engine/_2Gl.h"

namespace lfgen::render {

constexpr int32_t kSampleRate = 48000;  // the default, the generator's own
constexpr int32_t kMinSampleRate = 8000;
constexpr int32_t kMaxSampleRate = 384000;
constexpr double kMaxFrequency = 22000.0;
constexpr int32_t kMaxAmplitude = 32767;
constexpr double kMinLevel = -80.0;
constexpr double kMaxLevel = 6.0;
constexpr double kMaxSeconds = 1e9;
constexpr double kMinSweepPeriod = 1.0;
constexpr double kMaxSweepPeriod = 50.0;
constexpr double kMaxStartTime = 1e9;

// Exit status of a bad option or a failed write.
constexpr int kExitFailure = 2;
// Exit status when the reader closed the pipe before the render's end (no
// message): a finite render that was not read whole. An endless stream ends
// this way with 0.
constexpr int kExitPipeClosed = 3;

// The --help text; its lists of kinds and formats come from their catalogues.
std::string Usage();
// The --version text: the name, the version, the licence.
std::string VersionText();

// The text for a message on a terminal: a control character, a
// bidirectional mark or a byte that is no UTF-8 is written as an escape
// (\n, \e, \x01, \u202e; a backslash as \\), so that an argument can neither
// break the line nor steer the terminal; other characters stay as they are.
std::string Printable(std::string_view text);
// 'text', printable, for messages.
std::string Quoted(std::string_view text);

struct TSettings {
  TSignalKind kind = skSine;
  double frequency = 800.0;
  int32_t amplitude = 20000;    // the whole peak, as the 16-bit output takes it
  long double peak = 20000.0L;  // the exact peak: the amplitude, or the level's
  bool amplitude_given = false;
  bool level_given = false;
  double level = 0.0;  // dB, when level_given
  double seconds = 1.0;
  bool endless = false;  // --seconds inf
  int32_t rate = kSampleRate;
  TSampleFormat format = TSampleFormat::s16;
  bool dither = false;  // TPDF
  int32_t sweep_start = 800;
  int32_t sweep_end = 1000;
  double sweep_period = 1.0;
  double start_time = 0.0;
  bool seeded = false;
  uint64_t seed = 0;
  bool off = false;
  bool raw = false;
  std::string output;          // empty: standard output
  std::string inverse_filter;  // the logarithmic sweep's inverse filter; empty: none
};

struct TParsed {
  enum TAction { paRun, paHelp, paVersion, paError };
  TAction action = paRun;
  TSettings settings;  // for paRun
  std::string error;   // for paError: one line, without the program name
};

// Reads the arguments after the program name.
TParsed ParseCommandLine(const std::vector<std::string>& args);

}  // namespace lfgen::render
