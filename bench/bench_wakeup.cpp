// SPDX-License-Identifier: GPL-3.0-or-later
// What one hand-over between two threads costs on this machine: a byte sent
// through a pipe to a thread waiting in poll(), which answers the same way.
// The sound path (PortAudio's callback thread, ALSA's PulseAudio plugin and
// its libpulse thread) hands every period over like this, three times, so
// this figure times the period rate sets the floor of the streaming cost.
// "cpu_per_wakeup" is the CPU time of both threads divided by the wake-ups.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <thread>

namespace {

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void WaitAndRead(int fd) {
  pollfd p{fd, POLLIN, 0};
  poll(&p, 1, -1);
  char byte = 0;
  if (read(fd, &byte, 1) != 1) std::abort();
}

void PipePingPong(benchmark::State& state) {
  int to_peer[2], from_peer[2];
  if (pipe(to_peer) != 0 || pipe(from_peer) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  std::thread peer([&] {
    for (;;) {
      pollfd p{to_peer[0], POLLIN, 0};
      poll(&p, 1, -1);
      char byte = 0;
      if (read(to_peer[0], &byte, 1) != 1 || byte == 0) break;
      if (write(from_peer[1], &byte, 1) != 1) break;
    }
  });
  const double cpu0 = ProcessCpuSeconds();
  int64_t wakeups = 0;
  for (auto _ : state) {
    const char byte = 1;
    if (write(to_peer[1], &byte, 1) != 1) std::abort();
    WaitAndRead(from_peer[0]);
    wakeups += 2;
  }
  const double cpu = ProcessCpuSeconds() - cpu0;
  const char stop = 0;
  if (write(to_peer[1], &stop, 1) != 1) std::abort();
  peer.join();
  for (int fd : {to_peer[0], to_peer[1], from_peer[0], from_peer[1]}) close(fd);
  state.counters["cpu_per_wakeup_us"] = 1e6 * cpu / static_cast<double>(wakeups);
}
BENCHMARK(PipePingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
