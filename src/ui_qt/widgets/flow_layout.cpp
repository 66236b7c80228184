/*
 * Lays items out left to right and wraps them into rows like words in a paragraph, with optional
 * forced row breaks. arrange does the work for two callers: heightForWidth runs it without moving
 * anything, and setGeometry runs it to place the items, so the height promised and the height used
 * follow the same rules. Breaks are kept as item indexes beside the item list, so both must change
 * together.
 */
#include "ui_qt/widgets/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace tessaly::flow_layout {

FlowLayout::FlowLayout(QWidget* parent, int horizontal_spacing, int vertical_spacing)
    : QLayout(parent), horizontal_spacing_(horizontal_spacing), vertical_spacing_(vertical_spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and a QLayout does not delete them by itself; widgets behind the
// items are not deleted here.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  // A break names the item that opens the row. With a break at 3, taking item 1 moves it to 2;
  // taking item 3 leaves it at 3, where it now applies to the next item.
  for (int& at : breaks_)
    if (at > index) --at;
  return items_.takeAt(index);
}

void FlowLayout::add_row_break() { breaks_.append(static_cast<int>(items_.size())); }

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// Since rows can wrap, the layout needs only the largest least width and the largest least height
// among its items, plus margins.
QSize FlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty() || item->spacerItem()) continue;
    size = size.expandedTo(item->minimumSize());
  }
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
  // All on one row (each forced row break aside): the width the items would like.
  int width = 0, row_width = 0, height = 0, row_height = 0;
  bool first = true;
  for (int i = 0; i < items_.size(); ++i) {
    QLayoutItem* item = items_.at(i);
    // A break counts only once the row holds a visible item, so it adds no empty row.
    if (breaks_.contains(i) && !first) {
      width = std::max(width, row_width);
      height += row_height + vertical_spacing_;
      row_width = row_height = 0;
      first = true;
    }
    if (item->isEmpty()) continue;
    const QSize hint = item->spacerItem() ? QSize(item->spacerItem()->sizeHint().width(), 0) : item->sizeHint();
    row_width += (first ? 0 : horizontal_spacing_) + hint.width();
    row_height = std::max(row_height, hint.height());
    first = false;
  }
  width = std::max(width, row_width);
  height += row_height;
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  // Rows of items with their widths first, then each row placed with its items centred on the
  // row's height. An item that expands sideways takes the rest of its row, up to its maximum,
  // and starts a new row when even its least width does not fit.
  struct Placed {
    QLayoutItem* item;
    int width;
    int height;
  };
  struct Row {
    QList<Placed> items;
    int height = 0;
  };
  QList<Row> rows(1);
  int x = 0;
  for (int i = 0; i < items_.size(); ++i) {
    QLayoutItem* item = items_.at(i);
    // Tested before hidden items are skipped, so a break set on a hidden item still opens a new
    // row for the next visible one.
    if (breaks_.contains(i) && !rows.back().items.isEmpty()) {
      rows.append(Row{});
      x = 0;
    }
    if (item->isEmpty()) continue;
    const bool spacer = item->spacerItem() != nullptr;
    if (spacer && rows.back().items.isEmpty()) continue;  // no spacer opens a row
    const QSize hint = spacer ? QSize(item->spacerItem()->sizeHint().width(), 0) : item->sizeHint();
    const bool expanding = !spacer && (item->expandingDirections() & Qt::Horizontal);
    // An expanding item may shrink to its minimum, any other item wants its hint. Both are capped
    // at the row width, so an item that is too wide is narrowed instead of overflowing.
    const int least = expanding ? std::min(item->minimumSize().width(), area.width()) : std::min(hint.width(), area.width());
    int start = rows.back().items.isEmpty() ? 0 : x + horizontal_spacing_;
    // With 300 px, a spacing of 8 and x at 200, the next item starts at 208: a least width of 92
    // still fits, 100 ends at 308 and wraps. The first item of a row never wraps, as it would gain
    // nothing.
    if (!spacer && start + least > area.width() && !rows.back().items.isEmpty()) {
      rows.append(Row{});
      start = 0;
    }
    int width = least;
    // In a 300 px row, an expanding item starting at 108 gets up to 192 px; if its maximum is
    // lower, the space left can still take further items.
    if (expanding) width = std::max(least, std::min(item->maximumSize().width(), area.width() - start));
    if (spacer) width = std::min(width, std::max(0, area.width() - start));
    x = start + width;
    rows.back().items.append({item, width, hint.height()});
    rows.back().height = std::max(rows.back().height, hint.height());
  }
  int y = area.top();
  bool first_row = true;
  for (const Row& row : rows) {
    if (row.items.isEmpty()) continue;
    if (!first_row) y += vertical_spacing_;
    first_row = false;
    int left = area.left();
    bool first_item = true;
    for (const Placed& placed : row.items) {
      if (!first_item) left += horizontal_spacing_;
      first_item = false;
      if (apply && !placed.item->spacerItem())
        placed.item->setGeometry(QRect(left, y + (row.height - placed.height) / 2, placed.width, placed.height));
      left += placed.width;
    }
    y += row.height;
  }
  const QMargins margins = contentsMargins();
  // Adds back the margins removed at the top. Two rows of 30 and 20 px with a spacing of 8 give 58
  // plus margins.
  return y - area.top() + margins.top() + margins.bottom();
}

}  // namespace tessaly::flow_layout
