/*
 * Shows the outcome of a similarity run as a table of document pairs, the most urgent first, with
 * the selected pair's evidence below and a second tab for repeats within one file. set_result
 * keeps a copy of the result; ordered_pairs_, active_pair_ and the evidence items point into that
 * copy, so they must be rebuilt or cleared whenever it is replaced. select_row gathers a pair's
 * evidence, select_group filters it into visible_, step moves index_ through that list and
 * refresh_evidence draws the current item. fit_columns shares out the table's width and then
 * derives the row heights from it.
 */
#include "ui_qt/pages/duplicate_result_page.h"
#include "ui_qt/widgets/flow_layout.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QScrollArea>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStyledItemDelegate>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui_qt/app/theme.h"
#include "ui_qt/pages/duplicate_internal_page.h"
#include "ui_qt/widgets/plain_text.h"

namespace tessaly::duplicate_result_page {

namespace dm = duplicate_models;
using duplicate_internal_page::percent_text;

namespace {

// key is the internal name that evidence_group returns and that group_ and the strip buttons hold;
// label is the UTF-8 text put on screen.
struct EvidenceGroup {
  const char* key;
  const char* label;
};

// The groups of the evidence strip, in order.
const std::array<EvidenceGroup, 5> EVIDENCE_GROUPS{{
    {"text", "段落"},
    {"image", "图片"},
    {"metadata", "属性"},
    {"author", "作者"},
    {"other", "其他"},
}};

// The handle between the pairs and their evidence: a short grip in its middle, so that it reads
// as something to drag and never as a scroll bar under the table.
class GripHandle final : public QSplitterHandle {
 public:
  using QSplitterHandle::QSplitterHandle;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // The colour is chosen while painting, darker under the mouse, so a change of hover shows only
    // after a repaint.
    painter.setBrush(QColor(underMouse() ? 0x9EB7DA : 0xC9D5E5));
    const bool across = orientation() == Qt::Vertical;  // the handle lies across a vertical splitter
    const QSize grip = across ? QSize(GRIP_LENGTH, GRIP_THICKNESS) : QSize(GRIP_THICKNESS, GRIP_LENGTH);
    QRect box(QPoint(0, 0), grip);
    box.moveCenter(rect().center());
    // Half the thickness as radius, 2 pixels for a grip of 4, gives fully rounded ends.
    painter.drawRoundedRect(box, GRIP_THICKNESS / 2.0, GRIP_THICKNESS / 2.0);
  }
  // Asks for the repaint that picks the hover colour; leaveEvent does the same to restore the
  // normal one.
  void enterEvent(QEnterEvent* event) override {
    QSplitterHandle::enterEvent(event);
    update();
  }
  void leaveEvent(QEvent* event) override {
    QSplitterHandle::leaveEvent(event);
    update();
  }

 private:
  static constexpr int GRIP_LENGTH = 44;
  static constexpr int GRIP_THICKNESS = 4;
};

// QSplitter makes its handles through this protected virtual method, so a handle of another type
// needs a splitter subclass.
class GripSplitter final : public QSplitter {
 public:
  using QSplitter::QSplitter;

 protected:
  QSplitterHandle* createHandle() override { return new GripHandle(orientation(), this); }
};

// These are least heights, not fixed ones: fit_columns lets a row grow beyond them when its
// evidence buttons wrap.
constexpr int ROW_HEIGHT = 52;
constexpr int LOW_ROW_HEIGHT = 40;
constexpr int PAIR_TABLE_MIN_HEIGHT = 120;
// The pair table's item padding in the style sheet below, at full and at low height.
constexpr int PAIR_ITEM_PADDING = 7;
// The code measures with these two numbers while the style sheet paints with its own 7px and 4px.
// Change them together, or strips and names are fitted to a width the cell does not have.
constexpr int LOW_PAIR_ITEM_PADDING = 4;
// The evidence strip's margins at full and at low height.
constexpr QMargins STRIP_MARGINS(6, 5, 6, 5);
constexpr QMargins LOW_STRIP_MARGINS(3, 2, 3, 2);
// The scaled picture plus the image label's padding and border just fill the label's greatest
// height: 110 + 2 * 4 + 2 * 1 = 120.
constexpr int PREVIEW_WIDTH = 320;
constexpr int PREVIEW_HEIGHT = 110;

// Much of the state is switched through these selectors: show_tab swaps the two tab object names,
// select_group sets "selected" and set_low_layout sets "lowHeight". Renaming an object or property
// in the code without its selector drops the style silently.
const char* const STYLE = R"(
#duplicateResultEmbedded { background: transparent; }
QFrame#duplicateResultCard { background: #FFFFFF; border: 1px solid #DCE4EF; border-radius: 10px; }
QPushButton#duplicateActiveTab, QPushButton#duplicateInactiveTab { background: transparent; border: none;
  padding: 6px 10px; font-size: 13px; font-weight: 700; }
QPushButton#duplicateActiveTab { color: #17202E; border-bottom: 2px solid #1769E8; }
QPushButton#duplicateInactiveTab { color: #68758B; }
QLabel#duplicateInlineMetric { color: #1769E8; font-size: 17px; font-weight: 700; margin: 0 8px; }
QLabel#duplicateMetricDivider { color: #D6DEEA; }
QTableWidget#duplicatePairTable { background: #FFFFFF; border: none; gridline-color: #E8EDF4; }
QTableWidget#duplicatePairTable::item { padding: 7px; border-bottom: 1px solid #E8EDF4; }
QTableWidget#duplicatePairTable::item:selected { background: #EEF5FF; color: #17202E; }
QTableWidget#duplicatePairTable QHeaderView::section { background: #F6F8FC; color: #60708A; border: none;
  border-bottom: 1px solid #DCE4EF; padding: 8px; font-size: 10px; }
QPushButton#duplicateEvidenceTypeButton { background: #F4F7FB; color: #51627A; border: 1px solid #D6E0EC;
  border-radius: 8px; padding: 4px 7px; font-size: 11px; }
QPushButton#duplicateEvidenceTypeButton[selected="true"] { background: #E4EEF9; color: #334E70;
  border-color: #B7CAE1; }
QPushButton#duplicateEvidenceTypeButton:disabled { background: #F7F8FA; color: #AAB3C0; border-color: #E3E7ED; }
QFrame#duplicateEvidenceBox { background: #F8FAFD; border: 1px solid #E3E9F1; border-radius: 8px; }
QFrame#duplicateEvidenceDocumentHeader { background: #EEF5FF; border: none; border-bottom: 1px solid #DCE7F4; }
QLabel#duplicateEvidenceDocumentBadge { color: #FFFFFF; background: #1769E8; border-radius: 6px; font-size: 12px;
  font-weight: 700; }
QLabel#duplicateEvidenceDocumentTitle { color: #29415E; font-size: 13px; font-weight: 700; }
QLabel#duplicateEvidenceLocationLabel, QLabel#duplicateEvidenceContentLabel { color: #7D8CA0; font-size: 10px;
  font-weight: 700; }
QLabel#duplicateEvidencePosition { color: #1769E8; font-size: 12px; font-weight: 600; }
QFrame#duplicateEvidenceDivider { background: #E3EAF2; margin: 11px 0; }
QLabel#duplicateEvidenceText { color: #273246; font-size: 12px; background: #EEF4FC;
  border-left: 3px solid #7EA5D6; padding: 9px; border-radius: 5px; min-height: 40px; }
QLabel#duplicateEvidenceImage { background: #FFFFFF; border: 1px solid #E1E7F0; border-radius: 6px; padding: 4px; }
QPushButton#duplicateRoundButton { background: #FFFFFF; color: #65758B; border: 1px solid #DCE4EF;
  border-radius: 16px; }
QSplitter#duplicatePairEvidenceSplitter::handle { background: transparent; }
QLabel#duplicateResultPanelTitle { color: #17202E; font-size: 15px; font-weight: 700; }
QPushButton#duplicateActiveTab[lowHeight="true"], QPushButton#duplicateInactiveTab[lowHeight="true"] {
  padding: 2px 10px; }
QLabel#duplicateInlineMetric[lowHeight="true"] { font-size: 15px; }
QTableWidget#duplicatePairTable[lowHeight="true"]::item { padding: 4px; }
QHeaderView#duplicatePairHeader[lowHeight="true"]::section { padding: 3px 8px; }
QPushButton#duplicateEvidenceTypeButton[lowHeight="true"] { padding: 1px 5px; }
)";

QString group_label(const std::string& key) {
  for (const auto& group : EVIDENCE_GROUPS) {
    if (key == group.key) return QString::fromUtf8(group.label);
  }
  // An unknown key gives an empty label. The keys that evidence_group returns are all in the table
  // above.
  return {};
}

// Needed because the text ends up in a rich-text label, where document characters would otherwise
// be read as markup. It works in one pass over the source, so an "&" it has written is not escaped
// again: "a<b & c" becomes "a&lt;b &amp; c".
QString html_escaped(const std::string& text) {
  QString out;
  for (const QChar c : QString::fromStdString(text)) {
    switch (c.unicode()) {
      case '&': out += QStringLiteral("&amp;"); break;
      case '<': out += QStringLiteral("&lt;"); break;
      case '>': out += QStringLiteral("&gt;"); break;
      case '"': out += QStringLiteral("&quot;"); break;
      case '\'': out += QStringLiteral("&#x27;"); break;
      case '\n': out += QStringLiteral("<br>"); break;
      default: out += c;
    }
  }
  return out;
}

// What the evidence panel says for a result read back from the history.
constexpr char STORED_EVIDENCE_NOTE[] = "历史记录只保存比对数值，不保存重复证据；点击“重新检查”可重新比对这些文件并查看证据。";

// A pair that could not be compared comes after those to review and before those without
// notable repetition: nothing is known of it.
int review_rank(const dm::PairComparison& pair) {
  // The level is tested before the error, so a pair with one of the two review levels keeps that
  // rank even if it also carries an error.
  const std::string level = pair.review_level();
  if (level == "需重点复核") return 0;
  if (level == "建议复核") return 1;
  return pair.error().empty() ? 3 : 2;
}

// The object name is what ties the frame to its rule in the style sheet.
QFrame* named_frame(const char* name, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QString::fromLatin1(name));
  return frame;
}

QLabel* named_label(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

// The two names are stored apart from the shown text, because a joined "A — B" could not be split
// reliably if a name contained the dash itself.
constexpr int PAIR_NAME_A_ROLE = Qt::UserRole + 1;
constexpr int PAIR_NAME_B_ROLE = Qt::UserRole + 2;

// Paints the 文件组合 column with `pair_name_text` at the cell's width; the item keeps the whole
// "A — B" as its text and tooltip.
class PairNameDelegate : public QStyledItemDelegate {
 public:
  // The padding comes as a function and not as a number, so a change of the low layout takes
  // effect at the next paint without a new delegate.
  PairNameDelegate(std::function<int()> padding, QObject* parent)
      : QStyledItemDelegate(parent), padding_(std::move(padding)) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString a = index.data(PAIR_NAME_A_ROLE).toString();
    const QString b = index.data(PAIR_NAME_B_ROLE).toString();
    // Without stored names the text prepared by the base class stands.
    if (a.isEmpty() && b.isEmpty()) return;
    // The cell's padding on both sides and the few pixels the style keeps beside the text.
    const int width = option->rect.width() - 2 * padding_() - 6;
    // The item's painter breaks lines at a line separator, not at '\n'.
    option->text = duplicate_result_page::pair_name_text(a, b, option->fontMetrics, width)
                       .replace(QLatin1Char('\n'), QChar::LineSeparator);
  }

 private:
  std::function<int()> padding_;
};

// The item has no owner until the caller hands it to the table.
QTableWidgetItem* text_item(const QString& text, Qt::Alignment alignment) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(alignment);
  item->setToolTip(plain_text::plain_tooltip(text));
  return item;
}

}  // namespace

// ---- free functions ----

QString pair_name_text(const QString& a, const QString& b, const QFontMetrics& metrics, int width) {
  // Tries the whole "A — B" first, wrapped over at most two lines. If that does not fit, each name
  // gets a line of its own, shortened in the middle where needed.
  const QString joined = a + QStringLiteral(" — ") + b;
  // There is nothing to fit into yet, so the full text is returned uncut.
  if (width <= 0) return joined;
  // The rectangle is far taller than needed, so that only the width limits the wrapping and the
  // height shows how many lines came out.
  const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, joined);
  // Height alone is not enough: a long name without a break point stays on one line and sticks out
  // of the rectangle sideways.
  if (wrapped.height() <= 2 * metrics.lineSpacing() && wrapped.width() <= width) return joined;
  // Cut, a name loses its ".docx" first: every name has it, and its room goes to the name.
  const auto cut = [&](QString name) {
    // The ending goes only when the name is too wide with it; a name that fits keeps it. The match
    // ignores case, so ".DOCX" goes as well.
    if (metrics.horizontalAdvance(name) > width && name.endsWith(QStringLiteral(".docx"), Qt::CaseInsensitive))
      name.chop(5);
    return metrics.elidedText(name, Qt::ElideMiddle, width);
  };
  // elidedText returns a fitting name unchanged, so a short name beside a long one is shown in
  // full.
  return cut(a) + QLatin1Char('\n') + cut(b);
}

// Chooses by room: from the preferred total upwards the first column takes the surplus; between
// the minimum and preferred totals the columns grow in proportion; below that they shrink from the
// minimum towards the least widths.
ColumnWidths fitted_widths(int room) {
  int preferred_total = 0;
  int minimum_total = 0;
  for (int i = 0; i < PAIR_COLUMNS; ++i) {
    preferred_total += PREFERRED_WIDTHS[static_cast<std::size_t>(i)];
    minimum_total += MINIMUM_WIDTHS[static_cast<std::size_t>(i)];
  }
  ColumnWidths widths = PREFERRED_WIDTHS;
  if (room >= preferred_total) {
    // The other columns keep their preferred widths and the first gets the rest, so the sum is
    // exactly the room.
    widths[0] = room - (preferred_total - PREFERRED_WIDTHS[0]);
    return widths;
  }
  // Between two rows of widths, each column gets its share of the room above the lower row.
  const auto between = [room](const ColumnWidths& lower, const ColumnWidths& upper) {
    int lower_total = 0;
    int upper_total = 0;
    for (std::size_t i = 0; i < lower.size(); ++i) {
      lower_total += lower[i];
      upper_total += upper[i];
    }
    // With less room than the lower row needs, the spare is zero and the lower widths come back
    // unchanged, wider in total than the room.
    const int spare = std::max(0, room - lower_total);
    const int flexibility_total = upper_total - lower_total;
    ColumnWidths out = lower;
    int given = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Each share follows the column's own range. If the lower row adds up to 100, the upper to
      // 200 and the room is 150, a column ranging from 20 to 60 gets 20 + 50 * 40 / 100 = 40. The
      // two totals must differ, or this divides by zero.
      const int share = spare * (upper[i] - lower[i]) / flexibility_total;
      out[i] = lower[i] + share;
      given += share;
    }
    // Integer division rounds the shares down; the lost pixels go to the first column so that the
    // sum still meets the room.
    out[0] += spare - given;
    return out;
  };
  if (room >= minimum_total) return between(MINIMUM_WIDTHS, PREFERRED_WIDTHS);
  return between(LEAST_WIDTHS, MINIMUM_WIDTHS);
}

// Brings the widths back to the room after one column was dragged, disturbing that column as
// little as possible. resized is the dragged column's index.
ColumnWidths fitted_widths_after_resize(ColumnWidths widths, int resized, int room) {
  int total = 0;
  for (int width : widths) total += width;
  if (total < room) {
    // The missing width goes to the first column, or to the third if the first was dragged, so the
    // dragged column keeps its size. With a total of 500 and a room of 560, dragging column 1
    // widens column 0 by 60.
    widths[resized == 0 ? 2 : 0] += room - total;
    return widths;
  }
  int excess = total - room;
  // The dragged column comes last in the order, so the others give way before it does.
  std::vector<int> order;
  for (int i = 0; i < PAIR_COLUMNS; ++i) {
    if (i != resized) order.push_back(i);
  }
  if (resized >= 0 && resized < PAIR_COLUMNS) order.push_back(resized);
  // The first pass takes columns down to their minimum widths; the second, reached with something
  // left to take, goes on to the least widths.
  for (const ColumnWidths* floor : {&MINIMUM_WIDTHS, &LEAST_WIDTHS}) {
    for (int i : order) {
      if (excess <= 0) break;
      auto& width = widths[static_cast<std::size_t>(i)];
      // A column gives no more than it has above the floor: at 100 with a floor of 70 and an
      // excess of 50 it gives 30 and leaves 20 for the next. One already under the floor gives
      // nothing.
      const int taken = std::min(excess, std::max(0, width - (*floor)[static_cast<std::size_t>(i)]));
      width -= taken;
      excess -= taken;
    }
  }
  // If every column is at its least width and some excess remains, the total stays wider than the
  // room.
  return widths;
}

// Builds one side of a near match from its spans, equal text on yellow and other text in red. A
// side other than 'A' takes the B texts.
QString difference_markup(const dm::TextMatch& match, char side) {
  QString out;
  for (const auto& span : match.differences()) {
    const std::string& text = side == 'A' ? span.a_text() : span.b_text();
    // A span can have text on one side only; the side without it shows nothing for that span.
    if (text.empty()) continue;
    const QString style = span.operation() == "equal"
                              ? QStringLiteral("background-color:#FFF1A8;color:#273246;")
                              : QStringLiteral("background-color:#FFE1E1;color:#D83A3A;font-weight:600;");
    // Both places are filled in one pass, so something like "%1" in the document's text is not
    // mistaken for a placeholder.
    out += QStringLiteral("<span style=\"%1\">%2</span>").arg(style, html_escaped(text));
  }
  return out;
}

// The list is preferred; the single position is used only when the list is empty.
QString position_display(const std::vector<dm::DocumentPosition>& positions, const dm::DocumentPosition& position,
                         char side) {
  QStringList displays;
  if (positions.empty()) {
    displays << QString::fromStdString(position.display());
  } else {
    for (const auto& each : positions) displays << QString::fromStdString(each.display());
  }
  const QString joined = displays.join(QStringLiteral("；"));
  // One place is shown bare, while several get the side and the count in front: two places on side
  // A read "本组A侧2处：" followed by both.
  if (displays.size() == 1) return joined;
  // The joined positions are filled in last, so a percent sign with a digit in them is not
  // replaced by another argument.
  return QStringLiteral("本组%1侧%2处：%3").arg(QChar::fromLatin1(side)).arg(displays.size()).arg(joined);
}

const std::vector<std::string>& evidence_group_keys() {
  // Built once on first use and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const auto& group : EVIDENCE_GROUPS) out.emplace_back(group.key);
    return out;
  }();
  return keys;
}

// Decides the group by kind, and splits author data off from the other metadata. Tables, and
// header or footer assets whose type is none of the three kinds tested, fall into "other".
std::string evidence_group(const EvidenceItem& item) {
  if (item.kind == "text") return "text";
  if (item.kind == "image") return "image";
  if (item.kind == "metadata") {
    // std::get throws for another match type, so the kind "metadata" must go together with a
    // MetadataMatch, as evidence_list pairs them.
    const auto* match = std::get<const dm::MetadataMatch*>(item.match);
    const std::string& name = match->field_name();
    // The field name is tested first, but the label "作者" is enough to count as author data under
    // another name.
    if (name == "author" || name == "comment_authors" || name == "revision_authors" || match->field_label() == "作者") {
      return "author";
    }
    return "metadata";
  }
  return "other";
}

// Evidence the run found shared with the common template: shown, but marked as the template's.
bool from_template(const EvidenceItem& item) {
  // Text and asset matches carry their own template mark; other evidence, such as metadata, is
  // reported as not from the template.
  if (const auto* text = std::get_if<const dm::TextMatch*>(&item.match)) return (*text)->template_common();
  if (const auto* asset = std::get_if<const dm::AssetMatch*>(&item.match)) return (*asset)->template_common();
  return false;
}

// The items hold pointers into the pair, not copies, so the list must not outlive it. The order of
// the loops is the order in which the arrows step through a group.
std::vector<EvidenceItem> evidence_list(const dm::PairComparison& pair) {
  std::vector<EvidenceItem> items;
  for (const auto& match : pair.text_matches()) items.push_back({"text", &match});
  for (const auto& match : pair.table_matches()) items.push_back({"table", &match});
  for (const auto& match : pair.image_matches()) items.push_back({"image", &match});
  for (const auto& match : pair.header_footer_matches()) items.push_back({match.asset_type(), &match});
  for (const auto& match : pair.metadata_matches()) items.push_back({"metadata", &match});
  return items;
}

// ---- the view ----

DuplicateResultPage::DuplicateResultPage(std::function<void()> on_export, std::function<void()> on_internal,
                                         std::function<void()> on_recheck, QWidget* parent, bool embedded)
    : QWidget(parent),
      on_export_(std::move(on_export)),
      on_internal_(std::move(on_internal)),
      on_recheck_(std::move(on_recheck)) {
  (void)embedded;
  setObjectName(QStringLiteral("duplicateResultEmbedded"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QString::fromLatin1(STYLE));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);

  header_grid_ = new QGridLayout;
  header_grid_->setContentsMargins(0, 0, 0, 0);
  header_grid_->setVerticalSpacing(8);
  // The stretch on the first column pushes the metrics to the right edge when they share the row
  // with the tabs.
  header_grid_->setColumnStretch(0, 1);
  tabs_box_ = new QWidget(this);
  auto* tabs = new QHBoxLayout(tabs_box_);
  tabs->setContentsMargins(0, 0, 0, 0);
  pair_tab = new QPushButton(QStringLiteral("两两对比结果"), tabs_box_);
  pair_tab->setObjectName(QStringLiteral("duplicateActiveTab"));
  internal_tab = new QPushButton(QStringLiteral("文内重复"), tabs_box_);
  internal_tab->setObjectName(QStringLiteral("duplicateInactiveTab"));
  tabs->addWidget(pair_tab);
  tabs->addWidget(internal_tab);
  metrics_box_ = new QWidget(this);
  auto* metrics = new QHBoxLayout(metrics_box_);
  metrics->setContentsMargins(0, 0, 0, 0);
  highest_label = new QLabel(QStringLiteral("最高相似"), metrics_box_);
  metrics->addWidget(highest_label);
  highest_value = named_label(QStringLiteral("—"), "duplicateInlineMetric", metrics_box_);
  metrics->addWidget(highest_value);
  metrics->addWidget(named_label(QStringLiteral("│"), "duplicateMetricDivider", metrics_box_));
  metrics->addWidget(new QLabel(QStringLiteral("重点复核"), metrics_box_));
  important_value = named_label(QStringLiteral("—"), "duplicateInlineMetric", metrics_box_);
  metrics->addWidget(important_value);
  header_grid_->addWidget(tabs_box_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  layout->addLayout(header_grid_);
  // Comes after both boxes are filled, because it compares their size hints to choose where the
  // metrics go.
  place_header();

  stack = new QStackedWidget(this);
  splitter = new GripSplitter(Qt::Vertical, stack);
  splitter->setObjectName(QStringLiteral("duplicatePairEvidenceSplitter"));
  // Dragging the handle cannot close the table or the evidence entirely.
  splitter->setChildrenCollapsible(false);
  splitter->setHandleWidth(8);

  QFrame* pair_card = named_frame("duplicateResultCard", splitter);
  auto* pair_layout = new QVBoxLayout(pair_card);
  pair_layout->setContentsMargins(0, 0, 0, 0);
  pair_table = new QTableWidget(0, PAIR_COLUMNS, pair_card);
  pair_table->setObjectName(QStringLiteral("duplicatePairTable"));
  pair_table->setHorizontalHeaderLabels(
      {QStringLiteral("文件组合"), QStringLiteral("内容相似度"), QStringLiteral("证据重复"), QStringLiteral("筛查结果")});
  pair_table->horizontalHeader()->setObjectName(QStringLiteral("duplicatePairHeader"));
  pair_table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  // The user may drag the column edges; fit_columns then adjusts the widths to the room.
  pair_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  pair_table->horizontalHeader()->setStretchLastSection(false);
  pair_table->verticalHeader()->setVisible(false);
  pair_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  pair_table->setSelectionMode(QAbstractItemView::SingleSelection);
  pair_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  pair_table->setAlternatingRowColors(false);
  pair_table->setWordWrap(true);
  pair_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pair_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  pair_table->setMinimumHeight(PAIR_TABLE_MIN_HEIGHT);
  for (int column = 0; column < PAIR_COLUMNS; ++column) {
    // Set before sectionResized is connected, so these first widths do not set off a fitting.
    pair_table->setColumnWidth(column, PREFERRED_WIDTHS[static_cast<std::size_t>(column)]);
  }
  // The table does not take ownership of a delegate set this way; naming it as parent has it
  // deleted with the table.
  pair_table->setItemDelegateForColumn(0, new PairNameDelegate([this] { return item_padding(); }, pair_table));
  // The viewport can change width while the page does not, for instance when the vertical scroll
  // bar appears, so it is watched separately.
  pair_table->viewport()->installEventFilter(this);
  connect(pair_table, &QTableWidget::cellClicked, this, [this](int row, int) { select_row(row); });
  connect(pair_table->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int) { fit_columns(column); });
  pair_layout->addWidget(pair_table, 1);
  empty_label = new QLabel(pair_card);
  empty_label->setAlignment(Qt::AlignCenter);
  empty_label->setWordWrap(true);
  pair_layout->addWidget(empty_label);

  QWidget* evidence_card = build_evidence_card();
  splitter->addWidget(pair_card);
  splitter->addWidget(evidence_card);
  // Extra height is shared 2 to 3 between table and evidence; the sizes set next are the starting
  // heights.
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);
  splitter->setSizes({180, 280});
  stack->addWidget(splitter);

  internal_page = new duplicate_internal_page::DuplicateInternalPage({}, stack, true);
  stack->addWidget(internal_page);
  layout->addWidget(stack, 1);

  // Widgets that live as long as the page and take the "lowHeight" property. The strip buttons are
  // made anew for each result and are handled through strip_buttons_.
  low_styled_ = {pair_tab, internal_tab, highest_value, important_value, pair_table, pair_table->horizontalHeader()};
  connect(pair_tab, &QPushButton::clicked, this, [this] { show_tab(0); });
  connect(internal_tab, &QPushButton::clicked, this, [this] { show_tab(1); });
  // The two arrow buttons are made in build_evidence_card, so these connections must follow it.
  connect(previous_button, &QPushButton::clicked, this, [this] { step(-1); });
  connect(next_button, &QPushButton::clicked, this, [this] { step(1); });
  // Comes last, as it writes to the table, the labels, the tabs and the internal page made above.
  show_pending_state(false);
}

DuplicateResultPage::~DuplicateResultPage() = default;

// Builds the panel with two equal boxes and stores their position, text and image labels at index
// 0 for A and 1 for B. refresh_evidence and show_item rely on that order.
QWidget* DuplicateResultPage::build_evidence_card() {
  QFrame* card = named_frame("duplicateResultCard", splitter);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(16, 12, 16, 12);
  auto* title_row = new QHBoxLayout;
  evidence_title = named_label(QStringLiteral("重复证据 0 / 0"), "duplicateResultPanelTitle", card);
  title_row->addWidget(evidence_title);
  title_row->addStretch(1);
  previous_button = new QPushButton(QStringLiteral("‹"), card);
  next_button = new QPushButton(QStringLiteral("›"), card);
  for (QPushButton* button : {previous_button, next_button}) {
    button->setObjectName(QStringLiteral("duplicateRoundButton"));
    button->setFixedSize(32, 32);
    title_row->addWidget(button);
  }
  layout->addLayout(title_row);

  auto* boxes = new QHBoxLayout;
  for (int side = 0; side < 2; ++side) {
    const QString letter = side == 0 ? QStringLiteral("A") : QStringLiteral("B");
    QFrame* box = named_frame("duplicateEvidenceBox", card);
    auto* box_layout = new QVBoxLayout(box);
    box_layout->setContentsMargins(0, 0, 0, 0);
    box_layout->setSpacing(0);
    QFrame* document_header = named_frame("duplicateEvidenceDocumentHeader", box);
    auto* header_layout = new QHBoxLayout(document_header);
    header_layout->setContentsMargins(12, 9, 12, 9);
    header_layout->setSpacing(7);
    QLabel* badge = named_label(letter, "duplicateEvidenceDocumentBadge", document_header);
    badge->setFixedSize(24, 24);
    badge->setAlignment(Qt::AlignCenter);
    header_layout->addWidget(badge);
    header_layout->addWidget(named_label(QStringLiteral("文档 ") + letter, "duplicateEvidenceDocumentTitle", document_header));
    header_layout->addStretch(1);
    box_layout->addWidget(document_header);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(12, 11, 12, 12);
    auto* location_row = new QHBoxLayout;
    location_row->setSpacing(8);
    location_row->addWidget(named_label(QStringLiteral("位置"), "duplicateEvidenceLocationLabel", box));
    QLabel* position = named_label(QStringLiteral("—"), "duplicateEvidencePosition", box);
    // A label left to itself guesses whether its text is markup; fixing the format shows position
    // texts literally.
    position->setTextFormat(Qt::PlainText);
    position->setWordWrap(true);
    location_row->addWidget(position, 1);
    content->addLayout(location_row);
    QFrame* divider = named_frame("duplicateEvidenceDivider", box);
    divider->setFixedHeight(1);
    content->addWidget(divider);
    content->addWidget(named_label(QStringLiteral("内容"), "duplicateEvidenceContentLabel", box));
    QLabel* image = named_label(QString(), "duplicateEvidenceImage", box);
    image->setAlignment(Qt::AlignCenter);
    image->setMaximumHeight(120);
    // Stays hidden until show_item has a decoded picture to put in it.
    image->hide();
    content->addWidget(image, 0, Qt::AlignHCenter);
    // A long excerpt scrolls within the box rather than being cut at its foot.
    auto* text_scroll = new QScrollArea(box);
    text_scroll->setObjectName(QStringLiteral("duplicateEvidenceTextScroll"));
    // The label follows the viewport's width, so its text wraps and scrolls only downwards.
    text_scroll->setWidgetResizable(true);
    text_scroll->setFrameShape(QFrame::NoFrame);
    text_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_scroll->viewport()->setAutoFillBackground(false);
    QLabel* text = named_label(QStringLiteral("—"), "duplicateEvidenceText", text_scroll);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_scroll->setWidget(text);
    content->addWidget(text_scroll, 1);
    box_layout->addLayout(content, 1);
    boxes->addWidget(box, 1);
    position_labels[static_cast<std::size_t>(side)] = position;
    evidence_texts[static_cast<std::size_t>(side)] = text;
    evidence_images[static_cast<std::size_t>(side)] = image;
  }
  layout->addLayout(boxes, 1);
  return card;
}

// The index is the order in which the pages were added to the stack: 0 for the pairs, 1 for the
// internal page.
void DuplicateResultPage::show_tab(int index) {
  stack->setCurrentIndex(index);
  pair_tab->setObjectName(index == 0 ? QStringLiteral("duplicateActiveTab") : QStringLiteral("duplicateInactiveTab"));
  internal_tab->setObjectName(index == 1 ? QStringLiteral("duplicateActiveTab") : QStringLiteral("duplicateInactiveTab"));
  // Changing an object name does not restyle a widget, so both tabs are polished again to pick up
  // the rule for the new name.
  theme::repolish(pair_tab);
  theme::repolish(internal_tab);
}

// Drops what refers to the current result. Clearing strip_buttons_ forgets the pointers only; the
// buttons belong to the strips, which the table owns.
void DuplicateResultPage::forget_selection() {
  active_pair_ = nullptr;
  evidence_.clear();
  visible_.clear();
  group_.reset();
  index_ = 0;
  strip_buttons_.clear();
}

void DuplicateResultPage::set_result(const dm::DuplicateTaskResult& result, bool stored) {
  // From here until they are rebuilt below, the old pair and evidence pointers no longer match the
  // held result, so no step in between may read them.
  result_ = std::make_shared<const dm::DuplicateTaskResult>(result);
  stored_ = stored;
  // The omission counts belong to one stored result, so set_stored_omissions has to be called
  // after this method, not before.
  omitted_by_pair_.clear();
  // With a common template the figures are those without its text, and say so: the headline,
  // the pairs' column and their order all show the one figure of the verdict.
  const bool filtered = std::any_of(result_->pair_results().begin(), result_->pair_results().end(), [](const auto& pair) {
    // One pair with a filtered figure is enough for the whole view to be labelled as excluding the
    // template.
    return pair.metrics().template_filtered_similarity().has_value();
  });
  const QString without_template = filtered ? QStringLiteral("（已排除模板）") : QString();
  highest_label->setText(QStringLiteral("最高相似") + without_template);
  pair_table->setHorizontalHeaderItem(1, new QTableWidgetItem(QStringLiteral("内容相似度") + without_template));
  highest_value->setText(percent_text(result_->highest_content_similarity()));
  important_value->setText(QStringLiteral("%1组").arg(result_->important_review_count()));
  internal_page->set_result(*result_);

  // The pairs that most need a look come first: by review level ("需重点复核", then "建议复核",
  // then pairs that failed, then the rest), then by similarity, highest first, then by the names.
  struct Keyed {
    const dm::PairComparison* pair;
    int level;
    double similarity;
  };
  // The rank and the similarity are read once per pair and not again at each comparison.
  std::vector<Keyed> keyed;
  keyed.reserve(result_->pair_results().size());
  for (const auto& pair : result_->pair_results()) {
    keyed.push_back({&pair, review_rank(pair), pair.metrics().review_content_similarity()});
  }
  // Level outweighs similarity: a pair at level 0 with 0.30 comes before one at level 1 with 0.90.
  // Pairs equal in everything keep the order of the result.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& left, const Keyed& right) {
    if (left.level != right.level) return left.level < right.level;
    if (left.similarity != right.similarity) return left.similarity > right.similarity;
    if (left.pair->a_name() != right.pair->a_name()) return left.pair->a_name() < right.pair->a_name();
    return left.pair->b_name() < right.pair->b_name();
  });
  // The pointers lead into *result_ and stay valid while that copy is held. A pair's place here is
  // its table row, which select_row depends on.
  ordered_pairs_.clear();
  for (const Keyed& item : keyed) ordered_pairs_.push_back(item.pair);
  forget_selection();
  pair_table->clearContents();
  pair_table->setRowCount(static_cast<int>(ordered_pairs_.size()));
  for (int row = 0; row < static_cast<int>(ordered_pairs_.size()); ++row) {
    fill_row(row, *ordered_pairs_[static_cast<std::size_t>(row)]);
  }
  fit_columns();
  // Again once the new strips are polished: their buttons' widths decide the rows' heights.
  fit_columns_later();
  pair_table->show();
  plain_text::set_plain_text(empty_label, QStringLiteral("未发现两两对比结果"));
  empty_label->setVisible(ordered_pairs_.empty());
  if (!ordered_pairs_.empty()) {
    // The current cell is set first because select_group reads the current row to mark the right
    // button. Setting it does not emit cellClicked, so select_row is called by hand.
    pair_table->setCurrentCell(0, 0);
    select_row(0);
  } else {
    // No pair is selected, so this only puts the evidence panel into its empty state.
    refresh_evidence();
  }
}

// row must be the pair's index in ordered_pairs_, since the button handlers made here pass it to
// select_row later.
void DuplicateResultPage::fill_row(int row, const dm::PairComparison& pair) {
  const QString a_name = QString::fromStdString(pair.a_name());
  const QString b_name = QString::fromStdString(pair.b_name());
  QTableWidgetItem* name_item = text_item(a_name + QStringLiteral(" — ") + b_name, Qt::AlignLeft | Qt::AlignVCenter);
  name_item->setData(PAIR_NAME_A_ROLE, a_name);
  name_item->setData(PAIR_NAME_B_ROLE, b_name);
  pair_table->setItem(row, 0, name_item);
  QTableWidgetItem* similarity = text_item(percent_text(pair.metrics().review_content_similarity()), Qt::AlignCenter);
  // The cell shows the figure used for the verdict; when template text was filtered out, the
  // tooltip gives the figure with it included.
  if (pair.metrics().template_filtered_similarity())
    similarity->setToolTip(QStringLiteral("未排除模板：") + percent_text(pair.metrics().content_similarity()));
  pair_table->setItem(row, 1, similarity);
  // An error replaces the review level in the last column, whatever that level is.
  const QString outcome =
      pair.error().empty() ? QString::fromStdString(pair.review_level()) : QStringLiteral("处理失败");
  pair_table->setItem(row, 3, text_item(outcome, Qt::AlignCenter));

  auto* strip = new QWidget(pair_table);
  // In a narrow column the buttons take a second row and the row grows (fit_columns).
  auto* strip_layout = new flow_layout::FlowLayout(strip, 4, 4);
  strip_layout->setContentsMargins(low_ ? LOW_STRIP_MARGINS : STRIP_MARGINS);
  const std::vector<EvidenceItem> items = evidence_list(pair);
  for (const auto& key : evidence_group_keys()) {
    // Counts with the same evidence_group that select_group filters by, so a button's number
    // equals the items it opens. Three paragraphs and one table give "段落 3" and "其他 1".
    const auto count = std::count_if(items.begin(), items.end(),
                                     [&key](const EvidenceItem& item) { return evidence_group(item) == key; });
    auto* button = new QPushButton(QStringLiteral("%1 %2").arg(group_label(key)).arg(count), strip);
    button->setObjectName(QStringLiteral("duplicateEvidenceTypeButton"));
    button->setProperty("selected", false);
    button->setProperty("lowHeight", low_);
    // A group without evidence cannot be clicked, so a click on a button has something to show.
    button->setEnabled(count > 0);
    // The key is captured by value. The order matters: select_row opens the pair's first group
    // with evidence, and select_group then replaces it with the one clicked.
    connect(button, &QPushButton::clicked, this, [this, row, key] {
      pair_table->setCurrentCell(row, 0);
      select_row(row);
      select_group(key);
    });
    strip_layout->addWidget(button);
    strip_buttons_.push_back({button, row, key});
  }
  // The table takes ownership of the strip and, with it, of the buttons.
  pair_table->setCellWidget(row, 2, strip);
  // A starting height only; fit_columns raises it once the column width, and so the wrapping, is
  // known.
  pair_table->setRowHeight(row, least_row_height());
}

std::vector<QStringList> DuplicateResultPage::pair_rows() const {
  std::vector<QStringList> rows;
  if (!result_) return rows;
  for (int row = 0; row < pair_table->rowCount(); ++row) {
    // Read back from the table as shown. The third text is empty because that column holds a
    // widget and has no item to read.
    rows.push_back({pair_table->item(row, 0)->text(), pair_table->item(row, 1)->text(), QString(),
                    pair_table->item(row, 3)->text()});
  }
  return rows;
}

// Gives the buttons of one row in the order of the groups, as fill_row stored them.
std::vector<std::pair<QPushButton*, std::string>> DuplicateResultPage::strip_buttons(int row) const {
  std::vector<std::pair<QPushButton*, std::string>> out;
  for (const auto& strip : strip_buttons_) {
    if (strip.row == row) out.emplace_back(strip.button, strip.group);
  }
  return out;
}

void DuplicateResultPage::select_row(int row) {
  // Without a result or for a row outside the list, the current selection stays as it is.
  if (!result_ || row < 0 || row >= static_cast<int>(ordered_pairs_.size())) return;
  active_pair_ = ordered_pairs_[static_cast<std::size_t>(row)];
  evidence_ = evidence_list(*active_pair_);
  // Opens the first group in strip order that has evidence. If there is none, this stays empty and
  // select_group shows the empty panel.
  std::optional<std::string> first;
  for (const auto& key : evidence_group_keys()) {
    if (std::any_of(evidence_.begin(), evidence_.end(),
                    [&key](const EvidenceItem& item) { return evidence_group(item) == key; })) {
      first = key;
      break;
    }
  }
  select_group(first);
}

void DuplicateResultPage::select_group(const std::optional<std::string>& group) {
  // An empty group is allowed and leaves visible_ empty, with no button marked.
  group_ = group;
  visible_.clear();
  if (group) {
    for (const auto& item : evidence_) {
      if (evidence_group(item) == *group) visible_.push_back(item);
    }
  }
  index_ = 0;
  // The row is taken from the table and not from active_pair_, so callers must set the current
  // cell before they select.
  const int current_row = pair_table->currentRow();
  for (const auto& strip : strip_buttons_) {
    // Goes over the buttons of all rows, so that the mark on the previously selected row is
    // removed as well.
    theme::set_style_property(strip.button, "selected", strip.row == current_row && group && strip.group == *group);
  }
  refresh_evidence();
}

void DuplicateResultPage::step(int delta) {
  if (visible_.empty()) return;
  const int count = static_cast<int>(visible_.size());
  // Wraps at both ends. With three items, stepping back from 0 gives (-1 % 3 + 3) % 3 = 2; the
  // added count is needed because a C++ remainder keeps the sign.
  index_ = ((index_ + delta) % count + count) % count;
  refresh_evidence();
}

void DuplicateResultPage::set_stored_omissions(std::map<std::string, long long> omitted_by_pair) {
  // Maps a pair's id to the number of evidence items that were not stored. The redraw lets the
  // title of the item already on screen show it.
  omitted_by_pair_ = std::move(omitted_by_pair);
  refresh_evidence();
}

void DuplicateResultPage::refresh_evidence() {
  // Hidden first, so a picture from the previous item does not remain beside evidence that has
  // none.
  for (QLabel* image : evidence_images) image->hide();
  if (visible_.empty()) {
    evidence_title->setText(QStringLiteral("重复证据 0 / 0"));
    for (std::size_t side = 0; side < 2; ++side) {
      plain_text::set_plain_text(position_labels[side], QStringLiteral("—"));
      // A stored result without evidence explains why there is nothing to see; a fresh one shows
      // only a dash.
      plain_text::set_plain_text(evidence_texts[side], stored_ ? QString::fromUtf8(STORED_EVIDENCE_NOTE) : QStringLiteral("—"));
    }
    return;
  }
  // index_ is within range here: select_group sets it to 0 and step keeps it below the size of
  // visible_.
  const EvidenceItem& item = visible_[static_cast<std::size_t>(index_)];
  // Counts from one: index 0 of three paragraphs reads "段落证据 1 / 3", with the template remark at
  // the end where it applies.
  plain_text::set_plain_text(evidence_title, QStringLiteral("%1证据 %2 / %3%4")
                                                 .arg(group_label(evidence_group(item)))
                                                 .arg(index_ + 1)
                                                 .arg(visible_.size())
                                                 .arg(from_template(item) ? QStringLiteral("（公共模板内容）") : QString()));
  // The title gains the number of unsaved items only for a stored result whose pair has an entry
  // in the map.
  if (stored_ && active_pair_) {
    if (const auto it = omitted_by_pair_.find(active_pair_->pair_id()); it != omitted_by_pair_.end())
      evidence_title->setText(evidence_title->text() +
                              QStringLiteral("（历史记录未保存其余%1条证据）").arg(it->second));
  }
  show_item(item);
}

// Draws one item by the type of its match: assets with their previews, metadata as one text for
// both sides, and otherwise a text match.
void DuplicateResultPage::show_item(const EvidenceItem& item) {
  if (const auto* asset = std::get_if<const dm::AssetMatch*>(&item.match)) {
    const dm::AssetMatch& match = **asset;
    const std::array<QString, 2> positions{position_display(match.a_positions(), match.a_position(), 'A'),
                                           position_display(match.b_positions(), match.b_position(), 'B')};
    const std::array<const std::string*, 2> previews{&match.a_preview(), &match.b_preview()};
    const std::array<const dm::Bytes*, 2> images{&match.a_preview_image(), &match.b_preview_image()};
    for (std::size_t side = 0; side < 2; ++side) {
      plain_text::set_plain_text(position_labels[side], positions[side]);
      plain_text::set_plain_text(evidence_texts[side], previews[side]->empty()
                                                           ? QStringLiteral("对象预览不可用")
                                                           : QString::fromStdString(*previews[side]));
      // Only the kind "image" gets a picture; other assets show their text preview alone.
      if (item.kind != "image" || images[side]->empty()) continue;
      QImage picture;
      // Bytes that do not decode leave the picture hidden, while the position and preview text
      // already set remain.
      if (!picture.loadFromData(images[side]->data(), static_cast<int>(images[side]->size())) || picture.isNull()) {
        continue;
      }
      // Fits the picture into 320 by 110 with its proportions kept: 1000 by 500 becomes 220 by
      // 110. A smaller picture is enlarged in the same way.
      evidence_images[side]->setPixmap(QPixmap::fromImage(
          picture.scaled(PREVIEW_WIDTH, PREVIEW_HEIGHT, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
      evidence_images[side]->show();
    }
    return;
  }
  if (const auto* metadata = std::get_if<const dm::MetadataMatch*>(&item.match)) {
    const dm::MetadataMatch& match = **metadata;
    // For a custom property neither the name nor the value is shown, only the fact that the values
    // are equal.
    const bool custom = match.field_name().starts_with("custom:");
    const QString position =
        QStringLiteral("文档属性—") +
        (custom ? QStringLiteral("自定义文档属性") : QString::fromStdString(match.field_label()));
    const QString text = custom ? QStringLiteral("自定义文档属性值相同") : QString::fromStdString(match.value());
    for (std::size_t side = 0; side < 2; ++side) {
      plain_text::set_plain_text(position_labels[side], position);
      plain_text::set_plain_text(evidence_texts[side], text);
    }
    return;
  }
  // The remaining case must be a TextMatch, as std::get throws for another type.
  const dm::TextMatch& match = *std::get<const dm::TextMatch*>(item.match);
  plain_text::set_plain_text(position_labels[0], position_display(match.a_positions(), match.a_position(), 'A'));
  plain_text::set_plain_text(position_labels[1], position_display(match.b_positions(), match.b_position(), 'B'));
  // A near match without recorded differences has nothing to colour and is shown as plain text,
  // like other text matches.
  if (match.match_type() == "near" && !match.differences().empty()) {
    for (std::size_t side = 0; side < 2; ++side) {
      // The label was made for plain text and would print the span tags literally without this
      // change of format.
      evidence_texts[side]->setTextFormat(Qt::RichText);
      evidence_texts[side]->setText(difference_markup(match, side == 0 ? 'A' : 'B'));
    }
  } else {
    plain_text::set_plain_text(evidence_texts[0], QString::fromStdString(match.a_text()));
    plain_text::set_plain_text(evidence_texts[1], QString::fromStdString(match.b_text()));
  }
}

void DuplicateResultPage::show_pending_state(bool checking) {
  result_.reset();
  stored_ = false;
  // These pointers lead into the result just released, so they go before anything could follow
  // them.
  ordered_pairs_.clear();
  forget_selection();
  pair_table->clearContents();
  pair_table->setRowCount(0);
  pair_table->show();
  plain_text::set_plain_text(empty_label, checking ? QStringLiteral("正在检查，完成后在此显示两两对比结果")
                                                   : QStringLiteral("尚未开始检查，完成后在此显示两两对比结果"));
  empty_label->show();
  // The panel's texts are written directly, because refresh_evidence would show the "0 / 0" of a
  // finished run.
  evidence_title->setText(QStringLiteral("重复证据（等待检查）"));
  for (std::size_t side = 0; side < 2; ++side) {
    plain_text::set_plain_text(position_labels[side], QStringLiteral("等待检查"));
    plain_text::set_plain_text(evidence_texts[side], QStringLiteral("完成检查后在此显示对应证据内容"));
    evidence_images[side]->hide();
  }
  // Before a result there is no figure to give: no run measured 0 %.
  highest_value->setText(QStringLiteral("—"));
  important_value->setText(QStringLiteral("—"));
  // A page waiting for a run opens on the pairs tab, even if the internal tab was in front.
  show_tab(0);
  internal_page->show_pending_state(checking);
  fit_columns();
}

// Sets the column widths to fill the viewport, then the row heights, then the table's least
// height. With a column given it starts from the current widths and respects the drag; without one
// it works from the constants and discards earlier drags.
void DuplicateResultPage::fit_columns(std::optional<int> resized) {
  // Setting widths can lead back into this method; the flag ends such a nested call at once.
  if (fitting_) return;
  const int room = pair_table->viewport()->width() - 2;
  // A viewport that has not been laid out has no usable width; a later resize or show fits the
  // columns.
  if (room <= 0) return;
  ColumnWidths widths{};
  if (resized) {
    for (int column = 0; column < PAIR_COLUMNS; ++column) {
      widths[static_cast<std::size_t>(column)] = pair_table->columnWidth(column);
    }
    widths = fitted_widths_after_resize(widths, *resized, room);
  } else {
    widths = fitted_widths(room);
  }
  fitting_ = true;
  {
    // Keeps the header from reporting these widths as user drags. The table does not hear of them
    // either, which is why the viewport is told to repaint at the end.
    const QSignalBlocker blocker(pair_table->horizontalHeader());
    for (int column = 0; column < PAIR_COLUMNS; ++column) {
      pair_table->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
    }
  }
  fitting_ = false;
  // The strip sits inside the cell's padding, its bottom border and the grid line (the style
  // sheet's pair-table item), so its rows wrap at that narrower width.
  const int padding = item_padding();
  // A column of 200 pixels at a padding of 7 leaves the strip 200 - 14 - 1 = 185 to wrap in.
  const int strip_width = pair_table->columnWidth(2) - 2 * padding - 1;
  for (int row = 0; row < pair_table->rowCount(); ++row) {
    // The strip's height at that width plus padding and lines decides the row: 60 gives 60 + 14 +
    // 2 = 76, while 30 gives 46 and the row stays at the least height of 52.
    if (QWidget* strip = pair_table->cellWidget(row, 2); strip && strip->layout())
      pair_table->setRowHeight(
          row, std::max(least_row_height(), strip->layout()->heightForWidth(strip_width) + 2 * padding + 2));
  }
  // The table keeps its header and its first three rows in sight (the page scrolls instead).
  int least = pair_table->horizontalHeader()->sizeHint().height() + 2 * pair_table->frameWidth() + 2;
  // Uses the heights just set, so this must follow the loop above. With fewer than three rows it
  // adds up those there are.
  for (int row = 0; row < std::min(3, pair_table->rowCount()); ++row) least += pair_table->rowHeight(row);
  pair_table->setMinimumHeight(std::max(PAIR_TABLE_MIN_HEIGHT, least));
  pair_table->viewport()->update();
}

void DuplicateResultPage::fit_columns_later() {
  // Runs after the events already waiting, when new styles and sizes have settled. Naming the page
  // as context drops the call if the page is destroyed first.
  QTimer::singleShot(0, this, [this] { fit_columns(); });
}

int DuplicateResultPage::item_padding() const { return low_ ? LOW_PAIR_ITEM_PADDING : PAIR_ITEM_PADDING; }

int DuplicateResultPage::least_row_height() const { return low_ ? LOW_ROW_HEIGHT : ROW_HEIGHT; }

void DuplicateResultPage::set_low_layout(bool low) {
  // A repeated call with the same value does no restyling or refitting.
  if (low == low_) return;
  low_ = low;
  layout()->setSpacing(low ? 6 : 12);
  header_grid_->setVerticalSpacing(low ? 2 : 8);
  for (QWidget* widget : low_styled_) theme::set_style_property(widget, "lowHeight", low);
  // The header keeps the height it measured until its viewport hears of the style change (then
  // it measures again and the table places it anew).
  QEvent style_change(QEvent::StyleChange);
  // sendEvent handles the event before it returns, so the header has its new size by the time
  // fit_columns reads it below, and the event can live on the stack.
  QCoreApplication::sendEvent(pair_table->horizontalHeader()->viewport(), &style_change);
  for (const StripButton& strip : strip_buttons_) theme::set_style_property(strip.button, "lowHeight", low);
  // The strips' margins are set in code, not by the style sheet, so existing strips must be
  // changed one by one; fill_row gives new ones the right margins.
  for (int row = 0; row < pair_table->rowCount(); ++row) {
    if (QWidget* strip = pair_table->cellWidget(row, 2); strip && strip->layout())
      strip->layout()->setContentsMargins(low ? LOW_STRIP_MARGINS : STRIP_MARGINS);
  }
  // The new style changes the size of tabs and metrics, so whether they fit on one row is decided
  // again.
  place_header();
  fit_columns();
  // Again once the restyled buttons have their new sizes.
  fit_columns_later();
}

// The height the metrics add when they sit below the tabs: a spacing of 8 and a box of 24 give 32.
// On one row it is zero. A grid does not drop a row once used, so the second cell itself is
// checked too.
int DuplicateResultPage::header_extra_height() const {
  return header_grid_->rowCount() > 1 && header_grid_->itemAtPosition(1, 0)
             ? header_grid_->verticalSpacing() + metrics_box_->sizeHint().height()
             : 0;
}

void DuplicateResultPage::place_header() {
  // Both boxes and a gap of 24 must fit: tabs of 200 and metrics of 220 share the row from a width
  // of 444 and are stacked below that.
  const bool narrow = width() < tabs_box_->sizeHint().width() + 24 + metrics_box_->sizeHint().width();
  // Taken out of its old cell first, so that the grid does not hold the box twice. It stays a
  // child of the page.
  header_grid_->removeWidget(metrics_box_);
  if (narrow) {
    header_grid_->addWidget(metrics_box_, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
  } else {
    header_grid_->addWidget(metrics_box_, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
  }
}

void DuplicateResultPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_header();
  fit_columns();
}

void DuplicateResultPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Widgets may get their final style only when first shown, so the fitting waits until that is
  // done.
  fit_columns_later();
}

bool DuplicateResultPage::eventFilter(QObject* watched, QEvent* event) {
  // The fitting is put off because it changes row heights, which can show or hide the scroll bar
  // and resize the viewport again in the middle of this event.
  if (watched == pair_table->viewport() && event->type() == QEvent::Resize) fit_columns_later();
  // The event is only observed; the table's viewport still receives it.
  return QWidget::eventFilter(watched, event);
}

}  // namespace tessaly::duplicate_result_page
