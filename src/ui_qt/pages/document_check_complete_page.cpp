/*
 * Builds a summary page once and fills in its figures later. The constructor lays out breadcrumb,
 * banner, meta card, two cards of fixed text and a tip, and keeps pointers to the labels that
 * change. set_check_result counts the rows through summarize_rows, writes the four texts into
 * summary_ and copies them to the labels in metric_labels_. Both maps share the same four caption
 * strings as keys, so they have to be filled with the same set. The buttons only pass a click on
 * to the callbacks given to the constructor.
 */
#include "ui_qt/pages/document_check_complete_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <string_view>

#include "engine/app/product_info.h"
#include "engine/base/numbers.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/services/check_service.h"
#include "ui_qt/widgets/fixed_page_header.h"
#include "ui_qt/widgets/plain_text.h"

namespace tessaly::document_check_complete_page {

namespace {

using fixed_page_header::stage_card;
using fixed_page_header::stage_label;

// These four strings are caption and map key at once. Rewording one on screen also changes the key
// that summary() holds and that metric_label() expects from its callers.
const QString TOTAL = QStringLiteral("检查项总数");
const QString PASSED = QStringLiteral("符合项");
const QString FAILED = QStringLiteral("不符合项");
const QString RATE = QStringLiteral("符合率");

QString colour(std::string_view key) { return QString::fromLatin1(theme::COLORS.at(key)); }

// The view's own names; the shared ones (primaryButton, secondaryButton, thinDivider) come from
// the application style sheet.
QString page_style_sheet() {
  // The placeholders %1 to %4 stand for text, muted, surface and danger, in the order of the arg
  // call below. One arg call fills all four in a single pass, so a value put in is not searched
  // for placeholders again. A new colour needs a new number and a further argument.
  return QStringLiteral(R"QSS(
QWidget#checkCompletePage { background: #F6F8FC; }
QWidget#checkCompleteCanvas { background: transparent; }
QLabel#completeBreadcrumb { color: %2; font-size: 13px; }
QLabel#completeBreadcrumbCurrent { color: %1; font-size: 13px; font-weight: 600; }
QFrame#checkCompleteBanner {
  border: 1px solid #D5EFE1; border-radius: 10px;
  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #EEFAF3, stop:0.55 %3);
}
QLabel#completeTitle { color: %1; font-size: 26px; font-weight: 700; }
QLabel#completeMessage { color: #33455F; font-size: 15px; font-weight: 500; }
QLabel#completeDuration { color: %2; font-size: 13px; }
QFrame#completeMetaCard, QFrame#completeBodyCard { background: %3; border: 1px solid #E1E7F0; border-radius: 10px; }
QLabel#completeMetaHeading { color: %2; font-size: 12px; }
QLabel#completeMetaTitle { color: %1; font-size: 16px; font-weight: 600; }
QLabel#completeMetaNote { color: %2; font-size: 12px; }
QLabel#completeMetricBlue, QLabel#completeMetricSuccess, QLabel#completeMetricDanger {
  font-size: 28px; font-weight: 700;
}
QLabel#completeMetricBlue { color: #1769E8; }
QLabel#completeMetricSuccess { color: #18AA64; }
QLabel#completeMetricDanger { color: %4; }
QLabel#completeMetricName { color: %2; font-size: 13px; }
QLabel#completeCardTitle { color: %1; font-size: 16px; font-weight: 600; }
QFrame#completeCardRow { background: #F8FAFD; border: none; border-radius: 8px; }
QLabel#completeCardRowTitle { color: #344054; font-size: 13px; font-weight: 600; }
QLabel#completeCardRowText { color: %2; font-size: 12px; }
QFrame#completeTip { background: #FFF8E8; border: 1px solid #F6DDA4; border-radius: 9px; }
QLabel#completeTipText { color: #8A5A09; font-size: 13px; }
)QSS")
      .arg(colour("text"), colour("muted"), colour("surface"), colour("danger"));
}

// Returned without a parent: the label belongs to nobody until the caller adds it to the layout of
// a widget.
QLabel* icon(const QString& name, const QString& colour, int size) {
  auto* result = new QLabel;
  result->setPixmap(icons::icon(name, colour).pixmap(size, size));
  result->setFixedSize(size, size);
  result->setAlignment(Qt::AlignCenter);
  return result;
}

// The button is its own context object, so the connection and the copied action go with it. An
// empty action is left unconnected, because calling an empty std::function throws; the button then
// stays enabled and a click does nothing.
QPushButton* button(const QString& text, const char* object_name, int width, const std::function<void()>& action) {
  auto* result = new QPushButton(text);
  result->setObjectName(QString::fromLatin1(object_name));
  result->setFixedWidth(width);
  result->setCursor(Qt::PointingHandCursor);
  if (action) QObject::connect(result, &QPushButton::clicked, result, [action] { action(); });
  return result;
}

// The label is read by pointer and explicit length, so it does not have to end in a null byte.
QString version_note() {
  return QStringLiteral("版本：") + QString::fromUtf8(product_info::PRODUCT_VERSION_LABEL.data(),
                                                    static_cast<qsizetype>(product_info::PRODUCT_VERSION_LABEL.size())) +
         QStringLiteral("    检查项：0 项");
}

// A titled segment of the meta card: its heading, title and note. A long title wraps instead of
// widening the card.
QWidget* segment(const QString& heading, QLabel* title, const QString& note) {
  // The title label comes from the caller, who keeps the pointer to change the text later; adding
  // it to the layout makes this widget its owner. Heading and note are made here and stay as they
  // are.
  auto* widget = new QWidget;
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(24, 16, 14, 16);
  layout->setSpacing(6);
  layout->addWidget(stage_label(heading, QStringLiteral("completeMetaHeading")));
  title->setObjectName(QStringLiteral("completeMetaTitle"));
  title->setWordWrap(true);
  // Ignored takes the label's own width hint out of the reckoning, so the stretch factors of the
  // meta card decide the width. With word wrap alone a long file name could still ask for more
  // room than its share.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(title);
  layout->addWidget(stage_label(note, QStringLiteral("completeMetaNote")));
  layout->addStretch(1);
  return widget;
}

// One of the fixed body cards: its title over rows of a heading and a line of text.
QFrame* body_card(const QString& title, const std::vector<std::pair<QString, QString>>& rows) {
  // Each pair gives one row, its heading above its text, in the order of the list. An empty list
  // leaves a card with its title alone.
  QFrame* frame = stage_card(QStringLiteral("completeBodyCard"));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(20, 18, 20, 18);
  layout->setSpacing(10);
  layout->addWidget(stage_label(title, QStringLiteral("completeCardTitle")));
  for (const auto& [heading, text] : rows) {
    QFrame* row = stage_card(QStringLiteral("completeCardRow"));
    auto* row_layout = new QVBoxLayout(row);
    row_layout->setContentsMargins(14, 10, 14, 10);
    row_layout->setSpacing(3);
    row_layout->addWidget(stage_label(heading, QStringLiteral("completeCardRowTitle")));
    QLabel* line = stage_label(text, QStringLiteral("completeCardRowText"));
    line->setWordWrap(true);
    row_layout->addWidget(line);
    layout->addWidget(row);
  }
  // Takes up the height the rows leave over. The two body cards stand side by side with three and
  // two rows, and without this the shorter one would spread its rows apart.
  layout->addStretch(1);
  return frame;
}

}  // namespace

// A row that neither passes nor fails still counts in the total and so lowers the rate: 1 passed,
// 1 failed and 2 others give 100.0 * 1 / 4, shown as "25.0%". An empty list is answered before the
// division, which would otherwise be by zero.
CheckSummary summarize_rows(const std::vector<json::Value>& rows) {
  CheckSummary summary;
  const report_exporter::ReportCounts counts = check_service::count_rows(rows);
  summary.total = static_cast<int>(counts.checked);
  summary.passed = static_cast<int>(counts.passed);
  summary.failed = static_cast<int>(counts.failed);
  // The factor 100.0 stands first so that the whole expression is worked out in floating point.
  // With passed / total in front, 2 of 3 would be cut to 0 by the integer division instead of
  // giving 66.7.
  const double rate = summary.total == 0 ? 100.0 : 100.0 * summary.passed / summary.total;
  summary.rate = QString::fromStdString(numbers::format_fixed(rate, 1)) + QStringLiteral("%");
  return summary;
}

DocumentCheckCompletePage::DocumentCheckCompletePage(std::function<void()> on_return,
                                                     std::function<void()> on_view_results,
                                                     std::function<void()> on_export, QWidget* parent)
    : QWidget(parent) {
  // Has to be filled before the metric loop further down, which reads its starting texts with at()
  // and would throw on a missing key. The rate starts at 100.0%, the same text summarize_rows
  // gives for no rows.
  summary_ = {{TOTAL, QStringLiteral("0")}, {PASSED, QStringLiteral("0")}, {FAILED, QStringLiteral("0")},
              {RATE, QStringLiteral("100.0%")}};
  setObjectName(QStringLiteral("checkCompletePage"));
  // A QWidget subclass does not paint a style sheet background by itself; without this attribute
  // the rule for checkCompletePage would have no visible effect.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(page_style_sheet());
  // The fixed header never holds the window wider than a narrow layout allows; it clips instead.
  const fixed_page_header::ScrollingPage frame =
      fixed_page_header::begin_scrolling_page(this, QStringLiteral("checkCompleteCanvas"));
  QVBoxLayout* layout = frame.content;

  // Breadcrumb.
  layout->addWidget(fixed_page_header::stage_breadcrumb(QStringLiteral("格式规范检查"), QStringLiteral("检查完成"),
                                                        QStringLiteral("complete")));

  // Banner.
  QFrame* banner = stage_card(QStringLiteral("checkCompleteBanner"), 154);
  auto* banner_layout = new QHBoxLayout(banner);
  banner_layout->setContentsMargins(32, 18, 28, 18);
  banner_layout->setSpacing(22);
  banner_layout->addWidget(icon(QStringLiteral("circle-check"), QStringLiteral("#18AA64"), 74));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  // This stretch and the one after the duration share the spare height equally, which keeps the
  // three lines in the vertical middle of the banner.
  texts->addStretch(1);
  texts->addWidget(stage_label(QStringLiteral("检查完成！"), QStringLiteral("completeTitle")));
  message_label_ = stage_label(QStringLiteral("共检查 0 项，发现 0 处不符合"), QStringLiteral("completeMessage"));
  duration_label_ = stage_label(QStringLiteral("总耗时：--"), QStringLiteral("completeDuration"));
  texts->addWidget(message_label_);
  texts->addWidget(duration_label_);
  texts->addStretch(1);
  // The texts alone have a stretch factor, so spare width goes to them and the fixed-width buttons
  // stay at the right edge.
  banner_layout->addLayout(texts, 1);
  view_button_ = button(QStringLiteral("查看详细结果"), "secondaryButton", 154, on_view_results);
  export_button_ = button(QStringLiteral("导出结果"), "secondaryButton", 138, on_export);
  return_button_ = button(QStringLiteral("返回检查首页"), "primaryButton", 162, on_return);
  for (QPushButton* action : {view_button_, export_button_, return_button_}) banner_layout->addWidget(action);
  layout->addWidget(banner);

  // Meta card: document, rule, then the four metrics between dividers.
  QFrame* meta = stage_card(QStringLiteral("completeMetaCard"), 142);
  auto* meta_layout = new QHBoxLayout(meta);
  meta_layout->setContentsMargins(0, 0, 0, 0);
  meta_layout->setSpacing(0);
  file_title_ = new QLabel;
  plain_text::set_plain_text(file_title_, QStringLiteral("尚未完成检查"));
  rule_title_ = new QLabel;
  plain_text::set_plain_text(rule_title_, QStringLiteral("尚未加载规则"));
  // The factors 30 and 29 go with the 15, 13, 13 and 14 of the metrics below, 114 in all. The
  // document segment thus gets about 26 percent of the width and the four metrics together about
  // 48 percent.
  meta_layout->addWidget(segment(QStringLiteral("检查文件"), file_title_, QStringLiteral("文件信息待读取")), 30);
  meta_layout->addWidget(segment(QStringLiteral("应用规则"), rule_title_, version_note()), 29);
  const std::vector<std::pair<QString, const char*>> metrics{{TOTAL, "completeMetricBlue"},
                                                             {PASSED, "completeMetricSuccess"},
                                                             {FAILED, "completeMetricDanger"},
                                                             {RATE, "completeMetricBlue"}};
  // Read by the same index as metrics and without a bounds check, so a further metric needs a
  // further entry here.
  const int stretches[] = {15, 13, 13, 14};
  for (std::size_t i = 0; i < metrics.size(); ++i) {
    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("thinDivider"));
    divider->setFixedSize(1, 88);
    // A divider precedes each block, the first one included, so the rule segment is set apart from
    // the metrics as well.
    meta_layout->addWidget(divider, 0, Qt::AlignVCenter);
    auto* block = new QWidget;
    auto* block_layout = new QVBoxLayout(block);
    block_layout->setSpacing(4);
    block_layout->setAlignment(Qt::AlignCenter);
    QLabel* value = stage_label(summary_.at(metrics[i].first), QString::fromLatin1(metrics[i].second));
    value->setAlignment(Qt::AlignCenter);
    QLabel* name = stage_label(metrics[i].first, QStringLiteral("completeMetricName"));
    name->setAlignment(Qt::AlignCenter);
    block_layout->addWidget(value);
    block_layout->addWidget(name);
    // Registers the label under the key of its text in summary_; set_check_result finds it again
    // by that key.
    metric_labels_[metrics[i].first] = value;
    meta_layout->addWidget(block, stretches[i]);
  }
  layout->addWidget(meta);

  // Body: two cards of fixed content.
  auto* body = new QWidget;
  body->setFixedHeight(363);
  auto* body_layout = new QHBoxLayout(body);
  body_layout->setContentsMargins(0, 0, 0, 0);
  body_layout->setSpacing(10);
  body_layout->addWidget(
      body_card(QStringLiteral("问题分类统计（按检查项分类）"),
                {{QStringLiteral("按检查项查看"), QStringLiteral("在检查页的结果列表中，每一行是一个检查项及其结果。")},
                 {QStringLiteral("只看不符合项"), QStringLiteral("点击“仅看不符合项”，列表只留下需要修改或复核的行。")},
                 {QStringLiteral("逐条查看详情"), QStringLiteral("选中一行，右侧详情给出规则要求、实际情况和位置。")}}),
      11);
  body_layout->addWidget(
      body_card(QStringLiteral("检查结果文件"),
                {{QStringLiteral("Excel 检查报告"), QStringLiteral("“导出结果”保存全部检查结果，便于归档和复核。")},
                 {QStringLiteral("问题标注副本"), QStringLiteral("在检查页导出，问题以批注标在文档副本中，原文件不变。")}}),
      10);
  layout->addWidget(body);

  // Tip.
  QFrame* tip = stage_card(QStringLiteral("completeTip"), 57);
  auto* tip_layout = new QHBoxLayout(tip);
  tip_layout->setContentsMargins(18, 0, 18, 0);
  tip_layout->setSpacing(10);
  tip_layout->addWidget(icon(QStringLiteral("lightbulb"), QStringLiteral("#F59E0B"), 20));
  tip_layout->addWidget(stage_label(QStringLiteral("温馨提示：建议优先查看不符合项，按要求修改后再重新检查，直至全部符合。"),
                              QStringLiteral("completeTipText")),
                        1);
  layout->addWidget(tip);
  // Spare height collects below the tip, so the blocks above stay together at the top.
  layout->addStretch(1);

  // Called last, when the content layout already holds all blocks of the page.
  fixed_page_header::finish_scrolling_page(frame, this, 3);
}

// Can be called again for each new check: every changing text is overwritten and nothing is added
// up. The buttons are left as they are, whatever the counts.
void DocumentCheckCompletePage::set_check_result(const std::vector<json::Value>& rows, const QString& file_name,
                                                 const QString& rule_name, double duration_seconds) {
  const CheckSummary counts = summarize_rows(rows);
  summary_[TOTAL] = QString::number(counts.total);
  summary_[PASSED] = QString::number(counts.passed);
  summary_[FAILED] = QString::number(counts.failed);
  summary_[RATE] = counts.rate;
  // Relies on the constructor having made a label for each key of summary_; at() throws for a key
  // without one.
  for (const auto& [key, value] : summary_) plain_text::set_plain_text(metric_labels_.at(key), value);
  plain_text::set_plain_text(
      message_label_, QStringLiteral("共检查 %1 项，发现 %2 处不符合").arg(counts.total).arg(counts.failed));
  // Two decimals are shown, so 3.14159 seconds read "总耗时：3.14秒".
  plain_text::set_plain_text(duration_label_, QStringLiteral("总耗时：") +
                                                  QString::fromStdString(numbers::format_fixed(duration_seconds, 2)) +
                                                  QStringLiteral("秒"));
  // File and rule names come from outside the page, and a QLabel left on automatic format would
  // render a name that looks like HTML. Only the rule name has a fallback text; an empty file name
  // leaves the title empty.
  plain_text::set_plain_text(file_title_, file_name);
  plain_text::set_plain_text(rule_title_, rule_name.isEmpty() ? QStringLiteral("未命名规则") : rule_name);
}

}  // namespace tessaly::document_check_complete_page
