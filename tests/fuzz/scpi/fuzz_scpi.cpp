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

#include "engine/Level.h"
#include "remote/ScpiKinds.h"
#include "remote/ScpiParser.h"

using lfgen::AmplitudeOfLevel;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

class TFakeInstrument : public lfgen::scpi::TInstrument {
 public:
  std::string Version() const override { return "2.02"; }
  bool ChangePending() const override { return c_.pending; }
  bool NoSound() const override { return c_.frequency % 2 == 1; }
  void Tick() { c_.pending = false; }

  int Frequency() const override { return c_.frequency; }
  int PlayingFrequency() const override { return c_.frequency + (c_.detune_on ? c_.detune : 0); }
  void SetFrequency(int hz) override {
    Check(hz >= 0 && hz <= 22000);
    c_.frequency = hz;
    c_.pending = true;  // until the refresh tick
  }
  int Detune() const override { return c_.detune; }
  void SetDetune(int hz) override {
    Check(hz >= -100 && hz <= 100);
    c_.detune = hz;
  }
  bool DetuneOn() const override { return c_.detune_on; }
  void SetDetuneOn(bool on) override { c_.detune_on = on; }

  TSignalKind Kind() const override { return c_.kind; }
  void SetKind(TSignalKind kind) override {
    Check(lfgen::KindOfCode(kind) != nullptr);  // a kind of the catalogue
    c_.kind = kind;
  }
  int SweepStart() const override { return c_.start; }
  int SweepStop() const override { return c_.stop; }
  void SetSweep(int startHz, int stopHz) override {
    Check(startHz >= 0 && startHz <= 22000 && stopHz >= 0 && stopHz <= 22000);
    c_.start = startHz;
    c_.stop = stopHz;
  }
  int SweepPeriod() const override { return c_.period; }
  void SetSweepPeriod(int seconds) override {
    Check(seconds >= 1 && seconds <= 50);
    c_.period = seconds;
  }

  int LevelPosition() const override { return c_.level; }
  void SetLevelPosition(int tenths) override {
    Check(tenths >= -800 && tenths <= 60);
    c_.level = tenths;
  }
  int Amplitude() const override { return AmplitudeOfLevel(c_.level / 10.0); }
  double Reference() const override { return c_.reference; }
  void StoreReference() override { c_.reference = c_.level / 10.0; }

  bool OutputOn() const override { return c_.on; }
  void SetOutputOn(bool on) override { c_.on = on; }
  int Gain(int output) const override {
    Check(output == 1 || output == 2);
    return c_.gain[output - 1];
  }
  void SetGain(int output, int gain) override {
    Check((output == 1 || output == 2) && gain >= 0 && gain <= 255);
    c_.gain[output - 1] = gain;
  }
  int Phase() const override { return c_.phase; }
  void SetPhase(int position) override {
    Check(position >= -180 && position <= 180);
    c_.phase = position;
  }

 protected:
  void ResetControls() override {
    c_ = TControls();
    c_.on = false;
  }

 private:
  struct TControls {
    bool pending = false;
    int frequency = 800, detune = 0, start = 800, stop = 1000, period = 1, level = 1;
    int phase = 0;
    int gain[2] = {100, 100};
    bool detune_on = false, on = true;
    double reference = 0.0;
    TSignalKind kind = skSine;
  };
  TControls c_;
};

// Runs a line as the server does, the refresh tick coming whenever a unit
// waits for it.
std::string RunLine(lfgen::scpi::TSession& session, TFakeInstrument& instrument,
                    std::string_view line) {
  session.Begin(line);
  while (session.Run() == lfgen::scpi::TSession::TRun::Waiting) {
    Check(instrument.ChangePending());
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
  // Volt units only ever chosen with a calibration: without one, the unit
  // is the default still.
  Check(instrument.Calibration() > 0 || instrument.LevelUnit() == lfgen::scpi::kDefaultLevelUnit ||
        !lfgen::scpi::IsVoltUnit(instrument.LevelUnit()));
  // SWEep:STATe ON plays a sweep, whatever was chosen.
  Check(lfgen::scpi::IsSweep(instrument.SweepKind()));
  return 0;
}
