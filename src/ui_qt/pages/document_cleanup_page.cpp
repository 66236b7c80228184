/*
 * Lets the user pick a DOCX document, tick capabilities on cards and start a clean-up, which is
 * handed to a callback and not run here. Choosing a document and toggling a card both lead to
 * refresh_start_button(), which enables the start button once there is a document and at least one
 * tick. A press then goes through start(), which turns the ticks into action ids, fixes the output
 * path, asks about high-risk items and ends in call_start(). The owner of the page moves it on to
 * progress and result, and attach_result_page() must have run before that. Changes of width go
 * through update_columns(), which rearranges the cards and the file facts.
 */
#include "ui_qt/pages/document_cleanup_page.h"
#include "ui_qt/widgets/flow_layout.h"

#include <QDir>
#include "ui_qt/widgets/file_folders.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <system_error>

#include "engine/base/errors.h"
#include "engine/cleanup/cleanup_service.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/pages/document_cleanup_complete_page.h"
#include "ui_qt/widgets/plain_text.h"

namespace tessaly::document_cleanup_page {

namespace fs = std::filesystem;
using cleanup_catalog::CleanupCapability;

namespace {

const QString NO_DOCUMENT_NAME = QStringLiteral("尚未选择DOCX文档");
// Serves both as the tag shown without a document and as the tag type_tag() gives a .docx file.
const QString DEFAULT_TAG = QStringLiteral("DOCX");
const QString NO_VALUE = QStringLiteral("—");
// The number in this text is fixed and not counted from the catalogue, so a change to the advanced
// group needs an edit here too.
const QString ADVANCED_SHOW = QStringLiteral("展开高级整理（3项）");
const QString ADVANCED_HIDE = QStringLiteral("收起高级整理");

// Both overloads decode the bytes as UTF-8, which is what QString::fromStdString expects.
QString q(const std::string& value) { return QString::fromStdString(value); }
QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// The object name ties the label to its style sheet rule. The label is made without a parent, so
// the caller has to put it into a layout, which then gives it one.
QLabel* named_label(const QString& object_name, const QString& text = {}) {
  auto* label = new QLabel;
  label->setObjectName(object_name);
  plain_text::set_plain_text(label, text);
  return label;
}

// The box is the coloured square, the glyph the icon centred in it: a box of 40 with a glyph of 22
// leaves 9 pixels on each side. The background comes from the style sheet through the object name.
QLabel* icon_box(const QString& object_name, const QString& icon_name, int box, int glyph) {
  auto* label = new QLabel;
  label->setObjectName(object_name);
  label->setFixedSize(box, box);
  label->setAlignment(Qt::AlignCenter);
  label->setPixmap(icons::icon(icon_name, QString::fromLatin1(theme::COLORS.at("primary"))).pixmap(glyph, glyph));
  return label;
}

// "~" and "~/..." name the home directory; the rest is made absolute with links resolved as far
// as the path exists.
fs::path resolve_document_path(const fs::path& path) {
  const std::string raw = path.string();
  fs::path expanded = path;
  // For "~/a.docx" the first two characters are dropped and "a.docx" is joined to the home
  // directory. For "~" alone min() gives 1, the end of the string, because substr(2) would throw
  // there. A form such as "~name/a.docx" is left as it is.
  if (raw == "~" || raw.starts_with("~/")) expanded = fs::path(QDir::homePath().toStdString()) / raw.substr(std::min<std::size_t>(2, raw.size()));
  std::error_code error;
  fs::path absolute = fs::absolute(expanded, error);
  if (error) absolute = expanded;
  const fs::path resolved = fs::weakly_canonical(absolute, error);
  // When links cannot be resolved, the path is only tidied as text ("." and ".." removed), so the
  // caller gets a usable path and no exception.
  return error ? absolute.lexically_normal() : resolved;
}

// The comparison ignores case, so ".DOCX" and ".docx" both give "DOCX". Another suffix loses its
// dot and is put in capitals, ".pdf" becoming "PDF"; a name without a suffix gives an empty tag.
QString type_tag(const fs::path& path) {
  const QString suffix = q(path.extension());
  if (suffix.toLower() == QLatin1String(".docx")) return DEFAULT_TAG;
  return suffix.mid(suffix.startsWith(QLatin1Char('.')) ? 1 : 0).toUpper();
}

// The rules select widgets by object name, so renaming a widget in this file without changing its
// selector here silently drops its style. The constructor sets the sheet on the page, from where
// it reaches the child widgets.
QString page_style_sheet() {
  return QStringLiteral(
      "#cleanupCanvas { background: #F4F7FB; }"
      "#cleanupCard, #cleanupOptionCard { background: #FFFFFF; border: 1px solid #DCE4EF; border-radius: 10px; }"
      "#cleanupOptionCard:hover { border: 1px solid #AFCBF4; background: #FCFDFF; }"
      "#cleanupFileIcon, #cleanupCapabilityIcon { background: #EEF5FF; border-radius: 8px; }"
      "#cleanupSelectedName { color: #17202E; font-size: 14px; font-weight: 700; }"
      "#cleanupFileTag { color: #1769E8; background: #EEF5FF; border-radius: 9px; padding: 3px 9px;"
      " font-size: 11px; font-weight: 700; }"
      "#cleanupSectionTitle { color: #17202E; font-size: 18px; font-weight: 700; }"
      "#cleanupOptionTitle { color: #243247; font-size: 13px; font-weight: 700; }"
      "#cleanupOptionDescription { color: #68758B; font-size: 11px; }"
      "#cleanupRiskBadge { color: #B76C08; background: #FFF4DE; border-radius: 8px; padding: 2px 7px;"
      " font-size: 10px; font-weight: 700; }"
      "#cleanupCheckIndicator { background: #FFFFFF; border: 1px solid #BAC7D8; border-radius: 5px; padding: 0px; }"
      "#cleanupCheckIndicator:checked { background: #1769E8; border: 1px solid #1769E8; }"
      "#cleanupAdvancedButton { color: #1769E8; background: #FFFFFF; border: 1px solid #CFE0F8; border-radius: 7px;"
      " min-height: 34px; padding: 0px 13px; font-weight: 600; }"
      "#cleanupAdvancedButton:hover { background: #F2F7FF; }"
      "#cleanupBottomBar { background: #FFFFFF; border-top: 1px solid #DCE4EF; }"
      "#cleanupScroll, #cleanupScrollContent { background: transparent; }");
}

}  // namespace

// For "report.docx" the result has the form "report_已整理_<date>_<time>.docx". The time goes down to
// seconds, so two calls within one second give the same name; output_path() deals with names
// already taken.
std::string build_cleanup_output_filename(const fs::path& source, const QDateTime& now) {
  return cleanup_service::fit_file_name(
      source.stem().string(), "_已整理_" + now.toString(QStringLiteral("yyyyMMdd_HHmmss")).toStdString() + ".docx");
}

// The ids are compared by content, one after the other. A capability added to the catalogue
// without an entry here still gets a card, with the fallback icon.
QString capability_icon_name(const std::string& capability_id) {
  static const std::pair<const char*, const char*> ICONS[] = {
      {"comments_revisions", "comment-dots"}, {"hidden_properties", "eye-slash"}, {"headers_footers_pages", "file-lines"},
      {"blank_paragraphs", "list"},           {"image_privacy", "image"},         {"page_text_format", "text-height"},
      {"notes_links", "link"},                {"delete_standard_images", "trash"}, {"toc_numbering", "list-ol"},
  };
  for (const auto& [id, icon] : ICONS)
    if (capability_id == id) return QString::fromLatin1(icon);
  return QStringLiteral("broom");
}

// ---- Cards ----------------------------------------------------------------------------------------

CheckIndicator::CheckIndicator(QWidget* parent) : QPushButton(parent) {
  setObjectName(QStringLiteral("cleanupCheckIndicator"));
  setCheckable(true);
  setFixedSize(22, 22);
  setIconSize(QSize(13, 13));
  setCursor(Qt::PointingHandCursor);
  // Connected to toggled and not to clicked, so the check mark also follows a state set from code.
  // The button starts unticked and without an icon, which already agree.
  connect(this, &QPushButton::toggled, this, &CheckIndicator::refresh_icon);
}

// The white mark is visible because the style sheet fills the ticked button with blue; an empty
// QIcon takes the mark away again.
void CheckIndicator::refresh_icon(bool checked) { setIcon(checked ? icons::icon(QStringLiteral("check"), QStringLiteral("#FFFFFF")) : QIcon()); }

// Builds the card from a capability and keeps its own copy, which the page later reads for the
// group, the id and the risk.
CleanupOptionCard::CleanupOptionCard(const CleanupCapability& capability, QWidget* parent)
    : QFrame(parent), capability_(capability) {
  setObjectName(QStringLiteral("cleanupOptionCard"));
  setFixedHeight(CLEANUP_OPTION_CARD_HEIGHT);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 12, 10);
  layout->setSpacing(7);

  auto* title_row = new QHBoxLayout;
  title_row->setSpacing(8);
  title_row->addWidget(icon_box(QStringLiteral("cleanupCapabilityIcon"), capability_icon_name(capability.capability_id), 28, 18));
  title_ = named_label(QStringLiteral("cleanupOptionTitle"), q(capability.title));
  // Ignored makes the layout disregard the width of the text, so a long title cannot push the card
  // beyond its grid column. The stretch of 1 then gives the title what the icon, badge and tick
  // box leave over.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  title_row->addWidget(title_, 1);
  if (capability.high_risk()) title_row->addWidget(named_label(QStringLiteral("cleanupRiskBadge"), QStringLiteral("高风险")));
  indicator_ = new CheckIndicator;
  // A disabled button takes no clicks, so the user sees an unavailable capability but cannot tick
  // it.
  indicator_->setEnabled(capability.available);
  title_row->addWidget(indicator_);
  layout->addLayout(title_row);

  QLabel* description = named_label(QStringLiteral("cleanupOptionDescription"), q(capability.description));
  description->setWordWrap(true);
  description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The wrapped text takes the column's width and the height left under the title row; the card's
  // height is fixed and does not grow with it.
  description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
  layout->addWidget(description, 1);

  // The risk note takes precedence in the tooltip; the description stands in when there is none.
  plain_text::set_plain_tooltip(this, q(capability.risk_note.empty() ? capability.description : capability.risk_note));
}

bool CleanupOptionCard::is_checked() const { return indicator_->isChecked(); }

// ---- Dialogs --------------------------------------------------------------------------------------

CleanupUnavailableDialog::CleanupUnavailableDialog(QWidget* parent, const QString& message)
    : UnifiedDialog(QStringLiteral("文档整理"), QStringLiteral("circle-info"), QStringLiteral("#1769E8"),
                    QStringLiteral("#EAF2FF"), QSize(430, 230), parent),
      message_(message.isEmpty() ? QStringLiteral("请选择DOCX文档和需要的整理项后开始整理。") : message) {
  // Uses the stored text and not the argument, because an empty argument has been replaced by the
  // default sentence in message_.
  add_message(message_);
  add_actions({{QStringLiteral("知道了"), QStringLiteral("primary")}});
}

// start() continues on this dialog's accepted signal alone, so closing it in another way starts
// nothing.
CleanupRiskDialog::CleanupRiskDialog(QWidget* parent)
    : UnifiedDialog(QStringLiteral("确认开始整理"), QStringLiteral("triangle-exclamation"), QStringLiteral("#D97706"),
                    QStringLiteral("#FFF4DE"), QSize(470, 250), parent) {
  add_message(QStringLiteral("所选项目会删除或改写文档内容。将生成新文档，原文件不变。是否继续？"));
  add_actions({{QStringLiteral("取消"), QStringLiteral("secondary")}, {QStringLiteral("继续整理"), QStringLiteral("primary")}});
}

// ---- The page -------------------------------------------------------------------------------------

DocumentCleanupPage::DocumentCleanupPage(StartCallback on_start_progress, QWidget* parent)
    : QWidget(parent), on_start_progress_(std::move(on_start_progress)) {
  setStyleSheet(page_style_sheet());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget;
  layout->addWidget(stack_);
  // Has to come before reflow() and refresh_start_button(), since it creates the grid, the cards
  // and the start button that both of them use.
  selection_view_ = build_selection_view();
  stack_->addWidget(selection_view_);
  // The first placement must happen here: columns_ already starts at 3, so update_columns() on a
  // page at least 900 wide finds no change and would never fill the grid.
  reflow();
  refresh_start_button();
}

// Builds the fixed header, the scrolling part with the file card and option cards, and the bottom
// bar. Creates the cards but leaves placing them in the grid to reflow().
QWidget* DocumentCleanupPage::build_selection_view() {
  auto* view = new QWidget;
  auto* view_layout = new QVBoxLayout(view);
  view_layout->setContentsMargins(0, 0, 0, 0);
  view_layout->setSpacing(0);

  auto* canvas = new QFrame;
  canvas->setObjectName(QStringLiteral("cleanupCanvas"));
  auto* canvas_layout = new QVBoxLayout(canvas);
  canvas_layout->setContentsMargins(30, 20, 30, 12);
  canvas_layout->setSpacing(14);

  auto* header = new QWidget;
  header->setFixedHeight(62);
  auto* header_layout = new QVBoxLayout(header);
  header_layout->setContentsMargins(0, 0, 0, 0);
  header_layout->setSpacing(5);
  header_layout->addWidget(named_label(QStringLiteral("pageTitle"), QStringLiteral("文档整理")));
  header_layout->addWidget(
      named_label(QStringLiteral("pageSubtitle"), QStringLiteral("选择需要处理的内容；软件只执行确定、可复核的整理操作。")));
  canvas_layout->addWidget(header);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("cleanupScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // With sideways scrolling off, content that is too wide would be cut off. That is why titles may
  // shrink and the number of columns falls with the width.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("cleanupScrollContent"));
  auto* content_layout = new QVBoxLayout(content);
  content_layout->setContentsMargins(0, 0, 2, 12);
  content_layout->setSpacing(14);
  content_layout->addWidget(build_file_card());

  auto* section = new QHBoxLayout;
  section->setContentsMargins(2, 0, 2, 0);
  section->addWidget(named_label(QStringLiteral("cleanupSectionTitle"), QStringLiteral("选择整理内容")));
  section->addStretch(1);
  advanced_button_ = new QPushButton(ADVANCED_SHOW);
  advanced_button_->setObjectName(QStringLiteral("cleanupAdvancedButton"));
  advanced_button_->setCheckable(true);
  advanced_button_->setCursor(Qt::PointingHandCursor);
  connect(advanced_button_, &QPushButton::toggled, this, &DocumentCleanupPage::set_advanced_visible);
  section->addWidget(advanced_button_);
  content_layout->addLayout(section);

  grid_ = new QGridLayout;
  grid_->setHorizontalSpacing(12);
  grid_->setVerticalSpacing(12);
  grid_->setAlignment(Qt::AlignTop);
  // The catalogue's order becomes the order of cards_, and with it the order of the grid cells and
  // of the ids that start() collects.
  for (const CleanupCapability& capability : cleanup_catalog::cleanup_capabilities()) {
    auto* card = new CleanupOptionCard(capability);
    card->setVisible(capability.group != "advanced");
    // The slot takes no argument and looks at the cards again, so it does not matter which card
    // changed or in which direction.
    connect(card->indicator(), &QPushButton::toggled, this, &DocumentCleanupPage::refresh_start_button);
    cards_.push_back(card);
  }
  content_layout->addLayout(grid_);
  content_layout->addStretch(1);
  scroll->setWidget(content);
  canvas_layout->addWidget(scroll, 1);
  view_layout->addWidget(canvas, 1);

  // The bar stands outside the scroll area, so the start button stays in place while the cards
  // scroll.
  auto* bottom = new QFrame;
  bottom->setObjectName(QStringLiteral("cleanupBottomBar"));
  bottom->setFixedHeight(72);
  auto* bottom_layout = new QHBoxLayout(bottom);
  bottom_layout->setContentsMargins(30, 10, 30, 10);
  bottom_layout->addStretch(1);
  start_button_ = new QPushButton(QStringLiteral("开始整理"));
  start_button_->setObjectName(QStringLiteral("primaryButton"));
  start_button_->setIcon(icons::icon(QStringLiteral("play"), QStringLiteral("#FFFFFF")));
  start_button_->setMinimumSize(156, 44);
  start_button_->setCursor(Qt::PointingHandCursor);
  connect(start_button_, &QPushButton::clicked, this, &DocumentCleanupPage::start);
  bottom_layout->addWidget(start_button_);
  view_layout->addWidget(bottom);
  return view;
}

// Builds the card with its labels in the state for no document. The two layouts are kept as
// members because place_file_facts() later moves the facts between them.
QWidget* DocumentCleanupPage::build_file_card() {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("cleanupCard"));
  card->setMinimumHeight(FILE_SELECTION_CARD_HEIGHT);
  auto* layout = new QHBoxLayout(card);
  layout->setContentsMargins(18, 12, 16, 12);
  layout->setSpacing(12);
  layout->addWidget(icon_box(QStringLiteral("cleanupFileIcon"), QStringLiteral("file-word"), 40, 22));
  name_label_ = named_label(QStringLiteral("cleanupSelectedName"), NO_DOCUMENT_NAME);
  // The name gives up width first, so a long file name does not push out the facts or the button;
  // set_document() sets it as elided text.
  name_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  file_card_layout_ = layout;
  name_column_ = new QVBoxLayout;
  name_column_->setSpacing(4);
  name_column_->addWidget(name_label_);
  layout->addLayout(name_column_, 1);
  facts_box_ = new QWidget(card);
  // A flow layout lets the facts wrap onto further lines when their box becomes narrow.
  auto* facts = new flow_layout::FlowLayout(facts_box_, 12, 4);
  tag_label_ = named_label(QStringLiteral("cleanupFileTag"), DEFAULT_TAG);
  size_label_ = named_label(QStringLiteral("cleanupFileSize"), NO_VALUE);
  pages_label_ = named_label(QStringLiteral("cleanupFilePages"), NO_VALUE);
  for (QLabel* label : {tag_label_, size_label_, pages_label_}) {
    // Short facts keep their whole text; only the name gives way.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    facts->addWidget(label);
  }
  layout->addWidget(facts_box_, 0, Qt::AlignVCenter);
  choose_button_ = new QPushButton(QStringLiteral("选择文档"));
  choose_button_->setObjectName(QStringLiteral("secondaryButton"));
  choose_button_->setIcon(icons::icon(QStringLiteral("folder-open"), QString::fromLatin1(theme::COLORS.at("navy"))));
  choose_button_->setMinimumSize(112, 40);
  choose_button_->setCursor(Qt::PointingHandCursor);
  connect(choose_button_, &QPushButton::clicked, this, &DocumentCleanupPage::choose_document);
  layout->addWidget(choose_button_);
  return card;
}

// Besides clearing the document this brings back the selection view, as set_document() does for
// each call.
void DocumentCleanupPage::enable_real_mode() { set_document(std::nullopt); }

// Passing null leaves no page attached, and the progress and result states then throw. Otherwise
// the scroll area takes ownership of the page and the stack that of the scroll area, so
// result_page_ must not be deleted through this class.
void DocumentCleanupPage::attach_result_page(document_cleanup_complete_page::DocumentCleanupCompletePage* page) {
  result_page_ = page;
  if (!page) return;
  // A view lower than the result needs scrolls it vertically; a narrow one lays the result out
  // narrow (the buttons under the title, the details under the table) instead of scrolling
  // sideways.
  auto* frame = new QScrollArea;
  frame->setObjectName(QStringLiteral("cleanupResultFrame"));
  frame->setFrameShape(QFrame::NoFrame);
  frame->setWidgetResizable(true);
  frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frame->setWidget(page);
  stack_->addWidget(frame);
  // The stack holds the frame and not the page itself, so switching views must name the frame.
  result_frame_ = frame;
}

// Updates the stored path, the labels and the start button together. Existence is not a condition:
// a file whose size cannot be read is still taken as the document.
void DocumentCleanupPage::set_document(const std::optional<fs::path>& path) {
  show_selection_state();
  if (!path) {
    document_.reset();
    plain_text::set_elided_text(name_label_, NO_DOCUMENT_NAME);
    // Removes the previous document's path, which would otherwise still appear over the
    // placeholder name.
    name_label_->setToolTip(QString());
    plain_text::set_plain_text(tag_label_, DEFAULT_TAG);
    plain_text::set_plain_text(size_label_, NO_VALUE);
    plain_text::set_plain_text(pages_label_, NO_VALUE);
  } else {
    // The resolved path is stored, so the name shown and the output folder are those of the real
    // file. If /a/x.docx links to /b/y.docx, the card shows y.docx and the output goes to /b.
    document_ = resolve_document_path(*path);
    plain_text::set_elided_text(name_label_, q(document_->filename()));
    plain_text::set_plain_tooltip(name_label_, q(*document_));
    plain_text::set_plain_text(tag_label_, type_tag(*document_));
    std::error_code error;
    // This overload reports failure through error and does not throw. The returned size has no
    // meaning then, so error is tested before the value is formatted.
    const auto size = fs::file_size(*document_, error);
    plain_text::set_plain_text(size_label_, error ? QStringLiteral("大小未取得")
                                                  : q(document_cleanup_complete_page::cleanup_size_text(
                                                        static_cast<long long>(size))));
    plain_text::set_plain_text(pages_label_, QStringLiteral("页数将在整理时读取"));
  }
  refresh_start_button();
}

// Changes the view alone; the document and the ticks stay as they were.
void DocumentCleanupPage::show_selection_state() {
  state_ = QString::fromLatin1(STATE_SELECTION);
  stack_->setCurrentWidget(selection_view_);
}

// The check comes before any change, so a throw leaves state_ and the visible view as they were.
// Filling the progress view, beginning with its begin(), is left to the caller.
void DocumentCleanupPage::show_progress_state() {
  if (!result_page_) throw errors::RuntimeError("文档整理状态页尚未挂接。");
  state_ = QString::fromLatin1(STATE_PROGRESS);
  stack_->setCurrentWidget(result_frame_);
}

void DocumentCleanupPage::show_result_state(const cleanup_service::CleanupOutcome& outcome) {
  if (!result_page_) throw errors::RuntimeError("文档整理结果页尚未挂接。");
  // The outcome goes in before the switch, so the view does not appear with the content of an
  // earlier state.
  result_page_->set_outcome(outcome);
  state_ = QString::fromLatin1(STATE_RESULT);
  stack_->setCurrentWidget(result_frame_);
}

void DocumentCleanupPage::choose_document() {
  const QString chosen = file_folders::choose_open_file(this, QStringLiteral("选择需要整理的Word文件"),
                                                       QStringLiteral("Word文档 (*.docx)"));
  file_folders::remember_folder_of(chosen);
  // An empty choice keeps the current document. The line above runs in that case too and passes on
  // the empty string.
  if (!chosen.isEmpty()) set_document(fs::path(chosen.toStdString()));
}

// Must run after each change to document_ or to a tick, as the button does not follow them by
// itself. start() repeats the checks because it can also be called directly.
void DocumentCleanupPage::refresh_start_button() {
  const bool ticked = std::any_of(cards_.begin(), cards_.end(), [](const CleanupOptionCard* card) { return card->is_checked(); });
  start_button_->setEnabled(document_.has_value() && ticked);
}

void DocumentCleanupPage::set_advanced_visible(bool visible) {
  // Changes visibility and nothing else: an advanced card that was ticked stays ticked when
  // hidden, and start() still collects it.
  for (CleanupOptionCard* card : cards_)
    if (card->capability().group == "advanced") card->setVisible(visible);
  advanced_button_->setText(visible ? ADVANCED_HIDE : ADVANCED_SHOW);
  reflow();
}

void DocumentCleanupPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update_columns();
}

// Checks the width again when the page appears. If the arrangement already fits, update_columns()
// moves nothing.
void DocumentCleanupPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  update_columns();
}

void DocumentCleanupPage::place_file_facts() {
  // Beside the name the facts need about 200 px for the name besides their own width.
  const bool under = width() < 560;
  // indexOf() is -1 when the box is not in the name column, so the layout itself records where the
  // facts are. Nothing is moved if they already stand on the right side.
  if (under == (name_column_->indexOf(facts_box_) >= 0)) return;
  if (under) {
    // removeWidget() takes the box out of the layout without deleting it, so the same labels can
    // be added to the other one.
    file_card_layout_->removeWidget(facts_box_);
    name_column_->addWidget(facts_box_);
  } else {
    name_column_->removeWidget(facts_box_);
    // The index of the choose button is looked up so that the facts return between the name and
    // the button; a plain addWidget() would put them after it.
    file_card_layout_->insertWidget(file_card_layout_->indexOf(choose_button_), facts_box_, 0, Qt::AlignVCenter);
  }
}

void DocumentCleanupPage::update_columns() {
  // Comes before the early return because its limit of 560 is not a column limit: going from 600
  // to 500 keeps one column but moves the facts.
  place_file_facts();
  // A width of 900 gives three columns, 899 and 680 give two, 679 gives one. The result is at
  // least 1, which reflow() relies on when it divides by it.
  const int columns = width() >= 900 ? 3 : width() >= 680 ? 2 : 1;
  if (columns == columns_) return;
  columns_ = columns;
  reflow();
}

void DocumentCleanupPage::reflow() {
  // Takes the cards out of their old cells without deleting them. In the constructor's call none
  // is in the grid yet, and this does nothing.
  for (CleanupOptionCard* card : cards_) grid_->removeWidget(card);
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    const int index = static_cast<int>(i);
    // Cells are filled row by row: the card with index 4 lands in row 1, column 1 of three
    // columns, or in row 2, column 0 of two. Hidden cards are counted too, so one standing between
    // visible cards would leave a gap.
    grid_->addWidget(cards_[i], index / columns_, index % columns_);
  }
  // All three columns are set each time, because a column keeps its old stretch otherwise: going
  // from three to two, the empty third one would still claim a share of the width.
  for (int column = 0; column < 3; ++column) grid_->setColumnStretch(column, column < columns_ ? 1 : 0);
}

std::optional<fs::path> DocumentCleanupPage::output_path() const {
  if (!document_) return std::nullopt;
  const fs::path folder = document_->parent_path();
  const std::string first = build_cleanup_output_filename(*document_);
  // Cuts off the ending so that a number can go before it.
  const std::string stem = first.substr(0, first.size() - std::string_view(".docx").size());
  fs::path candidate = folder / first;
  std::error_code error;
  // A taken name is followed by the same name with "_1", then "_2", until one is free.
  // symlink_status() looks at the link itself, so a link with a missing target also counts as
  // taken. If the status cannot be read, the search ends with the current candidate.
  for (long long number = 1; fs::exists(fs::symlink_status(candidate, error)); ++number)
    candidate = folder / (stem + "_" + std::to_string(number) + ".docx");
  return candidate;
}

// open() returns at once and does not wait for an answer, so last_dialog_ holds the dialog beyond
// this call, and callers return right after it.
void DocumentCleanupPage::show_message(const QString& message) {
  auto* dialog = last_dialog_.reset(new CleanupUnavailableDialog(window(), message));
  dialog->open();
}

void DocumentCleanupPage::start() {
  if (!document_) {
    show_message(QStringLiteral("请先选择需要整理的DOCX文件。"));
    return;
  }
  std::vector<std::string> capability_ids;
  bool high_risk = false;
  for (const CleanupOptionCard* card : cards_) {
    if (!card->is_checked()) continue;
    capability_ids.push_back(card->capability().capability_id);
    high_risk = high_risk || card->capability().high_risk();
  }
  // One capability may stand for several actions, and the callback gets actions. The test below
  // looks at the expanded list, so it covers both no tick and ticks that yield no action.
  const std::vector<std::string> action_ids = cleanup_catalog::expand_capability_ids(capability_ids);
  if (action_ids.empty()) {
    show_message(QStringLiteral("请至少选择一项可执行的整理内容。"));
    return;
  }
  const auto output = output_path();
  if (!output) {
    show_message(QStringLiteral("未能生成整理后文件名，请重新选择文档。"));
    return;
  }
  if (high_risk) {
    auto* dialog = last_dialog_.reset(new CleanupRiskDialog(window()));
    connect(dialog, &QDialog::accepted, this,
            [this, source = *document_, output = *output, action_ids] { call_start(source, output, action_ids); });
    dialog->open();
    // Needed because open() does not block; without it the run below would start before the user
    // has answered.
    return;
  }
  call_start(*document_, *output, action_ids);
}

void DocumentCleanupPage::call_start(const fs::path& source, const fs::path& output,
                                     const std::vector<std::string>& action_ids) {
  // Calling an empty std::function throws std::bad_function_call, so a page built without a
  // callback shows a message here. The view is not switched in either case; that is for the
  // callback's side to do with show_progress_state().
  if (!on_start_progress_) {
    show_message(QStringLiteral("当前页面未连接整理任务，请从主程序进入。"));
    return;
  }
  on_start_progress_(source, output, action_ids);
}

}  // namespace tessaly::document_cleanup_page
