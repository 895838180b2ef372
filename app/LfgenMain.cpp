// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LfgenMain.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "app/CommandLine.h"
#include "app/ProgramLog_p.h"
#include "controls/Vcl.h"
#include "remote/ScpiServer.h"
#include "ui/Unit1.h"
#include "ui/_9About.h"

namespace lfgen {

void RunProgram(int& argc, char** argv, const TProgramHooks& hooks) {
  // --help, --version and a bad option are answered before the application
  // object exists, so they need no display.
  const TCommandLine command = ParseCommandLine(argc, argv);
  if (command.action != TCommandAction::caRun) {
    std::exit(AnswerCommandLine(command, stdout, stderr));
  }
  LeaveOthers(command, argc, argv);

  InstallProgramLog();

  // The generator state has its start values already (static initialisation).
  // The application object is never destroyed: the process ends below without
  // tearing down what the still-running output thread might use.
  auto* app = new QApplication(argc, argv);
  // Lets the desktop match the windows to the installed desktop entry and icon:
  // Wayland by the entry's name, X11 by the window class, which Qt takes from
  // the application name (the entry's StartupWMClass), whatever name the
  // executable was started by.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.lfgen"));
  QCoreApplication::setApplicationName(QStringLiteral("lfgen"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("lfgen")));
  lfgen::vcl::InstallFontSubstitutes();
  if (hooks.after_application) hooks.after_application();
  scpi::TScpiServer* server = command.scpi.enabled ? scpi::StartScpiServer(command.scpi) : nullptr;

  // The main window: the form is loaded, the SCPI instrument attached to its
  // controls (so it answers also while a start-up message waits), and
  // FormCreate starts the output thread.
  Form1 = new TForm1(nullptr, LayoutArgument(argc, argv), [server](TForm1* form) {
    if (server) server->Attach(form);
  });
  // Further windows, created hidden after the main window.
  _9Form_About = new T_9Form_About(Form1);
  Form1->show();
  if (hooks.before_loop) hooks.before_loop();

  app->exec();

  // The output thread is neither stopped nor waited for: it ends with the process.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace lfgen
