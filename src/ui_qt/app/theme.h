#pragma once
// The one look of every window, page and dialog: the colour table, a few layout constants and the
// application style sheet, which draws widgets by their type and by the object names pages give
// them. A page may add a sheet of its own for names of its own; Qt lets a widget's own sheet win.
#include <array>
#include <string_view>

class QString;
class QWidget;
class QVariant;

namespace tessaly::theme {

struct ColorEntry {
  std::string_view key;
  const char* value;  // "#RRGGBB"
};

// The theme's colours by key ("primary", "text", ...). at() of an unknown key throws
// std::out_of_range, as a map does.
class ColorTable {
 public:
  static constexpr std::array<ColorEntry, 16> entries{{
      {"primary", "#163E98"},      {"primary_hover", "#0F57B8"}, {"primary_pressed", "#0C4795"},
      {"primary_soft", "#E8F0FF"}, {"navy", "#163E98"},          {"nav_text", "#DCE8FF"},
      {"nav_active", "#FFFFFF"},   {"warning", "#F4A72C"},       {"text", "#17202E"},
      {"muted", "#68758B"},        {"border", "#C8D5E5"},        {"divider", "#C2D0E0"},
      {"background", "#E4ECF6"},   {"surface", "#FFFFFF"},       {"success", "#2DBB7D"},
      {"danger", "#EF4E4E"},
  }};

  const char* at(std::string_view key) const;
  bool contains(std::string_view key) const;
};

inline constexpr ColorTable COLORS{};

// The sidebar's background, a style-sheet expression: a vertical gradient from #163E98 to #0F57B8.
QString sidebar_gradient();

inline constexpr int TOP_BAR_HEIGHT = 48;
inline constexpr int STATUS_BAR_HEIGHT = 42;
inline constexpr int PAGE_TITLE_WEIGHT = 500;
inline constexpr int FORM_CONTROL_HEIGHT = 30;
inline constexpr char WINDOW_BORDER_COLOR[] = "#AEBBCD";

// The style sheet installed once on the whole application at start.
QString application_stylesheet();

// Sets a dynamic property that a style-sheet selector reads (state, selected, current, ...) and
// styles the widget anew at once; Qt would otherwise keep the look of the old value.
void set_style_property(QWidget* widget, const char* name, const QVariant& value);
// Un-polishes and polishes the widget so that its style sheet rules are matched again (after a
// change of object name or of a dynamic property).
void repolish(QWidget* widget);

}  // namespace tessaly::theme
