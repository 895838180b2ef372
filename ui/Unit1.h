// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the operator's control column and the test area beside it.
#pragma once

#include <QChartView>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "controls/Edit.h"
#include "controls/Gauge.h"
#include "controls/Panel.h"
#include "controls/RadioGroup.h"
#include "controls/ScrollBar.h"
#include "controls/SpeedButton.h"
#include "controls/SpeedButton2.h"
#include "controls/SpinEdit.h"
#include "controls/StaticText.h"
#include "engine/SignalKinds.h"

class QChart;
class QCloseEvent;
class QEvent;
class QLineSeries;
class QTimer;
class TServiceThread;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // `layoutArgument` is the program's first argument (app/CommandLine.h):
  // exactly "t" chooses the test layout, anything else the compact one.
  // `loaded` runs once the form is loaded and its handlers are connected,
  // just before FormCreate: what works the controls from outside (the SCPI
  // instrument) is attached there, so it is served also while FormCreate's
  // start-up message waits for the user.
  explicit TForm1(QWidget* parent = nullptr, QString layoutArgument = QString(),
                  const std::function<void(TForm1* form)>& loaded = {});
  ~TForm1() override;

  // The form's controls by their designed names, in the form's order, as the
  // toolkit's form class declares them: for the handlers, the remote control
  // and the tests. They point into the loaded form (Unit1.ui).
  QGroupBox* GroupBox_UstF;
  TPanel* Panel1;
  TScrollBar* ScrollBar_SetF1;
  TScrollBar* ScrollBar_dF;
  TSpeedButton* SB_Clear_dF;
  TSpeedButton* SB_dF;
  TPanel* Panel2;
  TEdit* Edit_F10;
  TSpeedButton* SB_P10000;
  TSpeedButton* SB_P1000;
  TSpeedButton* SB_P100;
  TSpeedButton* SB_P10;
  TSpeedButton* SB_P1;
  TSpeedButton* SB_M10000;
  TSpeedButton* SB_M1000;
  TSpeedButton* SB_M100;
  TSpeedButton* SB_M10;
  TSpeedButton* SB_M1;
  TPanel* Panel3;
  TSpeedButton* SpeedButton2;
  TSpeedButton* SpeedButton3;
  TSpeedButton* SpeedButton4;
  TSpeedButton* SpeedButton5;
  TSpeedButton* SpeedButton6;
  TSpeedButton* SpeedButton7;
  QGroupBox* GroupBox4;
  TSpeedButton2* SB_On;
  QLabel* Label_Nrazr;
  TSpeedButton* SB_1v;
  TSpeedButton* SB_0dB;
  TStaticText* ST_Urvolt;
  TStaticText* ST_Ur;
  TScrollBar* ScrollBar_Umax;
  QGroupBox* GroupBox5;
  QLabel* Label3;
  QLabel* Label5;
  TScrollBar* ScrollBar_UrLeft;
  TScrollBar* ScrollBar_UrRight;
  QLabel* Label4;
  TPanel* Panel4;
  TRadioGroup* RadioGroup_TipSignala;
  TPanel* Panel_dF;
  TGauge* Gauge_F;
  TEdit* Edit_Fn;
  QPushButton* BitBtn_EnterSwip;
  TEdit* Edit_Fw;
  TSpinEdit* SpinEdit_Tkach;
  TSpeedButton* SpeedButton_About;
  QPushButton* Button5;
  QPushButton* Button1;
  QPlainTextEdit* Memo1;
  QChartView* Chart1;
  QPushButton* Button3;
  QPushButton* Button4;
  QCheckBox* CheckBox3;
  QCheckBox* CheckBox5;
  QCheckBox* CheckBox7;
  TEdit* Edit_dF;
  TGauge* Gauge1;
  QLabel* Label7;
  TSpeedButton* SpeedButton1;
  QPushButton* Button2;
  QLabel* Label2;
  QLabel* Label1;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox_Hint;
  TScrollBar* ScrollBar_Fasa;

  QTimer* Timer1;
  QTimer* Timer3;
  QChart* Chart;  // the chart shown by ui->Chart1
  QLineSeries* Series1;
  QLineSeries* Series2;
  QLineSeries* Series3;
  QLineSeries* Series4;
  QLineSeries* Series5;

  // The window's hint setting: tool tips show only while it is true.
  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool value) { show_hint_ = value; }

  // Handlers of the frequency, level, gain, kind and sweep controls
  // (Unit1Controls.cpp).
  void ConnectOperatorHandlers();
  void ScrollBar_SetF1Scroll(QObject* Sender, TScrollCode ScrollCode, int& ScrollPos);
  void SB_P1Click(QObject* Sender);
  void SB_Clear_dFClick(QObject* Sender);
  void Edit_dFClick(QObject* Sender);
  void Timer1Timer(QObject* Sender);
  void ScrollBar_UmaxChange(QObject* Sender);
  void SB_0dBClick(QObject* Sender);
  void SB_OnClick(QObject* Sender);
  void SB_1vClick(QObject* Sender);
  void ScrollBar_UrLeftChange(QObject* Sender);
  void RadioGroup_TipSignalaClick(QObject* Sender);
  void Edit_FnChange(QObject* Sender);
  void Edit_FwChange(QObject* Sender);
  void BitBtn_EnterSwipClick(QObject* Sender);
  void SpinEdit_TkachChange(QObject* Sender);
  void ScrollBar_FasaChange(QObject* Sender);

  // Plays a kind of the catalogue (SignalKinds.h) on the right channel, as
  // the remote control chooses one: a kind with a radio item through that
  // item, as a click on it would; any other with no item checked. False for
  // a code that is no kind.
  bool PlayKind(TSignalKind kind);
  // The kind that the right channel plays.
  TSignalKind PlayingKind() const;

 public slots:
  void FormCreate(QObject* Sender);
  void Button1Click(QObject* Sender);
  void CheckBox_HintClick(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Timer3Timer(QObject* Sender);
  void Button4Click(QObject* Sender);
  void Button11Click(QObject* Sender);
  void Button13Click(QObject* Sender);
  void UpDown_Fr4Click(QObject* Sender);
  void SpeedButton_AboutClick(QObject* Sender);
  void btnPlayClick(QObject* Sender);
  void btnStopClick(QObject* Sender);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  const std::unique_ptr<Ui::TForm1> ui_;

  void ConnectWindowHandlers();
  void SetUpChart();
  void FitOuterSize();
  // Shows the sweep edits' validity: their colours and the "*" button.
  void ShowSweepValidity();

  QSize outer_size_;  // fixed outer size of the compact layout; empty in the test layout

  const QString layout_argument_;
  bool show_hint_ = true;
  // Whether each sweep edit's text is a number; their colours only show it.
  bool sweep_start_valid_ = true;
  bool sweep_end_valid_ = true;
};

extern TForm1* Form1;
extern TServiceThread* ServiceThread;
