// SPDX-License-Identifier: GPL-3.0-or-later
// The output thread: streams the generator state to output device 0 in two
// alternating buffers of one stereo block each (kFramesPerBlock frames), paced by the device's
// completion event. Only the stop request ends it: while device 0 cannot be
// opened (no sound server yet, no card) it is tried again every kLookAgain,
// and the stream starts on the generator state as it is then; a device that
// finishes no buffer for a while is waited for. The thread says each once on
// the report hook (Report.h), and again when the sound starts or the device
// takes sound again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "output/MMSystem.h"

namespace lfgen {
class TEvent;
}

class TServiceThread final {
 public:
  // How long the device may finish no buffer (one buffer plays for 170.67
  // ms) before the thread says that it waits for it. The server device
  // finishes buffers at the pace of real time while its server is away, so
  // only a device without such a pace (PortAudio's) ever gets this far.
  static constexpr std::chrono::milliseconds kQuietReport{3000};
  // While the device finishes nothing, the stop request is looked at this
  // often.
  static constexpr std::chrono::milliseconds kStopLook{1000};
  // A wait that ends this much later than asked shows that the process did
  // not run meanwhile.
  static constexpr std::chrono::milliseconds kOverslept{500};
  // How often a device 0 that cannot be opened is tried again: as often as
  // the server device tries a lost server again.
  static constexpr std::chrono::milliseconds kLookAgain{300};

  // Starts the thread at once. The object must outlive the thread: nothing
  // frees it, and nothing waits for the thread. `missing_said`: that device
  // 0 cannot be used has been said already (the start operation's check).
  explicit TServiceThread(std::chrono::milliseconds quiet_report = kQuietReport,
                          bool missing_said = false);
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
  // Waits until the device has finished with `header`; false when the stop
  // request was raised while the device finished nothing.
  bool WaitForBuffer(WAVEHDR& header, lfgen::TEvent& event);

  const std::chrono::milliseconds quiet_report_;
  const bool missing_said_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex finished_mutex_;
  mutable std::condition_variable finished_changed_;
};

namespace lfgen {

// The start operation: sets both channels to 800 Hz and amplitude 20000
// from time 0, checks device 0 and returns the running output thread. When
// device 0 cannot be used now, it reports why, and then, the thread already
// running and waiting for a device, shows "Ошибка аудиоустройства" through
// `showMessage`. The start values go in either way: a device found later
// plays them, or whatever the window has set since.
TServiceThread* StartOutputStream(
    const std::function<void(const std::string& message)>& showMessage);

// The stop operation: raises the thread's stop request when there is a
// thread; never waits.
void StopOutputStream(TServiceThread* thread);

}  // namespace lfgen
