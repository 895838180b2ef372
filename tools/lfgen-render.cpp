// SPDX-License-Identifier: GPL-3.0-or-later
// lfgen-render: writes the stereo stream that the generator's output thread
// sends to the sound device -- channel 0 of the chosen kind, channel 1 a sine
// of the same frequency and amplitude -- to a WAV (or RF64) file or as raw
// little-endian samples on standard output. The blocks are made exactly as
// the output thread makes them: through the shared generator state, with
// SynthesizeStereoBlock (16 bits, as played) or SynthesizeChannelBlocks (any
// format, rate and dither).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ExactKinds.h"
#include "engine/Unit2.h"
#include "tools/RenderOptions.h"

using lfgen::kFramesPerBlock;
using lfgen::kValuesPerBlock;
using lfgen::LogSweepInverseFilter;
using lfgen::RandomizeNoise;
using lfgen::SynthesizeChannelBlocks;
using lfgen::SynthesizeStereoBlock;
using lfgen::TChannelMemory;
using lfgen::TFormatBlock;
using lfgen::TTpdfDither;

namespace {

using namespace lfgen::render;

constexpr const char* kProgram = "lfgen-render";

// Signals that end the program: the temporary files go with it. SIGXFSZ is
// not among them: it is ignored, so an oversized write fails as any other.
constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};

// The files that are written at once: the samples and the inverse filter.
constexpr int kOutputs = 2;

// The names of temporary files that exist, removed if a signal ends the
// program: a named temporary file where the file system has no unnamed ones,
// and the moment between naming an unnamed file and renaming it. Set and
// cleared only while those signals are blocked, so the handler sees a whole
// name or none.
char pendingTemp[kOutputs][PATH_MAX + 32] = {};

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

// Set while a progress line stands on standard error (a terminal): it is
// cleared before anything else is said there, and when a signal ends the
// program.
volatile sig_atomic_t progressShown = 0;
constexpr char kClearLine[] = "\r\033[K";

void ClearProgress() {
  if (progressShown) {
    progressShown = 0;
    std::fputs(kClearLine, stderr);
    std::fflush(stderr);
  }
}

// Removes the named temporary files; the unnamed ones go when the process
// ends.
void RemovePendingTemps() {
  TSignalsBlocked blocked;
  for (char* name : pendingTemp) {
    if (name[0] != '\0') unlink(name);
    name[0] = '\0';
  }
}

[[noreturn]] void Fail(const std::string& message) {
  ClearProgress();
  RemovePendingTemps();
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  std::exit(kExitFailure);
}

// Only async-signal-safe calls: unlink, write, sigaction, raise.
extern "C" void OnFatalSignal(int sig) {
  for (const char* name : pendingTemp) {
    if (name[0] != '\0') unlink(name);
  }
  if (progressShown) {
    const ssize_t cleared = write(STDERR_FILENO, kClearLine, sizeof kClearLine - 1);
    (void)cleared;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  raise(sig);  // delivered when the handler returns, with the default action
}

void InstallSignalHandlers() {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is seen as EPIPE and ends the program quietly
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

bool IsStandardOutput(const std::string& path) {
  return path.empty() || path == "-";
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

// Where a name's bytes finally land: the file itself when it exists (its
// device and inode, found by the kernel, which also resolves /dev/stdout and
// /proc/self/fd/N to the pipe they stand for), otherwise the absolute name
// that would be created.
struct TDestination {
  bool exists = false;
  struct stat st {};
  std::string created;  // when it does not exist
};

TDestination DestinationOf(const std::string& path) {
  TDestination d;
  if (IsStandardOutput(path)) {
    d.exists = fstat(STDOUT_FILENO, &d.st) == 0;
  } else {
    d.exists = stat(path.c_str(), &d.st) == 0;
    if (!d.exists) {
      std::error_code ec;
      d.created = std::filesystem::weakly_canonical(FollowLinks(path), ec).string();
    }
  }
  return d;
}

// The samples and the inverse filter must not go to one place: one would
// overwrite the other. A device such as /dev/null may take both.
void CheckDistinct(const std::string& output, const std::string& inverse) {
  const TDestination a = DestinationOf(output), b = DestinationOf(inverse);
  const bool same =
      a.exists && b.exists
          ? a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino && !S_ISCHR(a.st.st_mode)
          : !a.exists && !b.exists && !a.created.empty() && a.created == b.created;
  if (!same) return;
  const std::string samples = IsStandardOutput(output) ? "standard output" : Quoted(output);
  Fail("--inverse-filter " + Quoted(inverse) + " and the samples (" + samples +
       ") are one file: give each its own");
}

// Unnamed files (O_TMPFILE) can be had on this file system, and can be
// named through /proc. LFGEN_RENDER_TEST_NO_TMPFILE lets a test try the
// named fallback where they can.
bool UnnamedFilesAllowed() {
  return std::getenv("LFGEN_RENDER_TEST_NO_TMPFILE") == nullptr &&
         access("/proc/self/fd", X_OK) == 0;
}

// Where the samples or the filter go: standard output, a device or pipe
// written in place, or a regular file. A file is written unnamed in its
// folder (O_TMPFILE) and given its name only when the render is whole, so
// nothing is left behind when the program dies, even by SIGKILL; where the
// file system has no unnamed files, it is written under a hidden temporary
// name, removed on failure and by the fatal signals.
class TOutput {
 public:
  // `slot`: the output's place among the pending temporary names.
  // `endless`: the stream has no end, so it must not go to a file.
  TOutput(const std::string& path, bool stdoutClosed, int slot, bool endless = false)
      : endless_(endless), slot_(slot) {
    if (IsStandardOutput(path)) {
      fd_ = STDOUT_FILENO;
      name_ = "standard output";
      if (stdoutClosed) Fail("cannot write standard output: it is closed");
      if (isatty(fd_)) Fail("will not write samples to a terminal: use -o FILE or a pipe");
      struct stat st {};
      if (endless && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        Fail(
            "--seconds inf: standard output is a file; an endless stream goes to a pipe or a "
            "device");
      }
      return;
    }
    name_ = Quoted(path);
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    if (endless && !(exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
      Fail("--seconds inf: " + name_ + " is a file; an endless stream goes to a pipe or a device");
    }
    if (exists && S_ISDIR(st.st_mode)) Fail(name_ + " is a directory");
    if (exists && !S_ISREG(st.st_mode)) {
      // /dev/null, a terminal, a named pipe, or the pipe that /dev/stdout
      // stands for: written in place. Standard output's own pipe or socket
      // is taken as it is (a socket cannot be opened by name).
      struct stat out {};
      if (!stdoutClosed && fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev &&
          out.st_ino == st.st_ino) {
        fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
      } else {
        fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      }
      if (fd_ < 0) Fail("cannot open " + name_ + ": " + std::strerror(errno));
      return;
    }
    const std::string target = FollowLinks(path);
    mode_t mode = 0;
    if (exists) {
      mode = st.st_mode & 07777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    const size_t slash = target.rfind('/');
    dir_ = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    base_ = slash == std::string::npos ? target : target.substr(slash + 1);
    if (dir_.size() + base_.size() + 16 >= sizeof pendingTemp[slot_]) {
      Fail(name_ + ": the name is too long");
    }
    if (UnnamedFilesAllowed()) {
      fd_ = open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
      // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without.
      if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR) {
        Fail("cannot write " + name_ + ": " + std::strerror(errno));
      }
    }
    if (fd_ < 0) {
      // The name is known to the signal handler from the moment it exists.
      std::string temp = HiddenName(false);
      TSignalsBlocked blocked;
      fd_ = mkostemp(temp.data(), O_CLOEXEC);
      if (fd_ >= 0) std::memcpy(pendingTemp[slot_], temp.c_str(), temp.size() + 1);
    }
    if (fd_ < 0) Fail("cannot write " + name_ + ": " + std::strerror(errno));
    if (fchmod(fd_, mode) != 0) Fail("cannot write " + name_ + ": " + std::strerror(errno));
    target_ = target;
  }

  void Write(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t done = write(fd_, p, size);
      if (done < 0) {
        if (errno == EINTR) continue;
        if (errno == EPIPE) {
          // The reader has closed the pipe: nothing to report. An endless
          // stream ends so; a finite one says it with its status, and names
          // none of its files.
          ClearProgress();
          RemovePendingTemps();
          std::exit(endless_ ? 0 : kExitPipeClosed);
        }
        Fail("cannot write " + name_ + ": " + std::strerror(errno));
      }
      p += done;
      size -= static_cast<size_t>(done);
      written_ += static_cast<uint64_t>(done);
    }
  }

  // Gives each of `outputs` that is a file its name, all or none: an unnamed
  // file whose target does not exist yet is linked in under the target's
  // name; one that replaces a file is first named beside it under a hidden
  // temporary name, and renamed once every file has its name, the smallest
  // first, so that a hidden name stands only while the renames run. A
  // failure on the way removes every name given here, and no existing
  // target is touched.
  static void FinishTogether(std::initializer_list<TOutput*> outputs) {
    std::vector<TOutput*> files;
    for (TOutput* o : outputs) {
      if (o != nullptr && !o->target_.empty()) files.push_back(o);
    }
    for (TOutput* o : files) o->Name();
    for (TOutput* o : outputs) {
      if (o != nullptr) o->Close();
    }
    std::sort(files.begin(), files.end(),
              [](const TOutput* a, const TOutput* b) { return a->written_ < b->written_; });
    TSignalsBlocked blocked;
    for (TOutput* o : files) {
      if (!o->at_target_ && rename(pendingTemp[o->slot_], o->target_.c_str()) != 0) {
        Fail("cannot write " + o->name_ + ": " + std::strerror(errno));
      }
    }
    for (TOutput* o : files) {
      pendingTemp[o->slot_][0] = '\0';
      o->target_.clear();
    }
  }

 private:
  // The target's folder and a hidden name there: ".NAME." and six random
  // letters, or the template for mkostemp.
  std::string HiddenName(bool random) const {
    std::string name = (dir_ == "." ? std::string() : dir_) + "." + base_ + ".XXXXXX";
    if (random) {
      static constexpr char kLetters[] =
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
      std::random_device device;
      for (size_t i = name.size() - 6; i < name.size(); ++i) {
        name[i] = kLetters[device() % (sizeof kLetters - 1)];
      }
    }
    return name;
  }

  // An unnamed file gets its target's name when that is free, or else a
  // hidden name beside it, through /proc (linkat with AT_EMPTY_PATH would
  // need a privilege). The name is pending until every file has its own.
  void Name() {
    if (pendingTemp[slot_][0] != '\0') return;  // named from the start
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    {
      TSignalsBlocked blocked;
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        std::memcpy(pendingTemp[slot_], target_.c_str(), target_.size() + 1);
        at_target_ = true;
        return;
      }
      if (errno != EEXIST) Fail("cannot write " + name_ + ": " + std::strerror(errno));
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string temp = HiddenName(true);
      TSignalsBlocked blocked;
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        std::memcpy(pendingTemp[slot_], temp.c_str(), temp.size() + 1);
        return;
      }
      if (errno != EEXIST) Fail("cannot write " + name_ + ": " + std::strerror(errno));
    }
    Fail("cannot write " + name_ + ": " + std::strerror(EEXIST));
  }

  void Close() {
    if (fd_ == STDOUT_FILENO || fd_ < 0) return;
    const int result = close(fd_);
    fd_ = -1;
    if (result != 0) Fail("cannot write " + name_ + ": " + std::strerror(errno));
  }

  bool endless_ = false;
  int slot_ = 0;
  int fd_ = -1;
  std::string name_;
  std::string dir_, base_;
  std::string target_;      // set for a regular file, written under no name or a temporary one
  bool at_target_ = false;  // an unnamed file linked in under its target's name
  uint64_t written_ = 0;
};

void PutLE(std::vector<unsigned char>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutTag(std::vector<unsigned char>& out, std::string_view tag) {
  for (char c : tag) out.push_back(static_cast<unsigned char>(c));
}

// What a WAV header says.
struct TWavLayout {
  uint64_t frames = 0;
  uint16_t channels = 2;
  uint32_t rate = kSampleRate;
  uint16_t bits = 16;
  bool is_float = false;
  // WAVE_FORMAT_EXTENSIBLE with the front left and right channels.
  bool extensible = false;
};

// The size of the RIFF chunk above which a file is RF64: the largest its
// 32-bit field holds. A test may lower it (LFGEN_RENDER_TEST_RF64_ABOVE, in
// bytes), so that the switch is tried without writing 4 GiB.
uint64_t Rf64Above() {
  constexpr uint64_t kRiffLimit = 0xFFFFFFFFu;
  if (const char* text = std::getenv("LFGEN_RENDER_TEST_RF64_ABOVE")) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end != text && *end == '\0' && v < kRiffLimit) return v;
  }
  return kRiffLimit;
}

// A WAV header: the canonical 44 bytes for 16-bit PCM; for IEEE floats
// (format 3) the format chunk with its size field and a fact chunk; with
// `extensible` the 40-byte WAVE_FORMAT_EXTENSIBLE format chunk (and a fact
// chunk for floats). A RIFF chunk larger than its 32-bit size field makes the
// file RF64 (EBU Tech 3306), as sox and ffmpeg write it: "RF64", a ds64 chunk
// with the 64-bit sizes, and 0xFFFFFFFF in every 32-bit size that they
// replace.
std::vector<unsigned char> WavHeader(const TWavLayout& w) {
  const bool pcm = !w.is_float;
  const uint32_t align = w.channels * w.bits / 8u;
  const uint64_t dataBytes = w.frames * align;
  const uint32_t fmtBytes = w.extensible ? 40 : pcm ? 16 : 18;
  const bool fact = !pcm;
  const uint64_t riffBytes = 4 + 8 + fmtBytes + (fact ? 12 : 0) + 8 + dataBytes;
  const bool rf64 = riffBytes > Rf64Above();
  constexpr uint32_t kTooLarge = 0xFFFFFFFFu;
  std::vector<unsigned char> h;
  PutTag(h, rf64 ? "RF64" : "RIFF");
  PutLE(h, rf64 ? kTooLarge : riffBytes, 4);
  PutTag(h, "WAVE");
  if (rf64) {
    PutTag(h, "ds64");
    PutLE(h, 28, 4);
    PutLE(h, riffBytes + 36, 8);
    PutLE(h, dataBytes, 8);
    PutLE(h, w.frames, 8);
    PutLE(h, 0, 4);  // no table of other chunks' sizes
  }
  PutTag(h, "fmt ");
  PutLE(h, fmtBytes, 4);
  PutLE(h, w.extensible ? 0xFFFE : pcm ? 1 : 3, 2);
  PutLE(h, w.channels, 2);
  PutLE(h, w.rate, 4);
  PutLE(h, static_cast<uint64_t>(w.rate) * align, 4);
  PutLE(h, align, 2);
  PutLE(h, w.bits, 2);
  if (w.extensible) {
    PutLE(h, 22, 2);      // the extension's size
    PutLE(h, w.bits, 2);  // valid bits
    PutLE(h, 3, 4);       // SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT
    // KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT: the format code, then the
    // GUID's fixed part 0000-0010-8000-00aa00389b71.
    PutLE(h, pcm ? 1 : 3, 4);
    for (const unsigned char b :
         {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
      h.push_back(b);
    }
  } else if (!pcm) {
    PutLE(h, 0, 2);  // no extension
  }
  if (fact) {
    PutTag(h, "fact");
    PutLE(h, 4, 4);
    PutLE(h, rf64 ? kTooLarge : w.frames, 4);
  }
  PutTag(h, "data");
  PutLE(h, rf64 ? kTooLarge : dataBytes, 4);
  return h;
}

// The logarithmic sweep's inverse filter as a 32-bit float mono WAV file.
void WriteInverseFilter(const TSettings& s, TOutput& out) {
  const std::vector<float> inverse =
      LogSweepInverseFilter(s.sweep_start, s.sweep_end, s.sweep_period, s.rate);
  TWavLayout layout;
  layout.frames = inverse.size();
  layout.channels = 1;
  layout.rate = static_cast<uint32_t>(s.rate);
  layout.bits = 32;
  layout.is_float = true;
  const auto header = WavHeader(layout);
  out.Write(header.data(), header.size());
  std::vector<unsigned char> bytes;
  bytes.reserve(inverse.size() * 4);
  for (float v : inverse) PutLE(bytes, std::bit_cast<uint32_t>(v), 4);
  out.Write(bytes.data(), bytes.size());
}

// The progress line on standard error, when that is a terminal: frames
// written, the part done, the speed against real time; from two seconds
// into the render (LFGEN_RENDER_TEST_PROGRESS_AFTER, in seconds, lets a test
// see it at once), four times a second.
class TProgress {
 public:
  TProgress(uint64_t frames, bool endless, int32_t rate)
      : frames_(frames), endless_(endless), rate_(rate), on_(isatty(STDERR_FILENO) == 1) {
    if (const char* text = std::getenv("LFGEN_RENDER_TEST_PROGRESS_AFTER")) {
      after_ = std::strtod(text, nullptr);
    }
  }
  ~TProgress() { ClearProgress(); }
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  void Update(uint64_t written) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - begin_).count();
    if (elapsed < after_ || now < next_) return;
    next_ = now + std::chrono::milliseconds(250);
    const double sound = static_cast<double>(written) / rate_;
    char line[160];
    if (endless_) {
      std::snprintf(line, sizeof line, "%s: %llu frames, %.0f s of sound, %.1fx real time",
                    kProgram, static_cast<unsigned long long>(written), sound,
                    elapsed > 0 ? sound / elapsed : 0.0);
    } else {
      std::snprintf(line, sizeof line, "%s: %llu of %llu frames, %3.0f %%, %.1fx real time",
                    kProgram, static_cast<unsigned long long>(written),
                    static_cast<unsigned long long>(frames_),
                    frames_ > 0 ? 100.0 * static_cast<double>(written) / frames_ : 100.0,
                    elapsed > 0 ? sound / elapsed : 0.0);
    }
    std::fprintf(stderr, "%s%s", kClearLine, line);
    std::fflush(stderr);
    progressShown = 1;
  }

 private:
  uint64_t frames_;
  bool endless_;
  int32_t rate_;
  bool on_;
  double after_ = 2.0;
  std::chrono::steady_clock::time_point begin_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point next_ = begin_;
};

// Interleaves a block's two channels into little-endian bytes of the format.
class TPacker {
 public:
  explicit TPacker(lfgen::TSampleFormat format) : format_(format) {
    bytes_.resize(static_cast<size_t>(kValuesPerBlock) * 4);
  }

  // From 16-bit stereo frames as the output thread makes them.
  const unsigned char* Stereo16(const int16_t* stereo, uint32_t frames) {
    if constexpr (std::endian::native == std::endian::little) {
      return reinterpret_cast<const unsigned char*>(stereo);
    }
    unsigned char* out = bytes_.data();
    for (uint32_t i = 0; i < 2 * frames; ++i) Put(out, static_cast<uint32_t>(stereo[i]), 2);
    return bytes_.data();
  }

  // From two channel blocks of any format.
  const unsigned char* Channels(const int32_t* const ints[2], const float* const floats[2],
                                uint32_t frames) {
    unsigned char* out = bytes_.data();
    switch (format_) {
      case lfgen::TSampleFormat::s16:
        for (uint32_t i = 0; i < frames; ++i) {
          // A dither may carry a peak of 32767 one step beyond: it saturates.
          for (int c = 0; c < 2; ++c) {
            Put(out, static_cast<uint32_t>(std::clamp(ints[c][i], -32768, 32767)), 2);
          }
        }
        break;
      case lfgen::TSampleFormat::s24:
        for (uint32_t i = 0; i < frames; ++i) {
          for (int c = 0; c < 2; ++c) {
            Put(out, static_cast<uint32_t>(std::clamp(ints[c][i], -8388608, 8388607)), 3);
          }
        }
        break;
      case lfgen::TSampleFormat::s32:
        for (uint32_t i = 0; i < frames; ++i) {
          for (int c = 0; c < 2; ++c) Put(out, static_cast<uint32_t>(ints[c][i]), 4);
        }
        break;
      case lfgen::TSampleFormat::f32:
        for (uint32_t i = 0; i < frames; ++i) {
          for (int c = 0; c < 2; ++c) Put(out, std::bit_cast<uint32_t>(floats[c][i]), 4);
        }
        break;
    }
    return bytes_.data();
  }

 private:
  static void Put(unsigned char*& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *out++ = static_cast<unsigned char>(value >> (8 * i));
  }

  lfgen::TSampleFormat format_;
  std::vector<unsigned char> bytes_;
};

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor must not be
  // taken by the temporary file.
  const bool stdoutClosed = OpenStandardDescriptors();
  const TParsed parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.action == TParsed::paError) Fail(parsed.error);
  if (parsed.action == TParsed::paHelp || parsed.action == TParsed::paVersion) {
    if (stdoutClosed) Fail("cannot write standard output: it is closed");
    std::fputs((parsed.action == TParsed::paHelp ? Usage() : VersionText()).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
  }
  const TSettings& s = parsed.settings;
  const lfgen::TFormatInfo& format = lfgen::FormatInfo(s.format);
  const uint64_t frames =
      s.endless ? UINT64_MAX : static_cast<uint64_t>(std::nearbyint(s.seconds * s.rate));

  InstallSignalHandlers();

  // Both places are opened before the render begins, so a bad one ends the
  // program at once; the inverse filter is written first, and both files
  // get their names together at the end (an endless stream has none: its
  // filter is named before the stream begins).
  std::optional<TOutput> inverse;
  if (!s.inverse_filter.empty()) {
    CheckDistinct(s.output, s.inverse_filter);
    inverse.emplace(s.inverse_filter, stdoutClosed, 1);
  }
  TOutput out(s.output, stdoutClosed, 0, s.endless);
  if (inverse) {
    WriteInverseFilter(s, *inverse);
    if (s.endless) TOutput::FinishTogether({&*inverse});
  }

  // The generator state as the start operation and the output thread leave it.
  Sample_Rate = static_cast<double>(s.rate);
  Ch_Kind[0] = s.kind;
  Ch_Kind[1] = skSine;
  F_Out = s.frequency;
  for (int c = 0; c < 2; ++c) {
    Ch_Freq[c] = static_cast<int32_t>(std::nearbyint(s.frequency));
    Ch_Ampl[c] = s.amplitude;
    Ch_Time[c].Store(s.start_time);
  }
  Swip_Fn = s.sweep_start;
  Swip_Fw = s.sweep_end;
  Swip_T = s.sweep_period;
  Sig_On = !s.off;
  const uint64_t seed =
      s.seeded ? s.seed
               : static_cast<uint64_t>(
                     std::chrono::high_resolution_clock::now().time_since_epoch().count());
  RandomizeNoise(seed);

  if (!s.raw && !(s.output.empty() || s.output == "-")) {
    TWavLayout layout;
    layout.frames = frames;
    layout.rate = static_cast<uint32_t>(s.rate);
    layout.bits = static_cast<uint16_t>(format.bits);
    layout.is_float = format.is_float;
    layout.extensible = format.bits > 16 || format.is_float;
    const auto header = WavHeader(layout);
    out.Write(header.data(), header.size());
  }

  // 16 bits undithered: the output thread's own blocks. Otherwise each
  // channel in the format, at the exact peak, with the dither's offsets.
  const bool asPlayed = s.format == lfgen::TSampleFormat::s16 && !s.dither;
  std::vector<int16_t> block0(kFramesPerBlock), block1(kFramesPerBlock), stereo(kValuesPerBlock);
  int16_t* const blocks[2] = {block0.data(), block1.data()};
  std::vector<int32_t> ints(asPlayed || format.is_float ? 0 : 2 * kFramesPerBlock);
  std::vector<float> floats(format.is_float ? 2 * kFramesPerBlock : 0);
  std::vector<double> offsets(s.dither ? 2 * kFramesPerBlock : 0);
  TFormatBlock channels[2];
  for (int c = 0; c < 2; ++c) {
    channels[c].format = s.format;
    if (!ints.empty()) channels[c].integers = ints.data() + c * kFramesPerBlock;
    if (!floats.empty()) channels[c].floats = floats.data() + c * kFramesPerBlock;
    if (s.dither) channels[c].dither = offsets.data() + c * kFramesPerBlock;
  }
  const int32_t* const intChannels[2] = {channels[0].integers, channels[1].integers};
  const float* const floatChannels[2] = {channels[0].floats, channels[1].floats};
  const long double peaks[2] = {s.peak, s.peak};
  // The dither's own generator: another stream than the noise's, from the
  // same seed.
  TTpdfDither dither(seed);
  TPacker packer(s.format);
  TProgress progress(frames, s.endless, s.rate);
  TChannelMemory memory[2];
  const size_t frameBytes = 2 * static_cast<size_t>(format.bits / 8);
  for (uint64_t written = 0; written < frames;) {
    const auto now = static_cast<uint32_t>(
        std::min<uint64_t>(frames - written, static_cast<uint64_t>(kFramesPerBlock)));
    const unsigned char* bytes = nullptr;
    if (asPlayed) {
      SynthesizeStereoBlock(stereo.data(), blocks, memory);
      bytes = packer.Stereo16(stereo.data(), now);
    } else {
      if (s.dither) dither.Fill(offsets.data(), 2 * kFramesPerBlock);
      SynthesizeChannelBlocks(channels, peaks, memory);
      bytes = packer.Channels(intChannels, floatChannels, now);
    }
    out.Write(bytes, now * frameBytes);
    written += now;
    progress.Update(written);
  }
  TOutput::FinishTogether({&out, inverse ? &*inverse : nullptr});
  return 0;
}
