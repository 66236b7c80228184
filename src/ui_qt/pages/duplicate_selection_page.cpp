/*
 * Keeps the chosen documents and optional template in sync with the widgets of a page that moves
 * between three states: "selection", "progress" and "result". Edits to the files end in refresh(),
 * which rebuilds the file rows and calls apply_state(). State changes and export steps go through
 * apply_state() too, which derives button texts, visibility and enabling from state_, exporting_
 * and the file count. Clicks are routed by state_ to the file dialogs or the caller's callbacks.
 * Layout is separate: apply_height() handles a low page, and place_action_strip() puts the buttons
 * beside or below the title.
 */
#include "ui_qt/pages/duplicate_selection_page.h"
#include "ui_qt/widgets/flow_layout.h"

#include "ui_qt/widgets/file_folders.h"
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/base/errors.h"
#include "engine/reading/word_utils.h"
#include "engine/similarity/duplicate_extractor.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/pages/duplicate_progress_page.h"
#include "ui_qt/pages/duplicate_result_page.h"
#include "ui_qt/widgets/fixed_page_header.h"
#include "ui_qt/widgets/plain_text.h"

namespace tessaly::duplicate_selection_page {

namespace fs = std::filesystem;

namespace {

// The rules match on object names and on the dynamic property lowHeight, so a name changed here
// must change where the widget is built too. The lowHeight rules take effect through
// apply_height(), which sets that property on the buttons.
const char* const STYLE = R"(
QWidget#duplicateCanvas { background: #F4F7FB; }
QFrame#duplicateCard { background: #FFFFFF; border: 1px solid #DCE4EF; border-radius: 10px; }
QLabel#duplicateSectionTitle { color: #17202E; font-size: 14px; font-weight: 700; }
QLabel#duplicateHint { color: #68758B; font-size: 11px; }
QLabel#duplicateEmpty { color: #8B96A8; background: #F8FAFD; border: 1px dashed #D7E1ED; border-radius: 8px;
  min-height: 64px; }
QLabel#duplicateError { color: #D83A3A; background: #FFF5F5; border-radius: 7px; padding: 8px; }
QPushButton#duplicateTextButton { color: #1769E8; background: transparent; border: none; padding: 5px; }
QPushButton#duplicateTextButton:disabled { color: #A1ACBA; }
QFrame#duplicateFileRow { background: #F7FAFF; border: 1px solid #E1E9F4; border-radius: 8px; }
QLabel#duplicateFileName { color: #243247; font-size: 12px; font-weight: 600; }
QLabel#duplicateFileBadge { color: #1769E8; background: #EAF2FF; border-radius: 13px; font-weight: 700; }
QPushButton#primaryButton[lowHeight="true"], QPushButton#secondaryButton[lowHeight="true"] {
  min-height: 34px; max-height: 34px; padding: 0 10px; }
QPushButton#duplicateTextButton[lowHeight="true"] { padding: 1px 5px; }
)";

// The page's canvas, header and files card at full height and at low height.
constexpr QMargins CANVAS_MARGINS(30, 8, 30, 24);
constexpr QMargins LOW_CANVAS_MARGINS(30, 4, 30, 12);
constexpr QMargins HEADER_MARGINS(30, 18, 30, 8);
// Left and right stay 30 in both header variants, so the room place_action_strip() computes from
// them does not depend on which of the two is set.
constexpr QMargins LOW_HEADER_MARGINS(30, 8, 30, 6);
constexpr QMargins FILES_CARD_MARGINS(16, 14, 16, 14);
constexpr QMargins LOW_FILES_CARD_MARGINS(16, 5, 16, 5);

const QString FILE_FILTER = QStringLiteral("Word文件 (*.docx)");

QString name_of(const fs::path& path) { return QString::fromStdString(path.filename().string()); }
QString text_of(const fs::path& path) { return QString::fromStdString(path.string()); }

// The suffix is compared without regard to ASCII case: "Report.DOCX" gives ".DOCX", where 'D' (68)
// becomes 'd' (100), and so matches ".docx". Bytes outside A to Z pass unchanged. The file's
// content is not looked at here; the dialog flows do that with validate_docx_file().
bool is_existing_docx(const fs::path& path) {
  std::string suffix = path.extension().string();
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  // With an error_code, is_regular_file() answers false for a missing or unreadable path instead
  // of throwing a filesystem_error.
  std::error_code error;
  return suffix == ".docx" && fs::is_regular_file(path, error);
}

QString joined_issues(const std::vector<std::string>& issues) {
  QStringList parts;
  for (const auto& issue : issues) parts << QString::fromStdString(issue);
  return parts.join(QStringLiteral("；"));
}

QPushButton* text_button(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QStringLiteral("duplicateTextButton"));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The name becomes the object name, which is what the style sheet selects labels by.
QLabel* named_label(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

DuplicateSelectionPage::DuplicateSelectionPage(OnStart on_start, QWidget* parent, Callbacks callbacks)
    : QWidget(parent), on_start_(std::move(on_start)), callbacks_(std::move(callbacks)) {
  choose_documents = [](QWidget* owner) {
    const QStringList chosen =
        file_folders::choose_open_files(owner, QStringLiteral("选择待比对DOCX"), FILE_FILTER);
    // A cancelled dialog gives an empty list, and constFirst() needs at least one element.
    if (!chosen.isEmpty()) file_folders::remember_folder_of(chosen.constFirst());
    return chosen;
  };
  choose_template = [](QWidget* owner) {
    const QString chosen =
        file_folders::choose_open_file(owner, QStringLiteral("选择公共模板"), FILE_FILTER);
    file_folders::remember_folder_of(chosen);
    return chosen;
  };
  setStyleSheet(QString::fromLatin1(STYLE));
  auto* page_layout = new QVBoxLayout(this);
  page_layout->setContentsMargins(0, 0, 0, 0);
  page_layout->setSpacing(0);

  scroll_area = new QScrollArea(this);
  // The canvas is resized with the viewport, which is what gives the stretch factors set in
  // apply_state() spare height to hand out.
  scroll_area->setWidgetResizable(true);
  scroll_area->setFrameShape(QFrame::NoFrame);
  scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* canvas = new QWidget(scroll_area);
  canvas->setObjectName(QStringLiteral("duplicateCanvas"));
  canvas->setAttribute(Qt::WA_StyledBackground, true);
  canvas_layout_ = new QVBoxLayout(canvas);
  canvas_layout_->setContentsMargins(CANVAS_MARGINS);
  canvas_layout_->setSpacing(14);

  // Header: title block, then the action strip (placed by the breakpoint).
  header_grid = new QGridLayout;
  header_grid->setHorizontalSpacing(12);
  header_grid->setVerticalSpacing(8);
  // The titles' column takes the spare width, which keeps the action strip at the right edge while
  // it stands in column 1.
  header_grid->setColumnStretch(0, 1);
  auto* title_block = new QVBoxLayout;
  title_label = named_label(QStringLiteral("相似度检查"), "pageTitle", canvas);
  title_block->addWidget(title_label);
  subtitle_label = named_label(QStringLiteral("对比2—5份DOCX，辅助筛查文字、表格、图片与电子文件属性的一致特征"), "pageSubtitle", canvas);
  subtitle_label->setWordWrap(true);
  title_block->addWidget(subtitle_label);
  header_grid->addLayout(title_block, 0, 0);
  action_strip = new QWidget(canvas);
  // Below the titles the actions take as many rows as the page's width needs.
  auto* actions = new flow_layout::FlowLayout(action_strip, 10, 8);
  const QString primary = QString::fromLatin1(theme::COLORS.at("primary"));
  add_files_button = new QPushButton(QStringLiteral("添加文件"), action_strip);
  add_template_button = new QPushButton(QStringLiteral("添加公共模板"), action_strip);
  for (QPushButton* button : {add_files_button, add_template_button}) {
    button->setObjectName(QStringLiteral("secondaryButton"));
    button->setIcon(icons::icon(QStringLiteral("plus"), primary));
  }
  start_button = new QPushButton(QStringLiteral("开始检查"), action_strip);
  start_button->setObjectName(QStringLiteral("primaryButton"));
  export_button = new QPushButton(QStringLiteral("导出问题标注副本"), action_strip);
  export_button->setObjectName(QStringLiteral("secondaryButton"));
  for (QPushButton* button : {add_files_button, add_template_button, start_button, export_button}) {
    actions->addWidget(button);
  }
  header_grid->addWidget(action_strip, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
  canvas_layout_->addLayout(header_grid);

  // Files card.
  auto* files_card = new QFrame(canvas);
  files_card->setObjectName(QStringLiteral("duplicateCard"));
  auto* files_layout = new QVBoxLayout(files_card);
  files_layout_ = files_layout;
  files_layout->setContentsMargins(FILES_CARD_MARGINS);
  files_layout->setSpacing(10);
  auto* title_row = new QHBoxLayout;
  card_title = named_label(QString(), "duplicateSectionTitle", files_card);
  title_row->addWidget(card_title);
  title_row->addStretch(1);
  hint_label = named_label(QString(), "duplicateHint", files_card);
  // The hint contains file names, so plain text keeps a name that looks like markup from being
  // rendered as such.
  hint_label->setTextFormat(Qt::PlainText);
  title_row->addWidget(hint_label);
  expand_button = text_button(QStringLiteral("展开"), files_card);
  title_row->addWidget(expand_button);
  files_layout->addLayout(title_row);

  // The rows, the empty notice and the template card share one parent, so apply_state() and the
  // expand button can show or hide them together.
  file_editor = new QWidget(files_card);
  auto* editor_layout = new QVBoxLayout(file_editor);
  editor_layout->setContentsMargins(0, 0, 0, 0);
  editor_layout->setSpacing(10);
  rows_layout_ = new QVBoxLayout;
  rows_layout_->setSpacing(7);
  editor_layout->addLayout(rows_layout_);
  empty_label = named_label(QStringLiteral("尚未选择文件，请添加2—5份DOCX。"), "duplicateEmpty", file_editor);
  empty_label->setAlignment(Qt::AlignCenter);
  editor_layout->addWidget(empty_label);
  auto* template_card = new QFrame(file_editor);
  template_card->setObjectName(QStringLiteral("duplicateCard"));
  auto* template_layout = new QHBoxLayout(template_card);
  template_layout->setContentsMargins(16, 13, 16, 13);
  template_layout->addWidget(named_label(QStringLiteral("公共模板（可选）"), "duplicateSectionTitle", template_card));
  template_value = named_label(QString(), "duplicateHint", template_card);
  template_value->setTextFormat(Qt::PlainText);
  template_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  template_layout->addWidget(template_value, 1);
  clear_template_button = text_button(QStringLiteral("清除"), template_card);
  template_layout->addWidget(clear_template_button);
  editor_layout->addWidget(template_card);
  files_layout->addWidget(file_editor);
  canvas_layout_->addWidget(files_card);

  export_status_label = named_label(QString(), "duplicateHint", canvas);
  export_status_label->setTextFormat(Qt::PlainText);
  export_status_label->setWordWrap(true);
  export_status_label->hide();
  canvas_layout_->addWidget(export_status_label);

  error_label = named_label(QString(), "duplicateError", canvas);
  error_label->setTextFormat(Qt::PlainText);
  error_label->setWordWrap(true);
  error_label->hide();
  canvas_layout_->addWidget(error_label);
  // This stretch has to stay the last item of the canvas layout: apply_state() reaches it as
  // count() - 1, and attach_workflow_pages() inserts the views ahead of it.
  canvas_layout_->addStretch(1);

  scroll_area->setWidget(canvas);
  // The header goes into the page's own layout above the scroll area, so it stays in place while
  // the canvas scrolls. Later code reads and sets its margins through header->layout().
  header = fixed_page_header::take_fixed_header(canvas_layout_, 1, this, HEADER_MARGINS);
  page_layout->addWidget(header);
  page_layout->addWidget(scroll_area, 1);

  // Each disabled action says why.
  plain_text::explain_when_disabled(add_files_button, [] { return QStringLiteral("正在导出，完成或取消后可用"); });
  // The reason is given as a function because it depends on exporting_, which changes during the
  // page's life.
  plain_text::explain_when_disabled(start_button, [this] {
    if (exporting_) return QStringLiteral("正在导出，完成或取消后可用");
    return QStringLiteral("请添加2—5份待比对文件");
  });
  plain_text::explain_when_disabled(export_button, [this] {
    if (exporting_) return QStringLiteral("正在取消导出，请稍候");
    return QStringLiteral("完成相似度检查后可导出");
  });
  plain_text::explain_when_disabled(clear_template_button, [this] { return fixed_files_reason(); });

  connect(add_files_button, &QPushButton::clicked, this, &DuplicateSelectionPage::on_first_button_clicked);
  connect(add_template_button, &QPushButton::clicked, this, &DuplicateSelectionPage::choose_and_set_template);
  connect(start_button, &QPushButton::clicked, this, &DuplicateSelectionPage::on_start_clicked);
  connect(export_button, &QPushButton::clicked, this, [this] {
    if (callbacks_.on_export_marked_copy) callbacks_.on_export_marked_copy();
  });
  // The toggle lasts until the next apply_state(), which shows the editor in the selection state
  // and folds it in the other two.
  connect(expand_button, &QPushButton::clicked, this, [this] { file_editor->setVisible(!file_editor->isVisible()); });
  connect(clear_template_button, &QPushButton::clicked, this, [this] { set_template(std::nullopt); });
  // These two calls come last because they touch the labels, buttons, layouts and header created
  // above. The hosted views are still null at this point, and the methods called here check for
  // that.
  refresh();
  apply_height();
}

DuplicateSelectionPage::~DuplicateSelectionPage() = default;

// Adds one file, or shows why it was refused and returns false with the list unchanged. Paths are
// stored and compared in resolved form, so the checks against documents_ and template_ compare
// like with like.
bool DuplicateSelectionPage::add_document(const fs::path& path) {
  const fs::path resolved = duplicate_extractor::resolve_input_path(path);
  QString refusal;
  // The first failing check decides the message. With five files listed, adding one of them again
  // reports a duplicate, while a different sixth file reports the limit.
  if (!is_existing_docx(resolved)) {
    refusal = QStringLiteral("当前仅支持选择存在的DOCX文件。");
  } else if (std::find(documents_.begin(), documents_.end(), resolved) != documents_.end()) {
    refusal = QStringLiteral("该文件已经在待比对列表中。");
  } else if (template_ && *template_ == resolved) {
    refusal = QStringLiteral("公共模板不能与待比对文件重复。");
  } else if (static_cast<int>(documents_.size()) >= MAX_DOCUMENTS) {
    refusal = QStringLiteral("每次最多选择5份待比对文件。");
  }
  if (!refusal.isEmpty()) {
    show_error_message(refusal);
    return false;
  }
  documents_.push_back(resolved);
  show_error_message(QString());
  refresh();
  return true;
}

// On a refusal the files accepted so far stay and the refusal's message remains visible: for a, b,
// b, c the list ends as a, b and the result is false. The argument must be a separate vector,
// since the page's own list is emptied before it is read.
bool DuplicateSelectionPage::set_documents(const std::vector<fs::path>& paths) {
  documents_.clear();
  bool all = true;
  for (const auto& path : paths) {
    if (!add_document(path)) {
      all = false;
      break;
    }
  }
  // add_document() refreshes just on success, so this call is what removes the old rows when the
  // input is empty or its first path is refused.
  refresh();
  return all;
}

// A path that is not listed leaves the list as it is. The rows are rebuilt, so the badges close
// up: removing file 2 of 3 turns the former 3 into 2.
void DuplicateSelectionPage::remove_document(const fs::path& path) {
  const fs::path resolved = duplicate_extractor::resolve_input_path(path);
  documents_.erase(std::remove(documents_.begin(), documents_.end(), resolved), documents_.end());
  refresh();
}

bool DuplicateSelectionPage::set_template(const std::optional<fs::path>& path) {
  if (!path) {
    template_.reset();
    refresh();
    return true;
  }
  const fs::path resolved = duplicate_extractor::resolve_input_path(*path);
  if (!is_existing_docx(resolved)) {
    show_error_message(QStringLiteral("公共模板必须是存在的DOCX文件。"));
    return false;
  }
  // The counterpart of the template check in add_document(). Together they keep a file from being
  // both the template and a compared document, whichever is chosen first.
  if (std::find(documents_.begin(), documents_.end(), resolved) != documents_.end()) {
    show_error_message(QStringLiteral("公共模板不能与待比对文件重复。"));
    return false;
  }
  // Assigned after both checks have passed, so a refused path leaves the previous template in
  // place.
  template_ = resolved;
  show_error_message(QString());
  refresh();
  return true;
}

// An empty text hides the label, which is how a successful add or template choice clears an
// earlier message.
void DuplicateSelectionPage::show_error_message(const QString& text) {
  error_label->setText(text);
  error_label->setVisible(!text.isEmpty());
}

// An invalid file is reported and skipped, and the remaining ones are still tried, unlike
// set_documents(), which stops at the first refusal. A cancelled dialog or an empty
// choose_documents changes nothing.
void DuplicateSelectionPage::choose_and_add_documents() {
  const QStringList chosen = choose_documents ? choose_documents(this) : QStringList();
  for (const QString& name : chosen) {
    const fs::path path = name.toStdString();
    const std::vector<std::string> issues = word_utils::validate_docx_file(path);
    if (!issues.empty()) {
      show_error_message(name_of(path) + QStringLiteral("不是有效DOCX文件：") + joined_issues(issues));
      continue;
    }
    add_document(path);
  }
}

void DuplicateSelectionPage::choose_and_set_template() {
  const QString chosen = choose_template ? choose_template(this) : QString();
  if (chosen.isEmpty()) return;
  const fs::path path = chosen.toStdString();
  const std::vector<std::string> issues = word_utils::validate_docx_file(path);
  if (!issues.empty()) {
    show_error_message(QStringLiteral("公共模板不是有效DOCX文件：") + joined_issues(issues));
    return;
  }
  set_template(path);
}

// Rebuilds the rows from documents_ rather than patching them. The remove buttons are children of
// the rows and die with them, so both vectors are cleared together before new pointers go in. The
// closing apply_state() enables or disables the new buttons.
void DuplicateSelectionPage::refresh() {
  for (QFrame* row : rows_) delete row;
  rows_.clear();
  remove_buttons.clear();
  for (std::size_t i = 0; i < documents_.size(); ++i) {
    // A copy, because the click handler below keeps it: an index or a reference into documents_
    // would no longer fit once the list changes.
    const fs::path document = documents_[i];
    auto* row = new QFrame(file_editor);
    row->setObjectName(QStringLiteral("duplicateFileRow"));
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(12, 8, 10, 8);
    QLabel* badge = named_label(QString::number(i + 1), "duplicateFileBadge", row);
    badge->setFixedSize(26, 26);
    badge->setAlignment(Qt::AlignCenter);
    row_layout->addWidget(badge);
    QLabel* name = named_label(QString(), "duplicateFileName", row);
    plain_text::set_plain_text(name, name_of(document));
    plain_text::set_plain_tooltip(name, text_of(document));
    // Ignoring the width hint keeps a long file name from widening the row; the label takes what
    // the badge and button leave, and its tooltip has the full path.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row_layout->addWidget(name, 1);
    QPushButton* remove = text_button(QStringLiteral("移除"), row);
    plain_text::explain_when_disabled(remove, [this] { return fixed_files_reason(); });
    connect(remove, &QPushButton::clicked, this, [this, document] { remove_document(document); });
    row_layout->addWidget(remove);
    rows_layout_->addWidget(row);
    rows_.push_back(row);
    remove_buttons.push_back(remove);
  }
  empty_label->setVisible(documents_.empty());
  if (template_) {
    template_value->setText(name_of(*template_));
    plain_text::set_plain_tooltip(template_value, text_of(*template_));
  } else {
    template_value->setText(QStringLiteral("如招标文件、采购文件等"));
    template_value->setToolTip(QString());
  }
  clear_template_button->setVisible(template_.has_value());
  apply_state();
}

// Once a run starts its files and template stay as they were run; "更换文件" starts over.
QString DuplicateSelectionPage::fixed_files_reason() const {
  // Two answers are enough: the buttons that use this text are enabled in the selection state, so
  // they are disabled just in "progress" and "result".
  if (state_ == QLatin1String("progress")) return QStringLiteral("检查进行中，文件和公共模板不能修改");
  return QStringLiteral("检查完成后文件和公共模板不能修改；如需调整，请点击“更换文件”重新选择");
}

// The order matters. apply_state() keeps the export button enabled during an export only if it
// already reads "取消导出", and update_export_progress() drops its text while that button is disabled.
// The page has to be in the result state, or the button stays disabled and the line gets no
// progress text.
void DuplicateSelectionPage::begin_export() {
  if (exporting_) return;
  exporting_ = true;
  export_button->setText(QStringLiteral("取消导出"));
  apply_state();
  update_export_progress(0, QStringLiteral("正在导出问题标注副本…"));
  export_status_label->show();
}

void DuplicateSelectionPage::update_export_progress(int percent, const QString& message) {
  // A report still queued after a cancel leaves the stopping line standing.
  if (!exporting_ || !export_button->isEnabled()) return;
  // arg() applies to the suffix alone, so a "%1" inside the message is left as it is. The number
  // is held to 0 to 100: a report of 130 shows as 100%.
  export_status_label->setText(message + QStringLiteral(" %1%").arg(std::clamp(percent, 0, 100)));
}

// exporting_ stays true until end_export(), so the other actions keep waiting. The changed button
// text also matters to apply_state(): as it is no longer "取消导出", a later call keeps the button
// disabled.
void DuplicateSelectionPage::show_export_cancelling() {
  if (!exporting_) return;
  export_status_label->setText(QStringLiteral("正在取消导出，请稍候…"));
  export_button->setText(QStringLiteral("正在取消…"));
  export_button->setEnabled(false);
}

// The flag and the button text are reset before apply_state(), which then enables the buttons by
// the workflow state alone.
void DuplicateSelectionPage::end_export() {
  if (!exporting_) return;
  exporting_ = false;
  export_button->setText(QStringLiteral("导出问题标注副本"));
  export_status_label->hide();
  apply_state();
}

// Brings the widgets in line with state_, exporting_ and documents_. It can be called repeatedly,
// and the hosted views may still be null.
void DuplicateSelectionPage::apply_state() {
  const bool selection = state_ == QLatin1String("selection");
  const bool progress = state_ == QLatin1String("progress");
  const bool result = state_ == QLatin1String("result");
  const int count = static_cast<int>(documents_.size());

  // The result takes the height the page has (the pair table first); a window too low for it
  // scrolls the page vertically.
  scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  if (result) scroll_area->verticalScrollBar()->setValue(0);
  if (result_view_) {
    // The spare height belongs to either the result view or the trailing stretch. With a result
    // the factors are 1 and 0; otherwise 0 and 1, which keeps the cards at the top.
    canvas_layout_->setStretchFactor(result_view_, result ? 1 : 0);
    canvas_layout_->setStretch(canvas_layout_->count() - 1, result ? 0 : 1);
  }
  // The progress view stays visible beside the result as well; it is hidden in the selection state
  // alone.
  if (progress_view_) progress_view_->setVisible(!selection);
  if (result_view_) {
    result_view_->show();
    // The preview keeps its height when its header takes a second row.
    result_view_->setMaximumHeight(selection ? SELECTION_RESULT_HEIGHT + result_view_->header_extra_height() : result_view_height_);
    if (!result) result_view_->show_pending_state(progress);
  }
  add_files_button->setText(result ? QStringLiteral("更换文件") : QStringLiteral("添加文件"));
  add_files_button->setVisible(!progress);
  add_template_button->setVisible(selection);
  add_template_button->setEnabled(selection);
  start_button->setText(selection ? QStringLiteral("开始检查") : progress ? QStringLiteral("取消检查") : QStringLiteral("重新检查"));
  // Selection needs 2 to 5 files: with 1 the button is disabled, with 2 it is enabled. In the
  // other states it cancels or repeats a run, so the count does not matter.
  start_button->setEnabled(!selection || (count >= 2 && count <= MAX_DOCUMENTS));
  export_button->setVisible(!progress);
  // During an export the button's text tells a running export from one being cancelled: "取消导出"
  // keeps it clickable, "正在取消…" does not.
  export_button->setEnabled(result && (!exporting_ || export_button->text() == QStringLiteral("取消导出")));
  // While an export runs only its own button acts.
  if (exporting_) {
    // This has to follow the start button's own rule above, which would otherwise enable it again
    // during an export.
    add_files_button->setEnabled(false);
    start_button->setEnabled(false);
  } else {
    add_files_button->setEnabled(true);
  }
  expand_button->setVisible(result);
  file_editor->setVisible(selection);
  clear_template_button->setEnabled(selection);
  for (QPushButton* button : remove_buttons) button->setEnabled(selection);

  if (selection) {
    card_title->setText(QStringLiteral("已选择 %1 / 5 份文档").arg(count));
    hint_label->setText(QStringLiteral("至少2份，最多5份；自动形成全部两两组合"));
  } else {
    card_title->setText(QStringLiteral("已选 %1 份文件").arg(count));
    QString files = QStringLiteral("尚未选择");
    if (count == 1) files = name_of(documents_.front());
    // Three files starting with a.docx read "a.docx 等3份". arg() works on the suffix alone, so a
    // percent sign in the file name is not taken for a placeholder.
    if (count > 1) files = name_of(documents_.front()) + QStringLiteral(" 等%1份").arg(count);
    const QString template_text = template_ ? name_of(*template_) : QStringLiteral("未选择");
    hint_label->setText(files + QStringLiteral("\u3000·\u3000公共模板：") + template_text);
  }
  // The buttons shown, and their texts, decide whether the strip fits beside the title.
  place_action_strip();
}

// Both pointers must be non-null. Inserting the views into the canvas layout makes them children
// of the canvas, which then owns them. The result view also shows in the selection state, as a
// pending preview below the files.
void DuplicateSelectionPage::attach_workflow_pages(duplicate_progress_page::DuplicateProgressPage* progress_view,
                                                   duplicate_result_page::DuplicateResultPage* result_view) {
  progress_view_ = progress_view;
  result_view_ = result_view;
  // Saved before apply_state() caps the height for the preview, so that the progress and result
  // states can restore the view's own maximum.
  result_view_height_ = result_view->maximumHeight();
  // apply_height() passes the low layout on only when it changes, so newly attached views have to
  // be given the current value here.
  progress_view->set_low_layout(low_);
  result_view->set_low_layout(low_);
  const int after_error = canvas_layout_->indexOf(error_label) + 1;
  canvas_layout_->insertWidget(after_error, progress_view);
  canvas_layout_->insertWidget(after_error + 1, result_view);
  progress_view->hide();
  result_view->hide();
  apply_state();
}

void DuplicateSelectionPage::show_selection_state() {
  state_ = QStringLiteral("selection");
  apply_state();
}

void DuplicateSelectionPage::show_progress_state() {
  // Thrown before state_ is touched, so a failed call leaves the page in its previous state.
  if (!progress_view_) throw errors::RuntimeError("相似度检查进度页尚未挂接。");
  state_ = QStringLiteral("progress");
  apply_state();
}

void DuplicateSelectionPage::show_result_state() {
  if (!result_view_) throw errors::RuntimeError("相似度检查结果页尚未挂接。");
  state_ = QStringLiteral("result");
  apply_state();
}

void DuplicateSelectionPage::on_start_clicked() {
  if (!start_button->isEnabled()) return;
  if (state_ == QLatin1String("progress")) {
    if (callbacks_.on_cancel) callbacks_.on_cancel();
  } else if (state_ == QLatin1String("result")) {
    if (callbacks_.on_recheck) callbacks_.on_recheck();
  } else if (on_start_) {
    // The callback receives references to the page's own list and template, so a receiver that
    // needs them after later edits has to take copies.
    on_start_(documents_, template_);
  }
}

void DuplicateSelectionPage::on_first_button_clicked() {
  if (state_ == QLatin1String("result")) {
    if (callbacks_.on_change_files) callbacks_.on_change_files();
  } else {
    choose_and_add_documents();
  }
}

// Row 0 of the header grid is the place beside the title, row 1 the one below it. A strip that is
// not in the grid counts as not beside.
bool DuplicateSelectionPage::actions_beside_title() const {
  const int index = header_grid->indexOf(action_strip);
  int row = 0, column = 0, row_span = 0, column_span = 0;
  if (index >= 0) header_grid->getItemPosition(index, &row, &column, &row_span, &column_span);
  return index >= 0 && row == 0;
}

void DuplicateSelectionPage::place_action_strip() {
  // Low, the strip stands beside the title wherever its buttons fit there on one row.
  bool beside = width() >= HEADER_BREAKPOINT;
  if (low_ && !beside) {
    // Style sheet fonts and padding count in the measurements only once the widgets are polished,
    // which may not have happened before the first show.
    title_label->ensurePolished();
    for (QPushButton* button : action_strip->findChildren<QPushButton*>()) button->ensurePolished();
    const QMargins margins = header->layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    const int title_width = title_label->fontMetrics().horizontalAdvance(title_label->text());
    // For example, at a width of 900 with margins of 30 the room is 840; a title of 100, the gap
    // of 12 and buttons of 500 make 612, so the strip goes beside the title.
    beside = title_width + header_grid->horizontalSpacing() + action_strip->layout()->sizeHint().width() <= room;
  }
  // Skips needless layout work. The indexOf() test is needed because a strip outside the grid also
  // reads as "not beside" and would then never be placed below.
  if (beside == actions_beside_title() && header_grid->indexOf(action_strip) >= 0) return;
  header_grid->removeWidget(action_strip);
  if (beside) {
    header_grid->addWidget(action_strip, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
  } else {
    // Spanning both columns without an alignment gives the strip the full width, across which its
    // flow layout can wrap the buttons.
    header_grid->addWidget(action_strip, 1, 0, 1, 2);
  }
}

// Switches margins, spacing and button style only when the page crosses LOW_PAGE_HEIGHT: 639 is
// low, 640 is not. low_ starts false, matching the full-height values the constructor sets.
void DuplicateSelectionPage::apply_height() {
  const bool low = height() < LOW_PAGE_HEIGHT;
  if (low != low_) {
    low_ = low;
    subtitle_label->setVisible(!low);
    header->layout()->setContentsMargins(low ? LOW_HEADER_MARGINS : HEADER_MARGINS);
    canvas_layout_->setContentsMargins(low ? LOW_CANVAS_MARGINS : CANVAS_MARGINS);
    canvas_layout_->setSpacing(low ? 6 : 14);
    files_layout_->setContentsMargins(low ? LOW_FILES_CARD_MARGINS : FILES_CARD_MARGINS);
    files_layout_->setSpacing(low ? 6 : 10);
    // Lower buttons with less padding (the style sheet's low look), as wide as their text needs.
    for (QPushButton* button : {add_files_button, add_template_button, start_button, export_button, expand_button})
      theme::set_style_property(button, "lowHeight", low);
    if (progress_view_) progress_view_->set_low_layout(low);
    if (result_view_) result_view_->set_low_layout(low);
  }
  // Runs even when low_ is unchanged, since a resize may have altered the width, on which the
  // strip's place depends.
  place_action_strip();
}

void DuplicateSelectionPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  apply_height();
}

void DuplicateSelectionPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  apply_height();
  // A new width can change how much extra height the result view's header needs, so the preview's
  // cap from apply_state() is computed again here. The other states use the view's own maximum.
  if (result_view_ && state_ == QLatin1String("selection"))
    result_view_->setMaximumHeight(SELECTION_RESULT_HEIGHT + result_view_->header_extra_height());
}

}  // namespace tessaly::duplicate_selection_page
