// SPDX-License-Identifier: GPL-3.0-or-later
// lfgen-render's command line: the input is split at NUL bytes into
// arguments. Whatever they are, the reader answers with settings inside the
// documented ranges, a help request or a one-line error; settings written
// back as a plain command line read the same; and a command line of exact
// "--name=value" arguments gets the verdict and values of a reference reader.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/ExactKinds.h"
#include "engine/Level.h"
#include "tools/RenderOptions.h"

using lfgen::AmplitudeOfLevel;

namespace {

using lfgen::render::TParsed;
using lfgen::render::TSettings;

// Brackets each argument so that empty ones and ones holding spaces stay visible in a failure
// message; {"--off", ""} gives "[--off] [] ".
std::string Joined(const std::vector<std::string>& args) {
  std::string all;
  for (const std::string& a : args) all += "[" + a + "] ";
  return all;
}

// Prints the arguments and aborts, which makes the fuzzer keep the input as a crash.
[[noreturn]] void Fail(const std::vector<std::string>& args, const std::string& what) {
  std::fprintf(stderr, "render options: %s for %s\n", what.c_str(), Joined(args).c_str());
  std::abort();
}

// Each bound is written as !(in range) where a double is tested, so a NaN also fails, because NaN
// fails every comparison.
void CheckRanges(const std::vector<std::string>& args, const TSettings& s) {
  namespace r = lfgen::render;
  if (lfgen::KindOfCode(s.kind) == nullptr) Fail(args, "kind");
  if (!(s.frequency >= 0.0 && s.frequency <= r::kMaxFrequency)) Fail(args, "frequency");
  if (s.amplitude < 0 || s.amplitude > r::kMaxAmplitude) Fail(args, "amplitude");
  // A level must give an amplitude between the amplitudes of the lowest and the highest level.
  if (s.level_given && (s.amplitude < AmplitudeOfLevel(r::kMinLevel) ||
                        s.amplitude > AmplitudeOfLevel(r::kMaxLevel))) {
    Fail(args, "amplitude of a level");
  }
  if (s.level_given && s.amplitude_given) Fail(args, "both level and amplitude");
  if (!(s.seconds >= 0.0 && s.seconds <= r::kMaxSeconds)) Fail(args, "seconds");
  if (s.rate < r::kMinSampleRate || s.rate > r::kMaxSampleRate) Fail(args, "rate");
  // The frequency as played is its nearest whole number: at rate 8000 half is 4000, so 3999.6
  // rounds to 4000 and fails.
  if (!(std::nearbyint(s.frequency) < s.rate / 2.0)) Fail(args, "frequency at half the rate");
  if (!(s.peak >= 0.0L && s.peak < 32768.0L)) Fail(args, "peak");
  if (s.dither && s.format == lfgen::TSampleFormat::f32) Fail(args, "dithered floats");
  if (!(s.sweep_period >= r::kMinSweepPeriod && s.sweep_period <= r::kMaxSweepPeriod)) {
    Fail(args, "sweep period");
  }
  if (!(s.start_time >= 0.0 && s.start_time <= r::kMaxStartTime)) Fail(args, "start time");
}

// Seventeen significant digits are enough for strtod to give back the same double, so the exact
// comparison in Same holds after the round trip.
std::string Real(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Dereferences the catalogue entry without a check; CheckRanges has refused an unknown kind before
// Written is called.
std::string KindName(TSignalKind kind) {
  return std::string(lfgen::KindOfCode(kind)->name);
}

// Writes one "--name=value" argument for each setting. Level replaces amplitude when it was given,
// because both together are an error. An endless run is written as "inf". Flags and paths are
// added only when set, so defaults read back as defaults.
std::vector<std::string> Written(const TSettings& s) {
  std::vector<std::string> args = {
      std::string("--kind=") + KindName(s.kind),
      "--freq=" + Real(s.frequency),
      s.level_given ? "--level=" + Real(s.level) : "--amplitude=" + std::to_string(s.amplitude),
      s.endless ? std::string("--seconds=inf") : "--seconds=" + Real(s.seconds),
      "--sweep-start=" + std::to_string(s.sweep_start),
      "--sweep-end=" + std::to_string(s.sweep_end),
      "--sweep-period=" + Real(s.sweep_period),
      "--start-time=" + Real(s.start_time),
      "--rate=" + std::to_string(s.rate),
      "--format=" + std::string(lfgen::FormatInfo(s.format).name),
      std::string("--dither=") + (s.dither ? "tpdf" : "none"),
  };
  if (s.seeded) args.push_back("--seed=" + std::to_string(s.seed));
  if (s.off) args.push_back("--off");
  if (s.raw) args.push_back("--raw");
  if (!s.output.empty()) args.push_back("--output=" + s.output);
  if (!s.inverse_filter.empty()) args.push_back("--inverse-filter=" + s.inverse_filter);
  return args;
}

// Doubles are compared with ==, so a value that does not come back bit for bit counts as a
// difference.
bool Same(const TSettings& a, const TSettings& b) {
  return a.kind == b.kind && a.frequency == b.frequency && a.amplitude == b.amplitude &&
         a.seconds == b.seconds && a.sweep_start == b.sweep_start && a.sweep_end == b.sweep_end &&
         a.sweep_period == b.sweep_period && a.start_time == b.start_time && a.seeded == b.seeded &&
         a.seed == b.seed && a.off == b.off && a.raw == b.raw && a.output == b.output &&
         a.inverse_filter == b.inverse_filter && a.peak == b.peak && a.endless == b.endless &&
         a.rate == b.rate && a.format == b.format && a.dither == b.dither;
}

// ---- The reference, for "--name=value" arguments only ----------------------

// A decimal real as strtod reads it whole: no blanks, no "+", no hexadecimal.
std::optional<double> RefReal(const std::string& text, double lo, double hi, bool* range) {
  *range = false;
  // strtod would accept a leading blank, a plus sign or a hexadecimal form such as "0x1p3"; these
  // are refused before it runs.
  if (text.empty() || text[0] == ' ' || text[0] == '+' ||
      text.find_first_of("xXpP \t\n\v\f\r") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  // errno is cleared so that an ERANGE seen afterwards comes from this call.
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // Infinities, NaNs and magnitudes beyond the range or rounding to zero
  // are no numbers; subnormals are.
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  // ERANGE with a zero result is an underflow to zero, as with "1e-400"; a subnormal result keeps
  // its value.
  if (errno == ERANGE && v == 0.0) return std::nullopt;
  // *range tells a value outside [lo, hi] apart from malformed text.
  if (v < lo || v > hi) {
    *range = true;
    return std::nullopt;
  }
  return v;
}

template <typename Int>
std::optional<Int> RefInt(const std::string& text, Int lo, Int hi, bool* range) {
  *range = false;
  // Only an optional leading minus followed by decimal digits is accepted, so "+5", " 5" and ""
  // are refused.
  if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return std::nullopt;
  if (text.find_first_not_of("0123456789", 1) != std::string::npos) return std::nullopt;
  // A lone "-" passes both checks above, so it is refused here.
  if (text == "-") return std::nullopt;
  char* end = nullptr;
  errno = 0;
  // Signed types are read through strtoll. Unsigned types refuse a minus first, since strtoull
  // would take "-1" and wrap it to the maximum.
  if constexpr (std::is_signed_v<Int>) {
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // "2147483648" for int32_t fits a long long but lies above hi, so it counts as out of range.
    if (errno == ERANGE || v < lo || v > hi) {
      *range = true;
      return std::nullopt;
    }
    return static_cast<Int>(v);
  } else {
    if (text[0] == '-') return std::nullopt;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno == ERANGE || v < lo || v > hi) {
      *range = true;
      return std::nullopt;
    }
    return static_cast<Int>(v);
  }
}

// The verdict for a line of exact "--name=value" (and "--off", "--raw")
// arguments; nothing when the line has other forms.
std::optional<TParsed> Reference(const std::vector<std::string>& args) {
  namespace r = lfgen::render;
  // p keeps its default action unless one of the checks below marks the line bad.
  TParsed p;
  TSettings& s = p.settings;
  bool bad = false;
  auto fail = [&] { bad = true; };
  for (const std::string& a : args) {
    if (a == "--off") {
      s.off = true;
      continue;
    }
    if (a == "--raw") {
      s.raw = true;
      continue;
    }
    // An argument without "--" or without "=" leaves the reference with no verdict, so only lines
    // made wholly of its own forms are compared.
    if (a.rfind("--", 0) != 0) return std::nullopt;
    const size_t eq = a.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const std::string name = a.substr(2, eq - 2), value = a.substr(eq + 1);
    bool range = false;
    // Once a value has failed, later values are no longer read, but every later argument still
    // passes the form checks above and can still end the verdict.
    if (bad) continue;  // the first error ends the line; later forms still count
    if (name == "kind") {
      // The name-to-code map comes from the kind catalogue; a name that is not in it fails.
      std::map<std::string, TSignalKind> kinds;
      for (const lfgen::TKindInfo& k : lfgen::Kinds()) kinds.emplace(k.name, k.code);
      const auto it = kinds.find(value);
      if (it == kinds.end())
        fail();
      else
        s.kind = it->second;
    } else if (name == "freq") {
      const auto v = RefReal(value, 0, r::kMaxFrequency, &range);
      if (v)
        s.frequency = *v;
      else
        fail();
    } else if (name == "amplitude") {
      const auto v = RefInt<int32_t>(value, 0, r::kMaxAmplitude, &range);
      if (v) {
        s.amplitude = *v;
        // A given amplitude also sets the peak to the same number.
        s.peak = *v;
        s.amplitude_given = true;
      } else
        fail();
    } else if (name == "level") {
      const auto v = RefReal(value, r::kMinLevel, r::kMaxLevel, &range);
      if (v) {
        s.amplitude = AmplitudeOfLevel(*v);
        // Ten to the power of the level over 20 is the decibel-to-ratio conversion, computed in
        // long double and scaled by 16420.
        s.peak = std::pow(10.0L, static_cast<long double>(*v) / 20.0L) * 16420.0L;
        s.level = *v;
        s.level_given = true;
      } else
        fail();
    } else if (name == "seconds") {
      const auto v = RefReal(value, 0, r::kMaxSeconds, &range);
      // RefReal refuses "inf" because it is not finite, so "--seconds=inf" ends up as endless with
      // zero seconds. A later "--seconds=5" clears endless again.
      s.endless = value == "inf";
      if (v)
        s.seconds = *v;
      else if (s.endless)
        s.seconds = 0.0;
      else
        fail();
    } else if (name == "rate") {
      const auto v = RefInt<int32_t>(value, 8000, 384000, &range);
      if (v)
        s.rate = *v;
      else
        fail();
    } else if (name == "format") {
      const std::map<std::string, lfgen::TSampleFormat> formats = {
          {"s16", lfgen::TSampleFormat::s16},
          {"s24", lfgen::TSampleFormat::s24},
          {"s32", lfgen::TSampleFormat::s32},
          {"f32", lfgen::TSampleFormat::f32}};
      const auto it = formats.find(value);
      if (it == formats.end())
        fail();
      else
        s.format = it->second;
    } else if (name == "dither") {
      if (value == "none" || value == "tpdf")
        s.dither = value == "tpdf";
      else
        fail();
    } else if (name == "sweep-start" || name == "sweep-end") {
      // The sweep ends take any int32 here; their limits depend on kind and rate and are checked
      // after the loop.
      const auto v = RefInt<int32_t>(value, INT32_MIN, INT32_MAX, &range);
      if (!v)
        fail();
      else if (name == "sweep-start")
        s.sweep_start = *v;
      else
        s.sweep_end = *v;
    } else if (name == "sweep-period") {
      const auto v = RefReal(value, r::kMinSweepPeriod, r::kMaxSweepPeriod, &range);
      if (v)
        s.sweep_period = *v;
      else
        fail();
    } else if (name == "start-time") {
      const auto v = RefReal(value, 0, r::kMaxStartTime, &range);
      if (v)
        s.start_time = *v;
      else
        fail();
    } else if (name == "seed") {
      const auto v = RefInt<uint64_t>(value, 0, UINT64_MAX, &range);
      if (v) {
        s.seed = *v;
        s.seeded = true;
      } else
        fail();
    } else if (name == "output") {
      // An empty path fails, for the output and for the inverse filter alike.
      if (value.empty())
        fail();
      else
        s.output = value;
    } else if (name == "inverse-filter") {
      if (value.empty())
        fail();
      else
        s.inverse_filter = value;
    } else {
      // An unknown name leaves the reference with no verdict.
      return std::nullopt;
    }
  }
  // Level and amplitude together are checked after the loop, so their order on the line does not
  // matter.
  if (!bad && s.amplitude_given && s.level_given) bad = true;
  // For s16 the peak is the integer amplitude, which replaces any peak derived from a level.
  if (s.format == lfgen::TSampleFormat::s16) s.peak = s.amplitude;
  // What plays stays below half the rate: the frequency as played (its
  // nearest whole number), a sweep's ends (also within 22000 Hz), a twin
  // tone's tones.
  const double half = s.rate / 2.0;
  // Taking the larger of the value and its rounding catches both. At rate 8001, half is 4000.5; a
  // frequency of 4000.5 rounds to 4000 in the default to-even mode, yet it is itself not below
  // half.
  if (!bad && !(std::max(s.frequency, std::nearbyint(s.frequency)) < half)) bad = true;
  if (!bad && (s.kind == skSweep || s.kind == skLogSweep)) {
    for (int32_t end : {s.sweep_start, s.sweep_end}) {
      const double magnitude = std::fabs(static_cast<double>(end));
      // Each end of the sweep is taken by magnitude and must be at most 22000 and below half the
      // rate.
      if (magnitude > 22000 || magnitude >= half) bad = true;
    }
  }
  // The twin tones have fixed top tones: at rate 16000, half is 8000, so SMPTE passes and CCIF
  // fails.
  if (!bad && s.kind == skTwinSmpte && 7000 >= half) bad = true;
  if (!bad && s.kind == skTwinCcif && 20000 >= half) bad = true;
  if (!bad && s.dither && s.format == lfgen::TSampleFormat::f32) bad = true;
  // An endless run that is not raw may only write to standard output.
  if (!bad && s.endless && !s.raw && !(s.output.empty() || s.output == "-")) bad = true;
  // A logarithmic sweep cannot reach 0 Hz; only it has an inverse filter, and
  // that cannot share standard output with the samples.
  if (!bad && s.kind == skLogSweep && (s.sweep_start <= 0 || s.sweep_end <= 0)) bad = true;
  // Only a logarithmic sweep takes an inverse filter, and "-" is refused for it when the samples
  // also go to standard output.
  if (!bad && !s.inverse_filter.empty() &&
      (s.kind != skLogSweep ||
       (s.inverse_filter == "-" && (s.output.empty() || s.output == "-")))) {
    bad = true;
  }
  if (bad) p.action = TParsed::paError;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // args starts with one empty string: bytes before the first NUL form the first argument and each
  // NUL starts a new one, so n NULs give n+1 arguments.
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  // Lines of more than 64 arguments are skipped.
  if (args.size() > 64) return 0;

  const TParsed parsed = lfgen::render::ParseCommandLine(args);
  switch (parsed.action) {
    case TParsed::paError:
      // An error must be one non-empty line.
      if (parsed.error.empty() || parsed.error.find('\n') != std::string::npos) {
        Fail(args, "an error that is not one line");
      }
      break;
    case TParsed::paHelp:
    case TParsed::paVersion:
      break;
    case TParsed::paRun: {
      CheckRanges(args, parsed.settings);
      // Settings that were accepted and written back as a plain command line must be accepted
      // again and give equal values.
      const std::vector<std::string> written = Written(parsed.settings);
      const TParsed again = lfgen::render::ParseCommandLine(written);
      if (again.action != TParsed::paRun || !Same(again.settings, parsed.settings)) {
        Fail(args, "settings written back read differently: " + Joined(written));
      }
      break;
    }
  }

  // Compared only when the reference gives a verdict. The actions must agree, and for a run the
  // values must agree too.
  if (const auto reference = Reference(args)) {
    if (reference->action != parsed.action) {
      Fail(args, parsed.action == TParsed::paError ? "refused a good line: " + parsed.error
                                                   : "took a bad line");
    }
    if (parsed.action == TParsed::paRun && !Same(reference->settings, parsed.settings)) {
      Fail(args, "values differ from the reference");
    }
  }
  return 0;
}
