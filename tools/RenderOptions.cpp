// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderOptions.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "Level.h"

namespace lfgen::render {

std::string Usage() {
  std::string text =
      "Usage: lfgen-render [OPTION]...\n"
      "Writes the stereo test signal of lfgen: channel 0 (the first sample of each\n"
      "frame, left in a WAV file; the generator's window calls it the right channel)\n"
      "carries the chosen kind, channel 1 a sine of the same frequency and amplitude;\n"
      "16-bit PCM, 48000 frames per second, made block by block as the generator does.\n"
      "\n"
      "  --kind KIND          the kind of channel 0, one of the kinds below (default sine)\n"
      "  --freq HZ            frequency, 0..22000, may have decimals (default 800);\n"
      "                       the square wave also takes its harmonics from it\n"
      "  --amplitude N        peak sample value, whole number 0..32767 (default 20000)\n"
      "  --level DB           level in dB instead of --amplitude, -80..6;\n"
      "                       0 dB is a peak of 16420, as in the generator's window\n"
      "  --seconds S          duration, 0..22369 (default 1); frames = round(S * 48000)\n"
      "  --sweep-start HZ     sweep start frequency, whole number (default 800)\n"
      "  --sweep-end HZ       sweep end frequency, whole number (default 1000)\n"
      "  --sweep-period S     sweep period in seconds, 1..50 (default 1)\n"
      "  --start-time T       running time of both channels at the start, 0..1e9 s (default 0)\n"
      "  --seed N             seed of the noise generator, 0..18446744073709551615\n"
      "                       (default: from the clock, different on every run)\n"
      "  --off                signal off: silence\n"
      "  -o, --output FILE    write a WAV file (written whole or not at all);\n"
      "                       \"-\" writes raw samples to standard output.\n"
      "                       A symbolic link is followed: the file it points to is\n"
      "                       written (created when missing), the link stays\n"
      "  --raw                raw signed 16-bit little-endian samples, no WAV header\n"
      "  --inverse-filter FILE  with --kind logsweep: also write the sweep's inverse\n"
      "                       filter, one period time-reversed and weighted, as a\n"
      "                       32-bit float mono WAV file; a recording of the sweep\n"
      "                       convolved with it is the impulse response (peak 1.0\n"
      "                       for a sweep at full scale)\n"
      "  -h, --help           show this help and exit\n"
      "\n"
      "Kinds:\n";
  text += KindHelpLines([](const TKindInfo& k) { return std::string(k.name); },
                        [](const TKindInfo&) { return std::string(); }, 13);
  text +=
      "\n"
      "Without -o the raw samples go to standard output (not to a terminal).\n"
      "Exit status: 0 on success, 2 on a bad option or a failed write.\n"
      "Example: lfgen-render --kind sweep --sweep-start 20 --sweep-end 20000 \\\n"
      "             --sweep-period 10 --seconds 10 --level -6 -o sweep.wav\n";
  return text;
}

namespace {

// A bad command line: what to say, and the parse ends.
struct TBadOption {
  std::string message;
};

std::string Quoted(std::string_view s) {
  std::string q(1, '\'');
  q.append(s);
  q.push_back('\'');
  return q;
}

// Numbers are read whole: no leading blanks, no trailing characters, no
// infinities or NaNs.
double RealOption(const char* name, std::string_view text, double lo, double hi) {
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
    throw TBadOption{std::string("--") + name + ": " + Quoted(text) + " is not a number"};
  }
  if (v < lo || v > hi) {
    char range[96];
    std::snprintf(range, sizeof range, "%g..%g", lo, hi);
    throw TBadOption{std::string("--") + name + ": " + Quoted(text) + " is out of range " + range};
  }
  return v;
}

template <typename Int>
Int IntOption(const char* name, std::string_view text, Int lo, Int hi) {
  Int v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range ||
      (ec == std::errc() && end == text.data() + text.size() && (v < lo || v > hi))) {
    throw TBadOption{std::string("--") + name + ": " + Quoted(text) + " is out of range " +
                     std::to_string(lo) + ".." + std::to_string(hi)};
  }
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    throw TBadOption{std::string("--") + name + ": " + Quoted(text) + " is not a whole number"};
  }
  return v;
}

TSignalKind KindByName(std::string_view name) {
  if (const TKindInfo* kind = KindNamed(name)) return kind->code;
  throw TBadOption{"--kind: " + Quoted(name) + " is not one of " + KindNameList()};
}

// A message or a single text never spans lines.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

TParsed Parse(std::vector<std::string> args) {
  enum {
    kKind = 256,
    kFreq,
    kAmplitude,
    kLevel,
    kSeconds,
    kSweepStart,
    kSweepEnd,
    kSweepPeriod,
    kStartTime,
    kSeed,
    kOff,
    kRaw,
    kInverseFilter
  };
  static const option options[] = {{"kind", required_argument, nullptr, kKind},
                                   {"freq", required_argument, nullptr, kFreq},
                                   {"amplitude", required_argument, nullptr, kAmplitude},
                                   {"level", required_argument, nullptr, kLevel},
                                   {"seconds", required_argument, nullptr, kSeconds},
                                   {"sweep-start", required_argument, nullptr, kSweepStart},
                                   {"sweep-end", required_argument, nullptr, kSweepEnd},
                                   {"sweep-period", required_argument, nullptr, kSweepPeriod},
                                   {"start-time", required_argument, nullptr, kStartTime},
                                   {"seed", required_argument, nullptr, kSeed},
                                   {"off", no_argument, nullptr, kOff},
                                   {"raw", no_argument, nullptr, kRaw},
                                   {"inverse-filter", required_argument, nullptr, kInverseFilter},
                                   {"output", required_argument, nullptr, 'o'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  // getopt wants a mutable argv with the program name first.
  std::string program = "lfgen-render";
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;

  TParsed result;
  TSettings& s = result.settings;
  opterr = 0;  // every complaint is ours, on one line
  optind = 0;  // a fresh scan, also when called again in one process
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    const int c = getopt_long(argc, argv.data(), "+:ho:", options, nullptr);
    if (c == -1) break;
    const std::string_view arg = optarg ? optarg : "";
    switch (c) {
      case kKind:
        s.kind = KindByName(arg);
        break;
      case kFreq:
        s.frequency = RealOption("freq", arg, 0.0, kMaxFrequency);
        break;
      case kAmplitude:
        s.amplitude = IntOption<int32_t>("amplitude", arg, 0, kMaxAmplitude);
        s.amplitudeGiven = true;
        break;
      case kLevel:
        s.amplitude = AmplitudeOfLevel(RealOption("level", arg, kMinLevel, kMaxLevel));
        s.levelGiven = true;
        break;
      case kSeconds:
        s.seconds = RealOption("seconds", arg, 0.0, kMaxSeconds);
        break;
      case kSweepStart:
        s.sweepStart = IntOption<int32_t>("sweep-start", arg, INT32_MIN, INT32_MAX);
        break;
      case kSweepEnd:
        s.sweepEnd = IntOption<int32_t>("sweep-end", arg, INT32_MIN, INT32_MAX);
        break;
      case kSweepPeriod:
        s.sweepPeriod = RealOption("sweep-period", arg, kMinSweepPeriod, kMaxSweepPeriod);
        break;
      case kStartTime:
        s.startTime = RealOption("start-time", arg, 0.0, kMaxStartTime);
        break;
      case kSeed:
        s.seed = IntOption<uint64_t>("seed", arg, 0, UINT64_MAX);
        s.seeded = true;
        break;
      case kOff:
        s.off = true;
        break;
      case kRaw:
        s.raw = true;
        break;
      case kInverseFilter:
        if (arg.empty()) throw TBadOption{"--inverse-filter: the file name is empty"};
        s.inverseFilter = std::string(arg);
        break;
      case 'o':
        if (arg.empty()) throw TBadOption{"-o: the file name is empty"};
        s.output = std::string(arg);
        break;
      case 'h':
        result.action = TParsed::paHelp;
        return result;
      case ':':
        throw TBadOption{std::string("option ") + argv[optind - 1] + " needs a value (see --help)"};
      default: {
        const char* given = previous < argc ? argv[previous] : "?";
        if (optopt > 0 && optopt < 256 && std::strncmp(given, "--", 2) != 0) {
          throw TBadOption{std::string("unknown option -") + static_cast<char>(optopt) +
                           " (see --help)"};
        }
        throw TBadOption{std::string("bad option ") + Quoted(given) + " (see --help)"};
      }
    }
  }
  if (optind < argc) throw TBadOption{std::string("unexpected argument ") + Quoted(argv[optind])};
  if (s.amplitudeGiven && s.levelGiven) {
    throw TBadOption{"give either --amplitude or --level, not both"};
  }
  if (s.kind == skLogSweep && (s.sweepStart <= 0 || s.sweepEnd <= 0)) {
    throw TBadOption{"--kind logsweep: a logarithmic sweep cannot reach " +
                     std::to_string(std::min(s.sweepStart, s.sweepEnd)) +
                     " Hz: its start and end must be above 0 Hz"};
  }
  if (!s.inverseFilter.empty()) {
    if (s.kind != skLogSweep) {
      throw TBadOption{"--inverse-filter: only the logarithmic sweep has one (--kind logsweep)"};
    }
    if (s.inverseFilter == "-" && (s.output.empty() || s.output == "-")) {
      throw TBadOption{"--inverse-filter: standard output already carries the samples"};
    }
  }
  return result;
}

}  // namespace

TParsed ParseCommandLine(const std::vector<std::string>& args) {
  try {
    return Parse(args);
  } catch (const TBadOption& bad) {
    TParsed result;
    result.action = TParsed::paError;
    result.error = OneLine(bad.message);
    return result;
  }
}

int32_t AmplitudeOfLevel(double db) {
  return ::AmplitudeOfLevel(db);
}

}  // namespace lfgen::render
