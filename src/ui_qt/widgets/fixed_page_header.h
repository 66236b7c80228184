#pragma once
// Lifts the leading items of a scrolling page (its title block) into a header that stays in
// place while the rest of the page scrolls.
#include <QMargins>
#include <QString>

class QFrame;
class QLabel;
class QLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace tessaly::fixed_page_header {

// Moves the first item_count items of content_layout, in order, into a new header widget (child
// of parent, object name "fixedPageHeader", a vertical layout with the given margins and
// spacing) and returns it. Widgets move into the header, nested layouts move as nested layouts,
// and spacers or stretches are dropped but still count. A count of 0 or less moves nothing; a
// count beyond the layout's items moves them all. The caller puts the header above its scroll
// area and lowers the content layout's top margin.
QWidget* take_fixed_header(QLayout* content_layout, int item_count, QWidget* parent, const QMargins& margins,
                           int spacing = 8);

// A stage view's frame: the page's content on a canvas in a frameless vertical scroll area.
// begin_scrolling_page gives the page a size policy that never holds the window wider than a
// narrow layout allows, and returns the canvas (object name canvas_name; margins 37, 8, 35, 14,
// spacing 10) for the caller to fill; finish_scrolling_page then lifts the first header_items
// into the fixed header above the scroll area.
struct ScrollingPage {
  QVBoxLayout* outer = nullptr;
  QScrollArea* scroll = nullptr;
  QWidget* canvas = nullptr;
  QVBoxLayout* content = nullptr;
};
ScrollingPage begin_scrolling_page(QWidget* page, const QString& canvas_name);
void finish_scrolling_page(const ScrollingPage& frame, QWidget* page, int header_items);

// The parts the stage views are built of: a plain-text label (object name optional), a styled
// card (fixed height when height > 0), and the 25 px breadcrumb "<section> › <current>" whose
// labels are named <prefix>Breadcrumb and <prefix>BreadcrumbCurrent for the view's style sheet.
QLabel* stage_label(const QString& text, const QString& object_name = {}, QWidget* parent = nullptr);
QFrame* stage_card(const QString& object_name, int height = 0);
QWidget* stage_breadcrumb(const QString& section, const QString& current, const QString& prefix);

}  // namespace tessaly::fixed_page_header
