// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window playing into memory (the shared window fixture), with
// an SCPI session that works its controls through the window's instrument.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/_2Gl.h"
#include "remote/ScpiParser.h"
#include "remote/WindowInstrument.h"
#include "tests/common/WindowFixture.h"

namespace lfgen::test {

class InstrumentFixture : public WindowFixture {
 protected:
  // The instrument follows the window's ticks: attached before they are
  // counted, a counted tick has reached it.
  void AttachToWindow() override {
    instrument_ = std::make_unique<scpi::TWindowInstrument>(form_.get());
    session_ = std::make_unique<scpi::TSession>(*instrument_);
  }

  void TearDown() override {
    session_.reset();
    instrument_.reset();
    WindowFixture::TearDown();
  }

  std::string Do(const std::string& line) { return session_->Execute(line); }
  // Runs a line that may wait for a change to be heard (*OPC?, *WAI), the
  // device playing along meanwhile.
  std::string DoHeard(const std::string& line) {
    const bool wasPlaying = Playing();
    PlayAlong(true);
    session_->Begin(line);
    const bool done = WaitUntil([&] { return session_->Run() == scpi::TSession::TRun::Done; });
    PlayAlong(wasPlaying);
    return done ? session_->Response() : "<still waiting>";
  }
  // The next entry of the error queue, as its code.
  int NextError() { return std::stoi(Do("SYST:ERR?")); }

  std::unique_ptr<scpi::TWindowInstrument> instrument_;
  std::unique_ptr<scpi::TSession> session_;
};

}  // namespace lfgen::test
