// SPDX-License-Identifier: GPL-3.0-or-later
// TLabel3D drawn into images: which colour lands on which pixel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <memory>
#include <set>
#include <string>

#include "controls/Label3D.h"
#include "tests/common/TestColors.h"

using namespace about_test;

// TLabel3DStyle and TLabel3DGlub must stay one byte each, or the build fails here.
static_assert(sizeof(TLabel3DStyle) == 1);
static_assert(sizeof(TLabel3DGlub) == 1);

namespace {

// Both colours differ from every colour in TestColors.h, so Mask can tell face, background and
// each relief pass apart by exact match.
const QColor kFace{10, 100, 200};         // the label's font colour
const QColor kBackground{250, 250, 250};  // the label's Color

// The defaults every test starts from: a lowered relief of depth 1, left aligned, mnemonics on,
// enabled, on a 120×80 label.
struct LabelSpec {
  QString caption = " I";  // the space keeps the up-left pass clear of the edge
  TLabel3DStyle style = lsLowered;
  TLabel3DGlub glub = 1;
  QSize size{120, 80};
  Qt::Alignment alignment = Qt::AlignLeft;
  bool show_accel_char = true;
  bool enabled = true;
};

// A big bold sans font without antialiasing, so that every pixel of a glyph
// has exactly the colour it was drawn in.
QFont SolidFont() {
  QFont f("Liberation Sans");
  f.setPixelSize(40);
  f.setBold(true);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

std::unique_ptr<TLabel3D> MakeLabel(const LabelSpec& s) {
  auto label = std::make_unique<TLabel3D>();
  label->setFont(SolidFont());
  // The label's own palette gives Window as its background and WindowText as the caption's face.
  // The shadow, highlight and grey text come from the application palette.
  QPalette p = label->palette();
  p.setColor(QPalette::Window, kBackground);
  p.setColor(QPalette::WindowText, kFace);
  label->setPalette(p);
  label->resize(s.size);
  label->setAlignment(s.alignment);
  label->SetCaption(s.caption);
  label->SetStyle(s.style);
  label->SetGlub(s.glub);
  label->SetShowAccelChar(s.show_accel_char);
  label->setEnabled(s.enabled);
  return label;
}

QImage Render(const LabelSpec& s) {
  // Converting to RGB32 drops any alpha, so pixelColor compares plain RGB values exactly.
  return MakeLabel(s)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixels of `img` that have colour `c`.
std::set<std::pair<int, int>> Mask(const QImage& img, const QColor& c) {
  // Pixels are stored as (x, y) pairs in a set, so two masks compare with == and lookups in
  // ExpectRelief are by position.
  std::set<std::pair<int, int>> m;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) == c) m.insert({x, y});
  return m;
}

// Where the caption's own pixels lie: the face of the same label drawn flat.
std::set<std::pair<int, int>> HomeMask(LabelSpec s) {
  // Depth 0 draws only the face, and forcing enabled makes it the face colour rather than grey
  // text. The result is where the caption lies for any style or state of `s`.
  s.glub = 0;
  s.enabled = true;
  return Mask(Render(s), kFace);
}

std::string Name(const QColor& c) {
  return c.name().toStdString();
}

// Every pixel of `img` against the three passes drawn from `home`: the face
// at the home position on top, the second pass at (+g, +g) below it, the first
// pass at (-g, -g) at the bottom, background elsewhere.
void ExpectRelief(const QImage& img, const std::set<std::pair<int, int>>& home, int g,
                  const QColor& first, const QColor& second) {
  int wrong = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      // The priority is face, then second pass, then first pass, so a pixel at home is face even
      // where a shifted pass also covers it. For example, with g = 1, a pixel (5, 5) outside home
      // whose (4, 4) is in home must be the second colour.
      QColor want = kBackground;
      if (home.count({x, y}))
        want = kFace;
      else if (home.count({x - g, y - g}))
        want = second;
      else if (home.count({x + g, y + g}))
        want = first;
      const QColor got = img.pixelColor(x, y);
      // Only the first five mismatches are reported one by one, but every mismatch is counted for
      // the final check.
      if (got != want && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << Name(got) << ", want "
                      << Name(want);
    }
  }
  EXPECT_EQ(wrong, 0);
}

std::pair<QPoint, QPoint> Bounds(const std::set<std::pair<int, int>>& m) {
  // lo starts at 2^20 and hi at -1, so any pixel moves both. An empty mask comes back with lo
  // beyond hi.
  QPoint lo(1 << 20, 1 << 20), hi(-1, -1);
  for (auto [x, y] : m) {
    lo = QPoint(std::min(lo.x(), x), std::min(lo.y(), y));
    hi = QPoint(std::max(hi.x(), x), std::max(hi.y(), y));
  }
  return {lo, hi};
}

}  // namespace

TEST(Label3D, CreateGivesALoweredLabelOfDepthOne) {
  TLabel3D label;
  EXPECT_EQ(label.Style(), lsLowered);
  EXPECT_EQ(label.Glub(), 1);
  EXPECT_TRUE(label.ShowAccelChar());
  EXPECT_FALSE(label.Transparent());
  EXPECT_FALSE(label.wordWrap());
}

TEST(Label3D, FormPropertiesTakeNamesAndNumbers) {
  TLabel3D label;
  EXPECT_TRUE(label.setProperty("Style", QString("lsRaised")));
  EXPECT_EQ(label.Style(), lsRaised);
  EXPECT_TRUE(label.setProperty("Style", 1));
  EXPECT_EQ(label.Style(), lsNormal);
  EXPECT_TRUE(label.setProperty("Glub", 3));
  EXPECT_EQ(label.Glub(), 3);
  EXPECT_EQ(label.property("Glub").toInt(), 3);
  // The depth is 0 .. 4: anything deeper is taken as 4.
  label.SetGlub(9);
  EXPECT_EQ(label.Glub(), 4);
  EXPECT_TRUE(label.setProperty("Caption", QString("abc")));
  EXPECT_EQ(label.text(), "abc");
}

struct ReliefCase {
  TLabel3DStyle style;
  int glub;
  QColor first, second;
};

std::string ReliefCaseName(const ::testing::TestParamInfo<ReliefCase>& param) {
  static const char* const kNames[] = {"Lowered", "Normal", "Raised"};
  // The index relies on lsLowered, lsNormal and lsRaised being 0, 1 and 2, which the "Style" = 1
  // check above also assumes. Names come out as, for example, "Raised2".
  return kNames[param.param.style] + std::to_string(param.param.glub);
}

class Label3DRelief : public ::testing::TestWithParam<ReliefCase> {};

TEST_P(Label3DRelief, PassesLandAtTheirOffsetsInTheStyleColours) {
  const ReliefCase& c = GetParam();
  LabelSpec s;
  s.style = c.style;
  s.glub = static_cast<TLabel3DGlub>(c.glub);
  const auto home = HomeMask(s);
  // Over 100 face pixels shows the glyph really rendered. A blank image would match the background
  // everywhere and pass ExpectRelief trivially.
  ASSERT_GT(home.size(), 100u);
  const QImage img = Render(s);
  ExpectRelief(img, home, c.glub, c.first, c.second);

  // Spot check on the stem of the "I": left of it the first pass, right of it
  // the second, the face in between.
  if (c.glub > 0) {
    const auto [lo, hi] = Bounds(home);
    // This is the middle row of the stem. One pixel left of the stem lies in the first pass and
    // one right of it in the second, while glub + 1 beyond either edge is out of reach of both
    // passes.
    const int y = (lo.y() + hi.y()) / 2;
    EXPECT_EQ(img.pixelColor(lo.x() - 1, y), c.first);
    EXPECT_EQ(img.pixelColor(lo.x(), y), kFace);
    EXPECT_EQ(img.pixelColor(hi.x(), y), kFace);
    EXPECT_EQ(img.pixelColor(hi.x() + 1, y), c.second);
    EXPECT_EQ(img.pixelColor(lo.x() - c.glub - 1, y), kBackground);
    EXPECT_EQ(img.pixelColor(hi.x() + c.glub + 1, y), kBackground);
    // Above the top-left corner only the up-left pass reaches, and below the bottom-right only the
    // down-right pass.
    EXPECT_EQ(img.pixelColor(lo.x(), lo.y() - 1), c.first);
    EXPECT_EQ(img.pixelColor(hi.x(), hi.y() + 1), c.second);
  }
}

// Lowered puts the shadow up-left and the highlight down-right, raised swaps them, and normal uses
// the highlight for both passes.
INSTANTIATE_TEST_SUITE_P(Styles, Label3DRelief,
                         ::testing::Values(ReliefCase{lsLowered, 1, kShadow, kHighlight},
                                           ReliefCase{lsNormal, 1, kHighlight, kHighlight},
                                           ReliefCase{lsRaised, 1, kHighlight, kShadow},
                                           ReliefCase{lsRaised, 2, kHighlight, kShadow},
                                           ReliefCase{lsLowered, 4, kShadow, kHighlight}),
                         ReliefCaseName);

TEST(Label3D, DepthZeroLooksLikeAPlainLabel) {
  for (TLabel3DStyle style : {lsLowered, lsNormal, lsRaised}) {
    LabelSpec s;
    s.style = style;
    s.glub = 0;
    const QImage img = Render(s);
    // At depth zero no relief colour may appear, and every pixel is either face or background.
    EXPECT_TRUE(Mask(img, kShadow).empty());
    EXPECT_TRUE(Mask(img, kHighlight).empty());
    EXPECT_EQ(Mask(img, kFace).size() + Mask(img, kBackground).size(),
              static_cast<size_t>(img.width() * img.height()));
  }
}

TEST(Label3D, DisabledDrawsTheCaptionOnceInGrayTextAtHome) {
  LabelSpec s;
  s.style = lsRaised;
  s.glub = 2;
  s.enabled = false;
  const QImage img = Render(s);
  // Disabled means a single grey pass exactly on the home pixels, with no shadow or highlight,
  // even at depth 2.
  const auto grey = Mask(img, kGrayText);
  EXPECT_EQ(grey, HomeMask(s));
  EXPECT_EQ(grey.size() + Mask(img, kBackground).size(),
            static_cast<size_t>(img.width() * img.height()));
}

TEST(Label3D, AlignmentShiftsAllPassesAlike) {
  for (Qt::Alignment a : {Qt::AlignRight, Qt::AlignHCenter}) {
    LabelSpec s;
    s.caption = "I";
    s.alignment = a;
    s.style = lsRaised;
    const auto home = HomeMask(s);
    const auto [lo, hi] = Bounds(home);
    if (a == Qt::AlignRight) {
      // Right alignment must put the left edge past the middle and the right edge within 8 pixels
      // of the label's edge.
      EXPECT_GT(lo.x(), s.size.width() / 2);
      EXPECT_GE(hi.x(), s.size.width() - 8);
    } else {
      EXPECT_NEAR((lo.x() + hi.x()) / 2.0, s.size.width() / 2.0, 3.0);
    }
    // Top of the rectangle whatever the label's vertical alignment says.
    EXPECT_LT(lo.y(), 20);
    // Each alignment is checked with the raised relief of depth 1: highlight up-left, shadow
    // down-right.
    ExpectRelief(Render(s), home, 1, kHighlight, kShadow);
  }
}

TEST(Label3D, LongCaptionWrapsAtWordsInEveryPass) {
  LabelSpec s;
  s.caption = "I I I";
  // 26 pixels leave room for one word a line, so "I I I" must break into three lines even though
  // wordWrap() reports false.
  s.size = QSize(26, 160);
  s.style = lsLowered;
  ASSERT_FALSE(MakeLabel(s)->wordWrap());
  const auto home = HomeMask(s);
  std::set<int> rows;
  for (auto [x, y] : home) rows.insert(y);
  // Three lines: three bands of rows with gaps between them.
  int bands = 0;
  // previous starts far below any row, so the first row always opens a band. For example, rows
  // 10–40, 55–85 and 100–130 count as 3 bands.
  int previous = -10;
  for (int y : rows) {
    if (y != previous + 1) ++bands;
    previous = y;
  }
  EXPECT_EQ(bands, 3);
  ExpectRelief(Render(s), home, 1, kShadow, kHighlight);
}

TEST(Label3D, AmpersandIsAMnemonicOnlyWithShowAccelChar) {
  LabelSpec plain;
  const auto plainHome = HomeMask(plain);
  const int plainBottom = Bounds(plainHome).second.y();

  // On: "&I" underlines the I (in every pass), "&&" is one literal "&".
  LabelSpec accel;
  accel.caption = " &I";
  const auto accelHome = HomeMask(accel);
  int below = 0;
  // Each pixel of " &I" lies either below the plain caption's bottom, which is the underline, or
  // on the plain caption's pixels, so the "&" itself is never drawn.
  for (auto p : accelHome) {
    if (p.second > plainBottom)
      ++below;
    else
      EXPECT_TRUE(plainHome.count(p));
  }
  EXPECT_GT(below, 5);
  ExpectRelief(Render(accel), accelHome, 1, kShadow, kHighlight);

  LabelSpec doubled;
  doubled.caption = "&&";
  LabelSpec literal;
  literal.caption = "&";
  literal.show_accel_char = false;
  // "&&" with mnemonics on must draw exactly what a single "&" draws with them off.
  EXPECT_EQ(Render(doubled), Render(literal));

  // Off: the "&" is drawn and nothing is underlined.
  LabelSpec off = accel;
  off.show_accel_char = false;
  const auto offHome = HomeMask(off);
  // With mnemonics off the "&" is drawn, which pushes the caption more than 10 pixels further
  // right, and nothing reaches below the plain bottom.
  EXPECT_GT(Bounds(offHome).second.x(), Bounds(plainHome).second.x() + 10);
  EXPECT_LE(Bounds(offHome).second.y(), plainBottom);
  ExpectRelief(Render(off), offHome, 1, kShadow, kHighlight);
}

TEST(Label3D, TransparentLabelDrawsOnlyTheCaption) {
  // This colour differs from all the others, so the parent showing through is unambiguous.
  const QColor under(30, 140, 90);
  QWidget parent;
  parent.resize(120, 80);
  parent.setAutoFillBackground(true);
  QPalette pp = parent.palette();
  pp.setColor(QPalette::Window, under);
  parent.setPalette(pp);
  LabelSpec s;
  auto label = MakeLabel(s);
  label->setParent(&parent);
  label->move(0, 0);
  label->SetTransparent(true);
  const QImage img = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The corner (110, 70) is outside the caption: it shows the parent's colour while the label is
  // transparent and the label's background once it is opaque again.
  EXPECT_EQ(img.pixelColor(110, 70), under);
  EXPECT_TRUE(Mask(img, kBackground).empty());
  const auto home = HomeMask(s);
  // The face pixels still fall exactly on the home mask, and both relief passes are still drawn.
  EXPECT_EQ(Mask(img, kFace), home);
  EXPECT_FALSE(Mask(img, kShadow).empty());
  EXPECT_FALSE(Mask(img, kHighlight).empty());

  label->SetTransparent(false);
  const QImage opaque = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(opaque.pixelColor(110, 70), kBackground);
}

namespace {

class PaintCounter : public QObject {
 public:
  int paints = 0;
  // The filter only counts paint events and returns false, so every paint still reaches the label.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace

TEST(Label3D, SettingTheSameValueRepaints) {
  LabelSpec s;
  auto label = MakeLabel(s);
  label->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(label.get()));
  PaintCounter counter;
  // The filter is installed after the window is exposed, so the paints of the first show are not
  // counted.
  label->installEventFilter(&counter);

  // Setting an unchanged style or depth must still repaint. The wait of up to 10 s only guards
  // against a hang.
  label->SetStyle(label->Style());
  EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 10000));

  counter.paints = 0;
  label->SetGlub(label->Glub());
  EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 10000));
}
