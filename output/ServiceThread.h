// SPDX-License-Identifier: GPL-3.0-or-later
// The output thread: streams the generator state to output device 0 in two
// alternating buffers of one stereo block each (kFramesPerBlock frames), paced by the device's
// completion event.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

class TServiceThread final {
 public:
  // How long the thread waits for the device to finish a buffer (one buffer
  // plays for 170.67 ms) before it takes the device for dead and stops.
  static constexpr std::chrono::milliseconds kDeviceTimeout{3000};

  // Starts the thread at once. The object must outlive the thread: nothing
  // frees it, and nothing waits for the thread.
  explicit TServiceThread(std::chrono::milliseconds device_timeout = kDeviceTimeout);
  TServiceThread(const TServiceThread&) = delete;
  TServiceThread& operator=(const TServiceThread&) = delete;
  ~TServiceThread() = default;

  // The stop request: the thread looks at it once per buffer.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }

  // Waits until Execute has returned; false when `timeout` passed first. For
  // tests and tools.
  bool WaitFor(std::chrono::milliseconds timeout) const;

  // Test seam: called on the thread when it makes or frees what the stream
  // holds besides the device ("new TEvent", "mmap", "munmap", "delete
  // TEvent"); nullptr calls nothing. Set it before starting a thread.
  static void SetTrace(std::function<void(const std::string& step)> trace);

 private:
  void Execute();
  void Run();

  const std::chrono::milliseconds device_timeout_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex finished_mutex_;
  mutable std::condition_variable finished_changed_;
};

// The start operation: checks device 0; when it cannot be used, shows "Ошибка
// аудиоустройства" through `showMessage` and returns nullptr. Otherwise sets
// both channels to 800 Hz and amplitude 20000 from time 0 and returns the
// running output thread.
TServiceThread* StartOutputStream(
    const std::function<void(const std::string& message)>& showMessage);

// The stop operation: raises the thread's stop request when there is a
// thread; never waits.
void StopOutputStream(TServiceThread* thread);
