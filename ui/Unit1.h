// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the operator's control column and the test area beside it.
#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "ScrollBar.h"
#include "SignalKinds.h"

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
  // `arguments` stands in for QCoreApplication::arguments() (program name
  // first, then the command-line arguments); tests pass their own list.
  explicit TForm1(QWidget* parent = nullptr, std::optional<QStringList> arguments = std::nullopt);
  ~TForm1() override;

  // The form's controls by their designed names, for the remote control and
  // the tests.
  Ui::TForm1& Controls() const { return *ui_; }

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
  QString FirstArgument() const;
  void FitOuterSize();
  // Shows the sweep edits' validity: their colours and the "*" button.
  void ShowSweepValidity();

  QSize outer_size_;  // fixed outer size of the compact layout; empty in the test layout

  std::optional<QStringList> arguments_;
  bool show_hint_ = true;
  // Whether each sweep edit's text is a number; their colours only show it.
  bool sweep_start_valid_ = true;
  bool sweep_end_valid_ = true;
};

extern TForm1* Form1;
extern TServiceThread* ServiceThread;
