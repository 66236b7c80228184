/*
 * Checks the icon functions by the pixels they deliver: a name is resolved to a glyph, drawn into
 * a pixmap, converted to plain ARGB and then judged by opacity and colour. The resource folder is
 * state shared by the whole program; the test main points it at the source tree, and tests that
 * need another folder redirect it through a guard object that points it back. The seal tests paint
 * their own source image in colours that tell inside from outside, while the closing test only
 * draws a sheet to look at.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"
#include "ui_qt/app/icons.h"

namespace icons = tessaly::icons;
using icons::IconSet;

namespace {

// Points the resource folder elsewhere for one test and back to the source tree afterwards.
class ResourceFolder {
 public:
  explicit ResourceFolder(const QString& folder) { icons::set_resource_directory(folder); }
  // Goes back to the source tree, not to the folder set before, so two of these must not be
  // nested.
  ~ResourceFolder() { icons::set_resource_directory(tessaly::testing::source_resource_directory()); }
};

// ARGB32 keeps colour apart from alpha, so a faded pixel can be compared with the full colour:
// white at alpha 102 reads 255 per channel here, where a premultiplied format stores 102.
QImage straight(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

// The glyph's ink in whole pixels: the sum of its coverage.
double ink(const QImage& image) {
  // Partly covered pixels count by their share: two opaque pixels and one of alpha 51 make 2.2.
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y)) / 255.0;
  return sum;
}

struct NamedIcon {
  const char* name;
  // The set the name is expected to resolve to, compared with what glyph_for answers.
  IconSet set;
};

// Every icon name the program uses: the Phosphor table and the Font Awesome names.
const NamedIcon PROGRAM_ICONS[] = {
    {"file-circle-check", IconSet::PhosphorLight},
    {"file-lines", IconSet::PhosphorLight},
    {"shield-halved", IconSet::PhosphorLight},
    {"broom", IconSet::PhosphorLight},
    {"clock-rotate-left", IconSet::PhosphorLight},
    {"circle-question", IconSet::PhosphorLight},
    {"gear", IconSet::PhosphorLight},
    {"minus", IconSet::PhosphorLight},
    {"square", IconSet::PhosphorLight},
    {"xmark", IconSet::PhosphorLight},
    {"chevron-right", IconSet::PhosphorLight},
    {"chevron-left", IconSet::PhosphorLight},
    {"chevron-down", IconSet::PhosphorLight},
    {"chevron-up", IconSet::PhosphorLight},
    {"user", IconSet::PhosphorLight},
    {"building", IconSet::PhosphorLight},
    {"list-ol", IconSet::PhosphorLight},
    {"table-cells-large", IconSet::PhosphorLight},
    {"window-maximize", IconSet::PhosphorLight},
    {"image", IconSet::PhosphorLight},
    {"list", IconSet::PhosphorLight},
    {"folder-open", IconSet::PhosphorLight},
    {"trash-can", IconSet::PhosphorLight},
    {"floppy-disk", IconSet::PhosphorLight},
    {"eye", IconSet::PhosphorLight},
    {"circle-info", IconSet::PhosphorLight},
    {"lightbulb", IconSet::PhosphorLight},
    {"play", IconSet::PhosphorLight},
    {"download", IconSet::PhosphorLight},
    {"filter", IconSet::PhosphorLight},
    {"circle-xmark", IconSet::PhosphorLight},
    {"triangle-exclamation", IconSet::PhosphorLight},
    {"circle-check", IconSet::PhosphorLight},
    {"check", IconSet::PhosphorLight},
    {"copy", IconSet::PhosphorLight},
    {"quote-left", IconSet::PhosphorLight},
    {"location-dot", IconSet::PhosphorLight},
    {"headset", IconSet::PhosphorLight},
    {"chat", IconSet::PhosphorLight},
    {"edit", IconSet::PhosphorLight},
    {"envelope", IconSet::PhosphorLight},
    {"calendar", IconSet::PhosphorLight},
    {"book", IconSet::PhosphorLight},
    {"paper-plane", IconSet::PhosphorLight},
    {"arrow-square-out", IconSet::PhosphorLight},
    {"file-word", IconSet::FontAwesomeSolid},
    {"plus", IconSet::FontAwesomeSolid},
    {"arrow-left", IconSet::FontAwesomeSolid},
    {"sliders", IconSet::FontAwesomeSolid},
    {"align-left", IconSet::FontAwesomeSolid},
    {"comment-dots", IconSet::FontAwesomeSolid},
    {"eye-slash", IconSet::FontAwesomeSolid},
    {"text-height", IconSet::FontAwesomeSolid},
    {"link", IconSet::FontAwesomeSolid},
    {"trash", IconSet::FontAwesomeSolid},
};

TEST(Icons, EveryProgramNameDrawsAVisibleGlyphFromItsSet) {
  for (const NamedIcon& named : PROGRAM_ICONS) {
    // Names the icon in each failure message; the ASSERTs below end the whole test, not just this
    // round.
    SCOPED_TRACE(named.name);
    const std::optional<icons::Glyph> glyph = icons::glyph_for(QString::fromLatin1(named.name));
    ASSERT_TRUE(glyph.has_value());
    EXPECT_EQ(glyph->set, named.set);
    // Font Awesome names are used as they are, while Phosphor icons go by a logical name that is
    // mapped to a glyph name of the light style.
    if (named.set == IconSet::FontAwesomeSolid) {
      EXPECT_EQ(glyph->glyph_name, QString::fromLatin1(named.name));
    } else {
      EXPECT_TRUE(glyph->glyph_name.endsWith(QStringLiteral("-light")));
    }

    const QIcon drawn = icons::icon(QString::fromLatin1(named.name));
    ASSERT_FALSE(drawn.isNull());
    const QImage image = straight(drawn.pixmap(32, 32));
    ASSERT_EQ(image.size(), QSize(32, 32));
    // Rules out a blank picture: the 32 x 32 square has 1024 pixels, and more than 10 pixels'
    // worth of ink is required.
    EXPECT_GT(ink(image), 10);
    // The glyph stays inside the square: the outermost ring of pixels is (nearly) empty.
    int edge = 0;
    for (int i = 0; i < 32; ++i) {
      edge += qAlpha(image.pixel(i, 0)) > 200 ? 1 : 0;
      edge += qAlpha(image.pixel(i, 31)) > 200 ? 1 : 0;
    }
    // The count covers the top and bottom rows, 64 pixels together. A glyph may touch them in up
    // to 31 strongly opaque pixels, but one row filled from side to side already fails.
    EXPECT_LT(edge, 32);
  }
}

// The two names are close but must resolve through different sets, so a lookup that took one for
// the other would show here.
TEST(Icons, TrashCanIsPhosphorAndTrashIsFontAwesome) {
  const auto trash_can = icons::glyph_for(QStringLiteral("trash-can"));
  const auto trash = icons::glyph_for(QStringLiteral("trash"));
  // Both are checked before either is dereferenced below.
  ASSERT_TRUE(trash_can && trash);
  EXPECT_EQ(trash_can->set, IconSet::PhosphorLight);
  EXPECT_EQ(trash_can->glyph_name, QStringLiteral("trash-light"));
  EXPECT_EQ(trash->set, IconSet::FontAwesomeSolid);
  // A light outline and a solid glyph: the solid one covers clearly more pixels.
  const double outline = ink(straight(icons::icon(QStringLiteral("trash-can")).pixmap(48, 48)));
  const double solid = ink(straight(icons::icon(QStringLiteral("trash")).pixmap(48, 48)));
  EXPECT_GT(solid, outline * 2);
}

TEST(Icons, OneColourInEveryModeAndStateFadedWhenDisabled) {
  struct Case {
    QString colour;
    QColor expected;
  };
  const Case cases[] = {
      {QString(), QColor(0x17, 0x38, 0x6F)},  // the default argument is used below for this row
      {QStringLiteral("#EF4E4E"), QColor(0xEF, 0x4E, 0x4E)},
      {QStringLiteral("white"), QColor(Qt::white)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour.toStdString());
    // The row without a colour leaves the argument out, which ties the function's default colour
    // to the expected value of that row.
    const QIcon drawn = c.colour.isEmpty() ? icons::icon(QStringLiteral("gear")) : icons::icon(QStringLiteral("gear"), c.colour);
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
      for (QIcon::State state : {QIcon::Off, QIcon::On}) {
        const QImage image = straight(drawn.pixmap(QSize(40, 40), mode, state));
        // A disabled control's icon is the same colour, faded: its most opaque pixels are at
        // 40 % and none stands out as enabled ink.
        int most_opaque = 0;
        for (int y = 0; y < image.height(); ++y)
          for (int x = 0; x < image.width(); ++x) most_opaque = std::max(most_opaque, qAlpha(image.pixel(x, y)));
        if (mode == QIcon::Disabled) {
          // 102 is 40 % of 255.
          EXPECT_NEAR(most_opaque, 102, 2) << "state " << state;
        } else {
          EXPECT_GE(most_opaque, 250) << "mode " << mode << " state " << state;
        }
        int checked = 0;
        for (int y = 0; y < image.height(); ++y) {
          for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Only the most opaque pixels are compared: with a maximum of 255 those from 253 up.
            // Antialiased edges are left out.
            if (qAlpha(pixel) < most_opaque - 2) continue;
            ++checked;
            // Faded pixels are stored premultiplied: a channel may come back one step off.
            const int tolerance = mode == QIcon::Disabled ? 2 : 0;
            EXPECT_NEAR(qRed(pixel), c.expected.red(), tolerance) << "mode " << mode << " state " << state;
            EXPECT_NEAR(qGreen(pixel), c.expected.green(), tolerance) << "mode " << mode << " state " << state;
            EXPECT_NEAR(qBlue(pixel), c.expected.blue(), tolerance) << "mode " << mode << " state " << state;
          }
        }
        // Shows that the loops above did compare something.
        EXPECT_GT(checked, 0);
      }
    }
  }
}

TEST(Icons, DrawnAtTheSizeAskedForIncludingHighDensity) {
  const QIcon drawn = icons::icon(QStringLiteral("check"));
  for (int side : {12, 16, 24, 64}) {
    const QPixmap pixmap = drawn.pixmap(side, side);
    EXPECT_EQ(pixmap.size(), QSize(side, side)) << side;
    // The ink demanded grows with the size: more than 4 pixels' worth at 12 px, more than 21 at 64
    // px.
    EXPECT_GT(ink(straight(pixmap)), side / 3.0) << side;
  }
  const QPixmap dense = drawn.pixmap(QSize(20, 20), 2.0);
  // The size asked for is in logical pixels, the pixmap's own in device pixels: 20 at a ratio of 2
  // makes 40.
  EXPECT_EQ(dense.size(), QSize(40, 40));
  EXPECT_DOUBLE_EQ(dense.devicePixelRatio(), 2.0);
}

TEST(Icons, UnknownNamesAndMissingFilesGiveEmptyResults) {
  EXPECT_FALSE(icons::glyph_for(QStringLiteral("no-such-icon")).has_value());
  EXPECT_TRUE(icons::icon(QStringLiteral("no-such-icon")).isNull());
  // A Phosphor glyph name is not a logical name: it is looked up, and not found, in Font Awesome.
  EXPECT_TRUE(icons::icon(QStringLiteral("trash-light")).isNull());
  // With the source tree's folder still set both pictures exist, so the empty results further down
  // come from the changed folder alone.
  EXPECT_FALSE(icons::application_icon().isNull());
  EXPECT_FALSE(icons::brand_seal_pixmap(32).isNull());

  tessaly::testing::TempDir empty;
  // Declared after the temporary folder and so destroyed first: the setting is back on the source
  // tree before `empty` goes.
  ResourceFolder folder(QString::fromStdString(empty.path().string()));
  // The path is only put together; that no such file exists in the empty folder does not matter.
  EXPECT_EQ(icons::resource_path(QStringLiteral("app.png")),
            QDir(QString::fromStdString(empty.path().string())).filePath(QStringLiteral("app.png")));
  // One icon from each set, so that both fonts are shown to be missed.
  EXPECT_TRUE(icons::icon(QStringLiteral("gear")).isNull());
  EXPECT_TRUE(icons::icon(QStringLiteral("trash")).isNull());
  // Both pictures were loaded from the source tree a moment ago; one remembered from there would
  // fail here.
  EXPECT_TRUE(icons::application_icon().isNull());
  EXPECT_TRUE(icons::brand_seal_pixmap(32).isNull());
}

TEST(Icons, ApplicationIconComesFromAppPng) {
  const QIcon app = icons::application_icon();
  ASSERT_FALSE(app.isNull());
  const QImage image = straight(app.pixmap(64, 64));
  // The tile's centre is painted; its rounded corner is not.
  EXPECT_EQ(qAlpha(image.pixel(32, 32)), 255);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

// ---- The seal ---------------------------------------------------------------------------------

const QColor OUTSIDE(0, 0, 255);   // never inside the crop
const QColor INSIDE(0, 200, 0);    // the crop
// Only one pixel thick, so a crop that starts a single row or column too late loses it.
const QColor MARK(255, 0, 255);    // the crop's first row and column

// A source of the given size: blue, the crop square green, its first row and column magenta.
// The crop is computed here independently with ties to even.
void write_source(const QString& path, int width, int height, int left, int top, int side) {
  QImage source(width, height, QImage::Format_ARGB32);
  source.fill(OUTSIDE);
  QPainter painter(&source);
  painter.fillRect(left, top, side, side, INSIDE);
  // The marks are painted after the green square, which would otherwise cover them.
  painter.fillRect(left, top, side, 1, MARK);
  painter.fillRect(left, top, 1, side, MARK);
  // Painting has to be finished before the image is saved.
  painter.end();
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_TRUE(source.save(path, "PNG"));
}

// Compares channel by channel and ignores alpha. With the default tolerance (40, 170, 30) is still
// near the green (0, 200, 0), since the channels differ by 40, 30 and 30.
bool near(QRgb pixel, const QColor& colour, int tolerance = 60) {
  const QColor seen(pixel);
  return std::abs(seen.red() - colour.red()) <= tolerance && std::abs(seen.green() - colour.green()) <= tolerance &&
         std::abs(seen.blue() - colour.blue()) <= tolerance;
}

TEST(BrandSeal, ExactSizeTransparentCornersAndTheCropForAnyProportions) {
  struct Case {
    const char* label;
    int width, height;
    int left, top, side;  // round-half-even of 0.22 w, 0.13 h, 0.56 min(w, h)
  };
  // For the wide source 0.22 * 900 = 198, 0.13 * 300 = 39 and 0.56 * 300 = 168: the side follows
  // the shorter edge, the offsets each their own.
  const Case cases[] = {
      {"square", 400, 400, 88, 52, 224},
      {"wide", 900, 300, 198, 39, 168},
      {"tall", 300, 900, 66, 117, 168},
      // 0.22 * 75 = 16.5 and 0.13 * 50 = 6.5 round to the even 16 and 6.
      {"ties", 75, 50, 16, 6, 28},
  };
  tessaly::testing::TempDir dir;
  const QString folder_path = QString::fromStdString(dir.path().string());
  ResourceFolder folder(folder_path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each round overwrites the one file the seal is drawn from, so it has to be written before
    // the seal is asked for.
    write_source(QDir(folder_path).filePath(QStringLiteral("brand_logo.png")), c.width, c.height, c.left, c.top, c.side);
    // An even, an odd and a larger size, then the crop's own side, at which no scaling is needed.
    for (int size : {32, 33, 80, c.side}) {
      SCOPED_TRACE(size);
      const QPixmap seal = icons::brand_seal_pixmap(size);
      ASSERT_EQ(seal.size(), QSize(size, size));
      const QImage image = straight(seal);
      // The fifth point tells a circle from a slightly rounded square: at size 80 a circle that
      // touches the edges crosses the diagonal near 11.7,11.7, so 8,8 has to be transparent.
      for (QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1),
                            QPoint(size / 10, size / 10)}) {
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
      }
      const QRgb centre = image.pixel(size / 2, size / 2);
      EXPECT_EQ(qAlpha(centre), 255);
      EXPECT_TRUE(near(centre, INSIDE));
      // Nothing from outside the crop shows anywhere in the seal.
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          // Fainter pixels belong to the soft rim, where the colour says little.
          if (qAlpha(image.pixel(x, y)) > 128) {
            // ASSERT stops at the first stray pixel instead of reporting each one. The wide
            // tolerance also catches blue that scaling has mixed with its neighbours.
            ASSERT_FALSE(near(image.pixel(x, y), OUTSIDE, 100)) << x << "," << y;
          }
        }
      }
    }
    if (c.side == 28) {
      // Unscaled: the seal's top and left edges are the crop's first row and column.
      const QImage image = straight(icons::brand_seal_pixmap(28));
      // Taken at the middle of each edge, where a round seal reaches the border. An offset rounded
      // up to 17 or 7 would cut the magenta line away, so this also checks the rounding of ties.
      EXPECT_TRUE(near(image.pixel(14, 0), MARK, 90));
      EXPECT_TRUE(near(image.pixel(0, 14), MARK, 90));
      // Two rows further in the line has ended, as it must when nothing is enlarged.
      EXPECT_TRUE(near(image.pixel(14, 2), INSIDE));
    }
  }
  // The last source image is still readable here, so the size alone makes these results empty.
  EXPECT_TRUE(icons::brand_seal_pixmap(0).isNull());
  EXPECT_TRUE(icons::brand_seal_pixmap(-5).isNull());
}

TEST(BrandSeal, AnUnreadableImageGivesAnEmptyPixmap) {
  tessaly::testing::TempDir dir;
  const QString folder_path = QString::fromStdString(dir.path().string());
  QFile broken(QDir(folder_path).filePath(QStringLiteral("brand_logo.png")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a picture");
  // Closing writes out what QFile still buffers, so the file holds its text when the seal is asked
  // for.
  broken.close();
  ResourceFolder folder(folder_path);
  EXPECT_TRUE(icons::brand_seal_pixmap(32).isNull());
}

TEST(Icons, SampleSheetScreenshot) {
  QWidget sheet;
  sheet.setStyleSheet(QStringLiteral("background: white;"));
  auto* rows = new QVBoxLayout(&sheet);
  const QString colours[] = {QStringLiteral("#17386F"), QStringLiteral("#163E98"), QStringLiteral("#EF4E4E")};
  int index = 0;
  // Has no parent yet; adding it to `rows` hands the row and its labels to the sheet, which
  // deletes them at the end.
  auto* row = new QHBoxLayout;
  for (const NamedIcon& named : PROGRAM_ICONS) {
    auto* cell = new QLabel;
    // The index is still that of this icon, since it is raised only below; the three colours take
    // turns.
    cell->setPixmap(icons::icon(QString::fromLatin1(named.name), colours[index % 3]).pixmap(28, 28));
    cell->setToolTip(QString::fromLatin1(named.name));
    row->addWidget(cell);
    // The 55 names give three full rows of 14, and 13 icons remain for the last row.
    if (++index % 14 == 0) {
      rows->addLayout(row);
      row = new QHBoxLayout;
    }
  }
  // Without this the last, partly filled row would not be attached to the sheet and would be
  // missing from the picture.
  rows->addLayout(row);
  auto* images = new QHBoxLayout;
  auto* app = new QLabel;
  app->setPixmap(icons::application_icon().pixmap(64, 64));
  auto* seal = new QLabel;
  seal->setPixmap(icons::brand_seal_pixmap(64));
  auto* small_seal = new QLabel;
  small_seal->setPixmap(icons::brand_seal_pixmap(32));
  images->addWidget(app);
  images->addWidget(seal);
  images->addWidget(small_seal);
  // Takes up the spare width, so the three pictures stay together on the left.
  images->addStretch();
  rows->addLayout(images);
  // The sheet is never shown, so it needs a size of its own; save_screenshot then lays it out.
  sheet.resize(520, 300);
  EXPECT_FALSE(tessaly::testing::save_screenshot(&sheet, QStringLiteral("icon_sheet")).isEmpty());
}

}  // namespace
