// SPDX-License-Identifier: GPL-3.0-or-later
// lfgen-render: writes the stereo stream that the generator's output thread
// sends to the sound device -- channel 0 of the chosen kind, channel 1 a sine
// of the same frequency and amplitude -- to a WAV file or as raw 16-bit
// little-endian PCM on standard output. The blocks are made exactly as the
// output thread makes them: through the shared generator state, with
// SynthesizeStereoBlock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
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

#include "ExactKinds.h"
#include "RenderOptions.h"
#include "Unit2.h"

namespace {

using namespace lfgen::render;

constexpr const char* kProgram = "lfgen-render";

// Signals that end the program: the temporary file goes with it. SIGXFSZ is
// not among them: it is ignored, so an oversized write fails as any other.
constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};

// The temporary file being written, removed if a signal ends the program.
// Set and cleared only while those signals are blocked, so the handler sees
// a whole name or none.
char pendingTemp[PATH_MAX + 32] = "";

// Blocks the fatal signals for its lifetime.
class TSignalsBlocked {
 public:
  TSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kFatalSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~TSignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  TSignalsBlocked(const TSignalsBlocked&) = delete;
  TSignalsBlocked& operator=(const TSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

[[noreturn]] void Fail(const std::string& message) {
  {
    TSignalsBlocked blocked;
    if (pendingTemp[0] != '\0') unlink(pendingTemp);
    pendingTemp[0] = '\0';
  }
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  std::exit(kExitFailure);
}

// Only async-signal-safe calls: unlink, sigaction, raise.
extern "C" void OnFatalSignal(int sig) {
  if (pendingTemp[0] != '\0') unlink(pendingTemp);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  raise(sig);  // delivered when the handler returns, with the default action
}

void InstallSignalHandlers() {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, reported
  std::signal(SIGXFSZ, SIG_IGN);  // a file too large is a write error, reported
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : kFatalSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup stays ignored
    sigaction(sig, &action, nullptr);
  }
}

// Descriptors 0 to 2 that are closed get /dev/null, so no file this program
// opens is taken for one of them. Returns whether standard output was closed.
bool OpenStandardDescriptors() {
  bool stdoutClosed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) stdoutClosed = true;
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null != fd) {
      // Descriptors are handed out lowest first, so this cannot happen
      // unless /dev/null is missing; then nothing can be promised.
      if (null >= 0) close(null);
      Fail("cannot open /dev/null for a closed standard descriptor");
    }
  }
  return stdoutClosed;
}

std::string Quoted(std::string_view s) {
  std::string q(1, '\'');
  q.append(s);
  q.push_back('\'');
  return q;
}

// Follows `path` through symbolic links to the name that is finally written:
// a link's target is written, the link stays, also when the target does not
// exist yet. Only the last component is followed here; the directories on the
// way are the kernel's to resolve.
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t n = readlink(current.c_str(), text.data(), text.size() - 1);
    if (n < 0) Fail("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    const std::string link(text.data(), static_cast<size_t>(n));
    if (!link.empty() && link[0] == '/') {
      current = link;
    } else {
      const size_t slash = current.rfind('/');
      current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
    }
  }
  Fail("cannot write " + Quoted(path) + ": " + std::strerror(ELOOP));
}

// Where the samples go: standard output, a device or pipe written in place,
// or a regular file written under a temporary name and renamed when whole.
class TOutput {
 public:
  TOutput(const std::string& path, bool stdoutClosed) {
    if (path.empty() || path == "-") {
      fd_ = STDOUT_FILENO;
      name_ = "standard output";
      if (stdoutClosed) Fail("cannot write standard output: it is closed");
      if (isatty(fd_)) Fail("will not write samples to a terminal: use -o FILE or a pipe");
      return;
    }
    name_ = Quoted(path);
    const std::string target = FollowLinks(path);
    struct stat st {};
    mode_t mode = 0;
    if (stat(target.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) Fail(Quoted(path) + " is a directory");
      if (!S_ISREG(st.st_mode)) {
        // /dev/null, a terminal or a named pipe: write in place.
        fd_ = open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) Fail("cannot open " + Quoted(path) + ": " + std::strerror(errno));
        return;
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
    {
      // The name is known to the signal handler from the moment it exists.
      TSignalsBlocked blocked;
      fd_ = mkostemp(temp.data(), O_CLOEXEC);
      if (fd_ >= 0) std::memcpy(pendingTemp, temp.c_str(), temp.size() + 1);
    }
    if (fd_ < 0) Fail("cannot write " + Quoted(path) + ": " + std::strerror(errno));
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
      TSignalsBlocked blocked;
      if (rename(pendingTemp, target_.c_str()) != 0) {
        const int error = errno;
        Fail("cannot write " + name_ + ": " + std::strerror(error));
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

// A WAV header at 48000 frames/s: the canonical 44 bytes for PCM; for IEEE
// floats (format 3) the format chunk with its size field and a fact chunk.
std::vector<unsigned char> WavHeader(uint32_t frames, uint16_t format, uint16_t channels,
                                     uint16_t bits) {
  const bool pcm = format == 1;
  const uint32_t align = channels * bits / 8u;
  const uint32_t dataBytes = frames * align;
  const uint32_t fmtBytes = pcm ? 16 : 18;
  const uint32_t factBytes = pcm ? 0 : 12;
  std::vector<unsigned char> h;
  auto tag = [&h](std::string_view text) {
    for (char c : text) h.push_back(static_cast<unsigned char>(c));
  };
  tag("RIFF");
  PutLE(h, 4 + 8 + fmtBytes + factBytes + 8 + dataBytes, 4);
  tag("WAVEfmt ");
  PutLE(h, fmtBytes, 4);
  PutLE(h, format, 2);
  PutLE(h, channels, 2);
  PutLE(h, kSampleRate, 4);
  PutLE(h, kSampleRate * align, 4);
  PutLE(h, align, 2);
  PutLE(h, bits, 2);
  if (!pcm) {
    PutLE(h, 0, 2);  // no extension
    tag("fact");
    PutLE(h, 4, 4);
    PutLE(h, frames, 4);
  }
  tag("data");
  PutLE(h, dataBytes, 4);
  return h;
}

// The logarithmic sweep's inverse filter as a 32-bit float mono WAV file.
void WriteInverseFilter(const TSettings& s, bool stdoutClosed) {
  const std::vector<float> inverse =
      LogSweepInverseFilter(s.sweepStart, s.sweepEnd, s.sweepPeriod, kSampleRate);
  TOutput out(s.inverseFilter, stdoutClosed);
  const auto header = WavHeader(static_cast<uint32_t>(inverse.size()), 3, 1, 32);
  out.Write(header.data(), header.size());
  std::vector<unsigned char> bytes;
  bytes.reserve(inverse.size() * 4);
  for (float v : inverse) PutLE(bytes, std::bit_cast<uint32_t>(v), 4);
  out.Write(bytes.data(), bytes.size());
  out.Finish();
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor must not be
  // taken by the temporary file.
  const bool stdoutClosed = OpenStandardDescriptors();
  const TParsed parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.action == TParsed::paError) Fail(parsed.error);
  if (parsed.action == TParsed::paHelp) {
    if (stdoutClosed) Fail("cannot write standard output: it is closed");
    std::fputs(Usage().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
  }
  const TSettings& s = parsed.settings;
  const auto frames = static_cast<uint32_t>(std::nearbyint(s.seconds * kSampleRate));

  InstallSignalHandlers();

  // The inverse filter first: a bad place for it ends the program before the
  // longer render begins.
  if (!s.inverseFilter.empty()) WriteInverseFilter(s, stdoutClosed);

  TOutput out(s.output, stdoutClosed);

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
    const auto header = WavHeader(frames, 1, 2, 16);
    out.Write(header.data(), header.size());
  }

  std::vector<int16_t> block0(kFramesPerBlock), block1(kFramesPerBlock), stereo(kValuesPerBlock);
  int16_t* const blocks[2] = {block0.data(), block1.data()};
  TChannelMemory memory[2];
  for (uint32_t left = frames; left > 0;) {
    SynthesizeStereoBlock(stereo.data(), blocks, memory);
    const uint32_t now = left < static_cast<uint32_t>(kFramesPerBlock) ? left : kFramesPerBlock;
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
