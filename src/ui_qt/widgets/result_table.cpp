#include "ui_qt/widgets/result_table.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QResizeEvent>
#include <QTableWidgetItem>

#include <algorithm>
#include <numeric>

#include "engine/base/numbers.h"
#include "engine/base/text.h"
#include "ui_qt/widgets/plain_text.h"

namespace tessaly::result_table {
namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr int COLUMN_COUNT = static_cast<int>(VISIBLE_RESULT_COLUMNS.size());
constexpr int MINIMUM_TOTAL = std::accumulate(RESULT_COLUMN_MINIMUMS.begin(), RESULT_COLUMN_MINIMUMS.end(), 0);
constexpr char ELLIPSIS[] = "…";

// The widths of a text's code points, each max(its advance, the font's average character width),
// summed from the start and measured only as far as a question needs: a label shows two lines
// of an excerpt that may run to thousands of characters.
class PrefixWidths {
 public:
  PrefixWidths(const std::u32string& text, const QFontMetrics& metrics)
      : text_(text), metrics_(metrics), floor_(metrics.averageCharWidth()) {
    sums_.push_back(0);
  }

  // Whether text[from, to) is at most `limit` wide.
  bool fits(std::size_t from, std::size_t to, long long limit) {
    // Every character counts at least the floor: a longer stretch cannot be narrower.
    if (floor_ > 0 && static_cast<long long>(to - from) * floor_ > limit) return false;
    reach(to);
    return sums_[to] - sums_[from] <= limit;
  }

  // The longest stretch from `from` (before `to`) whose width is at most `limit`, found by
  // bisection over the lengths 1 .. to - from: at least one character, even one that does not fit.
  std::size_t fitting_prefix(std::size_t from, std::size_t to, long long limit) {
    std::size_t lo = 1, hi = to - from;
    if (hi == 0) return 0;
    // No longer stretch can fit when each character takes at least the floor.
    if (floor_ > 0) hi = std::min<std::size_t>(hi, std::max<long long>(1, limit / floor_));
    reach(from + hi);
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo + 1) / 2;
      if (sums_[from + mid] - sums_[from] <= limit) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  int width_of(const std::u32string& piece) const {
    int width = 0;
    for (char32_t cp : piece) width += std::max(metrics_.horizontalAdvance(QString::fromUcs4(&cp, 1)), floor_);
    return width;
  }

 private:
  void reach(std::size_t end) {
    end = std::min(end, text_.size());
    while (sums_.size() <= end) {
      const char32_t cp = text_[sums_.size() - 1];
      sums_.push_back(sums_.back() + std::max(metrics_.horizontalAdvance(QString::fromUcs4(&cp, 1)), floor_));
    }
  }

  const std::u32string& text_;
  const QFontMetrics& metrics_;
  int floor_;
  std::vector<long long> sums_;
};

// Letters, digits and the marks inside a number or a measure ("2.54cm", "1.5", "20%").
bool is_word_character(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'.' ||
         c == U'%' || c == U'_';
}

std::u32string u32_strip_right(std::u32string s) {
  while (!s.empty() && text::is_space(s.back())) s.pop_back();
  return s;
}


// A line laid out over two lines of `width`, the second cut with an ellipsis where it must be.
struct TwoLines {
  QString text;
  bool cut = false;
};

TwoLines two_lines(const std::u32string& line, const QFontMetrics& metrics, int width) {
  PrefixWidths widths(line, metrics);
  if (widths.fits(0, line.size(), width)) return {QString::fromStdU32String(line), false};
  std::size_t first_length = widths.fitting_prefix(0, line.size(), width);
  // A measure such as "2.54cm" or "120页" (a number and the Chinese unit after it) or a Latin word
  // is not split between the lines: the first line ends before it, unless it alone is wider than
  // the line.
  const auto splits_a_measure = [&](std::size_t at) {
    const char32_t before = line[at - 1];
    const char32_t after = line[at];
    if (is_word_character(before) && is_word_character(after)) return true;
    return before >= U'0' && before <= U'9' && text::is_cjk_ideograph(after);
  };
  if (first_length > 0 && first_length < line.size() && splits_a_measure(first_length)) {
    std::size_t start = first_length - 1;
    while (start > 0 && is_word_character(line[start - 1])) --start;
    if (start > 0) first_length = start;
  }
  const std::u32string first = u32_strip_right(line.substr(0, first_length));
  std::size_t rest = first_length;
  while (rest < line.size() && text::is_space(line[rest])) ++rest;

  std::u32string second;
  bool cut = false;
  if (widths.fits(rest, line.size(), width)) {
    second = line.substr(rest);
  } else {
    const std::u32string ellipsis = text::to_u32(ELLIPSIS);
    const long long limit = width - widths.width_of(ellipsis);
    if (limit > 0) second = u32_strip_right(line.substr(rest, widths.fitting_prefix(rest, line.size(), limit)));
    second += ellipsis;
    cut = true;
  }
  return {QString::fromStdU32String(first) + QLatin1Char('\n') + QString::fromStdU32String(second), cut};
}

}  // namespace

std::string row_text(const json::Value& row, std::string_view key) {
  if (!row.is_object()) return {};
  const auto it = row.find(std::string(key));
  if (it == row.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return json::to_display_text(*it);
}

std::vector<int> computed_column_widths(int available) {
  if (available <= 0) return {};
  const int remaining = std::max(0, available - MINIMUM_TOTAL);
  std::vector<int> widths(COLUMN_COUNT);
  for (int i = 0; i < COLUMN_COUNT; ++i)
    widths[i] = RESULT_COLUMN_MINIMUMS[i] +
                static_cast<int>(numbers::round_half_even(static_cast<double>(remaining) * RESULT_COLUMN_WEIGHTS[i] / 100.0));
  const int sum = std::accumulate(widths.begin(), widths.end(), 0);
  widths.back() += available - sum;
  for (int& width : widths) width = std::max(1, width);
  return widths;
}

QString badge_tone(std::string_view result) {
  if (result == "不符合") return QStringLiteral("fail");
  if (result == "需人工确认") return QStringLiteral("review");
  if (result == "通过") return QStringLiteral("pass");
  return QStringLiteral("other");
}

BadgeColours badge_colours(std::string_view result) {
  if (result == "不符合") return {"#EF4444", "#FEECEC"};
  if (result == "需人工确认") return {"#F59E0B", "#FFF4DE"};
  if (result == "通过") return {"#16A36A", "#E8F8F1"};
  return {"#1769E8", "#EAF2FF"};
}

// ---------------------------------------------------------------------------------------------
// ResultTable

ResultTable::ResultTable(const std::vector<json::Value>& rows, QWidget* parent) : QTableWidget(parent) {
  setObjectName(QStringLiteral("checkResultTable"));
  setColumnCount(COLUMN_COUNT);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::NoFocus);
  setShowGrid(false);
  setWordWrap(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A result area lower than ten rows scrolls them: every row of a page stays reachable.
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalHeader()->hide();
  QHeaderView* header = horizontalHeader();
  header->setFixedHeight(RESULT_ROW_HEIGHT);
  header->setDefaultAlignment(Qt::AlignCenter);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setMinimumSectionSize(1);
  header->setStretchLastSection(true);
  // The cells' looks live in the table's sheet, not in a sheet per cell: styling each new cell
  // on its own costs the GUI thread a style sheet's parse for every cell of every page shown.
  QString sheet = QStringLiteral("QHeaderView::section { border: none; border-right: 1px solid #DDE5F0; }"
                                 "QHeaderView::section:last { border-right: none; }"
                                 "QLabel#resultCellLabel { background: transparent; color: #273246; }");
  for (const char* result : {"不符合", "需人工确认", "通过", ""}) {
    const BadgeColours colours = badge_colours(result);
    sheet += QStringLiteral("QLabel#statusBadge[tone=\"%1\"] { color: %2; background: %3; border-radius: 6px;"
                            " font-size: 11px; font-weight: 600; }")
                 .arg(badge_tone(result), QLatin1String(colours.text), QLatin1String(colours.background));
  }
  setStyleSheet(sheet);
  QStringList labels;
  for (const ColumnHeader& column : DISPLAY_RESULT_COLUMNS) labels << qs(column.text);
  setHorizontalHeaderLabels(labels);
  connect(header, &QHeaderView::sectionResized, this,
          [this](int column, int, int new_width) { correct_dragged_width(column, new_width); });
  apply_computed_widths();
  replace_rows(rows);
}

QStringList ResultTable::column_labels() const {
  QStringList labels;
  for (std::string_view key : VISIBLE_RESULT_COLUMNS) labels << qs(key);
  return labels;
}

void ResultTable::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  apply_computed_widths();
}

void ResultTable::apply_computed_widths() {
  const std::vector<int> widths = computed_column_widths(viewport()->width());
  if (widths.empty()) return;
  applying_ = true;
  for (int i = 0; i < COLUMN_COUNT; ++i) setColumnWidth(i, widths[i]);
  applying_ = false;
}

void ResultTable::correct_dragged_width(int column, int new_width) {
  if (applying_ || correcting_) return;
  const int available = viewport()->width();
  const int count = columnCount();
  if (available <= 0 || count == 0) return;
  int sum = 0;
  for (int i = 0; i < count; ++i) sum += columnWidth(i);
  int overflow = sum - available;
  if (overflow <= 0) return;
  correcting_ = true;
  const int last = count - 1;
  if (column != last) {
    const int give = std::max(0, std::min(columnWidth(last) - 1, overflow));
    setColumnWidth(last, columnWidth(last) - give);
    overflow -= give;
  }
  if (overflow > 0) setColumnWidth(column, std::max(1, new_width - overflow));
  correcting_ = false;
}

QWidget* ResultTable::status_badge(const QString& result) {
  auto* holder = new QWidget;
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 7, 0, 7);
  auto* badge = new QLabel;
  badge->setObjectName(QStringLiteral("statusBadge"));
  plain_text::set_plain_text(badge, result);
  badge->setAlignment(Qt::AlignCenter);
  // 58 px wide while the column has room; in a narrower column no less than its text.
  badge->setFixedHeight(24);
  badge->setMaximumWidth(58);
  badge->setMinimumWidth(std::min(58, badge->fontMetrics().horizontalAdvance(result) + 6));
  badge->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  badge->setProperty("tone", badge_tone(result.toStdString()));
  layout->addStretch(1);
  layout->addWidget(badge, 100, Qt::AlignVCenter);
  layout->addStretch(1);
  return holder;
}

void ResultTable::replace_rows(const std::vector<json::Value>& rows) {
  const int noted = currentRow();
  const bool was_blocked = blockSignals(true);
  setRowCount(0);
  rows_ = rows;
  setRowCount(static_cast<int>(rows_.size()));
  for (int r = 0; r < rowCount(); ++r) {
    const json::Value& row = rows_[static_cast<std::size_t>(r)];
    setRowHeight(r, RESULT_ROW_HEIGHT);
    for (int c = 0; c < COLUMN_COUNT; ++c) {
      const std::string_view key = VISIBLE_RESULT_COLUMNS[static_cast<std::size_t>(c)];
      const QString value = QString::fromStdString(row_text(row, key));
      if (key == "检查结果") {
        setCellWidget(r, c, status_badge(value));
      } else if (key == "检查项" || key == "规则要求" || key == "文字摘录") {
        setCellWidget(r, c, new TwoLineElidedLabel(value, nullptr, key == "检查项"));
      } else {
        auto* item = new QTableWidgetItem(value);
        item->setToolTip(plain_text::plain_tooltip(value));
        item->setTextAlignment(Qt::AlignCenter);
        setItem(r, c, item);
      }
    }
  }
  if (noted >= 0 && noted < rowCount()) {
    setCurrentCell(noted, 0);
    selectRow(noted);
  } else {
    clearSelection();
    setCurrentItem(nullptr);
  }
  blockSignals(was_blocked);
  apply_computed_widths();
}

// ---------------------------------------------------------------------------------------------
// TwoLineElidedLabel

TwoLineElidedLabel::TwoLineElidedLabel(const QString& text, QWidget* parent, bool keep_own_name)
    : QLabel(parent), full_text_(text), line_(text::to_u32(text::join(text::splitlines(text.toStdString()), " "))) {
  if (keep_own_name) {
    const std::size_t dot = line_.rfind(U'\u00B7');
    if (dot != std::u32string::npos && dot + 1 < line_.size()) own_name_ = line_.substr(dot + 1);
  }
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setContentsMargins(7, 0, 7, 0);
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Drawn transparently in #273246 by the result table's sheet.
  setObjectName(QStringLiteral("resultCellLabel"));
  plain_text::set_plain_tooltip(this, full_text_);
  relayout();
}

void TwoLineElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  relayout();
}

void TwoLineElidedLabel::relayout() {
  const int width = contentsRect().width();
  if (width <= 0) return;
  QFontMetrics metrics = fontMetrics();
  if (metrics.horizontalAdvance(QStringLiteral("文")) == 0) {
    const int size = font().pointSize() > 0 ? font().pointSize() : 9;
    metrics = QFontMetrics(QFont(QStringLiteral("Microsoft YaHei UI"), size));
  }
  {
    PrefixWidths whole(line_, metrics);
    if (whole.fits(0, line_.size(), width)) {
      setText(QString::fromStdU32String(line_));
      return;
    }
  }
  // What does not fit on one line is laid out over two: the whole text, or, when it would be
  // cut there, its own name alone.
  TwoLines lines = two_lines(line_, metrics, width);
  if (lines.cut && !own_name_.empty()) lines = two_lines(own_name_, metrics, width);
  setText(lines.text);
}

}  // namespace tessaly::result_table
