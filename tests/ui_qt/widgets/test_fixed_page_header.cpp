/*
 * Checks that the leading items of a page's layout can be moved into a separate header that stays
 * put while the rest scrolls. Content builds a small layout with each kind of item, and items_of
 * reads a layout back as strings, so a test can compare what moved with what stayed. Widget
 * parents are checked as well, because a label left with its old parent would still scroll with
 * the body. The last test builds a page with a scroll area and scrolls it to the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "support/ui/ui_test_support.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/widgets/fixed_page_header.h"

using tessaly::fixed_page_header::take_fixed_header;

namespace {

// A page's scrolling content: label A, label B, a spacer, a nested layout holding label C, label D.
struct Content {
  // The members depend on their order: body is a child of page, and layout is installed on body.
  // The labels start without a parent and come under body when the constructor adds them, so page
  // ends up owning everything.
  QWidget page;
  QWidget* body = new QWidget(&page);
  QVBoxLayout* layout = new QVBoxLayout(body);
  QLabel* a = new QLabel(QStringLiteral("A"));
  QLabel* b = new QLabel(QStringLiteral("B"));
  QVBoxLayout* nested = new QVBoxLayout;
  QLabel* c = new QLabel(QStringLiteral("C"));
  QLabel* d = new QLabel(QStringLiteral("D"));

  // The layout holds five items: A, B, the spacer, the nested layout and D. Label C is not an item
  // of its own, as it sits inside the nested layout.
  Content() {
    layout->addWidget(a);
    layout->addWidget(b);
    layout->addSpacing(12);
    nested->addWidget(c);
    layout->addLayout(nested);
    layout->addWidget(d);
  }
};

// What each item of a layout is, in order: a label's text, "layout", or "spacer".
std::vector<QString> items_of(QLayout* layout) {
  std::vector<QString> out;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    // An item without a widget gives null here, and the cast passes null on, so layouts and
    // spacers fall through to the branches below. A widget that is not a label would also read as
    // "spacer".
    if (auto* label = qobject_cast<QLabel*>(item->widget())) {
      out.push_back(label->text());
    } else if (item->layout()) {
      out.push_back(QStringLiteral("layout"));
    } else {
      out.push_back(QStringLiteral("spacer"));
    }
  }
  return out;
}

using Items = std::vector<QString>;

TEST(FixedPageHeader, MovesTheLeadingItemsInOrder) {
  struct Case {
    // How many leading items to take, spacers included. Values out of range are clamped: -3 acts
    // like 0, and 40 like 5. With 3, A, B and the spacer leave the content, but the header
    // receives just A and B.
    int count;
    Items header;
    Items content;
  };
  const QString A = QStringLiteral("A"), B = QStringLiteral("B"), D = QStringLiteral("D");
  const QString L = QStringLiteral("layout"), S = QStringLiteral("spacer");
  const Case cases[] = {
      {-3, {}, {A, B, S, L, D}},
      {0, {}, {A, B, S, L, D}},
      {1, {A}, {B, S, L, D}},
      {2, {A, B}, {S, L, D}},
      {3, {A, B}, {L, D}},  // the spacer is dropped but counts
      {4, {A, B, L}, {D}},
      {5, {A, B, L, D}, {}},
      {40, {A, B, L, D}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Content content;
    QWidget* header = take_fixed_header(content.layout, c.count, &content.page, QMargins(24, 18, 24, 8));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->parentWidget(), &content.page);
    EXPECT_EQ(header->objectName(), QStringLiteral("fixedPageHeader"));
    ASSERT_NE(header->layout(), nullptr);
    EXPECT_EQ(header->layout()->contentsMargins(), QMargins(24, 18, 24, 8));
    // No spacing is passed in the call above, so this is the default.
    EXPECT_EQ(header->layout()->spacing(), 8);
    EXPECT_EQ(items_of(header->layout()), c.header);
    EXPECT_EQ(items_of(content.layout), c.content);
    // Moved widgets belong to the header, also those inside a moved nested layout.
    for (QLabel* label : {content.a, content.b, content.c, content.d}) {
      // C is not a direct item of the header even when it has moved, so indexOf misses it. It
      // counts as moved once its nested layout belongs to the header's layout, which happens from
      // a count of 4 on.
      const bool moved = header->layout()->indexOf(label) >= 0 ||
                         (label == content.c && content.nested->parent() == header->layout());
      EXPECT_EQ(label->parentWidget(), moved ? header : content.body) << label->text().toStdString();
    }
  }
}

TEST(FixedPageHeader, TakesTheGivenSpacingAndSurvivesNoLayout) {
  Content content;
  QWidget* header = take_fixed_header(content.layout, 2, &content.page, QMargins(0, 14, 0, 8), 3);
  EXPECT_EQ(header->layout()->spacing(), 3);
  // Without a layout there is nothing to take, yet the caller still gets a header with an empty
  // layout and can add it to the page as usual.
  QWidget* empty = take_fixed_header(nullptr, 2, &content.page, QMargins());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->layout()->count(), 0);
}

// A page as the pages build it: the title block above the scroll area stays when it scrolls.
TEST(FixedPageHeader, TheHeaderStaysWhileTheContentScrolls) {
  // The style sheet applies to the whole application, so it is cleared at the end to keep it from
  // other tests. The checks below use EXPECT, which does not leave the test early, so that line is
  // reached.
  qApp->setStyleSheet(tessaly::theme::application_stylesheet());
  QWidget page;
  page.setObjectName(QStringLiteral("contentHost"));
  page.setAttribute(Qt::WA_StyledBackground, true);
  auto* outer = new QVBoxLayout(&page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  auto* content = new QVBoxLayout(body);
  content->setContentsMargins(28, 18, 28, 18);
  auto* title = new QLabel(QStringLiteral("相似性检查"));
  title->setObjectName(QStringLiteral("pageTitle"));
  auto* subtitle = new QLabel(QStringLiteral("比较两到五份投标文件的相同内容。"));
  subtitle->setObjectName(QStringLiteral("pageSubtitle"));
  content->addWidget(title);
  content->addWidget(subtitle);
  // Thirty rows are far taller than the 360 pixel page, which gives the scroll bar a range; the
  // test confirms this further down.
  for (int i = 1; i <= 30; ++i) content->addWidget(new QLabel(QStringLiteral("第%1段 可滚动的内容").arg(i)));
  scroll->setWidget(body);

  QWidget* header = take_fixed_header(content, 2, &page, QMargins(28, 18, 28, 8));
  // The top margin drops from 18 to 8 because the header now carries the 18 above the title.
  content->setContentsMargins(28, 8, 28, 18);
  outer->addWidget(header);
  // The stretch gives the scroll area the height that the header leaves over.
  outer->addWidget(scroll, 1);
  page.resize(520, 360);
  page.show();
  // The layout has to settle first, as the scroll bar's maximum is known only after the body has
  // its size.
  QApplication::processEvents();
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  QApplication::processEvents();

  EXPECT_EQ(title->parentWidget(), header);
  EXPECT_TRUE(title->isVisible());
  // The outer layout has no margins and the header comes first, so it must sit at the very top
  // even after scrolling to the end.
  EXPECT_EQ(header->geometry().top(), 0);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  EXPECT_FALSE(tessaly::testing::save_screenshot(&page, QStringLiteral("header_after_scrolling")).isEmpty());
  qApp->setStyleSheet(QString());
}

}  // namespace
