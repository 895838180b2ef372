// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/common/WindowFixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <utility>

#include "output/ServiceThread.h"
#include "output/WaveOut.h"

namespace lfgen::test {

namespace {

// The 20 s limit that EndOutputThread and CloseWindow give the output thread to end. It only keeps
// a stuck thread from hanging the whole test run.
constexpr int kThreadEndsMs = 20000;

}  // namespace

// Polls every 2 ms through QTest::qWait, which runs the event loop so timers and queued signals
// move on. On timeout it asks `done` once more, so a condition that came true during the last wait
// still counts as success.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return done();
    QTest::qWait(2);
  }
  return true;
}

::testing::AssertionResult EndOutputThread(TMemoryWaveDevice& device) {
  StopOutputStream(ServiceThread);
  QElapsedTimer clock;
  clock.start();
  // Each 10 ms that the thread survives, one buffer of the device is finished. The memory device's
  // buffers finish only when a test says so, so a thread that waits on them could not otherwise
  // reach its stop.
  while (!ServiceThread->WaitFor(std::chrono::milliseconds(10))) {
    device.FinishOldest();
    if (clock.elapsed() >= kThreadEndsMs)
      return ::testing::AssertionFailure() << "the output thread does not end";
  }
  return ::testing::AssertionSuccess();
}

TickCounter::TickCounter(QTimer* timer) {
  // The lambda captures `this`, so the destructor must disconnect before the counter is freed,
  // since the timer can outlive it.
  connection_ = QObject::connect(timer, &QTimer::timeout, [this] { ++ticks_; });
}

TickCounter::~TickCounter() {
  QObject::disconnect(connection_);
}

bool TickCounter::Wait(int n) {
  // The target is relative to the count at the call, so Wait(1) waits for the next tick. For
  // example, with 7 ticks counted, Wait(2) returns once the count reaches 9.
  const int target = ticks_ + n;
  return WaitUntil([&] { return ticks_ >= target; });
}

WindowFixture::WindowFixture(TOutput output, QString layout)
    : output_(output), layout_(std::move(layout)) {
  // play_ drives PlayAlong: each timeout plays one buffer of the memory device. With the server's
  // device, device_ is null and the timeout does nothing.
  play_.callOnTimeout([this] {
    if (device_ != nullptr) device_->FinishOldest();
  });
}

void WindowFixture::SetUp() {
  UseDevice();
  OpenWindow();
}

void WindowFixture::TearDown() {
  CloseWindow();
}

void WindowFixture::UseDevice() {
  ResetOutputState();
  // With TOutput::Server, device_ stays null and the window plays through the sound server.
  device_ = output_ == TOutput::Memory ? std::make_shared<TMemoryWaveDevice>() : nullptr;
  SetWaveDevice(device_);  // none: the server's device
}

void WindowFixture::OpenWindow() {
  form_ = std::make_unique<TForm1>(nullptr, layout_);
  Form1 = form_.get();
  ui_ = form_.get();
  AttachToWindow();
  // The counter is made after AttachToWindow, so its slot connects last to Timer1 and runs after
  // every other handler of the same tick.
  ticks_ = std::make_unique<TickCounter>(form_->Timer1);
  form_->show();
  ASSERT_NE(ServiceThread, nullptr) << "the window started no output thread";
}

void WindowFixture::CloseWindow() {
  // The play timer stops first, so only EndOutputThread finishes buffers from here on.
  play_.stop();
  if (ServiceThread != nullptr) {
    // The memory device must have its buffers finished for the thread to end. The server's device
    // plays by itself, so a plain wait is enough there.
    if (device_ != nullptr) {
      ASSERT_TRUE(EndOutputThread(*device_));
    } else {
      StopOutputStream(ServiceThread);
      ASSERT_TRUE(ServiceThread->WaitFor(std::chrono::milliseconds(kThreadEndsMs)))
          << "the output thread does not end";
    }
  }
  // The counter goes before the form, because its connection is to the form's Timer1. The globals
  // are cleared only after the form is gone.
  ticks_.reset();
  form_.reset();
  ui_ = nullptr;
  Form1 = nullptr;
  ServiceThread = nullptr;
  SetWaveDevice(nullptr);
  ResetOutputState();
}

void WindowFixture::PlayAlong(bool on) {
  if (on) {
    play_.start(20);
  } else {
    play_.stop();
  }
}

std::vector<int16_t> WindowFixture::NextBlock() {
  // NextBlock needs the memory device, since device_ is dereferenced without a check. Finishing
  // the oldest buffer frees room for the thread to write one more. For example, with 4 buffers
  // recorded it waits for a fifth and returns it.
  const size_t before = device_->Buffers().size();
  EXPECT_TRUE(device_->FinishOldest());
  EXPECT_TRUE(WaitUntil([&] { return device_->Buffers().size() > before; }));
  return device_->Buffers().back();
}

}  // namespace lfgen::test
