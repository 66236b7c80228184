#pragma once
// Icons by logical name, drawn one glyph at a time from two icon fonts that ship in the
// resource folder (Phosphor light and Font Awesome 6 solid), and the program's two images.
#include <QString>
#include <optional>

class QIcon;
class QPixmap;

namespace tessaly::icons {

inline constexpr char DEFAULT_ICON_COLOR[] = "#17386F";

enum class IconSet { PhosphorLight, FontAwesomeSolid };

// Where a logical name is drawn from: its set, the glyph's name in that set and its code point.
struct Glyph {
  IconSet set;
  QString glyph_name;
  char32_t code_point;
};

// The glyph of a logical name: a name of the Phosphor table gives its Phosphor light glyph, any
// other name the Font Awesome 6 solid glyph of the same name. None when the name, its font file
// or the glyph in the font is missing.
std::optional<Glyph> glyph_for(const QString& name);

// An icon of the glyph of `name` in one colour (a colour text, the same in every state and
// mode; faded to 40 % in the disabled mode), drawn at whatever size it is asked for. An empty icon when glyph_for finds nothing.
QIcon icon(const QString& name, const QString& colour = QString::fromLatin1(DEFAULT_ICON_COLOR));

// The resource folder joined with the file name; the file need not exist. The folder is
// ui_qt/resources beside the program unless set_resource_directory chose another.
QString resource_path(const QString& file_name);
// Points resource_path at another folder (tests do); an empty folder restores the default.
void set_resource_directory(const QString& folder);

// The icon of "app.png"; an empty icon when the file cannot be loaded.
QIcon application_icon();

// A round seal cut from "brand_logo.png", exactly size by size pixels, transparent outside the
// inscribed circle; an empty pixmap when the image cannot be loaded or the size is not positive.
QPixmap brand_seal_pixmap(int size);

}  // namespace tessaly::icons
