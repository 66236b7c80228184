/*
 * Builds the frameless main window with its bars, sidebar and page stack, and runs its start,
 * navigation, notices and exit. The constructor opens the rule library before it creates the
 * pages, because they are given the controller and the current rule name. Navigation rows double
 * as button ids and stack indices. Start-up findings are kept as text and told from showEvent.
 * Closing is a series of gates in closeEvent: a gate that refuses leaves flags behind, and close()
 * is called again once its obstacle is gone, so the checks run from the top.
 */
#include "ui_qt/app/main_window.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "engine/app/product_info.h"
#include "engine/base/errors.h"
#include "engine/layout/layout_backend.h"
#include "engine/rules/rule_library.h"
#include "engine/rules/rule_library_start.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/pages/history_page.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/app/window_frame.h"
#include "ui_qt/pages/document_check_complete_page.h"
#include "ui_qt/pages/document_check_page.h"
#include "ui_qt/pages/document_check_progress_page.h"
#include "ui_qt/pages/document_cleanup_complete_page.h"
#include "ui_qt/pages/document_cleanup_page.h"
#include "ui_qt/pages/duplicate_progress_page.h"
#include "ui_qt/pages/duplicate_result_page.h"
#include "ui_qt/pages/duplicate_selection_page.h"
#include "ui_qt/pages/rule_settings_page.h"
#include "ui_qt/pages/settings_help_page.h"
#include "ui_qt/services/check_history_store.h"
#include "ui_qt/services/rule_controller.h"
#include "ui_qt/tasks/check_task.h"
#include "ui_qt/tasks/cleanup_task.h"
#include "ui_qt/tasks/duplicate_task.h"

namespace tessaly::main_window {

namespace {

const char* const GEOMETRY_KEY = "main_window/geometry";
const char* const MAXIMIZED_KEY = "main_window/maximized";
// The rule set the user last loaded or saved: later starts check with it.
const char* const LAST_RULE_ID_KEY = "rules/last_rule_id";
const char* const LAST_RULE_NAME_KEY = "rules/last_rule_name";
const char* const CAPTION_ICON_COLOR = "#101827";

QString product_name() {
  return QString::fromUtf8(product_info::PRODUCT_NAME.data(), static_cast<qsizetype>(product_info::PRODUCT_NAME.size()));
}

// The key must be one the theme's table holds; there is no fallback colour here.
QString color(const char* key) { return QString::fromLatin1(theme::COLORS.at(key)); }

// The label is fixed to the size of its pixmap, so a layout can neither stretch nor squeeze the
// icon.
QLabel* icon_label(const QString& name, const QString& colour, int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(icons::icon(name, colour).pixmap(size, size));
  label->setFixedSize(size, size);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// The format is set to plain text so that a text holding "<" or "&" is shown as written and not
// detected as rich text.
QLabel* text_label(const QString& text, const char* object_name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(object_name));
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

// The vertical form is a fixed 1 by 22 stroke between two entries of a row; the horizontal one
// fixes its height alone and takes its width from the layout.
QFrame* thin_divider(QWidget* parent, bool vertical = false) {
  auto* line = new QFrame(parent);
  line->setObjectName(QStringLiteral("thinDivider"));
  if (vertical) {
    line->setFixedSize(1, 22);
  } else {
    line->setFixedHeight(1);
  }
  return line;
}

// Without a focus policy the button stays out of the tab order, and a click on it leaves the
// keyboard focus where the user was working.
QPushButton* caption_button(const QString& icon_name, const char* object_name, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(object_name));
  button->setFixedSize(48, 44);
  button->setIcon(icons::icon(icon_name, QString::fromLatin1(CAPTION_ICON_COLOR)));
  button->setIconSize(QSize(14, 14));
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// Marks the bottom bar's database status, which start-up corrects when a store is held elsewhere.
constexpr const char* DATABASE_STATUS_PROPERTY = "databaseStatus";

// "本地数据库：　●　已连接": the fixed status texts of the bottom bar.
QString status_text(const QString& name, const QString& state, const QString& dot_colour) {
  // Name and state are escaped because the label renders rich text; the colour goes into the
  // markup as given, so callers pass literal colours. The arg call belongs to the middle literal
  // alone, so a "%1" in the name would stay as it is.
  return name.toHtmlEscaped() + QStringLiteral("\u3000<span style=\"color:%1;\">\u25CF</span>\u3000").arg(dot_colour) +
         state.toHtmlEscaped();
}

// The width is fixed to suit the text: 210 for "已连接", 330 for the long LibreOffice text. Code that
// later changes the text has to set a fitting width as well, as the corrections of the database
// status do.
QLabel* status_label(const QString& name, const QString& state, int width, QWidget* parent,
                     const QString& dot_colour = QStringLiteral("#16A36A")) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("mutedText"));
  label->setTextFormat(Qt::RichText);
  label->setText(status_text(name, state, dot_colour));
  label->setFixedWidth(width);
  return label;
}

}  // namespace

// The default size is 1180 by 760 cut to 95% of the work area's width and 90% of its height, and
// the minimum is cut to the default so that it never exceeds it. A work area of 800 by 600 gives a
// default of 760 by 540 and a minimum of 680 by 540. The floors of 640 and 480 win over the work
// area: a width of 600 still gives 640.
WindowMetrics window_metrics_for_work_area(int width, int height) {
  const int safe_width = std::max(640, static_cast<int>(std::floor(0.95 * width)));
  const int safe_height = std::max(480, static_cast<int>(std::floor(0.9 * height)));
  const QSize default_size(std::min(1180, safe_width), std::min(760, safe_height));
  const QSize minimum(std::min(680, default_size.width()), std::min(560, default_size.height()));
  return {default_size, minimum};
}

WindowSizing window_sizing(const std::optional<QSize>& work_area) {
  // With no screen to measure, the full default size is used and no minimum is given;
  // apply_work_area_size then sets none.
  if (!work_area) return {QSize(1180, 760), std::nullopt};
  const WindowMetrics metrics = window_metrics_for_work_area(work_area->width(), work_area->height());
  return {metrics.default_size, metrics.minimum_size};
}

// Icon and title are child labels placed by a layout, not the button's own icon and text, so
// set_compact can change their spacing. They let mouse events through; otherwise a click on the
// title would not reach the button beneath.
NavigationButton::NavigationButton(const QString& title, const QString& icon_name, QWidget* parent)
    : QPushButton(parent), icon_name_(icon_name) {
  setObjectName(QStringLiteral("navigationButton"));
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(NAV_BUTTON_HEIGHT);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(17, 6, 12, 6);
  layout->setSpacing(15);
  icon_label_ = new QLabel(this);
  icon_label_->setFixedSize(28, 28);
  icon_label_->setAlignment(Qt::AlignCenter);
  icon_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  title_label_ = text_label(title, "navigationTitle", this);
  title_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(icon_label_);
  layout->addWidget(title_label_, 1);
  layout_ = layout;
  // The colours follow toggled and not clicked, so they are also right when the button group or
  // the code changes the checked state.
  connect(this, &QPushButton::toggled, this, &NavigationButton::refresh);
  // No toggled signal comes for the initial state, so the first call is made by hand; without it
  // the icon label would stay empty.
  refresh(false);
}

// Going compact turns the left margin, spacing and right margin from 17, 15 and 12 into 8, 8 and
// 4. That is 44 pixels down to 20, and the title gains the 24 between.
void NavigationButton::set_compact(bool compact) {
  layout_->setContentsMargins(compact ? 8 : 17, 6, compact ? 4 : 12, 6);
  layout_->setSpacing(compact ? 8 : 15);
}

void NavigationButton::refresh(bool checked) {
  const QString colour = color(checked ? "nav_active" : "nav_text");
  // The icon's colour is part of the rendered pixmap, so a change of state needs a new pixmap and
  // not just a new style sheet.
  icon_label_->setPixmap(icons::icon(icon_name_, colour).pixmap(NAV_ICON_SIZE, NAV_ICON_SIZE));
  title_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: 600; background: transparent;").arg(colour));
}

// These are defined here, where the headers of the controller and the history store are included:
// destroying an object through its owning pointer needs the complete type.
MainWindowOptions::MainWindowOptions() = default;
MainWindowOptions::~MainWindowOptions() = default;
MainWindowOptions::MainWindowOptions(MainWindowOptions&&) noexcept = default;
MainWindowOptions& MainWindowOptions::operator=(MainWindowOptions&&) noexcept = default;

MainWindow::MainWindow(MainWindowOptions options)
    : QMainWindow(nullptr),
      rule_controller_(std::move(options.rule_controller)),
      history_store_(std::move(options.history_store)),
      check_task_factory_(std::move(options.check_task_factory)),
      cleanup_task_factory_(std::move(options.cleanup_task_factory)),
      duplicate_task_factory_(std::move(options.duplicate_task_factory)),
      window_settings_(options.window_settings) {
  // A collaborator the caller left out is replaced by the default one, so the code below can use
  // all five without a null check. The window settings get no such default: they may be null, and
  // then neither the window's state nor the rule set is remembered.
  if (!rule_controller_) rule_controller_ = std::make_unique<rule_controller::RuleController>();
  if (!history_store_) history_store_ = std::make_unique<check_history_store::CheckHistoryStore>();
  if (!check_task_factory_) {
    // A factory returns a new task and passes on the QObject parent it was called with.
    check_task_factory_ = [](const std::filesystem::path& path, const json::Value& rules, QObject* parent) {
      return new check_task::CheckTask(path, rules, check_service::default_checker_factory(), true, parent);
    };
  }
  if (!cleanup_task_factory_) {
    cleanup_task_factory_ = [](const cleanup_service::CleanupRequest& request, QObject* parent) {
      return new cleanup_task::CleanupTask(request, cleanup_task::default_service_factory(), parent);
    };
  }
  if (!duplicate_task_factory_) {
    duplicate_task_factory_ = [](const duplicate_service::DuplicateRequest& request, QObject* parent) {
      return new duplicate_task::DuplicateTask(request, duplicate_task::default_service_factory(), parent);
    };
  }

  setWindowTitle(product_name());
  // The frameless hint takes away the system's title bar, so the top bar brings its own minimize,
  // maximize and close buttons, and the frame adapter made at the end is told where they lie.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

  auto* root = new QWidget(this);
  root->setObjectName(QStringLiteral("windowRoot"));
  auto* root_layout = new QVBoxLayout(root);
  root_layout->setContentsMargins(0, 0, 0, 0);
  root_layout->setSpacing(0);
  root_layout->addWidget(build_top_bar());
  // This layout has no widget of its own yet; what is added to it becomes a child of root when the
  // layout is added to root_layout.
  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  middle->addWidget(build_sidebar());
  auto* content_host = new QWidget(root);
  content_host->setObjectName(QStringLiteral("contentHost"));
  auto* host_layout = new QVBoxLayout(content_host);
  host_layout->setContentsMargins(0, 0, 0, 0);
  host_layout->setSpacing(0);
  // The stack stays empty until build_pages, which needs the rule set that ensure_rule_set
  // prepares.
  page_stack = new QStackedWidget(content_host);
  host_layout->addWidget(page_stack);
  middle->addWidget(content_host, 1);
  root_layout->addLayout(middle, 1);
  root_layout->addWidget(build_bottom_bar());
  setCentralWidget(root);

  // This stands after the bottom bar, whose database label may have to be corrected from the
  // result, and before build_pages, which hands the current rule name to the check page.
  ensure_rule_set();
  // A store another program holds is not "connected": the bar says so (the notice says what that means).
  const bool rules_held = rule_library_notice == rule_library::LOCKED_AT_START_NOTICE;
  // The history store's notice is compared with the text for a locked store; another start-up
  // notice leaves the status at "已连接" here and is told by showEvent.
  const bool history_held = history_store_->startup_notice() == check_history_store::LOCKED_NOTICE;
  if (rules_held || history_held) {
    for (auto* label : findChildren<QLabel*>()) {
      if (!label->property(DATABASE_STATUS_PROPERTY).toBool()) continue;
      label->setText(status_text(QStringLiteral("本地数据库："), QStringLiteral("被其他程序占用"), QStringLiteral("#F59E0B")));
      label->setFixedWidth(250);
    }
  }
  // A history that cannot be written was told at the start: its runs' failed saves are not told again.
  if (history_store_->unwritable_at_start()) {
    // With the flag set, note_history_write stays silent on failures until a save succeeds, which
    // clears the flag and puts the status back to connected.
    history_write_failure_told = true;
    // This pass comes after the one for a held store, so when both apply the bar ends with
    // "运行结果未记录".
    for (auto* label : findChildren<QLabel*>()) {
      if (!label->property(DATABASE_STATUS_PROPERTY).toBool()) continue;
      label->setText(status_text(QStringLiteral("本地数据库："), QStringLiteral("运行结果未记录"), QStringLiteral("#F59E0B")));
      label->setFixedWidth(260);
    }
  }
  build_pages();
  // The pages and the navigation buttons must both exist by now, since show_page touches the two.
  show_page("rules");

  // The adapter gets functions and not values, so it sees the buttons' places and the dialog's
  // presence as they are when it asks.
  frame_adapter_ = new window_frame::FrameAdapter(
      this, [this] { return caption_button_rects(); }, [this] { return static_cast<bool>(active_dialog); });
  // The computed size comes first and the stored geometry over it; in the other order the resize
  // would undo what was restored.
  apply_work_area_size();
  restore_window_state();
}

MainWindow::~MainWindow() {
  // A record still being read posts to this window when it is read.
  if (history_reader_) history_reader_->waitForDone();
}

QWidget* MainWindow::build_top_bar() {
  top_bar = new QFrame(this);
  top_bar->setObjectName(QStringLiteral("topBar"));
  top_bar->setAttribute(Qt::WA_StyledBackground);
  top_bar->setFixedHeight(theme::TOP_BAR_HEIGHT);
  auto* layout = new QHBoxLayout(top_bar);
  layout->setContentsMargins(28, 0, 17, 0);
  layout->setSpacing(14);
  layout->addWidget(icon_label(QStringLiteral("file-circle-check"), color("navy"), 25, top_bar));
  topbar_brand_label = text_label(product_name(), "brandName", top_bar);
  topbar_brand_label->setFixedWidth(172);
  layout->addWidget(topbar_brand_label);
  QLabel* version = text_label(QString::fromStdString(product_info::PRODUCT_DISPLAY_VERSION()), "versionBadge", top_bar);
  version->setFixedHeight(26);
  layout->addWidget(version, 0, Qt::AlignVCenter);
  layout->addStretch(1);

  // Both utility buttons open the same settings and help page; of the two, the settings button
  // carries the "current" mark while that page is shown.
  auto utility = [this](const QString& text, const QString& icon_name, int width) {
    auto* button = new QPushButton(text, top_bar);
    button->setObjectName(QStringLiteral("topUtilityButton"));
    button->setIcon(icons::icon(icon_name, QString::fromLatin1(CAPTION_ICON_COLOR)));
    button->setIconSize(QSize(18, 18));
    button->setFixedWidth(width);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, &MainWindow::show_settings_help);
    return button;
  };
  help_utility_button = utility(QStringLiteral("帮助"), QStringLiteral("circle-question"), 76);
  settings_utility_button = utility(QStringLiteral("系统设置"), QStringLiteral("gear"), 116);
  layout->addWidget(help_utility_button);
  layout->addWidget(settings_utility_button);

  minimize_window_button = caption_button(QStringLiteral("minus"), "windowButton", top_bar);
  maximize_window_button = caption_button(QStringLiteral("square"), "windowButton", top_bar);
  close_window_button = caption_button(QStringLiteral("xmark"), "closeWindowButton", top_bar);
  connect(minimize_window_button, &QPushButton::clicked, this, &QWidget::showMinimized);
  // The window's state is read at the click, so the button does the right thing also after the
  // window was maximized or restored by other means.
  connect(maximize_window_button, &QPushButton::clicked, this, [this] {
    if (isMaximized()) {
      showNormal();
    } else {
      showMaximized();
    }
  });
  // The button closes through closeEvent like other ways of closing, so the tray handler, unsaved
  // rules and running tasks are respected.
  connect(close_window_button, &QPushButton::clicked, this, &QWidget::close);
  for (QPushButton* button : {minimize_window_button, maximize_window_button, close_window_button}) layout->addWidget(button);
  return top_bar;
}

QWidget* MainWindow::build_sidebar() {
  sidebar = new QFrame(this);
  sidebar->setObjectName(QStringLiteral("leftNavigation"));
  sidebar->setAttribute(Qt::WA_StyledBackground);
  sidebar->setFixedWidth(SIDEBAR_WIDTH);
  auto* layout = new QVBoxLayout(sidebar);
  sidebar_layout_ = layout;
  layout->setContentsMargins(15, 40, 15, 18);
  layout->setSpacing(8);

  // The brand block (tile, title, subtitle and the space below them) gives way in a low window.
  sidebar_brand_ = new QWidget(sidebar);
  auto* brand_layout = new QVBoxLayout(sidebar_brand_);
  brand_layout->setContentsMargins(0, 0, 0, 40);
  brand_layout->setSpacing(8);
  auto* tile = new QLabel(sidebar_brand_);
  tile->setObjectName(QStringLiteral("brandTile"));
  tile->setFixedSize(BRAND_ICON_SIZE, BRAND_ICON_SIZE);
  tile->setAlignment(Qt::AlignCenter);
  tile->setStyleSheet(QStringLiteral("QLabel#brandTile { background: %1; border-radius: 13px; }").arg(color("primary")));
  tile->setPixmap(icons::icon(QStringLiteral("file-circle-check"), QStringLiteral("#FFFFFF")).pixmap(36, 36));
  brand_layout->addWidget(tile, 0, Qt::AlignHCenter);
  brand_layout->addSpacing(12);
  QLabel* title = text_label(QStringLiteral("Tessaly"), "sidebarTitle", sidebar_brand_);
  title->setAlignment(Qt::AlignCenter);
  brand_layout->addWidget(title);
  QLabel* subtitle = text_label(QStringLiteral("让投标更专业，让检查更简单"), "sidebarSubtitle", sidebar_brand_);
  subtitle->setAlignment(Qt::AlignCenter);
  subtitle->setWordWrap(true);
  brand_layout->addWidget(subtitle);
  layout->addWidget(sidebar_brand_);

  // The exclusive group keeps at most one navigation button checked and unchecks the old one by
  // itself. The status entry at the bottom is not in the group, so show_page and
  // show_settings_help set its state by hand.
  navigation_group = new QButtonGroup(this);
  navigation_group->setExclusive(true);
  auto* panel = new QVBoxLayout;
  panel->setContentsMargins(0, 0, 0, 0);
  panel->setSpacing(0);
  // The row number serves as the button's id here and as the page's index in show_page, so the
  // table and the order of pages in build_pages must change together.
  for (std::size_t row = 0; row < NAVIGATION_ITEMS.size(); ++row) {
    const NavigationItem& item = NAVIGATION_ITEMS[row];
    // The key is copied into a string of its own, which the click handler below then captures by
    // value and keeps beyond this loop.
    const std::string key = item.key;
    // The history entry is set apart by a divider; the test goes by key, so the divider moves
    // along when the table is reordered.
    if (key == "history") {
      panel->addSpacing(6);
      panel->addWidget(thin_divider(sidebar));
      panel->addSpacing(6);
    }
    auto* button = new NavigationButton(QString::fromUtf8(item.label), QString::fromLatin1(item.icon), sidebar);
    navigation_group->addButton(button, static_cast<int>(row));
    // The page change hangs on clicked, which setChecked does not emit; show_page can therefore
    // check the button without calling itself again.
    connect(button, &QPushButton::clicked, this, [this, key] { show_page(key); });
    nav_buttons[key] = button;
    panel->addWidget(button);
  }
  layout->addLayout(panel);
  layout->addStretch(1);
  layout->addSpacing(14);
  layout->addWidget(thin_divider(sidebar));

  status_entry = new QPushButton(sidebar);
  status_entry->setObjectName(QStringLiteral("statusEntry"));
  // A click on a checkable button flips it first. On a second click the entry would come out
  // unchecked, but show_settings_help, which runs on clicked, checks it again.
  status_entry->setCheckable(true);
  status_entry->setCursor(Qt::PointingHandCursor);
  auto* entry_layout = new QHBoxLayout(status_entry);
  status_entry_layout_ = entry_layout;
  entry_layout->setContentsMargins(10, 10, 7, 10);
  entry_layout->setSpacing(12);
  auto* seal = new QLabel(status_entry);
  seal->setObjectName(QStringLiteral("statusSeal"));
  seal->setFixedSize(46, 46);
  seal->setAlignment(Qt::AlignCenter);
  seal->setStyleSheet(QStringLiteral("QLabel#statusSeal { background: #FFFFFF; border: 1px solid #E4D6D2; border-radius: 23px; }"));
  seal->setPixmap(icons::brand_seal_pixmap(32));
  seal->setAttribute(Qt::WA_TransparentForMouseEvents);
  QLabel* maker = text_label(QStringLiteral("Velmora"), "statusMaker", status_entry);
  maker->setAttribute(Qt::WA_TransparentForMouseEvents);
  QLabel* arrow = icon_label(QStringLiteral("chevron-right"), color("nav_text"), 12, status_entry);
  arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
  entry_layout->addWidget(seal);
  entry_layout->addWidget(maker, 1);
  entry_layout->addWidget(arrow);
  connect(status_entry, &QPushButton::clicked, this, &MainWindow::show_settings_help);
  layout->addWidget(status_entry);
  return sidebar;
}

QWidget* MainWindow::build_bottom_bar() {
  auto* bar = new QFrame(this);
  bar->setObjectName(QStringLiteral("bottomBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setFixedHeight(theme::STATUS_BAR_HEIGHT);
  // The variable shares its name with the layout namespace. The call layout::default_backend()
  // below still finds the namespace, because a name before "::" is looked up among namespaces and
  // types and not among variables.
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(42, 0, 38, 0);
  layout->setSpacing(12);
  bottom_note_icon = icon_label(QStringLiteral("shield-halved"), color("navy"), 15, bar);
  bottom_note_label = text_label(QStringLiteral("所有规则和文档将保存在本地，不上传任何文档和数据。"), "mutedText", bar);
  layout->addWidget(bottom_note_icon);
  layout->addWidget(bottom_note_label);
  layout->addStretch(1);
  // The bar is built before the stores are examined, so it starts with "connected"; the property
  // set below is how the constructor and note_history_write find this label again.
  QLabel* database = status_label(QStringLiteral("本地数据库："), QStringLiteral("已连接"), 210, bar);
  database->setProperty(DATABASE_STATUS_PROPERTY, true);
  layout->addWidget(database);
  layout->addWidget(thin_divider(bar, true));
  // Without the layout program no finding gets its page: the engine is not called ready then.
  if (layout::default_backend()->available()) {
    layout->addWidget(status_label(QStringLiteral("检查引擎："), QStringLiteral("就绪"), 170, bar));
  } else {
    // The engine's state is asked once, while the bar is built. This label lacks the database
    // property, so the later status updates pass it by.
    layout->addWidget(status_label(QStringLiteral("检查引擎："), QStringLiteral("未安装 LibreOffice，无法定位页码"), 330,
                                   bar, QStringLiteral("#F59E0B")));
  }
  return bar;
}

void MainWindow::ensure_rule_set() {
  // A library another program holds (or one newer than this program) leaves the working copy at
  // the default rules; a damaged one was kept aside and a new one made.
  const rule_library::RuleLibraryStartup startup = rule_library::open_rule_library_at_start(rule_controller_->db_path());
  // The notice is kept for two readers: the constructor compares it to set the database status,
  // and showEvent tells it to the user.
  rule_library_notice = startup.notice;
  // When the library is not available nothing is loaded and nothing is remembered, so the id
  // stored in the settings survives for the next start.
  if (startup.available) load_remembered_rule_set();
  // The observer is set after the start's own loading, which therefore remembers its result
  // itself. From here on a change of the rule set is stored at once and its name passed to the
  // check page; the pages do not exist yet, hence the null check.
  rule_controller_->set_identity_observer([this] {
    remember_rule_set();
    if (document_check_page)
      document_check_page->set_active_rule_name(QString::fromStdString(rule_controller_->rule_name()));
  });
}

void MainWindow::load_remembered_rule_set() {
  // A start goes on with the set the user last loaded or saved; the unsaved default working copy
  // only when there is none or it is gone, and then the user is told.
  if (window_settings_ && window_settings_->contains(QString::fromLatin1(LAST_RULE_ID_KEY))) {
    bool ok = false;
    // A stored value that is not a number leaves ok false and is treated like no remembered set,
    // without a notice.
    const qlonglong last_id = window_settings_->value(QString::fromLatin1(LAST_RULE_ID_KEY)).toLongLong(&ok);
    const QString last_name = window_settings_->value(QString::fromLatin1(LAST_RULE_NAME_KEY)).toString();
    if (ok) {
      // A failure of these two kinds does not stop the start: it leaves a text in
      // rule_startup_notice_, which showEvent tells once the window is up. Other exceptions pass
      // through.
      try {
        rule_controller_->load(last_id);
      } catch (const rule_library::RuleNotFoundError&) {
        rule_startup_notice_ = QStringLiteral("上次使用的规则「%1」已不存在，本次按未保存的默认规则检查。").arg(last_name);
      } catch (const rule_library::RuleLibraryError& error) {
        // The two-argument arg fills both places in one pass, so a rule whose name contains "%2"
        // does not disturb the reason that follows.
        rule_startup_notice_ = QStringLiteral("上次使用的规则「%1」无法读取（%2），本次按未保存的默认规则检查。")
                                   .arg(last_name, QString::fromStdString(error.message()));
      }
    }
  }
  if (!rule_controller_->rule_id()) {
    // The rule is loaded just when this call created it. If it already existed, the window stays
    // on the unsaved default working copy, since the user did not choose that rule last.
    const auto [record, created] = rule_controller_->ensure_experience_rule();
    if (created) rule_controller_->load(record.rule_id());
  }
  // A remembered set that could not be read stays remembered until the user chooses another.
  if (rule_controller_->rule_id()) remember_rule_set();
}

// Stores the id, by which the next start loads the set, and the name, which lets that start say
// which rule is gone when the id no longer leads to one. Without settings nothing is stored.
void MainWindow::remember_rule_set() {
  if (!window_settings_) return;
  if (const auto& id = rule_controller_->rule_id()) {
    window_settings_->setValue(QString::fromLatin1(LAST_RULE_ID_KEY), static_cast<qlonglong>(*id));
    window_settings_->setValue(QString::fromLatin1(LAST_RULE_NAME_KEY),
                               QString::fromStdString(rule_controller_->rule_name()));
  } else {
    // A reset is the user's choice of the defaults.
    window_settings_->remove(QString::fromLatin1(LAST_RULE_ID_KEY));
    window_settings_->remove(QString::fromLatin1(LAST_RULE_NAME_KEY));
  }
  // The values are written out at once, so the choice is not lost if the process ends without an
  // orderly close.
  window_settings_->sync();
}

// The callbacks capture the window and read its members when they are called, so they may refer to
// pages that are created further down. What a constructor or an attach call takes directly must
// already exist, which fixes the order of the rest.
void MainWindow::build_pages() {
  rule_page = new rule_settings_page::RuleSettingsPage(rule_controller_.get(), this);
  document_check_page = new document_check_page::DocumentCheckPage(
      {.on_start_check = [this](const std::filesystem::path& path) { start_real_check(path); },
       .on_cancel_check = [this] { request_progress_cancellation(); },
       .on_export = [this] { export_check_results(); },
       .on_export_marked_copy = [this] { export_rule_issue_copy(); }},
      window_settings_, this);
  // The first name is set by hand, because the identity observer reports later changes and not the
  // set loaded at the start.
  document_check_page->set_active_rule_name(QString::fromStdString(rule_controller_->rule_name()));
  check_progress_page = new document_check_progress_page::DocumentCheckProgressPage(
      [this] { request_progress_cancellation(); }, this);
  check_complete_page = new document_check_complete_page::DocumentCheckCompletePage(
      [this] { view_check_results(); }, [this] { view_check_results(); }, [this] { export_check_results(); }, this);
  document_cleanup_page = new document_cleanup_page::DocumentCleanupPage(
      [this](const std::filesystem::path& source, const std::filesystem::path& output,
             const std::vector<std::string>& action_ids) { start_real_cleanup(source, output, action_ids); },
      this);
  document_cleanup_page->enable_real_mode();
  // This page is a child of the clean-up page and is attached to it, so it is not put into the
  // stack. To show it, the clean-up page is made current and then told its state.
  cleanup_complete_page = new document_cleanup_complete_page::DocumentCleanupCompletePage(
      [this] { open_cleanup_output(); }, [this] { open_cleanup_folder(); },
      [this] { document_cleanup_page->show_selection_state(); }, [this] { request_cleanup_cancellation(); },
      document_cleanup_page);
  document_cleanup_page->attach_result_page(cleanup_complete_page);
  duplicate_selection_page = new duplicate_selection_page::DuplicateSelectionPage(
      [this](const std::vector<std::filesystem::path>& paths, const std::optional<std::filesystem::path>& template_path) {
        start_real_duplicate(paths, template_path);
      },
      this,
      {.on_cancel = [this] { request_duplicate_cancellation(); },
       .on_recheck = [this] { rerun_duplicate_check(); },
       .on_change_files = [this] { restart_duplicate_check(); },
       .on_export_marked_copy = [this] { export_duplicate_marked_copies(); }});
  duplicate_progress_page =
      new duplicate_progress_page::DuplicateProgressPage([this] { request_duplicate_cancellation(); }, this, true);
  duplicate_result_page =
      new duplicate_result_page::DuplicateResultPage({}, {}, [this] { restart_duplicate_check(); }, this, true);
  // The progress and result pages of the similarity check become states of the selection page in
  // the same way; the stack holds the selection page alone.
  duplicate_selection_page->attach_workflow_pages(duplicate_progress_page, duplicate_result_page);
  history_page = new tessaly::history_page::HistoryPage(
      *history_store_, [this](const tessaly::history_page::HistoryDisplayRecord& record) { view_history_record(record); },
      [this](const std::vector<tessaly::history_page::HistoryDisplayRecord>& records) { export_history_records(records); },
      this);

  // The pages with a navigation row must come first and in the order of NAVIGATION_ITEMS, because
  // show_page uses the row as the stack index. A page inserted before or between them would open
  // under the wrong button; one without a row belongs at the end.
  for (QWidget* page : std::initializer_list<QWidget*>{rule_page, document_check_page, duplicate_selection_page,
                                                       document_cleanup_page, history_page, check_progress_page,
                                                       check_complete_page}) {
    page_stack->addWidget(page);
  }
  settings_help_page = new settings_help_page::SettingsHelpPage(this);
  page_stack->addWidget(settings_help_page);
}

// The check run flow lives in main_window_check.cpp, the similarity run flow in
// main_window_duplicate.cpp and the clean-up run flow in main_window_cleanup.cpp.

std::vector<QRect> MainWindow::caption_button_rects() const {
  // This takes in every visible push button of the top bar, the help and settings buttons
  // included, in coordinates of the window. While the window is hidden its buttons do not count as
  // visible and the list is empty.
  std::vector<QRect> rects;
  for (QPushButton* button : top_bar->findChildren<QPushButton*>()) {
    if (button->isVisible()) rects.emplace_back(button->mapTo(this, QPoint(0, 0)), button->size());
  }
  return rects;
}

void MainWindow::check_navigation_button(const std::string& key) {
  // An unknown key is ignored. Checking the button lets the exclusive group uncheck the previous
  // one.
  if (auto it = nav_buttons.find(key); it != nav_buttons.end()) it->second->setChecked(true);
}

// Opens the page of a navigation key and brings its button, the status entry and the page's inner
// state into line. An unknown key throws, so a misspelt key in the code shows at once.
void MainWindow::show_page(const std::string& page_key) {
  theme::set_style_property(settings_utility_button, "current", false);
  // A running clean-up sends the user to its progress and not to the file selection; this has to
  // be asked before the loop, which would switch to the selection state.
  if (page_key == "cleanup" && cleanup_task.is_running()) {
    show_cleanup_progress();
    return;
  }
  for (std::size_t row = 0; row < NAVIGATION_ITEMS.size(); ++row) {
    if (page_key != NAVIGATION_ITEMS[row].key) continue;
    page_stack->setCurrentIndex(static_cast<int>(row));
    check_navigation_button(page_key);
    status_entry->setChecked(false);
    if (page_key == "cleanup") {
      document_cleanup_page->show_selection_state();
      // A document chosen on the check page is carried over to the clean-up page, but not over one
      // already chosen there.
      if (document_check_page->selected_document_path() && !document_cleanup_page->selected_document_path()) {
        document_cleanup_page->set_document(document_check_page->selected_document_path());
      }
    } else if (page_key == "check") {
      // The name is set again on each visit, so the page shows the controller's current rule set
      // when it opens.
      document_check_page->set_active_rule_name(QString::fromStdString(rule_controller_->rule_name()));
    } else if (page_key == "duplicate" && duplicate_task.is_running()) {
      duplicate_selection_page->show_progress_state();
    }
    return;
  }
  throw errors::KeyError("未知页面：" + page_key);
}

void MainWindow::show_settings_help() {
  page_stack->setCurrentWidget(settings_help_page);
  // An exclusive group does not let its checked button be unchecked. The rule is lifted for the
  // loop and put back, so that no navigation entry is marked while the settings page is shown.
  navigation_group->setExclusive(false);
  for (QAbstractButton* button : navigation_group->buttons()) button->setChecked(false);
  navigation_group->setExclusive(true);
  status_entry->setChecked(true);
  theme::set_style_property(settings_utility_button, "current", true);
}

void MainWindow::show_cleanup_progress() {
  // The display is begun only when it is not already in progress; otherwise coming back to the
  // page during a run would reset what it shows.
  if (cleanup_complete_page->workflow_state() != QLatin1String("progress")) {
    const auto& document = document_cleanup_page->selected_document_path();
    const QString name =
        document ? QString::fromStdString(document->filename().string()) : QStringLiteral("正在整理文档");
    cleanup_complete_page->begin(name, QStringLiteral("—"), QStringLiteral("页数未记录"));
  }
  page_stack->setCurrentWidget(document_cleanup_page);
  document_cleanup_page->show_progress_state();
  check_navigation_button("cleanup");
}

void MainWindow::show_cleanup_complete() {
  page_stack->setCurrentWidget(document_cleanup_page);
  // The pointer form of any_cast gives null when no outcome of this type is stored, instead of
  // throwing. The clean-up page is then shown in the state it already has.
  if (const auto* outcome = std::any_cast<cleanup_service::CleanupOutcome>(&last_cleanup_outcome))
    document_cleanup_page->show_result_state(*outcome);
  check_navigation_button("cleanup");
}

void MainWindow::show_duplicate_progress() {
  // The progress state lives inside the selection page, so that page is made current first and
  // then switched over.
  page_stack->setCurrentWidget(duplicate_selection_page);
  duplicate_selection_page->show_progress_state();
  check_navigation_button("duplicate");
}

void MainWindow::show_duplicate_result() {
  page_stack->setCurrentWidget(duplicate_selection_page);
  duplicate_selection_page->show_result_state();
  check_navigation_button("duplicate");
}

void MainWindow::apply_work_area_size() {
  std::optional<QSize> work_area;
  // The available geometry leaves out areas such as the task bar. There may be no primary screen,
  // and window_sizing then gets no work area.
  if (QScreen* screen = QGuiApplication::primaryScreen()) work_area = screen->availableGeometry().size();
  const WindowSizing sizing = window_sizing(work_area);
  if (sizing.minimum) setMinimumSize(*sizing.minimum);
  resize(sizing.size);
}

void MainWindow::restore_window_state() {
  if (!window_settings_) return;
  const QByteArray geometry = window_settings_->value(QString::fromLatin1(GEOMETRY_KEY)).toByteArray();
  // The size set by apply_work_area_size stays in force when nothing was stored, as on a first
  // start.
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  // The maximized state is only noted here, and showEvent applies it when the window first
  // appears.
  restore_maximized_ = window_settings_->value(QString::fromLatin1(MAXIMIZED_KEY), false).toBool();
}

// Called when closeEvent lets the window go, so a close that was refused or sent to the tray
// stores nothing.
void MainWindow::save_window_state() {
  if (!window_settings_) return;
  window_settings_->setValue(QString::fromLatin1(GEOMETRY_KEY), saveGeometry());
  window_settings_->setValue(QString::fromLatin1(MAXIMIZED_KEY), isMaximized());
  window_settings_->sync();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Show events come again whenever the window returns, for example from the tray. The second flag
  // keeps a window the user has since restored from being maximized again.
  if (restore_maximized_ && !restored_maximized_once_) {
    restored_maximized_once_ = true;
    // The flag is added to the present state, so other state bits are kept.
    setWindowState(windowState() | Qt::WindowMaximized);
  }
  // What the history store and the rule library found at start is told once, over the window;
  // after the notice of a remembered rule set that could not be loaded, when there is one (one
  // dialog at a time: the second waits for the first to be answered).
  std::function<void()> store_notice;
  if (!history_notice_shown && (!history_store_->startup_notice().empty() || !rule_library_notice.empty())) {
    // The flag is set before the notice is queued, so another show event in between cannot queue
    // it twice.
    history_notice_shown = true;
    store_notice = [this] {
      const bool history = !history_store_->startup_notice().empty();
      const bool rules = !rule_library_notice.empty();
      // With findings from both stores one dialog tells both under the common title "本地数据库"; a
      // single finding gets the title of its own store.
      const QString title = history && rules ? QStringLiteral("本地数据库")
                            : history        ? QStringLiteral("检查记录")
                                             : QStringLiteral("规则库");
      auto* notice = new dialogs::UnifiedDialog(title, QStringLiteral("triangle-exclamation"), QStringLiteral("#F59E0B"),
                                                QStringLiteral("#FFF3E0"), QSize(460, 240), this);
      if (history) notice->add_message(QString::fromStdString(history_store_->startup_notice()));
      if (rules) notice->add_message(QString::fromStdString(rule_library_notice));
      // The messages stand together under the title; the room the dialog has to spare goes
      // below them, not between them.
      notice->content_layout()->addStretch(1);
      notice->add_actions({{QStringLiteral("确定"), QStringLiteral("primary")}});
      open_notice(notice);
    };
  }
  // A remembered rule set that could not be loaded is told once, over the window.
  if (!rule_notice_shown_ && !rule_startup_notice_.isEmpty()) {
    rule_notice_shown_ = true;
    // The call is queued so that the dialog opens after this show event has been handled, over a
    // window that is already up. With the window as context, the call is dropped if the window is
    // gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, store_notice] {
          auto* notice = new dialogs::UnifiedDialog(QStringLiteral("检查规则"), QStringLiteral("triangle-exclamation"),
                                                    QStringLiteral("#F59E0B"), QStringLiteral("#FFF3E0"),
                                                    QSize(460, 240), this);
          notice->add_message(rule_startup_notice_);
          notice->content_layout()->addStretch(1);
          notice->add_actions({{QStringLiteral("确定"), QStringLiteral("primary")}});
          // The store notice follows when the first dialog is finished, and queued, so the first
          // one is done closing before the second opens. With no rule notice to tell, the branch
          // below queues the store notice directly.
          if (store_notice) connect(notice, &QDialog::finished, this, store_notice, Qt::QueuedConnection);
          open_notice(notice);
        },
        Qt::QueuedConnection);
  } else if (store_notice) {
    QMetaObject::invokeMethod(this, store_notice, Qt::QueuedConnection);
  }
}

// Takes the result of a history save, where an empty text means success. A lasting failure is told
// once: history_write_failure_told silences the following ones until a save succeeds, and the next
// failure after that is told again.
void MainWindow::note_history_write(const QString& error) {
  auto database_status = [this](const QString& state, const QString& dot, int width) {
    for (auto* label : findChildren<QLabel*>()) {
      if (!label->property(DATABASE_STATUS_PROPERTY).toBool()) continue;
      label->setText(status_text(QStringLiteral("本地数据库："), state, dot));
      label->setFixedWidth(width);
    }
  };
  if (error.isEmpty()) {
    // The status is touched only when a failure had been told; an ordinary successful save changes
    // nothing in the bar.
    if (history_write_failure_told) {
      history_write_failure_told = false;
      database_status(QStringLiteral("已连接"), QStringLiteral("#16A36A"), 210);
    }
    return;
  }
  // The error is kept even when one of the checks below decides not to show it.
  last_history_error = error;
  if (history_write_failure_told) return;
  // A store held elsewhere since the start was told so at the start.
  const std::string held = std::string(check_history_store::LOCKED_REASON);
  // Both conditions are needed: a store locked at the start may later fail for another reason, and
  // that reason has not been told yet.
  if (history_store_->startup_notice() == check_history_store::LOCKED_NOTICE &&
      error.contains(QString::fromStdString(held)))
    return;
  // Told when no other dialog is up; else the next failed save tells it.
  if (active_dialog.is_visible() || last_dialog.is_visible()) return;
  // The flag is set after the check for open dialogs. Set earlier, it would mark a failure as told
  // that the user never saw.
  history_write_failure_told = true;
  database_status(QStringLiteral("运行结果未记录"), QStringLiteral("#F59E0B"), 260);
  // "保存检查记录失败：磁盘空间不足": the reason is what follows the operation's name.
  const qsizetype colon = error.indexOf(QChar(0xFF1A));
  const QString reason = colon >= 0 && colon + 1 < error.size() ? error.mid(colon + 1) : error;
  auto* notice = new dialogs::UnifiedDialog(QStringLiteral("检查记录"), QStringLiteral("triangle-exclamation"),
                                            QStringLiteral("#F59E0B"), QStringLiteral("#FFF3E0"), QSize(460, 240), this);
  notice->add_message(QStringLiteral("本次运行结果未能记入历史记录：") + reason + QStringLiteral("。"));
  notice->add_message(QStringLiteral("检查、整理和相似性检查可以照常进行，但在问题解决之前，运行结果不会记入历史记录。"));
  notice->content_layout()->addStretch(1);
  notice->add_actions({{QStringLiteral("确定"), QStringLiteral("primary")}});
  open_notice(notice);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Width and height are judged separately, so a window can be narrow, low or both.
  apply_narrow_layout(width() < NARROW_WINDOW_WIDTH);
  apply_low_layout(height() < LOW_WINDOW_HEIGHT);
}

// Changes the left and right margins alone and reads the upper and lower ones back, as
// apply_low_layout does the other way round. A window that is both narrow and low so ends with 8,
// 16, 8 and 10, whichever ran first.
void MainWindow::apply_narrow_layout(bool narrow) {
  sidebar->setFixedWidth(narrow ? NARROW_SIDEBAR_WIDTH : SIDEBAR_WIDTH);
  // The brand name and the bottom note give up their room to the entries that must stay readable
  // in a narrow window.
  for (QWidget* widget : std::initializer_list<QWidget*>{topbar_brand_label, bottom_note_icon, bottom_note_label}) {
    widget->setVisible(!narrow);
  }
  // In the narrow sidebar the navigation titles and the maker's name keep their whole text:
  // tighter margins and spacing instead of cut words.
  const QMargins margins = sidebar_layout_->contentsMargins();
  sidebar_layout_->setContentsMargins(narrow ? 8 : 15, margins.top(), narrow ? 8 : 15, margins.bottom());
  for (auto& [key, button] : nav_buttons) button->set_compact(narrow);
  status_entry_layout_->setSpacing(narrow ? 6 : 12);
}

// Hides the brand block and cuts the upper and lower margins from 40 and 18 to 16 and 10, which
// gives the navigation another 32 pixels beyond the block's own height.
void MainWindow::apply_low_layout(bool low) {
  sidebar_brand_->setVisible(!low);
  const QMargins margins = sidebar_layout_->contentsMargins();
  sidebar_layout_->setContentsMargins(margins.left(), low ? 16 : 40, margins.right(), low ? 10 : 18);
}

// While a handler is set, an ordinary close calls it and leaves the window alive; an empty
// function brings back the real close.
void MainWindow::set_close_to_tray_handler(std::function<void()> handler) { close_to_tray_handler_ = std::move(handler); }

void MainWindow::request_application_exit() {
  // The flag lets closeEvent pass the tray handler. The exit can still be held up by unsaved rules
  // or running tasks, and exit_pending_ lets continue_exit take it up again.
  application_exit_requested_ = true;
  exit_pending_ = true;
  close();
}

bool MainWindow::any_task_running() const {
  // A clean-up that was let go and is still stopping is not counted here; the exit checks ask
  // stopping_cleanup_task_count for that.
  return check_task.is_running() || cleanup_task.is_running() || duplicate_task.is_running() || export_task.is_running();
}

// Answers without asking the user or changing anything. Unsaved rules are named first, so when a
// task is running as well the reason given is the rules.
std::pair<bool, QString> MainWindow::can_exit_for_uninstall() const {
  if (rule_page->controller().dirty()) return {false, QStringLiteral("存在未保存的检查规则")};
  if (any_task_running()) return {false, QStringLiteral("正在执行检查、清理或重复率任务")};
  return {true, QString()};
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The handler comes before the other checks: going to the tray ends nothing, so neither unsaved
  // rules nor running tasks matter then.
  if (!application_exit_requested_ && close_to_tray_handler_) {
    close_to_tray_handler_();
    event->ignore();
    return;
  }
  if (!rule_close_confirmed_ && rule_page->controller().dirty()) {
    event->ignore();
    // The close is refused first and the question put on the rule page. Its callback closes again
    // with the flag set, so the second pass does not ask once more even if the rules still count
    // as unsaved.
    rule_page->request_close_with_unsaved_resolution([this] {
      rule_close_confirmed_ = true;
      close();
    });
    return;
  }
  if (any_task_running()) {
    event->ignore();
    exit_pending_ = true;
    // Once the user has agreed to cancel, a further close while the runs are winding down waits
    // without repeating the question.
    if (!exit_cancel_confirmed_) ask_about_running_tasks();
    return;
  }
  // A clean-up let go after its cancel or failure may still be removing its working files: the
  // exit waits for its stopped without asking (a running thread must not be destroyed).
  if (stopping_cleanup_task_count() > 0) {
    event->ignore();
    exit_pending_ = true;
    return;
  }
  exit_pending_ = false;
  exit_cancel_confirmed_ = false;
  // From here on the close is certain. Updates are shut down and the window's state is stored
  // before the signal tells others that the exit goes ahead.
  settings_help_page->shutdown_updates();
  save_window_state();
  Q_EMIT application_exit_accepted();
  event->accept();
}

// The list is built anew from the handles at each call, so the open question can be brought up to
// date when a run ends.
std::vector<dialogs::RunningRun> MainWindow::running_runs() const {
  std::vector<dialogs::RunningRun> runs;
  if (check_task.is_running()) runs.push_back({QStringLiteral("格式规范检查"), QStringLiteral("检查")});
  if (cleanup_task.is_running()) runs.push_back({QStringLiteral("文档整理"), QStringLiteral("整理")});
  if (duplicate_task.is_running()) runs.push_back({QStringLiteral("相似度检查"), QStringLiteral("相似度检查")});
  if (export_task.is_running()) runs.push_back({QStringLiteral("导出"), QStringLiteral("导出")});
  return runs;
}

void MainWindow::ask_about_running_tasks() {
  // One question is enough: a repeated close while a dialog is up adds no second one.
  if (active_dialog.is_visible()) return;
  // The question names the runs that go on.
  auto* dialog = new dialogs::ExitCancelDialog(running_runs(), this);
  active_dialog.reset(dialog);
  connect(dialog, &QDialog::accepted, this, &MainWindow::confirm_task_cancellation);
  connect(dialog, &QDialog::rejected, this, &MainWindow::decline_task_cancellation);
  // Only the user's answer closes the question, and the exit waits for it (confirmed, it goes
  // on at once when nothing runs any more); a run that ends meanwhile changes what it says.
  QPointer<dialogs::ExitCancelDialog> asked(dialog);
  for (TaskHandle* handle : {&check_task, &cleanup_task, &duplicate_task, &export_task}) {
    if (!handle->is_running()) continue;
    // The dialog is the context of the connection, so the connection ends with it. The guarded
    // pointer and the visibility test cover a stop that arrives after the answer.
    connect(handle->task.data(), &worker_task::WorkerTask::stopped, dialog, [this, asked] {
      if (asked && asked->isVisible()) asked->set_running(running_runs());
    });
  }
  // open() returns at once; the answer arrives through the accepted and rejected connections made
  // above.
  dialog->open();
}

void MainWindow::confirm_task_cancellation() {
  if (active_dialog) active_dialog->hide();
  active_dialog.reset();
  exit_pending_ = true;
  exit_cancel_confirmed_ = true;
  for (TaskHandle* handle : {&check_task, &cleanup_task, &duplicate_task, &export_task}) {
    if (!handle->is_running()) continue;
    // The connection is made before the cancel below, so a run that stops at once is still
    // noticed. The unique connection keeps a second confirmation from calling continue_exit twice
    // for one stop.
    connect(handle->task.data(), &worker_task::WorkerTask::stopped, this, &MainWindow::continue_exit,
            Qt::UniqueConnection);
    // Each page says at once that its run is stopping.
    if (handle == &cleanup_task) cleanup_complete_page->show_cancelling();
    if (handle == &check_task) document_check_page->show_stopping();
    if (handle == &export_task) {
      // The export handle does not say which page started the export, so both pages that offer one
      // are told.
      document_check_page->show_export_cancelling();
      duplicate_selection_page->show_export_cancelling();
    }
    // The cancel function may be empty; the exit then simply waits for the run to end.
    if (handle->cancel) handle->cancel();
  }
  // The runs may all have ended while the question was open. No stopped signal would follow then,
  // so the exit is continued from here.
  if (!any_task_running()) continue_exit();
}

void MainWindow::decline_task_cancellation() {
  if (active_dialog) active_dialog->hide();
  active_dialog.reset();
  // All four flags go back, so the next close starts from the beginning: it may go to the tray
  // again, and unsaved rules are asked about again. The running tasks are left to go on.
  application_exit_requested_ = false;
  exit_pending_ = false;
  exit_cancel_confirmed_ = false;
  rule_close_confirmed_ = false;
}

void MainWindow::continue_exit() {
  // This runs when a task stops, so with several runs the earlier stops return here and the last
  // one gets through. Without a pending exit, a stop leaves the window open.
  if (!exit_pending_ || any_task_running() || stopping_cleanup_task_count() > 0) return;
  // Without this flag the close would end in the tray when a handler is set, although the user
  // agreed to the exit.
  application_exit_requested_ = true;
  close();
}

void MainWindow::show_already_running_notice() {
  const QString title = QStringLiteral("程序已在运行");
  // The notice is recognised by its title. If it is already up it is brought to the front, so
  // repeated starts do not open one dialog after another.
  if (last_dialog.is_visible() && last_dialog->windowTitle() == title) {
    last_dialog->raise();
    last_dialog->activateWindow();
    return;
  }
  auto* notice = last_dialog.reset(new dialogs::UnifiedDialog(title, QStringLiteral("circle-info"), color("primary"),
                                                              QStringLiteral("#EAF2FF"), QSize(440, 220), this));
  notice->add_message(QStringLiteral("程序已在运行，已为您打开现有窗口。"));
  notice->add_actions({{QStringLiteral("知道了"), QStringLiteral("primary")}});
  notice->center_on_parent();
  notice->show();
}

}  // namespace tessaly::main_window
