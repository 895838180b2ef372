// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivatePulse.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace

PrivatePulse::PrivatePulse(int recorder_latency_ms) : recorder_latency_ms_(recorder_latency_ms) {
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
  {
    // The sink runs at the stream's rate, so no resampling: what a client
    // plays reaches the monitor converted only to s16.
    std::ofstream daemon_conf(config + "/pulse/daemon.conf");
    daemon_conf << "default-sample-rate = 48000\nalternate-sample-rate = 48000\n"
                   "avoid-resampling = yes\nexit-idle-time = -1\nflat-volumes = no\n";
    std::ofstream client_conf(dir_ + "/client.conf");
    client_conf << "autospawn = no\n";
  }
  const std::string program = FindProgram("pulseaudio");
  if (program.empty()) {
    error_ = "pulseaudio is not installed";
    return;
  }
  const std::string socket_path = runtime + "/native";
  server_ = "unix:" + socket_path;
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
          " rate=48000 channels=2 format=s16le norewinds=1",
      "-Lmodule-native-protocol-unix auth-anonymous=1 socket=" + socket_path,
  };
  std::vector<std::string> env = EnvironmentWith(
      {"HOME=" + dir_, "XDG_CONFIG_HOME=" + config, "XDG_RUNTIME_DIR=" + runtime,
       "PULSE_RUNTIME_PATH=" + runtime, "PULSE_STATE_PATH=" + dir_ + "/state"},
      {"PULSE_SERVER", "PULSE_COOKIE", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"});
  int err_fd = open((dir_ + "/daemon.stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  daemon_ = Spawn(program, args, env, err_fd, err_fd, true);
  if (err_fd >= 0) close(err_fd);
  if (daemon_ < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!CanConnect(socket_path)) {
    int status = 0;
    if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
      daemon_ = -1;
      error_ = "pulseaudio ended at start; see " + dir_ + "/daemon.stderr and " + log_path();
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      error_ = "pulseaudio did not answer within 15 s";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The daemon's main thread carries every client's sound to the sink, and
  // the daemon puts it back to ordinary scheduling as it starts: raise it to
  // real-time priority now, where the system allows, as a desktop's sound
  // server is (its sink thread already is). On a busy machine the sound then
  // does not wait behind the test's own work.
  sched_param priority{};
  priority.sched_priority = sched_get_priority_min(SCHED_RR);
  sched_setscheduler(daemon_, SCHED_RR, &priority);
  for (const char* name : kClientVariables) {
    const char* value = std::getenv(name);
    saved_.push_back({name, value != nullptr, value ? value : ""});
  }
  setenv("PULSE_SERVER", server_.c_str(), 1);
  setenv("PULSE_COOKIE", (config + "/pulse/cookie").c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", (dir_ + "/client.conf").c_str(), 1);
  setenv("PULSE_SINK", kSinkName, 1);
  setenv("PULSE_SOURCE", (std::string(kSinkName) + ".monitor").c_str(), 1);
  // A fresh null sink renders its first stretch of silence ahead, in one long
  // block, and plays nothing for about two seconds after start. The recorder
  // runs from now on; once it delivers, the sink keeps real time.
  StartRecorder();
  {
    std::unique_lock lock(mutex_);
    if (!grown_.wait_for(lock, std::chrono::seconds(15),
                         [this] { return delivered_ >= kReadyFrames || reader_done_; }) ||
        reader_done_) {
      error_ = "the null sink's monitor delivered nothing within 15 s";
      return;
    }
  }
  ok_ = true;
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
