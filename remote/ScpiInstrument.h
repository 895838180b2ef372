// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument behind the SCPI commands, as an interface: the window drives
// the real one, the fuzz target a fake.
#pragma once

#include <string>

#include "engine/SignalKinds.h"
#include "remote/ScpiLevel.h"

namespace lfgen::scpi {

// The generator as the commands see it. Every setter runs the window's own
// handlers; every getter reads what the window shows. Besides the window's
// controls, the instrument as a whole has a level unit and a calibration,
// which every client shares.
class TInstrument {
 public:
  virtual ~TInstrument() = default;

  // The program's version, which *IDN? names.
  virtual std::string Version() const = 0;
  // The reset state: the controls back to the window's start positions but
  // for the output, which goes off; the default level unit and the linear
  // sweep again. The calibration stays.
  void Reset() {
    level_unit_ = kDefaultLevelUnit;
    sweep_kind_ = skSweep;
    ResetControls();
  }
  // A change that is not heard yet: *OPC?, *OPC and *WAI complete once
  // there is none.
  virtual bool ChangePending() const = 0;
  // No device plays: none was found, it could not be opened, the stream
  // ended or the sound server is away.
  virtual bool NoSound() const = 0;

  // The unit of bare level numbers and of the level's answers.
  TLevelUnit LevelUnit() const { return level_unit_; }
  void SetLevelUnit(TLevelUnit unit) { level_unit_ = unit; }
  // The RMS voltage of a full-scale sine at output 1 with its gain at 255;
  // 0 while not known.
  double Calibration() const { return calibration_; }
  void SetCalibration(double volts) { calibration_ = volts; }
  // The sweep of the chosen spacing, which SWEep:STATe ON plays: skSweep
  // (linear) or skLogSweep.
  TSignalKind SweepKind() const { return sweep_kind_; }
  void SetSweepKind(TSignalKind kind) { sweep_kind_ = kind; }

  virtual int Frequency() const = 0;  // the setting, whole hertz, 0..22000
  // What plays: the setting plus the detune while its button is down, as
  // the refresh tick hands it on, -100..22100.
  virtual int PlayingFrequency() const = 0;
  virtual void SetFrequency(int hz) = 0;
  virtual int Detune() const = 0;  // -100..100 Hz
  virtual void SetDetune(int hz) = 0;
  virtual bool DetuneOn() const = 0;
  virtual void SetDetuneOn(bool on) = 0;

  // The kind of the first output: a code of the catalogue (SignalKinds.h).
  virtual TSignalKind Kind() const = 0;
  virtual void SetKind(TSignalKind kind) = 0;
  virtual int SweepStart() const = 0;
  virtual int SweepStop() const = 0;
  virtual void SetSweep(int startHz, int stopHz) = 0;
  virtual int SweepPeriod() const = 0;  // 1..50 s
  virtual void SetSweepPeriod(int seconds) = 0;

  virtual int LevelPosition() const = 0;  // level bar: tenths of a dB, -800..60
  virtual void SetLevelPosition(int tenths) = 0;
  virtual int Amplitude() const = 0;     // the peak sample value that plays
  virtual double Reference() const = 0;  // dB on the bar's scale
  virtual void StoreReference() = 0;     // the "0dB" button

  virtual bool OutputOn() const = 0;
  virtual void SetOutputOn(bool on) = 0;
  virtual int Gain(int output) const = 0;  // output 1 or 2, 0..255
  virtual void SetGain(int output, int gain) = 0;
  virtual int Phase() const = 0;  // phase bar, -180..180
  virtual void SetPhase(int position) = 0;

 protected:
  // The controls' part of Reset.
  virtual void ResetControls() = 0;

 private:
  TLevelUnit level_unit_ = kDefaultLevelUnit;
  double calibration_ = 0;
  TSignalKind sweep_kind_ = skSweep;
};

}  // namespace lfgen::scpi
