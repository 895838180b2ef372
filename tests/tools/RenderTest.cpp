// SPDX-License-Identifier: GPL-3.0-or-later
// The lfgen-render program, run as a user runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/SampleFormat.h"
#include "engine/Unit2.h"
#include "lfgen/Version.h"

using lfgen::kFramesPerBlock;
using lfgen::kValuesPerBlock;
using lfgen::RandomizeNoise;
using lfgen::ResetGeneratorState;
using lfgen::SynthesizeStereoBlock;
using lfgen::TChannelMemory;

// The process environment, which Run and RunIntoPipe pass on unchanged and which Start copies
// behind any variables it adds.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Result of one run of the program: its exit code, standard output as raw bytes, and standard
// error as text.
struct TRun {
  // Stays -1 when the program could not be spawned; otherwise it is the exit status, or 128 plus
  // the signal number when a signal ended it.
  int exit_code = -1;
  // Kept as bytes rather than a string because raw samples and WAV data can contain zero bytes.
  std::vector<char> out;
  std::string err;
};

// Returns the whole file as bytes; a missing or unreadable file gives an empty vector, because the
// stream is simply at its end.
std::vector<char> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes little-endian signed 16-bit samples starting at byte `offset`; an odd trailing byte is
// dropped by the integer division, and `offset` must not exceed the byte count.
std::vector<int16_t> Samples(const std::vector<char>& bytes, size_t offset) {
  std::vector<int16_t> v((bytes.size() - offset) / 2);
  for (size_t i = 0; i < v.size(); ++i) {
    const auto lo = static_cast<unsigned char>(bytes[offset + 2 * i]);
    const auto hi = static_cast<unsigned char>(bytes[offset + 2 * i + 1]);
    // The low byte comes first; going through uint16_t before int16_t turns, for example, bytes
    // 0x18 0xFC into 0xFC18, which is -1000.
    v[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
  }
  return v;
}

// Reads a little-endian unsigned value of `bytes` bytes (2 or 4 here) at offset `at`, as WAV
// header fields are stored.
uint32_t LE(const std::vector<char>& b, size_t at, int bytes) {
  uint32_t v = 0;
  // The loop runs from the last byte down so each earlier byte ends up lower; bytes 0x80 0xBB 0x00
  // 0x00 give 0x0000BB80, which is 48000.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Every 2nd value from `first`: one channel of an interleaved stream.
std::vector<int16_t> Channel(const std::vector<int16_t>& stereo, size_t channel, size_t count) {
  std::vector<int16_t> v;
  // Stops after `count` values or at the stream's end, whichever comes first, so a short stream
  // gives a shorter vector.
  for (size_t i = channel; i < stereo.size() && v.size() < count; i += 2) v.push_back(stereo[i]);
  return v;
}

// The first quarter period of a 1000 Hz sine at 48000 frames per second and amplitude 20000: 48
// samples per period, so sample k is 20000·sin(2πk/48) rounded, for example k=4 gives 10000 and
// k=12 the peak 20000.
const std::vector<int16_t> kSine1000 = {0,     2611,  5176,  7654,  10000, 12175, 14142,
                                        15867, 17321, 18478, 19319, 19829, 20000};

// How a child is started where Run cannot: standard output closed, a file
// size limit.
struct TStart {
  // Leaves the child with no descriptor 1 at all, so the program's first open may be given
  // descriptor 1.
  bool close_stdout = false;
  // Becomes both the soft and the hard RLIMIT_FSIZE of the child; RLIM_INFINITY leaves file sizes
  // unlimited.
  rlim_t file_size_limit = RLIM_INFINITY;
  std::vector<std::string> environment;  // NAME=value added to the test's own
};

// Each test gets a fresh folder under /tmp, removed with everything in it afterwards; all run
// helpers collect standard output and error in files named stdout and stderr inside that folder.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array, not a string
    // literal.
    char tmpl[] = "/tmp/lfgen-render-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program with `args`; standard output and error are collected.
  TRun Run(const std::vector<std::string>& args) {
    // Fixed names, so a later run overwrites an earlier run's streams; both files are removed
    // before returning, so Files() never sees them.
    const fs::path outPath = dir_ / "stdout", errPath = dir_ / "stderr";
    // argv[0] is the program's full path, which posix_spawn also uses as the file to run, so no
    // PATH search takes place.
    std::vector<std::string> all = {LFGEN_RENDER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers point into `all`, which must outlive the spawn call; data() on a non-const
    // string gives the char* that argv needs.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are opened in the child by the spawn itself, truncating any earlier
    // contents, so the parent's own streams are never touched.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    TRun r;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // On a spawn failure nothing was started, so r keeps exit_code -1 and empty streams.
    if (spawned != 0) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    // Follows the shell's convention, so a SIGKILL shows as 137; tests that must tell the signal
    // apart use Finish's out-parameter instead.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadAll(outPath);
    const auto err = ReadAll(errPath);
    r.err.assign(err.begin(), err.end());
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
  }

  // Starts the program in the test folder; its output goes to files there
  // (collected and removed by Finish), or standard output stays closed.
  pid_t Start(const std::vector<std::string>& args, const TStart& how = {}) {
    std::vector<std::string> all = {LFGEN_RENDER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Added variables come before the inherited ones, so a lookup scanning from the front finds
    // the added value first.
    std::vector<std::string> variables = how.environment;
    for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    // Paths, argv and envp are all built before fork, because the child of a multithreaded process
    // may not allocate memory.
    const std::string outPath = dir_ / "stdout", errPath = dir_ / "stderr";
    const pid_t pid = fork();
    // Both the parent and a failed fork (-1) return here; only the child, which sees 0, goes on.
    if (pid != 0) return pid;
    // The child: only async-signal-safe calls until exec.
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    close(err);
    if (how.close_stdout) {
      close(1);
    } else {
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      close(out);
    }
    // Relative names such as "x.wav" in the arguments then land in the test folder; exit code 127
    // marks a child that never reached the program, as a failed exec does.
    if (chdir(dir_.c_str()) != 0) _exit(127);
    // Resource limits survive execve, so the program itself runs under this file size limit.
    const rlimit size{how.file_size_limit, how.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &size);
    // A zero core size keeps signals such as SIGQUIT, whose default action dumps core, from
    // leaving a core file in the folder that Files() must find empty.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Exec resets caught signals but keeps ignored ones, so every signal is set back to default;
    // the calls for SIGKILL and SIGSTOP simply fail.
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    // The blocked set is also inherited across exec; clearing it makes sure that kill() from the
    // test reaches the program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails; _exit skips the parent's exit handlers and buffered output,
    // which exit() would run a second time in the child.
    _exit(127);
  }

  // Runs the program with its standard output on a pipe, read here whole or
  // up to `most` bytes, when the pipe is closed.
  TRun RunIntoPipe(const std::vector<std::string>& args, size_t most = SIZE_MAX) {
    std::vector<std::string> all = {LFGEN_RENDER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    TRun r;
    if (pipe(fds) != 0) return r;
    const fs::path errPath = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the pipe's write end as descriptor 1 and closes both original ends, so the
    // only writer left is its standard output.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // A glibc extension: the child starts in the test folder, so relative output names are created
    // there.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own copy of the write end, or read() would never see end-of-file
    // after the child exits.
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      return r;
    }
    char buffer[65536];
    // Stops at end-of-file or once `most` bytes have arrived; one read can overshoot by up to the
    // 65536-byte buffer, so callers check with "at least".
    for (ssize_t n; r.out.size() < most && (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
      // A read cut short by a signal is retried; any other error ends the reading loop with
      // whatever arrived so far.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      r.out.insert(r.out.end(), buffer, buffer + n);
    }
    // Closing the read end before waiting is how an endless stream is ended: the program's next
    // writes to the pipe fail, and the test then expects it to exit with 0.
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto err = ReadAll(errPath);
    r.err.assign(err.begin(), err.end());
    fs::remove(errPath);
    return r;
  }

  // Waits until the started program writes a file in the test folder,
  // named or not: one of its descriptors leads there and holds data.
  bool WaitUntilWriting(pid_t pid) const {
    // Each entry under /proc/<pid>/fd is a link to something the process holds open; this is
    // specific to Linux.
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    // Polls at most 20000 times with a 1 ms sleep, so a program that never writes makes this
    // return false after at least about 20 seconds.
    for (int i = 0; i < 20000; ++i) {
      std::error_code ec;
      // The error_code overload keeps a vanished process from throwing; the loop then just sees no
      // entries and keeps polling.
      for (const auto& e : fs::directory_iterator(fds, ec)) {
        std::error_code linkError;
        const std::string to = fs::read_symlink(e.path(), linkError).string();
        // stat on the /proc entry reaches the open file itself, so its type and size are known
        // even when the file has no name in the folder.
        struct stat st {};
        // rfind(..., 0) == 0 is a prefix test: the link must lead into the test folder, must not
        // be the stderr file, and must be a regular file that already holds data.
        if (!linkError && to.rfind(dir_.string() + "/", 0) == 0 &&
            to.find("/stderr") == std::string::npos && stat(e.path().c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && st.st_size > 0) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Waits for a started program; `signal` receives the signal that ended it.
  TRun Finish(pid_t pid, int* signal = nullptr) {
    int status = 0;
    waitpid(pid, &status, 0);
    TRun r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Set to 0 when the program exited normally, so comparing it with an expected signal number
    // fails in that case.
    if (signal != nullptr) *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    const fs::path outPath = dir_ / "stdout", errPath = dir_ / "stderr";
    // With standard output closed no stdout file was ever made, so out stays empty instead of
    // failing to read.
    if (fs::exists(outPath)) r.out = ReadAll(outPath);
    const auto err = ReadAll(errPath);
    r.err.assign(err.begin(), err.end());
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
  }

  // Names in the test folder other than the collected streams.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      // The collected stream files are skipped; everything else, including hidden files, is
      // listed.
      const std::string name = e.path().filename();
      if (name != "stdout" && name != "stderr") names.push_back(name);
    }
    // Sorted so tests can compare with a fixed, ordered list whatever order the directory gives.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// What the output thread would send for these settings, made here in-process.
std::vector<int16_t> Expected(int32_t kind, int32_t frequency, int32_t amplitude, size_t frames,
                              double start = 0.0, uint64_t seed = 1) {
  // Builds the same stream in this process from the engine's own functions: global generator state
  // is reset and set for 48000 frames per second, channel 0 gets `kind` and channel 1 a sine, both
  // share the frequency, amplitude and start time.
  ResetGeneratorState();
  Sample_Rate = 48000.0;
  F_Out = frequency;
  // Tests that pass no --seed compare against seed 1 here, so the program's results are expected
  // to match that value when no seed is given.
  RandomizeNoise(seed);
  Ch_Kind[0] = kind;
  Ch_Kind[1] = skSine;
  for (int c = 0; c < 2; ++c) {
    Ch_Freq[c] = frequency;
    Ch_Ampl[c] = amplitude;
    Ch_Time[c].Store(start);
  }
  // blocks holds the two per-channel buffers of kFramesPerBlock frames; stereo receives the
  // interleaved block of kValuesPerBlock values.
  std::vector<int16_t> stream, b0(kFramesPerBlock), b1(kFramesPerBlock), stereo(kValuesPerBlock);
  int16_t* const blocks[2] = {b0.data(), b1.data()};
  TChannelMemory memory[2];
  // Whole blocks are appended until at least 2·frames values exist; the resize then cuts off the
  // unused rest of the last block.
  while (stream.size() < 2 * frames) {
    SynthesizeStereoBlock(stereo.data(), blocks, memory);
    stream.insert(stream.end(), stereo.begin(), stereo.end());
  }
  stream.resize(2 * frames);
  return stream;
}

}  // namespace

// One second of a 1000 Hz sine written to a WAV file: every header field, the first samples of
// both channels and the whole stream are checked.
TEST_F(RenderTest, OneSecondOfSineAsWav) {
  const fs::path wav = dir_ / "sine.wav";
  const TRun r = Run({"--kind", "sine", "--freq", "1000", "--seconds", "1", "-o", wav});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.err, "");
  const auto bytes = ReadAll(wav);
  // A 44-byte header plus 48000 frames of 4 bytes each (two 16-bit channels), 192044 bytes in all.
  ASSERT_EQ(bytes.size(), 44u + 48000u * 4u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The RIFF size counts all bytes after its own field: 36 header bytes plus 192000 data bytes,
  // which is the file size minus 8.
  EXPECT_EQ(LE(bytes, 4, 4), 36u + 192000u);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(LE(bytes, 16, 4), 16u);     // fmt chunk size
  EXPECT_EQ(LE(bytes, 20, 2), 1u);      // PCM
  EXPECT_EQ(LE(bytes, 22, 2), 2u);      // channels
  EXPECT_EQ(LE(bytes, 24, 4), 48000u);  // frames per second
  // Bytes per second: 48000 frames × 4 bytes per frame = 192000; the next two fields are 4 bytes
  // per frame and 16 bits per sample.
  EXPECT_EQ(LE(bytes, 28, 4), 192000u);
  EXPECT_EQ(LE(bytes, 32, 2), 4u);
  EXPECT_EQ(LE(bytes, 34, 2), 16u);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(LE(bytes, 40, 4), 192000u);
  const auto samples = Samples(bytes, 44);
  EXPECT_EQ(Channel(samples, 0, 13), kSine1000);
  EXPECT_EQ(Channel(samples, 1, 13), kSine1000);
  EXPECT_EQ(samples, Expected(skSine, 1000, 20000, 48000));
  // Only the finished file remains, with no temporary file left beside it.
  EXPECT_EQ(Files(), std::vector<std::string>{"sine.wav"});
}

// Each of the three argument sets must give the same one second of raw samples on standard output,
// with no header.
TEST_F(RenderTest, RawOnStandardOutput) {
  const auto expected = Expected(skSine, 1000, 20000, 48000);
  // The second and third sets give neither --kind nor --seconds, so they also show that the
  // defaults are a sine lasting one second.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--kind", "sine", "--freq", "1000", "--seconds", "1"},
                                             {"--freq", "1000", "-o", "-"},
                                             {"--freq", "1000", "--raw"}}) {
    const TRun r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.out.size(), 48000u * 4u);
    EXPECT_EQ(Samples(r.out, 0), expected);
  }
}

// Every kind the engine lists must match Expected sample for sample, with a frequency, amplitude,
// start time and seed that are not the defaults.
TEST_F(RenderTest, EveryKindIsTheStreamOfTheOutputThread) {
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) {
    SCOPED_TRACE(k.name);
    // 20000 frames: two whole blocks and a part of a third.
    const TRun r = Run({"--kind", std::string(k.name), "--freq", "3278", "--amplitude", "12345",
                        "--seconds", "0.4166666", "--start-time", "2.5", "--seed", "99", "--raw"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Samples(r.out, 0), Expected(k.code, 3278, 12345, 20000, 2.5, 99));
  }
}

TEST_F(RenderTest, SweepLevelAndOff) {
  // A sweep from 800 to 1000 Hz with a period of 1 s; 0.01 s is 480 frames, of which the first 13
  // of channel 0 are checked.
  TRun r = Run({"--kind", "sweep", "--sweep-start", "800", "--sweep-end", "1000", "--sweep-period",
                "1", "--seconds", "0.01", "--raw"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Channel(Samples(r.out, 0), 0, 13),
            (std::vector<int16_t>{0, 2091, 4158, 6180, 8135, 10000, 11756, 13383, 14863, 16181,
                                  17321, 18271, 19021}));

  // A 12000 Hz sine reaches its peak at sample 1: the amplitude itself.
  const std::pair<const char*, int16_t> levels[] = {
      {"0", 16420}, {"6", 32762}, {"-80", 2}, {"0.1", 16610}, {"-6", 8229}};
  // Each level is rendered at 12000 Hz, which is 4 samples per period, and channel 1's first two
  // samples must be 0 and the expected peak.
  for (const auto& [db, peak] : levels) {
    SCOPED_TRACE(db);
    r = Run({"--freq", "12000", "--level", db, "--seconds", "0.001", "--raw"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Channel(Samples(r.out, 0), 1, 2), (std::vector<int16_t>{0, peak}));
  }

  // --off gives silence: 0.5 s is 24000 frames × 4 bytes, every byte of them zero.
  r = Run({"--kind", "square", "--off", "--seconds", "0.5", "--raw"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out.size(), 24000u * 4u);
  EXPECT_TRUE(std::all_of(r.out.begin(), r.out.end(), [](char b) { return b == 0; }));

  const fs::path empty = dir_ / "empty.wav";
  // Zero seconds still makes a valid WAV file made only of its 44-byte header.
  r = Run({"--seconds", "0", "-o", empty});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadAll(empty).size(), 44u);
}

// Every bad option or value must exit with 2, print nothing on standard output, print one line
// starting with the program's name, and create no file.
TEST_F(RenderTest, BadOptionsFailWithOneLineAndNoFile) {
  const fs::path wav = dir_ / "bad.wav";
  // The cases include unknown options, missing or malformed numbers, values out of range, options
  // that clash, kinds or formats with wrong spelling or case, and rates whose half lies below a
  // kind's tones.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"-x"},
      {"stray"},
      {"--freq"},
      {"--freq", "abc"},
      {"--freq", "1e3x"},
      {"--freq", " 1000"},
      {"--freq", ""},
      {"--freq", "nan"},
      {"--freq", "inf"},
      {"--freq", "22000.5"},
      {"--freq", "-1"},
      {"--amplitude", "32768"},
      {"--amplitude", "1.5"},
      {"--amplitude", "99999999999999999999"},
      {"--level", "6.1"},
      {"--level", "-80.5"},
      {"--amplitude", "100", "--level", "0"},
      {"--seconds", "-1"},
      {"--seconds", "1e10"},
      {"--seconds", "infinity"},
      {"--sweep-start", "2147483648"},
      {"--sweep-period", "0.5"},
      {"--sweep-period", "51"},
      {"--start-time", "-0.1"},
      {"--seed", "-1"},
      {"--kind", "sinus"},
      {"--kind", "logsweep", "--sweep-start", "0"},
      {"--kind", "logsweep", "--sweep-end", "-20"},
      {"--inverse-filter", "inverse.wav"},
      {"--kind", "sweep", "--inverse-filter", "inverse.wav"},
      {"--kind", "logsweep", "--inverse-filter", ""},
      {"--kind", "SINE"},
      {"--off=1"},
      {"--format", "S24"},
      {"--format", ""},
      {"--format", "f64"},
      {"--rate", "7999"},
      {"--rate", "384001"},
      {"--rate", "44100.5"},
      {"--rate", "48k"},
      {"--dither", "rpdf"},
      {"--format", "f32", "--dither", "tpdf"},
      {"--seconds", "-inf"},
      {"--seconds", "inf"},
      {"--rate", "96000", "--freq", "22001"},
      {"--rate", "32000", "--freq", "16000"},
      {"--rate", "8000", "--kind", "sweep", "--sweep-end", "4000"},
      {"--rate", "8000", "--kind", "sweep", "--sweep-start", "-4000"},
      {"--rate", "8000", "--kind", "logsweep", "--sweep-start", "20", "--sweep-end", "4000"},
      {"--rate", "8000", "--kind", "smpte"},
      {"--rate", "32000", "--kind", "ccif"},
  };
  for (auto args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    // -o is put in front of each case, so an output file would be created if the refusal came too
    // late.
    args.insert(args.begin(), {"-o", wav.string()});
    const TRun r = Run(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err.rfind("lfgen-render: ", 0), 0u) << r.err;
    // Exactly one newline, and (on the next line) it must be the last character: the message is
    // one whole line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_TRUE(Files().empty());
  }
}

// What plays stays below half the sample rate: a refusal names the limit and
// the rate; just below it renders.
TEST_F(RenderTest, WhatPlaysStaysBelowHalfTheRate) {
  // Each case pairs arguments with part of the expected refusal; the rate in use moves the limit,
  // as with 40000 against 40002 for ccif.
  const struct {
    std::vector<std::string> args;
    std::string said;  // empty: renders
  } cases[] = {
      {{"--rate", "8000", "--freq", "4000"},
       "--freq: 4000 Hz is not below half the sample rate: 4000 Hz at 8000 frames per second"},
      {{"--rate", "8000", "--freq", "3999"}, ""},
      {{"--rate", "8000", "--kind", "sweep", "--sweep-start", "20", "--sweep-end", "4000"},
       "--sweep-end: 4000 Hz is not below half the sample rate"},
      {{"--rate", "8000", "--kind", "sweep", "--sweep-start", "20", "--sweep-end", "3999"}, ""},
      {{"--rate", "40000", "--kind", "ccif"},
       "--kind ccif: its 20000 Hz tone is not below half the sample rate: 20000 Hz at 40000"},
      {{"--rate", "40002", "--kind", "ccif"}, ""},
      {{"--rate", "192000", "--freq", "22000"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    // 0.01 s keeps each render short; the file is removed after each case so the next one starts
    // with an empty folder.
    args.insert(args.end(), {"--seconds", "0.01", "-o", (dir_ / "limit.wav").string()});
    const TRun r = Run(args);
    if (c.said.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_TRUE(r.err.empty());
    } else {
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    // The error_code overload, because refused cases leave no file to remove.
    std::error_code ec;
    fs::remove(dir_ / "limit.wav", ec);
  }
}

// The logarithmic sweep's inverse filter: one period as a 32-bit float mono
// WAV file beside the sweep; nowhere to write it, nothing is written.
TEST_F(RenderTest, InverseFilterBesideTheSweep) {
  // A 2-second sweep period gives a filter of 2 × 48000 = 96000 mono frames, while the sweep file
  // itself holds one second of stereo samples.
  TRun r = Run({"--kind", "logsweep", "--sweep-start", "20", "--sweep-end", "20000",
                "--sweep-period", "2", "--seconds", "1", "-o", dir_ / "sweep.wav",
                "--inverse-filter", dir_ / "inverse.wav"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto inverse = ReadAll(dir_ / "inverse.wav");
  // The float header is 58 bytes: 12 for RIFF, 8 + 18 for fmt, 8 + 4 for fact, and 8 for the data
  // header; then 96000 samples of 4 bytes each.
  ASSERT_EQ(inverse.size(), 58u + 96000u * 4u);
  EXPECT_EQ(std::string(inverse.begin() + 8, inverse.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(LE(inverse, 16, 4), 18u);  // fmt chunk size
  EXPECT_EQ(LE(inverse, 20, 2), 3u);   // IEEE float
  EXPECT_EQ(LE(inverse, 22, 2), 1u);   // mono
  EXPECT_EQ(LE(inverse, 24, 4), 48000u);
  // 32 bits per sample; the fact chunk at byte 38 follows the 18-byte fmt chunk and gives the
  // frame count, 96000.
  EXPECT_EQ(LE(inverse, 34, 2), 32u);
  EXPECT_EQ(std::string(inverse.begin() + 38, inverse.begin() + 42), "fact");
  EXPECT_EQ(LE(inverse, 46, 4), 96000u);
  EXPECT_EQ(std::string(inverse.begin() + 50, inverse.begin() + 54), "data");
  EXPECT_EQ(LE(inverse, 54, 4), 96000u * 4u);
  EXPECT_EQ(ReadAll(dir_ / "sweep.wav").size(), 44u + 48000u * 4u);
  EXPECT_EQ(Files(), (std::vector<std::string>{"inverse.wav", "sweep.wav"}));

  // The sweep's samples on standard output, the filter in a file.
  r = Run({"--kind", "logsweep", "--seconds", "0.1", "--inverse-filter", dir_ / "i2.wav"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.size(), 4800u * 4u);
  EXPECT_EQ(ReadAll(dir_ / "i2.wav").size(), 58u + 48000u * 4u);
  fs::remove(dir_ / "i2.wav");

  // Refused cases: the filter to standard output while the samples default to it, both named "-",
  // and a filter in a missing folder. Each must leave the two earlier files untouched.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--inverse-filter", "-"},
        {"--inverse-filter", "-", "-o", "-"},
        {"--inverse-filter", dir_ / "missing" / "i.wav", "-o", dir_ / "s.wav"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<std::string> all = {"--kind", "logsweep", "--seconds", "0.1"};
    all.insert(all.end(), args.begin(), args.end());
    r = Run(all);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(Files(), (std::vector<std::string>{"inverse.wav", "sweep.wav"}));
  }
}

// The three targets fail in different ways: a missing folder, a path below a plain file, and an
// existing folder. None may leave a file behind or remove one.
TEST_F(RenderTest, UnwritableOutputFailsAndLeavesNothing) {
  std::ofstream(dir_ / "plain") << "x";
  fs::create_directory(dir_ / "folder");
  for (const fs::path& target :
       {dir_ / "missing" / "a.wav", dir_ / "plain" / "a.wav", dir_ / "folder"}) {
    SCOPED_TRACE(target);
    const TRun r = Run({"--seconds", "0.1", "-o", target});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"folder", "plain"}));
  }
}

TEST_F(RenderTest, ExistingFileIsReplacedOnlyWhenWhole) {
  const fs::path wav = dir_ / "keep.wav";
  std::ofstream(wav) << "old";
  // Mode 0640 is set here so the later replacement can be shown to keep it.
  fs::permissions(wav, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // 30000 Hz is above the 22000 limit at the default rate, so the run is refused and the old
  // contents must stay.
  TRun r = Run({"--freq", "30000", "-o", wav});
  EXPECT_EQ(r.exit_code, 2);
  const auto old = ReadAll(wav);
  EXPECT_EQ(std::string(old.begin(), old.end()), "old");

  r = Run({"--seconds", "0.5", "-o", wav});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 0.5 s gives 24000 frames; the replacement must be whole and carry the old file's permissions.
  EXPECT_EQ(ReadAll(wav).size(), 44u + 24000u * 4u);
  EXPECT_EQ(fs::status(wav).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Files(), std::vector<std::string>{"keep.wav"});

  // A device is written in place, never replaced.
  r = Run({"--seconds", "0.5", "-o", "/dev/null"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Help goes to standard output with exit code 0 and mentions every option listed below.
TEST_F(RenderTest, HelpTellsHow) {
  const TRun r = Run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string text(r.out.begin(), r.out.end());
  for (const char* word :
       {"--kind", "--freq", "--amplitude", "--level", "--seconds", "--sweep-start", "--sweep-end",
        "--sweep-period", "--start-time", "--seed", "--off", "--raw", "--output"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
}

// A closed standard output must not be taken for the output file's
// temporary descriptor: the file is written whole, nothing else is left.
// Samples meant for a closed standard output are a plain failure.
TEST_F(RenderTest, ClosedStandardOutputIsNeverTheFile) {
  // With descriptor 1 closed, the program's first open file may get descriptor 1; the render must
  // still produce exactly x.wav of the right size.
  TStart closed;
  closed.close_stdout = true;
  TRun r = Finish(Start({"--seconds", "0.5", "-o", "x.wav"}, closed));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Files(), std::vector<std::string>{"x.wav"});
  EXPECT_EQ(ReadAll(dir_ / "x.wav").size(), 44u + 24000u * 4u);
  fs::remove(dir_ / "x.wav");

  // Anything meant for standard output, whether samples or the help text, must fail with exit code
  // 2 and one exact message.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--seconds", "0.5"}, {"--help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    r = Finish(Start(args, closed));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "lfgen-render: cannot write standard output: it is closed\n");
    EXPECT_TRUE(Files().empty());
  }
}

// A file size limit makes an oversized write fail as any write does.
TEST_F(RenderTest, FileSizeLimitIsAnOrdinaryWriteFailure) {
  TStart limited;
  // 1000 × 1024 = 1024000 bytes, far below the render's size.
  limited.file_size_limit = 1000 * 1024;
  // 22369 s × 192000 bytes per second = 4,294,848,000 data bytes, the most whole seconds whose
  // data still fits the 32-bit size fields of a WAV header, so the program accepts the length and
  // fails only at the limit.
  const TRun r = Finish(Start({"--seconds", "22369", "-o", "big.wav"}, limited));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "lfgen-render: cannot write 'big.wav': File too large\n");
  EXPECT_TRUE(Files().empty());
}

// A signal that ends the program takes the temporary files with it, and the
// program still ends by that signal; SIGKILL, which no program can catch,
// leaves none either, as the files have no name until they are whole. Where
// the file system has no unnamed files, hidden named ones are written, and
// the signals that can be caught still remove them.
TEST_F(RenderTest, EndingSignalsLeaveNoFile) {
  // Two renders, one of a single file and one of a sweep with its inverse filter, both long enough
  // to still be writing when the signal arrives.
  const std::vector<std::string> renders[] = {{"--seconds", "22369", "-o", "big.wav"},
                                              {"--kind", "logsweep", "--seconds", "22369", "-o",
                                               "big.wav", "--inverse-filter", "inverse.wav"}};
  const struct {
    std::vector<int> signals;
    std::vector<std::string> environment;
  } modes[] = {
      {{SIGKILL, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU}, {}},
      {{SIGINT, SIGTERM}, {"LFGEN_RENDER_TEST_NO_TMPFILE=1"}},
  };
  for (const auto& mode : modes) {
    TStart how;
    how.environment = mode.environment;
    for (const auto& args : renders) {
      for (int sig : mode.signals) {
        SCOPED_TRACE(testing::PrintToString(mode.environment) + " " + testing::PrintToString(args) +
                     " " + strsignal(sig));
        const pid_t pid = Start(args, how);
        // The signal is sent only once a file in the folder holds data, so it arrives in the
        // middle of writing.
        EXPECT_TRUE(WaitUntilWriting(pid));
        kill(pid, sig);
        int ended = 0;
        Finish(pid, &ended);
        // The program must end by the very signal it received, not by an exit code, after it has
        // removed its files.
        EXPECT_EQ(ended, sig);
        EXPECT_TRUE(Files().empty()) << testing::PrintToString(Files());
      }
    }
  }
}

// Both ways of writing files give the same files, with the mode of the file
// they replace.
TEST_F(RenderTest, UnnamedOrHiddenTheFilesAreTheSame) {
  // Holds the first mode's sweep bytes so the second mode's bytes can be compared with them.
  std::vector<char> first;
  for (const std::vector<std::string>& environment :
       {std::vector<std::string>{}, {"LFGEN_RENDER_TEST_NO_TMPFILE=1"}}) {
    SCOPED_TRACE(testing::PrintToString(environment));
    // Each round starts from an old sweep.wav of mode 0600, which the new file must keep.
    std::ofstream(dir_ / "sweep.wav") << "old";
    fs::permissions(dir_ / "sweep.wav", fs::perms::owner_read | fs::perms::owner_write);
    TStart how;
    how.environment = environment;
    const TRun r = Finish(Start({"--kind", "logsweep", "--seconds", "0.5", "-o", "sweep.wav",
                                 "--inverse-filter", "inverse.wav"},
                                how));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"inverse.wav", "sweep.wav"}));
    EXPECT_EQ(fs::status(dir_ / "sweep.wav").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const auto sweep = ReadAll(dir_ / "sweep.wav");
    // 0.5 s gives 24000 stereo frames for the sweep; the filter has the default one-second period,
    // 48000 mono float frames.
    EXPECT_EQ(sweep.size(), 44u + 24000u * 4u);
    EXPECT_EQ(ReadAll(dir_ / "inverse.wav").size(), 58u + 48000u * 4u);
    if (first.empty()) first = sweep;
    EXPECT_EQ(sweep, first);
    fs::remove(dir_ / "sweep.wav");
    fs::remove(dir_ / "inverse.wav");
  }
}

// A render that fails leaves neither of its files, and a file it would have
// replaced stays as it was: the samples on a full device, the filter on one,
// the samples past the file size limit.
TEST_F(RenderTest, BothFilesOrNeither) {
  // Each case must exit with 2, print exactly one message, and leave only the old inverse.wav with
  // its contents.
  const struct {
    std::vector<std::string> args;
    rlim_t file_size_limit;
    std::string said;
  } cases[] = {
      {{"-o", "/dev/full", "--inverse-filter", "inverse.wav"},
       RLIM_INFINITY,
       "cannot write '/dev/full': No space left on device"},
      {{"-o", "sweep.wav", "--inverse-filter", "/dev/full"},
       RLIM_INFINITY,
       "cannot write '/dev/full': No space left on device"},
      {{"-o", "sweep.wav", "--inverse-filter", "inverse.wav"},
       1000 * 1024,
       "cannot write 'sweep.wav': File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Rewritten each round, so every case checks that an existing filter file survives a failed
    // render.
    std::ofstream(dir_ / "inverse.wav") << "old";
    // 10 s of stereo 16-bit samples is 1,920,000 bytes, above the 1,024,000-byte limit of the
    // third case, while the one-second filter, 58 + 192000 bytes, stays below it.
    std::vector<std::string> args = {"--kind", "logsweep", "--seconds", "10"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    TStart how;
    how.file_size_limit = c.file_size_limit;
    const TRun r = Finish(Start(args, how));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "lfgen-render: " + c.said + "\n");
    EXPECT_EQ(Files(), std::vector<std::string>{"inverse.wav"});
    const auto old = ReadAll(dir_ / "inverse.wav");
    EXPECT_EQ(std::string(old.begin(), old.end()), "old");
  }
}

// The same on a full file system: a small tmpfs, mounted in a mount
// namespace of the render's own (where one can be made).
TEST_F(RenderTest, BothFilesOrNeitherOnAFullFileSystem) {
  // Inside sh -c, $0 is the test folder and $1 the program; the 512 KiB tmpfs cannot hold 10 s of
  // samples, and ls -A also lists hidden names, so a leftover temporary file would show.
  const std::string script =
      "mount -t tmpfs -o size=512k tmpfs \"$0\" || exit 99; cd \"$0\" && echo old > inverse.wav"
      " && \"$1\" --kind logsweep --seconds 10 -o sweep.wav --inverse-filter inverse.wav"
      " 2>&1; echo \"status $?\"; ls -A; head -c 8 inverse.wav";
  // In a chroot, whose root is no mount point, unshare cannot make the new
  // namespace's mounts private; where the folder's mount is private already
  // (the chroot's own namespace), the tmpfs stays in the new one all the same.
  const std::string dir = "'" + dir_.string() + "'";
  // Exit code 98 means no private mount namespace can be had here; "--propagation unchanged" is
  // used only when the folder's mount is already private.
  const std::string command =
      "if unshare -m true 2>/dev/null; then p=; elif [ \"$(findmnt -no PROPAGATION -T " + dir +
      ")\" = private ]; then p='--propagation unchanged'; else exit 98; fi; unshare -m $p sh -c '" +
      script + "' " + dir + " '" + LFGEN_RENDER_PATH + "' 2>/dev/null";
  std::string said;
  int status = 0;
  // popen runs the command through the shell; pclose returns its wait status, which is read as
  // such below.
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, n);
    status = pclose(pipe);
  }
  // 98 and 99 come from the command and script above, so these two outcomes skip the test instead
  // of failing it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 98) {
    GTEST_SKIP() << "no mount namespace of its own can be made here";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 99) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  // Error text, exit status 2, only inverse.wav left in the folder, and its first bytes still
  // "old".
  EXPECT_EQ(said,
            "lfgen-render: cannot write 'sweep.wav': No space left on device\n"
            "status 2\n"
            "inverse.wav\n"
            "old\n");
}

// /dev/stdout and its other names stand for the pipe that standard output
// is: the samples (with their WAV header) or the inverse filter go there as
// they would go to a file.
TEST_F(RenderTest, StandardOutputByItsOtherNames) {
  const std::vector<std::string> sweep = {"--kind", "logsweep", "--seconds", "0.25"};
  auto withSweep = [&](std::vector<std::string> args) {
    args.insert(args.begin(), sweep.begin(), sweep.end());
    return args;
  };
  // Reference files are rendered first; every output through a pipe must then equal them byte for
  // byte.
  ASSERT_EQ(Run(withSweep({"-o", dir_ / "sweep.wav", "--inverse-filter", dir_ / "inverse.wav"}))
                .exit_code,
            0);
  const auto wav = ReadAll(dir_ / "sweep.wav");
  const auto inverse = ReadAll(dir_ / "inverse.wav");
  fs::remove(dir_ / "sweep.wav");
  fs::remove(dir_ / "inverse.wav");
  // 0.25 s at 48000 frames per second is 12000 frames.
  ASSERT_EQ(wav.size(), 44u + 12000u * 4u);
  for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    TRun r = RunIntoPipe(withSweep({"-o", name}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, wav);
    // The filter goes to the pipe and the samples to sweep.wav, which is created in the test
    // folder because RunIntoPipe starts the program there.
    r = RunIntoPipe(withSweep({"--inverse-filter", name, "-o", "sweep.wav"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, inverse);
    EXPECT_EQ(ReadAll(dir_ / "sweep.wav"), wav);
    EXPECT_EQ(Files(), std::vector<std::string>{"sweep.wav"});
    fs::remove(dir_ / "sweep.wav");
    // An endless stream goes there too, until the reader closes the pipe.
    r = RunIntoPipe({"--seconds", "inf", "--raw", "-o", name}, 1 << 20);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GE(r.out.size(), 1u << 20);
  }
}

// The samples and the inverse filter never go to one file, by whatever name
// or link; a device such as /dev/null takes both.
TEST_F(RenderTest, SamplesAndFilterNeverShareAFile) {
  // The cases reach the same file by the same name, a name containing "./", a symbolic link, a
  // hard link, and the name of the stream file standing behind standard output.
  std::ofstream(dir_ / "there.wav") << "old";
  fs::create_hard_link(dir_ / "there.wav", dir_ / "hard.wav");
  fs::create_symlink("there.wav", dir_ / "to-there");
  fs::create_symlink("new.wav", dir_ / "to-new");
  const std::vector<std::string> before = Files();
  const std::string d = dir_.string() + "/";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {d + "new.wav", d + "new.wav"},
      {d + "new.wav", d + "./new.wav"},
      {d + "to-new", d + "new.wav"},
      {d + "there.wav", d + "there.wav"},
      {d + "to-there", d + "there.wav"},
      {d + "hard.wav", d + "there.wav"},
      {"-", d + "stdout"},
      {"-", "/dev/stdout"},
  };
  for (const auto& [output, filter] : cases) {
    SCOPED_TRACE(output + " " + filter);
    // Each pair must be refused before anything is written, so neither the folder's listing nor
    // there.wav's contents may change.
    const TRun r =
        Run({"--kind", "logsweep", "--seconds", "0.1", "-o", output, "--inverse-filter", filter});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("are one file: give each its own\n"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Files(), before);
    const auto old = ReadAll(dir_ / "there.wav");
    EXPECT_EQ(std::string(old.begin(), old.end()), "old");
  }
  // A device can take both outputs at once, so /dev/null for both succeeds.
  const TRun r = Run({"--kind", "logsweep", "--seconds", "0.1", "-o", "/dev/null",
                      "--inverse-filter", "/dev/null"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// An argument's control characters, bidirectional marks and bytes that are
// no UTF-8 come back as escapes, on one line; other text as it is.
TEST_F(RenderTest, MessagesEscapeWhatWouldSteerTheTerminal) {
  // Each case gives an argument with terminal control bytes, a C1 control, the right-to-left
  // override U+202E, invalid UTF-8, a backslash, or plain Cyrillic, and the escaped form expected
  // in the message.
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--kind", "\x1b[31mred"}, "--kind: '\\e[31mred' is not one of"},
      {{"--kind", "a\nb\rc\td"}, "--kind: 'a\\nb\\rc\\td' is not one of"},
      {{"--kind", "\x07\x7f"}, "--kind: '\\x07\\x7f' is not one of"},
      {{"--kind",
        "\xc2\x9b"
        "31m"},
       "--kind: '\\u009b31m' is not one of"},
      {{"--kind",
        "abc\xe2\x80\xae"
        "flow"},
       "--kind: 'abc\\u202eflow' is not one of"},
      {{"--kind", "\xff\xc0\xaf"}, "--kind: '\\xff\\xc0\\xaf' is not one of"},
      {{"--kind", "a\\b"}, "--kind: 'a\\\\b' is not one of"},
      {{"--kind", "синус"}, "--kind: 'синус' is not one of"},
      {{"--freq", "1\x1b]0;x\x07"}, "--freq: '1\\e]0;x\\x07' is not a number"},
      {{"--bo\x1bgus"}, "bad option '--bo\\egus'"},
      {{"-\x01"}, "unknown option -\\x01"},
      {{"stray\x1b[2J"}, "unexpected argument 'stray\\e[2J'"},
      {{"--fr\x1b"}, "bad option '--fr\\e'"},
      {{"-o", "no\x1b[Kdir/x.wav"}, "cannot write 'no\\e[Kdir/x.wav': No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    // A short length is added so that the only error is the one from the argument under test.
    args.insert(args.end(), {"--seconds", "0.01"});
    const TRun r = Run(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("lfgen-render: " + c.said), std::string::npos) << r.err;
    ASSERT_FALSE(r.err.empty());
    // The first newline must be the last byte, so the message is one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    for (size_t i = 0; i + 1 < r.err.size(); ++i) {
      const auto b = static_cast<unsigned char>(r.err[i]);
      // Every byte before the newline must be printable ASCII or part of non-control UTF-8, and
      // the bytes of the invalid input must not appear raw.
      EXPECT_TRUE(b >= 0x20 && b != 0x7f && b != 0xff && b != 0xc0) << r.err << " at " << i;
      // 0xC2 followed by a byte below 0xA0 is the UTF-8 form of U+0080 to U+009F, the C1 controls;
      // i + 1 stays inside the string because of the loop bound.
      EXPECT_FALSE(b == 0xc2 && static_cast<unsigned char>(r.err[i + 1]) < 0xa0) << r.err;
      EXPECT_FALSE(b == 0xe2 && r.err.compare(i, 3, "\xe2\x80\xae") == 0) << r.err;
    }
  }
}

// Beyond a double's range is out of range, not "not a number".
TEST_F(RenderTest, NumbersBeyondADoubleAreOutOfRange) {
  // An overflow counts as out of range, with the option's bounds in the message; an underflow is
  // "too close to 0"; trailing text makes any number invalid.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--freq", "1e309"}, "--freq: '1e309' is out of range 0..22000"},
      {{"--level", "-1e309"}, "--level: '-1e309' is out of range -80..6"},
      {{"--seconds", "1e400"}, "--seconds: '1e400' is out of range 0..1e+09"},
      {{"--start-time", "123e99999"}, "--start-time: '123e99999' is out of range 0..1e+09"},
      {{"--sweep-period", "1e-400"}, "--sweep-period: '1e-400' is too close to 0 to be told"},
      {{"--freq", "1e309x"}, "--freq: '1e309x' is not a number"},
  };
  for (const auto& [args, said] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const TRun r = Run(args);
    EXPECT_EQ(r.exit_code, 2);
    // The message must begin the output, right after the program's name.
    EXPECT_EQ(r.err.rfind("lfgen-render: " + said, 0), 0u) << r.err;
  }
}

// A symbolic link as the output: the file it points to is written, created
// when missing, and the link stays; a link into a missing folder is a
// failure that leaves the link as it was.
TEST_F(RenderTest, SymbolicLinkOutputWritesItsTarget) {
  // A link whose target does not exist yet: the target is created as a regular file and the link
  // stays a link.
  fs::create_symlink("y.wav", dir_ / "to-new");
  TRun r = Run({"--seconds", "0.5", "-o", dir_ / "to-new"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "to-new"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "y.wav")));
  EXPECT_EQ(ReadAll(dir_ / "y.wav").size(), 44u + 24000u * 4u);

  // Following to-link then to-new must reach y.wav, which is replaced by the shorter 0.25-second
  // render of 12000 frames.
  fs::create_symlink("to-new", dir_ / "to-link");  // a chain of links
  r = Run({"--seconds", "0.25", "-o", dir_ / "to-link"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "to-link"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "to-new"));
  EXPECT_EQ(ReadAll(dir_ / "y.wav").size(), 44u + 12000u * 4u);

  // The link leads into a missing folder; the message names the link as given, and the folder's
  // listing stays the same.
  fs::create_symlink("nowhere/z.wav", dir_ / "dangling");
  r = Run({"--seconds", "0.5", "-o", dir_ / "dangling"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "lfgen-render: cannot write '" + (dir_ / "dangling").string() +
                       "': No such file or directory\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"dangling", "to-link", "to-new", "y.wav"}));

  // A link to itself cannot be resolved; the run fails with one line and the link is kept.
  fs::create_symlink("loop", dir_ / "loop");
  r = Run({"--seconds", "0.5", "-o", dir_ / "loop"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "loop"));

  const std::string help(Run({"--help"}).out.data(), Run({"--help"}).out.size());
  EXPECT_NE(help.find("A symbolic link is followed"), std::string::npos);
}

namespace {

// What a shell command prints on standard output.
std::string ShellOutput(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// The lines of a text, without their leading and trailing blanks.
std::vector<std::string> TrimmedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find_first_not_of(" \t");
    const size_t last = line.find_last_not_of(" \t");
    lines.push_back(first == std::string::npos ? "" : line.substr(first, last - first + 1));
  }
  return lines;
}

// Only a whole trimmed line that matches exactly counts.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

// --version answers with the one version; the manual page, made from --help
// and --version, keeps the help's lists, exit status and examples a line
// each, under their headings, as man shows it.
TEST_F(RenderTest, VersionAndManualPage) {
  // The first line must be the program's name followed by the version compiled into the test, and
  // the output must name the license.
  const TRun r = Run({"--version"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string version(r.out.begin(), r.out.end());
  EXPECT_EQ(version.rfind(std::string("lfgen-render ") + lfgen::kVersion + "\n", 0), 0u) << version;
  EXPECT_NE(version.find("GPL-3.0-or-later"), std::string::npos) << version;
  // The rest checks the manual page, which exists only when help2man was found at build time.
  if (!LFGEN_MAN_PAGES) GTEST_SKIP() << "help2man was missing: no manual pages were made";

  // lexgrog reads the page's NAME section and prints the file name followed by the one-line
  // description in quotes.
  EXPECT_EQ(ShellOutput(std::string("lexgrog ") + LFGEN_RENDER_MAN),
            std::string(LFGEN_RENDER_MAN) +
                ": \"lfgen-render - write lfgen's test signal to a WAV file or standard "
                "output\"\n");
  // man -l formats a local file at 80 columns; col -b removes the overstrikes used for bold and
  // underline so the lines compare as plain text.
  const std::string page =
      ShellOutput(std::string("MANWIDTH=80 man -l ") + LFGEN_RENDER_MAN + " 2>/dev/null | col -b");
  const std::vector<std::string> lines = TrimmedLines(page);
  SCOPED_TRACE(page);
  for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "Kinds:",
                              "Formats, little-endian:", "Exit status:", "EXAMPLES", "COPYRIGHT"}) {
    EXPECT_TRUE(HasLine(lines, heading)) << heading;
  }
  // Every format listed by the engine needs a line that starts with its name and a space and also
  // holds its summary.
  for (const lfgen::TFormatInfo& f : lfgen::Formats()) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind(std::string(f.name) + " ", 0) == 0 &&
             line.find(f.summary) != std::string::npos;
    }));
  }
  // Exit codes 0, 2 and 3 must each begin their own line.
  for (const char* status : {"0 ", "2 ", "3 "}) {
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind(status, 0) == 0;
    })) << status;
  }
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find("lfgen-render " + std::string(lfgen::kVersion)) == 0;
  }));
  // Every example of the help, whole on its own line.
  const TRun help = Run({"--help"});
  const std::vector<std::string> helpLines =
      TrimmedLines(std::string(help.out.begin(), help.out.end()));
  int examples = 0;
  for (const std::string& line : helpLines) {
    if (line.rfind("$ lfgen-render ", 0) != 0) continue;
    ++examples;
    EXPECT_TRUE(HasLine(lines, line)) << line;
  }
  EXPECT_GE(examples, 3);
}
