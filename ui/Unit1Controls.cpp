// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's handlers: frequency, level and gain, signal kind and sweep.
// They turn control positions into generator state at once; only the refresh
// tick hands the frequency on, so every frequency change reaches the engine
// through one place.
#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cmath>
#include <cstdint>

#include "controls/Edit.h"
#include "controls/Gauge.h"
#include "controls/RadioGroup.h"
#include "controls/ScrollBar.h"
#include "controls/SpeedButton.h"
#include "controls/SpeedButton2.h"
#include "controls/SpinEdit.h"
#include "controls/StaticText.h"
#include "controls/Vcl.h"
#include "engine/Level.h"
#include "engine/Rounding.h"
#include "engine/_2Gl.h"
#include "format/FloatFormat.h"
#include "format/NumberSyntax.h"
#include "output/WaveOut.h"
#include "ui/Unit1.h"
#include "ui_Unit1.h"

using lfgen::AmplitudeOfLevel;
using lfgen::Ch_Renew;
using lfgen::PeakOfLevel;
using lfgen::VolumeWord;

namespace {

// The sweep edits' colours for a valid and an invalid text.
QColor ValidColor() {
  return lfgen::vcl::ColorByName(QStringLiteral("clWindow"));
}
QColor InvalidColor() {
  return lfgen::vcl::ColorByName(QStringLiteral("clFuchsia"));
}

// Displays written by the tick change only when their text does, so an idle
// tick costs no drawing.
void SetLabelCaption(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}
void SetEditText(TEdit* edit, const QString& text) {
  if (edit->Text() != text) edit->SetText(text);
}
void SetButtonCaption(TSpeedButton* button, const QString& text) {
  if (button->Caption() != text) button->SetCaption(text);
}

// The display formatting gives ASCII text.
QString Fixed(double value, int width, int decimals) {
  return QString::fromStdString(FloatToFixed(value, width, decimals));
}

bool IsNumber(const TEdit* edit) {
  return lfgen::ReadNumber(edit->Text().toStdString()).has_value();
}

}  // namespace

void TForm1::ConnectOperatorHandlers() {
  // Frequency.
  ui_->ScrollBar_SetF1->OnScroll = [this](QObject* sender, TScrollCode code, int& position) {
    ScrollBar_SetF1Scroll(sender, code, position);
  };
  for (TSpeedButton* digit :
       {ui_->SB_P10000, ui_->SB_P1000, ui_->SB_P100, ui_->SB_P10, ui_->SB_P1, ui_->SB_M10000,
        ui_->SB_M1000, ui_->SB_M100, ui_->SB_M10, ui_->SB_M1}) {
    connect(digit, &TSpeedButton::OnClick, this, &TForm1::SB_P1Click);
  }
  connect(ui_->SB_Clear_dF, &TSpeedButton::OnClick, this, &TForm1::SB_Clear_dFClick);
  connect(ui_->Edit_dF, &TEdit::OnClick, this, &TForm1::Edit_dFClick);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });

  // Level and gain.
  connect(ui_->ScrollBar_Umax, &TScrollBar::OnChange, this, &TForm1::ScrollBar_UmaxChange);
  connect(ui_->SB_0dB, &TSpeedButton::OnClick, this, &TForm1::SB_0dBClick);
  connect(ui_->SB_On, &TSpeedButton::OnClick, this, &TForm1::SB_OnClick);
  connect(ui_->SB_1v, &TSpeedButton::OnClick, this, &TForm1::SB_1vClick);
  connect(ui_->ScrollBar_UrLeft, &TScrollBar::OnChange, this, &TForm1::ScrollBar_UrLeftChange);
  connect(ui_->ScrollBar_UrRight, &TScrollBar::OnChange, this, &TForm1::ScrollBar_UrLeftChange);

  // Signal kind, sweep and phase.
  connect(ui_->RadioGroup_TipSignala, &TRadioGroup::OnClick, this,
          &TForm1::RadioGroup_TipSignalaClick);
  connect(ui_->Edit_Fn, &TEdit::OnChange, this, &TForm1::Edit_FnChange);
  connect(ui_->Edit_Fw, &TEdit::OnChange, this, &TForm1::Edit_FwChange);
  connect(ui_->BitBtn_EnterSwip, &QPushButton::clicked, this,
          [this] { BitBtn_EnterSwipClick(ui_->BitBtn_EnterSwip); });
  connect(ui_->SpinEdit_Tkach, &TSpinEdit::OnChange, this, &TForm1::SpinEdit_TkachChange);
  connect(ui_->ScrollBar_Fasa, &TScrollBar::OnChange, this, &TForm1::ScrollBar_FasaChange);
}

// ---- Frequency --------------------------------------------------------------

void TForm1::ScrollBar_SetF1Scroll(QObject* /*Sender*/, TScrollCode ScrollCode, int& ScrollPos) {
  // The bar holds the negated frequency. A drag keeps only whole hundreds
  // (C++ division truncates, as wanted); steps keep their 1 Hz and 10 Hz.
  if (ScrollCode == scTrack || ScrollCode == scPosition) {
    ScrollPos = -((-ScrollPos) / 100) * 100;
  }
  F_Set = -ScrollPos;
}

void TForm1::SB_P1Click(QObject* Sender) {
  const auto* button = qobject_cast<TSpeedButton*>(Sender);
  if (button == nullptr) return;
  double frequency = F_Set + button->Tag();
  if (frequency < 0) frequency = 0;
  if (frequency > 22000) frequency = 22000;
  F_Set = frequency;
  // From code: moves the thumb without calling the scroll handler.
  ui_->ScrollBar_SetF1->SetPosition(-lfgen::synth::RoundToEven(frequency));
}

void TForm1::SB_Clear_dFClick(QObject* /*Sender*/) {
  ui_->ScrollBar_dF->SetPosition(0);
}

void TForm1::Edit_dFClick(QObject* /*Sender*/) {
  ui_->ScrollBar_dF->SetPosition(0);
}

void TForm1::Timer1Timer(QObject* /*Sender*/) {
  SetLabelCaption(ui_->Label1, Fixed(Noise_Min, 6, 0) + Fixed(Noise_Max, 8, 0));

  const int detune = ui_->ScrollBar_dF->Position();
  SetButtonCaption(ui_->SB_dF, QString::fromStdString(IntToPadded(detune, 4)));

  const double output = ui_->SB_dF->Down() ? F_Set + detune : F_Set.load();
  F_Out = output;
  SetEditText(ui_->Edit_F10, Fixed(output, 5, 0));

  const int32_t frequency = lfgen::synth::RoundToEven(output);
  Ch_Freq[0] = frequency;
  Ch_Freq[1] = frequency;

  // Sweep progress; the gauge clamps and repaints only on a change itself.
  ui_->Gauge_F->SetProgress(Swip_Pos);
}

// ---- Level and gain ---------------------------------------------------------

void TForm1::ScrollBar_UmaxChange(QObject* /*Sender*/) {
  const double level = ui_->ScrollBar_Umax->Position() / 10.0;
  U_dB = level;
  ui_->ST_Ur->SetCaption(Fixed(level - U_0dB, 5, 1) + QStringLiteral(" dB"));

  const double peak = PeakOfLevel(level);
  ui_->ST_Urvolt->SetCaption(Fixed(peak, 6, 0) + QStringLiteral(" в"));

  const int32_t amplitude = AmplitudeOfLevel(level);
  Ch_Ampl[0] = amplitude;
  Ch_Ampl[1] = amplitude;

  const double bits = static_cast<double>(std::log2(2.0L * static_cast<long double>(peak)));
  ui_->Label_Nrazr->setText(Fixed(bits, 5, 1) + QStringLiteral(" "));
}

void TForm1::SB_0dBClick(QObject* Sender) {
  U_0dB = U_dB.load();
  ScrollBar_UmaxChange(Sender);
}

void TForm1::SB_OnClick(QObject* /*Sender*/) {
  // The toggle has already flipped when its click arrives.
  const bool on = ui_->SB_On->Down();
  Sig_On = on;
  // Switched on, every kind starts afresh, its memory too.
  if (on) {
    Ch_Renew[0].fetch_add(1);
    Ch_Renew[1].fetch_add(1);
  }
}

void TForm1::SB_1vClick(QObject* /*Sender*/) {}

void TForm1::ScrollBar_UrLeftChange(QObject* /*Sender*/) {
  // Either bar re-reads both, so both halves follow the bars from now on.
  const int32_t left = ui_->ScrollBar_UrLeft->Position();
  const int32_t right = ui_->ScrollBar_UrRight->Position();
  Vol_L = left;
  Vol_R = right;
  const uint32_t volume = VolumeWord(left, right);
  Vol_LR = volume;
  waveOutSetVolume(HWaveOut, volume);
  ui_->Label1->setText(QStringLiteral("%1").arg(volume, 8, 16, QLatin1Char('0')).toUpper());
}

// ---- Signal kind, sweep and phase -------------------------------------------

void TForm1::RadioGroup_TipSignalaClick(QObject* /*Sender*/) {
  // The engine switches at its next block; the signal time runs on, the
  // kind's memory starts afresh.
  if (const lfgen::TKindInfo* kind =
          lfgen::KindOfRadioItem(ui_->RadioGroup_TipSignala->ItemIndex())) {
    Ch_Kind[0] = kind->code;
    Ch_Renew[0].fetch_add(1);
  }
}

bool TForm1::PlayKind(TSignalKind kind) {
  const lfgen::TKindInfo* info = lfgen::KindOfCode(kind);
  if (info == nullptr) return false;
  TRadioGroup* group = ui_->RadioGroup_TipSignala;
  if (info->radio_item >= 0) {
    // As the user's click: the item's handler does the rest.
    if (group->ItemIndex() != info->radio_item) group->Button(info->radio_item)->click();
    return true;
  }
  // A kind without an item plays with no item checked; a click on any item
  // then plays that item's kind again.
  group->SetItemIndex(-1);
  if (Ch_Kind[0].load() != kind) {
    Ch_Kind[0] = kind;
    Ch_Renew[0].fetch_add(1);
  }
  return true;
}

TSignalKind TForm1::PlayingKind() const {
  return Ch_Kind[0].load();
}

// Validity is kept apart from the colours: a colour compared with clWindow
// would stop matching when the desktop's colour scheme changes.
void TForm1::Edit_FnChange(QObject* /*Sender*/) {
  sweep_start_valid_ = IsNumber(ui_->Edit_Fn);
  ShowSweepValidity();
}

void TForm1::Edit_FwChange(QObject* /*Sender*/) {
  sweep_end_valid_ = IsNumber(ui_->Edit_Fw);
  ShowSweepValidity();
}

void TForm1::ShowSweepValidity() {
  ui_->Edit_Fn->SetColor(sweep_start_valid_ ? ValidColor() : InvalidColor());
  ui_->Edit_Fw->SetColor(sweep_end_valid_ ? ValidColor() : InvalidColor());
  ui_->BitBtn_EnterSwip->setEnabled(sweep_start_valid_ && sweep_end_valid_);
}

void TForm1::BitBtn_EnterSwipClick(QObject* /*Sender*/) {
  // A value whose rounding leaves the 32-bit range ("1e12") cannot be stored:
  // the click is then refused whole, so the sweep keeps running unchanged.
  const auto start = lfgen::ReadNumber(ui_->Edit_Fn->Text().toStdString());
  const auto end = lfgen::ReadNumber(ui_->Edit_Fw->Text().toStdString());
  if (!start || !end) return;
  const auto startHz = lfgen::RoundToInt32(*start);
  const auto endHz = lfgen::RoundToInt32(*end);
  if (!startHz || !endHz) return;
  Ch_Time[0].Restart();
  Ch_Time[1].Restart();
  Swip_Fn = *startHz;
  Swip_Fw = *endHz;
}

void TForm1::SpinEdit_TkachChange(QObject* /*Sender*/) {
  // Value() reads the text as a whole number, 1 when it is none, within 1..50.
  Swip_T = ui_->SpinEdit_Tkach->Value();
  Ch_Time[0].Restart();
  Ch_Time[1].Restart();
}

void TForm1::ScrollBar_FasaChange(QObject* /*Sender*/) {
  // Extended product, so the stored value is the double nearest to pos / 100.
  const double phase = static_cast<double>(ui_->ScrollBar_Fasa->Position() * 0.01L);
  Fasa = phase;
  ui_->Label1->setText(Fixed(phase, 6, 3));
}
