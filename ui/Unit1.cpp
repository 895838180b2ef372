// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: loading the form, the two layouts, start and end of the
// program, and the window's own small handlers.
#include "ui/Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineSeries>
#include <QMessageBox>
#include <QPen>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

#include "controls/Panel.h"
#include "controls/Vcl.h"
#include "engine/Level.h"
#include "engine/Unit2.h"
#include "engine/_2Gl.h"
#include "output/ServiceThread.h"
#include "output/WaveOut.h"
#include "ui/_9About.h"
#include "ui_Unit1.h"

using lfgen::RandomizeNoise;
using lfgen::StartOutputStream;
using lfgen::StopOutputStream;
using lfgen::VolumeWord;

TForm1* Form1 = nullptr;
TServiceThread* ServiceThread = nullptr;

namespace {

// Test layout: designed position (outer) and client size.
constexpr int kTestLeft = 231;
constexpr int kTestTop = 256;
constexpr QSize kTestClient(1118, 542);
// Compact layout: position and outer size, frame and caption included.
constexpr QSize kCompactOuter(237, 539);

QLineSeries* AddSeries(QChart* chart, const char* name, const QColor& color, int width) {
  auto* series = new QLineSeries(chart);
  series->setObjectName(QLatin1String(name));
  series->setName(QLatin1String(name));
  QPen pen(color);
  pen.setWidth(width);
  series->setPen(pen);
  series->setPointsVisible(false);
  chart->addSeries(series);
  return series;
}

}  // namespace

TForm1::TForm1(QWidget* parent, QString layoutArgument,
               const std::function<void(TForm1* form)>& loaded)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      ui_(new Ui::TForm1),
      layout_argument_(std::move(layoutArgument)) {
  // Like the toolkit's form creation, the global refers to the window while
  // its creation handler still runs.
  if (!Form1) Form1 = this;
  // The glyphs live in the static ui library: register them before loading.
  Q_INIT_RESOURCE(glyphs);
  ui_->setupUi(this);
  // The controls by their designed names.
  GroupBox_UstF = ui_->GroupBox_UstF;
  Panel1 = ui_->Panel1;
  ScrollBar_SetF1 = ui_->ScrollBar_SetF1;
  ScrollBar_dF = ui_->ScrollBar_dF;
  SB_Clear_dF = ui_->SB_Clear_dF;
  SB_dF = ui_->SB_dF;
  Panel2 = ui_->Panel2;
  Edit_F10 = ui_->Edit_F10;
  SB_P10000 = ui_->SB_P10000;
  SB_P1000 = ui_->SB_P1000;
  SB_P100 = ui_->SB_P100;
  SB_P10 = ui_->SB_P10;
  SB_P1 = ui_->SB_P1;
  SB_M10000 = ui_->SB_M10000;
  SB_M1000 = ui_->SB_M1000;
  SB_M100 = ui_->SB_M100;
  SB_M10 = ui_->SB_M10;
  SB_M1 = ui_->SB_M1;
  Panel3 = ui_->Panel3;
  SpeedButton2 = ui_->SpeedButton2;
  SpeedButton3 = ui_->SpeedButton3;
  SpeedButton4 = ui_->SpeedButton4;
  SpeedButton5 = ui_->SpeedButton5;
  SpeedButton6 = ui_->SpeedButton6;
  SpeedButton7 = ui_->SpeedButton7;
  GroupBox4 = ui_->GroupBox4;
  SB_On = ui_->SB_On;
  Label_Nrazr = ui_->Label_Nrazr;
  SB_1v = ui_->SB_1v;
  SB_0dB = ui_->SB_0dB;
  ST_Urvolt = ui_->ST_Urvolt;
  ST_Ur = ui_->ST_Ur;
  ScrollBar_Umax = ui_->ScrollBar_Umax;
  GroupBox5 = ui_->GroupBox5;
  Label3 = ui_->Label3;
  Label5 = ui_->Label5;
  ScrollBar_UrLeft = ui_->ScrollBar_UrLeft;
  ScrollBar_UrRight = ui_->ScrollBar_UrRight;
  Label4 = ui_->Label4;
  Panel4 = ui_->Panel4;
  RadioGroup_TipSignala = ui_->RadioGroup_TipSignala;
  Panel_dF = ui_->Panel_dF;
  Gauge_F = ui_->Gauge_F;
  Edit_Fn = ui_->Edit_Fn;
  BitBtn_EnterSwip = ui_->BitBtn_EnterSwip;
  Edit_Fw = ui_->Edit_Fw;
  SpinEdit_Tkach = ui_->SpinEdit_Tkach;
  SpeedButton_About = ui_->SpeedButton_About;
  Button5 = ui_->Button5;
  Button1 = ui_->Button1;
  Memo1 = ui_->Memo1;
  Chart1 = ui_->Chart1;
  Button3 = ui_->Button3;
  Button4 = ui_->Button4;
  CheckBox3 = ui_->CheckBox3;
  CheckBox5 = ui_->CheckBox5;
  CheckBox7 = ui_->CheckBox7;
  Edit_dF = ui_->Edit_dF;
  Gauge1 = ui_->Gauge1;
  Label7 = ui_->Label7;
  SpeedButton1 = ui_->SpeedButton1;
  Button2 = ui_->Button2;
  Label2 = ui_->Label2;
  Label1 = ui_->Label1;
  CheckBox1 = ui_->CheckBox1;
  CheckBox_Hint = ui_->CheckBox_Hint;
  ScrollBar_Fasa = ui_->ScrollBar_Fasa;
  lfgen::vcl::ApplyFormProperties(this);
  // Five digits of the display font fill the designed display exactly; the
  // toolkit's edit keeps 2 more pixels of margin per side inside its frame than
  // the designed one, which would scroll the first digit out of view.
  ui_->Edit_F10->setTextMargins(-2, 0, -2, 0);
  SetUpChart();
  // The window opens with the first control of the tab order focused.
  ui_->Button1->setFocus(Qt::OtherFocusReason);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(100);
  Timer3 = new QTimer(this);
  Timer3->setObjectName(QStringLiteral("Timer3"));
  Timer3->setInterval(5000);

  // Handlers are connected only now that every control holds its designed
  // value, so none of them runs while the form loads.
  ConnectWindowHandlers();
  ConnectOperatorHandlers();
  Timer1->start();

  qApp->installEventFilter(this);
  if (loaded) loaded(this);
  FormCreate(this);
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::SetUpChart() {
  Chart = new QChart();
  Chart->setObjectName(QStringLiteral("Chart"));
  Chart->legend()->hide();
  Chart->setTitle(QString());
  Chart->setBackgroundBrush(Qt::white);
  Chart->setPlotAreaBackgroundBrush(Qt::white);
  Chart->setPlotAreaBackgroundVisible(true);
  Chart->setDropShadowEnabled(false);
  using lfgen::vcl::ColorByName;
  Series1 = AddSeries(Chart, "Series1", ColorByName(QStringLiteral("clRed")), 1);
  Series2 = AddSeries(Chart, "Series2", ColorByName(QStringLiteral("4194304")), 1);
  Series3 = AddSeries(Chart, "Series3", ColorByName(QStringLiteral("clLime")), 1);
  Series4 = AddSeries(Chart, "Series4", ColorByName(QStringLiteral("clBlue")), 2);
  Series5 = AddSeries(Chart, "Series5", ColorByName(QStringLiteral("clBlue")), 1);
  Chart->createDefaultAxes();
  ui_->Chart1->setChart(Chart);
  ui_->Chart1->setRenderHint(QPainter::Antialiasing, false);
}

void TForm1::ConnectWindowHandlers() {
  connect(ui_->Button1, &QPushButton::clicked, this, [this] { Button1Click(ui_->Button1); });
  connect(ui_->Button5, &QPushButton::clicked, this, [this] { Button1Click(ui_->Button5); });
  // Both Exit buttons are the window's cancel buttons: Esc anywhere in it exits.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] { Button1Click(ui_->Button5); });
  connect(ui_->Button2, &QPushButton::clicked, this, [this] { Button2Click(ui_->Button2); });
  connect(ui_->Button4, &QPushButton::clicked, this, [this] { Button4Click(ui_->Button4); });
  connect(ui_->CheckBox_Hint, &QCheckBox::toggled, this,
          [this] { CheckBox_HintClick(ui_->CheckBox_Hint); });
  connect(ui_->SpeedButton_About, &TSpeedButton::OnClick, this, &TForm1::SpeedButton_AboutClick);
  connect(Timer3, &QTimer::timeout, this, [this] { Timer3Timer(Timer3); });
}

void TForm1::FitOuterSize() {
  if (outer_size_.isEmpty()) return;
  // The frame belongs to the window manager; its size is known once the
  // window is mapped, so the client size is worked out again on each change.
  QMargins frame;
  if (const QWindow* window = windowHandle()) frame = window->frameMargins();
  const QSize client(outer_size_.width() - frame.left() - frame.right(),
                     outer_size_.height() - frame.top() - frame.bottom());
  if (client != size() || minimumSize() != client || maximumSize() != client) setFixedSize(client);
}

bool TForm1::event(QEvent* event) {
  const bool result = QWidget::event(event);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WinIdChange:
      FitOuterSize();
      break;
    case QEvent::ApplicationPaletteChange:
      // clWindow is the desktop's: show the sweep edits' state in the new one.
      ShowSweepValidity();
      break;
    default:
      break;
  }
  return result;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Every control takes the window's hint setting.
  if (event->type() == QEvent::ToolTip && !show_hint_) {
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The main window's close ends the message loop, whatever else is open.
  event->accept();
  QCoreApplication::quit();
}

void TForm1::FormCreate(QObject* Sender) {
  if (layout_argument_ != QLatin1String("t")) {
    outer_size_ = kCompactOuter;
    move(0, 0);
    FitOuterSize();
    // The first tab stop, "E&xit", lies outside the compact window: focused
    // there, an unseen Space or Enter would end the program. Start at the first
    // control in view instead.
    if (ui_->Button1->hasFocus() || focusWidget() == ui_->Button1)
      ui_->ScrollBar_SetF1->setFocus(Qt::OtherFocusReason);
  } else {
    outer_size_ = QSize();
    move(kTestLeft, kTestTop);
    setFixedSize(kTestClient);
  }

  Vol_L = 128;
  Vol_R = 128;
  Vol_LR = VolumeWord(Vol_L.load(), Vol_R.load());
  waveOutSetVolume(HWaveOut.load(), Vol_LR.load());

  ui_->Panel_dF->SetBevelOuter(QStringLiteral("bvNone"));

  RandomizeNoise();

  btnPlayClick(Sender);
}

void TForm1::btnPlayClick(QObject* /*Sender*/) {
  // The message waits for the user, so the window takes the output thread,
  // which already looks for a device, before the message is shown: the
  // remote control sees the sound start while the message is still open.
  std::string message;
  ServiceThread = StartOutputStream([&message](const std::string& text) { message = text; });
  if (message.empty()) return;
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                  QString::fromStdString(message), QMessageBox::Ok);
  box.exec();
}

void TForm1::btnStopClick(QObject* /*Sender*/) {
  StopOutputStream(ServiceThread);
}

void TForm1::Button1Click(QObject* /*Sender*/) {
  StopOutputStream(ServiceThread);
  // End at once: the output thread is not waited for and goes with the process.
  std::fflush(nullptr);
  std::_Exit(0);
}

void TForm1::CheckBox_HintClick(QObject* /*Sender*/) {
  SetShowHint(ui_->CheckBox_Hint->isChecked());
  if (!ShowHint()) QToolTip::hideText();
}

void TForm1::Button2Click(QObject* /*Sender*/) {
  const QString helpFile =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Zumvar.hlp"));
  if (QFileInfo(helpFile).isFile()) QDesktopServices::openUrl(QUrl::fromLocalFile(helpFile));
}

void TForm1::Timer3Timer(QObject* /*Sender*/) {
  Timer3->stop();
}

void TForm1::Button4Click(QObject* /*Sender*/) {
  if (auto* series = qobject_cast<QLineSeries*>(Chart->series().value(4))) series->clear();
}

void TForm1::Button11Click(QObject* /*Sender*/) {}

void TForm1::Button13Click(QObject* /*Sender*/) {}

void TForm1::UpDown_Fr4Click(QObject* /*Sender*/) {}

void TForm1::SpeedButton_AboutClick(QObject* /*Sender*/) {
  if (lfgen::_9Form_About) lfgen::_9Form_About->ShowAbout();
}
