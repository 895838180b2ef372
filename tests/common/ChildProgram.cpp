// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/common/ChildProgram.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/LfgenMain.h"
#include "output/MemoryWaveDevice.h"
#include "output/WaveOut.h"
#include "tests/common/QtTestMain.h"
#include "ui/Unit1.h"
#include "ui/_9About.h"

namespace lfgen::test {

namespace {

void Say(const QString& key, const QString& value) {
  std::printf("%s=%s\n", key.toUtf8().constData(), value.toUtf8().constData());
  std::fflush(stdout);
}

// Runs while the start-up message box (if any) is open: reports and closes it
// with its OK button, as a user would.
void DismissMessageBox() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box || !box->isVisible()) continue;
    Say("box", box->text());
    Say("modal", box->isModal() ? "1" : "0");
    Say("buttons", QString::number(box->buttons().size()));
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    Say("ok", ok ? ok->text() : QString());
    if (ok) QTest::mouseClick(ok, Qt::LeftButton);
    return;
  }
  Say("box", "none");
}

void Act(const QString& action) {
  Form1->activateWindow();
  if (!QTest::qWaitForWindowActive(Form1)) Say("active", "0");
  Say("ready", action);
  if (action == "esc") {
    QTest::keyClick(Form1, Qt::Key_Escape);
  } else if (action == "escedit") {
    // Esc while typing in an edit.
    Form1->Edit_Fn->setFocus();
    QTest::keyClick(Form1->Edit_Fn, Qt::Key_Escape);
  } else if (action == "exit5") {
    QTest::mouseClick(Form1->Button5, Qt::LeftButton);
  } else if (action == "exit1") {
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
  } else if (action == "close") {
    Form1->close();
    return;  // the message loop ends by itself
  } else if (action == "work") {
    // The window works on without a device: a handler of its own, and the
    // refresh tick rewrites the frequency display.
    Form1->CheckBox_Hint->setFocus();
    QTest::keyClick(Form1->CheckBox_Hint, Qt::Key_Space);
    Say("hint", Form1->ShowHint() ? "1" : "0");
    const bool ticked = QTest::qWaitFor([] { return Form1->Edit_F10->text() != "88888"; }, 10000);
    Say("ticked", ticked ? "1" : "0");
    Say("display", Form1->Edit_F10->text());
    QTest::keyClick(Form1, Qt::Key_Escape);
  } else if (action == "wmclass") {
    // The X11 window class of each window, as the desktop reads it.
    _9Form_About->show();
    for (QWidget* window : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(_9Form_About)}) {
      QProcess xprop;
      xprop.start("xprop", {"-id", QString::number(window->winId()), "WM_CLASS"});
      xprop.waitForFinished(30000);
      Say("wmclass", QString::fromUtf8(xprop.readAllStandardOutput()).trimmed() +
                         QString::fromUtf8(xprop.readAllStandardError()).trimmed());
    }
    QTest::keyClick(Form1, Qt::Key_Escape);
  } else if (action == "aboutkeys") {
    // Esc and Alt+X in the About window, which the main window owns: they
    // must not reach the main window's Esc and "E&xit". Enter closes it.
    QTest::mouseClick(Form1->SpeedButton_About, Qt::LeftButton);
    const bool active =
        QTest::qWaitFor([] { return QApplication::activeWindow() == _9Form_About; }, 10000);
    Say("aboutactive", active ? "1" : "0");
    QWindow* about = _9Form_About->windowHandle();
    QTest::keyClick(about, Qt::Key_Escape);
    QTest::keyClick(about, Qt::Key_X, Qt::AltModifier);
    QTest::qWait(200);
    Say("aboutshown", _9Form_About->isVisible() ? "1" : "0");
    QTest::keyClick(about, Qt::Key_Return);
    QTest::qWait(200);
    Say("aboutshown", _9Form_About->isVisible() ? "1" : "0");
    Form1->activateWindow();
    if (!QTest::qWaitForWindowActive(Form1)) Say("active", "0");
    QTest::keyClick(Form1, Qt::Key_Escape);
  }
  Say("fell-through", action);
  std::_Exit(3);
}

void RunChildWhenAsked(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--lfgen-child") == 0) RunChild(argc, argv);
}

// The programs that start the child also make windows in their own process,
// whose output threads may still wait on their device: they end without
// running destructors under them, as the program does.
[[maybe_unused]] const bool registered = RunAtStart(&RunChildWhenAsked) && EndWithoutDestructors();

}  // namespace

void RunChild(int argc, char** argv) {
  const QStringList scenario = QString::fromUtf8(argv[2]).split(':');
  const QString action = scenario.value(0);
  const QString device = scenario.value(1);

  if (device == "memory" || device == "nodevice") {
    auto memory = std::make_shared<TMemoryWaveDevice>();
    if (device == "nodevice") {
      memory->SetUsable(false);
      memory->SetOpenResult(MMSYSERR_NODRIVER);
    }
    SetWaveDevice(memory);
  }

  // The program sees its own name and the arguments after the scenario.
  static std::vector<char*> args;
  args.push_back(argv[0]);
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  static int count = static_cast<int>(args.size()) - 1;

  TProgramHooks hooks;
  hooks.after_application = [] { QTimer::singleShot(0, DismissMessageBox); };
  hooks.before_loop = [action] {
    Say("thread", ServiceThread ? "1" : "0");
    QTimer::singleShot(0, [action] { Act(action); });
  };
  RunProgram(count, args.data(), hooks);
}

TChildResult RunChildProgram(const QString& action, const QString& device,
                             const QStringList& programArguments,
                             const QProcessEnvironment& environment) {
  QProcess child;
  QProcessEnvironment env = environment;
  if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              QStringList{"--lfgen-child", action + ":" + device} + programArguments);
  TChildResult result;
  if (!child.waitForStarted(60000)) return result;
  result.finished = child.waitForFinished(120000);
  if (!result.finished) {
    child.kill();
    child.waitForFinished(60000);
  }
  result.crashed = child.exitStatus() == QProcess::CrashExit;
  result.exit_code = child.exitCode();
  result.output = QString::fromUtf8(child.readAllStandardOutput());
  result.errors = QString::fromUtf8(child.readAllStandardError());
  return result;
}

}  // namespace lfgen::test
