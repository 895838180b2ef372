// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/RenderOptions.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "engine/ExactKinds.h"
#include "engine/Level.h"
#include "lfgen/Version.h"

namespace lfgen::render {

// Builds the help text in four appended pieces: the fixed option text, the list of kinds, the list
// of formats each padded to one width, then the exit statuses and examples.
std::string Usage() {
  std::string text =
      "Usage: lfgen-render [OPTION]...\n"
      "Writes the stereo test signal of lfgen: channel 0 (the first sample of each\n"
      "frame, left in a WAV file; the generator's window calls it the right channel)\n"
      "carries the chosen kind, channel 1 a sine of the same frequency and amplitude;\n"
      "made block by block as the generator does. By default the samples are the\n"
      "generator's own: 16-bit PCM, 48000 frames per second. In every format each\n"
      "sample is the kind's value in extended precision, rounded once.\n"
      "\n"
      "  --kind KIND          the kind of channel 0, one of the kinds below (default sine)\n"
      "  --freq HZ            frequency, 0..22000 and below half the sample rate, may have\n"
      "                       decimals (default 800); the square wave also takes its\n"
      "                       harmonics from it\n"
      "  --amplitude N        peak in 16-bit units, whole number 0..32767 (default 20000):\n"
      "                       N/32768 of full scale in every format\n"
      "  --level DB           level in dB instead of --amplitude, -80..6; 0 dB is a peak\n"
      "                       of 16420/32768 of full scale, as in the generator's window\n"
      "                       (at s16 rounded to a whole 16-bit peak, as the window does)\n"
      "  --seconds S          duration, 0..1e9 (default 1); frames = round(S * rate);\n"
      "                       inf: raw samples without end, to a pipe or a device, until\n"
      "                       the reader closes it\n"
      "  --rate HZ            frames per second, whole number 8000..384000 (default 48000)\n"
      "  --format FORMAT      sample format, one of the formats below (default s16)\n";
  text +=
      "  --dither TYPE        none (default: every sample exact) or tpdf: triangular\n"
      "                       dither of +-1 step of the format's last place, added\n"
      "                       before the rounding, from its own generator seeded by\n"
      "                       --seed (integer formats only)\n"
      "  --sweep-start HZ     sweep start frequency, whole number (default 800)\n"
      "  --sweep-end HZ       sweep end frequency, whole number (default 1000); both\n"
      "                       within +-22000 and below half the sample rate\n"
      "  --sweep-period S     sweep period in seconds, 1..50 (default 1)\n"
      "  --start-time T       running time of both channels at the start, 0..1e9 s (default 0)\n"
      "  --seed N             seed of the noise generator and the dither,\n"
      "                       0..18446744073709551615 (default: from the clock,\n"
      "                       different on every run)\n"
      "  --off                signal off: silence\n"
      "  -o, --output FILE    write a WAV file (written whole or not at all);\n"
      "                       \"-\" writes raw samples to standard output.\n"
      "                       A symbolic link is followed: the file it points to is\n"
      "                       written (created when missing), the link stays.\n"
      "                       16-bit files are plain PCM WAV files; 24-bit, 32-bit and\n"
      "                       float ones WAVE_FORMAT_EXTENSIBLE (front left, front\n"
      "                       right); a file too large for WAV's 4 GiB becomes RF64\n"
      "  --raw                raw samples, no WAV header\n"
      "  --inverse-filter FILE  with --kind logsweep: also write the sweep's inverse\n"
      "                       filter, one period time-reversed and weighted, as a\n"
      "                       32-bit float mono WAV file at the sample rate; a\n"
      "                       recording of the sweep convolved with it is the impulse\n"
      "                       response (peak 1.0 for a sweep at full scale); the\n"
      "                       filter's file and the samples' are written whole\n"
      "                       together, or neither is; never the samples' own file\n"
      "  -h, --help           show this help and exit\n"
      "      --version        show the version and exit\n"
      "\n"
      "Kinds:\n";
  // The kinds' lines come from KindHelpLines, given each kind's name and an empty string per kind,
  // with the same 13 the format names below are padded to.
  text += KindHelpLines([](const TKindInfo& k) { return std::string(k.name); },
                        [](const TKindInfo&) { return std::string(); }, 13);
  text += "\nFormats, little-endian:\n";
  for (const TFormatInfo& f : Formats()) {
    std::string line = "  " + std::string(f.name);
    // Pads the name to 13 characters so every summary starts in the same column: "  s16" is 5
    // characters and gets 8 spaces. A name longer than 11 characters would be cut short here.
    line.resize(13, ' ');
    text += line + std::string(f.summary) + "\n";
  }
  text +=
      "\n"
      "Without -o the raw samples go to standard output (not to a terminal). When\n"
      "standard error is a terminal, a render that takes more than two seconds shows\n"
      "its progress there on one line, cleared at the end.\n"
      "\n"
      "Exit status:\n"
      "  0            success, also when the reader of an endless stream (--seconds\n"
      "               inf) closes the pipe\n"
      "  2            a bad option or a failed write (said on standard error)\n"
      "  3            the reader closed the pipe before the end of a finite render\n"
      "               (nothing said)\n"
      "\n"
      "Examples:\n"
      "  A 1 kHz tone at -6 dB for ten seconds, as a WAV file\n"
      "    $ lfgen-render --freq 1000 --level -6 --seconds 10 -o tone.wav\n"
      "  A sweep from 800 Hz (the default start) to 20 kHz in one second\n"
      "    $ lfgen-render --kind sweep --sweep-end 20000 -o sweep.wav\n"
      "  Pink noise into the sound server, until Ctrl+C\n"
      "    $ lfgen-render --kind pink --seconds inf | pacat --rate=48000\n"
      "  A 24-bit sine at 96000 frames per second\n"
      "    $ lfgen-render --format s24 --rate 96000 --freq 997 -o hd.wav\n";
  return text;
}

// The version text is the program name, kVersion and a newline, followed by kVersionNotice as it
// stands.
std::string VersionText() {
  return std::string("lfgen-render ") + kVersion + "\n" + kVersionNotice;
}

namespace {

// The code point of the UTF-8 sequence at s[i] and its length; length 0 when
// the bytes there are no UTF-8 (a stray, overlong or cut sequence, or a
// surrogate).
std::pair<char32_t, size_t> DecodeUtf8(std::string_view s, size_t i) {
  // Bytes are read as unsigned char so the comparisons against 0x80 and above hold whether plain
  // char is signed or not.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t cp = 0;
  char32_t least = 0;
  // 0xC0 and 0xC1 are left out as leads because a two-byte sequence starting with them could only
  // encode a value below 0x80, which is overlong.
  if (lead >= 0xC2 && lead <= 0xDF) {
    // least is the smallest code point that needs this many bytes; the check after the loop uses
    // it to refuse overlong forms. For example, E0 80 80 decodes to 0, which is below 0x800, so it
    // is refused.
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    // F4 is the highest lead whose sequences can stay within U+10FFFF. A sequence such as F4 90 80
    // 80 still passes this test and is refused by the range check after the loop.
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return {0, 0};
  }
  // A sequence cut off by the end of the string counts as no UTF-8, not as a partial character.
  if (i + length > s.size()) return {0, 0};
  for (size_t k = 1; k < length; ++k) {
    // Each continuation byte must have the form 10xxxxxx and adds its low 6 bits. For example, C3
    // A9 gives (0x03 << 6) | 0x29 = 0xE9.
    if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, length};
}

// Characters that steer a terminal or the direction of the text rather than
// show: C0 and C1 controls, DEL, the line and paragraph separators and the
// bidirectional marks, embeddings, overrides and isolates.
bool Steers(char32_t cp) {
  // The ranges are: below 0x20, the C0 controls; 0x7F..0x9F, DEL and the C1 controls; U+200E and
  // U+200F; U+2028..U+202E, the two separators and the embeddings and overrides; and
  // U+2066..U+2069, the isolates.
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

// Turns any text into one that can be shown without steering the terminal. Valid characters that
// do not steer keep their own bytes. A backslash is doubled, and everything else becomes a named
// or hex escape, so "a", ESC, "[" comes out as "a\e[".
std::string Printable(std::string_view s) {
  std::string out;
  char escape[16];
  for (size_t i = 0; i < s.size();) {
    const auto [cp, length] = DecodeUtf8(s, i);
    // Only the first bad byte is escaped and the scan moves on by one, so decoding starts again at
    // the next byte. For example, the bytes E9 74 give "\xe9t".
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += escape;
      ++i;
      continue;
    }
    // Doubling the backslash keeps a literal "\x41" in the input apart from an escape that this
    // function wrote.
    if (cp == '\\') {
      out += "\\\\";
    } else if (!Steers(cp)) {
      out.append(s.substr(i, length));
    } else if (const char* named = cp == '\n'   ? "\\n"
                                   : cp == '\r' ? "\\r"
                                   : cp == '\t' ? "\\t"
                                   : cp == 0x1B ? "\\e"
                                                : nullptr) {
      out += named;
    } else {
      std::snprintf(escape, sizeof escape, cp < 0x80 ? "\\x%02x" : "\\u%04x",
                    static_cast<unsigned>(cp));
      out += escape;
    }
    i += length;
  }
  return out;
}

// Wraps the printable form in single quotes, so a value that is empty or ends in blanks can still
// be seen in a message.
std::string Quoted(std::string_view s) {
  return "'" + Printable(s) + "'";
}

namespace {

// A bad command line: what to say, and the parse ends.
struct TBadOption {
  // The complete text of the complaint. ParseCommandLine turns it into the one-line error.
  std::string message;
};

// Numbers are read whole: no leading blanks, no trailing characters, no
// infinities or NaNs. A number beyond a double's range is out of range; one
// too small to be told from 0 is refused too, as it could not be what was
// meant.
double RealOption(const char* name, std::string_view text, double lo, double hi) {
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars takes no leading blanks and no leading '+', so "+5" and " 5" are refused as not a
  // number. "inf" and "nan" do parse here and are refused further down by isfinite.
  const bool whole = !text.empty() && end == text.data() + text.size();
  char range[96];
  std::snprintf(range, sizeof range, "%g..%g", lo, hi);
  const std::string what = std::string("--") + name + ": " + Quoted(text);
  // strtod returns a value of huge magnitude on overflow and a tiny one on underflow. So "1e400"
  // is out of range, while "1e-400" is too close to 0.
  if (whole && ec == std::errc::result_out_of_range) {
    // from_chars leaves v as it was: strtod tells an overflow from an underflow.
    const std::string copy(text);
    if (std::fabs(std::strtod(copy.c_str(), nullptr)) > 1.0) {
      throw TBadOption{what + " is out of range " + range};
    }
    throw TBadOption{what + " is too close to 0 to be told from it"};
  }
  if (!whole || ec != std::errc() || !std::isfinite(v)) {
    throw TBadOption{what + " is not a number"};
  }
  // Both bounds are inclusive, so --freq 22000 is accepted here.
  if (v < lo || v > hi) throw TBadOption{what + " is out of range " + range};
  return v;
}

// Reads a whole integer of type Int within lo..hi. For example, "48k" and "4.8e4" stop early and
// are not whole numbers, and "-1" for an unsigned type is not a number at all. An overflow is
// reported as out of range even when other characters follow it.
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

// KindNamed returns null for an unknown name, and that name is refused along with the list of
// names that are accepted.
TSignalKind KindByName(std::string_view name) {
  if (const TKindInfo* kind = KindNamed(name)) return kind->code;
  throw TBadOption{"--kind: " + Quoted(name) + " is not one of " + KindNameList()};
}

TSampleFormat FormatByName(std::string_view name) {
  if (const TFormatInfo* format = FormatNamed(name)) return format->format;
  throw TBadOption{"--format: " + Quoted(name) + " is not one of " + FormatNameList()};
}

// A number for messages: as short as it stays exact ("22050", "4000.5").
std::string Hz(double v) {
  // Ten significant digits print every value that reaches the messages exactly: frequencies up to
  // 22000 with a few decimals, and half rates up to 192000.
  char text[48];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// What plays must stay below half the sample rate: one line naming the
// limit.
void CheckBelowHalfRate(const std::string& what, double hz, int32_t rate) {
  // The magnitude is compared, so a negative sweep frequency is held to the same limit. The limit
  // is strict: at 8000 frames per second, --freq 4000 is refused.
  const double half = rate / 2.0;
  if (std::fabs(hz) < half) return;
  throw TBadOption{what + " is not below half the sample rate: " + Hz(half) + " Hz at " +
                   std::to_string(rate) + " frames per second (--rate)"};
}

// The checks that take several options together.
void CheckTogether(const TSettings& s) {
  // These checks run only after every option has been read, so the order of the options on the
  // command line never matters to them.
  if (s.amplitude_given && s.level_given) {
    throw TBadOption{"give either --amplitude or --level, not both"};
  }
  // Both channels play the frequency, as the whole number of hertz nearest to
  // it.
  const double played = std::nearbyint(s.frequency);
  CheckBelowHalfRate("--freq: " + Hz(s.frequency) + " Hz" +
                         (played != s.frequency ? " (played as " + Hz(played) + " Hz)" : ""),
                     std::max(s.frequency, played), s.rate);
  const TKindInfo* kind = KindOfCode(s.kind);
  // The sweep bounds are checked only for kinds that need them. An unknown kind code has no entry
  // and skips this check.
  if (kind != nullptr && (kind->needs & knSweep) != 0) {
    for (const auto& [name, hz] :
         {std::pair{"--sweep-start", s.sweep_start}, std::pair{"--sweep-end", s.sweep_end}}) {
      // The value is widened before abs because abs(INT32_MIN) would overflow an int32_t.
      if (std::abs(static_cast<int64_t>(hz)) > kMaxFrequency) {
        throw TBadOption{std::string(name) + ": " + std::to_string(hz) +
                         " Hz is beyond the generator's range of -22000..22000 Hz"};
      }
      CheckBelowHalfRate(std::string(name) + ": " + std::to_string(hz) + " Hz", hz, s.rate);
    }
  }
  // HighestFixedTone gives 0 for kinds without a fixed tone. Any other value is held below half
  // the rate like --freq.
  if (const int32_t tone = HighestFixedTone(s.kind); tone != 0) {
    CheckBelowHalfRate(
        "--kind " + std::string(kind->name) + ": its " + std::to_string(tone) + " Hz tone", tone,
        s.rate);
  }
  // A logarithmic sweep needs both ends above 0 Hz. The message names the smaller of the two,
  // which is the one at fault when only one is bad.
  if (s.kind == skLogSweep && (s.sweep_start <= 0 || s.sweep_end <= 0)) {
    throw TBadOption{"--kind logsweep: a logarithmic sweep cannot reach " +
                     std::to_string(std::min(s.sweep_start, s.sweep_end)) +
                     " Hz: its start and end must be above 0 Hz"};
  }
  if (!s.inverse_filter.empty()) {
    if (s.kind != skLogSweep) {
      throw TBadOption{"--inverse-filter: only the logarithmic sweep has one (--kind logsweep)"};
    }
    // With no -o, or with -o -, the samples already go to standard output, so the filter cannot go
    // there as well.
    if (s.inverse_filter == "-" && (s.output.empty() || s.output == "-")) {
      throw TBadOption{"--inverse-filter: standard output already carries the samples"};
    }
  }
  // Dither works on a fixed last place, so it is refused for the float formats.
  if (s.dither && FormatInfo(s.format).is_float) {
    throw TBadOption{"--dither tpdf: " + std::string(FormatInfo(s.format).name) +
                     " has no fixed last place to dither; dither an integer format"};
  }
  // An endless stream is allowed to standard output, or with --raw to a file. A WAV file without
  // --raw is refused.
  if (s.endless && !s.raw && !(s.output.empty() || s.output == "-")) {
    throw TBadOption{
        "--seconds inf: an endless stream has no length for a WAV header; write raw samples "
        "(--raw, or -o - for standard output) to a pipe"};
  }
}

// A message or a single text never spans lines.
std::string OneLine(std::string text) {
  // Printable already escapes line breaks in user text. This pass covers the other text in a
  // message.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Reads the options into TSettings, with the last occurrence of each option winning. It stops
// early for help or version, and throws TBadOption on the first problem it meets.
TParsed Parse(std::vector<std::string> args) {
  // The codes start at 256 so the long-only options never collide with 'h', 'o', '?' or ':', which
  // getopt_long also returns.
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
    kInverseFilter,
    kRate,
    kFormat,
    kDither,
    kVersionOption
  };
  // The list ends with an all-null entry, which getopt_long needs to find its end.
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
                                   {"rate", required_argument, nullptr, kRate},
                                   {"format", required_argument, nullptr, kFormat},
                                   {"dither", required_argument, nullptr, kDither},
                                   {"output", required_argument, nullptr, 'o'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, kVersionOption},
                                   {nullptr, 0, nullptr, 0}};
  // getopt wants a mutable argv with the program name first.
  std::string program = "lfgen-render";
  // args is taken by value and is not resized after this point, so the pointers into its strings
  // stay valid for the whole scan.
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
    // This is the index of the word about to be read. The unknown-option message uses it to quote
    // that word, since optind may have moved past it by then.
    const int previous = optind == 0 ? 1 : optind;
    // The leading '+' stops the scan at the first word that is not an option, so that word and the
    // rest are refused as unexpected. The ':' makes a missing value return ':' instead of '?'.
    const int c = getopt_long(argc, argv.data(), "+:ho:", options, nullptr);
    if (c == -1) break;
    // optarg is null for options that take no value, and an empty view is used in its place.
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
        s.peak = s.amplitude;
        s.amplitude_given = true;
        break;
      case kLevel: {
        const double db = RealOption("level", arg, kMinLevel, kMaxLevel);
        s.amplitude = AmplitudeOfLevel(db);
        // --level sets both the rounded 16-bit amplitude and the exact peak. If --amplitude is
        // also given, CheckTogether refuses the pair.
        s.peak = ExactPeakOfLevel(db);
        s.level = db;
        s.level_given = true;
        break;
      }
      case kSeconds:
        // Only the exact text "inf" means endless. "Inf" or "infinity" goes to RealOption, which
        // parses it as infinity and refuses it as not a number. A later --seconds with a number
        // sets endless back to false.
        s.endless = arg == "inf";
        s.seconds = s.endless ? 0.0 : RealOption("seconds", arg, 0.0, kMaxSeconds);
        break;
      case kRate:
        s.rate = IntOption<int32_t>("rate", arg, kMinSampleRate, kMaxSampleRate);
        break;
      case kFormat:
        s.format = FormatByName(arg);
        break;
      case kDither:
        if (arg != "none" && arg != "tpdf") {
          throw TBadOption{"--dither: " + Quoted(arg) + " is not one of none or tpdf"};
        }
        s.dither = arg == "tpdf";
        break;
      case kSweepStart:
        // The full int32 range is taken here; the frequency limits are applied in CheckTogether,
        // and only for kinds that sweep.
        s.sweep_start = IntOption<int32_t>("sweep-start", arg, INT32_MIN, INT32_MAX);
        break;
      case kSweepEnd:
        s.sweep_end = IntOption<int32_t>("sweep-end", arg, INT32_MIN, INT32_MAX);
        break;
      case kSweepPeriod:
        s.sweep_period = RealOption("sweep-period", arg, kMinSweepPeriod, kMaxSweepPeriod);
        break;
      case kStartTime:
        s.start_time = RealOption("start-time", arg, 0.0, kMaxStartTime);
        break;
      case kSeed:
        s.seed = IntOption<uint64_t>("seed", arg, 0, UINT64_MAX);
        // seeded tells an explicit --seed 0 apart from no seed, which falls back to the clock.
        s.seeded = true;
        break;
      case kOff:
        s.off = true;
        break;
      case kRaw:
        s.raw = true;
        break;
      case kInverseFilter:
        // An empty name is refused here rather than later, when it would be opened as a path.
        if (arg.empty()) throw TBadOption{"--inverse-filter: the file name is empty"};
        s.inverse_filter = std::string(arg);
        break;
      case 'o':
        if (arg.empty()) throw TBadOption{"-o: the file name is empty"};
        s.output = std::string(arg);
        break;
      case 'h':
        // Help and version return at once, so any options after them are not checked. A bad option
        // before them has already been reported.
        result.action = TParsed::paHelp;
        return result;
      case kVersionOption:
        result.action = TParsed::paVersion;
        return result;
      case ':':
        // After a missing value, optind has moved past the option, so argv[optind - 1] is the
        // option itself, such as "--freq" at the end of the line.
        throw TBadOption{"option " + Printable(argv[optind - 1]) + " needs a value (see --help)"};
      // A bad short option such as "-q" is named by its letter. A word that starts with "--", such
      // as "--frq", is quoted whole.
      default: {
        const char* given = previous < argc ? argv[previous] : "?";
        if (optopt > 0 && optopt < 256 && std::strncmp(given, "--", 2) != 0) {
          throw TBadOption{"unknown option -" +
                           Printable(std::string(1, static_cast<char>(optopt))) + " (see --help)"};
        }
        throw TBadOption{std::string("bad option ") + Quoted(given) + " (see --help)"};
      }
    }
  }
  // Because of the '+' in the option string, any word left over is a positional argument, and none
  // are taken.
  if (optind < argc) throw TBadOption{std::string("unexpected argument ") + Quoted(argv[optind])};
  // At 16 bits the level's peak is the whole number, as the window plays it.
  if (s.format == TSampleFormat::s16) s.peak = s.amplitude;
  // The checks run last, after the s16 peak is set, so they see the final settings.
  CheckTogether(s);
  return result;
}

}  // namespace

// A bad option becomes paError with a one-line message. Exceptions of any other type pass through
// unchanged.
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

}  // namespace lfgen::render
