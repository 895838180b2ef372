// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the real main window share: waiting on the event loop,
// and ending the window's output thread over the in-memory device.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <functional>

#include "output/MemoryWaveDevice.h"
#include "output/ServiceThread.h"
#include "ui/Unit1.h"

namespace lfgen::test {

// Runs the event loop until `done` holds; false when it still does not after
// `timeoutMs`. The timeout only guards against a hang: it is never what a
// test waits for.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return done();
    QTest::qWait(2);
  }
  return true;
}

// Asks the running output thread to stop and finishes the device's buffers
// until it has ended; a failure when it has not ended after 20 s.
inline ::testing::AssertionResult EndOutputThread(TMemoryWaveDevice& device) {
  StopOutputStream(ServiceThread);
  QElapsedTimer clock;
  clock.start();
  while (!ServiceThread->WaitFor(std::chrono::milliseconds(10))) {
    device.FinishOldest();
    if (clock.elapsed() >= 20000)
      return ::testing::AssertionFailure() << "the output thread does not end";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace lfgen::test
