// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument behind the SCPI commands, as an interface: the window drives
// the real one, the fuzz target a fake.
#pragma once

#include <string>

namespace lfgen::scpi {

// Signal kinds of the first output, in the order of the window's radio group.
enum class TKind { Sine, Square, NoiseUniform, NoiseGauss, Sweep };

// The generator as the commands see it. Every setter runs the window's own
// handlers; every getter reads what the window shows.
class TInstrument {
 public:
  virtual ~TInstrument() = default;

  virtual std::string Version() const = 0;
  // Brings the controls back to the window's start positions, but for the
  // output, which it switches off.
  virtual void Reset() = 0;
  // A frequency setting that the refresh tick has not handed on yet.
  virtual bool FrequencyPending() const = 0;

  virtual int Frequency() const = 0;  // the setting, whole hertz, 0..22000
  // What plays: the setting plus the detune while its button is down, as
  // the refresh tick hands it on, -100..22100.
  virtual int PlayingFrequency() const = 0;
  virtual void SetFrequency(int hz) = 0;
  virtual int Detune() const = 0;  // -100..100 Hz
  virtual void SetDetune(int hz) = 0;
  virtual bool DetuneOn() const = 0;
  virtual void SetDetuneOn(bool on) = 0;

  virtual TKind Kind() const = 0;
  virtual void SetKind(TKind kind) = 0;
  virtual int SweepStart() const = 0;
  virtual int SweepStop() const = 0;
  virtual void SetSweep(int startHz, int stopHz) = 0;
  virtual int SweepPeriod() const = 0;  // 1..50 s
  virtual void SetSweepPeriod(int seconds) = 0;

  virtual int LevelPosition() const = 0;  // level bar: tenths of a dB, -800..60
  virtual void SetLevelPosition(int tenths) = 0;
  virtual double Reference() const = 0;  // dB on the bar's scale
  virtual void StoreReference() = 0;     // the "0dB" button

  virtual bool OutputOn() const = 0;
  virtual void SetOutputOn(bool on) = 0;
  virtual int Gain(int output) const = 0;  // output 1 or 2, 0..255
  virtual void SetGain(int output, int gain) = 0;
  virtual int Phase() const = 0;  // phase bar, -180..180
  virtual void SetPhase(int position) = 0;
};

}  // namespace lfgen::scpi
