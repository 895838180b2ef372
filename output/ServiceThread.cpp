// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/ServiceThread.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/Unit2.h"
#include "engine/_2Gl.h"
#include "output/ChangesHeard.h"
#include "output/Event.h"
#include "output/Report.h"
#include "output/WaveOut.h"

using lfgen::kValuesPerBlock;
using lfgen::StartOutputStream;
using lfgen::StopOutputStream;
using lfgen::SynthesizeStereoBlock;
using lfgen::TChannelMemory;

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

// The line for a device 0 that cannot be used, with each device's reason.
void ReportNoDevice() {
  const std::string why = lfgen::WaveDeviceError();
  lfgen::Report(
      lfgen::TReportLevel::rlWarning,
      "no sound device can be used" + (why.empty() ? "" : " (" + why + ")") + "; waiting for one");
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

// The completion event of a stream.
class TStreamEvent {
 public:
  TStreamEvent() : event_(std::make_unique<lfgen::TEvent>()) { Trace("new TEvent"); }
  TStreamEvent(const TStreamEvent&) = delete;
  TStreamEvent& operator=(const TStreamEvent&) = delete;
  ~TStreamEvent() {
    event_.reset();
    Trace("delete TEvent");
  }
  lfgen::TEvent& Get() { return *event_; }

 private:
  std::unique_ptr<lfgen::TEvent> event_;
};

// Device 0, open for the stream's format while this lives.
class TOpenDevice {
 public:
  TOpenDevice(const WAVEFORMATEX& format, lfgen::TEvent& event) {
    if (waveOutOpen(&handle_, 0, &format, reinterpret_cast<uintptr_t>(&event), 0, CALLBACK_EVENT) !=
        MMSYSERR_NOERROR) {
      handle_ = nullptr;
    }
  }
  TOpenDevice(const TOpenDevice&) = delete;
  TOpenDevice& operator=(const TOpenDevice&) = delete;
  ~TOpenDevice() {
    if (handle_ != nullptr) waveOutClose(handle_);
  }
  bool IsOpen() const { return handle_ != nullptr; }
  HWAVEOUT Handle() const { return handle_; }

 private:
  HWAVEOUT handle_ = nullptr;
};

// Device 0 opened for `format`, tried again every kLookAgain until it opens,
// said once each way; nullptr when the stop request came first.
std::unique_ptr<TOpenDevice> OpenWhenThere(const TServiceThread& thread, const WAVEFORMATEX& format,
                                           lfgen::TEvent& event, bool missing_said) {
  using Clock = std::chrono::steady_clock;
  const auto since = Clock::now();
  bool missing = missing_said;
  for (;;) {
    auto device = std::make_unique<TOpenDevice>(format, event);
    if (device->IsOpen()) {
      if (missing) {
        const std::chrono::duration<double> waited = Clock::now() - since;
        lfgen::Report(lfgen::TReportLevel::rlInfo,
                      "found a sound device after " + lfgen::SecondsText(waited.count()) + " (" +
                          lfgen::WaveDeviceName(device->Handle()) + "); playing");
      }
      return device;
    }
    if (!missing) {
      ReportNoDevice();
      missing = true;
    } else {
      lfgen::Report(lfgen::TReportLevel::rlDebug,
                    "still no sound device: " + lfgen::WaveDeviceError());
    }
    std::this_thread::sleep_for(TServiceThread::kLookAgain);
    if (thread.Terminated()) return nullptr;
  }
}

// One anonymous mapping, whole pages, for both device buffers and both
// channel blocks.
class TWorkingMemory {
 public:
  TWorkingMemory() {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_ = (kWorkingBytes + page - 1) / page * page;
    void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    base_ = static_cast<char*>(memory);
    Trace("mmap");
  }
  TWorkingMemory(const TWorkingMemory&) = delete;
  TWorkingMemory& operator=(const TWorkingMemory&) = delete;
  ~TWorkingMemory() {
    if (base_ == nullptr) return;
    munmap(base_, size_);
    Trace("munmap");
  }
  bool IsMapped() const { return base_ != nullptr; }
  int16_t* At(size_t offset) const { return reinterpret_cast<int16_t*>(base_ + offset); }

 private:
  char* base_ = nullptr;
  size_t size_ = 0;
};

// The two device buffers' headers, prepared while this lives; on the way out
// the device is reset first, so that no buffer is still queued.
class TPreparedHeaders {
 public:
  TPreparedHeaders(HWAVEOUT device, int16_t* const buffer[2]) : device_(device) {
    for (int i = 0; i < 2; ++i) {
      std::memset(&header_[i], 0, sizeof header_[i]);
      header_[i].lpData = reinterpret_cast<char*>(buffer[i]);
      header_[i].dwBufferLength = kBufferBytes;
      waveOutPrepareHeader(device_, &header_[i], sizeof(WAVEHDR));
    }
  }
  TPreparedHeaders(const TPreparedHeaders&) = delete;
  TPreparedHeaders& operator=(const TPreparedHeaders&) = delete;
  ~TPreparedHeaders() {
    waveOutReset(device_);
    for (WAVEHDR& header : header_) waveOutUnprepareHeader(device_, &header, sizeof(WAVEHDR));
  }
  WAVEHDR& operator[](int i) { return header_[i]; }

 private:
  const HWAVEOUT device_;
  WAVEHDR header_[2];
};

}  // namespace

TServiceThread::TServiceThread(std::chrono::milliseconds quiet_report, bool missing_said)
    : quiet_report_(quiet_report), missing_said_(missing_said) {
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

  // What the stream holds, each freed by its owner's destructor, in reverse:
  // the device stops and hands every buffer back before the memory behind
  // them goes, and the event outlives the device's last completion.
  TStreamEvent event;
  const std::unique_ptr<TOpenDevice> opened =
      OpenWhenThere(*this, format, event.Get(), missing_said_);
  if (!opened) return;
  TOpenDevice& device = *opened;
  HWaveOut = device.Handle();

  TWorkingMemory memory;
  if (!memory.IsMapped()) return;
  int16_t* const buffer[2] = {memory.At(0), memory.At(kBufferBytes)};
  int16_t* const block[2] = {memory.At(kChannelBlockOffset[0]), memory.At(kChannelBlockOffset[1])};

  TPreparedHeaders headers(device.Handle(), buffer);

  // Each channel's generator memory, new with the stream.
  TChannelMemory generatorMemory[2];
  // The changes of the settings each buffer is made with (ChangesHeard.h):
  // counted before the block reads the settings, so a block holds at least
  // those changes.
  uint64_t made[2] = {lfgen::ChangesCounted(), 0};
  SynthesizeStereoBlock(buffer[0], block, generatorMemory);
  int index = 0;

  for (;;) {
    if (Terminated()) break;
    waveOutWrite(device.Handle(), &headers[index], sizeof(WAVEHDR));
    // Once the buffer before it is done, the one just queued is playing (at
    // the start, nothing is before it).
    if (!WaitForBuffer(headers[1 - index], event.Get())) break;
    lfgen::PublishHeard(made[index]);
    index = 1 - index;
    made[index] = lfgen::ChangesCounted();
    SynthesizeStereoBlock(buffer[index], block, generatorMemory);
  }
}

bool TServiceThread::WaitForBuffer(WAVEHDR& header, lfgen::TEvent& event) {
  using Clock = std::chrono::steady_clock;
  auto since = Clock::now();
  const auto look = std::min(quiet_report_, kStopLook);
  bool quiet = false;
  for (auto asked = since; !WaitUntilFree(header, event, look); asked = Clock::now()) {
    if (Terminated()) return false;
    // A wait that ends far later than it was asked to end means that this
    // process did not run (stopped, as by a debugger, or starved): that time
    // is not the device's, which had no chance to report a buffer.
    const auto over = Clock::now() - asked - look;
    if (over > kOverslept) since += over;
    const std::chrono::duration<double> waited = Clock::now() - since;
    if (!quiet && waited >= quiet_report_) {
      quiet = true;
      lfgen::Report(lfgen::TReportLevel::rlWarning, "the sound device has taken no sound for " +
                                                        lfgen::SecondsText(waited.count()) +
                                                        "; waiting for it");
    }
  }
  if (quiet) {
    const std::chrono::duration<double> waited = Clock::now() - since;
    lfgen::Report(lfgen::TReportLevel::rlInfo,
                  "the sound device takes sound again after " + lfgen::SecondsText(waited.count()));
  }
  return true;
}

namespace lfgen {

TServiceThread* StartOutputStream(
    const std::function<void(const std::string& message)>& showMessage) {
  // Also without a device: one found later then plays what a start with it
  // would have played, with whatever the window has changed since; the
  // late start resets nothing.
  for (int c = 0; c < 2; ++c) {
    Ch_Freq[c] = 800;
    Ch_Ampl[c] = 20000;
    Ch_Time[c].Restart();
  }
  WAVEOUTCAPSA caps;
  std::memset(&caps, 0, sizeof caps);
  const bool usable = waveOutGetDevCapsA(0, &caps, sizeof caps) == MMSYSERR_NOERROR;
  if (!usable) ReportNoDevice();
  // Before the message, which waits for the user: the thread looks for a
  // device meanwhile.
  auto* thread = new TServiceThread(TServiceThread::kQuietReport, !usable);
  if (!usable && showMessage) showMessage("Ошибка аудиоустройства");
  return thread;
}

void StopOutputStream(TServiceThread* thread) {
  if (thread != nullptr) thread->Terminate();
}

}  // namespace lfgen
