// SPDX-License-Identifier: GPL-3.0-or-later
// The About window: title, frequency range, version, release date and the
// maker's contacts. One instance, created hidden after the main window and
// shown by the main window's "About" button.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "controls/Bevel.h"
#include "controls/Label3D.h"

class QMouseEvent;
class QKeyEvent;

namespace Ui {
class T_9Form_About;
}

namespace lfgen {

class T_9Form_About : public QWidget {
  Q_OBJECT
 public:
  // `mainWindow` supplies the version (its caption) and becomes the parent:
  // the About window is a tool window of its own, which the window manager
  // keeps above the main window and out of the task bar, while the main window
  // stays usable. May be null (no version then).
  explicit T_9Form_About(QWidget* mainWindow);
  ~T_9Form_About() override;

  // Shows the window without making it modal and brings it to the front.
  void ShowAbout();

  // The form's controls by their designed names, in the form's order, as the
  // toolkit's form class declares them. They point into the loaded form
  // (_9About.ui).
  TLabel3D* Label3D1;
  QLabel* Label5;
  TBevel* Bevel1;
  QLabel* Label_Wersij;
  TLabel3D* Label3D2;
  QLabel* Label_Adres;
  QLabel* Label_Sait;
  QPushButton* BitBtn1;

  // Handlers, connected after the form has been loaded.
  void FormCreate(QObject* Sender);
  void BitBtn1Click(QObject* Sender);
  void Label_AdresMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
  void Label_SaitMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
  void FormMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const std::unique_ptr<Ui::T_9Form_About> ui_;
  QWidget* main_window_;
};

extern T_9Form_About* _9Form_About;

}  // namespace lfgen
