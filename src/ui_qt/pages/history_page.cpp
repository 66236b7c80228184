/*
 * Shows stored check records as a page with summary cards, a filter bar and a table of rows that
 * can be viewed, exported or deleted. Records are read from the store into a listing, turned into
 * display rows with ready-folded search text, filtered by text and days, and given to a newly
 * built table each time the list changes. Deletions wait for a confirmation, then run on a single
 * worker thread that writes, reads the store again and posts the result back to the GUI thread.
 * The filtered rows belong to the current table, so row numbers passed to the page's handlers are
 * indexes into that table's records. Widget sizes are worked out again from the page's width and
 * height when it is resized or shown.
 */
#include "ui_qt/pages/history_page.h"
#include "ui_qt/widgets/flow_layout.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QScrollBar>
#include <QTableWidgetItem>
#include <QThreadPool>
#include <QTimer>
#include <QCoreApplication>
#include <QTimeZone>
#include <algorithm>
#include <exception>
#include <set>

#include "engine/base/text.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/services/check_history_store.h"
#include "ui_qt/services/stored_time.h"
#include "ui_qt/widgets/plain_text.h"

namespace tessaly::history_page {

namespace {

// Positions in the six-column table: 0 holds the selection button, 1 the number, 2 the time and 5
// the action buttons. The width arrays are indexed by the same positions, so moving a column means
// changing both together with build_row.
constexpr int FILE_NAME_COLUMN = 3;
constexpr int TYPE_COLUMN = 4;
constexpr int SELECTION_SIZE = 19;
constexpr int ROW_HEIGHT = 56;
constexpr int PAGE_MINIMUM_WIDTH = 480;
constexpr int SCROLL_BAR_ROOM = 12;
// The table always shows its header and three whole rows; a window too low for the page then
// scrolls the page instead of squeezing the table.
constexpr int TABLE_HEADER_HEIGHT = 40;
// With the present figures this is 40 + 3 * 56 + 2 = 210 pixels.
constexpr int TABLE_LEAST_HEIGHT = TABLE_HEADER_HEIGHT + 3 * ROW_HEIGHT + 2;
constexpr int FILTER_BAR_HEIGHT = 82;
constexpr int FOOTER_HEIGHT = 52;
// The parts add up to 82 + 210 + 52 + 2 = 346 pixels; the larger of that sum and
// HISTORY_TABLE_MIN_HEIGHT is used. The final 2 leaves room for the card's one-pixel border at the
// top and bottom.
constexpr int RECORD_CARD_LEAST_HEIGHT =
    std::max(HISTORY_TABLE_MIN_HEIGHT, FILTER_BAR_HEIGHT + TABLE_LEAST_HEIGHT + FOOTER_HEIGHT + 2);
// Below this page height the page is low: the subtitle goes, the buttons sit beside the title at
// a lower height and the filter bar and footer close up, so that the first view holds the header
// and three rows of the table (at the window's least height as well).
constexpr int LOW_PAGE_HEIGHT = 640;
constexpr int LOW_BUTTON_HEIGHT = 36;
constexpr int LOW_FILTER_BAR_HEIGHT = 54;
constexpr int LOW_FOOTER_HEIGHT = 32;
// The closed-up bars bring the sum to 54 + 210 + 32 + 2 = 298 pixels. The table's own share stays
// at 210, so three rows remain whole on a low page too.
constexpr int LOW_RECORD_CARD_LEAST_HEIGHT = LOW_FILTER_BAR_HEIGHT + TABLE_LEAST_HEIGHT + LOW_FOOTER_HEIGHT + 2;

// Folds by the same text::casefold that display_records applies to stored names and filter_records
// to the query. The three must stay alike, since matching is a plain substring search on the
// folded bytes.
std::string folded(const QString& value) { return text::casefold(value.toStdString()); }

QString from_utf8(const std::string& value) { return QString::fromStdString(value); }

// Badge colours (text, background) of a type as stored or shown.
std::pair<const char*, const char*> type_colours(const QString& type) {
  // Both names of a check get the same colours, so a caller may pass the type before or after
  // shown_type. A type not named here falls through to the neutral grey pair at the end.
  if (type == QStringLiteral("规则检查") || type == QStringLiteral("文档检查")) return {"#1769E8", "#EAF2FF"};
  if (type == QStringLiteral("相似性检查") || type == QStringLiteral("重复性检查")) return {"#7257E8", "#F0EDFF"};
  if (type == QStringLiteral("文档整理")) return {"#16A36A", "#E8F8F1"};
  return {"#506078", "#EEF1F5"};
}

// The object name ties the button to its rule in a style sheet, so it has to match the selector
// exactly. The parent owns the button, and callers do not delete it.
QPushButton* icon_button(const QString& text, const char* object_name, const QString& icon, const char* colour,
                         int icon_size, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(object_name));
  button->setIcon(icons::icon(icon, QString::fromLatin1(colour)));
  button->setIconSize(QSize(icon_size, icon_size));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLabel* named_label(const QString& text, const char* object_name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(object_name));
  plain_text::set_plain_text(label, text);
  return label;
}

// The settings of the page by width: extra compact, narrow, compact and wide.
struct LayoutSettings {
  // Upper bound of the page width, exclusive: a page exactly this wide takes the next entry. 0
  // means no bound and marks the widest layout.
  int width_below;
  std::array<int, 4> page_margins;
  // Least widths in the order export, delete, clear, view latest; apply_responsive_layout pairs
  // them with its button array by index. A button whose text needs more room gets more.
  std::array<int, 4> header_button_widths;
  int header_spacing;
  bool stacked_header;
  std::array<int, 3> filter_widths;  // search field, date button, selection label
  std::array<int, 4> filter_margins;
  int filter_spacing;
  std::array<int, 4> card_margins;
  int card_spacing;
  int badge_size;
};

// The entries must stand in rising order of width_below with the unbounded one last, because
// layout_for_width takes the first that fits. The margins are left, top, right, bottom.
constexpr std::array<LayoutSettings, 4> LAYOUTS{{
    {620, {12, 12, 12, 14}, {96, 78, 78, 106}, 5, true, {108, 108, 55}, {8, 18, 8, 12}, 4, {7, 7, 7, 7}, 5, 28},
    {850, {18, 16, 18, 18}, {115, 95, 95, 130}, 8, false, {150, 150, 70}, {18, 18, 16, 12}, 12, {12, 7, 12, 7}, 8, 32},
    {1080, {28, 18, 28, 22}, {125, 105, 105, 145}, 14, false, {150, 150, 70}, {18, 18, 16, 12}, 12, {12, 7, 12, 7}, 8, 32},
    {0, {28, 18, 28, 22}, {165, 133, 151, 191}, 14, false, {220, 190, 76}, {18, 18, 16, 12}, 12, {12, 7, 12, 7}, 8, 32},
}};

// Picks the first entry whose bound is above the width. For example, 700 is not below 620 but is
// below 850, so the second entry applies; 1080 and more match none of the bounds and take the last
// one.
const LayoutSettings& layout_for_width(int width) {
  for (const LayoutSettings& settings : LAYOUTS) {
    if (settings.width_below > 0 && width < settings.width_below) return settings;
  }
  return LAYOUTS.back();
}

// Can be called again on the same badge, as it replaces every property it sets. The radius is half
// the size, so the square becomes a circle: size 32 gives a radius of 16. The picture stays 17 by
// 17 for both badge sizes.
void set_badge_look(QLabel* badge, int size, const QString& colour_background, const QString& icon,
                    const QString& colour) {
  badge->setFixedSize(size, size);
  badge->setAlignment(Qt::AlignCenter);
  badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; }").arg(colour_background).arg(size / 2));
  badge->setPixmap(icons::icon(icon, colour).pixmap(17, 17));
}

// A record of a rule check (stored as "文档检查", or "规则检查"), whose count is of findings.
bool is_rule_check(const std::string& stored_type) { return stored_type == "文档检查" || stored_type == "规则检查"; }

// A file name with places to wrap between its parts: after "_", "-" and ".", where a lower-case
// letter or a digit meets an upper-case letter, and where Latin letters meet digits. A long Latin
// name then takes the cell's second line instead of being cut; the name itself is not changed.
QString with_wrap_places(const QString& name) {
  const auto latin_letter = [](QChar c) { return c.unicode() < 0x80 && c.isLetter(); };
  QString shown;
  shown.reserve(name.size() + 8);
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name[i];
    shown += c;
    if (i + 1 == name.size()) break;
    const QChar next = name[i + 1];
    const bool after_separator = c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.');
    const bool case_turn = (c.isLower() || c.isDigit()) && latin_letter(next) && next.isUpper();
    const bool digit_turn = (latin_letter(c) && next.isDigit()) || (c.isDigit() && latin_letter(next));
    // One zero-width space at most goes in after each character, even where several conditions
    // hold. With "|" for that space, "RuleCheck_v2.docx" becomes "Rule|Check_|v|2.|docx": a case
    // turn, a separator, a letter meeting a digit, and a separator again. Nothing is added after
    // the last character.
    if (after_separator || case_turn || digit_turn) shown += QChar(0x200B);
  }
  return shown;
}

// Adds the wrap places only while the cell is painted. The item keeps the real name, so text read
// back from the table holds no invisible characters.
class FileNameDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant& value, const QLocale& locale) const override {
    return with_wrap_places(QStyledItemDelegate::displayText(value, locale));
  }
};

}  // namespace

// --- Display records, filtering, summary and column fitting

QString shown_type(const QString& stored_type) {
  // Two stored names are shown under the names now used on the page; any other type passes through
  // unchanged. Applying it twice gives the same result, which type_badge relies on because it gets
  // an already converted type.
  if (stored_type == QStringLiteral("文档检查")) return QStringLiteral("规则检查");
  if (stored_type == QStringLiteral("重复性检查")) return QStringLiteral("相似性检查");
  return stored_type;
}

// Keeps the order of the input and does the costly work per record once, so that filtering on each
// keystroke only has to search prepared strings.
std::vector<HistoryDisplayRecord> display_records(const std::vector<check_history_store::CheckHistoryRecord>& records) {
  std::vector<HistoryDisplayRecord> shown;
  shown.reserve(records.size());
  for (std::size_t index = 0; index < records.size(); ++index) {
    const auto& record = records[index];
    const QString stored_type = from_utf8(record.check_type());
    HistoryDisplayRecord row;
    row.history_id = record.history_id();
    // The export flag is decided from the stored type, so both names of the similarity check have
    // to be ruled out here. A record without a rule id cannot be exported whatever its type.
    row.can_export = record.rule_id().has_value() && stored_type != QStringLiteral("相似性检查") &&
                     stored_type != QStringLiteral("重复性检查");
    // Numbered before filtering, so a record keeps its number when a filter hides others: if only
    // the third record matches, its row still reads 3.
    row.number = QString::number(index + 1);
    row.time = stored_time::display_time(record.created_at());
    row.file_name = from_utf8(record.document_name());
    row.rule_name = from_utf8(record.rule_name());
    row.type = shown_type(stored_type);
    row.folded_file_name = text::casefold(record.document_name());
    row.folded_rule_name = text::casefold(record.rule_name());
    // The shown type is folded, not the stored one. A search for "规则检查" therefore also finds
    // records stored as "文档检查".
    row.folded_type = folded(row.type);
    shown.push_back(std::move(row));
  }
  return shown;
}

// Returns copies of the matching records in their given order. The text test and the day test must
// both pass; an empty query or an absent day count switches its test off. The query is stripped
// first, so one made of blanks alone matches every record.
std::vector<HistoryDisplayRecord> filter_records(const std::vector<HistoryDisplayRecord>& records,
                                                 std::string_view search_text, std::optional<int> days,
                                                 const QDate& today) {
  const std::string query = text::casefold(text::strip(search_text));
  // Today counts as one of the days, hence the minus one: with 7 days and today the 10th, the
  // first day is the 4th, and both ends are included.
  const QDate first_day = days ? today.addDays(-(*days - 1)) : QDate();
  std::vector<HistoryDisplayRecord> rows;
  for (const HistoryDisplayRecord& record : records) {
    if (!query.empty() && record.folded_file_name.find(query) == std::string::npos &&
        record.folded_rule_name.find(query) == std::string::npos &&
        record.folded_type.find(query) == std::string::npos) {
      continue;
    }
    if (days) {
      // Reads back the text made by stored_time::display_time, so this pattern has to follow the
      // form of that text. While a day filter is on, a record whose time does not parse is left
      // out; without one it stays visible.
      const QDateTime moment = QDateTime::fromString(record.time, QStringLiteral("yyyy-MM-dd HH:mm"));
      if (!moment.isValid() || moment.date() < first_day || moment.date() > today) continue;
    }
    rows.push_back(record);
  }
  return rows;
}

// Counts over all records given, not the filtered ones. exported_reports is left untouched here,
// as the records do not tell it; read_listing fills it in afterwards.
HistorySummary summarize(const std::vector<check_history_store::CheckHistoryRecord>& records, const QDateTime& now_utc) {
  HistorySummary summary;
  // 168 hours are seven times 24, counted back from the present moment. This is a rolling window,
  // unlike the calendar days of filter_records, so the card and the seven-day filter can give
  // different counts for the same records.
  const QDateTime window_start = now_utc.toUTC().addSecs(-168LL * 3600);
  for (const auto& record : records) {
    ++summary.total;
    // Other kinds of record may carry a count too, but only that of a rule check is a number of
    // findings, so only those are added up.
    if (is_rule_check(record.check_type())) summary.nonconforming += record.nonconforming_count();
    QDateTime moment = QDateTime::fromString(from_utf8(record.created_at()), Qt::ISODateWithMs);
    // A record with an unreadable time has already been counted in the total and the findings; it
    // is just not counted as recent.
    if (!moment.isValid()) continue;
    // Qt reads a time without an offset as local time. The same clock figures are taken as UTC
    // instead; otherwise the comparison would shift by the machine's offset from UTC.
    if (moment.timeSpec() == Qt::LocalTime) moment = QDateTime(moment.date(), moment.time(), QTimeZone::utc());
    if (moment >= window_start) ++summary.recent;
  }
  return summary;
}

// Returns widths whose sum equals the viewport width where that can be reached. Surplus goes to
// one column; a shortfall is taken from the columns in a fixed order. Columns 0 and 5 are never
// narrowed. With a viewport width of 0 or less the widths come back unchanged.
std::array<int, 6> fit_column_widths(const std::array<int, 6>& widths, int viewport_width,
                                     std::optional<int> user_column) {
  std::array<int, 6> fitted = widths;
  if (viewport_width <= 0) return fitted;
  int sum = 0;
  for (int width : widths) sum += width;
  const int difference = viewport_width - sum;
  if (difference > 0) {
    // The file name column takes all the surplus, unless the user has just dragged that column:
    // then the type column takes it, so that the drag is not undone. An empty user_column compares
    // unequal and so leads to the file name column.
    fitted[user_column == FILE_NAME_COLUMN ? TYPE_COLUMN : FILE_NAME_COLUMN] += difference;
    return fitted;
  }
  int overflow = -difference;
  std::vector<int> order;
  for (int column : {FILE_NAME_COLUMN, TYPE_COLUMN, 2, 1}) {
    // The dragged column is left out here and put at the end below, so it gives way only after the
    // others have. Dragging column 3 makes the order 4, 2, 1, 3; with no drag it is 3, 4, 2, 1.
    if (column != user_column) order.push_back(column);
  }
  if (user_column && std::find(order.begin(), order.end(), *user_column) == order.end() && *user_column >= 1 &&
      *user_column <= TYPE_COLUMN) {
    order.push_back(*user_column);
  }
  // First down to the columns' minimums; where that is not enough (a narrow window), down to
  // their least widths, so that the actions column is never cut off.
  for (const std::array<int, 6>* floor : {&MINIMUM_COLUMN_WIDTHS, &LEAST_COLUMN_WIDTHS}) {
    for (int column : order) {
      if (overflow <= 0) break;
      // Spare room is never negative, so a column already below its floor is left as it is instead
      // of being widened. For example, with an overflow of 40 and 30 to spare in the first column,
      // that column gives 30 and the next is asked for 10.
      const int spare = std::max(0, fitted[column] - (*floor)[static_cast<std::size_t>(column)]);
      const int taken = std::min(spare, overflow);
      fitted[column] -= taken;
      overflow -= taken;
    }
  }
  return fitted;
}

// Puts the date and the time on two lines and cuts the time to five characters: a date followed by
// "T08:30:15Z" becomes the date, a line break and "08:30". Text without an inner blank is returned
// on one line.
QString time_cell_text(const QString& value) {
  QString shown = value;
  shown.replace(QLatin1Char('T'), QLatin1Char(' ')).remove(QLatin1Char('Z'));
  shown = from_utf8(text::strip(shown.toStdString()));
  const qsizetype blank = shown.indexOf(QLatin1Char(' '));
  if (blank < 0 || blank + 1 >= shown.size()) return shown;
  return shown.left(blank) + QLatin1Char('\n') + shown.mid(blank + 1).left(5);
}

// --- RecordSelectionButton

RecordSelectionButton::RecordSelectionButton(QWidget* parent) : QPushButton(parent) {
  setObjectName(QStringLiteral("historySelectionIndicator"));
  setCheckable(true);
  setFixedSize(SELECTION_SIZE, SELECTION_SIZE);
  setIconSize(QSize(12, 12));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

// Qt calls this from setChecked, also while the button's signals are blocked. The mark therefore
// stays right when the table sets buttons silently, which a slot on toggled would miss.
void RecordSelectionButton::checkStateSet() {
  QPushButton::checkStateSet();
  show_check_mark();
}

// A click goes through here, and Qt does not call checkStateSet during it, so the mark has to be
// renewed in this place as well. The base call comes first because it changes the state that
// show_check_mark reads.
void RecordSelectionButton::nextCheckState() {
  QPushButton::nextCheckState();
  show_check_mark();
}

void RecordSelectionButton::show_check_mark() {
  setIcon(isChecked() ? icons::icon(QStringLiteral("check"), QStringLiteral("#FFFFFF")) : QIcon());
}

// --- HistoryRecordTable

HistoryRecordTable::HistoryRecordTable(std::vector<HistoryDisplayRecord> records,
                                       std::function<void()> on_selection_changed, RowCallback on_view,
                                       RowCallback on_export, RowCallback on_delete, QWidget* parent)
    : QTableWidget(static_cast<int>(records.size()), static_cast<int>(HISTORY_COLUMNS.size()), parent),
      records_(std::move(records)),
      on_selection_changed_(std::move(on_selection_changed)),
      on_view_(std::move(on_view)),
      on_export_(std::move(on_export)),
      on_delete_(std::move(on_delete)) {
  setObjectName(QStringLiteral("historyRecordTable"));
  QStringList headers;
  for (std::size_t column = 0; column < HISTORY_COLUMNS.size(); ++column) {
    headers << (column == 0 ? QString() : QString::fromUtf8(HISTORY_COLUMNS[column]));
  }
  setHorizontalHeaderLabels(headers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::NoFocus);
  setShowGrid(false);
  setWordWrap(true);
  // The delegate is a child of the table and is deleted with it; the view itself does not take
  // ownership of a delegate.
  setItemDelegateForColumn(FILE_NAME_COLUMN, new FileNameDelegate(this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);

  QHeaderView* header = horizontalHeader();
  header->setFixedHeight(TABLE_HEADER_HEIGHT);
  header->setDefaultAlignment(Qt::AlignCenter);
  header->setStretchLastSection(false);
  // Qt keeps a single minimum for all sections of a header, so the figure of column 0 is used for
  // the whole of it. The separate minimum of each column is applied in fit_column_widths.
  header->setMinimumSectionSize(MINIMUM_COLUMN_WIDTHS[0]);
  for (int column = 0; column < columnCount(); ++column) {
    const bool fixed = column == 0 || column == columnCount() - 1;
    header->setSectionResizeMode(column, fixed ? QHeaderView::Fixed : QHeaderView::Interactive);
    header->resizeSection(column, INITIAL_COLUMN_WIDTHS[static_cast<std::size_t>(column)]);
  }

  // A child of the header rather than a header item, so no layout places it; place_select_all has
  // to be called whenever the header's geometry or the first column's width changes.
  select_all_ = new RecordSelectionButton(header);
  connect(select_all_, &QPushButton::toggled, this, &HistoryRecordTable::select_all_toggled);
  connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int) {
    // fit_columns resizes sections itself and so raises this same signal. The flag lets through
    // only changes from outside, whose column is then treated as the one the user chose.
    if (applying_widths_) return;
    fit_columns(column);
  });
  connect(header, &QHeaderView::geometriesChanged, this, &HistoryRecordTable::place_select_all);

  row_buttons_.reserve(records_.size());
  // Rows must be built in rising order: build_row appends to row_buttons_, and the index in that
  // vector is taken to be the row number everywhere else.
  for (int row = 0; row < rowCount(); ++row) build_row(row);
  fit_columns();
}

// The header outlives this object's own part of the destruction and still reports section
// changes; they must no longer reach it.
HistoryRecordTable::~HistoryRecordTable() { horizontalHeader()->disconnect(this); }

// Fills one row from the record of the same index. The row number is also bound into the action
// buttons, so rows must not be moved, removed or sorted afterwards; a changed list gets a new
// table instead.
void HistoryRecordTable::build_row(int row) {
  const HistoryDisplayRecord& record = records_[static_cast<std::size_t>(row)];
  setRowHeight(row, ROW_HEIGHT);

  // The holder centres the small button in its cell, since a cell widget is otherwise stretched
  // over the whole cell. The table owns the holder once it is set, and the holder owns the button.
  auto* holder = new QWidget(this);
  auto* holder_layout = new QHBoxLayout(holder);
  holder_layout->setContentsMargins(0, 0, 0, 0);
  auto* button = new RecordSelectionButton(holder);
  holder_layout->addWidget(button, 0, Qt::AlignCenter);
  connect(button, &QPushButton::toggled, this, &HistoryRecordTable::row_toggled);
  row_buttons_.push_back(button);
  setCellWidget(row, 0, holder);

  const std::array<std::pair<int, QString>, 3> cells{{{1, record.number}, {2, record.time}, {3, record.file_name}}};
  for (const auto& [column, value] : cells) {
    auto* item = new QTableWidgetItem(column == 2 ? time_cell_text(value) : value);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // The tooltip takes the full value, so a time cut to minutes in the cell or a file name too
    // long for its two lines can still be read.
    item->setToolTip(plain_text::plain_tooltip(value));
    item->setTextAlignment(column == FILE_NAME_COLUMN ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter) : Qt::Alignment(Qt::AlignCenter));
    setItem(row, column, item);
  }
  setCellWidget(row, TYPE_COLUMN, type_badge(record.type));
  setCellWidget(row, 5, action_buttons(row));
}

QWidget* HistoryRecordTable::type_badge(const QString& type) {
  auto* holder = new QWidget(this);
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(3, 11, 3, 11);
  auto* badge = named_label(shown_type(type), "historyTypeBadge", holder);
  badge->setFixedHeight(25);
  badge->setAlignment(Qt::AlignCenter);
  const auto [colour, background] = type_colours(type);
  badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 6px; font-size: 11px; "
                                      "font-weight: 600; padding: 0 7px; }")
                           .arg(QString::fromLatin1(colour), QString::fromLatin1(background)));
  layout->addWidget(badge, 0, Qt::AlignCenter);
  return holder;
}

// Builds the last cell according to the record: a "文档整理" record gets a button that opens the
// result, the others a view button and, where can_export is set, an export button. Delete is
// offered on every row.
QWidget* HistoryRecordTable::action_buttons(int row) {
  const HistoryDisplayRecord& record = records_[static_cast<std::size_t>(row)];
  auto* holder = new QWidget(this);
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(2, 0, 2, 0);
  layout->setSpacing(2);
  auto add = [&](const QString& text, const char* object_name, int width, const RowCallback& callback) {
    auto* button = new QPushButton(text, holder);
    button->setObjectName(QString::fromLatin1(object_name));
    button->setFixedSize(width, 28);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    // A table built without a callback shows the matching button disabled. The callback and the
    // row are copied into the slot, because the references captured by the outer lambda end with
    // this method.
    button->setEnabled(static_cast<bool>(callback));
    connect(button, &QPushButton::clicked, this, [callback, row] {
      if (callback) callback(row);
    });
    layout->addWidget(button);
  };
  layout->addStretch(1);
  if (record.type == QStringLiteral("文档整理")) {
    add(QStringLiteral("打开结果"), "historyTextButton", 46, on_view_);
  } else {
    add(QStringLiteral("查看"), "historyTextButton", 34, on_view_);
    if (record.can_export) add(QStringLiteral("导出"), "historyTextButton", 38, on_export_);
  }
  add(QStringLiteral("删除"), "historyDeleteButton", 34, on_delete_);
  layout->addStretch(1);
  return holder;
}

// Gives nullptr for a row outside the table, so the caller has to check the result.
RecordSelectionButton* HistoryRecordTable::row_button(int row) const {
  if (row < 0 || row >= static_cast<int>(row_buttons_.size())) return nullptr;
  return row_buttons_[static_cast<std::size_t>(row)];
}

std::vector<int> HistoryRecordTable::checked_rows() const {
  std::vector<int> rows;
  for (std::size_t row = 0; row < row_buttons_.size(); ++row) {
    if (row_buttons_[row]->isChecked()) rows.push_back(static_cast<int>(row));
  }
  return rows;
}

int HistoryRecordTable::selected_count() const { return static_cast<int>(checked_rows().size()); }

// Translates rows into store ids, which stay meaningful after the table has been replaced, while
// row numbers do not.
std::vector<long long> HistoryRecordTable::selected_history_ids() const {
  std::vector<long long> ids;
  for (int row : checked_rows()) ids.push_back(records_[static_cast<std::size_t>(row)].history_id);
  return ids;
}

void HistoryRecordTable::set_compact(bool) { fit_columns(); }

// Brings the header's button in line with the rows: checked only when there is at least one row
// and all of them are checked.
void HistoryRecordTable::row_toggled() {
  const bool all = !row_buttons_.empty() &&
                   std::all_of(row_buttons_.begin(), row_buttons_.end(), [](auto* button) { return button->isChecked(); });
  // Without the block, unchecking one of three rows would uncheck the header button, whose toggled
  // signal would run select_all_toggled(false) and clear the other two as well. The former
  // blocking state is put back, not simply switched off.
  const bool blocked = select_all_->blockSignals(true);
  select_all_->setChecked(all);
  select_all_->blockSignals(blocked);
  if (on_selection_changed_) on_selection_changed_();
}

void HistoryRecordTable::select_all_toggled(bool checked) {
  for (RecordSelectionButton* button : row_buttons_) {
    // The rows are set silently so that row_toggled does not run once per row. The selection
    // callback is then called a single time, when all rows have their final state.
    const bool blocked = button->blockSignals(true);
    button->setChecked(checked);
    button->blockSignals(blocked);
  }
  if (on_selection_changed_) on_selection_changed_();
}

// Reads the present widths, lets fit_column_widths work out new ones and applies those that
// differ. user_column is given only when a section was resized from outside; on a show or a plain
// resize no column is favoured.
void HistoryRecordTable::fit_columns(std::optional<int> user_column) {
  // A hidden table's viewport has no real width yet: fitting to it would narrow every column.
  if (applying_widths_ || !isVisible()) return;
  QHeaderView* header = horizontalHeader();
  std::array<int, 6> widths{};
  for (int column = 0; column < columnCount(); ++column) widths[static_cast<std::size_t>(column)] = header->sectionSize(column);
  const std::array<int, 6> fitted = fit_column_widths(widths, viewport()->width(), user_column);
  // Held for the whole loop because each resizeSection reports back at once. Without it the first
  // change would start a nested fit on widths that are only half applied.
  applying_widths_ = true;
  for (int column = 0; column < columnCount(); ++column) {
    const auto index = static_cast<std::size_t>(column);
    if (fitted[index] != widths[index]) header->resizeSection(column, fitted[index]);
  }
  applying_widths_ = false;
  place_select_all();
}

// Centres the button over column 0 in the header's own coordinates and raises it above the
// header's surface. For a section 45 wide, the offset is (45 - 19) / 2 = 13.
void HistoryRecordTable::place_select_all() {
  QHeaderView* header = horizontalHeader();
  const int x = header->sectionViewportPosition(0) + (header->sectionSize(0) - SELECTION_SIZE) / 2;
  const int y = (header->height() - SELECTION_SIZE) / 2;
  select_all_->move(x, y);
  select_all_->raise();
}

void HistoryRecordTable::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  fit_columns();
}

// The first fit that takes effect: until the table is visible, fit_columns returns without doing
// anything.
void HistoryRecordTable::showEvent(QShowEvent* event) {
  QTableWidget::showEvent(event);
  fit_columns();
}

// --- HistoryConfirmationDialog

HistoryConfirmationDialog::HistoryConfirmationDialog(const QString& title, const QString& message,
                                                     const QString& confirm_text, QWidget* parent)
    : UnifiedDialog(title, QStringLiteral("triangle-exclamation"), QStringLiteral("#EF4444"),
                    QStringLiteral("#FFF0F0"), QSize(440, 280), parent) {
  add_message(message);
  add_actions({{QStringLiteral("取消"), QStringLiteral("secondary")}, {confirm_text, QStringLiteral("danger")}});
}

// --- HistoryPage

HistoryPage::HistoryPage(check_history_store::CheckHistoryStore& store, ViewCallback on_view_record,
                         ExportCallback on_export_records, QWidget* parent)
    : QWidget(parent),
      store_(store),
      on_view_record_(std::move(on_view_record)),
      on_export_records_(std::move(on_export_records)) {
  setObjectName(QStringLiteral("historyPage"));
  // The page narrows its own controls by width (apply_responsive_layout), so the widths of the
  // wide layout must not hold the window wide.
  setMinimumWidth(PAGE_MINIMUM_WIDTH);
  store_worker_ = std::make_unique<QThreadPool>();
  // A single thread makes the requests run one after another in the order they were made. A read
  // queued after a deletion therefore sees its result, and two writes never overlap.
  store_worker_->setMaxThreadCount(1);
  reread_timer_ = new QTimer(this);
  reread_timer_->setSingleShot(true);
  reread_timer_->setInterval(150);
  connect(reread_timer_, &QTimer::timeout, this, [this] { update_in_background(); });
  // Only fills the data fields, so it can run before any widget exists. Showing the data waits for
  // apply_filter below, which needs the search field, the table and the labels to be built.
  load_records();
  // The page scrolls vertically (never sideways) when the window is lower than its content.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("historyPageScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  content_ = new QWidget(scroll_);
  content_->setObjectName(QStringLiteral("historyPageContent"));
  content_->setAutoFillBackground(false);
  // As the page, the content narrows its own controls: the wide layout's widths do not hold it
  // wider than the view (there is no sideways scrolling).
  content_->setMinimumWidth(PAGE_MINIMUM_WIDTH - 2 * SCROLL_BAR_ROOM);
  page_layout_ = new QVBoxLayout(content_);
  page_layout_->setSpacing(10);
  page_layout_->addWidget(build_header());
  page_layout_->addWidget(build_summary_row());
  page_layout_->addWidget(build_record_card(), 1);
  scroll_->setWidget(content_);
  outer->addWidget(scroll_);
  setStyleSheet(stylesheet());
  // Replaces the empty table made by build_record_card with one that has rows and callbacks; the
  // layout is then worked out for that table.
  apply_filter();
  apply_responsive_layout();
}

// Running tasks use this object to post their results, so they must finish before it goes away.
// Results still in the event queue are dropped by Qt together with the object.
HistoryPage::~HistoryPage() { store_worker_->waitForDone(); }

// Makes one complete listing out of a store. It touches no widget, so it runs on the GUI thread
// for the first load and on the worker for later updates.
HistoryListing read_listing(check_history_store::CheckHistoryStore& store, const QDateTime& now_utc) {
  const std::vector<check_history_store::CheckHistoryRecord> records = store.list();
  HistoryListing listing;
  // Taken before the store is asked for anything else, so the number belongs to the list() call
  // just above.
  listing.damaged_count = store.last_read_errors().size();
  listing.records = display_records(records);
  listing.summary = summarize(records, now_utc);
  listing.summary.exported_reports = store.report_export_count();
  return listing;
}

// Reads on the calling thread and changes only the data fields; the caller has to run apply_filter
// to show them. If an error is passed on, the fields keep their old values, because they are
// assigned after the read. If it is swallowed, they take those of an empty listing.
void HistoryPage::load_records() {
  HistoryListing listing;
  try {
    listing = read_listing(store_, QDateTime::currentDateTimeUtc());
  } catch (const check_history_store::CheckHistoryError&) {
    // A database another program holds: the window has told the user once (the store's start
    // notice); the page stays empty until a later listing gets in.
    if (store_.startup_notice().empty()) throw;
  }
  summary_ = listing.summary;
  all_records_ = std::move(listing.records);
  damaged_count_ = listing.damaged_count;
}

// Must run on the GUI thread, as it rebuilds the table. The search text and the day filter in
// force are applied to the new records.
void HistoryPage::apply_listing(HistoryListing listing) {
  summary_ = listing.summary;
  all_records_ = std::move(listing.records);
  damaged_count_ = listing.damaged_count;
  apply_filter();
}

// Queues an optional write followed by a fresh read, and returns at once. An empty write makes it
// a plain reread. done, if given, runs on the GUI thread with an empty text on success or the
// error text when the write failed; a failed read alone is not reported to it.
void HistoryPage::update_in_background(StoreWrite write, std::function<void(const QString&)> done) {
  // Each request gets the next number. If requests 4 and 5 are both queued, the listing of 4 finds
  // update_ticket_ at 5 and is not shown, which saves building a table that would be replaced at
  // once.
  const int ticket = ++update_ticket_;
  ++pending_updates_;
  // The task works on its own copy of the store object, not on store_, which the GUI thread may be
  // using meanwhile. The lambda is mutable because the write and the read need that copy to be
  // non-const.
  store_worker_->start([this, store = store_, write = std::move(write), done = std::move(done), ticket]() mutable {
    bool write_failed = false;
    QString write_error;
    std::optional<HistoryListing> listing;
    try {
      if (write) write(store);
    } catch (const std::exception& error) {
      write_failed = true;
      write_error = QString::fromUtf8(error.what());
    }
    if (!write_failed) {
      try {
        listing = read_listing(store, QDateTime::currentDateTimeUtc());
      } catch (const std::exception&) {
        // the page keeps what it showed
      }
    }
    // An empty text means success to done, so a failure whose exception carries no message is
    // given one here.
    if (write_failed && write_error.isEmpty()) write_error = QStringLiteral("保存检查记录失败");
    // Widgets may be touched only on the GUI thread, so the result travels there as a queued call.
    // Passing this as the context also makes Qt discard the call if the page is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, listing = std::move(listing), write_error, done, ticket]() mutable {
          --pending_updates_;
          // A later request reads again after this one: only the newest listing is shown.
          if (listing && ticket == update_ticket_) apply_listing(std::move(*listing));
          // Called after the listing has been applied, so done sees the page up to date. It is
          // called for outdated tickets too, since their write still took place.
          if (done) done(write_error);
        },
        Qt::QueuedConnection);
  });
}

// Brings the page to rest, and the order matters: the timer is stopped so that it queues no
// further read, the worker is emptied, and only then are the queued results delivered. It has to
// be called on the GUI thread and blocks it meanwhile.
void HistoryPage::wait_for_updates() {
  reread_timer_->stop();
  store_worker_->waitForDone();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

QWidget* HistoryPage::build_header() {
  header_ = new QWidget(this);
  header_->setFixedHeight(74);
  header_layout_ = new QBoxLayout(QBoxLayout::LeftToRight, header_);
  header_layout_->setContentsMargins(0, 0, 0, 0);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(5);
  titles->addWidget(named_label(QStringLiteral("历史记录"), "pageTitle", header_));
  subtitle_ = named_label(QStringLiteral("查看历史规则检查、相似性检查与文档整理结果。"), "pageSubtitle", header_);
  titles->addWidget(subtitle_);
  titles->addStretch(1);
  header_layout_->addLayout(titles);
  header_layout_->addStretch(1);

  auto* buttons_column = new QVBoxLayout;
  buttons_column->setContentsMargins(0, 4, 0, 0);
  // Under the titles the buttons take a second row when one is too narrow for them.
  header_buttons_ = new flow_layout::FlowLayout(nullptr, 14, 8);
  batch_export_ = icon_button(QStringLiteral("批量导出报告"), "historyBatchButton", QStringLiteral("download"),
                              "#67758A", 17, header_);
  batch_delete_ = icon_button(QStringLiteral("批量删除"), "historyBatchDeleteButton", QStringLiteral("trash-can"),
                              "#D83A3A", 17, header_);
  clear_button_ = icon_button(QStringLiteral("清空记录"), "secondaryButton", QStringLiteral("trash-can"), "#17202E",
                              17, header_);
  view_latest_ = icon_button(QStringLiteral("查看最近一次"), "primaryButton", QStringLiteral("play"), "#FFFFFF", 17,
                             header_);
  for (QPushButton* button : {batch_export_, batch_delete_, clear_button_, view_latest_}) header_buttons_->addWidget(button);
  buttons_column->addLayout(header_buttons_);
  buttons_column->addStretch(1);
  header_layout_->addLayout(buttons_column);

  connect(batch_export_, &QPushButton::clicked, this, &HistoryPage::export_selected);
  connect(batch_delete_, &QPushButton::clicked, this, &HistoryPage::delete_selected);
  connect(clear_button_, &QPushButton::clicked, this, &HistoryPage::clear_all);
  // Row 0 is the first row of the table as filtered at the moment, and view_row does nothing when
  // the table is empty.
  connect(view_latest_, &QPushButton::clicked, this, [this] { view_row(0); });
  return header_;
}

QWidget* HistoryPage::build_summary_row() {
  struct CardSpec {
    const char* label;
    const char* icon;
    const char* colour;
    const char* background;
  };
  // The order is shared with update_summary, which fills summary_values_ by index: total, recent,
  // findings, exported reports. Index 2 is also the one whose number takes the card's own colour.
  static constexpr std::array<CardSpec, 4> specs{{
      {"累计检查", "file-lines", "#1769E8", "#EAF2FF"},
      {"最近7天", "clock-rotate-left", "#16A36A", "#E8F8F1"},
      {"累计错误项", "circle-xmark", "#EF4444", "#FDECEC"},
      {"累计导出报告", "file-lines", "#7357E8", "#F0EDFF"},
  }};
  auto* row = new QWidget(this);
  row->setFixedHeight(SUMMARY_CARD_HEIGHT);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  summary_layout_ = layout;
  for (std::size_t index = 0; index < specs.size(); ++index) {
    const CardSpec& spec = specs[index];
    SummaryCard& card = cards_[index];
    card.frame = new QFrame(row);
    card.frame->setObjectName(QStringLiteral("historySummaryCard"));
    card.frame->setFixedHeight(SUMMARY_CARD_HEIGHT);
    card.layout = new QHBoxLayout(card.frame);
    card.layout->setContentsMargins(12, 7, 12, 7);
    card.layout->setSpacing(8);
    card.icon = QString::fromLatin1(spec.icon);
    card.colour = QString::fromLatin1(spec.colour);
    card.badge = new QLabel(card.frame);
    // Kept on the badge because apply_responsive_layout redraws it at another size and needs the
    // background again; the icon and its colour are kept in the card.
    card.badge->setProperty("badgeBackground", QString::fromLatin1(spec.background));
    set_badge_look(card.badge, 32, QString::fromLatin1(spec.background), card.icon, card.colour);
    card.layout->addWidget(card.badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(named_label(QString::fromUtf8(spec.label), "historySummaryLabel", card.frame));
    summary_values_[index] = named_label(QStringLiteral("0"), "historySummaryNumber", card.frame);
    summary_values_[index]->setStyleSheet(
        QStringLiteral("color: %1;").arg(index == 2 ? card.colour : QStringLiteral("#17202E")));
    texts->addWidget(summary_values_[index]);
    card.layout->addLayout(texts, 1);
    layout->addWidget(card.frame, 1);
  }
  return row;
}

QFrame* HistoryPage::build_record_card() {
  record_card_ = new QFrame(this);
  record_card_->setObjectName(QStringLiteral("historyRecordCard"));
  record_card_->setMinimumHeight(RECORD_CARD_LEAST_HEIGHT);
  record_layout_ = new QVBoxLayout(record_card_);
  record_layout_->setContentsMargins(0, 0, 0, 0);
  record_layout_->setSpacing(0);

  auto* filter_bar = new QWidget(record_card_);
  filter_bar_ = filter_bar;
  filter_bar->setFixedHeight(FILTER_BAR_HEIGHT);
  filter_layout_ = new QHBoxLayout(filter_bar);
  filter_layout_->setContentsMargins(18, 18, 16, 12);
  filter_layout_->setSpacing(12);
  search_ = new QLineEdit(filter_bar);
  search_->setObjectName(QStringLiteral("historySearch"));
  search_->setPlaceholderText(QStringLiteral("搜索文件名称 / 规则名称"));
  search_->addAction(icons::icon(QStringLiteral("circle-info"), QStringLiteral("#7A899D")), QLineEdit::LeadingPosition);
  connect(search_, &QLineEdit::textChanged, this, &HistoryPage::filter_changed);

  date_button_ = icon_button(QStringLiteral("检查时间：全部"), "historyDateButton", QStringLiteral("clock-rotate-left"),
                             "#536783", 15, filter_bar);
  auto* menu = new QMenu(date_button_);
  const std::array<std::pair<QString, std::optional<int>>, 3> choices{
      {{QStringLiteral("全部"), std::nullopt}, {QStringLiteral("最近7天"), 7}, {QStringLiteral("最近30天"), 30}}};
  for (const auto& [text, days] : choices) {
    connect(menu->addAction(text), &QAction::triggered, this, [this, days] { set_date_filter(days); });
  }
  date_button_->setMenu(menu);

  reset_button_ = icon_button(QStringLiteral("重置"), "historyResetButton", QStringLiteral("clock-rotate-left"),
                              "#536783", 14, filter_bar);
  connect(reset_button_, &QPushButton::clicked, this, [this] {
    date_days_.reset();
    date_button_->setText(QStringLiteral("检查时间：全部"));
    // QLineEdit sends textChanged only when the text really changes, so clearing an empty field
    // would not lift the day filter from the table. Calling filter_changed in both cases would
    // instead filter twice.
    if (search_->text().isEmpty()) {
      filter_changed();
    } else {
      search_->clear();  // filters through textChanged
    }
  });
  selection_label_ = named_label(QStringLiteral("已选择 0 条"), "historySelectionStatus", filter_bar);
  selection_label_->setAlignment(Qt::AlignCenter);
  filter_layout_->addWidget(search_);
  filter_layout_->addWidget(date_button_);
  filter_layout_->addWidget(reset_button_);
  filter_layout_->addWidget(selection_label_, 0, Qt::AlignVCenter);
  filter_layout_->addStretch(1);
  record_layout_->addWidget(filter_bar);

  table_ = new HistoryRecordTable({}, {}, {}, {}, {}, record_card_);
  record_layout_->addWidget(table_, 1);

  auto* footer = new QWidget(record_card_);
  footer_ = footer;
  footer->setFixedHeight(FOOTER_HEIGHT);
  auto* footer_layout = new QHBoxLayout(footer);
  footer_layout_ = footer_layout;
  footer_layout->setContentsMargins(18, 0, 16, 0);
  footer_total_ = named_label(QStringLiteral("共 0 条记录"), "historyFooterText", footer);
  footer_note_ = named_label(QStringLiteral("记录按检查时间倒序显示"), "historyFooterText", footer);
  footer_layout->addWidget(footer_total_);
  footer_layout->addStretch(1);
  footer_layout->addWidget(footer_note_);
  record_layout_->addWidget(footer);
  return record_card_;
}

void HistoryPage::set_date_filter(std::optional<int> days) {
  date_days_ = days;
  date_button_->setText(QStringLiteral("检查时间：") +
                        (days ? QStringLiteral("最近%1天").arg(*days) : QStringLiteral("全部")));
  // The button's text has changed length, so its width is measured again, and the selection count
  // may have to move between the filter bar and the footer.
  apply_responsive_layout();
  filter_changed();
}

// Filters the records in memory at once, then restarts the timer. Keys pressed less than 150
// milliseconds apart keep pushing the reread back, so a fast typist causes one read of the store,
// not one per key.
void HistoryPage::filter_changed() {
  apply_filter();
  reread_timer_->start();
}

// Reads the store on the calling thread and shows the result before returning, unlike
// update_in_background.
void HistoryPage::refresh_from_store() {
  try {
    load_records();
  } catch (const std::exception&) {
    return;  // the page keeps what it showed
  }
  apply_filter();
}

void HistoryPage::apply_filter() {
  shown_records_ = filter_records(all_records_, search_->text().toStdString(), date_days_, QDate::currentDate());
  rebuild_table();
}

// Puts a new table in place of the old one instead of editing its rows, since the row numbers are
// bound into the buttons. Checked rows are not carried over, so the selection count starts again
// at 0.
void HistoryPage::rebuild_table() {
  auto* table = new HistoryRecordTable(
      shown_records_, [this] { update_selection(); }, [this](int row) { view_row(row); },
      [this](int row) { export_row(row); }, [this](int row) { delete_row(row); }, record_card_);
  HistoryRecordTable* old = table_;
  // replaceWidget hands back the layout item of the old widget, and the caller has to delete it;
  // the widget itself is not deleted with it.
  delete record_layout_->replaceWidget(old, table);
  // Takes over the old place at once, so the new table does not appear at a default size before
  // the layout has run.
  table->setGeometry(old->geometry());
  old->hide();
  // Deleted later because this may be running inside a signal or callback of the old table, which
  // must still exist when control returns to it.
  old->deleteLater();
  table_ = table;
  table_->setMinimumHeight(TABLE_LEAST_HEIGHT);
  table_->show();
  // Needs table_ to point at the new table already, as it reads the checked rows from there.
  update_selection();
  update_summary();
  // Column 1 is the first with a table item; column 0 holds only a cell widget.
  if (table_->rowCount() > 0) table_->setCurrentCell(0, 1);
  table_->set_compact(width() < LAYOUTS[2].width_below);
}

// Runs after each change of the checked rows and after a table change. It sets the count and
// enables the batch buttons.
void HistoryPage::update_selection() {
  const std::vector<int> rows = table_->checked_rows();
  plain_text::set_plain_text(selection_label_, QStringLiteral("已选择 %1 条").arg(rows.size()));
  // Here the label only grows, so a count going from 9 to 10 is not cut and one going down does
  // not make the row jump. apply_responsive_layout sets the width afresh.
  selection_label_->setFixedWidth(
      std::max(selection_label_->width(), selection_label_->fontMetrics().horizontalAdvance(selection_label_->text()) + 12));
  batch_delete_->setEnabled(!rows.empty());
  const auto& records = table_->records();
  // One exportable record among the checked ones is enough, because export_selected leaves the
  // others out.
  batch_export_->setEnabled(std::any_of(rows.begin(), rows.end(), [&records](int row) {
    return records[static_cast<std::size_t>(row)].can_export;
  }));
}

// The cards show figures for all stored records, while the footer counts the filtered ones, so the
// two totals differ while a filter is on. A dash stands for an export count that could not be
// given.
void HistoryPage::update_summary() {
  summary_values_[0]->setText(QString::number(summary_.total));
  summary_values_[1]->setText(QString::number(summary_.recent));
  summary_values_[2]->setText(QString::number(summary_.nonconforming));
  summary_values_[3]->setText(summary_.exported_reports ? QString::number(*summary_.exported_reports)
                                                       : QStringLiteral("—"));
  footer_total_->setText(QStringLiteral("共 %1 条记录").arg(shown_records_.size()));
  if (damaged_count_ > 0) {
    footer_note_->setText(QStringLiteral("有%1条损坏记录未显示").arg(damaged_count_));
    footer_note_->setObjectName(QStringLiteral("historyFooterWarning"));
  } else {
    footer_note_->setText(QStringLiteral("记录按检查时间倒序显示"));
    footer_note_->setObjectName(QStringLiteral("historyFooterText"));
  }
  // The colour comes from a style rule chosen by object name, and Qt does not look the rule up
  // again by itself when that name changes.
  theme::repolish(footer_note_);
}

void HistoryPage::view_row(int row) {
  const auto& records = table_->records();
  if (row < 0 || row >= static_cast<int>(records.size())) return;
  if (on_view_record_) on_view_record_(records[static_cast<std::size_t>(row)]);
}

void HistoryPage::export_row(int row) {
  const auto& records = table_->records();
  if (row < 0 || row >= static_cast<int>(records.size())) return;
  const HistoryDisplayRecord& record = records[static_cast<std::size_t>(row)];
  // Checked here as well as when the button is built, so the rule holds for any caller.
  if (record.can_export && on_export_records_) on_export_records_({record});
}

// Walks the table's records rather than the ids, so the export follows the order of the table.
// Nothing is called when none of the checked records can be exported.
void HistoryPage::export_selected() {
  const std::vector<long long> ids = table_->selected_history_ids();
  const std::set<long long> chosen(ids.begin(), ids.end());
  std::vector<HistoryDisplayRecord> exported;
  for (const HistoryDisplayRecord& record : table_->records()) {
    if (record.can_export && chosen.contains(record.history_id)) exported.push_back(record);
  }
  if (!exported.empty() && on_export_records_) on_export_records_(exported);
}

void HistoryPage::delete_row(int row) {
  const auto& records = table_->records();
  if (row < 0 || row >= static_cast<int>(records.size())) return;
  // The id is taken before asking, because the dialog does not block: a reread may replace the
  // table while it is open, and the row number would then mean another record.
  const long long id = records[static_cast<std::size_t>(row)].history_id;
  confirm(QStringLiteral("删除检查记录"),
          QStringLiteral("确定删除这条检查记录吗？\n此操作不会删除原始文档，但删除后无法恢复。"),
          QStringLiteral("确认删除"),
          [id](check_history_store::CheckHistoryStore& store) { store.delete_many(std::vector<long long>{id}); });
}

void HistoryPage::delete_selected() {
  const int count = table_->selected_count();
  if (count <= 0) return;
  // The ids are fixed together with the count shown in the question, so what is deleted is what
  // the user was asked about, even if the checks or the table change meanwhile.
  const std::vector<long long> ids = table_->selected_history_ids();
  confirm(QStringLiteral("批量删除检查记录"),
          QStringLiteral("确定删除已选择的 %1 条检查记录吗？\n此操作不会删除原始文档，但删除后无法恢复。").arg(count),
          QStringLiteral("确认删除"), [ids](check_history_store::CheckHistoryStore& store) { store.delete_many(ids); });
}

// Clears the whole store, including records that the current filter hides.
void HistoryPage::clear_all() {
  confirm(QStringLiteral("清空全部检查记录"),
          QStringLiteral("确定清空全部检查记录吗？\n此操作不会删除原始文档，但清空后无法恢复。"),
          QStringLiteral("确认清空"), [](check_history_store::CheckHistoryStore& store) { store.clear(); });
}

void HistoryPage::confirm(const QString& title, const QString& message, const QString& confirm_text,
                          StoreWrite store_write) {
  auto* dialog = confirmation_.reset(new HistoryConfirmationDialog(title, message, confirm_text, window()));
  // The write and the read after it run off the GUI thread; a failed write changes nothing.
  connect(dialog, &QDialog::accepted, this, [this, store_write = std::move(store_write)] {
    update_in_background(store_write);
  });
  // open() returns at once, so the callers carry on before the user has answered. The write
  // therefore travels in the slot above, and nothing it needs may refer to a caller's local
  // variables.
  dialog->open();
}

// Sets all sizes that depend on the page's width and height. Later steps use the measurements of
// earlier ones: the buttons' widths decide how the header is stacked, and the filter controls'
// widths decide where the selection count goes. It may be run any number of times for the same
// size.
void HistoryPage::apply_responsive_layout() {
  const LayoutSettings& settings = layout_for_width(width());
  const bool low = height() < LOW_PAGE_HEIGHT;
  const auto& m = settings.page_margins;
  page_layout_->setContentsMargins(m[0], low ? 6 : m[1], m[2], low ? 6 : m[3]);
  page_layout_->setSpacing(low ? 8 : 10);
  const std::array<QPushButton*, 4> buttons{batch_export_, batch_delete_, clear_button_, view_latest_};
  // The style rules for low buttons depend on this property, and Qt does not apply them anew when
  // a property changes. Repolishing is limited to real changes and comes before the buttons are
  // measured. A property not yet set reads as false.
  if (property("lowHeight").toBool() != low) {
    setProperty("lowHeight", low);
    for (QPushButton* button : buttons) {
      button->style()->unpolish(button);
      button->style()->polish(button);
    }
  }
  subtitle_->setVisible(!low);
  filter_bar_->setFixedHeight(low ? LOW_FILTER_BAR_HEIGHT : FILTER_BAR_HEIGHT);
  footer_->setFixedHeight(low ? LOW_FOOTER_HEIGHT : FOOTER_HEIGHT);
  record_card_->setMinimumHeight(low ? LOW_RECORD_CARD_LEAST_HEIGHT : RECORD_CARD_LEAST_HEIGHT);
  // The widths of the table, but never less than a button's text and icon need (at a narrow
  // width the table's figures would cut "批量导出报告" and make the buttons overlap).
  const auto needed = [](QWidget* widget, const QString& text, int icon, int padding) {
    // Until a widget is polished its font may not be the one from the style sheet, and the text
    // would be measured too short or too long.
    widget->ensurePolished();
    return widget->fontMetrics().horizontalAdvance(text) + icon + padding;
  };
  int buttons_width = 3 * settings.header_spacing;
  for (std::size_t index = 0; index < buttons.size(); ++index) {
    QPushButton* button = buttons[index];
    // The padding of 2 * 14 + 2 + 6 = 36 follows the style sheet's 14 pixels a side and its
    // border, with 6 to spare. In the layout below 1080, a first button with 84 pixels of text and
    // a 17-pixel icon needs 84 + 23 + 36 = 143, so that replaces the table's 125.
    const int width = std::max(settings.header_button_widths[index],
                               needed(button, button->text(), button->iconSize().width() + 6, 2 * 14 + 2 + 6));
    button->setFixedWidth(width);
    buttons_width += width;
  }
  header_buttons_->setSpacing(settings.header_spacing);
  // The title goes above the buttons also where, side by side, they would not fit beside it.
  int titles_width = 0;
  for (QLabel* label : header_->findChildren<QLabel*>()) {
    titles_width = std::max(titles_width, needed(label, label->text(), 0, 0));
  }
  const int row_width = width() - m[0] - m[2];
  if (low) {
    // Beside the title the buttons take as many rows as they need.
    int title_width = 0;
    for (QLabel* label : header_->findChildren<QLabel*>(QStringLiteral("pageTitle")))
      title_width = std::max(title_width, needed(label, label->text(), 0, 0));
    header_layout_->setDirection(QBoxLayout::LeftToRight);
    // The 4 is the top margin of the buttons' column, and 24 is the gap kept beside the title. A
    // button area 36 high gives 40, so the least height of 44 stands; one of 80 gives 84.
    header_->setFixedHeight(std::max(44, 4 + header_buttons_->heightForWidth(row_width - title_width - 24)));
  } else {
    // At a page width of 700 the row is 700 - 36 = 664. The buttons take at least 435 + 24 = 459,
    // so titles 200 wide make 200 + 24 + 459 = 683 and the header is stacked.
    const bool stacked = settings.stacked_header || titles_width + 24 + buttons_width > row_width;
    header_layout_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // The height the buttons need at this width beyond their size hint; it is added to the stacked
    // header so that further rows of buttons are not cut off.
    const int button_rows_extra = header_buttons_->heightForWidth(row_width) - header_buttons_->sizeHint().height();
    header_->setFixedHeight(stacked ? 132 + std::max(0, button_rows_extra) : 74);
  }
  table_->setMinimumHeight(TABLE_LEAST_HEIGHT);
  // The search field shows its whole placeholder beside its leading icon.
  const int search_width = std::max(settings.filter_widths[0], needed(search_, search_->placeholderText(), 30, 2 * 8 + 2 + 8));
  search_->setFixedWidth(search_width);
  const int date_width = std::max(settings.filter_widths[1],
                                  needed(date_button_, date_button_->text(), date_button_->iconSize().width() + 6, 2 * 10 + 2 + 22));
  date_button_->setFixedWidth(date_width);
  const int selection_width =
      std::max(settings.filter_widths[2], needed(selection_label_, selection_label_->text(), 0, 2 * 4 + 4));
  selection_label_->setFixedWidth(selection_width);
  const auto& f = settings.filter_margins;
  // Where the row cannot hold the selection count as well, the count goes to the footer, beside
  // the number of records.
  reset_button_->ensurePolished();
  // The 2 is the card's border on both sides. At a page width of 620 this gives 584 - 2 - 18 - 16
  // = 548, while search, date, count and gaps take at least 150 + 150 + 70 + 36 = 406; the reset
  // button and any wider text must fit in the remaining 142.
  const int filter_room = row_width - 2 - f[0] - f[2];
  const int filter_needed = search_width + date_width + reset_button_->sizeHint().width() + selection_width +
                            3 * settings.filter_spacing;
  const bool in_footer = filter_needed > filter_room;
  // The label is moved only when its place changes. Index 1 in the footer is right after the
  // record total; index 3 in the filter bar is after the reset button and before the stretch.
  // These indexes must follow the order in build_record_card.
  if (in_footer != selection_in_footer_) {
    selection_in_footer_ = in_footer;
    if (in_footer) {
      filter_layout_->removeWidget(selection_label_);
      footer_layout_->insertWidget(1, selection_label_, 0, Qt::AlignVCenter);
    } else {
      footer_layout_->removeWidget(selection_label_);
      filter_layout_->insertWidget(3, selection_label_, 0, Qt::AlignVCenter);
    }
    // Going into the other bar gives the label a new parent, and Qt hides a widget when its parent
    // changes.
    selection_label_->show();
  }
  filter_layout_->setContentsMargins(f[0], low ? 10 : f[1], f[2], low ? 10 : f[3]);
  filter_layout_->setSpacing(settings.filter_spacing);
  // Four cards share the row; where a card is too narrow for its badge beside its label, the
  // badges go (a label is never cut).
  const int content_width = content_->width() > 0 ? std::min(content_->width(), width()) : width();
  // Four cards have three gaps between them. At a width of 620 with gaps of 16 this is (620 - 36 -
  // 48) / 4 = 134 pixels a card.
  const int card_width = (content_width - m[0] - m[2] - 3 * summary_layout_->spacing()) / 4;
  int label_width = 0;
  for (SummaryCard& card : cards_) {
    for (QLabel* label : card.frame->findChildren<QLabel*>(QStringLiteral("historySummaryLabel")))
      label_width = std::max(label_width, needed(label, label->text(), 0, 0));
  }
  const auto& c = settings.card_margins;
  // Decided by the widest label for all four cards together, so they look alike. With cards of 134
  // in the layout below 850, the label may take up to 134 - 32 - 8 - 24 - 4 = 66 pixels before the
  // badges go.
  const bool badges = card_width >= label_width + settings.badge_size + settings.card_spacing + c[0] + c[2] + 4;
  for (SummaryCard& card : cards_) {
    card.layout->setContentsMargins(c[0], c[1], c[2], c[3]);
    card.layout->setSpacing(settings.card_spacing);
    set_badge_look(card.badge, settings.badge_size, card.badge->property("badgeBackground").toString(), card.icon,
                   card.colour);
    card.badge->setVisible(badges);
  }
  table_->set_compact(width() < LAYOUTS[2].width_below);
}

void HistoryPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  apply_responsive_layout();
}

void HistoryPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  apply_responsive_layout();
}

// The rules find their widgets by object name, so a name changed in the code above must be changed
// here too. Paddings and borders given here are counted again as plain numbers in
// apply_responsive_layout, for example 14 a side for the batch buttons and 10 for the date button;
// changing one without the other cuts texts.
QString HistoryPage::stylesheet() {
  return QStringLiteral(
      "QFrame#historySummaryCard, QFrame#historyRecordCard { background: #FFFFFF; border: 1px solid #E1E7F0; "
      "border-radius: 9px; }\n"
      "QLabel#historySummaryLabel { color: #4E5B70; font-size: 13px; }\n"
      "QLabel#historySummaryNumber { font-size: 27px; font-weight: 600; }\n"
      "QTableWidget#historyRecordTable { background: #FFFFFF; border: none; }\n"
      "QTableWidget#historyRecordTable::item { border-bottom: 1px solid #EDF1F6; padding: 0 7px; color: #273246; }\n"
      "QTableWidget#historyRecordTable::item:selected { background: #EAF3FF; color: #17202E; }\n"
      "QTableWidget#historyRecordTable QHeaderView::section { background: #F8FAFD; border: none; "
      "border-bottom: 1px solid #E6EBF2; padding: 0 7px; color: #68758B; font-weight: 500; }\n"
      "QPushButton#historyTextButton, QPushButton#historyDeleteButton { background: transparent; border: none; "
      "padding: 0; color: #1769E8; font-size: 11px; font-weight: 600; }\n"
      "QPushButton#historyDeleteButton { color: #EF4444; }\n"
      "QPushButton#historyBatchButton { background: #FFFFFF; color: #1769E8; border: 1px solid #AFCDF9; "
      "border-radius: 8px; min-height: 44px; padding: 0 14px; font-weight: 600; }\n"
      "QPushButton#historyBatchDeleteButton { background: #FFF5F5; color: #D83A3A; border: 1px solid #F5C6C6; "
      "border-radius: 8px; min-height: 44px; padding: 0 14px; font-weight: 600; }\n"
      "QPushButton#historyBatchButton:disabled, QPushButton#historyBatchDeleteButton:disabled { "
      "background: #F4F6F9; color: #A1ACBA; border: 1px solid #E0E6EE; }\n"
      "QPushButton#historySelectionIndicator { background: #FFFFFF; border: 1px solid #C8D3E1; border-radius: 4px; "
      "padding: 0; }\n"
      "QPushButton#historySelectionIndicator:checked { background: #1769E8; border: 1px solid #1769E8; }\n"
      "QLineEdit#historySearch { min-height: 34px; }\n"
      "QPushButton#historyDateButton { background: #FFFFFF; border: 1px solid #DCE4EF; border-radius: 7px; "
      "color: #506078; min-height: 34px; padding: 0 10px; text-align: left; }\n"
      "QPushButton#historyResetButton { background: #FFFFFF; border: none; border-radius: 7px; padding: 0 5px; "
      "color: #61738D; }\n"
      "QLabel#historyFooterText { color: #718096; font-size: 12px; }\n"
      "QLabel#historyFooterWarning { color: #C26A10; font-size: 12px; font-weight: 600; }\n"
      "QLabel#historySelectionStatus { color: #1769E8; background: #EEF5FF; border-radius: 7px; font-size: 11px; "
      "font-weight: 600; padding: 7px 4px; }\n"
      "QWidget#historyPage[lowHeight=\"true\"] QPushButton#historyBatchButton, "
      "QWidget#historyPage[lowHeight=\"true\"] QPushButton#historyBatchDeleteButton, "
      "QWidget#historyPage[lowHeight=\"true\"] QPushButton#secondaryButton, "
      "QWidget#historyPage[lowHeight=\"true\"] QPushButton#primaryButton { min-height: 34px; max-height: 34px; }\n");
}

}  // namespace tessaly::history_page
