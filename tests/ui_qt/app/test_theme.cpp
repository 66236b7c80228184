/*
 * Checks the application style sheet by polishing small widgets and reading back their palette
 * colours, fonts, heights or painted pixels. The suite installs the sheet on qApp once, behind a
 * message handler, so the tests share one sheet and one list of collected messages. Rules are
 * matched by object name, ancestor and dynamic property, so a test sets names and parents before
 * the first polish and makes later state changes through theme::set_style_property or an explicit
 * repolish. Expected colours come from theme::COLORS by key or are written out as RGB. The last
 * test builds a sample window and saves a screenshot of it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "support/ui/ui_test_support.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"

namespace theme = tessaly::theme;
using tessaly::icons::icon;

namespace {

// A key missing from the table makes at() throw std::out_of_range, so a mistyped key fails the
// test instead of yielding an invalid colour.
QColor colour(const char* key) { return QColor::fromString(QLatin1String(theme::COLORS.at(key))); }

// The application sheet is installed once for the program, as the start-up does; warnings Qt
// prints while it parses or applies the sheet are collected.
class Theme : public ::testing::Test {
 protected:
  // The handler goes in before the sheet, so anything Qt prints during setStyleSheet itself is
  // collected too.
  static void SetUpTestSuite() {
    previous_handler_ = qInstallMessageHandler(&Theme::collect);
    qApp->setStyleSheet(theme::application_stylesheet());
  }
  // Undone in reverse order: the sheet is removed while the collector is still installed, then the
  // earlier handler returns.
  static void TearDownTestSuite() {
    qApp->setStyleSheet(QString());
    qInstallMessageHandler(previous_handler_);
  }
  // Static because qInstallMessageHandler takes a plain function pointer. Everything except debug
  // output is recorded, info messages included, and each message is passed on so it still shows in
  // the test log.
  static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg) warnings_.push_back(message);
    if (previous_handler_) previous_handler_(type, context, message);
  }
  // Null until SetUpTestSuite has stored the handler that was replaced, hence the check in
  // collect.
  static inline QtMessageHandler previous_handler_ = nullptr;
  // Filled from suite set-up onwards and not cleared between tests.
  static inline std::vector<QString> warnings_;
};

// A style sheet reaches a widget's palette when the widget is polished, which normally waits for
// the first show. Forcing it here lets tests read the colour of a widget that is never shown.
QColor text_colour(QWidget* widget) {
  widget->ensurePolished();
  return widget->palette().color(widget->foregroundRole());
}

// The colour the widget paints at a point, from a grab of the widget itself.
QColor painted(QWidget* widget, QPoint at) {
  // grab() renders without showing the widget. The fixed 32-bit format gives the pixel lookup the
  // same layout whatever format the platform's pixmap has.
  const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  return QColor(image.pixel(at));
}

TEST_F(Theme, TheSheetParsesAndAppliesWithoutAWarning) {
  QMainWindow window;
  // Plain new is enough here: setCentralWidget hands root to the window on the stack, and the
  // layout makes the labels, buttons and fields children of root.
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("windowRoot"));
  auto* layout = new QVBoxLayout(root);
  for (const char* name : {"pageTitle", "pageSubtitle", "savedBadge", "versionBadge", "sidebarTitle"}) {
    auto* label = new QLabel(QStringLiteral("文字"));
    label->setObjectName(QLatin1String(name));
    layout->addWidget(label);
  }
  for (const char* name : {"primaryButton", "secondaryButton", "dangerButton", "navigationButton", "categoryCard"}) {
    auto* button = new QPushButton(QStringLiteral("按钮"));
    button->setObjectName(QLatin1String(name));
    layout->addWidget(button);
  }
  layout->addWidget(new QComboBox);
  layout->addWidget(new QLineEdit);
  window.setCentralWidget(root);
  window.resize(400, 600);
  // Rendering the window polishes the whole tree, so the rules for these names are matched and any
  // warning they cause has been printed before the check.
  window.grab();
  // The message part runs only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(warnings_.empty()) << warnings_.front().toStdString();
}

TEST_F(Theme, EveryWidgetUsesTheUiFontsAtThirteenPixels) {
  QLabel label(QStringLiteral("中文"));
  label.ensurePolished();
  const QStringList families = label.font().families();
  // An ASSERT, because the indexes 0 to 2 below would read past the end of a shorter list.
  ASSERT_GE(families.size(), 3);
  EXPECT_EQ(families[0], QStringLiteral("Microsoft YaHei UI"));
  EXPECT_EQ(families[1], QStringLiteral("Microsoft YaHei"));
  EXPECT_EQ(families[2], QStringLiteral("Noto Sans CJK SC"));
  EXPECT_EQ(label.font().pixelSize(), 13);
  EXPECT_EQ(text_colour(&label), colour("text"));

  // The rule for a named title must win over the general one: 30 pixels instead of 13.
  QLabel title;
  title.setObjectName(QStringLiteral("pageTitle"));
  title.ensurePolished();
  EXPECT_EQ(title.font().pixelSize(), 30);
  EXPECT_EQ(title.font().weight(), QFont::Weight(theme::PAGE_TITLE_WEIGHT));
}

// The two pageSubtitle rows are the point: the same name gives nav_text under leftNavigation and
// muted on a page, so the ancestor rule must beat the name rule. sidebarTitle must still keep its
// own nav_active.
TEST_F(Theme, LabelsInsideTheNavigationTakeTheNavigationColours) {
  struct Case {
    const char* object_name;
    bool in_navigation;
    QColor expected;
  };
  const Case cases[] = {
      {"sidebarSubtitle", true, colour("nav_text")},
      {"sidebarTitle", true, colour("nav_active")},
      {"", true, colour("nav_text")},
      {"pageSubtitle", true, colour("nav_text")},
      {"pageSubtitle", false, colour("muted")},
      {"mutedText", false, colour("muted")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object_name) + (c.in_navigation ? " in leftNavigation" : " on a page"));
    QWidget page;
    auto* navigation = new QFrame(&page);
    navigation->setObjectName(QStringLiteral("leftNavigation"));
    // The parent decides which ancestor rules match, so it is given at construction, before
    // text_colour polishes the label. The label is deleted with its parent at the end of each
    // round.
    auto* label = new QLabel(QStringLiteral("文档检查"), c.in_navigation ? static_cast<QWidget*>(navigation) : &page);
    label->setObjectName(QLatin1String(c.object_name));
    EXPECT_EQ(text_colour(label), c.expected);
  }
}

TEST_F(Theme, SavedBadgeLooksFollowItsStateAndAnUnknownStateStaysNeutral) {
  struct Case {
    QVariant state;
    QColor text;
    QColor background;
  };
  // The neutral rows come last on purpose of order: the badge reaches 草稿 straight from 保存失败, so it
  // must lose the red look, not merely start without one. The final row passes an invalid QVariant
  // and expects the same neutral colours.
  const Case cases[] = {
      {QStringLiteral("已保存"), QColor(0x16, 0x86, 0x5B), QColor(0xEA, 0xF8, 0xF2)},
      {QStringLiteral("有未保存修改"), QColor(0xB7, 0x6C, 0x08), QColor(0xFF, 0xF4, 0xDE)},
      {QStringLiteral("保存中"), colour("primary"), QColor(0xEA, 0xF2, 0xFF)},
      {QStringLiteral("保存失败"), QColor(0xD8, 0x3A, 0x3A), QColor(0xFF, 0xF0, 0xF0)},
      {QStringLiteral("草稿"), QColor(0x5B, 0x65, 0x74), QColor(0xF1, 0xF4, 0xF8)},
      {QVariant(), QColor(0x5B, 0x65, 0x74), QColor(0xF1, 0xF4, 0xF8)},
  };
  // One badge that moves through every state, as a page does: the helper re-styles it at once.
  QLabel badge(QStringLiteral("x"));
  badge.setObjectName(QStringLiteral("savedBadge"));
  badge.setFixedSize(160, 28);
  // Polished before the first state is set, so every round changes a widget that already has a
  // look.
  badge.ensurePolished();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state.toString().toStdString());
    theme::set_style_property(&badge, "state", c.state);
    EXPECT_EQ(text_colour(&badge), c.text);
    // In a 160 by 28 badge, x 150 is close to the right edge and y 14 is half height, clear of the
    // single letter at the left, so the pixel is background.
    EXPECT_EQ(painted(&badge, QPoint(150, 14)), c.background);
  }
}

TEST_F(Theme, WithoutRepolishAChangedPropertyKeepsTheOldLook) {
  // What set_style_property guards against: Qt matches dynamic properties at polish time only.
  QLabel badge(QStringLiteral("x"));
  badge.setObjectName(QStringLiteral("savedBadge"));
  badge.ensurePolished();
  badge.setProperty("state", QStringLiteral("已保存"));
  // ensurePolished inside text_colour does nothing for a widget already polished, so the neutral
  // colour remains until repolish.
  EXPECT_EQ(text_colour(&badge), QColor(0x5B, 0x65, 0x74));
  theme::repolish(&badge);
  EXPECT_EQ(text_colour(&badge), QColor(0x16, 0x86, 0x5B));
}

// Each property is set to true and then false on the same widget, so the second check proves that
// the first look is taken back.
TEST_F(Theme, BooleanPropertiesSelectTheirLook) {
  QPushButton utility(QStringLiteral("设置"));
  utility.setObjectName(QStringLiteral("topUtilityButton"));
  theme::set_style_property(&utility, "current", true);
  EXPECT_EQ(text_colour(&utility), colour("primary"));
  theme::set_style_property(&utility, "current", false);
  EXPECT_EQ(text_colour(&utility), colour("text"));

  QFrame dot;
  dot.setObjectName(QStringLiteral("categoryStatusDot"));
  dot.setFixedSize(8, 8);
  theme::set_style_property(&dot, "ruleConfigured", true);
  // The middle of the 8 by 8 dot, away from its edges.
  EXPECT_EQ(painted(&dot, QPoint(4, 4)), colour("success"));
  theme::set_style_property(&dot, "ruleConfigured", false);
  EXPECT_EQ(painted(&dot, QPoint(4, 4)), QColor(0xAE, 0xBE, 0xD2));
}

TEST_F(Theme, ControlHeights) {
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* line = new QLineEdit;
  auto* combo = new QComboBox;
  auto* spin = new QSpinBox;
  auto* navigation = new QPushButton(QStringLiteral("规则设置"));
  navigation->setObjectName(QStringLiteral("navigationButton"));
  auto* primary = new QPushButton(QStringLiteral("开始检查"));
  primary->setObjectName(QStringLiteral("primaryButton"));
  // The list type is spelled out because the pointers have different classes, and a plain braced
  // list could not deduce one element type.
  for (QWidget* widget : std::initializer_list<QWidget*>{line, combo, spin, navigation, primary}) layout->addWidget(widget);
  page.resize(300, 400);
  // The page is never shown, so the layout is run by hand; the heights read below come from this
  // pass.
  layout->activate();
  for (QWidget* control : std::initializer_list<QWidget*>{line, combo, spin}) {
    EXPECT_GE(control->height(), theme::FORM_CONTROL_HEIGHT) << control->metaObject()->className();
  }
  // The navigation button must be exactly 48 high, while the other controls only have a lower
  // bound.
  EXPECT_EQ(navigation->height(), 48);
  EXPECT_GE(primary->height(), 44);
}

TEST_F(Theme, ColourTableAndConstants) {
  EXPECT_STREQ(theme::COLORS.at("primary"), "#163E98");
  EXPECT_TRUE(theme::COLORS.contains("danger"));
  EXPECT_FALSE(theme::COLORS.contains("nope"));
  EXPECT_THROW(theme::COLORS.at("nope"), std::out_of_range);
  // fromString returns an invalid colour for text it cannot parse rather than throwing, so a bad
  // table value would otherwise go unnoticed.
  for (const theme::ColorEntry& entry : theme::ColorTable::entries) {
    EXPECT_TRUE(QColor::fromString(QLatin1String(entry.value)).isValid()) << entry.key;
  }
}

// A sample of the shared looks: both icon sets on the shared buttons, form controls, Chinese
// text, the navigation and the badge states.
TEST_F(Theme, SampleScreenshot) {
  QMainWindow window;
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("windowRoot"));
  auto* outer = new QHBoxLayout(root);
  outer->setContentsMargins(0, 0, 0, 0);

  auto* navigation = new QFrame;
  navigation->setObjectName(QStringLiteral("leftNavigation"));
  navigation->setFixedWidth(220);
  auto* nav_layout = new QVBoxLayout(navigation);
  auto* sidebar_title = new QLabel(QStringLiteral("暗标检查"));
  sidebar_title->setObjectName(QStringLiteral("sidebarTitle"));
  auto* sidebar_subtitle = new QLabel(QStringLiteral("技术标合规与匿名审查"));
  sidebar_subtitle->setObjectName(QStringLiteral("sidebarSubtitle"));
  nav_layout->addWidget(sidebar_title);
  nav_layout->addWidget(sidebar_subtitle);
  auto* divider = new QFrame;
  divider->setObjectName(QStringLiteral("thinDivider"));
  divider->setFixedHeight(1);
  nav_layout->addWidget(divider);
  const std::pair<const char*, QString> pages[] = {{"file-circle-check", QStringLiteral("文档检查")},
                                                   {"shield-halved", QStringLiteral("规则设置")},
                                                   {"broom", QStringLiteral("文档整理")},
                                                   {"clock-rotate-left", QStringLiteral("检查记录")}};
  for (const auto& [name, text] : pages) {
    auto* button = new QPushButton(icon(QLatin1String(name), QStringLiteral("#DCE8FF")), text);
    button->setObjectName(QStringLiteral("navigationButton"));
    button->setCheckable(true);
    button->setIconSize(QSize(20, 20));
    // Only one entry matches, so the picture shows the checked and unchecked looks together.
    // setCheckable has to come first, since setChecked is ignored on a button that is not
    // checkable.
    button->setChecked(text == QStringLiteral("规则设置"));
    nav_layout->addWidget(button);
  }
  nav_layout->addStretch();
  outer->addWidget(navigation);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("contentHost"));
  auto* page = new QVBoxLayout(content);
  auto* title = new QLabel(QStringLiteral("文档检查"));
  title->setObjectName(QStringLiteral("pageTitle"));
  auto* subtitle = new QLabel(QStringLiteral("选择技术标文档，按当前规则检查排版与身份信息。"));
  subtitle->setObjectName(QStringLiteral("pageSubtitle"));
  page->addWidget(title);
  page->addWidget(subtitle);

  auto* buttons = new QHBoxLayout;
  auto* primary = new QPushButton(icon(QStringLiteral("play"), QStringLiteral("#FFFFFF")), QStringLiteral("开始检查"));
  primary->setObjectName(QStringLiteral("primaryButton"));
  auto* secondary = new QPushButton(icon(QStringLiteral("file-word")), QStringLiteral("选择文档"));
  secondary->setObjectName(QStringLiteral("secondaryButton"));
  auto* danger = new QPushButton(icon(QStringLiteral("trash"), QStringLiteral("#D83A3A")), QStringLiteral("删除"));
  danger->setObjectName(QStringLiteral("dangerButton"));
  // Shares the primaryButton name, so the disabled look appears beside the enabled one.
  auto* disabled = new QPushButton(QStringLiteral("导出报告"));
  disabled->setObjectName(QStringLiteral("primaryButton"));
  disabled->setEnabled(false);
  for (QPushButton* button : {primary, secondary, danger, disabled}) {
    button->setIconSize(QSize(18, 18));
    buttons->addWidget(button);
  }
  buttons->addStretch();
  page->addLayout(buttons);

  auto* form = new QGridLayout;
  auto* combo = new QComboBox;
  combo->addItems({QStringLiteral("宋体"), QStringLiteral("仿宋")});
  auto* line = new QLineEdit(QStringLiteral("第一章 总体设计"));
  auto* spin = new QDoubleSpinBox;
  // Within the spin box's default range of 0 to 99.99, so the value is not clamped.
  spin->setValue(10.5);
  auto* disabled_line = new QLineEdit(QStringLiteral("不可编辑"));
  disabled_line->setEnabled(false);
  form->addWidget(combo, 0, 0);
  form->addWidget(line, 0, 1);
  form->addWidget(spin, 1, 0);
  form->addWidget(disabled_line, 1, 1);
  page->addLayout(form);

  auto* badges = new QHBoxLayout;
  // 未知 has no look of its own and stands for the neutral badge.
  for (const QString& state : {QStringLiteral("已保存"), QStringLiteral("有未保存修改"), QStringLiteral("保存中"),
                               QStringLiteral("保存失败"), QStringLiteral("未知")}) {
    auto* badge = new QLabel(state);
    badge->setObjectName(QStringLiteral("savedBadge"));
    theme::set_style_property(badge, "state", state);
    badges->addWidget(badge);
  }
  auto* version = new QLabel(QStringLiteral("v0.1.0"));
  version->setObjectName(QStringLiteral("versionBadge"));
  badges->addWidget(version);
  badges->addStretch();
  page->addLayout(badges);

  auto* panel = new QFrame;
  panel->setObjectName(QStringLiteral("titlePanel"));
  auto* panel_layout = new QHBoxLayout(panel);
  for (const char* name : {"user", "building", "location-dot", "envelope", "link", "eye-slash", "comment-dots"}) {
    auto* glyph = new QLabel;
    glyph->setPixmap(icon(QLatin1String(name), QLatin1String(theme::COLORS.at("primary"))).pixmap(22, 22));
    panel_layout->addWidget(glyph);
  }
  auto* panel_title = new QLabel(QStringLiteral("身份信息与敏感词"));
  panel_title->setObjectName(QStringLiteral("panelTitle"));
  panel_layout->addWidget(panel_title);
  panel_layout->addStretch();
  page->addWidget(panel);
  page->addStretch();
  // With the navigation fixed at 220, the stretch gives the content the remaining width of the 900
  // pixel window.
  outer->addWidget(content, 1);

  window.setCentralWidget(root);
  window.resize(900, 520);
  window.show();
  // Lets the pending show, layout and paint events run before the screenshot is taken.
  QApplication::processEvents();
  // Only a non-empty result is checked; the look itself is not compared with anything.
  EXPECT_FALSE(tessaly::testing::save_screenshot(&window, QStringLiteral("theme_sample")).isEmpty());
}

}  // namespace
