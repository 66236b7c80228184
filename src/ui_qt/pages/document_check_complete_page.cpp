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
#include "ui_qt/widgets/fixed_page_header.h"
#include "ui_qt/widgets/plain_text.h"

namespace tessaly::document_check_complete_page {

namespace {

const QString TOTAL = QStringLiteral("检查项总数");
const QString PASSED = QStringLiteral("符合项");
const QString FAILED = QStringLiteral("不符合项");
const QString RATE = QStringLiteral("符合率");

QLabel* label(const QString& text, const QString& object_name = {}, QWidget* parent = nullptr) {
  auto* result = new QLabel(parent);
  if (!object_name.isEmpty()) result->setObjectName(object_name);
  plain_text::set_plain_text(result, text);
  return result;
}

QLabel* icon(const QString& name, const QString& colour, int size) {
  auto* result = new QLabel;
  result->setPixmap(icons::icon(name, colour).pixmap(size, size));
  result->setFixedSize(size, size);
  result->setAlignment(Qt::AlignCenter);
  return result;
}

QPushButton* button(const QString& text, const char* object_name, int width, const std::function<void()>& action) {
  auto* result = new QPushButton(text);
  result->setObjectName(QString::fromLatin1(object_name));
  result->setFixedWidth(width);
  result->setCursor(Qt::PointingHandCursor);
  if (action) QObject::connect(result, &QPushButton::clicked, result, [action] { action(); });
  return result;
}

QFrame* card(const QString& object_name, int height) {
  auto* frame = new QFrame;
  frame->setObjectName(object_name);
  frame->setAttribute(Qt::WA_StyledBackground);
  frame->setFixedHeight(height);
  return frame;
}

QString version_note() {
  return QStringLiteral("版本：") + QString::fromUtf8(product_info::PRODUCT_VERSION_LABEL.data(),
                                                    static_cast<qsizetype>(product_info::PRODUCT_VERSION_LABEL.size())) +
         QStringLiteral("    检查项：0 项");
}

// A titled segment of the meta card: its heading, title and note.
QWidget* segment(const QString& heading, QLabel* title, const QString& note) {
  auto* widget = new QWidget;
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(18, 12, 12, 12);
  layout->addWidget(label(heading, QStringLiteral("mutedText")));
  title->setObjectName(QStringLiteral("completeMetaTitle"));
  title->setWordWrap(true);
  layout->addWidget(title);
  layout->addWidget(label(note, QStringLiteral("mutedText")));
  return widget;
}

}  // namespace

CheckSummary summarize_rows(const std::vector<json::Value>& rows) {
  CheckSummary summary;
  summary.total = static_cast<int>(rows.size());
  for (const json::Value& row : rows) {
    if (!row.is_object()) continue;
    const auto it = row.find("检查结果");
    if (it == row.end() || !it->is_string()) continue;
    const std::string& result = it->get_ref<const std::string&>();
    if (result == "通过") ++summary.passed;
    if (result == "不符合") ++summary.failed;
  }
  const double rate = summary.total == 0 ? 100.0 : 100.0 * summary.passed / summary.total;
  summary.rate = QString::fromStdString(numbers::format_fixed(rate, 1)) + QStringLiteral("%");
  return summary;
}

DocumentCheckCompletePage::DocumentCheckCompletePage(std::function<void()> on_return,
                                                     std::function<void()> on_view_results,
                                                     std::function<void()> on_export, QWidget* parent)
    : QWidget(parent) {
  summary_ = {{TOTAL, QStringLiteral("0")}, {PASSED, QStringLiteral("0")}, {FAILED, QStringLiteral("0")},
              {RATE, QStringLiteral("100.0%")}};
  // The fixed header never holds the window wider than a narrow layout allows; it clips instead.
  const fixed_page_header::ScrollingPage frame = fixed_page_header::begin_scrolling_page(this, QStringLiteral("checkCompleteCanvas"));
  QVBoxLayout* layout = frame.content;

  // Breadcrumb.
  auto* crumb_widget = new QWidget;
  crumb_widget->setFixedHeight(25);
  auto* crumbs = new QHBoxLayout(crumb_widget);
  crumbs->setContentsMargins(0, 0, 0, 0);
  crumbs->addWidget(label(QStringLiteral("格式规范检查"), QStringLiteral("completeBreadcrumb")));
  crumbs->addWidget(label(QStringLiteral("›"), QStringLiteral("completeBreadcrumb")));
  crumbs->addWidget(label(QStringLiteral("检查完成"), QStringLiteral("completeBreadcrumbCurrent")));
  crumbs->addStretch(1);
  layout->addWidget(crumb_widget);

  // Banner.
  QFrame* banner = card(QStringLiteral("checkCompleteBanner"), 154);
  auto* banner_layout = new QHBoxLayout(banner);
  banner_layout->setContentsMargins(28, 16, 28, 16);
  banner_layout->setSpacing(20);
  banner_layout->addWidget(icon(QStringLiteral("circle-check"), QStringLiteral("#18AA64"), 74));
  auto* texts = new QVBoxLayout;
  auto* title = label(QStringLiteral("检查完成！"), QStringLiteral("completeTitle"));
  title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
  texts->addWidget(title);
  message_label_ = label(QStringLiteral("共检查 0 项，发现 0 处不符合"), QStringLiteral("completeMessage"));
  duration_label_ = label(QStringLiteral("总耗时：--"), QStringLiteral("mutedText"));
  texts->addWidget(message_label_);
  texts->addWidget(duration_label_);
  banner_layout->addLayout(texts, 1);
  view_button_ = button(QStringLiteral("查看详细结果"), "secondaryButton", 154, on_view_results);
  export_button_ = button(QStringLiteral("导出结果"), "secondaryButton", 138, on_export);
  return_button_ = button(QStringLiteral("返回检查首页"), "primaryButton", 162, on_return);
  for (QPushButton* action : {view_button_, export_button_, return_button_}) banner_layout->addWidget(action);
  layout->addWidget(banner);

  // Meta card: document, rule, then the four metrics between dividers.
  QFrame* meta = card(QStringLiteral("completeMetaCard"), 142);
  auto* meta_layout = new QHBoxLayout(meta);
  meta_layout->setContentsMargins(0, 0, 0, 0);
  meta_layout->setSpacing(0);
  file_title_ = new QLabel;
  plain_text::set_plain_text(file_title_, QStringLiteral("尚未完成检查"));
  rule_title_ = new QLabel;
  plain_text::set_plain_text(rule_title_, QStringLiteral("尚未加载规则"));
  const std::vector<QWidget*> parts{
      segment(QStringLiteral("检查文件"), file_title_, QStringLiteral("文件信息待读取")),
      segment(QStringLiteral("应用规则"), rule_title_, version_note())};
  meta_layout->addWidget(parts[0], 30);
  meta_layout->addWidget(parts[1], 29);
  const std::vector<std::pair<QString, const char*>> metrics{{TOTAL, "completeMetricBlue"},
                                                             {PASSED, "completeMetricSuccess"},
                                                             {FAILED, "completeMetricDanger"},
                                                             {RATE, "completeMetricBlue"}};
  const int stretches[] = {15, 13, 13, 14};
  for (std::size_t i = 0; i < metrics.size(); ++i) {
    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("thinDivider"));
    divider->setFixedSize(1, 88);
    meta_layout->addWidget(divider, 0, Qt::AlignVCenter);
    auto* block = new QWidget;
    auto* block_layout = new QVBoxLayout(block);
    block_layout->setAlignment(Qt::AlignCenter);
    QLabel* value = label(summary_.at(metrics[i].first), QString::fromLatin1(metrics[i].second));
    value->setAlignment(Qt::AlignCenter);
    QLabel* name = label(metrics[i].first, QStringLiteral("mutedText"));
    name->setAlignment(Qt::AlignCenter);
    block_layout->addWidget(value);
    block_layout->addWidget(name);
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
  const std::vector<std::pair<QString, QString>> cards{
      {QStringLiteral("问题分类统计（按检查项分类）"), QStringLiteral("在检查页查看每个检查项的结果与不符合数量。")},
      {QStringLiteral("检查结果文件"), QStringLiteral("可导出 Excel 检查报告，或在检查页导出问题标注副本。")}};
  const int card_stretch[] = {11, 10};
  for (std::size_t i = 0; i < cards.size(); ++i) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("completeBodyCard"));
    frame->setAttribute(Qt::WA_StyledBackground);
    auto* card_layout = new QVBoxLayout(frame);
    card_layout->setContentsMargins(20, 16, 20, 16);
    card_layout->addWidget(label(cards[i].first, QStringLiteral("cardTitle")));
    QLabel* note = label(cards[i].second, QStringLiteral("mutedText"));
    note->setWordWrap(true);
    card_layout->addWidget(note);
    card_layout->addStretch(1);
    body_layout->addWidget(frame, card_stretch[i]);
  }
  layout->addWidget(body);

  // Tip.
  QFrame* tip = card(QStringLiteral("completeTip"), 57);
  auto* tip_layout = new QHBoxLayout(tip);
  tip_layout->setContentsMargins(18, 0, 18, 0);
  tip_layout->addWidget(icon(QStringLiteral("lightbulb"), QStringLiteral("#F59E0B"), 18));
  tip_layout->addWidget(
      label(QStringLiteral("温馨提示：建议优先查看不符合项，按要求修改后再重新检查，直至全部符合。")), 1);
  layout->addWidget(tip);
  layout->addStretch(1);

  fixed_page_header::finish_scrolling_page(frame, this, 3);
}

void DocumentCheckCompletePage::set_check_result(const std::vector<json::Value>& rows, const QString& file_name,
                                                 const QString& rule_name, double duration_seconds) {
  const CheckSummary counts = summarize_rows(rows);
  summary_[TOTAL] = QString::number(counts.total);
  summary_[PASSED] = QString::number(counts.passed);
  summary_[FAILED] = QString::number(counts.failed);
  summary_[RATE] = counts.rate;
  for (const auto& [key, value] : summary_) plain_text::set_plain_text(metric_labels_.at(key), value);
  plain_text::set_plain_text(
      message_label_, QStringLiteral("共检查 %1 项，发现 %2 处不符合").arg(counts.total).arg(counts.failed));
  plain_text::set_plain_text(duration_label_, QStringLiteral("总耗时：") +
                                                  QString::fromStdString(numbers::format_fixed(duration_seconds, 2)) +
                                                  QStringLiteral("秒"));
  plain_text::set_plain_text(file_title_, file_name);
  plain_text::set_plain_text(rule_title_, rule_name.isEmpty() ? QStringLiteral("未命名规则") : rule_name);
}

}  // namespace tessaly::document_check_complete_page
