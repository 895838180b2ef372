// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceThread.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "Event.h"
#include "Unit2.h"
#include "WaveOut.h"
#include "_2Gl.h"

namespace {

std::mutex g_trace_mutex;
std::function<void(const std::string&)> g_trace;

void Trace(const std::string& step) {
  std::function<void(const std::string&)> trace;
  {
    std::lock_guard lock(g_trace_mutex);
    trace = g_trace;
  }
  if (trace) trace(step);
}

// Stream geometry: one device buffer is one stereo block.
constexpr size_t kBufferBytes = kValuesPerBlock * sizeof(int16_t);  // 32768
constexpr size_t kChannelBlockOffset[2] = {2 * kBufferBytes, 2 * kBufferBytes + kBufferBytes / 2};
constexpr size_t kWorkingBytes = 131072;

// Waits until `header` is out of the device's queue (finished, or never
// queued), woken by the completion event; false when `timeout` passed first.
// The event only wakes: two buffers that finish before the thread wakes set
// it once, and a wait for the event alone would then leave the second
// buffer unqueued for good, the device playing one buffer at a time with a
// gap after each. The header's flag is the truth, set before the event.
bool WaitUntilFree(WAVEHDR& header, lfgen::TEvent& event, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::atomic_ref<DWORD> flags(header.dwFlags);
  while (flags.load() & WHDR_INQUEUE) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero() || !event.Wait(left)) return false;
  }
  return true;
}

}  // namespace

TServiceThread::TServiceThread(std::chrono::milliseconds device_timeout)
    : device_timeout_(device_timeout) {
  // Nothing frees a thread object: it lives as long as the process. Keeping
  // it listed says so to leak checkers after its creator let go of it.
  static std::mutex started_mutex;
  static auto* started = new std::vector<const TServiceThread*>;
  {
    std::lock_guard lock(started_mutex);
    started->push_back(this);
  }
  std::thread(&TServiceThread::Run, this).detach();
}

bool TServiceThread::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(finished_mutex_);
  return finished_changed_.wait_for(lock, timeout, [this] { return finished_.load(); });
}

void TServiceThread::SetTrace(std::function<void(const std::string& step)> trace) {
  std::lock_guard lock(g_trace_mutex);
  g_trace = std::move(trace);
}

void TServiceThread::Run() {
  pthread_setname_np(pthread_self(), "lfgen-output");  // to tell it apart in top and perf
  Execute();
  std::lock_guard lock(finished_mutex_);
  finished_ = true;
  finished_changed_.notify_all();
}

void TServiceThread::Execute() {
  Sample_Rate = 48000.0;

  WAVEFORMATEX format;
  std::memset(&format, 0, sizeof format);
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = static_cast<DWORD>(std::nearbyint(Sample_Rate.load()));
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(format.wBitsPerSample / 8 * format.nChannels);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  format.cbSize = 0;

  auto* event = new lfgen::TEvent;
  Trace("CreateEvent");

  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, 0, &format, reinterpret_cast<uintptr_t>(event), 0, CALLBACK_EVENT) !=
      MMSYSERR_NOERROR) {
    delete event;
    Trace("CloseHandle");
    return;
  }
  HWaveOut = device;

  // One region for both device buffers and both channel blocks, whole pages.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = (kWorkingBytes + page - 1) / page * page;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    waveOutClose(device);
    delete event;
    Trace("CloseHandle");
    return;
  }
  Trace("VirtualAlloc");
  auto* base = static_cast<char*>(memory);
  int16_t* const buffer[2] = {reinterpret_cast<int16_t*>(base),
                              reinterpret_cast<int16_t*>(base + kBufferBytes)};
  int16_t* const block[2] = {reinterpret_cast<int16_t*>(base + kChannelBlockOffset[0]),
                             reinterpret_cast<int16_t*>(base + kChannelBlockOffset[1])};

  WAVEHDR header[2];
  for (int i = 0; i < 2; ++i) {
    std::memset(&header[i], 0, sizeof header[i]);
    header[i].lpData = reinterpret_cast<char*>(buffer[i]);
    header[i].dwBufferLength = kBufferBytes;
    waveOutPrepareHeader(device, &header[i], sizeof(WAVEHDR));
  }

  SynthesizeStereoBlock(buffer[0], block);
  int index = 0;

  for (;;) {
    if (Terminated()) break;
    waveOutWrite(device, &header[index], sizeof(WAVEHDR));
    // A device that no longer finishes buffers (its server died, its card
    // was pulled) ends the stream as a stop request would.
    if (!WaitUntilFree(header[1 - index], *event, device_timeout_)) break;
    index = 1 - index;
    SynthesizeStereoBlock(buffer[index], block);
  }

  waveOutReset(device);
  waveOutUnprepareHeader(device, &header[0], sizeof(WAVEHDR));
  waveOutUnprepareHeader(device, &header[1], sizeof(WAVEHDR));
  munmap(memory, size);
  Trace("VirtualFree");
  waveOutClose(device);
  delete event;
  Trace("CloseHandle");
}

TServiceThread* StartOutputStream(
    const std::function<void(const std::string& message)>& showMessage) {
  WAVEOUTCAPSA caps;
  std::memset(&caps, 0, sizeof caps);
  if (waveOutGetDevCapsA(0, &caps, sizeof caps) != MMSYSERR_NOERROR) {
    if (showMessage) showMessage("Ошибка аудиоустройства");
    return nullptr;
  }
  for (int c = 0; c < 2; ++c) {
    Ch_Freq[c] = 800;
    Ch_Ampl[c] = 20000;
    Ch_Time[c].Restart();
  }
  return new TServiceThread();
}

void StopOutputStream(TServiceThread* thread) {
  if (thread != nullptr) thread->Terminate();
}
