// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: loading the form, the two layouts, start and end of the
// program, and the window's own small handlers.
#include "Unit1.h"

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

#include "Level.h"
#include "Panel.h"
#include "ServiceThread.h"
#include "Unit2.h"
#include "Vcl.h"
#include "WaveOut.h"
#include "_2Gl.h"
#include "_9About.h"
#include "ui_Unit1.h"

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

TForm1::TForm1(QWidget* parent, std::optional<QStringList> arguments)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      ui_(new Ui::TForm1),
      arguments_(std::move(arguments)) {
  // Like the toolkit's form creation, the global refers to the window while
  // its creation handler still runs.
  if (!Form1) Form1 = this;
  // The glyphs live in the static ui library: register them before loading.
  Q_INIT_RESOURCE(glyphs);
  ui_->setupUi(this);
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

QString TForm1::FirstArgument() const {
  const QStringList args = arguments_ ? *arguments_ : QCoreApplication::arguments();
  return args.size() > 1 ? args.at(1) : QString();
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
  if (FirstArgument() != QLatin1String("t")) {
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
  ServiceThread = StartOutputStream([](const std::string& message) {
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.exec();
  });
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
