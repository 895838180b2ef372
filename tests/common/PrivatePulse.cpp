// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/common/PrivatePulse.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace lfgen::test {
namespace {

constexpr const char* kClientVariables[] = {"PULSE_SERVER", "PULSE_COOKIE", "PULSE_CLIENTCONFIG",
                                            "PULSE_SINK", "PULSE_SOURCE"};

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// The current environment with `overrides` (NAME=value) in place of the
// variables of the same name and without those in `removed`.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides,
                                         const std::vector<std::string>& removed = {}) {
  std::vector<std::string> result;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& o : overrides) drop = drop || o.substr(0, o.find('=')) == name;
    for (const auto& r : removed) drop = drop || r == name;
    if (!drop) result.push_back(entry);
  }
  result.insert(result.end(), overrides.begin(), overrides.end());
  return result;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Starts `program` in a process group of its own that the kernel kills when
// the calling thread dies. Everything the child uses is built before fork.
// A `server` runs in a session of its own, as a desktop's sound server does,
// so that it keeps its own share of the processors on a busy machine.
pid_t Spawn(const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
            int out_fd, int err_fd, bool server = false) {
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (server) {
    setsid();
  } else {
    setpgid(0, 0);
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);  // the parent died before the signal was armed
  int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(out_fd >= 0 ? out_fd : null_fd, 1);
  dup2(err_fd >= 0 ? err_fd : null_fd, 2);
  execve(program.c_str(), argv.data(), envp.data());
  _exit(127);
}

// Waits up to `timeout` for the child to end; kills its group when it doesn't.
void EndProcessGroup(pid_t pid, int signal, std::chrono::milliseconds timeout) {
  if (pid <= 0) return;
  kill(-pid, signal);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) {
      kill(-pid, SIGKILL);  // anything the child left in its group
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool CanConnect(const std::string& socket_path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

// Directories left by test processes that were killed: their daemon died
// with them (parent-death signal), so nothing answers on their socket.
void RemoveStaleDirectories() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("lfgen-pulse.", 0) != 0 || !entry.is_directory(ec)) continue;
    const auto age = std::filesystem::file_time_type::clock::now() -
                     std::filesystem::last_write_time(entry.path(), ec);
    if (ec || age < std::chrono::minutes(10)) continue;
    if (CanConnect(entry.path().string() + "/runtime/native")) continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

// Waits until something answers on `socket_path`; false (with the reason)
// when `daemon` ended or 15 s passed first.
bool WaitForSocket(pid_t daemon, const std::string& socket_path, std::string* error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!CanConnect(socket_path)) {
    int status = 0;
    if (waitpid(daemon, &status, WNOHANG) == daemon) {
      *error = "the sound server ended at start; see its log";
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      *error = "the sound server did not answer on " + socket_path + " within 15 s";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// PipeWire with a 48000 Hz float null sink, quantum 1024 (smaller ones drop
// cycles on a busy virtual machine), its PulseAudio front end as a module of
// the core at `server`, and a minimal WirePlumber policy that links streams
// to the default sink.
void WritePipeWireConfig(const std::string& dir, const std::string& server) {
  std::filesystem::create_directories(dir + "/wireplumber");
  std::ofstream(dir + "/pipewire.conf") << R"(context.properties = {
    support.dbus                  = false
    core.daemon                   = true
    core.name                     = pipewire-0
    link.max-buffers              = 16
    default.clock.rate            = 48000
    default.clock.allowed-rates   = [ 48000 ]
    default.clock.min-quantum     = 1024
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
    { name = libpipewire-module-protocol-pulse }
]
context.objects = [
    { factory = adapter
      args = {
          factory.name     = support.null-audio-sink
          node.name        = )" << PrivatePulse::kSinkName
                                        << R"(
          media.class      = Audio/Sink
          object.linger    = true
          audio.format     = F32
          audio.rate       = 48000
          audio.channels   = 2
          audio.position   = [ FL FR ]
          priority.driver  = 1000
          priority.session = 1000
          monitor.channel-volumes = true
          adapter.auto-port-config = { mode = dsp monitor = true position = preserve }
      }
    }
]
pulse.properties = {
    server.address = [ ")" << server << R"(" ]
}
)";
  std::ofstream(dir + "/wireplumber/test.conf") << R"(context.properties = {
    support.dbus = false
    wireplumber.script-engine = lua-scripting
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = test-policy.lua, type = config/lua }
]
)";
  std::ofstream(dir + "/wireplumber/test-policy.lua") << R"(components = {}
local function module(m, args) table.insert(components, { "libwireplumber-module-" .. m, type = "module", args = args }) end
local function script(s, args) table.insert(components, { s, type = "script/lua", args = args }) end
module("metadata")
module("default-nodes", { ["use-persistent-storage"] = false })
module("si-node"); module("si-audio-adapter"); module("si-standard-link"); module("si-audio-endpoint")
module("default-nodes-api")
script("create-item.lua")
script("policy-node.lua", { move = true, follow = true, ["filter.forward-format"] = false,
                            ["audio.no-dsp"] = false, ["duck.level"] = 0.3 })
)";
}

}  // namespace

PrivatePulse::PrivatePulse(int recorder_latency_ms, TServerKind kind)
    : PrivatePulse(
          TPrivateServerOptions{.kind = kind, .recorder_latency_ms = recorder_latency_ms}) {}

PrivatePulse::PrivatePulse(const TPrivateServerOptions& options)
    : recorder_latency_ms_(options.recorder_latency_ms),
      kind_(options.kind),
      listen_from_start_(options.listen_from_start),
      // Without a recorder of its own the server is a desktop's, sink and all.
      stock_null_sink_(options.stock_null_sink || options.recorder_latency_ms == kNoRecorder) {
  RemoveStaleDirectories();
  char templ[] = "/tmp/lfgen-pulse.XXXXXX";
  if (!mkdtemp(templ)) {
    error_ = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  dir_ = templ;
  const std::string runtime = dir_ + "/runtime";
  const std::string config = dir_ + "/config";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(config + "/pulse");
  std::filesystem::create_directories(dir_ + "/state");
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  server_ = "unix:" + runtime + "/native";
  {
    std::ofstream client_conf(dir_ + "/client.conf");
    client_conf << "autospawn = no\n";
  }
  const bool pipewire = kind_ == TServerKind::PipeWire;
  if (pipewire) {
    WritePipeWireConfig(dir_, server_);
    // PipeWire asks for no cookie; one is there so that clients find one.
    std::ofstream(config + "/pulse/cookie", std::ios::binary) << std::string(256, '\0');
  } else {
    // The sink runs at the stream's rate, so no resampling, and mixes in
    // float, so a stream's volume costs no rounding of its own: what a
    // client plays reaches the monitor rounded once, to s16.
    std::ofstream daemon_conf(config + "/pulse/daemon.conf");
    daemon_conf << "default-sample-rate = 48000\nalternate-sample-rate = 48000\n"
                   "avoid-resampling = yes\nexit-idle-time = -1\nflat-volumes = no\n";
  }
  daemon_env_ = EnvironmentWith(
      {"HOME=" + dir_, "XDG_CONFIG_HOME=" + config, "XDG_STATE_HOME=" + dir_ + "/state",
       "XDG_RUNTIME_DIR=" + runtime, "PULSE_RUNTIME_PATH=" + runtime,
       "PULSE_STATE_PATH=" + dir_ + "/state", "PIPEWIRE_RUNTIME_DIR=" + runtime,
       "WIREPLUMBER_CONFIG_DIR=" + dir_ + "/wireplumber", "PIPEWIRE_DEBUG=2,mod.protocol-pulse:4"},
      {"PULSE_SERVER", "PULSE_COOKIE", "PULSE_CLIENTCONFIG", "PULSE_SINK", "PULSE_SOURCE",
       "PIPEWIRE_REMOTE", "PIPEWIRE_CONFIG_DIR", "PIPEWIRE_CONFIG_NAME", "PIPEWIRE_CONFIG_PREFIX",
       "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"});
  if (options.point_environment) {
    for (const char* name : kClientVariables) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value != nullptr, value ? value : ""});
    }
    for (const std::string& variable : ClientEnvironment()) {
      const size_t equals = variable.find('=');
      setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
  }
  StartServer();
}

std::vector<std::string> PrivatePulse::ClientEnvironment() const {
  return {"PULSE_SERVER=" + server_, "PULSE_COOKIE=" + dir_ + "/config/pulse/cookie",
          "PULSE_CLIENTCONFIG=" + dir_ + "/client.conf", std::string("PULSE_SINK=") + kSinkName,
          std::string("PULSE_SOURCE=") + kSinkName + ".monitor"};
}

pid_t PrivatePulse::StartClient(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment, int err_fd) const {
  std::vector<std::string> variables = ClientEnvironment();
  variables.insert(variables.end(), environment.begin(), environment.end());
  return Spawn(argv.at(0), argv, EnvironmentWith(variables), -1, err_fd);
}

void PrivatePulse::EndClient(pid_t client) {
  EndProcessGroup(client, SIGTERM, std::chrono::milliseconds(5000));
}

bool PrivatePulse::JoinRecorder() {
  if (recorder_ <= 0) StartRecorder();
  std::unique_lock lock(mutex_);
  return grown_.wait_for(lock, std::chrono::seconds(15), [this] {
    return delivered_ > 0 || reader_done_;
  }) && delivered_ > 0;
}

bool PrivatePulse::StartServer() {
  ok_ = false;
  error_.clear();
  const bool started = kind_ == TServerKind::PipeWire ? StartPipeWire() : StartPulseAudio();
  if (!started) return false;
  // A fresh null sink renders its first stretch of silence ahead, in one long
  // block, and plays nothing for about two seconds after start. The recorder
  // runs from now on; once it delivers, the sink keeps real time. Without
  // one, the sink is as a desktop's with no client: the server is ready.
  if (recorder_latency_ms_ == kNoRecorder) {
    ok_ = true;
    return true;
  }
  StartRecorder();
  {
    std::unique_lock lock(mutex_);
    if (!grown_.wait_for(lock, std::chrono::seconds(15),
                         [this] { return delivered_ >= kReadyFrames || reader_done_; }) ||
        reader_done_) {
      error_ = "the null sink's monitor delivered nothing within 15 s";
      return false;
    }
  }
  if (session_manager_ > 0 && waitpid(session_manager_, nullptr, WNOHANG) == session_manager_) {
    session_manager_ = -1;
    error_ = "wireplumber ended at start; see " + log_path();
    return false;
  }
  // Ready: now nobody listens until JoinRecorder.
  if (!listen_from_start_) StopRecorder();
  ok_ = true;
  return true;
}

bool PrivatePulse::StartPulseAudio() {
  const std::string program = FindProgram("pulseaudio");
  if (program.empty()) {
    error_ = "pulseaudio is not installed";
    return false;
  }
  const std::string socket_path = server_.substr(5);
  std::vector<std::string> args = {
      "pulseaudio",
      "-n",
      "--daemonize=no",
      "--use-pid-file=no",
      "--system=no",
      "--exit-idle-time=-1",
      "--realtime=yes",
      "--high-priority=yes",
      "--log-level=debug",
      "--log-time=1",
      "--log-target=file:" + log_path(),
      std::string("-Lmodule-null-sink sink_name=") + kSinkName +
          " rate=48000 channels=2 format=float32le" + (stock_null_sink_ ? "" : " norewinds=1"),
      "-Lmodule-native-protocol-unix auth-anonymous=1 socket=" + socket_path,
  };
  // The stock sink rewinds to mix in a new stream, and is suspended while
  // idle, as the stock configuration does.
  if (stock_null_sink_) args.push_back("-Lmodule-suspend-on-idle");
  int err_fd =
      open((dir_ + "/daemon.stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  daemon_ = Spawn(program, args, daemon_env_, err_fd, err_fd, true);
  if (err_fd >= 0) close(err_fd);
  if (daemon_ < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (!WaitForSocket(daemon_, socket_path, &error_)) return false;
  answered_at_ = std::chrono::steady_clock::now();
  // The daemon's main thread carries every client's sound to the sink, and
  // the daemon puts it back to ordinary scheduling as it starts: raise it to
  // real-time priority now, where the system allows, as a desktop's sound
  // server is (its sink thread already is). On a busy machine the sound then
  // does not wait behind the test's own work.
  sched_param priority{};
  priority.sched_priority = sched_get_priority_min(SCHED_RR);
  sched_setscheduler(daemon_, SCHED_RR, &priority);
  return true;
}

bool PrivatePulse::StartPipeWire() {
  const std::string pipewire = FindProgram("pipewire");
  const std::string wireplumber = FindProgram("wireplumber");
  if (pipewire.empty() || wireplumber.empty()) {
    error_ = "pipewire or wireplumber is not installed";
    return false;
  }
  int log_fd = open(log_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  daemon_ = Spawn(pipewire, {"pipewire", "-c", dir_ + "/pipewire.conf"}, daemon_env_, log_fd,
                  log_fd, true);
  // WirePlumber started before the core's socket exists ends at once.
  if (daemon_ < 0 || !WaitForSocket(daemon_, dir_ + "/runtime/pipewire-0", &error_)) {
    if (log_fd >= 0) close(log_fd);
    if (error_.empty()) error_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  session_manager_ =
      Spawn(wireplumber, {"wireplumber", "-c", "test.conf"}, daemon_env_, log_fd, log_fd, true);
  if (log_fd >= 0) close(log_fd);
  if (!WaitForSocket(daemon_, server_.substr(5), &error_)) return false;
  answered_at_ = std::chrono::steady_clock::now();
  return true;
}

void PrivatePulse::KillServer() {
  StopRecorder();
  if (session_manager_ > 0) {
    EndProcessGroup(session_manager_, SIGKILL, std::chrono::milliseconds(3000));
    session_manager_ = -1;
  }
  if (daemon_ > 0) {
    EndProcessGroup(daemon_, SIGKILL, std::chrono::milliseconds(3000));
    daemon_ = -1;
  }
  ok_ = false;
}

void PrivatePulse::PauseServer() {
  if (daemon_ > 0) kill(-daemon_, SIGSTOP);
}

void PrivatePulse::ContinueServer() {
  if (daemon_ > 0) kill(-daemon_, SIGCONT);
}

bool PrivatePulse::SuspendSink(bool suspend) {
  const std::string pactl = FindProgram("pactl");
  if (pactl.empty()) return false;
  const pid_t pid =
      Spawn(pactl, {"pactl", "--server=" + server_, "suspend-sink", kSinkName, suspend ? "1" : "0"},
            EnvironmentWith({}), -1, -1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

PrivatePulse::~PrivatePulse() {
  StopRecorder();
  StopDaemon();
  RestoreEnvironment();
  if (!dir_.empty()) {
    std::error_code ignored;
    if (!std::getenv("LFGEN_KEEP_PULSE_DIR")) std::filesystem::remove_all(dir_, ignored);
  }
}

void PrivatePulse::StartRecording(size_t expected_frames) {
  std::vector<int16_t> room;
  room.assign(2 * expected_frames, 0);  // pages touched here, not while the sound runs
  room.clear();                         // keeps the capacity
  std::lock_guard lock(mutex_);
  recorded_ = std::move(room);
  recording_ = true;
}

std::vector<int16_t> PrivatePulse::StopRecording() {
  std::lock_guard lock(mutex_);
  recording_ = false;
  std::vector<int16_t> result = std::move(recorded_);
  recorded_.clear();
  return result;
}

void PrivatePulse::StartRecorder() {
  {
    std::lock_guard lock(mutex_);
    reader_done_ = false;
    delivered_ = 0;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::lock_guard lock(mutex_);
    reader_done_ = true;
    return;
  }
  // A short fragment keeps what the recorder has not delivered yet small.
  std::vector<std::string> args = {"parec",
                                   "--server=" + server_,
                                   std::string("--device=") + kSinkName + ".monitor",
                                   "--raw",
                                   "--format=s16le",
                                   "--rate=48000",
                                   "--channels=2",
                                   "--latency-msec=" + std::to_string(recorder_latency_ms_)};
  recorder_ = Spawn(FindProgram("parec"), args, EnvironmentWith({}), fds[1], -1);
  close(fds[1]);
  recorder_fd_ = fds[0];
  // The recorder stands in for a sound card, which keeps time whatever the
  // processors are doing: both its ends run at real-time priority where the
  // system allows, so a busy machine shows the stream's gaps, not its own.
  sched_param realtime{};
  realtime.sched_priority = sched_get_priority_min(SCHED_FIFO);
  if (recorder_ > 0) sched_setscheduler(recorder_, SCHED_FIFO, &realtime);
  reader_ = std::thread([this, fd = fds[0], realtime] {
    pthread_setname_np(pthread_self(), "pulse-recorder");
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime);
    std::vector<char> chunk(16384);
    std::vector<char> carry;  // a partial sample left from the last read
    for (;;) {
      ssize_t n = read(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      carry.insert(carry.end(), chunk.begin(), chunk.begin() + n);
      size_t whole = carry.size() / 2 * 2;
      std::lock_guard lock(mutex_);
      delivered_ += whole / 4;
      if (recording_) {
        size_t old = recorded_.size();
        recorded_.resize(old + whole / 2);
        std::memcpy(recorded_.data() + old, carry.data(), whole);
      }
      carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(whole));
      grown_.notify_all();
    }
    std::lock_guard lock(mutex_);
    reader_done_ = true;
    grown_.notify_all();
  });
}

size_t PrivatePulse::RecordedFrames() const {
  std::lock_guard lock(mutex_);
  return recorded_.size() / 2;
}

std::vector<int16_t> PrivatePulse::Snapshot() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

bool PrivatePulse::WaitForFrames(size_t frames, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return grown_.wait_for(lock, timeout, [&] {
    return recorded_.size() / 2 >= frames || reader_done_;
  }) && recorded_.size() / 2 >= frames;
}

void PrivatePulse::StopRecorder() {
  if (recorder_ > 0) {
    EndProcessGroup(recorder_, SIGINT, std::chrono::milliseconds(3000));
    recorder_ = -1;
  }
  if (reader_.joinable()) reader_.join();  // the pipe ends with the recorder
  if (recorder_fd_ >= 0) {
    close(recorder_fd_);
    recorder_fd_ = -1;
  }
}

void PrivatePulse::StopDaemon() {
  ContinueServer();  // a paused daemon would not see the request to end
  if (session_manager_ > 0) {
    EndProcessGroup(session_manager_, SIGTERM, std::chrono::milliseconds(5000));
    session_manager_ = -1;
  }
  if (daemon_ > 0) {
    EndProcessGroup(daemon_, SIGTERM, std::chrono::milliseconds(5000));
    daemon_ = -1;
  }
  ok_ = false;
}

void PrivatePulse::RestoreEnvironment() {
  for (const auto& v : saved_) {
    if (v.was_set) {
      setenv(v.name.c_str(), v.value.c_str(), 1);
    } else {
      unsetenv(v.name.c_str());
    }
  }
  saved_.clear();
}

}  // namespace lfgen::test
