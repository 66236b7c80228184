/*
 * Builds the view that lists, for one document at a time, the passages repeated inside it.
 * set_result keeps its own copy of the result and fills the selector; show_file then copies the
 * entry at the chosen index into chosen_, and duplicate_rows turns chosen_ into the texts behind
 * the table, the count and the empty message. The selector's index is used directly as an index
 * into internal_results(), so its entries must keep that order. show_pending_state drops result_
 * and chosen_ and returns the view to its look before a result.
 */
#include "ui_qt/pages/duplicate_internal_page.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "ui_qt/widgets/plain_text.h"

namespace tessaly::duplicate_internal_page {

namespace dm = duplicate_models;

namespace {

constexpr int ROW_HEIGHT = 58;

const char* const STYLE = R"(
#duplicateInternalEmbedded { background: transparent; }
QFrame#duplicateInternalCard { background: #FFFFFF; border: 1px solid #DCE4EF; border-radius: 10px; }
QLabel#duplicateInternalSummary { color: #1769E8; background: #EEF5FF; border-radius: 8px; padding: 5px 10px;
  font-weight: 700; }
QLabel#duplicateInternalEmpty, QLabel#duplicateInternalNote { color: #68758B; font-size: 12px; padding: 16px; }
QTableWidget#duplicateInternalTable { background: #FFFFFF; border: none; }
QTableWidget#duplicateInternalTable::item { padding: 8px; border-bottom: 1px solid #E8EDF4; }
QTableWidget#duplicateInternalTable QHeaderView::section { background: #F6F8FC; color: #60708A; border: none;
  border-bottom: 1px solid #DCE4EF; padding: 9px; font-size: 10px; }
)";

// The separator stands between entries only: one position gives its own text unchanged, and an
// empty list gives an empty string.
QString joined_displays(const std::vector<dm::DocumentPosition>& positions) {
  QStringList parts;
  for (const auto& position : positions) parts << QString::fromStdString(position.display());
  return parts.join(QStringLiteral("；"));
}

QFrame* card(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("duplicateInternalCard"));
  return frame;
}

}  // namespace

QString percent_text(std::optional<double> value) {
  if (!value) return QStringLiteral("—");
  char buffer[64];
  // snprintf stops at the buffer's 64 bytes, so a huge value comes out shortened and does not
  // overrun the buffer.
  std::snprintf(buffer, sizeof buffer, "%.1f%%", *value * 100.0);
  return QString::fromLatin1(buffer);
}

QString duplicate_type_text(const std::string& duplicate_type) {
  if (duplicate_type == "exact") return QStringLiteral("完全重复");
  if (duplicate_type == "near") return QStringLiteral("近似文字");
  if (duplicate_type == "continuous") return QStringLiteral("连续重复");
  return QString::fromStdString(duplicate_type);
}

DuplicateInternalPage::DuplicateInternalPage(std::function<void()> on_back, QWidget* parent, bool embedded)
    : QWidget(parent), on_back_(std::move(on_back)) {
  (void)embedded;
  setObjectName(QStringLiteral("duplicateInternalEmbedded"));
  // A QWidget subclass does not paint a style sheet background by itself; this attribute makes it
  // do so.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QString::fromLatin1(STYLE));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);

  QFrame* selector_card = card(this);
  auto* selector_row = new QHBoxLayout(selector_card);
  selector_row->setContentsMargins(16, 12, 16, 12);
  selector_row->addWidget(new QLabel(QStringLiteral("选择文件"), selector_card));
  file_selector = new QComboBox(selector_card);
  // Long file names do not widen the page: the box narrows to a dozen characters at the least.
  file_selector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  file_selector->setMinimumContentsLength(12);
  file_selector->setMinimumWidth(200);
  file_selector->setMaximumWidth(320);
  file_selector->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  selector_row->addWidget(file_selector);
  selector_row->addStretch(1);
  summary_label = new QLabel(QStringLiteral("0项"), selector_card);
  summary_label->setObjectName(QStringLiteral("duplicateInternalSummary"));
  selector_row->addWidget(summary_label);
  layout->addWidget(selector_card);

  QFrame* table_card = card(this);
  auto* table_layout = new QVBoxLayout(table_card);
  table_layout->setContentsMargins(0, 0, 0, 0);
  // Five columns: the running number that show_file adds, then the four texts of a duplicate_rows
  // entry.
  table = new QTableWidget(0, 5, table_card);
  table->setObjectName(QStringLiteral("duplicateInternalTable"));
  table->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("类型"), QStringLiteral("相似度"),
                                    QStringLiteral("出现位置"), QStringLiteral("代表内容")});
  table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  table->verticalHeader()->setVisible(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setWordWrap(true);
  // The three short columns take the width of their contents; positions and text share what is
  // left through Stretch.
  for (int column = 0; column < 3; ++column) {
    table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
  table->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
  table_layout->addWidget(table, 1);
  empty_label = new QLabel(table_card);
  empty_label->setObjectName(QStringLiteral("duplicateInternalEmpty"));
  empty_label->setAlignment(Qt::AlignCenter);
  empty_label->setWordWrap(true);
  table_layout->addWidget(empty_label);
  layout->addWidget(table_card, 1);

  note_label = new QLabel(
      QStringLiteral("目录、页眉页脚和已选公共模板内容不计入单文件内部重复；近似文字结果需人工复核。"), this);
  note_label->setObjectName(QStringLiteral("duplicateInternalNote"));
  note_label->setWordWrap(true);
  layout->addWidget(note_label);

  // This also fires when code changes the selector, which is why the methods that refill or clear
  // it block its signals first.
  connect(file_selector, &QComboBox::currentIndexChanged, this, [this](int index) { show_file(index); });
  show_pending_state(false);
}

DuplicateInternalPage::~DuplicateInternalPage() = default;

void DuplicateInternalPage::set_result(const dm::DuplicateTaskResult& result) {
  // The copy frees the page from the lifetime of the caller's object; show_file reads from it
  // whenever another file is chosen.
  result_ = std::make_shared<const dm::DuplicateTaskResult>(result);
  {
    // Adding the first entry to an empty combo box selects it and signals the change, which would
    // run show_file on a half-filled list. The inner braces end the block before show_file is
    // called.
    const QSignalBlocker blocker(file_selector);
    file_selector->clear();
    for (const auto& internal : result_->internal_results()) {
      file_selector->addItem(QString::fromStdString(internal.file_name()));
    }
    file_selector->setCurrentIndex(file_selector->count() > 0 ? 0 : -1);
  }
  // The blocked signal did not draw anything, so the first file is drawn by hand. With no entries,
  // index 0 is out of range and show_file falls back to the empty message.
  show_file(0);
}

void DuplicateInternalPage::show_pending_state(bool checking) {
  result_.reset();
  // chosen_ is a copy and would survive the reset of result_; duplicate_rows would go on returning
  // the old file's rows.
  chosen_.reset();
  {
    const QSignalBlocker blocker(file_selector);
    file_selector->clear();
  }
  summary_label->setText(QStringLiteral("等待检查"));
  table->setRowCount(0);
  // Here the empty table stays visible with its column titles above the message, whereas show_file
  // hides a table without rows.
  table->show();
  plain_text::set_plain_text(empty_label, checking ? QStringLiteral("正在检查，完成后在此显示文内重复结果")
                                                   : QStringLiteral("尚未开始检查，完成后在此显示文内重复结果"));
  empty_label->show();
}

std::vector<QStringList> DuplicateInternalPage::duplicate_rows() const {
  std::vector<QStringList> rows;
  if (!chosen_) return rows;
  // This order is the order on screen: exact groups first, then near, then continuous, each in the
  // order the result holds them.
  for (const auto* groups : {&chosen_->exact_groups(), &chosen_->near_groups(), &chosen_->continuous_groups()}) {
    for (const auto& group : *groups) {
      rows.push_back({duplicate_type_text(group.duplicate_type()), percent_text(group.similarity()),
                      joined_displays(group.positions()), QString::fromStdString(group.representative_text())});
    }
  }
  return rows;
}

void DuplicateInternalPage::show_file(int index) {
  // Replaces the waiting text left by show_pending_state. It is set even when rows follow, because
  // the label is then hidden below.
  if (result_) plain_text::set_plain_text(empty_label, QStringLiteral("当前文件未发现达到固定阈值的内部重复。"));
  // The two arms combine into one temporary list, which the reference keeps alive to the end of
  // the method. chosen_ takes a copy of its entry, so nothing refers to the list afterwards.
  const auto& internals = result_ ? result_->internal_results() : std::vector<dm::InternalDuplicateResult>{};
  // A combo box reports -1 when nothing is selected, so a negative index is an ordinary case here
  // and clears the table.
  if (!result_ || index < 0 || index >= static_cast<int>(internals.size())) {
    chosen_.reset();
  } else {
    chosen_ = internals[static_cast<std::size_t>(index)];
  }
  const std::vector<QStringList> rows = duplicate_rows();
  table->setRowCount(static_cast<int>(rows.size()));
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    QStringList cells = rows[static_cast<std::size_t>(row)];
    // The number moves the other texts one place to the right: type becomes column 1, similarity
    // 2, positions 3 and representative text 4.
    cells.prepend(QString::number(row + 1));
    for (int column = 0; column < cells.size(); ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      item->setTextAlignment(column >= 3 ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
      item->setToolTip(plain_text::plain_tooltip(cells[column]));
      // The table takes ownership of the item and deletes the one it replaces.
      table->setItem(row, column, item);
    }
    table->setRowHeight(row, ROW_HEIGHT);
  }
  // Counts groups, not places: two exact groups and one near group give "3项", however many
  // positions each has.
  summary_label->setText(QStringLiteral("%1项").arg(rows.size()));
  table->setVisible(!rows.empty());
  empty_label->setVisible(rows.empty());
}

}  // namespace tessaly::duplicate_internal_page
