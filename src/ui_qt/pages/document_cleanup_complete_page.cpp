/*
 * Shows a document cleanup run from its first progress message to its finished result, on one
 * widget that swaps sections instead of being rebuilt. build() creates the whole widget tree once;
 * begin() and set_outcome() then hide and show parts of it, with progress events arriving in
 * between. set_outcome() flattens the action results into a list of single changes, and refresh()
 * turns that list into table rows. The table, the detail panel and the step buttons share that
 * list and one current index, so a row number in the table is also an index into the list. Raw
 * setting texts such as "size_pt=12" are reworded into readable Chinese before they reach the
 * detail panel. The spacing, button sizes and splitter direction are worked out again on resize
 * and on show.
 */
#include "ui_qt/pages/document_cleanup_complete_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <QVariant>
#include <algorithm>
#include <array>
#include <cmath>

#include "engine/base/errors.h"
#include "engine/base/numbers.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/widgets/flow_layout.h"
#include "ui_qt/widgets/plain_text.h"

namespace tessaly::document_cleanup_complete_page {

namespace {

namespace cs = cleanup_service;

// The widgets hold QString while the text, number and regex helpers take std::string. Both
// conversions go through UTF-8, so Chinese text passes unchanged in either direction.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& text) { return text.toStdString(); }

// Searched from the top for a key equal to the whole captured value. "both" and "justify"
// deliberately give the same wording; a value without an entry is shown raw by the caller.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> ALIGNMENT_NAMES = {{
    {"both", "两端对齐"},
    {"left", "左对齐"},
    {"right", "右对齐"},
    {"center", "居中对齐"},
    {"distribute", "分散对齐"},
    {"justify", "两端对齐"},
}};

// Compared with == against a parsed double, which works because these whole numbers have exact
// double values. Sizes between them, such as 10.5, have no entry and are shown in points only.
constexpr std::array<std::pair<double, std::string_view>, 4> POINT_SIZE_NAMES = {{
    {12, "小四"},
    {14, "四号"},
    {15, "小三"},
    {16, "三号"},
}};

// "12" -> "小四（12磅）", "10.5pt" -> "10.5磅"; a text that is no number stays as it is.
std::string point_size_text(std::string value) {
  // The suffix goes before parsing because the two notations differ: "字号=12pt" is captured with
  // its unit, "size_pt=12" without. Both reach the lookup as 12.
  if (value.ends_with("pt")) value.resize(value.size() - 2);
  const auto number = text::parse_float(value);
  if (!number) return value;
  const std::string shown = numbers::format_g(*number);
  for (const auto& [size, name] : POINT_SIZE_NAMES)
    if (*number == size) return std::string(name) + "（" + shown + "磅）";
  return shown + "磅";
}

// Gives the number in its short general form. The patterns capture any run of digits and dots, so
// a capture need not be a number; such text is returned unchanged.
std::string number_text(const std::string& value) {
  const auto number = text::parse_float(value);
  return number ? numbers::format_g(*number) : value;
}

// The object name is what ties a label to its rule in page_style_sheet(), so renaming one side
// alone drops the styling. The label has no parent yet; the layout it is added to hands it to that
// layout's widget.
QLabel* named_label(const QString& object_name, const QString& text = {}) {
  auto* label = new QLabel;
  label->setObjectName(object_name);
  plain_text::set_plain_text(label, text);
  return label;
}

// The minimum size set here is only the starting value: apply_responsive_layout() replaces it
// whenever it runs.
QPushButton* header_button(const QString& text, const char* object_name, const QString& icon_name, const QString& colour) {
  auto* button = new QPushButton(text);
  button->setObjectName(QString::fromLatin1(object_name));
  button->setIcon(icons::icon(icon_name, colour));
  button->setMinimumSize(154, 42);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Takes a layout without a parent and makes the new frame its owner. Callers keep their typed
// layout pointer and can add widgets before or after this call, since the frame adopts what the
// layout holds. All cards share one object name and so one style rule.
QFrame* card(QBoxLayout* layout, QMargins margins) {
  auto* frame = new QFrame;
  frame->setObjectName(QStringLiteral("cleanupCompleteCard"));
  layout->setContentsMargins(margins);
  frame->setLayout(layout);
  return frame;
}

QLabel* icon_label(const QString& icon_name, const QString& colour, int size, const QString& object_name = {}) {
  auto* label = new QLabel;
  if (!object_name.isEmpty()) label->setObjectName(object_name);
  label->setPixmap(icons::icon(icon_name, colour).pixmap(size, size));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Set on the page and inherited by its children, which are matched by object name. The lowHeight
// rule depends on a dynamic property, so it takes effect only after the button is polished again,
// as apply_responsive_layout() does. The mark's radius of 27 is half its fixed size of 54, which
// makes it a circle.
QString page_style_sheet() {
  return QStringLiteral(
      "#cleanupCompleteHeader { background: #FFFFFF; border-bottom: 1px solid #DCE4EF; }"
      "QPushButton[lowHeight=\"true\"] { min-height: 34px; max-height: 34px; padding: 0 10px; }"
      "#cleanupCompleteMark { background: #18A968; border-radius: 27px; }"
      "#cleanupCompleteTitle { color: #17202E; font-size: 24px; font-weight: 700; }"
      "#cleanupCompleteSubtitle, #cleanupOutputSize { color: #68758B; font-size: 11px; }"
      "#cleanupCompleteCanvas { background: #F4F7FB; }"
      "#cleanupCompleteCard { background: #FFFFFF; border: 1px solid #DCE4EF; border-radius: 10px; }"
      "#cleanupOutputIcon { background: #EEF5FF; border-radius: 8px; }"
      "#cleanupOutputName { color: #243247; font-size: 14px; font-weight: 700; }"
      "#cleanupProgressTitle { color: #17202E; font-size: 14px; font-weight: 700; }"
      "#cleanupProgressPercent { color: #1769E8; font-size: 20px; font-weight: 700; }"
      "#cleanupProgressMessage, #cleanupDetailLabel, #cleanupDetailCounter { color: #68758B; font-size: 11px; }"
      "QProgressBar { background: #E7EDF5; border: none; border-radius: 5px; }"
      "QProgressBar::chunk { background: #1769E8; border-radius: 5px; }"
      "#cleanupFailureStrip { background: #FFF8E8; border: 1px solid #F6DDA4; border-radius: 9px; }"
      "#cleanupFailureText { color: #8A5A09; font-size: 12px; }"
      "#cleanupPanelTitle { color: #17202E; font-size: 16px; font-weight: 700; }"
      "#cleanupResultHint { color: #68758B; font-size: 12px; padding: 2px 1px; }"
      "#cleanupEmptyState { color: #68758B; background: #F8FAFD; border-radius: 8px; padding: 30px 13px; }"
      "#cleanupResultsTable { border: 1px solid #E1E7F0; border-radius: 7px; gridline-color: #E8EDF4;"
      " background: #FFFFFF; alternate-background-color: #F8FAFD; }"
      "#cleanupResultsTable::item { padding: 7px; }"
      "QHeaderView::section { background: #F4F7FB; color: #506078; border: none;"
      " border-bottom: 1px solid #DCE4EF; padding: 7px; font-weight: 700; }"
      "#cleanupDetailRow { background: #F8FAFD; border: 1px solid #E8EDF4; border-radius: 7px; }"
      "#cleanupDetailValue { color: #334155; font-size: 12px; }"
      "#cleanupBackupStrip { background: #EDF9F4; border: 1px solid #D5F0E4; border-radius: 9px; }"
      "#cleanupBackupText { color: #287457; font-size: 12px; }"
      "#cleanupDetailScroll, #cleanupDetailRows { background: transparent; }"
      "QPushButton#secondaryButton:disabled { color: #A7B1C2; }");
}

// The order is shared with the values array in show_detail(): build() makes one value label per
// caption, and the two are paired by position alone.
const char* const DETAIL_CAPTIONS[] = {"整理内容", "对象类型", "位置", "整理前", "整理后", "说明"};

}  // namespace

// ---- Texts ------------------------------------------------------------------------------------------

std::string cleanup_size_text(long long bytes) {
  // Whole megabytes start at exactly 1048576 bytes: 1572864 gives "1.50 MB", 512 gives "0.5 KB".
  // One byte under the limit is still counted in kilobytes and rounds to "1024.0 KB".
  if (bytes >= 1048576) return numbers::format_fixed(static_cast<double>(bytes) / 1048576.0, 2) + " MB";
  return numbers::format_fixed(static_cast<double>(bytes) / 1024.0, 1) + " KB";
}

// Rewrites key=value fragments wherever they occur and leaves other wording in place, commas
// aside. For example "font=Arial, size_pt=12" becomes "字体：Arial； 字号：小四（12磅）". Each replacement
// writes a full-width colon instead of "=", so a later pattern does not match text an earlier one
// produced.
QString humanize_cleanup_text(const QString& input) {
  if (input.isEmpty()) return QStringLiteral("—");
  std::string value = text::strip(text::collapse_whitespace(s(input)));
  // The inherited values must be replaced before the patterns run. FONT would otherwise take
  // "继承样式" for a font name, and SIZE, which wants digits, would leave the size fragment raw.
  value = text::replace_all(value, "字体=继承样式", "字体：沿用原文样式");
  value = text::replace_all(value, "字号=继承样式", "字号：沿用原文样式");

  // The patterns are static, so they are compiled on the first call and reused. A captured name
  // ends at a comma, semicolon or closing bracket, in ASCII or full-width form, so that one field
  // does not swallow the next.
  static const regex::Regex FONT(R"((?:字体|font)=([^；;,，)]+))");
  static const regex::Regex SIZE(R"(字号=([\d.]+pt)|size_pt=([\d.]+))");
  static const regex::Regex ALIGNMENT(R"((?:对齐|alignment)=([^；;,，)]+))");
  static const regex::Regex LINE_EXACT(R"(line_spacing_pt=([\d.]+))");
  static const regex::Regex LINE_MINIMUM(R"(line_spacing_min_pt=([\d.]+))");
  static const regex::Regex INDENT_CHARS(R"(first_indent_chars=([\d.]+))");
  static const regex::Regex INDENT_CM(R"(first_indent_cm=([\d.]+))");
  static const regex::Regex LINE_VALUE(R"(行距值=([^；;,，)]+))");

  value = FONT.sub([](const regex::Match& m) { return "字体：" + m.group(1); }, value);
  // SIZE has two alternatives with a group each, and only the group of the alternative that
  // matched holds text. An empty group 1 therefore means the "size_pt=" form matched.
  value = SIZE.sub(
      [](const regex::Match& m) { return "字号：" + point_size_text(m.group(1).empty() ? m.group(2) : m.group(1)); }, value);
  value = ALIGNMENT.sub(
      [](const regex::Match& m) {
        // "alignment=center" becomes "对齐方式：居中对齐". A value missing from the table keeps its raw
        // text behind the Chinese caption, so nothing is lost from the record.
        const std::string raw = m.group(1);
        for (const auto& [key, name] : ALIGNMENT_NAMES)
          if (key == raw) return "对齐方式：" + std::string(name);
        return "对齐方式：" + raw;
      },
      value);
  value = LINE_EXACT.sub([](const regex::Match& m) { return "固定行距：" + number_text(m.group(1)) + "磅"; }, value);
  value = LINE_MINIMUM.sub([](const regex::Match& m) { return "最小行距：" + number_text(m.group(1)) + "磅"; }, value);
  value = INDENT_CHARS.sub([](const regex::Match& m) { return "首行缩进：" + number_text(m.group(1)) + "字符"; }, value);
  value = INDENT_CM.sub([](const regex::Match& m) { return "首行缩进：" + number_text(m.group(1)) + "cm"; }, value);
  // The raw w:line value carries no line rule: shown as it stands, not converted.
  value = LINE_VALUE.sub([](const regex::Match& m) { return "行距值：" + m.group(1); }, value);
  // Gives the fields one common separator whichever notation they came in. This covers the whole
  // text, so a comma inside ordinary wording becomes a semicolon as well.
  value = text::replace_all(text::replace_all(value, ",", "；"), "，", "；");
  // Checked again because input made of whitespace alone passes the first test and is empty only
  // after stripping.
  return value.empty() ? QStringLiteral("—") : q(value);
}

// Counts code points, not bytes or UTF-16 units, so the cut cannot split a character's encoding.
// The ellipsis is part of the limit: with a limit of 5, "abcdefg" becomes "abcd…". A limit of 0 or
// less turns a non-empty text into the ellipsis alone.
QString compact_display_text(const QString& input, int limit) {
  const QString value = q(text::strip(text::collapse_whitespace(s(input))));
  const std::u32string points = text::to_u32(s(value));
  if (static_cast<long long>(points.size()) <= limit) return value;
  return q(text::from_u32(points.substr(0, static_cast<std::size_t>(std::max(0, limit - 1))))) + QStringLiteral("…");
}

// ---- The result table ----------------------------------------------------------------------------------

CleanupResultTable::CleanupResultTable(QWidget* parent) : QTableWidget(0, 3, parent) {
  setObjectName(QStringLiteral("cleanupResultsTable"));
  setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("整理内容"), QStringLiteral("处理数量")});
  verticalHeader()->setVisible(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAlternatingRowColors(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  horizontalHeader()->setStretchLastSection(false);
  setColumnWidth(0, 56);
  setColumnWidth(1, 260);
  setColumnWidth(2, 108);
  // Connected after the starting widths are set, so those three calls do not trigger a fit. From
  // then on a column dragged by the user is brought back to the computed widths at once, which
  // keeps the columns filling the view.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { fit_columns(); });
}

// Shares the viewport width among three columns: the outer two are clamped fractions, the middle
// one takes the rest. At 600 wide that is 56, 436 and 108; at 300 it is 50, 178 and 72. Below the
// sum of the two lower limits the middle column stays at 1, and the table is then wider than its
// view.
void CleanupResultTable::fit_columns() {
  const int width = viewport()->width();
  if (width <= 0 || fitting_) return;
  // setColumnWidth() emits sectionResized, which is connected to this very method. The flag makes
  // those nested calls return at once instead of fitting again from half-changed widths.
  fitting_ = true;
  const int number = std::clamp(width / 6, 40, 56);
  const int quantity = std::clamp(width / 5, 72, 108);
  const int change = std::max(1, width - number - quantity);
  const int wanted[] = {number, change, quantity};
  for (int column = 0; column < 3; ++column)
    if (columnWidth(column) != wanted[column]) setColumnWidth(column, wanted[column]);
  fitting_ = false;
}

// The columns have fixed widths and no stretched last section, so a new table size does not change
// them by itself. The fit runs after the base class has handled the event.
void CleanupResultTable::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  fit_columns();
}

// ---- The page ------------------------------------------------------------------------------------------

DocumentCleanupCompletePage::DocumentCleanupCompletePage(Callback on_open_file, Callback on_open_folder, Callback on_return,
                                                         Callback on_cancel, QWidget* parent)
    : QWidget(parent),
      on_open_file_(std::move(on_open_file)),
      on_open_folder_(std::move(on_open_folder)),
      on_return_(std::move(on_return)),
      on_cancel_(std::move(on_cancel)),
      message_(QStringLiteral("整理完成")),
      output_name_(QStringLiteral("尚未生成")),
      output_size_(QStringLiteral("—")),
      backup_name_(QStringLiteral("—")),
      source_state_(QStringLiteral("保持不变")) {
  // build() must come first, since the other two calls write into widgets it creates. refresh()
  // works here without an outcome because the detail list is still empty, so its row loop does not
  // run.
  build();
  show_progress(percent_, message_);
  refresh();
}

// Creates every section up front, including those that start hidden. Later methods change only
// texts, visibility and geometry, so the widget pointers stored here stay valid for the page's
// life. The order in which sections join the canvas column is their order on screen.
void DocumentCleanupCompletePage::build() {
  setStyleSheet(page_style_sheet());
  const QString navy = QString::fromLatin1(theme::COLORS.at("navy"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Header.
  auto* header = new QFrame;
  header->setObjectName(QStringLiteral("cleanupCompleteHeader"));
  header->setMinimumHeight(CLEANUP_COMPLETE_HEADER_HEIGHT);
  header_grid_ = new QGridLayout(header);
  header_grid_->setContentsMargins(30, 14, 30, 14);
  header_grid_->setHorizontalSpacing(12);
  header_grid_->setVerticalSpacing(10);
  mark_ = new QLabel;
  mark_->setObjectName(QStringLiteral("cleanupCompleteMark"));
  mark_->setFixedSize(54, 54);
  mark_->setAlignment(Qt::AlignCenter);
  header_grid_->addWidget(mark_, 0, 0);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  title_ = named_label(QStringLiteral("cleanupCompleteTitle"), QStringLiteral("文档整理"));
  subtitle_ = named_label(QStringLiteral("cleanupCompleteSubtitle"));
  // A narrow header wraps the status line instead of widening the page.
  subtitle_->setWordWrap(true);
  subtitle_->setMinimumWidth(1);
  titles->addStretch();
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  titles->addStretch();
  header_grid_->addLayout(titles, 0, 1);
  // The title column takes the spare width, which pushes the buttons to the right edge and leaves
  // the mark at its fixed size.
  header_grid_->setColumnStretch(1, 1);
  // The buttons beside the titles, or under them on a narrow page, carried onto a second row
  // where one row is too narrow.
  header_buttons_ = new QWidget;
  auto* buttons_flow = new flow_layout::FlowLayout(header_buttons_, 12, 8);
  buttons_flow->setContentsMargins(0, 0, 0, 0);
  open_file_button_ = header_button(QStringLiteral("打开整理后文档"), "primaryButton", QStringLiteral("file-word"),
                                    QStringLiteral("#FFFFFF"));
  open_folder_button_ = header_button(QStringLiteral("打开所在文件夹"), "secondaryButton", QStringLiteral("folder-open"), navy);
  return_button_ = header_button(QStringLiteral("返回文档整理"), "secondaryButton", QStringLiteral("arrow-left"), navy);
  cancel_button_ = header_button(QStringLiteral("取消整理"), "dangerButton", QStringLiteral("xmark"), navy);
  // Hidden until begin() shows it, since there is nothing to cancel before a run.
  cancel_button_->hide();
  // Each button is paired with the address of the member holding its callback. The lambda copies
  // that pointer, not a reference to this local array, which is gone by the time a click arrives.
  // The callback is read at click time, and an empty one makes the button do nothing.
  const std::pair<QPushButton*, Callback*> buttons[] = {{open_file_button_, &on_open_file_},
                                                        {open_folder_button_, &on_open_folder_},
                                                        {return_button_, &on_return_},
                                                        {cancel_button_, &on_cancel_}};
  for (const auto& [button, callback] : buttons) {
    buttons_flow->addWidget(button);
    connect(button, &QPushButton::clicked, this, [callback = callback] {
      if (*callback) (*callback)();
    });
  }
  header_grid_->addWidget(header_buttons_, 0, 2, Qt::AlignVCenter | Qt::AlignRight);
  root->addWidget(header);

  // Canvas.
  auto* canvas = new QFrame;
  canvas->setObjectName(QStringLiteral("cleanupCompleteCanvas"));
  auto* column = new QVBoxLayout(canvas);
  column_ = column;
  column->setContentsMargins(30, 14, 30, 24);
  column->setSpacing(14);
  root->addWidget(canvas, 1);

  auto* output_row = new QHBoxLayout;
  QFrame* output_card = card(output_row, {18, 12, 18, 12});
  output_card_ = output_card;
  output_card->setFixedHeight(CLEANUP_COMPLETE_FILE_HEIGHT);
  QLabel* output_icon = icon_label(QStringLiteral("file-word"), QString::fromLatin1(theme::COLORS.at("primary")), 22,
                                   QStringLiteral("cleanupOutputIcon"));
  output_icon->setFixedSize(40, 40);
  output_row->addWidget(output_icon);
  output_name_label_ = named_label(QStringLiteral("cleanupOutputName"));
  // A long name wraps within the card instead of widening the page.
  output_name_label_->setWordWrap(true);
  output_name_label_->setMinimumWidth(1);
  output_row->addWidget(output_name_label_, 1);
  output_size_label_ = named_label(QStringLiteral("cleanupOutputSize"));
  output_row->addWidget(output_size_label_);
  column->addWidget(output_card);

  auto* progress_column = new QVBoxLayout;
  QFrame* progress_card = card(progress_column, {18, 12, 18, 12});
  progress_card_ = progress_card;
  progress_column->setSpacing(8);
  progress_card->setFixedHeight(CLEANUP_COMPLETE_OVERVIEW_HEIGHT);
  auto* progress_title_row = new QHBoxLayout;
  progress_title_row->addWidget(named_label(QStringLiteral("cleanupProgressTitle"), QStringLiteral("整理进度")));
  progress_title_row->addStretch();
  percent_label_ = named_label(QStringLiteral("cleanupProgressPercent"));
  progress_title_row->addWidget(percent_label_);
  progress_column->addLayout(progress_title_row);
  progress_bar_ = new QProgressBar;
  // The same range show_progress() clamps to, so the bar and the percent label agree.
  progress_bar_->setRange(0, 100);
  progress_bar_->setTextVisible(false);
  progress_bar_->setFixedHeight(10);
  progress_column->addWidget(progress_bar_);
  message_label_ = named_label(QStringLiteral("cleanupProgressMessage"));
  progress_column->addWidget(message_label_);
  column->addWidget(progress_card);

  // Takes the free height while the result body is hidden, which keeps the two cards at the top
  // during a run. It is hidden once the result body, with the same stretch factor, fills that
  // room.
  filler_ = new QWidget;
  filler_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  column->addWidget(filler_, 1);

  failure_strip_ = new QFrame;
  failure_strip_->setObjectName(QStringLiteral("cleanupFailureStrip"));
  auto* failure_row = new QHBoxLayout(failure_strip_);
  failure_row->setContentsMargins(14, 10, 14, 10);
  failure_row->addWidget(icon_label(QStringLiteral("triangle-exclamation"), QStringLiteral("#B76C08"), 18), 0, Qt::AlignTop);
  failure_text_ = named_label(QStringLiteral("cleanupFailureText"));
  failure_text_->setWordWrap(true);
  failure_row->addWidget(failure_text_, 1);
  column->addWidget(failure_strip_);

  // Result body.
  result_body_ = new QSplitter(Qt::Horizontal);
  result_body_->setObjectName(QStringLiteral("cleanupResultSplitter"));
  // Neither pane can be dragged down to nothing, so the table and the details both stay reachable.
  result_body_->setChildrenCollapsible(false);
  result_body_->setMinimumHeight(CLEANUP_COMPLETE_BODY_HEIGHT);
  auto* left_column = new QVBoxLayout;
  QFrame* left = card(left_column, {16, 14, 16, 14});
  left_card_ = left;
  left_column->addWidget(named_label(QStringLiteral("cleanupPanelTitle"), QStringLiteral("实际整理内容")));
  empty_state_ = named_label(QStringLiteral("cleanupEmptyState"), QStringLiteral("未发现需要修改的内容，仍已生成校验后的新文档。"));
  empty_state_->setAlignment(Qt::AlignCenter);
  empty_state_->setWordWrap(true);
  left_column->addWidget(empty_state_);
  table_ = new CleanupResultTable;
  left_column->addWidget(table_, 1);
  hint_ = named_label(QStringLiteral("cleanupResultHint"));
  hint_->setWordWrap(true);
  left_column->addWidget(hint_);
  // Matters when the table is hidden: the spacer then absorbs the height and keeps the empty-state
  // message under the title. A visible table has stretch 1 and takes the room instead.
  left_column->addStretch(0);

  auto* right_column = new QVBoxLayout;
  QFrame* right = card(right_column, {16, 14, 16, 14});
  right_card_ = right;
  auto* right_title = new QHBoxLayout;
  right_title->addWidget(named_label(QStringLiteral("cleanupPanelTitle"), QStringLiteral("逐条修改详情")));
  right_title->addStretch();
  counter_ = named_label(QStringLiteral("cleanupDetailCounter"), QStringLiteral("0 / 0"));
  right_title->addWidget(counter_);
  right_column->addLayout(right_title);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("cleanupDetailScroll"));
  // The rows widget follows the width of the view, so the long values wrap. With the horizontal
  // bar switched off, wrapping is the way to see all of a value.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* rows = new QWidget;
  rows->setObjectName(QStringLiteral("cleanupDetailRows"));
  auto* rows_column = new QVBoxLayout(rows);
  rows_column->setContentsMargins(0, 0, 0, 0);
  // The value labels are stored in caption order, and show_detail() fills them by that index.
  for (const char* caption : DETAIL_CAPTIONS) {
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("cleanupDetailRow"));
    auto* row_column = new QVBoxLayout(row);
    row_column->setContentsMargins(10, 7, 10, 7);
    row_column->setSpacing(2);
    row_column->addWidget(named_label(QStringLiteral("cleanupDetailLabel"), QString::fromUtf8(caption)));
    QLabel* value = named_label(QStringLiteral("cleanupDetailValue"), QStringLiteral("—"));
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row_column->addWidget(value);
    detail_values_.push_back(value);
    rows_column->addWidget(row);
  }
  rows_column->addStretch();
  scroll->setWidget(rows);
  right_column->addWidget(scroll, 1);
  auto* steps = new QHBoxLayout;
  previous_button_ = new QPushButton(QStringLiteral("上一条"));
  next_button_ = new QPushButton(QStringLiteral("下一条"));
  for (QPushButton* button : {previous_button_, next_button_}) {
    button->setObjectName(QStringLiteral("secondaryButton"));
    button->setFixedHeight(40);
    button->setMinimumWidth(96);
    steps->addWidget(button);
  }
  steps->addStretch();
  right_column->addLayout(steps);

  result_body_->addWidget(left);
  result_body_->addWidget(right);
  // The stretch factors govern how extra width is shared on later resizes, while setSizes() gives
  // the starting split. Both use the ratio 7 to 4.
  result_body_->setStretchFactor(0, 7);
  result_body_->setStretchFactor(1, 4);
  result_body_->setSizes({700, 400});
  column->addWidget(result_body_, 1);

  backup_strip_ = new QFrame;
  backup_strip_->setObjectName(QStringLiteral("cleanupBackupStrip"));
  auto* backup_row = new QHBoxLayout(backup_strip_);
  backup_row->setContentsMargins(14, 10, 14, 10);
  backup_row->addWidget(icon_label(QStringLiteral("shield-halved"), QStringLiteral("#16865B"), 18));
  backup_text_ = named_label(QStringLiteral("cleanupBackupText"));
  backup_text_->setWordWrap(true);
  backup_text_->setMinimumWidth(1);
  backup_row->addWidget(backup_text_, 1);
  column->addWidget(backup_strip_);

  // The lambda takes only the first of the signal's arguments, the new current row. That row is -1
  // when the table has no current cell, and the details then stay as they are.
  connect(table_, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (row >= 0) show_detail(row);
  });
  connect(previous_button_, &QPushButton::clicked, this, [this] { step(-1); });
  connect(next_button_, &QPushButton::clicked, this, [this] { step(1); });

  // Until begin() is called the page has the look of a finished run without changes, using the
  // same mark and subtitle that set_outcome() sets when nothing failed.
  set_mark(QStringLiteral("check"), "#18A968");
  plain_text::set_plain_text(subtitle_, QStringLiteral("下方只展示实际发生的修改；未处理项目不会出现在结果中。"));
  filler_->hide();
  failure_strip_->hide();
}

void DocumentCleanupCompletePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  apply_responsive_layout();
}

// The layout depends on the parent's height too, which can change without this page being resized,
// so the measures are taken again when the page appears.
void DocumentCleanupCompletePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  apply_responsive_layout();
}

// Works out every measure from the current width and view height, so it can be called repeatedly
// and in either direction. Narrow and low are independent: a page can be one, both or neither, and
// each setting reads the flag that concerns it.
void DocumentCleanupCompletePage::apply_responsive_layout() {
  // The page sits in a scroll area: its view's height is the room of the first view.
  const int view_height = parentWidget() ? parentWidget()->height() : height();
  const bool narrow = width() < CLEANUP_COMPLETE_NARROW_WIDTH;
  const bool low = view_height < CLEANUP_COMPLETE_LOW_HEIGHT;
  const int side = narrow ? 16 : 30;
  header_grid_->setContentsMargins(side, low ? 6 : 14, side, low ? 6 : 14);
  header_grid_->setVerticalSpacing(low ? 6 : 10);
  column_->setContentsMargins(side, low ? 8 : 14, side, low ? 12 : 24);
  column_->setSpacing(low ? 6 : 14);
  // Low, the progress card is as high as its lines need (at least its low height).
  output_card_->layout()->setContentsMargins(18, low ? 4 : 12, 18, low ? 4 : 12);
  progress_card_->layout()->setContentsMargins(18, low ? 6 : 12, 18, low ? 6 : 12);
  progress_card_->layout()->setSpacing(low ? 4 : 8);
  output_card_->setFixedHeight(low ? CLEANUP_COMPLETE_LOW_FILE_HEIGHT : CLEANUP_COMPLETE_FILE_HEIGHT);
  // The size hint includes the margins and spacing set just above, so those lines have to run
  // first. Taking the larger of the two heights keeps the text lines from being cut off when they
  // need more than the low height.
  progress_card_->setFixedHeight(low ? std::max(CLEANUP_COMPLETE_LOW_OVERVIEW_HEIGHT,
                                                progress_card_->layout()->sizeHint().height() + 2)
                                     : CLEANUP_COMPLETE_OVERVIEW_HEIGHT);
  failure_strip_->layout()->setContentsMargins(14, low ? 6 : 10, 14, low ? 6 : 10);
  for (QFrame* panel : {left_card_, right_card_})
    panel->layout()->setContentsMargins(16, low ? 8 : 14, 16, low ? 8 : 14);
  // Narrow, the buttons are as wide as their texts need; low, they are lower and closer to their
  // texts, so that they share one row under the title.
  for (QPushButton* button : {open_file_button_, open_folder_button_, return_button_, cancel_button_}) {
    // A style sheet does not look again at a property selector when the property changes, hence
    // the unpolish and polish. The comparison avoids that work on the other resizes; a property
    // not yet set reads as false, so a page that starts at normal height skips it.
    if (button->property("lowHeight").toBool() != low) {
      button->setProperty("lowHeight", low);
      button->style()->unpolish(button);
      button->style()->polish(button);
    }
    // When low, the floor of 42 must go, because the lowHeight rule caps the height at 34.
    button->setMinimumSize(narrow ? 0 : 154, low ? 0 : 42);
  }
  // The buttons move only when the page crosses the width limit. They leave the grid before being
  // added again: narrow, they go to the second row across the mark and title columns, otherwise
  // back to the third column of the first row.
  if (narrow != narrow_) {
    narrow_ = narrow;
    header_grid_->removeWidget(header_buttons_);
    if (narrow) {
      header_grid_->addWidget(header_buttons_, 1, 0, 1, 2, Qt::AlignLeft);
    } else {
      header_grid_->addWidget(header_buttons_, 0, 2, Qt::AlignVCenter | Qt::AlignRight);
    }
  }
  low_ = low;
  // Narrow, the details go under the table; the table keeps room for its header and three rows.
  const Qt::Orientation orientation = narrow ? Qt::Vertical : Qt::Horizontal;
  if (result_body_->orientation() != orientation) result_body_->setOrientation(orientation);
  // Header, three default rows, both frame edges and 4 pixels of slack. With a header of 30, rows
  // of 30 and a frame of 1 this makes 30 + 90 + 2 + 4 = 126.
  const int rows_height = table_->horizontalHeader()->sizeHint().height() + 3 * table_->verticalHeader()->defaultSectionSize() +
                          2 * table_->frameWidth() + 4;
  table_->setMinimumHeight(narrow ? rows_height : 0);
  right_card_->setMinimumHeight(narrow ? CLEANUP_COMPLETE_BODY_HEIGHT : 0);
  // The button sizes may have changed inside the container, so the grid is told to ask for its
  // size again.
  header_buttons_->updateGeometry();
}

// The label's own style sheet takes precedence over the page's rule for the mark, which is how the
// colour can change between running and finished.
void DocumentCleanupCompletePage::set_mark(const QString& icon, const char* colour) {
  mark_->setPixmap(icons::icon(icon, QStringLiteral("#FFFFFF")).pixmap(24, 24));
  mark_->setStyleSheet(QStringLiteral("background: %1; border-radius: 27px;").arg(QString::fromLatin1(colour)));
}

// Switches to the running view. The file's name and size go straight into the labels and not into
// output_name_ or output_size_, which set_outcome() fills later. Details of an earlier run are not
// cleared here; they are just hidden until set_outcome() replaces them.
void DocumentCleanupCompletePage::begin(const QString& file_name, const QString& file_size, const QString& pages) {
  state_ = QString::fromLatin1(STATE_PROGRESS);
  plain_text::set_plain_text(title_, QStringLiteral("文档整理"));
  plain_text::set_plain_text(subtitle_, QStringLiteral("正在按您选择的项目处理文档，请勿关闭程序。"));
  set_mark(QStringLiteral("broom"), "#1769E8");
  plain_text::set_plain_text(output_name_label_, file_name);
  plain_text::set_plain_text(output_size_label_, file_size + QStringLiteral(" · ") + pages);
  show_progress(0, QStringLiteral("准备开始整理"));
  cancel_button_->setEnabled(true);
  cancel_button_->setText(QStringLiteral("取消整理"));
  cancel_button_->show();
  // The list type is spelled out because the pointers have different classes, from which no common
  // element type can be deduced.
  for (QWidget* widget : std::initializer_list<QWidget*>{open_file_button_, open_folder_button_, return_button_,
                                                        failure_strip_, result_body_, backup_strip_})
    widget->hide();
  filler_->show();
}

// Out-of-range values are clamped, so 130 shows as 100 and -5 as 0. The percentage is kept because
// show_cancelling() changes the message while leaving the bar where it was.
void DocumentCleanupCompletePage::show_progress(int percent, const QString& message) {
  percent_ = std::clamp(percent, 0, 100);
  message_ = message;
  progress_bar_->setValue(percent_);
  plain_text::set_plain_text(percent_label_, QString::number(percent_) + QStringLiteral("%"));
  plain_text::set_plain_text(message_label_, message_);
}

void DocumentCleanupCompletePage::update_progress(const cs::CleanupProgressEvent& event) {
  show_progress(event.percent(), q(event.message()));
}

// The type must match exactly before the cast, since constData() is an untyped pointer. Any other
// content, an empty variant included, throws TypeError and leaves the display untouched.
void DocumentCleanupCompletePage::update_progress(const QVariant& event) {
  if (event.metaType() != QMetaType::fromType<cs::CleanupProgressEvent>())
    throw errors::TypeError("文档整理状态页只接受CleanupProgressEvent");
  update_progress(*static_cast<const cs::CleanupProgressEvent*>(event.constData()));
}

// Disabling the button prevents a second cancel request while the first is pending. begin()
// enables it and restores its text for the next run.
void DocumentCleanupCompletePage::show_cancelling() {
  show_progress(percent_, QStringLiteral("正在取消整理，请等待当前 Word 操作结束…"));
  cancel_button_->setEnabled(false);
  cancel_button_->setText(QStringLiteral("正在取消…"));
}

// Switches to the result view. The outcome and the flat list must be replaced together and before
// refresh(), because the list holds indices into the stored outcome's action_results.
void DocumentCleanupCompletePage::set_outcome(const cs::CleanupOutcome& outcome) {
  outcome_ = outcome;
  state_ = QString::fromLatin1(STATE_RESULT);
  output_name_ = q(outcome.output.path.filename().string());
  output_size_ = q(cleanup_size_text(outcome.output.size_bytes));
  output_path_ = q(outcome.output.path.string());

  // One entry per single change, paired with the index of its action. If action 0 has two details,
  // action 1 changed nothing and action 2 has one, the entries are (0, a), (0, b), (2, c), giving
  // three rows.
  flat_details_.clear();
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < outcome.action_results.size(); ++i) {
    const auto& result = outcome.action_results[i];
    // Details of an action that reports no change are left out, and a changed action without
    // details adds no row.
    if (result.changed() && !result.details().empty())
      for (const auto& detail : result.details()) flat_details_.emplace_back(i, detail);
    // Tested apart from the change check, so failures are collected whether or not the action has
    // rows. The note stands in when no failure reason is given.
    if (result.status() == cs::STATUS_FAILED) {
      const auto& f = result.fields();
      failures.push_back(f.name + "：" + (f.failure_reason.empty() ? f.note : f.failure_reason) + "（该项未修改）");
    }
  }
  backup_name_ = q(outcome.backup.path.filename().string());
  source_state_ = QStringLiteral("原文件保持不变");
  // Entries of unsafe names never reach the output, even in a run whose every action was skipped:
  // the result says which.
  if (!outcome.removed_entries.empty())
    source_state_ += QStringLiteral("；整理后文件未写入不安全的压缩包条目：") + q(text::join(outcome.removed_entries, "、"));

  plain_text::set_plain_text(title_, QStringLiteral("文档整理"));
  if (!failures.empty()) {
    plain_text::set_plain_text(subtitle_, QStringLiteral("已生成安全输出文件，但存在未完成项目，请先查看下方失败原因。"));
    plain_text::set_plain_text(failure_text_, q(text::join(failures, "；")));
    failure_strip_->show();
    // A run with failed actions still ends at 100 percent and with the check mark. The strip, the
    // subtitle and this message are what tell it apart from a complete one.
    show_progress(100, QStringLiteral("整理完成，部分项目未处理"));
  } else {
    plain_text::set_plain_text(subtitle_, QStringLiteral("下方只展示实际发生的修改；未处理项目不会出现在结果中。"));
    plain_text::set_plain_text(failure_text_, QString());
    failure_strip_->hide();
    show_progress(100, QStringLiteral("整理完成"));
  }
  set_mark(QStringLiteral("check"), "#18A968");
  cancel_button_->hide();
  for (QWidget* widget : std::initializer_list<QWidget*>{open_file_button_, open_folder_button_, return_button_,
                                                        result_body_, backup_strip_})
    widget->show();
  filler_->hide();
  refresh();
}

// Rebuilds the labels and the table from the stored members and selects the first record. It does
// not touch the header, the progress or the failure strip, which its callers set.
void DocumentCleanupCompletePage::refresh() {
  plain_text::set_plain_text(output_name_label_, output_name_);
  plain_text::set_plain_text(output_size_label_, output_size_);
  plain_text::set_plain_text(backup_text_, source_state_ + QStringLiteral("；备份文件：") + backup_name_);

  // Clearing rows and moving the current cell would emit currentCellChanged and run show_detail()
  // in the middle of the rebuild. The signals stay blocked to the end of the method, so the
  // details are filled by the direct call below.
  const QSignalBlocker blocker(table_);
  table_->clearContents();
  table_->setRowCount(static_cast<int>(flat_details_.size()));
  for (int row = 0; row < static_cast<int>(flat_details_.size()); ++row) {
    const auto& [result_index, detail] = flat_details_[static_cast<std::size_t>(row)];
    // The outcome is read only inside this loop. With an empty list it is not touched, which is
    // what lets the constructor call refresh() before any outcome exists.
    const auto& result = outcome_->action_results[result_index];
    auto* number = new QTableWidgetItem(QString::number(row + 1));
    number->setTextAlignment(Qt::AlignCenter);
    auto* name = new QTableWidgetItem(q(result.fields().name));
    auto* quantity = new QTableWidgetItem(QString::number(detail.quantity()) + QStringLiteral(" ") + q(detail.fields().unit));
    quantity->setTextAlignment(Qt::AlignCenter);
    // setItem() hands the item to the table, which deletes it when the contents are cleared on the
    // next refresh.
    table_->setItem(row, 0, number);
    table_->setItem(row, 1, name);
    table_->setItem(row, 2, quantity);
  }
  const bool has_rows = !flat_details_.empty();
  empty_state_->setVisible(!has_rows);
  table_->setVisible(has_rows);
  hint_->setVisible(has_rows);
  if (has_rows) {
    plain_text::set_plain_text(hint_, QStringLiteral("共 %1 条处理记录，选择左侧记录可在右侧查看详细内容。").arg(flat_details_.size()));
    table_->setCurrentCell(0, 0);
    table_->selectRow(0);
    show_detail(0);
  } else {
    plain_text::set_plain_text(hint_, QString());
    clear_detail();
  }
}

// Fills the detail panel but does not move the table's selection; callers keep the two in step.
// The index is clamped: with three records, 9 shows the last one, the counter reads "3 / 3" and
// the next button is disabled.
void DocumentCleanupCompletePage::show_detail(int index) {
  const int n = static_cast<int>(flat_details_.size());
  if (n == 0) {
    clear_detail();
    return;
  }
  detail_index_ = std::clamp(index, 0, n - 1);
  const auto& f = flat_details_[static_cast<std::size_t>(detail_index_)].second.fields();
  // Must keep the order and number of DETAIL_CAPTIONS. The loop below runs over the labels, not
  // over this array, so a new caption needs a value here too.
  const QString values[] = {
      q(f.action_name),
      q(f.object_type),
      q(f.location),
      humanize_cleanup_text(q(f.before)),
      humanize_cleanup_text(q(f.after)),
      f.note.empty() ? QStringLiteral("已按所选整理项目处理") : compact_display_text(q(f.note)),
  };
  for (std::size_t i = 0; i < detail_values_.size(); ++i) plain_text::set_plain_text(detail_values_[i], values[i]);
  plain_text::set_plain_text(counter_, QStringLiteral("%1 / %2").arg(detail_index_ + 1).arg(n));
  previous_button_->setEnabled(detail_index_ > 0);
  next_button_->setEnabled(detail_index_ + 1 < n);
}

// An index of -1 stands for no record. Both step buttons are disabled to match, and refresh()
// comes here when the list is empty.
void DocumentCleanupCompletePage::clear_detail() {
  detail_index_ = -1;
  for (QLabel* value : detail_values_) plain_text::set_plain_text(value, QStringLiteral("—"));
  plain_text::set_plain_text(counter_, QStringLiteral("0 / 0"));
  previous_button_->setEnabled(false);
  next_button_->setEnabled(false);
}

void DocumentCleanupCompletePage::step(int delta) {
  const int n = static_cast<int>(flat_details_.size());
  // Returns early because std::clamp needs an upper bound that is not below the lower one, and n -
  // 1 would be -1 here.
  if (n == 0) return;
  // Stepping stops at either end instead of wrapping round: from record 0, a delta of -1 stays at
  // 0.
  const int target = std::clamp(detail_index_ + delta, 0, n - 1);
  {
    // Blocked so that moving the current cell does not call show_detail() through the signal; it
    // runs once, after the block ends. The highlight still moves, since the selection model is a
    // separate object whose signals are not blocked.
    const QSignalBlocker blocker(table_);
    table_->setCurrentCell(target, 0);
    table_->selectRow(target);
  }
  show_detail(target);
}

}  // namespace tessaly::document_cleanup_complete_page
