#include "ui_qt/widgets/fixed_page_header.h"

#include <QLayout>
#include <QLayoutItem>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace tessaly::fixed_page_header {

QWidget* take_fixed_header(QLayout* content_layout, int item_count, QWidget* parent, const QMargins& margins,
                           int spacing) {
  auto* header = new QWidget(parent);
  header->setObjectName(QStringLiteral("fixedPageHeader"));
  auto* header_layout = new QVBoxLayout(header);
  header_layout->setContentsMargins(margins);
  header_layout->setSpacing(spacing);

  for (int taken = 0; content_layout && taken < std::max(item_count, 0); ++taken) {
    QLayoutItem* item = content_layout->takeAt(0);
    if (!item) break;
    if (QWidget* widget = item->widget()) {
      delete item;
      header_layout->addWidget(widget);
    } else if (QLayout* nested = item->layout()) {
      // A layout is its own item; some layouts keep themselves as its parent after takeAt.
      if (nested->parent()) nested->setParent(nullptr);
      header_layout->addLayout(nested);
    } else {
      delete item;
    }
  }
  return header;
}

}  // namespace tessaly::fixed_page_header
