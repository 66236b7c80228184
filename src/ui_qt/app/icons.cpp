/*
 * Turns logical names into icons that are painted from font outlines, so they stay sharp at each
 * size. glyph_for chooses the set and finds the code point in the cached name table; icon() turns
 * that into a glyph index and hands it with the font to a GlyphIconEngine, which does the scaling
 * when it paints. The override of the resource folder and the font cache share one mutex. A
 * missing file or glyph leads to an empty result rather than an exception. The two pictures come
 * from the same folder but are loaded anew on each call.
 */
#include "ui_qt/app/icons.h"

#include <QCoreApplication>
#include <QDir>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "engine/base/numbers.h"

namespace tessaly::icons {

namespace {

// Logical names drawn from the Phosphor light set, with their glyph names there.
constexpr std::pair<const char*, const char*> PHOSPHOR_TABLE[] = {
    {"file-circle-check", "file-search-light"},
    {"file-lines", "file-text-light"},
    {"shield-halved", "shield-check-light"},
    {"broom", "paint-brush-household-light"},
    {"clock-rotate-left", "clock-counter-clockwise-light"},
    {"circle-question", "question-light"},
    {"gear", "gear-light"},
    {"minus", "minus-light"},
    {"square", "square-light"},
    {"xmark", "x-light"},
    {"chevron-right", "caret-right-light"},
    {"chevron-left", "caret-left-light"},
    {"chevron-down", "caret-down-light"},
    {"chevron-up", "caret-up-light"},
    {"user", "user-light"},
    {"building", "buildings-light"},
    {"list-ol", "list-numbers-light"},
    {"table-cells-large", "table-light"},
    {"window-maximize", "browser-light"},
    {"image", "image-light"},
    {"list", "list-bullets-light"},
    {"folder-open", "folder-open-light"},
    {"trash-can", "trash-light"},
    {"floppy-disk", "floppy-disk-light"},
    {"eye", "eye-light"},
    {"circle-info", "info-light"},
    {"lightbulb", "lightbulb-light"},
    {"play", "play-light"},
    {"download", "download-simple-light"},
    {"filter", "funnel-light"},
    {"circle-xmark", "x-circle-light"},
    {"triangle-exclamation", "warning-light"},
    {"circle-check", "check-circle-light"},
    {"check", "check-light"},
    {"copy", "copy-light"},
    {"quote-left", "quotes-light"},
    {"location-dot", "map-pin-light"},
    {"headset", "headset-light"},
    {"chat", "chat-circle-dots-light"},
    {"edit", "pencil-simple-light"},
    {"envelope", "envelope-simple-light"},
    {"calendar", "calendar-blank-light"},
    {"book", "book-open-light"},
    {"paper-plane", "paper-plane-tilt-light"},
    {"arrow-square-out", "arrow-square-out-light"},
};

constexpr char PHOSPHOR_FONT[] = "Phosphor-Light.ttf";
constexpr char FONT_AWESOME_FONT[] = "fa-solid-900.ttf";
constexpr char CODE_POINT_TABLE[] = "icon_codepoints.tsv";

// A glyph's em square relative to the icon's side. Phosphor draws inside a padded em square;
// Font Awesome fills its em square, so it is drawn a little smaller to look the same size.
double em_scale(IconSet set) { return set == IconSet::PhosphorLight ? 1.0 : 0.875; }

// The fonts and the name table of one resource folder, loaded on first use.
struct IconFonts {
  QRawFont phosphor;
  QRawFont font_awesome;
  // The set is part of the key, so the same glyph name can stand in both sets with different code
  // points.
  std::map<std::pair<IconSet, QString>, char32_t> code_points;

  const QRawFont& font(IconSet set) const { return set == IconSet::PhosphorLight ? phosphor : font_awesome; }
};

// The size of 64 pixels is provisional, as the engine sets its own before drawing. A file that
// cannot be opened gives an invalid font, which glyph_for checks for.
QRawFont load_font(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QRawFont(file.readAll(), 64);
}

// Each line holds a set, a glyph name and a hexadecimal code point, separated by tabs:
// "phosphor-light", "gear-light" and "41" would give 65. Blank lines, comments, unknown sets and
// lines without exactly three fields are skipped, and of duplicates the first one stays. A missing
// file gives an empty table.
std::map<std::pair<IconSet, QString>, char32_t> load_table(const QString& path) {
  std::map<std::pair<IconSet, QString>, char32_t> table;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return table;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const QStringList fields = line.split(u'\t');
    if (fields.size() != 3) continue;
    IconSet set;
    if (fields[0] == u"phosphor-light") {
      set = IconSet::PhosphorLight;
    } else if (fields[0] == u"fa-solid") {
      set = IconSet::FontAwesomeSolid;
    } else {
      continue;
    }
    bool ok = false;
    const uint code = fields[2].toUInt(&ok, 16);
    // Zero is refused, and so is anything above 0x10FFFF, the last Unicode code point.
    if (ok && code > 0 && code <= 0x10FFFF) table.emplace(std::pair{set, fields[1]}, static_cast<char32_t>(code));
  }
  return table;
}

QMutex& state_mutex() {
  static QMutex mutex;
  return mutex;
}

// Callers hold state_mutex while they use the reference. An empty text means the default folder.
QString& resource_directory_override() {
  static QString folder;
  return folder;
}

QString resource_folder() {
  QString folder;
  {
    QMutexLocker lock(&state_mutex());
    folder = resource_directory_override();
  }
  if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath() + QStringLiteral("/ui_qt/resources");
  // A relative override is resolved against the current directory at this moment; the absolute
  // result serves as the cache key in fonts().
  return QFileInfo(folder).absoluteFilePath();
}

// The fonts of the current resource folder. Icons are made on the GUI thread; the lock only
// keeps a stray call from elsewhere from corrupting the cache.
std::shared_ptr<const IconFonts> fonts() {
  static std::map<QString, std::shared_ptr<const IconFonts>> by_folder;
  // This must come before the lock below: resource_folder() takes the same mutex, which is not
  // recursive, and would deadlock.
  const QString folder = resource_folder();
  QMutexLocker lock(&state_mutex());
  auto found = by_folder.find(folder);
  if (found != by_folder.end()) return found->second;
  auto loaded = std::make_shared<IconFonts>();
  const QDir dir(folder);
  loaded->phosphor = load_font(dir.filePath(QLatin1String(PHOSPHOR_FONT)));
  loaded->font_awesome = load_font(dir.filePath(QLatin1String(FONT_AWESOME_FONT)));
  loaded->code_points = load_table(dir.filePath(QLatin1String(CODE_POINT_TABLE)));
  // A folder is read once, even when its files were missing, so files added or changed later are
  // not noticed while the program runs.
  by_folder.emplace(folder, loaded);
  return loaded;
}

// Paints one glyph outline, centred and fitted into the requested square, in one colour; a
// disabled control's icon is the same colour, faded, so that it reads as unavailable.
class GlyphIconEngine final : public QIconEngine {
 public:
  GlyphIconEngine(QRawFont font, quint32 glyph_index, double scale, QColor colour)
      : font_(std::move(font)), glyph_index_(glyph_index), scale_(scale), colour_(colour) {}

  // Works from the shorter side: a 20 by 16 rectangle gives 16, so a Phosphor glyph gets a 16
  // pixel em square and a Font Awesome glyph 16 * 0.875 = 14. The copy of the font takes the size,
  // leaving font_ unchanged. An outline without area, such as a blank glyph's, is left out, which
  // also keeps the fit below from dividing by zero.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const double side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    QRawFont sized = font_;
    sized.setPixelSize(side * scale_);
    QPainterPath path = sized.pathForGlyph(glyph_index_);
    const QRectF bounds = path.boundingRect();
    if (bounds.isEmpty()) return;
    // A glyph wider or taller than the square (a few Font Awesome glyphs are) is shrunk to fit.
    const double fit = std::min(1.0, side / std::max(bounds.width(), bounds.height()));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The steps act on the outline in reverse order: its centre moves to the origin, it is scaled
    // there, and then it moves to the middle of the rectangle. Another order would shift a
    // shrunken glyph off centre.
    painter->translate(QRectF(rect).center());
    painter->scale(fit, fit);
    painter->translate(-bounds.center());
    QColor colour = colour_;
    // The fading multiplies the colour's own alpha, so 0.5 becomes 0.2.
    if (mode == QIcon::Disabled) colour.setAlphaF(colour.alphaF() * DISABLED_OPACITY);
    painter->fillPath(path, colour);
    painter->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  // Qt passes the size in device pixels already, with the scale that the pixmap stands for.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    if (size.isEmpty()) return {};
    QPixmap out(size);
    // A new pixmap has undefined contents, so it is cleared before the glyph is drawn.
    out.fill(Qt::transparent);
    {
      QPainter painter(&out);
      paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    }
    // The ratio is set only after painting, so that the painter works in device pixels. A 32 by 32
    // pixmap with scale 2 is filled completely and then stands for 16 by 16.
    out.setDevicePixelRatio(scale);
    return out;
  }

  QIconEngine* clone() const override { return new GlyphIconEngine(font_, glyph_index_, scale_, colour_); }
  QString key() const override { return QStringLiteral("tessaly-glyph"); }
  // icon() creates an engine only after it has found a glyph.
  bool isNull() override { return false; }

 private:
  static constexpr double DISABLED_OPACITY = 0.4;

  QRawFont font_;
  quint32 glyph_index_;
  double scale_;
  QColor colour_;
};

}  // namespace

// Starts from the assumption that the name is a Font Awesome one and lets the table overrule it:
// "gear" becomes "gear-light" in the Phosphor set, while a name outside the table is looked up
// unchanged. A table name whose Phosphor glyph is missing does not fall back to Font Awesome.
std::optional<Glyph> glyph_for(const QString& name) {
  Glyph glyph{IconSet::FontAwesomeSolid, name, 0};
  for (const auto& [logical, phosphor] : PHOSPHOR_TABLE) {
    if (name == QLatin1String(logical)) {
      glyph.set = IconSet::PhosphorLight;
      glyph.glyph_name = QString::fromLatin1(phosphor);
      break;
    }
  }
  const std::shared_ptr<const IconFonts> loaded = fonts();
  const auto code = loaded->code_points.find({glyph.set, glyph.glyph_name});
  if (code == loaded->code_points.end()) return std::nullopt;
  const QRawFont& font = loaded->font(glyph.set);
  // The name table and the font are separate files, so a listed code point may still be absent
  // from the font.
  if (!font.isValid() || !font.supportsCharacter(static_cast<uint>(code->second))) return std::nullopt;
  glyph.code_point = code->second;
  return glyph;
}

QIcon icon(const QString& name, const QString& colour) {
  const std::optional<Glyph> glyph = glyph_for(name);
  if (!glyph) return {};
  const QRawFont font = fonts()->font(glyph->set);
  const char32_t code_point = glyph->code_point;
  const QList<quint32> indexes = font.glyphIndexesForString(QString::fromUcs4(&code_point, 1));
  // Index 0 is the font's placeholder for a missing character, which must not be shown as an icon.
  if (indexes.size() != 1 || indexes.front() == 0) return {};
  QColor fill = QColor::fromString(colour);
  if (!fill.isValid()) fill = QColor::fromString(QLatin1String(DEFAULT_ICON_COLOR));
  // The QIcon takes ownership of the engine.
  return QIcon(new GlyphIconEngine(font, indexes.front(), em_scale(glyph->set), fill));
}

QString resource_path(const QString& file_name) { return QDir(resource_folder()).filePath(file_name); }

// Icons made earlier keep their own copy of the font and do not change; later lookups use the new
// folder.
void set_resource_directory(const QString& folder) {
  QMutexLocker lock(&state_mutex());
  resource_directory_override() = folder;
}

QIcon application_icon() {
  QPixmap picture;
  if (!picture.load(resource_path(QStringLiteral("app.png")))) return {};
  return QIcon(picture);
}

// Cuts a square from the logo by fixed proportions. For a 1000 by 800 picture the side is 800 *
// 0.56 = 448, taken from x = 220 and y = 104. The offsets and the side add up to at most 0.78 of
// the width and 0.69 of the height, which keeps the cut inside the picture.
QPixmap brand_seal_pixmap(int size) {
  if (size <= 0) return {};
  QImage source;
  if (!source.load(resource_path(QStringLiteral("brand_logo.png")))) return {};
  const auto whole = [](double value) { return static_cast<int>(numbers::round_half_even(value)); };
  const int side = whole(std::min(source.width(), source.height()) * 0.56);
  if (side <= 0) return {};
  const QImage square = source.copy(whole(source.width() * 0.22), whole(source.height() * 0.13), side, side);
  const QImage scaled =
      square.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);

  QPixmap seal(size, size);
  seal.fill(Qt::transparent);
  QPainter painter(&seal);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.setPen(Qt::NoPen);
  // The picture is the brush of the inscribed ellipse: an antialiased edge, nothing outside it.
  painter.setBrush(QBrush(scaled));
  // The brush pattern starts at the pixmap's origin, so the scaled picture and the ellipse line up
  // without an offset.
  painter.drawEllipse(QRectF(0, 0, size, size));
  painter.end();
  return seal;
}

}  // namespace tessaly::icons
