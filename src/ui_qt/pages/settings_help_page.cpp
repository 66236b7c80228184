/*
 * Builds a settings page in three areas: a fixed header, a version card with the update check, and
 * a form that appends feedback to a local file. The constructor makes the update controller first
 * and the widgets second, and a missing controller is answered only when the user clicks. A check
 * reports back through the controller's signals, which set the button's caption and open a dialog.
 * The caption depends on three shared members, checking_, pending_text_ and reset_timer_. Feedback
 * text is cut to its limit while typed, and leaves the box only after it has been written to disk.
 */
#include "ui_qt/pages/settings_help_page.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>
#include <system_error>

#include "engine/app/product_info.h"
#include "engine/app/runtime_environment.h"
#include "engine/app/update_service.h"
#include "engine/app/user_paths.h"
#include "engine/base/errors.h"
#include "engine/base/json.h"
#include "service_client/client.h"
#include "ui_qt/tasks/update_controller.h"
#include "ui_qt/widgets/plain_text.h"

namespace tessaly::settings_help_page {
namespace {

// Serves as the idle caption and also as a marker: apply_pending_text compares against it to
// decide whether the caption has to be reset later.
const QString CHECK_TEXT = QStringLiteral("检查更新");
// The single button show_dialog adds when its caller passes no actions.
const QString ACKNOWLEDGE = QStringLiteral("知道了");

// Icon name, foreground and background colour of a dialog. The pointers refer to string literals,
// so a Tone can be copied and kept without owning anything.
struct Tone {
  const char* icon;
  const char* color;
  const char* background;
};

// Maps a tone name to its look. A name that matches none of the three tests, "info" included, gets
// the blue information look, so a misspelt tone shows up as a plain notice and not as an error.
Tone tone_of(const QString& tone) {
  if (tone == QLatin1String("success")) return {"circle-check", "#18A968", "#E6F9EE"};
  if (tone == QLatin1String("danger")) return {"circle-xmark", "#EF4444", "#FFF0F0"};
  if (tone == QLatin1String("warning")) return {"triangle-exclamation", "#F59E0B", "#FFF3E0"};
  return {"circle-info", "#1769E8", "#EAF2FF"};
}

// The rules select by object name, so a name set in the build methods has to match its selector
// here exactly; a renamed widget loses its style without any message. Names such as
// "primaryButton" and "mutedText" have no rule in this sheet.
QString page_stylesheet() {
  return QStringLiteral(
      "QFrame#settingsHelpCard { background: #FFFFFF; border: 1px solid #E1E7F0; border-radius: 10px; }"
      "QLabel#settingsHelpCardTitle { color: #17202E; font-size: 18px; font-weight: 600; }"
      "QLabel#settingsFactLabel { color: #66758B; font-size: 12px; }"
      "QLabel#messageCount { color: #708098; font-size: 11px; }"
      "QLabel#feedbackStatus { color: #168A57; font-size: 11px; }"
      "QLabel#technicalSupportQq { color: #66758B; font-size: 12px; }"
      "QPushButton#feedbackIssueOption { color: #52647C; background: #FFFFFF; border: 1px solid #D5E0ED;"
      " border-radius: 7px; padding: 0 8px; }"
      "QPushButton#feedbackIssueOption:hover { background: #F5F8FC; }"
      "QPushButton#feedbackIssueOption:checked { color: #1769E8; background: #EAF2FF; border-color: #77A8FF;"
      " font-weight: 600; }"
      "QPlainTextEdit#messageInput { background: #FFFFFF; border: 1px solid #D5E0ED; border-radius: 8px;"
      " padding: 9px; color: #26354A; font-size: 12px; }"
      "QPlainTextEdit#messageInput:focus { border-color: #1769E8; }");
}

// The label is created without a parent. The caller has to add it to a layout that belongs to a
// widget, which then takes ownership.
QLabel* plain_label(const QString& text, const char* object_name) {
  auto* label = new QLabel;
  label->setObjectName(QString::fromLatin1(object_name));
  plain_text::set_plain_text(label, text);
  return label;
}

// A version as shown after "V": without the leading "v" or "V" a manifest may write.
QString shown_version(const std::string& version) {
  // Trimming comes first so that a leading space can't hide the prefix, and the loop removes
  // repeated letters: " vV2.1" becomes "2.1". Callers put their own "V" in front.
  QString text = QString::fromStdString(version).trimmed();
  while (text.startsWith(u'v') || text.startsWith(u'V')) text.remove(0, 1);
  return text;
}

}  // namespace

// Accepts the setting written as a string or as a whole number, so 12345 and "12345" give the same
// text. Only the string form can keep leading zeros. Other JSON types give an empty string.
QString read_technical_support_qq(const std::filesystem::path& config_path) {
  const json::Value value = runtime_environment::read_runtime_setting(config_path, "technical_support_qq");
  if (value.is_string()) return QString::fromStdString(value.get<std::string>()).trimmed();
  if (value.is_number_integer()) return QString::number(value.get<long long>());
  return {};
}

// The static is filled on the first call and kept until the program ends, so a change to the
// configuration shows after a restart. It reads the default configuration path, whatever path a
// page was given in its options.
const QString& TECHNICAL_SUPPORT_QQ() {
  static const QString number = read_technical_support_qq(runtime_environment::default_runtime_config_path());
  return number;
}

// Sorts the failure by searching its text, so these fragments must stay in step with the wording
// the update code produces. The first match wins: a text holding both "timeout" and "下载地址无效" is
// reported as a network problem. The raw text itself isn't shown to the user.
QString update_failure_message(const QString& failure_text) {
  if (failure_text.contains(QLatin1String("NETWORK"), Qt::CaseInsensitive) ||
      failure_text.contains(QLatin1String("TIMEOUT"), Qt::CaseInsensitive) ||
      failure_text.contains(QStringLiteral("超时")) || failure_text.contains(QStringLiteral("无法连接"))) {
    return QStringLiteral("暂时无法连接更新服务器，请检查网络后重试。");
  }
  if (failure_text.contains(QStringLiteral("当前软件不匹配"))) {
    return QStringLiteral("收到的更新信息与当前软件不匹配，本次未打开任何下载地址。");
  }
  if (failure_text.contains(QStringLiteral("下载地址无效"))) {
    return QStringLiteral("更新服务器返回的下载地址无效，本次未打开任何下载地址。");
  }
  return QStringLiteral("暂时无法完成更新检查，请稍后重试。");
}

bool names_update_service(const std::string& service_url) {
  const QString host = QUrl(QString::fromStdString(service_url)).host().toLower();
  // An address without a scheme, such as "api.host.com", is parsed by QUrl as a path and has no
  // host, so it counts as unconfigured too.
  if (host.isEmpty()) return false;
  // Skipping empty parts drops the one a trailing dot leaves, so "updates.test." is judged by
  // "test" and not by an empty label.
  const QStringList labels = host.split(u'.', Qt::SkipEmptyParts);
  if (labels.isEmpty()) return false;
  static const QStringList reserved_tops = {QStringLiteral("example"), QStringLiteral("invalid"), QStringLiteral("test")};
  if (reserved_tops.contains(labels.back())) return false;
  if (labels.size() >= 2 && labels[labels.size() - 2] == QLatin1String("example")) {
    static const QStringList example_tops = {QStringLiteral("com"), QStringLiteral("net"), QStringLiteral("org")};
    if (example_tops.contains(labels.back())) return false;
  }
  return true;
}

// QString stores UTF-16, where a character beyond the basic plane takes two units. A valid
// surrogate pair counts once and a lone surrogate counts as one: "a😀b" has size 4 and gives 3.
int code_point_count(const QString& text) {
  int count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

// Walks the text by the same pair rule as code_point_count; the two must agree or the limit and
// the shown count would drift apart. For "a😀b" with limit 2, i goes from 0 to 1 and then to 3, and
// the result is "a😀". A text shorter than the limit comes back whole.
QString first_code_points(const QString& text, int limit) {
  qsizetype i = 0;
  for (int count = 0; count < limit && i < text.size(); ++count) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    ++i;
  }
  return text.left(i);
}

SettingsHelpPage::SettingsHelpPage(QWidget* parent) : SettingsHelpPage(SettingsHelpOptions{}, parent) {}

// The timer is single-shot, so each start gives one reset of the caption. The controller is
// connected before update_button exists, which holds as long as no check is started before
// build_page has run.
SettingsHelpPage::SettingsHelpPage(SettingsHelpOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  reset_timer_.setSingleShot(true);
  reset_timer_.setInterval(options_.reset_interval_ms);
  connect(&reset_timer_, &QTimer::timeout, this, &SettingsHelpPage::on_reset_timeout);
  build_update_controller();
  build_page();
}

SettingsHelpPage::~SettingsHelpPage() = default;

// Leaves controller_ null in two cases that on_update_clicked tells apart: the address names no
// service (service_unconfigured_ is true), or the setup threw (it stays false). Neither stops the
// page from being built.
void SettingsHelpPage::build_update_controller() {
  try {
    const auto dir = runtime_environment::program_directory();
    // value_or evaluates its argument even when the option is set, so the defaults are computed
    // each time; an exception from them lands in the catch below.
    const auto path = options_.runtime_config_path.value_or(runtime_environment::default_runtime_config_path(dir));
    const bool frozen = options_.frozen.value_or(runtime_environment::runs_as_installed_package(dir));
    const auto environment = runtime_environment::load_runtime_environment(path, frozen);
    if (!names_update_service(environment.client_config().service_url())) {
      service_unconfigured_ = true;
      controller_ = nullptr;
      return;
    }
    auto client = std::make_shared<service_client::ServiceClient>(environment.client_config());
    auto service = std::make_shared<const update_service::UpdateService>(
        client, product_info::PRODUCT_CODE,
        options_.trusted_download_hosts.value_or(product_info::TRUSTED_UPDATE_DOWNLOAD_HOSTS()));
    // The page is the controller's Qt parent and deletes it with its other children, so
    // controller_ is a plain pointer that needs no delete.
    controller_ = new update_controller::UpdateController(service, std::string(product_info::PRODUCT_VERSION), this);
  } catch (const std::exception&) {
    controller_ = nullptr;
    return;
  }
  connect(controller_, &update_controller::UpdateController::completed, this, &SettingsHelpPage::on_check_completed);
  connect(controller_, &update_controller::UpdateController::failed, this, &SettingsHelpPage::on_check_failed);
  connect(controller_, &update_controller::UpdateController::busy_changed, this, &SettingsHelpPage::on_busy_changed);
}

// Creates every widget that apply_breakpoints touches before calling it at the end; calling it
// earlier would dereference null pointers.
void SettingsHelpPage::build_page() {
  setStyleSheet(page_stylesheet());
  outer_layout_ = new QVBoxLayout(this);
  outer_layout_->setContentsMargins(28, 20, 28, 20);
  outer_layout_->setSpacing(12);

  // The header is added to the outer layout and not to the scroll area, so the title stays in
  // place while the cards scroll.
  auto* header = new QWidget;
  header->setFixedHeight(80);
  auto* header_layout = new QVBoxLayout(header);
  header_layout->setContentsMargins(0, 0, 0, 0);
  header_layout->setSpacing(5);
  header_layout->addWidget(plain_label(QStringLiteral("设置与帮助"), "pageTitle"));
  header_layout->addWidget(
      plain_label(QStringLiteral("查看软件版本、检查更新与更新日志，并在本机记录问题反馈。"), "pageSubtitle"));
  header_layout->addStretch();
  outer_layout_->addWidget(header);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("settingsHelpScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Lets the dashboard follow the viewport's width. With the horizontal bar switched off, content
  // wider than the viewport could not be reached.
  scroll->setWidgetResizable(true);
  auto* dashboard = new QWidget;
  dashboard->setObjectName(QStringLiteral("settingsDashboard"));
  auto* dashboard_layout = new QVBoxLayout(dashboard);
  dashboard_layout->setContentsMargins(0, 0, 0, 0);
  card_column = new QWidget;
  card_column->setObjectName(QStringLiteral("settingsHelpRightColumn"));
  // The fixed vertical policy goes with the explicit height that apply_breakpoints computes; the
  // stretch after the column takes up any space left over.
  card_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* column_layout = new QVBoxLayout(card_column);
  column_layout->setContentsMargins(0, 0, 0, 0);
  column_layout->setSpacing(12);
  column_layout->addWidget(build_version_card());
  column_layout->addWidget(build_feedback_card());
  dashboard_layout->addWidget(card_column, 0, Qt::AlignTop);
  dashboard_layout->addStretch();
  scroll->setWidget(dashboard);
  outer_layout_->addWidget(scroll, 1);
  apply_breakpoints();
}

QFrame* SettingsHelpPage::build_version_card() {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("settingsHelpCard"));
  card->setFixedHeight(118);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(18, 12, 18, 12);
  layout->setSpacing(8);
  auto* facts = new QVBoxLayout;
  facts->setSpacing(1);
  facts->addWidget(plain_label(QStringLiteral("软件版本"), "settingsHelpCardTitle"));
  facts->addWidget(plain_label(QString::fromStdString(product_info::PRODUCT_DISPLAY_VERSION()), "mutedText"));
  layout->addLayout(facts);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  update_button = new QPushButton(CHECK_TEXT);
  update_button->setObjectName(QStringLiteral("primaryButton"));
  release_notes_button = new QPushButton(QStringLiteral("更新日志"));
  release_notes_button->setObjectName(QStringLiteral("secondaryButton"));
  // Both buttons get the same minimum, policy and stretch factor, so they share the row's width
  // equally.
  for (QPushButton* button : {update_button, release_notes_button}) {
    button->setMinimumSize(104, 36);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(button, 1);
  }
  layout->addLayout(row);
  connect(update_button, &QPushButton::clicked, this, &SettingsHelpPage::on_update_clicked);
  connect(release_notes_button, &QPushButton::clicked, this, &SettingsHelpPage::show_release_notes);
  return card;
}

// Builds the form from top to bottom and stores the controls the other methods use later. The
// issue buttons take their index in FEEDBACK_ISSUE_TYPES as id, and their caption is what
// submit_feedback records.
QFrame* SettingsHelpPage::build_feedback_card() {
  feedback_card = new QFrame;
  feedback_card->setObjectName(QStringLiteral("settingsHelpCard"));
  auto* layout = new QVBoxLayout(feedback_card);
  layout->setContentsMargins(18, 12, 18, 12);
  layout->setSpacing(8);
  QLabel* title = plain_label(QStringLiteral("问题反馈"), "settingsHelpCardTitle");
  title->setFixedHeight(36);
  title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(title);
  QLabel* note =
      plain_label(QStringLiteral("请在本页选择问题类型并填写说明；仅在本机记录，不上传Word原文件。"), "mutedText");
  note->setWordWrap(true);
  layout->addWidget(note);
  support_line = plain_label(QStringLiteral("技术支持：QQ ") + TECHNICAL_SUPPORT_QQ(), "technicalSupportQq");
  layout->addWidget(support_line);
  layout->addWidget(plain_label(QStringLiteral("问题类型"), "settingsFactLabel"));

  auto* options_row = new QHBoxLayout;
  options_row->setSpacing(6);
  issue_type_group = new QButtonGroup(this);
  // In an exclusive group a click on the checked button doesn't uncheck it. Together with the
  // first button being checked below, this keeps one type chosen at all times during normal use.
  issue_type_group->setExclusive(true);
  for (int id = 0; id < static_cast<int>(FEEDBACK_ISSUE_TYPES.size()); ++id) {
    auto* option = new QPushButton(QString::fromUtf8(FEEDBACK_ISSUE_TYPES[static_cast<std::size_t>(id)]));
    option->setObjectName(QStringLiteral("feedbackIssueOption"));
    option->setCheckable(true);
    option->setFixedHeight(30);
    option->setChecked(id == 0);
    issue_type_group->addButton(option, id);
    options_row->addWidget(option);
  }
  options_row->addStretch();
  layout->addLayout(options_row);

  message_input = new QPlainTextEdit;
  message_input->setObjectName(QStringLiteral("messageInput"));
  message_input->setPlaceholderText(QStringLiteral("请描述您遇到的问题或建议…"));
  message_input->setFixedHeight(108);
  layout->addWidget(message_input);
  // on_message_changed writes to message_count, which is created a few lines further down. Text
  // must not be put into the box before that label exists.
  connect(message_input, &QPlainTextEdit::textChanged, this, &SettingsHelpPage::on_message_changed);

  auto* submit_row = new QHBoxLayout;
  message_count = plain_label(QStringLiteral("0/%1").arg(FEEDBACK_MAX_CHARACTERS), "messageCount");
  submit_row->addWidget(message_count);
  submit_row->addStretch();
  submit_button = new QPushButton(QStringLiteral("提交反馈"));
  submit_button->setObjectName(QStringLiteral("primaryButton"));
  submit_button->setFixedSize(112, 36);
  submit_row->addWidget(submit_button);
  layout->addLayout(submit_row);
  connect(submit_button, &QPushButton::clicked, this, &SettingsHelpPage::submit_feedback);

  feedback_status = plain_label(QString(), "feedbackStatus");
  feedback_status->setWordWrap(true);
  layout->addWidget(feedback_status);
  return feedback_card;
}

bool SettingsHelpPage::shutdown_updates(int timeout_ms) {
  if (!controller_) return true;
  return controller_->shutdown(timeout_ms);
}

dialogs::UnifiedDialog* SettingsHelpPage::visible_dialog() const {
  return last_dialog_.is_visible() ? last_dialog_.get() : nullptr;
}

// Runs on each size change. apply_breakpoints sets absolute values and adds nothing to earlier
// ones, so calling it repeatedly is harmless.
void SettingsHelpPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  apply_breakpoints();
}

// Works from the inside out: margins and text box first, then the feedback card, then the column
// that holds both cards. Each later height is read from the hints of the earlier ones, so the
// order matters.
void SettingsHelpPage::apply_breakpoints() {
  const bool narrow = width() < NARROW_WIDTH;
  const bool short_page = height() < SHORT_HEIGHT;
  if (narrow) {
    outer_layout_->setContentsMargins(16, 16, 16, 20);
  } else {
    outer_layout_->setContentsMargins(28, 20, 28, 20);
  }
  // Low height takes precedence over narrow width. A page of 650 by 600 gets 101, one of 650 by
  // 800 gets 104, and one of exactly 700 by 650 gets 108 because both comparisons are strict.
  message_input->setFixedHeight(short_page ? 101 : (narrow ? 104 : 108));
  // The layouts cache their hints: read them anew after the text box changed.
  feedback_card->layout()->invalidate();
  feedback_card->updateGeometry();
  if (short_page) {
    feedback_card->setFixedHeight(feedback_card->layout()->sizeHint().height() + 2);
  } else {
    // setFixedHeight sets the minimum and the maximum alike, so both have to be released when the
    // page grows tall again; otherwise the card would stay at its short height.
    feedback_card->setMinimumHeight(0);
    feedback_card->setMaximumHeight(QWIDGETSIZE_MAX);
  }
  feedback_card->updateGeometry();
  card_column->layout()->invalidate();
  // Has to come after the card's own height is settled. If the column ends up taller than the
  // viewport, the scroll area shows its vertical bar.
  card_column->setFixedHeight(card_column->layout()->sizeHint().height());
}

void SettingsHelpPage::on_update_clicked() {
  if (!controller_) {
    set_pending_text(QStringLiteral("暂不可用"));
    // No network is asked when the configuration names no service: the network is not the cause.
    show_dialog(QStringLiteral("warning"), QStringLiteral("暂时无法检查更新"),
                service_unconfigured_ ? QStringLiteral("本软件未配置更新服务，无法检查更新；如需新版本，请联系软件提供方。")
                                      : QStringLiteral("当前未连接更新服务，请稍后重新打开软件再试。"));
    return;
  }
  // Stops a reset still pending from the previous result, so it can't fire in the middle of the
  // new check.
  reset_timer_.stop();
  controller_->check_async();
}

// While busy the button is disabled, which blocks a second click, and it shows the progress
// caption. When the check ends, the caption stored in the meantime is applied.
void SettingsHelpPage::on_busy_changed(bool busy) {
  checking_ = busy;
  if (busy) {
    update_button->setEnabled(false);
    reset_timer_.stop();
    update_button->setText(QStringLiteral("检查中…"));
    return;
  }
  update_button->setEnabled(true);
  apply_pending_text();
}

// A result may arrive while the check still counts as busy. The text is then only stored, and
// on_busy_changed(false) applies it; otherwise it shows at once. For an up-to-date result: "检查中…",
// then "已是最新", then after reset_interval_ms "检查更新" again.
void SettingsHelpPage::set_pending_text(const QString& text) {
  pending_text_ = text;
  if (!checking_) apply_pending_text();
}

void SettingsHelpPage::apply_pending_text() {
  const QString text = pending_text_.isEmpty() ? CHECK_TEXT : pending_text_;
  update_button->setText(text);
  // Starting a running QTimer restarts it, so a newer caption gets its full display time. The idle
  // caption needs no reset.
  if (text != CHECK_TEXT) reset_timer_.start();
}

// The guard keeps a late timeout from replacing the progress caption, and leaves the stored text
// for the end of the check.
void SettingsHelpPage::on_reset_timeout() {
  if (checking_) return;
  pending_text_.clear();
  update_button->setText(CHECK_TEXT);
}

// Sets the caption first and then opens one of three dialogs: up to date, new version without an
// address, or new version with an offer to open its address.
void SettingsHelpPage::on_check_completed(const update_service::UpdateCheckResult& result) {
  if (!result.update_available()) {
    set_pending_text(QStringLiteral("已是最新"));
    show_dialog(QStringLiteral("success"), QStringLiteral("已是最新版本"),
                QStringLiteral("当前版本 V") + shown_version(result.current_version()) + QStringLiteral(" 已是最新版本。"));
    return;
  }
  set_pending_text(QStringLiteral("发现新版"));
  QString notes = QString::fromStdString(result.release_notes());
  // Notes made up only of white space are replaced as well, so the dialog doesn't show a gap
  // between the version and the closing sentence.
  if (notes.trimmed().isEmpty()) notes = QStringLiteral("发现可用的新版本。");
  const QString head = QStringLiteral("最新版本：V") + shown_version(result.latest_version()) +
                       QStringLiteral("\n\n") + notes + QStringLiteral("\n\n");
  if (result.download_url().empty()) {
    show_dialog(QStringLiteral("info"), QStringLiteral("发现新版本"), head + QStringLiteral("下载地址暂未开放。"));
    return;
  }
  // Strict parsing turns a malformed address into an invalid QUrl and doesn't try to repair it.
  // The accept handler then skips opening and shows the failure dialog.
  const QUrl url(QString::fromStdString(result.download_url()), QUrl::StrictMode);
  show_dialog(QStringLiteral("info"), QStringLiteral("发现新版本"), head + QStringLiteral("是否打开下载地址？"),
              {{QStringLiteral("暂不下载"), QStringLiteral("secondary")},
               {QStringLiteral("打开下载页"), QStringLiteral("primary")}},
              [this, url] {
                // Runs only when the dialog is accepted, after this method has returned. That is
                // why url is captured by value and not through result, which is only a reference.
                const bool opened = url.isValid() && (options_.open_url ? options_.open_url(url)
                                                                        : QDesktopServices::openUrl(url));
                if (!opened) {
                  show_dialog(QStringLiteral("danger"), QStringLiteral("无法打开下载页"),
                              QStringLiteral("系统未能打开下载页面，请稍后重试。"));
                }
              });
}

void SettingsHelpPage::on_check_failed(const QString& text) {
  set_pending_text(QStringLiteral("检查失败"));
  show_dialog(QStringLiteral("danger"), QStringLiteral("检查更新失败"), update_failure_message(text));
}

void SettingsHelpPage::show_release_notes() {
  QStringList lines;
  for (std::size_t i = 0; i < CURRENT_RELEASE_NOTES.size(); ++i) {
    // The note's text is inserted last, so a percent marker inside a note is not taken for a
    // placeholder. Numbers start at 1.
    lines << QStringLiteral("%1. %2").arg(i + 1).arg(QString::fromUtf8(CURRENT_RELEASE_NOTES[i]));
  }
  show_dialog(QStringLiteral("info"),
              QString::fromStdString(product_info::PRODUCT_DISPLAY_VERSION()) + QStringLiteral(" 更新日志"),
              lines.join(u'\n'));
}

// Shows one dialog at a time and returns immediately, since show() doesn't wait for an answer;
// whatever depends on the user's choice belongs in on_accept. Each action is a caption paired with
// a style name.
void SettingsHelpPage::show_dialog(const QString& tone, const QString& title, const QString& message,
                                   const std::vector<std::pair<QString, QString>>& actions,
                                   std::function<void()> on_accept) {
  if (last_dialog_.is_visible()) last_dialog_->close();
  const Tone look = tone_of(tone);
  auto* dialog = new dialogs::UnifiedDialog(title, QString::fromLatin1(look.icon), QString::fromLatin1(look.color),
                                            QString::fromLatin1(look.background), QSize(500, 300), window());
  dialog->add_message(message);
  dialog->add_actions(actions.empty() ? std::vector<std::pair<QString, QString>>{{ACKNOWLEDGE, QStringLiteral("primary")}}
                                      : actions);
  // Connecting an empty std::function would throw when the dialog is accepted, hence the test.
  // Using the page as context drops the connection if the page is destroyed first.
  if (on_accept) connect(dialog, &QDialog::accepted, this, std::move(on_accept));
  last_dialog_.reset(dialog);
  dialog->center_on_parent();
  dialog->show();
}

// Enforces the limit after the edit has happened, which covers pasted text as well as typing. It
// cuts the tail of the document, not the newly inserted part: pasting 10 characters at the start
// of a full box pushes the last 10 out.
void SettingsHelpPage::on_message_changed() {
  const QString text = message_input->toPlainText();
  int count = code_point_count(text);
  if (count > FEEDBACK_MAX_CHARACTERS) {
    // Anchor and position are saved separately so that a selection and its direction survive the
    // cut.
    const QTextCursor before = message_input->textCursor();
    const int anchor = before.anchor();
    const int position = before.position();
    // The limit is in code points but cursor positions are in UTF-16 units, so it is converted
    // here: 500 characters that each need a surrogate pair give a keep of 1000.
    const int keep = static_cast<int>(first_code_points(text, FEEDBACK_MAX_CHARACTERS).size());
    {
      // Without the blocker, removing the tail would emit textChanged and enter this slot again
      // from within itself. The inner scope ends the blocking before the counter is updated.
      const QSignalBlocker blocker(message_input);
      QTextCursor tail(message_input->document());
      tail.setPosition(keep);
      tail.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
      tail.removeSelectedText();
      QTextCursor restored(message_input->document());
      // Positions beyond the cut are clamped to the new end, because the old ones may no longer
      // exist in the document.
      restored.setPosition(std::min(anchor, keep));
      restored.setPosition(std::min(position, keep), QTextCursor::KeepAnchor);
      message_input->setTextCursor(restored);
    }
    count = FEEDBACK_MAX_CHARACTERS;
  }
  message_count->setText(QStringLiteral("%1/%2").arg(count).arg(FEEDBACK_MAX_CHARACTERS));
}

std::filesystem::path feedback_file_path() {
  return user_paths::build_user_data_paths().settings() / "feedback.jsonl";
}

// Adds one line to the file and reports failure to create the folder, open the file or write it as
// errors::OSError, which submit_feedback turns into a status text.
void keep_feedback(const FeedbackRecord& record, const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = file.parent_path();
  // A bare file name has no parent folder and skips this step. Permissions are set only on a
  // folder created here, an existing one keeps its own, and a failure to set them doesn't stop the
  // record from being written.
  if (!folder.empty() && !fs::is_directory(folder, error)) {
    fs::create_directories(folder, error);
    if (error) throw errors::OSError("无法创建反馈记录文件夹：" + folder.string() + "（" + error.message() + "）");
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  }
  json::Value line = json::Value::object();
  line["time"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  line["issue_type"] = record.issue_type.toStdString();
  line["description"] = record.description.toStdString();
  // JSON escapes line breaks inside strings, so a description of several lines still takes up a
  // single line of the file.
  const std::string text = json::dumps_compact(line) + "\n";
  QFile out(QString::fromStdString(file.string()));
  // Must be read before open(), which creates the file. Only a new file gets owner-only
  // permissions, and they are set before the first byte is written.
  const bool existed = out.exists();
  if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
    throw errors::OSError("无法写入反馈记录：" + file.string() + "（" + out.errorString().toStdString() + "）");
  }
  if (!existed) out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const qint64 written = out.write(text.data(), static_cast<qint64>(text.size()));
  // QFile buffers its writes, so an error such as a full disk may appear only on flushing. Both
  // the byte count and the flush have to succeed before the record counts as kept.
  const bool flushed = out.flush();
  if (written != static_cast<qint64>(text.size()) || !flushed) {
    throw errors::OSError("无法写入反馈记录：" + file.string() + "（" + out.errorString().toStdString() + "）");
  }
}

// Trims the text, writes it, and only then updates the page. A description of nothing but white
// space is refused and the focus returns to the box.
void SettingsHelpPage::submit_feedback() {
  const QString description = message_input->toPlainText().trimmed();
  if (description.isEmpty()) {
    feedback_status->setText(QStringLiteral("请先填写问题说明后再提交。"));
    message_input->setFocus();
    return;
  }
  QAbstractButton* chosen = issue_type_group->checkedButton();
  FeedbackRecord record{chosen ? chosen->text() : QStringLiteral("其他"), description};
  // "已在本机记录" only once it is written to the per-user folder; otherwise the text stays in
  // the box and the status says that it was not kept.
  try {
    // A path given through set_feedback_file takes the place of the per-user default.
    keep_feedback(record, feedback_file_ ? *feedback_file_ : feedback_file_path());
  } catch (const std::exception& error) {
    feedback_status->setText(QStringLiteral("反馈未能保存到本机：%1。请稍后重试，说明仍保留在输入框中。")
                                 .arg(QString::fromUtf8(error.what())));
    return;
  }
  last_feedback_record_ = std::move(record);
  // Clearing the box emits textChanged, so on_message_changed brings the counter back to 0 without
  // a separate call.
  message_input->clear();
  feedback_status->setText(
      QStringLiteral("已在本机记录。本次不会上传文档；如需人工处理，请按正式交付资料联系软件提供方。"));
}

}  // namespace tessaly::settings_help_page
