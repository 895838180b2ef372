// SPDX-License-Identifier: GPL-3.0-or-later
#include "LfgenMain.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "Unit1.h"
#include "Vcl.h"

#if __has_include("_9About.h")
#include "_9About.h"
#define LFGEN_HAVE_ABOUT 1
#endif

namespace lfgen {

void RunProgram(int& argc, char** argv, const TProgramHooks& hooks) {
  // The generator state has its start values already (static initialisation).
  // The application object is never destroyed: the process ends below without
  // tearing down what the still-running output thread might use.
  auto* app = new QApplication(argc, argv);
  lfgen::vcl::InstallFontSubstitutes();
  if (hooks.afterApplication) hooks.afterApplication();

  // The main window: the form is loaded and FormCreate starts the output thread.
  Form1 = new TForm1();
#ifdef LFGEN_HAVE_ABOUT
  // Further windows, created hidden after the main window.
  _9Form_About = new T_9Form_About(Form1);
#endif
  Form1->show();
  if (hooks.beforeLoop) hooks.beforeLoop();

  app->exec();

  // The output thread is neither stopped nor waited for: it ends with the process.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace lfgen
