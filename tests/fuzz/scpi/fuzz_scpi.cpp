// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the SCPI command language: any bytes as one line,
// executed by a session against a fake instrument that aborts when a setting
// outside its range gets through, or an answer or the error queue breaks its
// bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ScpiParser.h"

namespace {

using lfgen::scpi::TKind;

void Check(bool ok) {
  if (!ok) std::abort();
}

class TFakeInstrument : public lfgen::scpi::TInstrument {
 public:
  std::string Version() const override { return "2.02"; }
  void Reset() override { *this = TFakeInstrument(); }
  bool FrequencyPending() const override { return pending_; }
  void Tick() { pending_ = false; }

  int Frequency() const override { return frequency_; }
  int PlayingFrequency() const override { return frequency_ + (detuneOn_ ? detune_ : 0); }
  void SetFrequency(int hz) override {
    Check(hz >= 0 && hz <= 22000);
    frequency_ = hz;
    pending_ = true;  // until the refresh tick
  }
  int Detune() const override { return detune_; }
  void SetDetune(int hz) override {
    Check(hz >= -100 && hz <= 100);
    detune_ = hz;
  }
  bool DetuneOn() const override { return detuneOn_; }
  void SetDetuneOn(bool on) override { detuneOn_ = on; }

  TKind Kind() const override { return kind_; }
  void SetKind(TKind kind) override {
    Check(static_cast<int>(kind) >= 0 && static_cast<int>(kind) <= 4);
    kind_ = kind;
  }
  int SweepStart() const override { return start_; }
  int SweepStop() const override { return stop_; }
  void SetSweep(int startHz, int stopHz) override {
    Check(startHz >= 0 && startHz <= 22000 && stopHz >= 0 && stopHz <= 22000);
    start_ = startHz;
    stop_ = stopHz;
  }
  int SweepPeriod() const override { return period_; }
  void SetSweepPeriod(int seconds) override {
    Check(seconds >= 1 && seconds <= 50);
    period_ = seconds;
  }

  int LevelPosition() const override { return level_; }
  void SetLevelPosition(int tenths) override {
    Check(tenths >= -800 && tenths <= 60);
    level_ = tenths;
  }
  double Reference() const override { return reference_; }
  void StoreReference() override { reference_ = level_ / 10.0; }

  bool OutputOn() const override { return on_; }
  void SetOutputOn(bool on) override { on_ = on; }
  int Gain(int output) const override {
    Check(output == 1 || output == 2);
    return gain_[output - 1];
  }
  void SetGain(int output, int gain) override {
    Check((output == 1 || output == 2) && gain >= 0 && gain <= 255);
    gain_[output - 1] = gain;
  }
  int Phase() const override { return phase_; }
  void SetPhase(int position) override {
    Check(position >= -180 && position <= 180);
    phase_ = position;
  }

 private:
  bool pending_ = false;
  int frequency_ = 800, detune_ = 0, start_ = 800, stop_ = 1000, period_ = 1, level_ = 1;
  int phase_ = 0;
  int gain_[2] = {100, 100};
  bool detuneOn_ = false, on_ = true;
  double reference_ = 0.0;
  TKind kind_ = TKind::Sine;
};

// Runs a line as the server does, the refresh tick coming whenever a unit
// waits for it.
std::string RunLine(lfgen::scpi::TSession& session, TFakeInstrument& instrument,
                    std::string_view line) {
  session.Begin(line);
  while (session.Run() == lfgen::scpi::TSession::TRun::Waiting) {
    Check(instrument.FrequencyPending());
    instrument.Tick();
  }
  return session.Response();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > lfgen::scpi::kMaxLineLength) return -1;  // the server never passes more
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TFakeInstrument instrument;
  lfgen::scpi::TSession session(instrument);
  // The line as it comes, then split at its newlines as the server splits.
  const std::string answer = RunLine(session, instrument, input);
  Check(answer.size() <= 64 * size + 64);
  size_t begin = 0;
  while (begin <= input.size()) {
    const size_t end = std::min(input.find('\n', begin), input.size());
    RunLine(session, instrument, input.substr(begin, end - begin));
    begin = end + 1;
  }
  Check(session.ErrorCount() <= lfgen::scpi::kMaxErrors);
  return 0;
}
