// SPDX-License-Identifier: GPL-3.0-or-later
// TLabel3D: a label drawn in relief. The caption is drawn three times, twice in
// the 3-D highlight and shadow colours shifted up-left and down-right by Glub
// pixels and once in the font colour at the home position. Everything else
// (caption, font, alignment, size hint, mouse events) is the plain label's.
#pragma once

#include <QLabel>
#include <QString>
#include <cstdint>

class QPainter;

// Depth of the relief in pixels, 0 .. 4.
using TLabel3DGlub = uint8_t;

class TLabel3D : public QLabel {
  Q_OBJECT
 public:
  enum TLabel3DStyle : uint8_t { lsLowered = 0, lsNormal = 1, lsRaised = 2 };
  Q_ENUM(TLabel3DStyle)

 private:
  // Form files give these as dynamic properties: Style as "lsRaised" or 2,
  // Glub as a number.
  Q_PROPERTY(TLabel3DStyle Style READ Style WRITE SetStyle)
  Q_PROPERTY(uchar Glub READ Glub WRITE SetGlub)
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(bool ShowAccelChar READ ShowAccelChar WRITE SetShowAccelChar)
  Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)

 public:
  static constexpr TLabel3DGlub kMaxGlub = 4;

  // Create: a lowered label of depth 1; form values are applied afterwards.
  explicit TLabel3D(QWidget* parent = nullptr);

  TLabel3DStyle Style() const { return style_; }
  // Stores and repaints, also when the value is unchanged.
  void SetStyle(TLabel3DStyle value);

  TLabel3DGlub Glub() const { return glub_; }
  // Stores (values above 4 are taken as 4) and repaints, also when unchanged.
  void SetGlub(TLabel3DGlub value);

  QString Caption() const { return text(); }
  void SetCaption(const QString& value) { setText(value); }

  // On: "&" marks the next character as the mnemonic (underlined), "&&" is a
  // literal "&". Off: "&" is drawn as it is. On by default.
  bool ShowAccelChar() const { return show_accel_char_; }
  void SetShowAccelChar(bool value);

  // Off (the default): the client area is filled with the background colour
  // first. On: only the caption passes are drawn, over whatever lies below.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);

 protected:
  // Paint: background, then the caption in relief.
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawText3D(QPainter& canvas);

  TLabel3DStyle style_;
  TLabel3DGlub glub_;
  bool show_accel_char_ = true;
  bool transparent_ = false;
};

using TLabel3DStyle = TLabel3D::TLabel3DStyle;
inline constexpr TLabel3DStyle lsLowered = TLabel3D::lsLowered;
inline constexpr TLabel3DStyle lsNormal = TLabel3D::lsNormal;
inline constexpr TLabel3DStyle lsRaised = TLabel3D::lsRaised;
