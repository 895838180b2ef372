// SPDX-License-Identifier: GPL-3.0-or-later
// lfgen-render: writes the stereo stream that the generator's output thread
// sends to the sound device -- channel 0 of the chosen kind, channel 1 a sine
// of the same frequency and amplitude -- to a WAV file or as raw 16-bit
// little-endian PCM on standard output. The blocks are made exactly as the
// output thread makes them: through the shared generator state, with
// GenerateBlock for channel 0, then channel 1, and InterleaveStereo.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Unit2.h"

namespace {

constexpr const char* kProgram = "lfgen-render";
constexpr int32_t kSampleRate = 48000;
constexpr int32_t kBufferValues = 16384;  // 16-bit values in one stereo buffer
constexpr int32_t kFrames = kBufferValues / 2;
constexpr double kMaxSeconds = 22369.0;  // a WAV data chunk stays below 4 GiB
constexpr double kMaxStartTime = 1e9;
constexpr double kZeroDbPeak = 16420.0;

constexpr const char* kUsage =
    "Usage: lfgen-render [OPTION]...\n"
    "Writes the stereo test signal of lfgen: channel 0 (the first sample of each\n"
    "frame, left in a WAV file; the generator's window calls it the right channel)\n"
    "carries the chosen kind, channel 1 a sine of the same frequency and amplitude;\n"
    "16-bit PCM, 48000 frames per second, made block by block as the generator does.\n"
    "\n"
    "  --kind KIND          sine, square, uniform, gauss or sweep (default sine)\n"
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
    "                       \"-\" writes raw samples to standard output\n"
    "  --raw                raw signed 16-bit little-endian samples, no WAV header\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "Without -o the raw samples go to standard output (not to a terminal).\n"
    "Exit status: 0 on success, 2 on a bad option or a failed write.\n"
    "Example: lfgen-render --kind sweep --sweep-start 20 --sweep-end 20000 \\\n"
    "             --sweep-period 10 --seconds 10 --level -6 -o sweep.wav\n";

// The temporary file being written, removed if a signal ends the program.
char pendingTemp[PATH_MAX + 32] = "";

[[noreturn]] void Fail(const std::string& message) {
  if (pendingTemp[0] != '\0') unlink(pendingTemp);
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  std::exit(2);
}

extern "C" void OnFatalSignal(int sig) {
  if (pendingTemp[0] != '\0') unlink(pendingTemp);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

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
    Fail(std::string("--") + name + ": " + Quoted(text) + " is not a number");
  }
  if (v < lo || v > hi) {
    char range[96];
    std::snprintf(range, sizeof range, "%g..%g", lo, hi);
    Fail(std::string("--") + name + ": " + Quoted(text) + " is out of range " + range);
  }
  return v;
}

template <typename Int>
Int IntOption(const char* name, std::string_view text, Int lo, Int hi) {
  Int v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range ||
      (ec == std::errc() && end == text.data() + text.size() && (v < lo || v > hi))) {
    Fail(std::string("--") + name + ": " + Quoted(text) + " is out of range " + std::to_string(lo) +
         ".." + std::to_string(hi));
  }
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    Fail(std::string("--") + name + ": " + Quoted(text) + " is not a whole number");
  }
  return v;
}

struct TSettings {
  int32_t kind = skSine;
  double frequency = 800.0;
  int32_t amplitude = 20000;
  bool amplitudeGiven = false;
  bool levelGiven = false;
  double seconds = 1.0;
  int32_t sweepStart = 800;
  int32_t sweepEnd = 1000;
  double sweepPeriod = 1.0;
  double startTime = 0.0;
  bool seeded = false;
  uint64_t seed = 0;
  bool off = false;
  bool raw = false;
  std::string output;  // empty: standard output
};

int32_t KindByName(std::string_view name) {
  struct Named {
    const char* name;
    int32_t kind;
  };
  static const Named kinds[] = {{"sine", skSine},
                                {"square", skMeander},
                                {"uniform", skNoiseUniform},
                                {"gauss", skNoiseGauss},
                                {"sweep", skSweep}};
  for (const Named& k : kinds) {
    if (name == k.name) return k.kind;
  }
  Fail("--kind: " + Quoted(name) + " is not one of sine, square, uniform, gauss, sweep");
}

// The window's level scale: peak = 10^(dB/20) * 16420, rounded to nearest,
// ties to even.
int32_t AmplitudeOfLevel(double db) {
  const double peak = static_cast<double>(powl(10.0L, db / 20.0L) * kZeroDbPeak);
  return static_cast<int32_t>(std::nearbyint(peak));
}

TSettings Parse(int argc, char** argv) {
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
    kRaw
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
                                   {"output", required_argument, nullptr, 'o'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  TSettings s;
  opterr = 0;  // every complaint is ours, on one line
  for (;;) {
    const int previous = optind;
    const int c = getopt_long(argc, argv, "+:ho:", options, nullptr);
    if (c == -1) break;
    const std::string_view arg = optarg ? optarg : "";
    switch (c) {
      case kKind:
        s.kind = KindByName(arg);
        break;
      case kFreq:
        s.frequency = RealOption("freq", arg, 0.0, 22000.0);
        break;
      case kAmplitude:
        s.amplitude = IntOption<int32_t>("amplitude", arg, 0, 32767);
        s.amplitudeGiven = true;
        break;
      case kLevel:
        s.amplitude = AmplitudeOfLevel(RealOption("level", arg, -80.0, 6.0));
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
        s.sweepPeriod = RealOption("sweep-period", arg, 1.0, 50.0);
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
      case 'o':
        if (arg.empty()) Fail("-o: the file name is empty");
        s.output = std::string(arg);
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        std::exit(std::fflush(stdout) == 0 ? 0 : 2);
      case ':':
        Fail(std::string("option ") + argv[optind - 1] + " needs a value (see --help)");
      default: {
        const char* given = previous < argc ? argv[previous] : "?";
        if (optopt > 0 && optopt < 256 && std::strncmp(given, "--", 2) != 0) {
          Fail(std::string("unknown option -") + static_cast<char>(optopt) + " (see --help)");
        }
        Fail(std::string("bad option ") + Quoted(given) + " (see --help)");
      }
    }
  }
  if (optind < argc) Fail(std::string("unexpected argument ") + Quoted(argv[optind]));
  if (s.amplitudeGiven && s.levelGiven) Fail("give either --amplitude or --level, not both");
  return s;
}

// Where the samples go: standard output, a device or pipe written in place,
// or a regular file written under a temporary name and renamed when whole.
class TOutput {
 public:
  explicit TOutput(const std::string& path) {
    if (path.empty() || path == "-") {
      fd_ = STDOUT_FILENO;
      name_ = "standard output";
      if (isatty(fd_)) Fail("will not write samples to a terminal: use -o FILE or a pipe");
      return;
    }
    name_ = Quoted(path);
    struct stat st {};
    mode_t mode = 0;
    std::string target = path;
    if (stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) Fail(Quoted(path) + " is a directory");
      if (!S_ISREG(st.st_mode)) {
        // /dev/null, a terminal or a named pipe: write in place.
        fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) Fail("cannot open " + Quoted(path) + ": " + std::strerror(errno));
        return;
      }
      // Replace the file a link points to, not the link.
      if (char* real = realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
      }
      mode = st.st_mode & 07777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
    if (temp.size() >= sizeof pendingTemp) Fail(Quoted(path) + ": the name is too long");
    fd_ = mkstemp(temp.data());
    if (fd_ < 0) Fail("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    std::memcpy(pendingTemp, temp.c_str(), temp.size() + 1);
    if (fchmod(fd_, mode) != 0) Fail("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    target_ = target;
  }

  void Write(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t done = write(fd_, p, size);
      if (done < 0) {
        if (errno == EINTR) continue;
        Fail("cannot write " + name_ + ": " + std::strerror(errno));
      }
      p += done;
      size -= static_cast<size_t>(done);
    }
  }

  // Makes the output whole: the temporary file takes the final name.
  void Finish() {
    if (fd_ == STDOUT_FILENO) return;
    if (close(fd_) != 0) {
      fd_ = -1;
      Fail("cannot write " + name_ + ": " + std::strerror(errno));
    }
    fd_ = -1;
    if (!target_.empty()) {
      if (rename(pendingTemp, target_.c_str()) != 0) {
        Fail("cannot write " + name_ + ": " + std::strerror(errno));
      }
      pendingTemp[0] = '\0';
    }
  }

 private:
  int fd_ = -1;
  std::string name_;
  std::string target_;  // set when writing under a temporary name
};

void PutLE(std::vector<unsigned char>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The canonical 44-byte header of 16-bit stereo PCM at 48000 frames/s.
std::vector<unsigned char> WavHeader(uint32_t frames) {
  constexpr uint32_t kChannels = 2, kBits = 16, kAlign = kChannels * kBits / 8;
  const uint32_t dataBytes = frames * kAlign;
  std::vector<unsigned char> h;
  for (char c : std::string_view("RIFF")) h.push_back(static_cast<unsigned char>(c));
  PutLE(h, 36 + dataBytes, 4);
  for (char c : std::string_view("WAVEfmt ")) h.push_back(static_cast<unsigned char>(c));
  PutLE(h, 16, 4);
  PutLE(h, 1, 2);  // PCM
  PutLE(h, kChannels, 2);
  PutLE(h, kSampleRate, 4);
  PutLE(h, kSampleRate * kAlign, 4);
  PutLE(h, kAlign, 2);
  PutLE(h, kBits, 2);
  for (char c : std::string_view("data")) h.push_back(static_cast<unsigned char>(c));
  PutLE(h, dataBytes, 4);
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const TSettings s = Parse(argc, argv);
  const auto frames = static_cast<uint32_t>(std::nearbyint(s.seconds * kSampleRate));

  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, reported
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, OnFatalSignal);

  TOutput out(s.output);

  // The generator state as the start operation and the output thread leave it.
  Sample_Rate = static_cast<double>(kSampleRate);
  Ch_Kind[0] = s.kind;
  Ch_Kind[1] = skSine;
  F_Out = s.frequency;
  for (int c = 0; c < 2; ++c) {
    Ch_Freq[c] = static_cast<int32_t>(std::nearbyint(s.frequency));
    Ch_Ampl[c] = s.amplitude;
    Ch_Time[c].Store(s.startTime);
  }
  Swip_Fn = s.sweepStart;
  Swip_Fw = s.sweepEnd;
  Swip_T = s.sweepPeriod;
  Sig_On = !s.off;
  if (s.seeded) {
    RandomizeNoise(s.seed);
  } else {
    RandomizeNoise();
  }

  if (!s.raw && !(s.output.empty() || s.output == "-")) {
    const auto header = WavHeader(frames);
    out.Write(header.data(), header.size());
  }

  std::vector<int16_t> block0(kFrames), block1(kFrames), stereo(kBufferValues);
  for (uint32_t left = frames; left > 0;) {
    for (int c = 0; c < 2; ++c) {
      GenerateBlock(c == 0 ? block0.data() : block1.data(), Ch_Kind[c], Ch_Freq[c], Ch_Ampl[c],
                    kBufferValues, Ch_Time[c]);
    }
    InterleaveStereo(stereo.data(), block0.data(), block1.data(), kBufferValues);
    const uint32_t now = left < static_cast<uint32_t>(kFrames) ? left : kFrames;
    if constexpr (std::endian::native == std::endian::big) {
      for (int16_t& v : stereo) {
        const auto u = static_cast<uint16_t>(v);
        v = static_cast<int16_t>(static_cast<uint16_t>((u >> 8) | (u << 8)));
      }
    }
    out.Write(stereo.data(), now * 2 * sizeof(int16_t));
    left -= now;
  }
  out.Finish();
  return 0;
}
