#pragma once
// Lifts the leading items of a scrolling page (its title block) into a header that stays in
// place while the rest of the page scrolls.
#include <QMargins>

class QLayout;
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

}  // namespace tessaly::fixed_page_header
