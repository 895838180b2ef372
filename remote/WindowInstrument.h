// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument behind the SCPI commands: the main window's own controls,
// worked as the operator works them, so that the handlers, the displays, the
// gauge and the sound follow exactly as from a click or a keystroke.
#pragma once

#include <QObject>
#include <string>

#include "ScpiParser.h"

class TForm1;
class TSpeedButton;

namespace lfgen::scpi {

class TWindowInstrument : public QObject, public TInstrument {
  Q_OBJECT

 public:
  explicit TWindowInstrument(TForm1* form, QObject* parent = nullptr);

  std::string Version() const override;
  bool ChangePending() const override { return FPending; }
  bool NoSound() const override;

  int Frequency() const override;
  int PlayingFrequency() const override;
  void SetFrequency(int hz) override;
  int Detune() const override;
  void SetDetune(int hz) override;
  bool DetuneOn() const override;
  void SetDetuneOn(bool on) override;

  TSignalKind Kind() const override;
  void SetKind(TSignalKind kind) override;
  int SweepStart() const override;
  int SweepStop() const override;
  void SetSweep(int startHz, int stopHz) override;
  int SweepPeriod() const override;
  void SetSweepPeriod(int seconds) override;

  int LevelPosition() const override;
  void SetLevelPosition(int tenths) override;
  int Amplitude() const override;
  double Reference() const override;
  void StoreReference() override;

  bool OutputOn() const override;
  void SetOutputOn(bool on) override;
  int Gain(int output) const override;
  void SetGain(int output, int gain) override;
  int Phase() const override;
  void SetPhase(int position) override;

 signals:
  // The changes asked for are in effect: what waits for them (*OPC?, *OPC,
  // *WAI) may complete. For now at the refresh tick, which hands the
  // frequency on.
  void Settled();
  // The refresh tick has run: the conditions that the status registers
  // report may have changed.
  void Ticked();

 protected:
  void ResetControls() override;

 private:
  // A mouse click on a speed button: a toggle flips first, then the handler.
  static void Press(TSpeedButton* button);

  TForm1* FForm;
  bool FPending = false;
};

}  // namespace lfgen::scpi
