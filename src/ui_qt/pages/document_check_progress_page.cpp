/*
 * Builds the page that stands for a document check in progress, laid out in the state before any
 * result: a breadcrumb, a header with the cancel button and progress bar, a card of figures, the
 * list of steps beside the current item, and a tip. The constructor does all the assembly, top to
 * bottom, between begin_scrolling_page and finish_scrolling_page. The helpers before it return
 * widgets without a parent, which the layouts then adopt. Looks come from one style sheet set on
 * the page and matched by object name, so a name and its selector must change together. The single
 * action here is cancel, which is passed to the caller's callback.
 */
#include "ui_qt/pages/document_check_progress_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <string_view>
#include <utility>

#include "engine/app/product_info.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/widgets/fixed_page_header.h"
#include "ui_qt/widgets/plain_text.h"

namespace tessaly::document_check_progress_page {

namespace {

using fixed_page_header::stage_card;
using fixed_page_header::stage_label;

// The key must be one that theme::COLORS holds, since at() offers no fallback for an unknown one.
// The value is read as Latin-1, which suits plain ASCII colour codes.
QString colour(std::string_view key) { return QString::fromLatin1(theme::COLORS.at(key)); }

// The view's own names; thinDivider comes from the application style sheet.
QString page_style_sheet() {
  // One arg() call fills the placeholders together: %1 is the text colour, %2 the muted one and %3
  // the surface. A literal percent sign followed by a digit would be taken for a placeholder too.
  // Several radii are half of a size fixed in the code below and have to follow it: 28px for the
  // 56 px icon box, 11px for the 22 px step badge and 5px for the 10 px progress bar. That is what
  // makes the first two circles and gives the bar round ends.
  return QStringLiteral(R"QSS(
QWidget#checkProgressPage { background: #F6F8FC; }
QWidget#checkProgressCanvas { background: transparent; }
QLabel#progressBreadcrumb { color: %2; font-size: 13px; }
QLabel#progressBreadcrumbCurrent { color: %1; font-size: 13px; font-weight: 600; }
QFrame#checkProgressHeader, QFrame#progressMetaCard, QFrame#progressStepsCard, QFrame#progressCurrentCard {
  background: %3; border: 1px solid #E1E7F0; border-radius: 10px;
}
QLabel#progressIconBox { background: #EEF5FF; border-radius: 28px; }
QLabel#progressTitle { color: %1; font-size: 22px; font-weight: 700; }
QLabel#progressSubtitle { color: %2; font-size: 13px; }
QPushButton#cancelCheckButton {
  color: #D83A3A; background: #FFF5F5; border: 1px solid #F5C6C6; border-radius: 8px; font-weight: 600;
}
QPushButton#cancelCheckButton:hover { background: #FFECEC; border-color: #EFAAAA; }
QProgressBar#checkProgressBar { background: #E8EEF7; border: none; border-radius: 5px; }
QProgressBar#checkProgressBar::chunk { background: #1769E8; border-radius: 5px; }
QLabel#progressPercent { color: #1769E8; font-size: 16px; font-weight: 700; }
QLabel#progressTimingName { color: %2; font-size: 12px; }
QLabel#progressTimingValue { color: #344054; font-size: 12px; font-weight: 600; }
QLabel#progressMetaHeading, QLabel#progressMetaNote, QLabel#progressMetricName { color: %2; font-size: 12px; }
QLabel#progressMetaTitle { color: %1; font-size: 15px; font-weight: 600; }
QLabel#progressMetricValue { color: #1769E8; font-size: 24px; font-weight: 700; }
QLabel#progressCardTitle { color: %1; font-size: 16px; font-weight: 600; }
QFrame#progressStepRow { background: #F8FAFD; border: none; border-radius: 8px; }
QLabel#progressStepBadge { color: %2; background: #E8EEF7; border-radius: 11px; font-size: 12px; font-weight: 600; }
QLabel#progressStepName { color: #344054; font-size: 13px; font-weight: 600; }
QLabel#progressStepState, QLabel#progressCurrentNote { color: %2; font-size: 12px; }
QLabel#progressCurrentItem { color: %1; font-size: 15px; font-weight: 600; }
QFrame#progressTip { background: #EEF5FF; border: 1px solid #D5E5FA; border-radius: 9px; }
QLabel#progressTipText { color: #3E5577; font-size: 13px; }
)QSS")
      .arg(colour("text"), colour("muted"), colour("surface"));
}

// The pixmap is `size` px square and the label `box` px square; a box of 0 makes the label as
// large as the pixmap. Size 28 with box 56 leaves 14 px around the icon, while size 20 alone gives
// a 20 px label. Inside this function the parameter `colour` hides the function of that name, so
// callers pass a colour already looked up.
QLabel* icon(const QString& name, const QString& colour, int size, int box = 0) {
  auto* result = new QLabel;
  result->setPixmap(icons::icon(name, colour).pixmap(size, size));
  result->setFixedSize(box > 0 ? box : size, box > 0 ? box : size);
  result->setAlignment(Qt::AlignCenter);
  return result;
}

QFrame* divider() {
  auto* line = new QFrame;
  line->setObjectName(QStringLiteral("thinDivider"));
  line->setFixedSize(1, 64);
  return line;
}

// A segment of the meta card: heading, title and note.
QWidget* segment(const QString& heading, const QString& title, const QString& note) {
  auto* widget = new QWidget;
  auto* layout = new QVBoxLayout(widget);
  // The meta card's layout has neither margins nor spacing, so the distance from the card's edge
  // and from the neighbouring segment comes from here.
  layout->setContentsMargins(24, 14, 14, 14);
  layout->setSpacing(5);
  layout->addWidget(stage_label(heading, QStringLiteral("progressMetaHeading")));
  layout->addWidget(stage_label(title, QStringLiteral("progressMetaTitle")));
  layout->addWidget(stage_label(note, QStringLiteral("progressMetaNote")));
  return widget;
}

// A metric of the meta card: its value over its name, centred.
QWidget* metric_block(const QString& name, const QString& value) {
  auto* widget = new QWidget;
  auto* layout = new QVBoxLayout(widget);
  layout->setSpacing(4);
  // Holds the two labels together at their preferred height in the middle of the block; without it
  // they would be spread over the full height of the card.
  layout->setAlignment(Qt::AlignCenter);
  QLabel* value_label = stage_label(value, QStringLiteral("progressMetricValue"));
  value_label->setAlignment(Qt::AlignCenter);
  QLabel* name_label = stage_label(name, QStringLiteral("progressMetricName"));
  name_label->setAlignment(Qt::AlignCenter);
  layout->addWidget(value_label);
  layout->addWidget(name_label);
  return widget;
}

// A step of the "检查流程" list: its number, name and state.
QFrame* step_row(int number, const QString& name) {
  QFrame* row = stage_card(QStringLiteral("progressStepRow"));
  row->setFixedHeight(44);
  auto* layout = new QHBoxLayout(row);
  // With no vertical margins, the 22 px badge has room in the 44 px row and sits in its middle.
  layout->setContentsMargins(12, 0, 14, 0);
  layout->setSpacing(10);
  QLabel* badge = stage_label(QString::number(number), QStringLiteral("progressStepBadge"));
  badge->setFixedSize(22, 22);
  badge->setAlignment(Qt::AlignCenter);
  layout->addWidget(badge);
  // The stretch gives the name all spare width, which pushes the state to the right end of the
  // row.
  layout->addWidget(stage_label(name, QStringLiteral("progressStepName")), 1);
  layout->addWidget(stage_label(QStringLiteral("等待"), QStringLiteral("progressStepState")));
  return row;
}

}  // namespace

DocumentCheckProgressPage::DocumentCheckProgressPage(std::function<void()> on_cancel, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("checkProgressPage"));
  // A QWidget subclass does not paint a style sheet background by itself; without this attribute
  // the page colour would be missing, also behind the transparent canvas.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(page_style_sheet());
  // The fixed header never holds the window wider than a narrow layout allows; it clips instead.
  const fixed_page_header::ScrollingPage frame =
      fixed_page_header::begin_scrolling_page(this, QStringLiteral("checkProgressCanvas"));
  QVBoxLayout* layout = frame.content;

  // Breadcrumb.
  layout->addWidget(fixed_page_header::stage_breadcrumb(QStringLiteral("格式规范检查"), QStringLiteral("检查进行中"),
                                                        QStringLiteral("progress")));

  // Header: title, cancel, progress bar and timing.
  QFrame* header_card = stage_card(QStringLiteral("checkProgressHeader"));
  auto* header_layout = new QVBoxLayout(header_card);
  header_layout->setContentsMargins(28, 20, 28, 18);
  header_layout->setSpacing(12);
  auto* title_row = new QHBoxLayout;
  title_row->setSpacing(16);
  QLabel* icon_box = icon(QStringLiteral("file-circle-check"), colour("primary"), 28, 56);
  icon_box->setObjectName(QStringLiteral("progressIconBox"));
  title_row->addWidget(icon_box);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  titles->addWidget(stage_label(QStringLiteral("正在检查文档格式问题…"), QStringLiteral("progressTitle")));
  titles->addWidget(stage_label(QStringLiteral("请勿关闭软件或进行其他操作，以免影响检查结果"), QStringLiteral("progressSubtitle")));
  // The titles take the spare width, so the cancel button stays at the right edge.
  title_row->addLayout(titles, 1);
  cancel_button_ = new QPushButton(QStringLiteral("取消检查"));
  cancel_button_->setObjectName(QStringLiteral("cancelCheckButton"));
  cancel_button_->setFixedSize(105, 40);
  cancel_button_->setCursor(Qt::PointingHandCursor);
  // Calling an empty std::function throws, so the button is connected only when a callback was
  // given; otherwise a click does nothing. The lambda keeps its own copy of the callback, and
  // whatever that refers to must live as long as the page. The click changes nothing on the page
  // itself.
  if (on_cancel) connect(cancel_button_, &QPushButton::clicked, this, [on_cancel] { on_cancel(); });
  title_row->addWidget(cancel_button_, 0, Qt::AlignVCenter);
  // The row's widgets were added while it belonged to no widget. Joining it to header_layout gives
  // them header_card as their parent, and with it their owner.
  header_layout->addLayout(title_row);
  auto* bar_row = new QHBoxLayout;
  bar_row->setSpacing(12);
  auto* bar = new QProgressBar;
  bar->setObjectName(QStringLiteral("checkProgressBar"));
  bar->setRange(0, 100);
  // A new QProgressBar has no valid value yet, as it starts below its minimum; this sets it to a
  // real 0, in step with the "0%" label that replaces the bar's own text.
  bar->setValue(0);
  bar->setTextVisible(false);
  bar->setFixedHeight(10);
  bar_row->addWidget(bar, 1);
  QLabel* percent = stage_label(QStringLiteral("0%"), QStringLiteral("progressPercent"));
  // A fixed width with right alignment keeps the bar's length independent of the number of digits,
  // from "0%" to "100%".
  percent->setFixedWidth(48);
  percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bar_row->addWidget(percent);
  header_layout->addLayout(bar_row);
  auto* timing = new QHBoxLayout;
  timing->setSpacing(6);
  // The colon is appended in the loop, so the names are given without it: the first pair reads
  // "已用时间：" and "00:00:00". The layout's spacing of 6 px ties a value to its name, and the extra
  // 24 px sets one pair apart from the next.
  for (const auto& [name, value] : {std::pair{QStringLiteral("已用时间"), QStringLiteral("00:00:00")},
                                    std::pair{QStringLiteral("预计剩余"), QStringLiteral("计算中")},
                                    std::pair{QStringLiteral("预计完成"), QStringLiteral("计算中")}}) {
    timing->addWidget(stage_label(name + QStringLiteral("："), QStringLiteral("progressTimingName")));
    timing->addWidget(stage_label(value, QStringLiteral("progressTimingValue")));
    timing->addSpacing(24);
  }
  timing->addStretch(1);
  header_layout->addLayout(timing);
  layout->addWidget(header_card);

  // Meta card: document, rule, then three metrics between dividers.
  QFrame* meta = stage_card(QStringLiteral("progressMetaCard"));
  meta->setFixedHeight(104);
  auto* meta_layout = new QHBoxLayout(meta);
  meta_layout->setContentsMargins(0, 0, 0, 0);
  meta_layout->setSpacing(0);
  // The label is passed with its explicit size, so the conversion does not depend on a terminating
  // null character.
  const QString version = QStringLiteral("版本：") +
                          QString::fromUtf8(product_info::PRODUCT_VERSION_LABEL.data(),
                                            static_cast<qsizetype>(product_info::PRODUCT_VERSION_LABEL.size())) +
                          QStringLiteral("    检查项：0 项");
  // The stretch factors are 3, 3, 2, 2 and 2, twelve in all, so each segment gets a quarter of the
  // width and each metric a sixth. With 1200 px to share, that is 300 px per segment and 200 px
  // per metric, as long as no text needs more.
  meta_layout->addWidget(segment(QStringLiteral("检查文件"), QStringLiteral("尚未开始检查"), QStringLiteral("文件信息待读取")), 3);
  meta_layout->addWidget(segment(QStringLiteral("应用规则"), QStringLiteral("尚未加载规则"), version), 3);
  for (const auto& [name, value] : {std::pair{QStringLiteral("已完成检查项"), QStringLiteral("0 / 0")},
                                    std::pair{QStringLiteral("已产出结果"), QStringLiteral("0")},
                                    std::pair{QStringLiteral("待检查项"), QStringLiteral("0")}}) {
    // A divider goes in front of each metric, so one also parts the rule segment from the first
    // metric and none follows the last. Stretch 0 keeps it out of the width shared above.
    meta_layout->addWidget(divider(), 0, Qt::AlignVCenter);
    meta_layout->addWidget(metric_block(name, value), 2);
  }
  layout->addWidget(meta);

  // Work area: the steps of a check and the item being checked.
  auto* work = new QHBoxLayout;
  work->setSpacing(10);
  QFrame* steps = stage_card(QStringLiteral("progressStepsCard"));
  auto* steps_layout = new QVBoxLayout(steps);
  steps_layout->setContentsMargins(20, 18, 20, 18);
  steps_layout->setSpacing(8);
  steps_layout->addWidget(stage_label(QStringLiteral("检查流程"), QStringLiteral("progressCardTitle")));
  int number = 0;
  for (const QString& step : {QStringLiteral("读取文档"), QStringLiteral("检查格式"), QStringLiteral("定位页码"),
                              QStringLiteral("汇总结果")}) {
    // The counter is raised before use, so the badges run from 1 to 4 in the order of the list.
    steps_layout->addWidget(step_row(++number, step));
  }
  // Collects the spare height below the rows, so they stay together at the top when the card is
  // stretched.
  steps_layout->addStretch(1);
  QFrame* current = stage_card(QStringLiteral("progressCurrentCard"));
  auto* current_layout = new QVBoxLayout(current);
  current_layout->setContentsMargins(20, 18, 20, 18);
  current_layout->setSpacing(8);
  current_layout->addWidget(stage_label(QStringLiteral("当前检查项"), QStringLiteral("progressCardTitle")));
  current_layout->addWidget(stage_label(QStringLiteral("等待开始"), QStringLiteral("progressCurrentItem")));
  QLabel* note = stage_label(QStringLiteral("检查开始后，这里显示正在检查的项目。"), QStringLiteral("progressCurrentNote"));
  // Without wrapping, the whole sentence on one line would set the least width of this card.
  note->setWordWrap(true);
  current_layout->addWidget(note);
  current_layout->addStretch(1);
  work->addWidget(steps, 3);
  work->addWidget(current, 2);
  // Only now do the two cards get a parent, through the page's content layout. They share the
  // width 3 to 2.
  layout->addLayout(work);

  // Tip.
  QFrame* tip = stage_card(QStringLiteral("progressTip"));
  tip->setFixedHeight(52);
  auto* tip_layout = new QHBoxLayout(tip);
  tip_layout->setContentsMargins(18, 0, 18, 0);
  tip_layout->setSpacing(10);
  tip_layout->addWidget(icon(QStringLiteral("circle-info"), colour("primary"), 20));
  tip_layout->addWidget(stage_label(QStringLiteral("小提示：文档页数较多，检查时间可能较长，请耐心等待。"), QStringLiteral("progressTipText")), 1);
  layout->addWidget(tip);
  // Takes up the height left over in a tall window, so the sections keep their own heights and
  // stay at the top.
  layout->addStretch(1);

  // Has to come after the last section, with the same frame that begin_scrolling_page returned.
  fixed_page_header::finish_scrolling_page(frame, this, 3);
}

}  // namespace tessaly::document_check_progress_page
