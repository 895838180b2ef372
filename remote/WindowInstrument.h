// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument behind the SCPI commands: the main window's own controls,
// worked as the operator works them, so that the handlers, the displays, the
// gauge and the sound follow exactly as from a click or a keystroke.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <cstdint>
#include <string>

#include "output/ChangesHeard.h"
#include "remote/Descriptor.h"
#include "remote/ScpiParser.h"

class TForm1;
class TSpeedButton;

namespace lfgen::scpi {

class TWindowInstrument : public QObject, public TInstrument {
  Q_OBJECT

 public:
  explicit TWindowInstrument(TForm1* form, QObject* parent = nullptr);

  std::string Version() const override;
  // A change is pending until the first frame made with it plays; the
  // frequency first waits for the refresh tick, which hands it on. While
  // nothing can be heard (the output off, no device, the sound server
  // away), a change is in effect once it is taken.
  bool ChangePending() const override;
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
  // A change may have been heard (or the refresh tick has run): what waits
  // for the changes (*OPC?, *OPC, *WAI) looks at ChangePending again.
  void Settled();
  // The refresh tick has run: the conditions that the status registers
  // report may have changed.
  void Ticked();

 protected:
  void ResetControls() override;

 private:
  // A mouse click on a speed button: a toggle flips first, then the handler.
  static void Press(TSpeedButton* button);

  // The settings that reach the sound have changed: the change is counted,
  // to be heard if the output is on or the change switched it.
  void Changed(bool switched = false);

  TForm1* form_;
  bool tick_pending_ = false;  // a frequency waits for the refresh tick
  uint64_t awaited_ = 0;       // the last change counted (ChangesHeard.h)
  bool audible_ = false;       // a change since the last one heard is to be heard
  // The output thread's word that a change may have been heard: an eventfd
  // that it writes and this thread's event loop reads (a system call, no
  // memory shared besides the counters). The watch goes first.
  TDescriptor wake_;
  QSocketNotifier wake_notifier_;
  THeardWatch watch_;
};

}  // namespace lfgen::scpi
