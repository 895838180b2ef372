// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window on the offscreen platform, playing into memory, with
// an SCPI session that works its controls.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "engine/_2Gl.h"
#include "output/MemoryWaveDevice.h"
#include "output/ServiceThread.h"
#include "output/WaveOut.h"
#include "remote/ScpiParser.h"
#include "remote/WindowInstrument.h"
#include "tests/common/WindowTestSupport.h"
#include "ui/Unit1.h"

namespace lfgen::test {

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputState();
    device_ = std::make_shared<TMemoryWaveDevice>();
    SetWaveDevice(device_);
    form_ = std::make_unique<TForm1>(nullptr, QStringList{QStringLiteral("lfgen")});
    Form1 = form_.get();
    ui_ = form_.get();
    instrument_ = std::make_unique<scpi::TWindowInstrument>(form_.get());
    session_ = std::make_unique<scpi::TSession>(*instrument_);
    QObject::connect(form_->Timer1, &QTimer::timeout, [this] { ++ticks_; });
    play_.callOnTimeout([this] { device_->FinishOldest(); });
    form_->show();
  }

  void TearDown() override {
    play_.stop();
    play_.disconnect();
    session_.reset();
    instrument_.reset();
    if (ServiceThread != nullptr) {
      ASSERT_TRUE(EndOutputThread(*device_));
    }
    form_.reset();
    Form1 = nullptr;
    ServiceThread = nullptr;
    SetWaveDevice(nullptr);
    ResetOutputState();
  }

  // While on, the memory device plays a buffer every 20 ms (it finishes the
  // oldest), so what waits for a change to be heard completes by itself.
  void PlayAlong(bool on) {
    if (on) {
      play_.start(20);
    } else {
      play_.stop();
    }
  }

  std::string Do(const std::string& line) { return session_->Execute(line); }
  // Runs a line that may wait for a change to be heard (*OPC?, *WAI), the
  // device playing along meanwhile.
  std::string DoHeard(const std::string& line) {
    const bool wasPlaying = play_.isActive();
    PlayAlong(true);
    session_->Begin(line);
    const bool done = WaitUntil([&] { return session_->Run() == scpi::TSession::TRun::Done; });
    PlayAlong(wasPlaying);
    return done ? session_->Response() : "<still waiting>";
  }
  // The next entry of the error queue, as its code.
  int NextError() { return std::stoi(Do("SYST:ERR?")); }
  // Lets `n` more refresh ticks run.
  bool Tick(int n = 1) {
    const int target = ticks_ + n;
    return WaitUntil([&] { return ticks_ >= target; });
  }

  std::shared_ptr<TMemoryWaveDevice> device_;
  std::unique_ptr<TForm1> form_;
  TForm1* ui_ = nullptr;
  std::unique_ptr<scpi::TWindowInstrument> instrument_;
  std::unique_ptr<scpi::TSession> session_;
  int ticks_ = 0;
  QTimer play_;
};

}  // namespace lfgen::test
