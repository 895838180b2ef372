// SPDX-License-Identifier: GPL-3.0-or-later
// The one fixture of the tests that drive the real main window: it makes the
// window on the offscreen platform for each test and ends it, its output
// thread and its device afterwards, so that every test starts from the same
// generator state. By default the window plays into an in-memory device whose
// buffers finish only when a test says so: the output thread stands still
// unless a test lets it run. A fixture of a folder's tests derives from it and
// adds what only its tests need.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "output/MemoryWaveDevice.h"
#include "ui/Unit1.h"

namespace lfgen::test {

// Runs the event loop until `done` holds; false when it still does not after
// `timeoutMs`. The timeout only guards against a hang: it is never what a
// test waits for.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// Asks the running output thread to stop and finishes the device's buffers
// until it has ended; a failure when it has not ended after 20 s.
::testing::AssertionResult EndOutputThread(TMemoryWaveDevice& device);

// Counts the ticks of a timer. Connected after the window's own handler (and
// after whatever a fixture attached to the window), so when the count moves
// on, that tick's handlers have run.
class TickCounter {
 public:
  explicit TickCounter(QTimer* timer);
  ~TickCounter();
  TickCounter(const TickCounter&) = delete;
  TickCounter& operator=(const TickCounter&) = delete;
  int Ticks() const { return ticks_; }
  // Lets `n` more ticks happen.
  bool Wait(int n = 1);

 private:
  QMetaObject::Connection connection_;
  int ticks_ = 0;
};

class WindowFixture : public ::testing::Test {
 protected:
  // What the window plays into: the in-memory device, or the sound server's
  // device (whatever server the test process reaches).
  enum class TOutput { Memory, Server };

  // layout: the program's first argument, which chooses the window's layout.
  explicit WindowFixture(TOutput output = TOutput::Memory, QString layout = QString());

  // UseDevice, then OpenWindow.
  void SetUp() override;
  // CloseWindow.
  void TearDown() override;

  // The generator's and the output's state as at the program's start, and
  // the device chosen (a fresh in-memory one, or the server's).
  void UseDevice();
  // Makes the window with the fixture's command line (its constructor starts
  // the output thread), attaches the fixture's own parts, counts the ticks
  // and shows the window.
  void OpenWindow();
  // Ends the output thread, the window and the device, and resets the state.
  void CloseWindow();
  // Called by OpenWindow once the window stands, before its ticks are
  // counted: what a fixture connects to the window's timer here has run when
  // a tick counts.
  virtual void AttachToWindow() {}

  // Lets `n` more refresh ticks run.
  bool Tick(int n = 1) { return ticks_->Wait(n); }
  // While on, the memory device plays a buffer every 20 ms (it finishes the
  // oldest), so what waits for a change to be heard completes by itself.
  void PlayAlong(bool on);
  bool Playing() const { return play_.isActive(); }
  // Lets the output thread make one more block into the memory device and
  // returns it (interleaved stereo, channel 0 first).
  std::vector<int16_t> NextBlock();

  std::shared_ptr<TMemoryWaveDevice> device_;  // none when the server plays
  std::unique_ptr<TForm1> form_;
  TForm1* ui_ = nullptr;
  std::unique_ptr<TickCounter> ticks_;

 private:
  const TOutput output_;
  const QString layout_;
  QTimer play_;
};

}  // namespace lfgen::test
