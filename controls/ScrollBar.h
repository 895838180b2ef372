// SPDX-License-Identifier: GPL-3.0-or-later
// A scroll bar that reports each user action with a code and a proposed
// position that the handler may change before the bar takes it.
#pragma once

#include <QScrollBar>
#include <functional>

enum TScrollCode {
  scLineUp,
  scLineDown,
  scPageUp,
  scPageDown,
  scPosition,
  scTrack,
  scTop,
  scBottom,
  scEndScroll
};

class TScrollBar : public QScrollBar {
  Q_OBJECT
  Q_PROPERTY(int Min READ Min WRITE SetMin)
  Q_PROPERTY(int Max READ Max WRITE SetMax)
  Q_PROPERTY(int Position READ Position WRITE SetPosition)
  Q_PROPERTY(int SmallChange READ SmallChange WRITE SetSmallChange)
  Q_PROPERTY(int LargeChange READ LargeChange WRITE SetLargeChange)
  Q_PROPERTY(int PageSize READ PageSize WRITE SetPageSize)

 public:
  // Min 0, Max 100, Position 0, SmallChange 1, LargeChange 1, PageSize 0.
  explicit TScrollBar(QWidget* parent = nullptr);
  explicit TScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  int Min() const { return min_; }
  void SetMin(int value);
  int Max() const { return max_; }
  void SetMax(int value);
  int Position() const { return value(); }
  // Clamped to the range; never calls OnScroll; OnChange when it changed.
  void SetPosition(int value);
  int SmallChange() const { return singleStep(); }
  void SetSmallChange(int value) { setSingleStep(value); }
  int LargeChange() const { return pageStep(); }
  void SetLargeChange(int value) { setPageStep(value); }
  // Thumb proportion; with PageSize > 1 the last position is Max - PageSize + 1.
  int PageSize() const { return page_size_; }
  void SetPageSize(int value);

  // Called for each user scroll action with the proposed position, already
  // clamped to Min..Max; the bar then takes the position as left here.
  std::function<void(QObject* Sender, TScrollCode ScrollCode, int& ScrollPos)> OnScroll;

 signals:
  void OnChange(QObject* Sender);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void sliderChange(SliderChange change) override;

 private:
  void Init();
  void UpdateRange();
  void OnAction(int action);
  void OnReleased();
  int Scroll(TScrollCode code, int proposal);
  void EndScroll();
  int PositionAtPixel(QPoint pixel) const;

  int min_ = 0;
  int max_ = 100;
  int page_size_ = 0;
  int track_pos_ = 0;       // last thumb position the user dragged to
  bool in_action_ = false;  // a mouse press started a scroll action
  int wheel_accum_ = 0;     // wheel angle not yet turned into line steps
  bool setting_range_ = false;
};
