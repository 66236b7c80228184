#include "ui_qt/pages/document_check_progress_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "engine/app/product_info.h"
#include "ui_qt/widgets/fixed_page_header.h"
#include "ui_qt/widgets/plain_text.h"

namespace tessaly::document_check_progress_page {

namespace {

QLabel* label(const QString& text, const QString& object_name = {}) {
  auto* result = new QLabel;
  if (!object_name.isEmpty()) result->setObjectName(object_name);
  plain_text::set_plain_text(result, text);
  return result;
}

QFrame* card(const QString& object_name) {
  auto* frame = new QFrame;
  frame->setObjectName(object_name);
  frame->setAttribute(Qt::WA_StyledBackground);
  return frame;
}

// A heading with its value, stacked.
QWidget* pair_block(const QString& heading, const QString& value, const QString& note = {}) {
  auto* widget = new QWidget;
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(16, 10, 16, 10);
  layout->addWidget(label(heading, QStringLiteral("mutedText")));
  layout->addWidget(label(value, QStringLiteral("progressMetaValue")));
  if (!note.isEmpty()) layout->addWidget(label(note, QStringLiteral("mutedText")));
  return widget;
}

}  // namespace

DocumentCheckProgressPage::DocumentCheckProgressPage(std::function<void()> on_cancel, QWidget* parent)
    : QWidget(parent) {
  // The fixed header never holds the window wider than a narrow layout allows; it clips instead.
  const fixed_page_header::ScrollingPage frame = fixed_page_header::begin_scrolling_page(this, QStringLiteral("checkProgressCanvas"));
  QVBoxLayout* layout = frame.content;

  auto* crumbs = new QHBoxLayout;
  crumbs->addWidget(label(QStringLiteral("格式规范检查"), QStringLiteral("progressBreadcrumb")));
  crumbs->addWidget(label(QStringLiteral("›"), QStringLiteral("progressBreadcrumb")));
  crumbs->addWidget(label(QStringLiteral("检查进行中"), QStringLiteral("progressBreadcrumbCurrent")));
  crumbs->addStretch(1);
  layout->addLayout(crumbs);

  QFrame* header_card = card(QStringLiteral("checkProgressHeader"));
  auto* header_layout = new QVBoxLayout(header_card);
  header_layout->setContentsMargins(24, 16, 24, 16);
  auto* title_row = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  QLabel* title = label(QStringLiteral("正在检查文档格式问题…"), QStringLiteral("progressTitle"));
  title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
  titles->addWidget(title);
  titles->addWidget(label(QStringLiteral("请勿关闭软件或进行其他操作，以免影响检查结果"), QStringLiteral("mutedText")));
  title_row->addLayout(titles, 1);
  cancel_button_ = new QPushButton(QStringLiteral("取消检查"));
  cancel_button_->setObjectName(QStringLiteral("cancelCheckButton"));
  cancel_button_->setFixedSize(105, 40);
  if (on_cancel) connect(cancel_button_, &QPushButton::clicked, this, [on_cancel] { on_cancel(); });
  title_row->addWidget(cancel_button_);
  header_layout->addLayout(title_row);
  auto* bar_row = new QHBoxLayout;
  auto* bar = new QProgressBar;
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  bar_row->addWidget(bar, 1);
  bar_row->addWidget(label(QStringLiteral("0%")));
  header_layout->addLayout(bar_row);
  auto* timing = new QHBoxLayout;
  for (const auto& [name, value] : {std::pair{QStringLiteral("已用时间"), QStringLiteral("00:00:00")},
                                    std::pair{QStringLiteral("预计剩余"), QStringLiteral("计算中")},
                                    std::pair{QStringLiteral("预计完成"), QStringLiteral("计算中")}}) {
    timing->addWidget(label(name + QStringLiteral("：") + value, QStringLiteral("mutedText")));
  }
  timing->addStretch(1);
  header_layout->addLayout(timing);
  layout->addWidget(header_card);

  QFrame* meta = card(QStringLiteral("progressMetaCard"));
  auto* meta_layout = new QHBoxLayout(meta);
  const QString version = QStringLiteral("版本：") +
                          QString::fromUtf8(product_info::PRODUCT_VERSION_LABEL.data(),
                                            static_cast<qsizetype>(product_info::PRODUCT_VERSION_LABEL.size())) +
                          QStringLiteral("    检查项：0 项");
  meta_layout->addWidget(pair_block(QStringLiteral("检查文件"), QStringLiteral("尚未开始检查"), QStringLiteral("文件信息待读取")), 3);
  meta_layout->addWidget(pair_block(QStringLiteral("应用规则"), QStringLiteral("尚未加载规则"), version), 3);
  meta_layout->addWidget(pair_block(QStringLiteral("已完成检查项"), QStringLiteral("0 / 0")), 2);
  meta_layout->addWidget(pair_block(QStringLiteral("已产出结果"), QStringLiteral("0")), 2);
  meta_layout->addWidget(pair_block(QStringLiteral("待检查项"), QStringLiteral("0")), 2);
  layout->addWidget(meta);

  auto* work = new QHBoxLayout;
  QFrame* steps = card(QStringLiteral("progressStepsCard"));
  auto* steps_layout = new QVBoxLayout(steps);
  steps_layout->addWidget(label(QStringLiteral("检查流程"), QStringLiteral("cardTitle")));
  for (const QString& step : {QStringLiteral("读取文档"), QStringLiteral("检查格式"), QStringLiteral("定位页码"),
                              QStringLiteral("汇总结果")}) {
    steps_layout->addWidget(label(step, QStringLiteral("mutedText")));
  }
  steps_layout->addStretch(1);
  QFrame* current = card(QStringLiteral("progressCurrentCard"));
  auto* current_layout = new QVBoxLayout(current);
  current_layout->addWidget(label(QStringLiteral("当前检查项"), QStringLiteral("cardTitle")));
  current_layout->addWidget(label(QStringLiteral("等待开始"), QStringLiteral("mutedText")));
  current_layout->addStretch(1);
  work->addWidget(steps, 1);
  work->addWidget(current, 1);
  layout->addLayout(work);
  layout->addWidget(label(QStringLiteral("小提示：文档页数较多，检查时间可能较长，请耐心等待。"), QStringLiteral("mutedText")));
  layout->addStretch(1);

  fixed_page_header::finish_scrolling_page(frame, this, 3);
}

}  // namespace tessaly::document_check_progress_page
