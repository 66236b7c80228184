/*
 * Lets the user choose a Word document, follows its check and lists the results. A chosen file is
 * read on a worker and apply_document puts its facts on the card; the start button then only calls
 * back, and the owner drives the run through begin_check, record_check_result,
 * update_check_progress and finish_check, cancel_check or fail_check. Results become rows on a
 * one-thread pool, and row lists reach the table through show_rows, which filters, pages and
 * selects. Counters for requests and generations discard worker answers that come too late, while
 * running_ and exporting_button_ govern the buttons.
 */
#include "ui_qt/pages/document_check_page.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QThreadPool>
#include <QTimer>
#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/results/models.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/widgets/plain_text.h"
#include "ui_qt/widgets/file_folders.h"
#include "ui_qt/widgets/result_table.h"

namespace tessaly::document_check_page {
namespace {

namespace fs = std::filesystem;

// These constants hold UTF-8 bytes and have to be turned into text with qs or fromUtf8;
// QLatin1String would read each byte as a character of its own.
constexpr char NO_VALUE[] = "—";
constexpr char WAITING_MESSAGE[] = "等待开始检查";
constexpr char CHOOSE_DOCX_MESSAGE[] = "请选择可读取的 DOCX 文件。";
// The refusal text can name every oversized part of a hostile package; the dialog shows its start.
constexpr std::size_t MAX_REFUSAL_LENGTH = 120;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QPushButton* action_button(const QString& text, const char* object_name, const char* icon, const char* colour,
                           QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(object_name));
  button->setIcon(icons::icon(QLatin1String(icon), QLatin1String(colour)));
  button->setIconSize(QSize(17, 17));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLabel* named_label(const QString& text, const char* object_name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(object_name));
  plain_text::set_plain_text(label, text);
  return label;
}

// The chooser the constructor installs. Cancelling gives no path and leaves the remembered folder
// alone; only a real choice updates it.
std::optional<fs::path> open_file_dialog(QWidget* parent) {
  const QString chosen =
      file_folders::choose_open_file(parent, QStringLiteral("选择Word文档"), QStringLiteral("Word文档 (*.docx)"));
  if (chosen.isEmpty()) return std::nullopt;
  file_folders::remember_folder_of(chosen);
  return fs::path(chosen.toStdString());
}

// The result area: at least RESULT_AREA_MIN_HEIGHT high, and never lower than its children need
// (a fixed minimum height would override theirs and squeeze the detail panel).
class ResultSplitter : public QSplitter {
 public:
  ResultSplitter() : QSplitter(Qt::Horizontal) {}
  QSize minimumSizeHint() const override {
    return QSplitter::minimumSizeHint().expandedTo(QSize(0, RESULT_AREA_MIN_HEIGHT));
  }
};

// Lets go of rows or results on a pool thread when nothing else holds them: freeing tens of
// thousands of findings is work the GUI thread must not do.
template <typename T>
void release_in_background(std::shared_ptr<T> held) {
  // The caller has to move its own reference in. A count above 1 means somebody still uses the
  // data, so only this reference is dropped and the last holder frees it; a caller that passed a
  // copy and kept its own would always end up here.
  if (!held || held.use_count() > 1) return;
  QThreadPool::globalInstance()->start([held]() mutable { held.reset(); });
}

// Below this page width the detail panel goes under the table.
constexpr int SIDE_BY_SIDE_WIDTH = 860;
constexpr int DETAIL_LEAST_HEIGHT = 260;
constexpr int CANVAS_LEAST_WIDTH = 300;

QString current_local_time() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

// The filter keeps the two results that await a human decision as well as the outright failures,
// so the filtered list can be longer than the number of "不符合" rows.
bool is_noncompliant_row(const json::Value& row) {
  const std::string result = result_table::row_text(row, "检查结果");
  return result == "需人工复核" || result == "不符合" || result == "需人工确认";
}

// The sign is cut off the text instead of negating the number, because the smallest int64 has no
// positive counterpart. A comma goes before a digit when the digits from there to the end are a
// multiple of three: 1234567 has seven, so commas come before index 1 and index 4, giving
// "1,234,567". The test i > 0 keeps "123" from starting with a comma.
std::string group_thousands(std::int64_t value) {
  const bool negative = value < 0;
  std::string digits = std::to_string(value);
  if (negative) digits.erase(0, 1);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return negative ? "-" + out : out;
}


QString meta_line(const CardTexts& card) {
  return QStringLiteral("文件大小：") + card.size + QStringLiteral("     |     页数：") + card.pages +
         QStringLiteral("     |     字数：") + card.words + QStringLiteral("     |     检查时间：") + card.check_time;
}

// The limits are tested from the widest down, so a width of 800 takes the second set. Below 500
// the button widths grow again, since at full height apply_responsive_layout stacks the actions
// there and they no longer share one line.
ResponsiveMetrics responsive_metrics(int width) {
  if (width >= 1050) return {28, 20, 34, 24, 14, 124, 130, 122, 164};
  if (width >= 740) return {16, 14, 16, 18, 8, 106, 112, 106, 156};
  if (width >= 500) return {10, 10, 10, 12, 6, 96, 102, 98, 144};
  return {10, 10, 10, 12, 6, 112, 118, 110, 156};
}

// ---------------------------------------------------------------------------------------------
// Construction

DocumentCheckPage::DocumentCheckPage(DocumentCheckCallbacks callbacks, QSettings* settings, QWidget* parent)
    : QWidget(parent),
      callbacks_(std::move(callbacks)),
      settings_(settings),
      chooser_(open_file_dialog),
      progress_message_(QString::fromUtf8(WAITING_MESSAGE)),
      card_{QStringLiteral("尚未选择Word文档"), QStringLiteral("DOCX"), qs(NO_VALUE),
            qs(NO_VALUE),                     qs(NO_VALUE),           qs(NO_VALUE)} {
  // all_rows_ is dereferenced without a null test in apply_document and show_rows, so it has to
  // point to a list, if only an empty one, from here on. store_rows keeps that rule by replacing a
  // null list.
  all_rows_ = std::make_shared<const std::vector<json::Value>>();
  // One thread each: row builds run in the order they were started, and so do card reads. Two
  // pools keep a long row build from holding up the reading of a newly chosen document.
  row_builder_ = std::make_unique<QThreadPool>();
  row_builder_->setMaxThreadCount(1);
  card_reader_ = std::make_unique<QThreadPool>();
  card_reader_->setMaxThreadCount(1);
  // Single-shot, because it is started on demand: by record_check_result when a result arrives and
  // by show_live_rows when more came in during a build. Nothing ticks while no results are
  // outstanding.
  live_timer_ = new QTimer(this);
  live_timer_->setSingleShot(true);
  live_timer_->setInterval(LIVE_ROWS_INTERVAL_MS);
  connect(live_timer_, &QTimer::timeout, this, [this] { start_live_build(); });
  setStyleSheet(stylesheet());

  canvas_ = new QWidget;
  canvas_->setObjectName(QStringLiteral("checkCanvas"));
  canvas_->setAttribute(Qt::WA_StyledBackground);
  canvas_layout_ = new QVBoxLayout(canvas_);
  canvas_layout_->setContentsMargins(28, 20, 34, 24);
  canvas_layout_->setSpacing(10);
  canvas_layout_->addWidget(build_header());
  canvas_layout_->addWidget(build_document_card());
  canvas_layout_->addWidget(build_progress_row());
  // Only the result area has a stretch factor; it takes the height that the blocks of fixed height
  // above leave.
  canvas_layout_->addWidget(build_result_area(), 1);

  // A window smaller than what the page's blocks need scrolls the page instead of growing.
  // It scrolls vertically only: the responsive layout narrows and stacks the blocks instead.
  auto* scroll = new QScrollArea(this);
  scroll_ = scroll;
  scroll->setObjectName(QStringLiteral("checkPageScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With the horizontal scroll bar off, a page narrower than this cuts the canvas off at the right
  // instead of squeezing it further.
  canvas_->setMinimumWidth(CANVAS_LEAST_WIDTH);
  scroll->setWidget(canvas_);
  auto* page_layout = new QVBoxLayout(this);
  page_layout->setContentsMargins(0, 0, 0, 0);
  page_layout->addWidget(scroll);

  // From here to the end of the constructor the calls write to labels, table, paging and buttons,
  // so they have to follow the build functions above. Storing the empty list also sets the list
  // title, the empty detail and the state of the export buttons.
  restore_splitter();
  refresh_card();
  refresh_rule_label();
  store_rows(std::vector<json::Value>(), false);
  start_button_->setEnabled(false);
}

// A build still under way posts to the page; it ends before the page goes.
DocumentCheckPage::~DocumentCheckPage() {
  // Waiting covers queued jobs as well as the running one, so closing the page during a long read
  // or build blocks until it is through. An answer already posted but not yet delivered is
  // discarded with the page by Qt.
  card_reader_->waitForDone();
  row_builder_->waitForDone();
}

QWidget* DocumentCheckPage::build_header() {
  header_ = new QWidget;
  header_->setFixedHeight(64);
  header_layout_ = new QBoxLayout(QBoxLayout::LeftToRight, header_);
  header_layout_->setContentsMargins(0, 0, 0, 0);
  header_layout_->setSpacing(8);

  heading_ = new QWidget(header_);
  auto* heading_layout = new QVBoxLayout(heading_);
  heading_layout->setContentsMargins(0, 0, 0, 0);
  heading_layout->setSpacing(4);
  title_ = named_label(QStringLiteral("格式规范检查"), "pageTitle", heading_);
  subtitle_ = named_label(QStringLiteral("根据当前规则，检查 Word 文档是否符合要求"), "pageSubtitle", heading_);
  heading_layout->addWidget(title_);
  heading_layout->addWidget(subtitle_);

  actions_ = new QWidget(header_);
  actions_layout_ = new QVBoxLayout(actions_);
  actions_layout_->setContentsMargins(0, 4, 0, 0);
  actions_layout_->setSpacing(8);
  // The rows are made once and kept. All four buttons start in the first row, and
  // apply_responsive_layout deals them out again; with one button per row it uses indices 0 to 3,
  // so action_rows_ needs four entries.
  for (QHBoxLayout*& row : action_rows_) {
    row = new QHBoxLayout;
    row->setSpacing(14);
    actions_layout_->addLayout(row);
  }
  choose_button_ = action_button(QStringLiteral("选择文档"), "secondaryButton", "folder-open", "#17202E", actions_);
  start_button_ = action_button(QStringLiteral("开始检查"), "primaryButton", "play", "#FFFFFF", actions_);
  export_button_ = action_button(QStringLiteral("导出结果"), "secondaryButton", "download", "#17202E", actions_);
  export_marked_copy_button_ =
      action_button(QStringLiteral("导出问题标注副本"), "secondaryButton", "edit", "#17202E", actions_);
  for (QPushButton* button : {choose_button_, start_button_, export_button_, export_marked_copy_button_})
    action_rows_[0]->addWidget(button);

  // Each disabled action says why.
  const auto exporting = QStringLiteral("正在导出，完成或取消后可用");
  // The reasons are functions because they depend on the state of the page at the time: a button
  // can stay off while its reason changes. The text is captured by value, as the local is gone by
  // then.
  plain_text::explain_when_disabled(choose_button_, [this, exporting] {
    return exporting_button_ ? exporting : QStringLiteral("检查进行中，完成或取消后可更换文档");
  });
  plain_text::explain_when_disabled(start_button_, [this, exporting] {
    if (exporting_button_) return exporting;
    // During a run this button serves as the cancel button and is enabled. If it is off while
    // running_ holds, and no export is on, show_stopping has switched it off.
    if (running_) return QStringLiteral("正在取消检查，请稍候");
    return QStringLiteral("请先选择Word文档");
  });
  for (QPushButton* button : {export_button_, export_marked_copy_button_}) {
    plain_text::explain_when_disabled(button, [this, exporting] {
      // The tests go from the most pressing reason to the least: an export, then a run, then a
      // filter that may have left the list empty, and last the case that there are no results yet.
      if (exporting_button_) return exporting;
      if (running_) return QStringLiteral("检查进行中，完成后可导出");
      if (filter_on_) return QStringLiteral("当前列表没有检查结果，关闭筛选后可导出");
      return QStringLiteral("完成检查后可导出");
    });
  }

  connect(choose_button_, &QPushButton::clicked, this, [this] { choose_document(); });
  connect(start_button_, &QPushButton::clicked, this, [this] { on_start_clicked(); });
  // The click goes to the same callback during an export, when begin_export has turned the button
  // into "取消导出". The owner therefore has to tell from its own state whether to start or to cancel.
  connect(export_button_, &QPushButton::clicked, this, [this] {
    if (callbacks_.on_export) callbacks_.on_export();
  });
  connect(export_marked_copy_button_, &QPushButton::clicked, this, [this] {
    if (callbacks_.on_export_marked_copy) callbacks_.on_export_marked_copy();
  });

  header_layout_->addWidget(heading_, 0, Qt::AlignTop | Qt::AlignLeft);
  header_layout_->addStretch(1);
  header_layout_->addWidget(actions_, 0, Qt::AlignTop | Qt::AlignRight);
  return header_;
}

QFrame* DocumentCheckPage::build_document_card() {
  card_frame_ = new QFrame;
  card_frame_->setObjectName(QStringLiteral("checkCard"));
  card_frame_->setFixedHeight(FILE_CARD_HEIGHT);
  card_layout_ = new QHBoxLayout(card_frame_);
  card_layout_->setContentsMargins(12, 6, 12, 6);
  card_layout_->setSpacing(12);

  icon_box_ = new QFrame(card_frame_);
  icon_box_->setObjectName(QStringLiteral("documentIconBox"));
  icon_box_->setFixedSize(32, 32);
  auto* icon_layout = new QHBoxLayout(icon_box_);
  icon_layout->setContentsMargins(0, 0, 0, 0);
  auto* icon = new QLabel(icon_box_);
  icon->setPixmap(icons::icon(QStringLiteral("file-lines"), QLatin1String(theme::COLORS.at("primary"))).pixmap(25, 25));
  icon->setFixedSize(25, 25);
  icon_layout->addWidget(icon, 0, Qt::AlignCenter);

  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(6);
  auto* first_line = new QHBoxLayout;
  first_line->setSpacing(10);
  file_name_label_ = named_label(QString(), "fileName", card_frame_);
  file_name_label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // A long name is cut off by the card rather than widening the page.
  file_name_label_->setMinimumWidth(1);
  file_type_badge_ = named_label(QString(), "fileTypeBadge", card_frame_);
  active_rule_label_ = named_label(QString(), "activeRuleLabel", card_frame_);
  first_line->addWidget(file_name_label_, 0);
  first_line->addWidget(file_type_badge_, 0);
  first_line->addStretch(1);
  first_line->addWidget(active_rule_label_, 0);
  file_meta_label_ = named_label(QString(), "fileMeta", card_frame_);
  file_meta_label_->setMinimumWidth(1);
  // What the last run could not do for this document (its pages), while it holds.
  page_problem_label_ = named_label(QString(), "cardPageProblem", card_frame_);
  page_problem_label_->setMinimumWidth(1);
  page_problem_label_->setWordWrap(true);
  page_problem_label_->hide();
  texts->addStretch(1);
  texts->addLayout(first_line);
  texts->addWidget(file_meta_label_);
  texts->addWidget(page_problem_label_);
  texts->addStretch(1);

  card_layout_->addWidget(icon_box_, 0, Qt::AlignVCenter);
  card_layout_->addLayout(texts, 1);
  return card_frame_;
}

QFrame* DocumentCheckPage::build_progress_row() {
  auto* row = new QFrame;
  summary_bar_ = row;
  row->setObjectName(QStringLiteral("summaryBar"));
  row->setFixedHeight(SUMMARY_CARD_HEIGHT);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(14, 0, 14, 0);
  layout->setSpacing(12);
  progress_message_label_ = named_label(progress_message_, "checkProgressMessage", row);
  progress_message_label_->setMinimumWidth(150);
  progress_bar_ = new QProgressBar(row);
  progress_bar_->setObjectName(QStringLiteral("inlineCheckProgressBar"));
  progress_bar_->setRange(0, 100);
  progress_bar_->setValue(0);
  progress_bar_->setTextVisible(false);
  progress_bar_->setFixedHeight(12);
  // The bar takes the room the message leaves (the layout stage's message, with its times, is
  // long), down to a short bar at the window's minimum width.
  progress_bar_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  progress_bar_->setMinimumWidth(32);
  progress_percent_label_ = named_label(QStringLiteral("0%"), "checkProgressPercent", row);
  // A fixed width keeps the bar from changing its length when the text grows from "0%" to "100%".
  progress_percent_label_->setFixedWidth(48);
  progress_percent_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(progress_message_label_);
  layout->addWidget(progress_bar_, 1);
  layout->addWidget(progress_percent_label_);
  return row;
}

QSplitter* DocumentCheckPage::build_result_area() {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("checkResultCard"));
  auto* card_layout = new QVBoxLayout(card);
  card_layout->setContentsMargins(0, 0, 0, 0);
  card_layout->setSpacing(0);

  auto* header = new QWidget(card);
  result_header_ = header;
  header->setFixedHeight(RESULT_HEADER_HEIGHT);
  auto* header_layout = new QHBoxLayout(header);
  header_layout->setContentsMargins(18, 0, 16, 0);
  section_title_ = named_label(QString(), "checkSectionTitle", header);
  filter_button_ = new QPushButton(QStringLiteral("仅看不符合项"), header);
  filter_button_->setObjectName(QStringLiteral("filterButton"));
  filter_button_->setIcon(icons::icon(QStringLiteral("filter"), QStringLiteral("#60708A")));
  filter_button_->setIconSize(QSize(14, 14));
  filter_button_->setFixedSize(148, 36);
  filter_button_->setCursor(Qt::PointingHandCursor);
  connect(filter_button_, &QPushButton::clicked, this, [this] { toggle_noncompliant_filter(); });
  header_layout->addWidget(section_title_);
  header_layout->addStretch(1);
  header_layout->addWidget(filter_button_);

  table_ = new result_table::ResultTable({}, card);
  detail_ = new result_table::DetailPanel;
  // Made after table and detail panel because it works on both; its bar with the page buttons is
  // then placed under the table.
  paging_ = new result_table::ResultPaging(table_, detail_, this);
  card_layout->addWidget(header);
  card_layout->addWidget(table_, 1);
  card_layout->addWidget(paging_->pagination_bar());

  splitter_ = new ResultSplitter;
  splitter_->setObjectName(QStringLiteral("checkResultSplitter"));
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(card);
  splitter_->addWidget(detail_);
  // The same 7 to 3 proportion as the 700 and 300 that restore_splitter sets when nothing is
  // stored.
  splitter_->setStretchFactor(0, 7);
  splitter_->setStretchFactor(1, 3);
  return splitter_;
}

void DocumentCheckPage::restore_splitter() {
  const QByteArray stored = settings_ ? settings_->value(QLatin1String(SPLITTER_SETTINGS_KEY)).toByteArray() : QByteArray();
  if (!stored.isEmpty()) {
    // A value that cannot be restored leaves the splitter to its stretch factors.
    splitter_->restoreState(stored);
  } else {
    splitter_->setSizes({700, 300});
  }
  // The saved state includes the orientation, which is vertical if it was saved on a narrow page.
  // It is set back here, and apply_responsive_layout then chooses by the actual width.
  splitter_->setOrientation(Qt::Horizontal);
  // Without settings the division is neither restored nor saved. With them, each move of the
  // handle writes the state, so the settings object has to outlive the splitter.
  if (settings_) {
    connect(splitter_, &QSplitter::splitterMoved, this,
            [this] { settings_->setValue(QLatin1String(SPLITTER_SETTINGS_KEY), splitter_->saveState()); });
  }
}

// ---------------------------------------------------------------------------------------------
// The document

check_service::DocumentInfo DocumentCheckPage::set_document(const fs::path& path) {
  // Reads on the calling thread and hands a failure to the caller, whereas choose_document reads
  // on a worker and shows a dialog.
  check_service::DocumentInfo info = check_service::read_document_info(path);  // raises before any change
  apply_document(info);
  return info;
}

void DocumentCheckPage::apply_document(const check_service::DocumentInfo& info) {
  // A card still being read for an earlier choice no longer counts.
  ++card_request_;
  reading_document_ = false;
  // Has to be worked out before selected_path_ is replaced below. The paths are compared as
  // written, so the same file reached by another spelling counts as another document and clears
  // the rows.
  const bool another = !selected_path_ || info.path() != *selected_path_;
  filter_on_ = false;
  if (!all_rows_->empty() && another) {
    all_rows_ = std::make_shared<const std::vector<json::Value>>();
    showing_stored_rows_ = false;
  }
  // Another document has not been checked: the progress row waits again.
  if (another && !running_) update_check_progress(0, QString::fromUtf8(WAITING_MESSAGE));
  // Stored rows kept on show still need not stem from this document: no thumbnails for them.
  if (!showing_stored_rows_) detail_->set_preview_source(info.path());
  // Comes after the filter is off and the rows are settled, so it shows either the empty list of a
  // new document or the full list kept for the same one.
  show_rows(false);
  selected_path_ = info.path();
  document_info_ = info;

  card_.name = QString::fromStdString(info.name());
  card_.type = QFileInfo(card_.name).suffix().toUpper();
  card_.size = QString::fromStdString(info.size_text());
  card_.pages = info.pages() ? QString::number(*info.pages()) : QStringLiteral("未读取");
  card_.words = QString::fromStdString(group_thousands(info.word_count()));
  card_.check_time = QStringLiteral("尚未检查");
  // card_ now describes the selected document itself. If the flag stayed set, begin_check would
  // put the older selected_card_ back over it.
  stored_card_shown_ = false;
  refresh_card();
  // A page problem belongs to the last run of the earlier document; choosing the same document
  // again keeps it on the card.
  if (another) set_page_problem(QString());

  choose_button_->setText(QStringLiteral("重新选择文档"));
  start_button_->setEnabled(true);
  // The longer text of the choose button changes the width the action row needs, so the layout is
  // worked out afresh.
  apply_responsive_layout();
}

void DocumentCheckPage::choose_document() {
  const std::optional<fs::path> chosen = chooser_ ? chooser_(window()) : std::nullopt;
  if (!chosen) return;
  // Opening the package can take longer than a frame: the card is read on a worker.
  const int request = ++card_request_;
  reading_document_ = true;
  // Until the new card is read the earlier document is still the selected one, and a click on
  // start would check that one.
  start_button_->setEnabled(false);
  // The worker uses only the values it captured. Everything that touches widgets or members waits
  // for the queued call, which runs in the page's thread.
  card_reader_->start([this, request, path = *chosen] {
    std::optional<check_service::DocumentInfo> info;
    QString refusal;
    try {
      info = check_service::read_document_info(path);
    } catch (const errors::Error& error) {
      // An errors::Error brings a message that can be shown to the user; any other exception is
      // replaced by the fixed text.
      refusal = QString::fromStdString(error.message());
    } catch (const std::exception&) {
      refusal = QString::fromUtf8(CHOOSE_DOCX_MESSAGE);
    }
    QMetaObject::invokeMethod(
        this,
        [this, request, info = std::move(info), refusal] {
          // If the user chooses A as request 1 and then B as request 2, the answer for A finds 2
          // in card_request_ and is dropped. apply_document raises the counter too, so a
          // set_document call in between has the same effect.
          if (request != card_request_) return;  // a later choice or selection took over
          reading_document_ = false;
          if (info) {
            apply_document(*info);
          } else {
            // A refused file does not replace the selection: the earlier document stays, and start
            // comes back only if there was one.
            start_button_->setEnabled(selected_path_.has_value());
            report_refused_document(refusal);
          }
        },
        Qt::QueuedConnection);
  });
}

void DocumentCheckPage::report_refused_document(const QString& message) {
  const std::string text = message.toStdString();
  QString shown = message;
  // Exactly 120 characters are shown whole; from 121 on the first 120 are kept and an ellipsis
  // marks the cut.
  if (tessaly::text::length(text) > MAX_REFUSAL_LENGTH)
    shown = QString::fromStdString(tessaly::text::left(text, MAX_REFUSAL_LENGTH)) + QStringLiteral("…");
  // reset hands back the new dialog and schedules the previous one for deletion, so repeated
  // refusals do not pile up dialogs. open() returns at once, and nothing here waits for the
  // answer.
  auto* dialog = document_error_dialog_.reset(new dialogs::UnifiedDialog(
      QStringLiteral("无法读取文档"), QStringLiteral("circle-xmark"), QStringLiteral("#EF4444"),
      QStringLiteral("#FFF0F0"), QSize(440, 280), window()));
  dialog->add_message(shown);
  dialog->add_actions({{QStringLiteral("确定"), QStringLiteral("primary")}});
  dialog->open();
}

void DocumentCheckPage::set_active_rule_name(const QString& name) {
  // A name of nothing but white space counts as no name and gets the default, so the label does
  // not end after its colon.
  const std::string stripped = tessaly::text::strip(name.toStdString());
  active_rule_name_ = stripped.empty() ? QString::fromUtf8(DEFAULT_RULE_NAME) : QString::fromStdString(stripped);
  refresh_rule_label();
}

void DocumentCheckPage::refresh_card() {
  plain_text::set_plain_text(file_name_label_, card_.name);
  // The label may be cut off by the card, so the full name is also given as a tooltip.
  plain_text::set_plain_tooltip(file_name_label_, card_.name);
  plain_text::set_plain_text(file_type_badge_, card_.type);
  plain_text::set_plain_text(file_meta_label_, meta_line(card_));
}

void DocumentCheckPage::refresh_rule_label() {
  plain_text::set_plain_text(active_rule_label_, QStringLiteral("当前规则：") + active_rule_name_);
}

void DocumentCheckPage::set_card_check_time(const QString& text) {
  card_.check_time = text;
  refresh_card();
}

// ---------------------------------------------------------------------------------------------
// The course of a check

void DocumentCheckPage::on_start_clicked() {
  // One button starts and cancels, and running_ decides which. The page does not change its own
  // state here: running_ turns true only when the owner answers with begin_check, and false only
  // through finish_check, cancel_check or fail_check.
  if (exporting_button_) return;
  if (running_) {
    if (callbacks_.on_cancel_check) callbacks_.on_cancel_check();
    return;
  }
  if (selected_path_ && callbacks_.on_start_check) callbacks_.on_start_check(*selected_path_);
}

// Puts the page into the running state and empties everything the last run or a stored record
// left. running_ is set first because store_rows below ends in a decision on the export buttons
// that depends on it.
void DocumentCheckPage::begin_check() {
  running_ = true;
  // The run is of the selected document: its own card comes back.
  if (stored_card_shown_) {
    card_ = selected_card_;
    stored_card_shown_ = false;
  }
  release_in_background(
      std::make_shared<std::vector<std::shared_ptr<const models::CheckResult>>>(std::move(live_results_)));
  // A vector that was moved from may hold anything as far as the language goes, so it is cleared
  // explicitly before new results are added.
  live_results_.clear();
  // A build of the earlier run may still be under way; its rows will carry the old number and be
  // dropped. live_build_running_ is left alone on purpose: that build still reports back, clears
  // the flag and then starts the timer for the new run.
  ++live_generation_;
  shown_live_count_ = 0;
  live_timer_->stop();
  filter_on_ = false;
  showing_stored_rows_ = false;
  detail_->set_preview_source(selected_path_);
  store_rows(std::vector<json::Value>(), false);
  choose_button_->setEnabled(false);
  start_button_->setText(QStringLiteral("取消检查"));
  // The button stops the run now: no "play" arrow on it.
  start_button_->setIcon(icons::icon(QStringLiteral("stop"), QStringLiteral("#FFFFFF")));
  start_button_->setEnabled(true);
  set_exports_enabled(false);
  set_card_check_time(QStringLiteral("检查中"));
  set_page_problem(QString());
  update_check_progress(0, QStringLiteral("正在准备检查…"));
}

void DocumentCheckPage::update_check_progress(int percent, const QString& message) {
  // Values outside the range are cut to it, so -5 shows as 0% and 130 as 100%. Percent and message
  // are also kept in members, because an export borrows the same bar and end_export has to bring
  // them back.
  progress_percent_ = std::clamp(percent, 0, 100);
  progress_message_ = message.isEmpty() ? QStringLiteral("正在检查") : message;
  progress_bar_->setValue(progress_percent_);
  progress_percent_label_->setText(QString::number(progress_percent_) + QLatin1Char('%'));
  plain_text::set_plain_text(progress_message_label_, progress_message_);
  refresh_rule_label();
}

// Only stores the pointer and makes sure a build will follow. Results that arrive while the timer
// runs join the same build, and those that arrive during a build are picked up by show_live_rows,
// so a flood of results does not cause a build for each. A null result is ignored.
void DocumentCheckPage::record_check_result(std::shared_ptr<const models::CheckResult> result) {
  if (!result) return;
  live_results_.push_back(std::move(result));
  if (!live_build_running_ && !live_timer_->isActive()) live_timer_->start();
}

// Copies the result, so the caller may change or destroy its own afterwards.
void DocumentCheckPage::record_check_result(const models::CheckResult& result) {
  record_check_result(std::make_shared<const models::CheckResult>(result));
}

// Builds the rows of all results received so far, not only the new ones, as the finished list
// replaces the one on show. Does nothing if a build is under way or all results are already shown.
void DocumentCheckPage::start_live_build() {
  if (live_build_running_ || shown_live_count_ >= live_results_.size()) return;
  live_build_running_ = true;
  // The worker sees the results received until now; later ones wait for the next build.
  auto snapshot = std::make_shared<const std::vector<std::shared_ptr<const models::CheckResult>>>(live_results_);
  // The snapshot copies pointers, not results: the worker keeps the results alive and its list
  // stays fixed while the page's thread appends to live_results_. The generation is noted so that
  // show_live_rows can tell which run the rows belong to.
  const int generation = live_generation_;
  row_builder_->start([this, snapshot, generation] {
    std::vector<const models::CheckResult*> results;
    results.reserve(snapshot->size());
    for (const auto& result : *snapshot) results.push_back(result.get());
    std::vector<json::Value> rows = check_service::build_ui_rows_of(results);
    QMetaObject::invokeMethod(
        this,
        [this, generation, rows = std::move(rows), count = snapshot->size()]() mutable {
          show_live_rows(generation, std::move(rows), count);
        },
        Qt::QueuedConnection);
  });
}

void DocumentCheckPage::show_live_rows(int generation, std::vector<json::Value> rows, std::size_t result_count) {
  // Cleared before anything else and for outdated builds too; if it stayed set, no later build
  // would ever start.
  live_build_running_ = false;
  // Rows of an earlier run, or of a run whose final rows are on show, are dropped.
  const bool current = generation == live_generation_;
  if (current) {
    shown_live_count_ = result_count;
    store_rows(std::move(rows), false);
  } else {
    // Rows that came too late (a long run's are hundreds of thousands) are freed off this thread.
    release_in_background(std::make_shared<std::vector<json::Value>>(std::move(rows)));
  }
  // Catches up on results that came in during the build. The test for running_ covers an outdated
  // build: if run 2 has received 5 results while run 1's build was ending, record_check_result did
  // not start the timer for them, and 0 shown of 5 starts it here. After a finished run the
  // generation differs and running_ is false, so nothing follows.
  if ((current || running_) && shown_live_count_ < live_results_.size() && !live_timer_->isActive()) live_timer_->start();
}

// Brings every received result on show before returning. It waits for the worker, delivers the
// call the worker posted, and then builds on the calling thread whatever that did not cover: with
// 10 results received and 7 in the last build, all 10 are built again. It has to run in the page's
// thread, as posted events can only be sent there.
void DocumentCheckPage::flush_live_rows() {
  live_timer_->stop();
  row_builder_->waitForDone();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  // The call delivered just now may have started the timer again for the remaining results, which
  // are handled right below.
  live_timer_->stop();
  if (shown_live_count_ >= live_results_.size()) return;
  std::vector<const models::CheckResult*> results;
  results.reserve(live_results_.size());
  for (const auto& result : live_results_) results.push_back(result.get());
  shown_live_count_ = live_results_.size();
  store_rows(check_service::build_ui_rows_of(results), false);
}

void DocumentCheckPage::finish_check(const std::vector<json::Value>& rows, const QString& page_problem,
                                     const QString& laid_out_pages) {
  finish_check(std::make_shared<const std::vector<json::Value>>(rows), page_problem, laid_out_pages);
}

// An empty text clears the notice. The layout is worked out afresh because the card's fixed height
// has to make room for the notice or give it back.
void DocumentCheckPage::set_page_problem(const QString& problem) {
  page_problem_ = problem;
  plain_text::set_plain_text(page_problem_label_,
                             problem.isEmpty() ? QString()
                                               : QStringLiteral("未能排版定位页码：") + problem +
                                                     QStringLiteral("。检查结果中的问题没有页码。"));
  page_problem_label_->setVisible(!problem.isEmpty());
  apply_responsive_layout();
}

void DocumentCheckPage::finish_check(std::shared_ptr<const std::vector<json::Value>> rows, const QString& page_problem,
                                     const QString& laid_out_pages) {
  // The final rows replace the live ones; a live build still under way is dropped.
  ++live_generation_;
  live_timer_->stop();
  // The run laid the pages out: the card gives its count (with the saved one where they differ).
  if (!laid_out_pages.isEmpty()) {
    card_.pages = laid_out_pages;
    refresh_card();
  }
  // Passing true stamps the card with the present time. The filter and the selected position stay
  // as the user left them, since show_rows carries both over; running_ is still true here, so the
  // export buttons wait for restore_buttons at the end.
  store_rows(std::move(rows), true);
  running_ = false;
  // A run whose findings could not be put on pages is complete, but says what it could not do.
  set_page_problem(page_problem);
  update_check_progress(100, page_problem.isEmpty() ? QStringLiteral("检查完成")
                                                    : QStringLiteral("检查完成，但未能定位页码（") + page_problem +
                                                          QStringLiteral("）"));
  restore_buttons();
}

void DocumentCheckPage::cancel_check() { leave_running(QStringLiteral("检查已取消"), QStringLiteral("已取消，未完成")); }

void DocumentCheckPage::fail_check() { leave_running(QStringLiteral("检查未完成"), QStringLiteral("未完成")); }

// Shared end of cancelled and failed runs. Unlike finish_check it leaves live_generation_ alone,
// so a build under way still counts as current and its rows are shown. The percentage stays where
// the run stopped.
void DocumentCheckPage::leave_running(const QString& message, const QString& card_time) {
  running_ = false;
  // The rows of results received but not yet shown still come (the run's rows stay on show).
  live_timer_->stop();
  // Starts at once instead of waiting for the timer. If a build is already running this returns,
  // and show_live_rows sees to the remaining results.
  start_live_build();
  progress_message_ = message;
  plain_text::set_plain_text(progress_message_label_, message);
  // The rows on show are of this unfinished run, not of the run before: the card says so.
  set_card_check_time(card_time);
  restore_buttons();
}

// An intermediate state: running_ stays true until the owner reports the end through cancel_check,
// or through finish_check if the run was done first. Only the label is changed, since whichever
// call ends the run sets progress_message_ anew.
void DocumentCheckPage::show_stopping() {
  if (!running_) return;
  plain_text::set_plain_text(progress_message_label_, QStringLiteral("正在取消检查，请稍候…"));
  start_button_->setText(QStringLiteral("正在取消…"));
  start_button_->setEnabled(false);
  apply_responsive_layout();
}

// Turns the pressed export button into a cancel button and switches the others off. A second
// export, or a button that is not one of the two, is ignored, so exporting_button_text_ cannot be
// overwritten by the text of a button already changed.
void DocumentCheckPage::begin_export(QPushButton* button) {
  if (exporting_button_ || (button != export_button_ && button != export_marked_copy_button_)) return;
  exporting_button_ = button;
  exporting_button_text_ = button->text();
  for (QPushButton* other : {choose_button_, start_button_, export_button_, export_marked_copy_button_}) other->setEnabled(false);
  button->setText(QStringLiteral("取消导出"));
  button->setEnabled(true);
  // Has to follow the enabling above, because update_export_progress ignores reports while the
  // export's button is disabled.
  update_export_progress(0, button == export_button_ ? QStringLiteral("正在生成检查报告…") : QStringLiteral("正在导出问题标注副本…"));
  apply_responsive_layout();
}

void DocumentCheckPage::update_export_progress(int percent, const QString& message) {
  // A report still queued when the user cancelled leaves the stopping state standing (the button
  // is disabled only while the export stops).
  if (!exporting_button_ || !exporting_button_->isEnabled()) return;
  // Goes to the widgets alone and leaves progress_percent_ and progress_message_ untouched;
  // end_export needs them to show the check's state again.
  const int shown = std::clamp(percent, 0, 100);
  progress_bar_->setValue(shown);
  progress_percent_label_->setText(QString::number(shown) + QLatin1Char('%'));
  plain_text::set_plain_text(progress_message_label_, message);
}

void DocumentCheckPage::show_export_cancelling() {
  if (!exporting_button_) return;
  plain_text::set_plain_text(progress_message_label_, QStringLiteral("正在取消导出，请稍候…"));
  exporting_button_->setText(QStringLiteral("正在取消…"));
  // Being disabled also serves as the mark of the stopping state that update_export_progress
  // tests.
  exporting_button_->setEnabled(false);
  apply_responsive_layout();
}

void DocumentCheckPage::end_export() {
  if (!exporting_button_) return;
  exporting_button_->setText(exporting_button_text_);
  // Cleared before the buttons are set below: set_exports_enabled leaves both export buttons alone
  // as long as an export is noted.
  exporting_button_ = nullptr;
  // The row shows what the check left.
  progress_bar_->setValue(progress_percent_);
  progress_percent_label_->setText(QString::number(progress_percent_) + QLatin1Char('%'));
  plain_text::set_plain_text(progress_message_label_, progress_message_);
  // A run is still going on, so the start button is its cancel button and gets enabled; document
  // choice and exports stay off until the run ends.
  if (running_) {
    choose_button_->setEnabled(false);
    start_button_->setEnabled(true);
    set_exports_enabled(false);
  } else {
    restore_buttons();
  }
}

void DocumentCheckPage::restore_buttons() {
  choose_button_->setEnabled(true);
  start_button_->setText(QStringLiteral("开始检查"));
  start_button_->setIcon(icons::icon(QStringLiteral("play"), QStringLiteral("#FFFFFF")));
  start_button_->setEnabled(selected_path_.has_value());
  // rows() are the rows the paging holds, after the filter. A filter that leaves nothing therefore
  // switches the exports off, even if the full list has rows.
  set_exports_enabled(!rows().empty());
  apply_responsive_layout();
}

void DocumentCheckPage::set_exports_enabled(bool enabled) {
  if (!exporting_button_) {  // the export decides until it ends
    export_button_->setEnabled(enabled);
    export_marked_copy_button_->setEnabled(enabled);
  }
  // What keeps a button off may have changed while it stayed off.
  for (QPushButton* button : {choose_button_, start_button_, export_button_, export_marked_copy_button_})
    plain_text::refresh_disabled_reason(button);
}

// ---------------------------------------------------------------------------------------------
// Rows

const std::vector<json::Value>& DocumentCheckPage::rows() const { return paging_->rows(); }

std::size_t DocumentCheckPage::live_result_count() const { return live_results_.size(); }

// Raising the generation keeps a live build that is still under way from replacing these rows. The
// preview source is cleared because the rows may stem from another document than the selected one,
// and showing_stored_rows_ makes apply_document respect that.
void DocumentCheckPage::set_check_results(const std::vector<json::Value>& rows, bool completed) {
  ++live_generation_;
  live_timer_->stop();
  showing_stored_rows_ = true;
  detail_->set_preview_source(std::nullopt);
  store_rows(rows, completed);
}

void DocumentCheckPage::show_stored_results(const std::vector<json::Value>& rows, const QString& document_name,
                                            const QString& check_time) {
  // Another record opens at its own start: first page, first row, every row shown.
  filter_on_ = false;
  {
    // With no current cell show_rows finds no position to carry over and selects the first row.
    // Signals are blocked because the table still holds the rows of the earlier list, and the
    // deselection should not be acted on.
    const QSignalBlocker blocker(table_);
    table_->setCurrentCell(-1, -1);
  }
  // Without a noted row and without a filter show_rows keeps the current page, so the new record
  // would open on the page of the one before.
  paging_->set_current_page(1);
  set_check_results(rows, false);
  // Saved only when the first record is opened. On a second one card_ already describes the first
  // record, and saving it would lose the facts of the selected document that begin_check brings
  // back.
  if (!stored_card_shown_) selected_card_ = card_;
  stored_card_shown_ = true;
  card_.name = document_name;
  card_.type = QFileInfo(document_name).suffix().toUpper();
  // A record name without an extension gives an empty suffix, which would leave an empty badge.
  if (card_.type.isEmpty()) card_.type = QStringLiteral("DOCX");
  card_.size = qs(NO_VALUE);
  card_.pages = qs(NO_VALUE);
  card_.words = qs(NO_VALUE);
  card_.check_time = check_time;
  refresh_card();
  set_page_problem(QString());
}

void DocumentCheckPage::toggle_noncompliant_filter() {
  filter_on_ = !filter_on_;
  show_rows(false);
}

void DocumentCheckPage::store_rows(std::vector<json::Value> rows, bool completed) {
  store_rows(std::make_shared<const std::vector<json::Value>>(std::move(rows)), completed);
}

// The old list is held in a local until show_rows has given the new one to the paging. Released
// any earlier it would still be shared, and release_in_background does nothing for a shared list.
// A null list becomes an empty one.
void DocumentCheckPage::store_rows(std::shared_ptr<const std::vector<json::Value>> rows, bool completed) {
  std::shared_ptr<const std::vector<json::Value>> replaced = std::move(all_rows_);
  all_rows_ = rows ? std::move(rows) : std::make_shared<const std::vector<json::Value>>();
  show_rows(completed);
  // The paging and the detail now hold the new rows only.
  release_in_background(std::move(replaced));
}

// Rebuilds the shown list from all_rows_ and filter_on_ and tries to keep the selection. The
// selection is followed by position, not by content: when live rows are replaced by a longer list,
// the row at the same place is selected. The steps are to note the old position, filter, hand over
// the rows, choose the page and then select.
void DocumentCheckPage::show_rows(bool completed) {
  using result_table::RESULT_PAGE_SIZE;
  // Read before the paging gets its new rows, as afterwards the table no longer tells what was
  // selected. With 50 rows a page, row 4 of page 3 would be position 2 * 50 + 4 = 104, counted
  // from 0; without a selection the position is -1.
  const int current_table_row = table_->currentRow();
  const int noted_shown =
      current_table_row >= 0 ? (paging_->current_page() - 1) * RESULT_PAGE_SIZE + current_table_row : -1;
  // The selected row's place in the whole list, whichever list was shown.
  long long noted_all = noted_shown;
  // A non-empty shown_positions_ means the list on show so far was filtered. If it holds 2, 5 and
  // 9, the second filtered row is row 5 of the whole list.
  if (noted_shown >= 0 && !shown_positions_.empty())
    noted_all = static_cast<std::size_t>(noted_shown) < shown_positions_.size()
                    ? static_cast<long long>(shown_positions_[static_cast<std::size_t>(noted_shown)])
                    : -1;

  // Unfiltered, the page and its paging share one list.
  std::shared_ptr<const std::vector<json::Value>> shown = all_rows_;
  int noted = static_cast<int>(noted_all);
  shown_positions_.clear();
  if (filter_on_) {
    std::vector<json::Value> kept;
    // Now counts within the filtered list. With rows 2, 5 and 9 kept and row 5 selected, it
    // becomes 1; if the selected row does not pass the filter it stays -1, and the first row of
    // the first page is selected instead.
    noted = -1;
    for (std::size_t i = 0; i < all_rows_->size(); ++i) {
      if (!is_noncompliant_row((*all_rows_)[i])) continue;
      if (static_cast<long long>(i) == noted_all) noted = static_cast<int>(kept.size());
      kept.push_back((*all_rows_)[i]);
      shown_positions_.push_back(i);
    }
    shown = std::make_shared<const std::vector<json::Value>>(std::move(kept));
  }
  // Taken before the list is moved away in the next line.
  const int count = static_cast<int>(shown->size());
  paging_->set_rows(std::move(shown));
  // The page of the row that stays selected, else the first page of a new filter.
  if (noted >= 0) {
    paging_->set_current_page(noted / RESULT_PAGE_SIZE + 1);
  } else {
    paging_->set_current_page(filter_on_ ? 1 : paging_->current_page());
  }
  paging_->show_current_page();
  plain_text::set_plain_text(section_title_, QStringLiteral("检查结果列表  （共 %1 条）").arg(count));

  if (completed) set_card_check_time(current_local_time());

  if (count > 0) {
    const int first = (paging_->current_page() - 1) * RESULT_PAGE_SIZE;
    // A noted position can lie past the end when the new list is shorter, or off the page the
    // paging is on. Row 0 of the page is selected then, so the detail panel shows a row whenever
    // there is one.
    const bool on_page = noted >= first && noted < std::min(count, first + RESULT_PAGE_SIZE);
    paging_->select_result_row(on_page ? noted - first : 0);
  } else {
    paging_->empty_detail();
  }
  set_exports_enabled(count > 0 && !running_);
  // The button names what the next click will do, not the present state.
  filter_button_->setText(filter_on_ ? QStringLiteral("查看全部结果") : QStringLiteral("仅看不符合项"));
}

// ---------------------------------------------------------------------------------------------
// Responsive layout

void DocumentCheckPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  apply_responsive_layout();
}

void DocumentCheckPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  apply_responsive_layout();
}

// Works everything out from the page's size and the present texts, so it may be called at any time
// and has to be called after each change of a button text or of the page problem. The order
// matters: button widths decide the rows of actions, those the header's height, and the canvas
// margins the width left for the card's texts.
void DocumentCheckPage::apply_responsive_layout() {
  const int w = width();
  const ResponsiveMetrics m = responsive_metrics(w);
  const bool low = height() < LOW_PAGE_HEIGHT;
  canvas_layout_->setContentsMargins(m.canvas_left, m.canvas_top, m.canvas_right, m.canvas_bottom);
  canvas_layout_->setSpacing(low ? 6 : 10);

  const std::array<std::pair<QPushButton*, int>, 4> buttons{{{choose_button_, m.choose_width},
                                                            {start_button_, m.start_width},
                                                            {export_button_, m.export_width},
                                                            {export_marked_copy_button_, m.marked_copy_width}}};
  if (low != low_) {
    // The low buttons' sheet (lower, with less padding) follows the property.
    low_ = low;
    for (const auto& [button, table_width] : buttons) {
      button->setProperty("lowHeight", low);
      // Qt does not match style sheet rules again when a dynamic property changes; taking the
      // style off and putting it on makes the lowHeight selector count.
      button->style()->unpolish(button);
      button->style()->polish(button);
    }
  }
  subtitle_->setVisible(!low);
  // Low buttons are as wide as their text and icon need: the width table is for full height.
  int required = 3 * m.action_spacing;
  for (const auto& [button, table_width] : buttons) {
    // Before polishing, the font may not yet be the one from the style sheet, and the text would
    // be measured with the wrong one.
    button->ensurePolished();
    const int text_width =
        button->fontMetrics().horizontalAdvance(button->text()) + button->iconSize().width() + (low ? 40 : 58);
    const int width = low ? text_width : std::max(table_width, text_width);
    button->setFixedWidth(width);
    // Together with the three gaps counted above this is the width of all four buttons in one
    // line. In the widest set, if no text needs more than its table width, it is 42 + 124 + 130 +
    // 122 + 164 = 582.
    required += width;
  }

  // Side by side where the buttons fit the page's width, else two a row where two fit, else one
  // above the other. On a low page they stand beside the title where two of them fit there.
  // A low page scrolls: its vertical scroll bar takes its width from the canvas.
  const int bar = low ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
  const int room = w - bar - m.canvas_left - m.canvas_right;
  // Two a row always means the first two and the last two buttons; the wider pair, with one gap,
  // decides whether that fits.
  const int pair_width = std::max(buttons[0].first->width() + buttons[1].first->width(),
                                  buttons[2].first->width() + buttons[3].first->width()) + m.action_spacing;
  title_->ensurePolished();
  const int title_width = title_->fontMetrics().horizontalAdvance(title_->text());
  const int beside_room = room - title_width - 16;
  const bool low_beside = low && pair_width <= beside_room;
  int per_row = 0;
  if (low_beside) {
    // Beside the title of a low page there is room for at least a pair here, so the choice is only
    // between four in one row and two rows of two.
    actions_stacked_ = required > beside_room;
    actions_below_ = false;
    per_row = actions_stacked_ ? 2 : 4;
  } else {
    // Example at full height with the second set and no text wider than its table width: required
    // is 504. A page 900 wide keeps the actions in one row beside the title; one 800 wide is below
    // 504 + 330 = 834, so the row goes under the title, and since the room of 768 still holds it,
    // it is not stacked.
    actions_stacked_ = w < 500 || room < required;
    actions_below_ = w < 740 || w < required + 330;
    per_row = !actions_stacked_ ? 4 : pair_width <= room ? 2 : 1;
  }
  for (QHBoxLayout* row : action_rows_) {
    // Taking an item out leaves its button a child of the strip.
    while (QLayoutItem* item = row->takeAt(0)) delete item;
    row->setSpacing(m.action_spacing);
  }
  // per_row is 4, 2 or 1 here. With 2, buttons 0 and 1 go to row 0 and buttons 2 and 3 to row 1;
  // with 1, each gets a row of its own.
  for (int index = 0; index < 4; ++index)
    action_rows_[static_cast<std::size_t>(index / per_row)]->addWidget(buttons[static_cast<std::size_t>(index)].first);
  for (QHBoxLayout* row : action_rows_) row->addStretch(1);
  // The header's layout keeps the strip's old size hint until it is told.
  actions_->updateGeometry();
  const QBoxLayout::Direction header_direction = actions_below_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
  // The header is rebuilt only when its direction changes, as the place of the stretch is the one
  // other thing that differs between the two forms.
  if (header_layout_->direction() != header_direction) {
    // Heading, stretch, actions in a row; heading, actions, stretch below each other. Taking an
    // item out leaves its widget a child of the header.
    while (QLayoutItem* item = header_layout_->takeAt(0)) delete item;
    header_layout_->setDirection(header_direction);
    header_layout_->addWidget(heading_, 0, Qt::AlignTop | Qt::AlignLeft);
    if (actions_below_) {
      header_layout_->addWidget(actions_, 0, Qt::AlignTop | Qt::AlignLeft);
      header_layout_->addStretch(1);
    } else {
      header_layout_->addStretch(1);
      header_layout_->addWidget(actions_, 0, Qt::AlignTop | Qt::AlignRight);
    }
  }
  if (low) {
    // Division rounded up: 4 per row gives 7 / 4 = 1 row, 2 give 5 / 2 = 2 and 1 gives 4.
    const int rows = (4 + per_row - 1) / per_row;
    const int button_height = std::max(LOW_BUTTON_HEIGHT, choose_button_->sizeHint().height());
    // The 4 is the top margin of the action strip and the 8 its spacing, both set in build_header,
    // so they have to change together. Two rows of 34 px buttons need 4 + 68 + 8 = 80.
    const int actions_height = 4 + rows * button_height + (rows - 1) * 8;
    const int title_height = title_->sizeHint().height();
    header_->setFixedHeight(actions_below_ ? title_height + header_layout_->spacing() + actions_height
                                           : std::max(title_height, actions_height));
  } else {
    // In order: one row under the title, one row beside it, two rows, four rows. Stacked actions
    // at full height are always under the title: room below required means a width below required
    // plus the margins, which are at most 62 and so well within the 330 tested above.
    header_->setFixedHeight(!actions_stacked_ ? (actions_below_ ? 122 : 64) : per_row == 2 ? 180 : 292);
  }

  // A page too narrow for the table and the detail panel side by side puts the panel under the
  // table (reached by scrolling down); the table then keeps three rows in sight.
  const Qt::Orientation orientation = w < SIDE_BY_SIDE_WIDTH ? Qt::Vertical : Qt::Horizontal;
  if (splitter_->orientation() != orientation) splitter_->setOrientation(orientation);
  // Set back to 0 when the two stand side by side; otherwise the minimum from a narrow page would
  // stay in force.
  table_->setMinimumHeight(orientation == Qt::Vertical ? 4 * result_table::RESULT_ROW_HEIGHT + 4 : 0);
  detail_->setMinimumHeight(orientation == Qt::Vertical ? DETAIL_LEAST_HEIGHT : 0);

  const bool narrow = w < 740;
  // On a narrow page the facts take a second line rather than being cut.
  file_meta_label_->setWordWrap(narrow);
  const int card_side = narrow ? 8 : 12;
  card_layout_->setContentsMargins(card_side, 6, card_side, 6);
  card_layout_->setSpacing(narrow ? 8 : 12);
  // Icon size, margins and spacing have to be set before the text width is taken from them below.
  // For a full-height page 600 wide, room is 580, less 2 for the border, 16 for the margins, 28
  // for the icon and 8 for the gap: 526.
  icon_box_->setFixedSize(narrow ? QSize(28, 28) : QSize(32, 32));
  // The card as high as its lines (the facts, and a page problem, on as many lines as they take)
  // need: on a low page no higher, else at least FILE_CARD_HEIGHT.
  const int texts_width = std::max(1, room - 2 - 2 * card_side - icon_box_->width() - card_layout_->spacing());
  // The facts wrap only on a narrow page, so only there does their height depend on the width;
  // elsewhere the size hint of the single line is enough.
  const int meta_height =
      narrow ? file_meta_label_->heightForWidth(texts_width) : file_meta_label_->sizeHint().height();
  const int first_height = std::max({file_name_label_->sizeHint().height(), file_type_badge_->sizeHint().height(),
                                     active_rule_label_->sizeHint().height()});
  // isVisibleTo tells whether the label would be seen once the card is shown. isVisible would be
  // false as long as the page itself is hidden, and the notice would get no room.
  const int problem_height =
      page_problem_label_->isVisibleTo(card_frame_) ? 6 + page_problem_label_->heightForWidth(texts_width) : 0;
  // The figures repeat the card's own measures: 2 for the border, 12 for the margins above and
  // below, 6 for the spacing between lines, and 2 left over.
  const int lines_height = 2 + 12 + first_height + 6 + meta_height + problem_height + 2;
  card_frame_->setFixedHeight(problem_height > 0 ? std::max(low ? 0 : FILE_CARD_HEIGHT, lines_height)
                              : low               ? std::min(FILE_CARD_HEIGHT, lines_height)
                                                  : FILE_CARD_HEIGHT);
  summary_bar_->setFixedHeight(low ? LOW_SUMMARY_HEIGHT : SUMMARY_CARD_HEIGHT);
  result_header_->setFixedHeight(low ? LOW_RESULT_HEADER_HEIGHT : RESULT_HEADER_HEIGHT);
}

// ---------------------------------------------------------------------------------------------
// Style sheet

QString DocumentCheckPage::stylesheet() {
  // Set on the page, so it also reaches the table, the detail panel and the page buttons made by
  // other classes; their object names are the link between the two. The last rule applies only to
  // buttons whose lowHeight property apply_responsive_layout has set to true.
  return QStringLiteral(R"(
QWidget#checkCanvas { background: #F6F8FC; }
QFrame#checkCard, QFrame#summaryBar, QFrame#checkResultCard, QFrame#checkDetailCard {
  background: #FFFFFF; border: 1px solid #E1E7F0; border-radius: 9px;
}
QFrame#documentIconBox { background: #EEF5FF; border-radius: 10px; }
QLabel#fileName { font-size: 17px; font-weight: 600; color: #17202E; }
QLabel#fileTypeBadge { color: #16A36A; background: #E8F8F1; border-radius: 10px; padding: 2px 9px; font-size: 11px; }
QLabel#fileMeta { color: #68758B; font-size: 12px; }
QLabel#activeRuleLabel { color: #728096; font-size: 12px; }
QLabel#cardPageProblem { color: #B45309; font-size: 12px; }
QLabel#checkProgressMessage { color: #4E5B70; font-size: 12px; font-weight: 600; }
QLabel#checkProgressPercent { color: #1769E8; font-size: 13px; font-weight: 700; }
QProgressBar#inlineCheckProgressBar { background: #E8EEF7; border: none; border-radius: 5px; }
QProgressBar#inlineCheckProgressBar::chunk { background: #1769E8; border-radius: 5px; }
QLabel#checkSectionTitle { font-size: 16px; font-weight: 600; color: #17202E; }
QLabel#countBadge {
  color: #1769E8; background: #EAF2FF; border-radius: 9px; padding: 2px 8px; font-size: 11px; max-height: 18px;
}
QPushButton#filterButton, QPushButton#perPageButton, QPushButton#tinyIconButton, QPushButton#pageButton,
QPushButton#pageButtonActive, QPushButton#copyButton {
  background: #FFFFFF; border: 1px solid #DCE4EF; border-radius: 7px; color: #506078;
}
QPushButton#filterButton:hover, QPushButton#pageButton:hover, QPushButton#tinyIconButton:hover { background: #F6F9FD; }
QPushButton#pageButtonActive { color: #1769E8; border: 1px solid #1769E8; background: #F5F9FF; }
QTableWidget#checkResultTable {
  background: #FFFFFF; border: none; gridline-color: #EDF1F6;
}
QTableWidget#checkResultTable::item { border-bottom: 1px solid #EDF1F6; padding: 0 7px; color: #273246; }
QTableWidget#checkResultTable::item:selected { background: #EAF3FF; color: #17202E; }
QTableWidget#checkResultTable QHeaderView::section {
  background: #F8FAFD; border: none; border-right: 1px solid #DDE5F0; border-bottom: 1px solid #E6EBF2;
  padding: 0 7px; color: #68758B; font-weight: 500;
}
QWidget#detailRow { border-bottom: 1px solid #E8EDF4; }
QLabel#detailField { color: #47566E; font-weight: 600; }
QLabel#detailValue { color: #344054; }
QFrame#excerptBox { background: #F8FAFD; border: none; border-radius: 8px; }
QLabel#excerptText { color: #344054; }
QFrame#imagePreviewSection { border-top: 1px solid #E8EDF4; }
QLabel#ruleImagePreview { background: #F8FAFD; border: 1px solid #E1E7F0; border-radius: 6px; }
QLabel#imagePreviewMeta { color: #68758B; font-size: 11px; }
QPushButton#previewNavButton {
  background: #FFFFFF; border: 1px solid #DCE4EF; border-radius: 6px; color: #506078; padding: 3px 7px;
}
QPushButton#previewNavButton:disabled { color: #AAB4C2; background: #F7F9FC; }
QPushButton#primaryButton[lowHeight="true"], QPushButton#secondaryButton[lowHeight="true"] {
  min-height: 34px; max-height: 34px; padding: 0 10px;
}
)");
}

}  // namespace tessaly::document_check_page
