/*
 * Builds page frames whose title block stays put while the content scrolls, and the small parts
 * such pages are made of. begin_scrolling_page sets up the scroll area and an empty canvas, the
 * caller fills the content layout, and finish_scrolling_page moves its leading items into a header
 * and stacks header and scroll area in the page. Finishing before the content is filled would
 * leave the header empty.
 */
#include "ui_qt/widgets/fixed_page_header.h"

#include <QLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "ui_qt/widgets/plain_text.h"

namespace tessaly::fixed_page_header {

QWidget* take_fixed_header(QLayout* content_layout, int item_count, QWidget* parent, const QMargins& margins,
                           int spacing) {
  auto* header = new QWidget(parent);
  header->setObjectName(QStringLiteral("fixedPageHeader"));
  auto* header_layout = new QVBoxLayout(header);
  header_layout->setContentsMargins(margins);
  header_layout->setSpacing(spacing);

  for (int taken = 0; content_layout && taken < std::max(item_count, 0); ++taken) {
    // Index 0 each time, because every take moves the remaining items down by one.
    QLayoutItem* item = content_layout->takeAt(0);
    if (!item) break;
    if (QWidget* widget = item->widget()) {
      // This frees only the layout's wrapper; the widget itself survives and addWidget puts it
      // under the header.
      delete item;
      header_layout->addWidget(widget);
    } else if (QLayout* nested = item->layout()) {
      // A layout is its own item; some layouts keep themselves as its parent after takeAt.
      if (nested->parent()) nested->setParent(nullptr);
      // addLayout refuses a layout that still has a parent, so the parent had to be cleared first.
      header_layout->addLayout(nested);
    } else {
      delete item;
    }
  }
  return header;
}

ScrollingPage begin_scrolling_page(QWidget* page, const QString& canvas_name) {
  page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  ScrollingPage frame;
  frame.outer = new QVBoxLayout(page);
  frame.outer->setContentsMargins(0, 0, 0, 0);
  frame.outer->setSpacing(0);
  frame.scroll = new QScrollArea(page);
  frame.scroll->setWidgetResizable(true);
  frame.scroll->setFrameShape(QFrame::NoFrame);
  frame.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The canvas has no parent until finish_scrolling_page gives it to the scroll area, so a page
  // once begun must also be finished.
  frame.canvas = new QWidget;
  frame.canvas->setObjectName(canvas_name);
  frame.content = new QVBoxLayout(frame.canvas);
  frame.content->setContentsMargins(37, 8, 35, 14);
  frame.content->setSpacing(10);
  return frame;
}

void finish_scrolling_page(const ScrollingPage& frame, QWidget* page, int header_items) {
  // The side margins, 37 and 35, equal those of the canvas, so the header lines up with the
  // content below it.
  QWidget* header = take_fixed_header(frame.content, header_items, page, QMargins(37, 18, 35, 8), 10);
  frame.scroll->setWidget(frame.canvas);
  frame.outer->addWidget(header);
  frame.outer->addWidget(frame.scroll, 1);
}

QLabel* stage_label(const QString& text, const QString& object_name, QWidget* parent) {
  auto* result = new QLabel(parent);
  if (!object_name.isEmpty()) result->setObjectName(object_name);
  plain_text::set_plain_text(result, text);
  return result;
}

QFrame* stage_card(const QString& object_name, int height) {
  auto* frame = new QFrame;
  frame->setObjectName(object_name);
  frame->setAttribute(Qt::WA_StyledBackground);
  if (height > 0) frame->setFixedHeight(height);
  return frame;
}

QWidget* stage_breadcrumb(const QString& section, const QString& current, const QString& prefix) {
  auto* crumb_widget = new QWidget;
  crumb_widget->setFixedHeight(25);
  auto* crumbs = new QHBoxLayout(crumb_widget);
  crumbs->setContentsMargins(0, 0, 0, 0);
  crumbs->setSpacing(8);
  // The section and the separator share one object name and so one style; the current page's label
  // has its own.
  crumbs->addWidget(stage_label(section, prefix + QStringLiteral("Breadcrumb")));
  crumbs->addWidget(stage_label(QStringLiteral("›"), prefix + QStringLiteral("Breadcrumb")));
  crumbs->addWidget(stage_label(current, prefix + QStringLiteral("BreadcrumbCurrent")));
  crumbs->addStretch(1);
  return crumb_widget;
}

}  // namespace tessaly::fixed_page_header
