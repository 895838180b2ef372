// SPDX-License-Identifier: GPL-3.0-or-later
// A speed button: a focus-less tool button that can stay pressed in a group.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

class TSpeedButton : public QAbstractButton {
  Q_OBJECT
  Q_PROPERTY(bool Down READ Down WRITE SetDown)
  Q_PROPERTY(int GroupIndex READ GroupIndex WRITE SetGroupIndex)
  Q_PROPERTY(bool AllowAllUp READ AllowAllUp WRITE SetAllowAllUp)
  Q_PROPERTY(bool Flat READ Flat WRITE SetFlat)
  Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
  Q_PROPERTY(int Tag READ Tag WRITE SetTag)
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(QPixmap Glyph READ Glyph WRITE SetGlyph)

 public:
  explicit TSpeedButton(QWidget* parent = nullptr);

  bool Down() const { return down_; }
  // From code: no Click. A button of group 0 never stays down; down -> up is
  // refused unless AllowAllUp; going down releases the other buttons of the
  // same GroupIndex that share this parent.
  void SetDown(bool value);
  int GroupIndex() const { return group_index_; }
  void SetGroupIndex(int value);
  bool AllowAllUp() const { return allow_all_up_; }
  void SetAllowAllUp(bool value) { allow_all_up_ = value; }
  bool Flat() const { return flat_; }
  void SetFlat(bool value);
  // Opaque buttons fill their face; transparent flat ones let the parent show.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  int Tag() const { return tag_; }
  void SetTag(int value) { tag_ = value; }
  QString Caption() const { return text(); }
  // Repaints only when the text changes.
  void SetCaption(const QString& value);
  QPixmap Glyph() const { return glyph_; }
  // White pixels of the picture are drawn transparent.
  void SetGlyph(const QPixmap& value);

  // Runs the click handler (OnClick). Called after a mouse release inside the
  // button (once Down has been toggled) and by the caption's accelerator key.
  virtual void Click();

  QSize sizeHint() const override;

 signals:
  void OnClick(QObject* Sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void ReleaseGroup();

  bool down_ = false;
  int group_index_ = 0;
  bool allow_all_up_ = false;
  bool flat_ = false;
  bool transparent_ = true;
  int tag_ = 0;
  QPixmap glyph_;
  bool dragging_ = false;      // left button pressed on the button, not yet released
  bool pressed_look_ = false;  // drawn pressed while dragging inside
};
