// The paging of the result area and the walk through the findings of one row.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

#include "ui_qt/widgets/result_table.h"

namespace tessaly::result_table {

// Cuts a shared list of rows into pages for the table and feeds the findings of the chosen row to
// the detail panel one at a time. set_rows only swaps the list; show_current_page or go_to_page
// then fills the table and rebuilds the bar. Choosing a row, by the user or through
// select_result_row, leads to show_row_details, which picks the findings, and on to show_finding,
// which fills the panel and gives it callbacks leading back here. A table row counts within its
// page, so it is turned into an index of the whole list through current_page_.
ResultPaging::ResultPaging(ResultTable* table, DetailPanel* panel, QObject* parent)
    : QObject(parent), table_(table), panel_(panel), rows_(std::make_shared<const std::vector<json::Value>>()) {
  bar_ = new QFrame;
  bar_->setObjectName(QStringLiteral("paginationBar"));
  bar_->setFixedHeight(52);
  bar_layout_ = new QHBoxLayout(bar_);
  bar_layout_->setContentsMargins(18, 0, 16, 0);
  bar_layout_->setSpacing(6);
  total_label_ = new QLabel;
  total_label_->setObjectName(QStringLiteral("fileMeta"));
  bar_layout_->addWidget(total_label_);
  bar_layout_->addStretch(1);
  // The page size is fixed: it is said, not offered as a choice.
  auto* per_page = new QLabel(QStringLiteral("10 条/页"));
  per_page->setObjectName(QStringLiteral("fileMeta"));
  per_page->setAlignment(Qt::AlignCenter);
  per_page->setMinimumWidth(64);
  bar_layout_->addWidget(per_page);
  // Comes after the total and the per-page label: it writes the first and inserts the page buttons
  // before the second.
  rebuild_bar();
  // The row is -1 when the table loses its current cell; the detail then stays as it is.
  connect(table_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    if (row >= 0) show_row_details(row);
  });
}

ResultPaging::~ResultPaging() {
  // The host normally takes the bar into its layout; one never placed goes with the paging.
  if (bar_ && !bar_->parent()) delete bar_;
}

void ResultPaging::set_rows(std::vector<json::Value> rows) {
  set_rows(std::make_shared<const std::vector<json::Value>>(std::move(rows)));
}

// A null pointer becomes an empty list, so rows_ can be dereferenced everywhere. The current page
// and the table keep their state until a page is shown.
void ResultPaging::set_rows(std::shared_ptr<const std::vector<json::Value>> rows) {
  rows_ = rows ? std::move(rows) : std::make_shared<const std::vector<json::Value>>();
}

int ResultPaging::page_count() const {
  const int n = static_cast<int>(rows_->size());
  // Rounds up: 21 rows give 30 / 10 = 3 pages. No rows give 0, raised to 1 so that the clamps keep
  // a valid range.
  return std::max(1, (n + RESULT_PAGE_SIZE - 1) / RESULT_PAGE_SIZE);
}

void ResultPaging::set_current_page(int page) { current_page_ = std::clamp(page, 1, page_count()); }

void ResultPaging::show_current_page() {
  const std::size_t begin = static_cast<std::size_t>(current_page_ - 1) * RESULT_PAGE_SIZE;
  const std::size_t end = std::min(rows_->size(), begin + RESULT_PAGE_SIZE);
  // The table shows the rows' own texts: their findings (thousands for a long document) stay in
  // the shared list, read from there when a row's detail is shown.
  std::vector<json::Value> page;
  page.reserve(end - std::min(begin, end));
  // The page may lie past the end after a shorter list was set: page 3 of 12 rows has begin 20 and
  // end 12, so the loop starts at 12 and the page comes out empty.
  for (std::size_t i = std::min(begin, end); i < end; ++i) {
    const json::Value& row = (*rows_)[i];
    if (!row.is_object() || !row.contains("_details")) {
      page.push_back(row);
      continue;
    }
    json::Value shown = json::Value::object();
    for (auto it = row.begin(); it != row.end(); ++it)
      if (it.key() != "_details") shown[it.key()] = it.value();
    page.push_back(std::move(shown));
  }
  table_->replace_rows(page);
  rebuild_bar();
}

void ResultPaging::go_to_page(int page) {
  const int target = std::clamp(page, 1, page_count());
  // A filled table on the same page is left alone, so new rows for that page need
  // show_current_page.
  if (target == current_page_ && table_->rowCount() > 0) return;
  current_page_ = target;
  show_current_page();
  if (table_->rowCount() > 0) select_result_row(0);
  else empty_detail();
}

void ResultPaging::select_result_row(int row) {
  if (row < 0 || row >= table_->rowCount()) return;
  // With signals on, a change of the current cell would already call show_row_details; blocking
  // them leaves the single call below, which also runs when the row was current before.
  const bool was_blocked = table_->blockSignals(true);
  table_->setCurrentCell(row, 0);
  table_->selectRow(row);
  table_->blockSignals(was_blocked);
  show_row_details(row);
}

int ResultPaging::current_row_index() const {
  const int row = table_->currentRow();
  if (row < 0) return -1;
  // Row 4 of page 3 is index 24. The check covers a list that has become shorter since the table
  // was filled.
  const int index = (current_page_ - 1) * RESULT_PAGE_SIZE + row;
  return index < static_cast<int>(rows_->size()) ? index : -1;
}

void ResultPaging::show_row_details(int table_row) {
  const long long index = static_cast<long long>(current_page_ - 1) * RESULT_PAGE_SIZE + table_row;
  if (table_row < 0 || index >= static_cast<long long>(rows_->size())) return;
  const json::Value& row = (*rows_)[static_cast<std::size_t>(index)];
  // The row's findings are read where they stand: a row of thousands is not copied per display.
  own_findings_.clear();
  // Holding the list keeps the findings valid when set_rows replaces rows_ while they are still on
  // show.
  findings_rows_ = rows_;
  findings_ = &own_findings_;
  const auto details = row.is_object() ? row.find("_details") : row.end();
  if (row.is_object() && details != row.end() && details->is_array() && !details->empty()) {
    findings_ = &details->get_ref<const json::Value::array_t&>();
  } else {
    // A row without findings stands as its own single finding, so the badge reads "1/1".
    own_findings_.push_back(row);
  }
  show_finding(0);
}

// The index is used as given and has to lie within the findings; the stepping methods below ensure
// that by wrapping.
void ResultPaging::show_finding(int index) {
  if (findings_->empty()) return;
  finding_index_ = index;
  panel_->set_record((*findings_)[static_cast<std::size_t>(index)]);
  panel_->set_navigation(static_cast<int>(findings_->size()), index, [this] { show_previous_finding(); },
                         [this] { show_next_finding(); });
}

void ResultPaging::show_next_finding() {
  if (findings_->empty()) return;
  show_finding((finding_index_ + 1) % static_cast<int>(findings_->size()));
}

void ResultPaging::show_previous_finding() {
  if (findings_->empty()) return;
  const int count = static_cast<int>(findings_->size());
  // The added count keeps the value from going negative: from 0 of 3 it goes to 2.
  show_finding((finding_index_ - 1 + count) % count);
}

void ResultPaging::empty_detail() {
  own_findings_.clear();
  // Moved off the old list before that list is released, so that findings_ does not dangle.
  findings_ = &own_findings_;
  findings_rows_.reset();
  finding_index_ = 0;
  panel_->show_empty_state();
  panel_->set_navigation(0, 0, [this] { show_previous_finding(); }, [this] { show_next_finding(); });
}

// Children come in the order they were created, and the cast drops the layout, which is a child
// too. The pointers last only until the bar is next rebuilt.
std::vector<QPushButton*> ResultPaging::page_buttons() const {
  std::vector<QPushButton*> out;
  if (!buttons_) return out;
  for (QObject* child : buttons_->children())
    if (auto* button = qobject_cast<QPushButton*>(child)) out.push_back(button);
  return out;
}

void ResultPaging::rebuild_bar() {
  total_label_->setText(QStringLiteral("共 %1 条").arg(rows_->size()));
  // A page button rebuilds the bar from its own click: the old buttons go once it returns. The
  // focus stays in the bar (on the same arrow, else on the current page), never passing on to
  // whatever control follows the old buttons.
  QPointer<QWidget> old_buttons = buttons_;
  QWidget* focused = QApplication::focusWidget();
  const bool had_focus = old_buttons && focused && old_buttons->isAncestorOf(focused);
  const QString focused_text = had_focus ? static_cast<QPushButton*>(focused)->text() : QString();
  if (old_buttons) bar_layout_->removeWidget(old_buttons);
  buttons_ = new QWidget(bar_);
  auto* layout = new QHBoxLayout(buttons_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  const int count = page_count();
  const auto add = [&](const QString& text, int page, bool enabled, bool current) {
    auto* button = new QPushButton(text, buttons_);
    button->setObjectName(current ? QStringLiteral("pageButtonActive") : QStringLiteral("pageButton"));
    button->setFixedSize(31, 31);
    button->setEnabled(enabled);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [this, page] { go_to_page(page); });
    layout->addWidget(button);
  };
  add(QStringLiteral("‹"), current_page_ - 1, current_page_ > 1, false);
  for (int page = 1; page <= count; ++page) add(QString::number(page), page, true, page == current_page_);
  add(QStringLiteral("›"), current_page_ + 1, current_page_ < count, false);
  // Before the per-page button, which stays last.
  bar_layout_->insertWidget(bar_layout_->count() - 1, buttons_);
  // A child added to a parent that is already visible stays hidden until shown.
  buttons_->show();
  if (had_focus) {
    QPushButton* target = nullptr;
    for (QPushButton* button : page_buttons()) {
      // Only an arrow is matched by its text, a single character that is no digit. On reaching the
      // last page "›" is disabled, so the focus goes to the current page's button.
      if (button->text() == focused_text && button->isEnabled() && focused_text.size() == 1 &&
          !focused_text.front().isDigit())
        target = button;
      if (!target && button->objectName() == QLatin1String("pageButtonActive")) target = button;
    }
    if (target) target->setFocus(Qt::OtherFocusReason);
  }
  if (old_buttons) {
    old_buttons->hide();
    old_buttons->deleteLater();
  }
}

}  // namespace tessaly::result_table
