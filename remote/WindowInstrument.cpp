// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/WindowInstrument.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "controls/Edit.h"
#include "controls/ScrollBar.h"
#include "controls/SpeedButton.h"
#include "controls/SpeedButton2.h"
#include "controls/SpinEdit.h"
#include "engine/_2Gl.h"
#include "lfgen/Version.h"
#include "output/DefaultWaveDevice.h"
#include "output/ServiceThread.h"
#include "output/WaveOut.h"
#include "ui/Unit1.h"

namespace lfgen::scpi {

TWindowInstrument::TWindowInstrument(TForm1* form, QObject* parent)
    : QObject(parent),
      form_(form),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      wake_notifier_(wake_.Get(), QSocketNotifier::Read),
      // On the output thread: only the word to this thread.
      watch_([fd = wake_.Get()] {
        const uint64_t one = 1;
        if (fd >= 0) (void)!::write(fd, &one, sizeof one);
      }) {
  if (wake_.Get() < 0) {
    // Without it the waits still end at the refresh tick.
    std::fprintf(stderr,
                 "lfgen: SCPI: no eventfd (%s); *OPC? answers at the refresh tick after the change "
                 "is heard\n",
                 std::strerror(errno));
    wake_notifier_.setEnabled(false);
  }
  connect(&wake_notifier_, &QSocketNotifier::activated, this, [this] {
    uint64_t count = 0;
    (void)!::read(wake_.Get(), &count, sizeof count);
    emit Settled();
  });
  // Connected after the window's own handler: when this runs, the tick has
  // handed the frequency on.
  connect(form->Timer1, &QTimer::timeout, this, [this] {
    if (tick_pending_) {
      tick_pending_ = false;
      Changed();
    }
    emit Settled();
    emit Ticked();
  });
}

bool TWindowInstrument::ChangePending() const {
  if (tick_pending_) return true;
  if (!audible_ || ChangesHeard() >= awaited_) return false;
  return !NoSound();
}

void TWindowInstrument::Changed(bool switched) {
  if (ChangesHeard() >= awaited_) audible_ = false;
  audible_ = audible_ || switched || OutputOn();
  awaited_ = CountChange();
}

void TWindowInstrument::Press(TSpeedButton* button) {
  if (button->GroupIndex() != 0) button->SetDown(!button->Down());
  button->Click();
}

std::string TWindowInstrument::Version() const {
  return kVersion;
}

bool TWindowInstrument::NoSound() const {
  // Sound needs the output thread, its device open and the thread still
  // streaming (it ends when the device stops taking buffers); and, where
  // the device is the sound server's, the server there.
  if (ServiceThread == nullptr || HWaveOut.load() == nullptr) return true;
  if (ServiceThread->WaitFor(std::chrono::milliseconds(0))) return true;
  const std::shared_ptr<TWaveDevice> active = DefaultWaveDevice()->Active();
  return active != nullptr && !active->LastError().empty();
}

void TWindowInstrument::ResetControls() {
  // The output goes off first, so that no step of the reset is heard, and
  // stays off: a reset never makes sound. Then every other control goes
  // back to its start position, each through its own handler.
  SetOutputOn(false);
  if (U_0dB.load() != 0.0) {
    // The reference is only ever taken from the bar: take it at 0.0 dB.
    SetLevelPosition(0);
    StoreReference();
  }
  // The bar's start position through its handler, also where the bar
  // stands there already while the start state's amplitude plays.
  if (LevelPosition() == 1) {
    form_->ScrollBar_UmaxChange(form_->ScrollBar_Umax);
    Changed();
  } else {
    SetLevelPosition(1);
  }
  SetGain(1, 100);
  SetGain(2, 100);
  SetKind(skSine);
  if (form_->Edit_Fn->Text() != QLatin1String("800") ||
      form_->Edit_Fw->Text() != QLatin1String("1000") || Swip_Fn.load() != 800 ||
      Swip_Fw.load() != 1000) {
    SetSweep(800, 1000);
  }
  SetSweepPeriod(1);
  SetPhase(0);
  SetDetuneOn(false);
  if (Detune() != 0) {
    Press(form_->SB_Clear_dF);
    tick_pending_ = true;
  }
  SetFrequency(800);
}

int TWindowInstrument::Frequency() const {
  return static_cast<int>(std::lround(F_Set.load()));
}

void TWindowInstrument::SetFrequency(int hz) {
  // The digit buttons: whole hertz in at most 38 clicks, every step in the
  // direction of the target, so the clamping at 0 and 22000 never bites.
  TForm1* ui = form_;
  TSpeedButton* const up[] = {ui->SB_P10000, ui->SB_P1000, ui->SB_P100, ui->SB_P10, ui->SB_P1};
  TSpeedButton* const down[] = {ui->SB_M10000, ui->SB_M1000, ui->SB_M100, ui->SB_M10, ui->SB_M1};
  int difference = hz - Frequency();
  if (difference == 0) return;
  TSpeedButton* const* row = difference > 0 ? up : down;
  difference = std::abs(difference);
  int step = 10000;
  for (int digit = 0; digit < 5; ++digit, step /= 10) {
    for (int n = difference / step; n > 0; --n) Press(row[digit]);
    difference %= step;
  }
  tick_pending_ = true;
}

int TWindowInstrument::PlayingFrequency() const {
  return Frequency() + (DetuneOn() ? Detune() : 0);
}

int TWindowInstrument::Detune() const {
  return form_->ScrollBar_dF->Position();
}

void TWindowInstrument::SetDetune(int hz) {
  if (hz == Detune()) return;
  form_->ScrollBar_dF->SetPosition(hz);
  tick_pending_ = true;
}

bool TWindowInstrument::DetuneOn() const {
  return form_->SB_dF->Down();
}

void TWindowInstrument::SetDetuneOn(bool on) {
  if (on == DetuneOn()) return;
  Press(form_->SB_dF);
  tick_pending_ = true;
}

TSignalKind TWindowInstrument::Kind() const {
  return form_->PlayingKind();
}

void TWindowInstrument::SetKind(TSignalKind kind) {
  // A kind with a radio item through a click on it; any other with no item
  // checked.
  form_->PlayKind(kind);
  Changed();
}

int TWindowInstrument::SweepStart() const {
  return Swip_Fn.load();
}

int TWindowInstrument::SweepStop() const {
  return Swip_Fw.load();
}

void TWindowInstrument::SetSweep(int startHz, int stopHz) {
  // Both edits get the frequencies that are to play, then "*" takes them.
  TForm1* ui = form_;
  ui->Edit_Fn->SetText(QString::number(startHz));
  ui->Edit_Fw->SetText(QString::number(stopHz));
  if (ui->BitBtn_EnterSwip->isEnabled()) ui->BitBtn_EnterSwip->click();
  Changed();
}

int TWindowInstrument::SweepPeriod() const {
  return form_->SpinEdit_Tkach->Value();
}

void TWindowInstrument::SetSweepPeriod(int seconds) {
  form_->SpinEdit_Tkach->SetValue(seconds);
  Changed();
}

int TWindowInstrument::LevelPosition() const {
  return form_->ScrollBar_Umax->Position();
}

void TWindowInstrument::SetLevelPosition(int tenths) {
  form_->ScrollBar_Umax->SetPosition(tenths);
  Changed();
}

int TWindowInstrument::Amplitude() const {
  return Ch_Ampl[0].load();
}

double TWindowInstrument::Reference() const {
  return U_0dB.load();
}

void TWindowInstrument::StoreReference() {
  Press(form_->SB_0dB);
}

bool TWindowInstrument::OutputOn() const {
  return form_->SB_On->Down();
}

void TWindowInstrument::SetOutputOn(bool on) {
  if (on == OutputOn()) return;
  Press(form_->SB_On);
  Changed(true);
}

int TWindowInstrument::Gain(int output) const {
  // Output 1 is the first sample of a frame: the bar the window labels "R".
  const TScrollBar* bar = output == 1 ? form_->ScrollBar_UrRight : form_->ScrollBar_UrLeft;
  return bar->Position();
}

void TWindowInstrument::SetGain(int output, int gain) {
  TScrollBar* bar = output == 1 ? form_->ScrollBar_UrRight : form_->ScrollBar_UrLeft;
  bar->SetPosition(gain);
}

int TWindowInstrument::Phase() const {
  return form_->ScrollBar_Fasa->Position();
}

void TWindowInstrument::SetPhase(int position) {
  form_->ScrollBar_Fasa->SetPosition(position);
  Changed();
}

}  // namespace lfgen::scpi
