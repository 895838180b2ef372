// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/Vcl.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QWidget>

namespace lfgen::vcl {

namespace {

// Reads the application palette on each call. A "cl" name not listed here gives an invalid QColor.
QColor SystemColor(const QString& name) {
  const QPalette pal = QApplication::palette();
  if (name == "clWindowText") return pal.color(QPalette::Active, QPalette::WindowText);
  if (name == "clWindow") return pal.color(QPalette::Active, QPalette::Base);
  if (name == "clBtnFace") return pal.color(QPalette::Active, QPalette::Button);
  if (name == "clBtnShadow") return pal.color(QPalette::Active, QPalette::Dark);
  if (name == "clGrayText") return pal.color(QPalette::Disabled, QPalette::Text);
  if (name == "clBtnHighlight") return pal.color(QPalette::Active, QPalette::Light);
  return {};
}

}  // namespace

QColor ColorByName(const QString& name) {
  struct Named {
    const char* name;
    int r, g, b;
  };
  static constexpr Named kFixed[] = {
      {"clBlack", 0, 0, 0},        {"clMaroon", 128, 0, 0},    {"clOlive", 128, 128, 0},
      {"clNavy", 0, 0, 128},       {"clPurple", 128, 0, 128},  {"clTeal", 0, 128, 128},
      {"clRed", 255, 0, 0},        {"clLime", 0, 255, 0},      {"clYellow", 255, 255, 0},
      {"clBlue", 0, 0, 255},       {"clFuchsia", 255, 0, 255}, {"clAqua", 0, 255, 255},
      {"clWhite", 255, 255, 255},  {"clGreen", 0, 128, 0},     {"clGray", 128, 128, 128},
      {"clSilver", 192, 192, 192},
  };
  for (const Named& c : kFixed) {
    if (name == QLatin1String(c.name)) return QColor(c.r, c.g, c.b);
  }
  // The fixed table is searched first, so "clBlack" never reaches SystemColor.
  if (name.startsWith("cl")) return SystemColor(name);
  if (name.startsWith('#')) return QColor(name);
  bool ok = false;
  const uint value = name.toUInt(&ok);
  // The low byte is red: 255 gives (255, 0, 0) and 65280 gives (0, 255, 0). Any byte above bit 23
  // is ignored.
  if (ok) return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
  return {};
}

void InstallFontSubstitutes() {
  // insertSubstitution adds the family to the font's substitute list.
  QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
  QFont::insertSubstitution("Courier New", "Liberation Mono");
  QFont::insertSubstitution("Arial Rounded MT Bold", "Liberation Sans");
}

namespace {

// FontColor is set in the Active and Inactive groups only, so disabled text keeps the palette's
// Disabled colours. Color is set in every group, and autoFill makes the widget paint its Window
// colour.
void ApplyColours(QWidget* w) {
  const QVariant fontColor = w->property("FontColor");
  if (fontColor.isValid()) {
    const QColor c = ColorByName(fontColor.toString());
    QPalette p = w->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      p.setColor(QPalette::Active, role, c);
      p.setColor(QPalette::Inactive, role, c);
    }
    w->setPalette(p);
  }
  const QVariant color = w->property("Color");
  if (color.isValid()) {
    const QColor c = ColorByName(color.toString());
    QPalette p = w->palette();
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) p.setColor(role, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
  }
}

// Looks the colours of a form's widgets up again when the application
// palette changes (Qt tells the windows only): a palette set on a widget
// keeps its colours, while the names of system colours stand for the
// desktop's colours of the moment.
class TColourFollower : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ApplicationPaletteChange) {
      if (auto* root = qobject_cast<QWidget*>(watched)) {
        ApplyColours(root);
        // findChildren is recursive, so every descendant is looked up again, not just direct
        // children.
        for (QWidget* w : root->findChildren<QWidget*>()) ApplyColours(w);
      }
    }
    // The event is never consumed, so the widgets still handle the palette change themselves.
    return QObject::eventFilter(watched, event);
  }
};

void ApplyOne(QWidget* w) {
  const QVariant height = w->property("FontHeight");
  if (height.isValid()) {
    QFont f = w->font();
    // FontHeight is a pixel size, not a point size.
    f.setPixelSize(height.toInt());
    w->setFont(f);
  }
  ApplyColours(w);
}

}  // namespace

// The root goes first, then every descendant. Fonts are set once, and colours again on each
// palette change. The follower is parented to the root, so it is deleted with it; each call
// installs another one.
void ApplyFormProperties(QWidget* root) {
  ApplyOne(root);
  for (QWidget* w : root->findChildren<QWidget*>()) ApplyOne(w);
  root->installEventFilter(new TColourFollower(root));
}

void SetFontColor(QWidget* widget, const QString& name) {
  // Stored as a name, so the follower can look a system colour up again later.
  widget->setProperty("FontColor", name);
  ApplyColours(widget);
}

}  // namespace lfgen::vcl
