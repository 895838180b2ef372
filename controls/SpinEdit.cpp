// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/SpinEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <algorithm>
#include <limits>
#include <optional>

namespace {

// A whole number: leading spaces, an optional sign, decimal digits and
// nothing after. Beyond the 32-bit range it saturates.
std::optional<int> ParseWhole(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  // Empty text, or only spaces and a sign, is no number.
  if (i == text.size()) return std::nullopt;
  long long magnitude = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    // The cap at 2^32 keeps the long long from overflowing however many digits come. For example,
    // "99999999999" stops at 4294967296 and the clamp then gives 2147483647. Trailing spaces fail,
    // because a space is not a digit.
    magnitude = std::min<long long>(magnitude * 10 + (c - u'0'), 1LL << 32);
  }
  const long long value = negative ? -magnitude : magnitude;
  return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

constexpr int kButtonWidth = 15;

}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent)
    : QWidget(parent),
      editor_(new QLineEdit(QStringLiteral("0"), this)),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
  for (QToolButton* b : {up_, down_}) {
    b->setFocusPolicy(Qt::NoFocus);
    // While held, the button emits clicked repeatedly, and each emission runs one Step.
    b->setAutoRepeat(true);
    b->setAutoRaise(false);
    // Pressing a button gives the editor focus, so a later focus-out runs the range check in
    // eventFilter.
    connect(b, &QToolButton::pressed, editor_, [this] { editor_->setFocus(Qt::MouseFocusReason); });
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { Step(increment_); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-increment_); });
  // Every text change emits OnChange, including those made by SetValue and Step.
  connect(editor_, &QLineEdit::textChanged, this, [this] { emit OnChange(this); });
  // The filter lets eventFilter see the editor's keys and focus changes before the editor does.
  editor_->installEventFilter(this);
  setFocusProxy(editor_);
  setFocusPolicy(editor_->focusPolicy());
  Arrange();
}

int TSpinEdit::CheckValue(int value) const {
  if (max_value_ != min_value_)
    value = std::clamp(value, min_value_, std::max(min_value_, max_value_));
  return value;
}

int TSpinEdit::Value() const {
  const std::optional<int> parsed = ParseWhole(editor_->text());
  // Text that is no number, such as "" or "abc", reads as MinValue before the clamp.
  return CheckValue(parsed.value_or(min_value_));
}

void TSpinEdit::SetValue(int value) {
  SetText(QString::number(CheckValue(value)));
}

QString TSpinEdit::Text() const {
  return editor_->text();
}

void TSpinEdit::SetText(const QString& value) {
  // The same text again is no change (and no OnChange).
  if (value != editor_->text()) editor_->setText(value);
}

// A read-only editor ignores the buttons and the arrow keys. The sum is widened so INT_MAX + 1
// clamps back to INT_MAX.
void TSpinEdit::Step(int delta) {
  if (editor_->isReadOnly()) return;
  const long long next = static_cast<long long>(Value()) + delta;
  SetValue(static_cast<int>(std::clamp<long long>(next, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max())));
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched != editor_) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      Step(key->key() == Qt::Key_Up ? increment_ : -increment_);
      // Consumed, so the editor never sees the arrow keys.
      return true;
    }
    const QString text = key->text();
    const bool shortcut =
        key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Keys with Ctrl, Alt or Meta, and control characters (below 32 or 127), pass through, so
    // shortcuts, Backspace and Enter still work. Printable text is checked character by character.
    if (!shortcut && !text.isEmpty() && text[0].unicode() >= 32 && text[0].unicode() != 127) {
      const QString separator = QLocale().decimalPoint();
      for (const QChar c : text) {
        const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                             c == QLatin1Char('+') || c == QLatin1Char('-') ||
                             separator.contains(c);
        if (!allowed) {
          QApplication::beep();
          return true;
        }
      }
    }
  } else if (event->type() == QEvent::FocusOut) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    // Only when the focus moves on within the window, not when the window is left.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      const std::optional<int> parsed = ParseWhole(editor_->text());
      // Only a number outside the range is rewritten. For example, with range 0..100, "150"
      // becomes "100". Text that is no number is left as typed.
      if (parsed && CheckValue(*parsed) != *parsed) SetValue(*parsed);
    }
  }
  return false;
}

void TSpinEdit::resizeEvent(QResizeEvent*) {
  Arrange();
}

// The buttons take the rightmost 15 pixels, split top and bottom, and the lower one gets the odd
// pixel: height 21 gives 10 and 11. When the widget is narrower than 15, the buttons take the
// whole width and the editor gets none.
void TSpinEdit::Arrange() {
  const int w = width();
  const int h = height();
  const int bw = std::min(kButtonWidth, w);
  editor_->setGeometry(0, 0, std::max(w - bw, 0), h);
  up_->setGeometry(w - bw, 0, bw, h / 2);
  down_->setGeometry(w - bw, h / 2, bw, h - h / 2);
}
