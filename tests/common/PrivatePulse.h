// SPDX-License-Identifier: GPL-3.0-or-later
// A private sound server for sound tests: PulseAudio, or PipeWire with its
// PulseAudio front end (PrivatePipeWire below). Clients reach both alike.
//
// The constructor starts a server of its own in a fresh private runtime
// directory, with a 48000 Hz stereo float null sink as default sink, and
// points this process's environment (PULSE_SERVER, PULSE_COOKIE,
// PULSE_CLIENTCONFIG with autospawn off) at it, so PortAudio (through ALSA's
// pulse plugin) in this process and in its children plays into it. Create it
// before the process first initialises PortAudio, or after PortAudio was
// terminated: ALSA reads the pulse routing when PortAudio initialises.
// The null sink's monitor is recorded from the start (a fresh null sink only
// keeps real time once somebody listens); the constructor returns once it
// delivers. The sink does not rewind, so a stream's first samples are never
// cut from the recording. TPrivateServerOptions can have a server without a
// listener, with the stock null sink, and servers side by side. The daemon
// runs in a session of its own with its main thread at real-time priority
// where allowed, as a desktop's server.
// Its debug log (log_path) names every underrun of a client stream. Set
// LFGEN_KEEP_PULSE_DIR to keep the directory and log after the test.
//
// The destructor stops the recorder and the daemon (their whole process
// group), restores the environment and removes the directory. Should the test
// process die instead, the kernel kills both children with it (parent-death
// signal), so no daemon is left behind. Create and destroy it on one thread
// that lives as long as it (the main thread is best): the parent-death signal
// follows the thread that started the children. A user's own server is never
// contacted.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lfgen::test {

// Which server answers: PulseAudio itself, or PipeWire with WirePlumber and
// its PulseAudio front end (a module inside the PipeWire core).
enum class TServerKind { PulseAudio, PipeWire };

struct TPrivateServerOptions {
  TServerKind kind = TServerKind::PulseAudio;
  int recorder_latency_ms = 10;
  // The monitor is recorded from the start. Otherwise the server has no
  // client once it is ready (the readiness check's recorder has gone), as
  // on a machine where the program is the sink's only client, until
  // JoinRecorder.
  bool listen_from_start = true;
  // PulseAudio's null sink as a stock server loads it without a sound card
  // (auto_null): it mixes up to 2 s ahead while no client asks for less,
  // and rewinds, and the server suspends it while idle. Otherwise it mixes
  // 50 ms ahead at most and never rewinds.
  bool stock_null_sink = false;
  // This process's environment points at the server. Without it, several
  // servers can live side by side, each reached by the clients that
  // StartClient starts.
  bool point_environment = true;
};

class PrivatePulse {
 public:
  // The recorder asks the monitor for `recorder_latency_ms`: short for tests
  // that time the sound, longer where the sink's own pace should not be set
  // by the recorder (a sound card's sink wakes as seldom as its clients let it).
  // kNoRecorder: none, and PulseAudio's sink rewinds and is suspended while
  // idle, as a stock desktop server's, so it keeps the pace of a sink
  // without clients (nothing is recorded here: StartRecording gets nothing).
  static constexpr int kNoRecorder = 0;
  explicit PrivatePulse(int recorder_latency_ms = 10, TServerKind kind = TServerKind::PulseAudio);
  explicit PrivatePulse(const TPrivateServerOptions& options);
  virtual ~PrivatePulse();
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  // True when the daemon runs and answers; otherwise error() says why.
  bool ok() const { return ok_; }
  std::string error() const { return error_; }
  TServerKind kind() const { return kind_; }

  // The server dies (killed, with its recorder), as a crashed or stopped
  // desktop server would; and starts again on the same address, with a
  // fresh recorder. Start returns once the monitor delivers again; false
  // (and error() says why) when the server did not come back. The address
  // answered again at `answered_at`.
  void KillServer();
  bool StartServer();
  std::chrono::steady_clock::time_point answered_at() const { return answered_at_; }

  // The server stops answering without going away (SIGSTOP to the daemon,
  // as a debugger or a swapping machine holds it), and goes on (SIGCONT).
  // Its recorder is a client like any other: it stalls with it.
  void PauseServer();
  void ContinueServer();
  // Suspends the null sink, or resumes it, as `pactl suspend-sink` does
  // while another audio system borrows the card; false when pactl failed.
  bool SuspendSink(bool suspend);

  // Keeps what the null sink's monitor delivers from now on: s16, 2
  // channels, 48000 frames per second. A recording already running starts
  // over. Room for `expected_frames` is made at once, so a long recording
  // does not grow (and copy itself) while the sound plays.
  void StartRecording(size_t expected_frames = 0);
  // Ends the recording and returns it: interleaved stereo samples, the first
  // sample of a frame first. The monitor reaches the recording about 10 ms
  // after the sink played it.
  std::vector<int16_t> StopRecording();

  // Starts the recorder of the monitor, when none runs (see
  // listen_from_start); returns once it delivers, false when it did not
  // within 15 s.
  bool JoinRecorder();

  // Starts `argv` (argv[0] a path) as a client of this server, in a process
  // group of its own that the kernel kills when the calling thread dies,
  // with `environment` (NAME=value) added, its standard error to `err_fd`
  // (-1: none). EndClient ends it (SIGTERM, then SIGKILL).
  pid_t StartClient(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment, int err_fd) const;
  static void EndClient(pid_t client);

  // While recording: frames delivered so far, and a wait for at least
  // `frames` of them (false on timeout or when the recorder ended).
  size_t RecordedFrames() const;
  std::vector<int16_t> Snapshot() const;  // the recording so far
  bool WaitForFrames(size_t frames, std::chrono::milliseconds timeout) const;

  // The server address as put into PULSE_SERVER, the daemon's log file
  // (underruns of client streams are logged there: PulseAudio's debug level,
  // PipeWire's front end at level 4, as "[name] underrun") and the name of
  // the null sink.
  std::string server() const { return server_; }
  std::string log_path() const { return dir_ + "/daemon.log"; }
  static constexpr const char* kSinkName = "lfgen_null";

 private:
  static constexpr size_t kReadyFrames = 2400;
  bool StartPulseAudio();
  bool StartPipeWire();
  void StartRecorder();
  void StopRecorder();
  void StopDaemon();
  void RestoreEnvironment();

  std::vector<std::string> ClientEnvironment() const;

  int recorder_latency_ms_ = 10;
  TServerKind kind_ = TServerKind::PulseAudio;
  bool listen_from_start_ = true;
  bool stock_null_sink_ = false;
  std::chrono::steady_clock::time_point answered_at_;
  std::vector<std::string> daemon_env_;
  pid_t session_manager_ = -1;  // WirePlumber, beside PipeWire
  bool ok_ = false;
  std::string error_;
  std::string dir_;
  std::string server_;
  pid_t daemon_ = -1;
  pid_t recorder_ = -1;
  int recorder_fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable grown_;
  std::vector<int16_t> recorded_;
  bool reader_done_ = true;
  bool recording_ = false;
  size_t delivered_ = 0;  // frames the recorder delivered since it started
  struct SavedVariable {
    std::string name;
    bool was_set;
    std::string value;
  };
  std::vector<SavedVariable> saved_;
};

// PipeWire, WirePlumber and PipeWire's PulseAudio front end, quantum 1024.
class PrivatePipeWire : public PrivatePulse {
 public:
  explicit PrivatePipeWire(int recorder_latency_ms = 10)
      : PrivatePulse(recorder_latency_ms, TServerKind::PipeWire) {}
};

inline const char* ServerName(TServerKind kind) {
  return kind == TServerKind::PipeWire ? "PipeWire" : "PulseAudio";
}

}  // namespace lfgen::test
