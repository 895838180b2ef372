// SPDX-License-Identifier: GPL-3.0-or-later
// A progress gauge: a horizontal bar or a needle over a half-disc dial.
#pragma once

#include <QString>
#include <QWidget>

class TGauge : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Kind READ Kind WRITE SetKind)
  Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
  Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
  Q_PROPERTY(int Progress READ Progress WRITE SetProgress)
  Q_PROPERTY(QString BackColor READ BackColor WRITE SetBackColor)
  Q_PROPERTY(QString ForeColor READ ForeColor WRITE SetForeColor)
  Q_PROPERTY(bool ShowText READ ShowText WRITE SetShowText)
  Q_PROPERTY(QString BorderStyle READ BorderStyle WRITE SetBorderStyle)

 public:
  // Kind "gkHorizontalBar", range 0..100, Progress 0, BackColor "clWhite",
  // ForeColor "clBlack", ShowText true, BorderStyle "bsSingle".
  explicit TGauge(QWidget* parent = nullptr);

  QString Kind() const { return kind_; }  // "gkNeedle" | "gkHorizontalBar"
  void SetKind(const QString& value);
  int MinValue() const { return min_value_; }
  void SetMinValue(int value);
  int MaxValue() const { return max_value_; }
  void SetMaxValue(int value);
  int Progress() const { return progress_; }
  // Clamped to MinValue..MaxValue; repaints only when the shown percentage changes.
  void SetProgress(int value);
  // Whole percent done, 0..100.
  int PercentDone() const;
  QString BackColor() const { return back_color_; }  // colour names, see lfgen::vcl::ColorByName
  void SetBackColor(const QString& value);
  QString ForeColor() const { return fore_color_; }
  void SetForeColor(const QString& value);
  bool ShowText() const { return show_text_; }
  void SetShowText(bool value);
  QString BorderStyle() const { return border_style_; }  // "bsNone" | "bsSingle"
  void SetBorderStyle(const QString& value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString kind_ = QStringLiteral("gkHorizontalBar");
  int min_value_ = 0;
  int max_value_ = 100;
  int progress_ = 0;
  QString back_color_ = QStringLiteral("clWhite");
  QString fore_color_ = QStringLiteral("clBlack");
  bool show_text_ = true;
  QString border_style_ = QStringLiteral("bsSingle");
};
