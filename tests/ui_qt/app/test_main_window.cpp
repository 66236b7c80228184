/*
 * Drives the main window through its buttons, dialogs and public calls, and checks sizes,
 * navigation, exit questions, saved state and notices. The fixture gives a test its own per-user
 * folders and settings file, so resetting window_ and calling make_window again acts as a restart
 * over the same data. FakeTask plays the check, clean-up and duplicate runs; the test owns it and
 * lends it to the window through a TaskHandle. An exit request passes the unsaved-rules question,
 * then the question about running tasks, then the wait for cancelled runs, and ends in
 * application_exit_accepted; a refusal on the way returns the window to idle.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/sqlite_db.h"
#include "engine/layout/scripted_backend.h"
#include "engine/rules/rule_library.h"
#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"
#include "ui_qt/app/main_window.h"
#include "ui_qt/pages/rule_settings_page.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/app/window_frame.h"
#include "ui_qt/pages/document_cleanup_complete_page.h"
#include "ui_qt/pages/document_cleanup_page.h"
#include "ui_qt/dialogs/unified_dialogs.h"
#include "ui_qt/pages/document_check_complete_page.h"
#include "ui_qt/pages/document_check_page.h"
#include "ui_qt/pages/document_check_progress_page.h"
#include "ui_qt/pages/duplicate_selection_page.h"
#include "ui_qt/pages/history_page.h"
#include "ui_qt/pages/settings_help_page.h"
#include "ui_qt/services/check_history_store.h"
#include "ui_qt/tasks/update_controller.h"
#include "ui_qt/services/rule_controller.h"

using namespace tessaly::main_window;
using tessaly::dialogs::UnifiedDialog;
using tessaly::worker_task::WorkerTask;

namespace {

QString text_of(const char* utf8) { return QString::fromUtf8(utf8); }

// A task whose run lasts until it is cancelled; it then stops after stop_delay_ms.
class FakeTask : public WorkerTask {
 public:
  // The worker is a bare object and its start function does nothing, so the run has no work that
  // could finish it. It ends when end_run is called, by cancel or by the destructor.
  explicit FakeTask(int stop_delay_ms = 30) : stop_delay_ms_(stop_delay_ms) {
    adopt_worker(new QObject, [] {});
  }
  // Ends the run and waits for it here, so that a test may leave a task running when it returns or
  // fails half-way.
  ~FakeTask() override {
    end_run();
    wait();
  }
  void cancel() {
    ++cancel_count;
    // Returns at once and lets the run go on for the delay, as a real run does that must finish
    // its current step. The task is the timer's context object, so a task destroyed earlier is not
    // called any more.
    QTimer::singleShot(stop_delay_ms_, this, [this] { end_run(); });
  }
  // Lets a test tell a run that was asked to stop from one that was left alone.
  int cancel_count = 0;

 private:
  int stop_delay_ms_;
};

// Returns once the task reports that it runs, after waiting up to 2 s. The window decides on its
// questions by that state, so handing out a task too early would make the tests depend on timing.
std::unique_ptr<FakeTask> running_task(int stop_delay_ms = 30) {
  auto task = std::make_unique<FakeTask>(stop_delay_ms);
  task->start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return task->is_running(); }, 2000));
  return task;
}

// The visible kit dialog of the window with this title, or null.
UnifiedDialog* visible_dialog(QWidget* window, const char* title) {
  // Titles tell the dialogs apart here, and the visibility test skips dialogs that were answered
  // but not yet deleted.
  for (UnifiedDialog* dialog : window->findChildren<UnifiedDialog*>()) {
    if (dialog->isVisible() && dialog->windowTitle() == text_of(title)) return dialog;
  }
  return nullptr;
}

// Clicks the first action with this text. A null dialog or a missing action is recorded as a
// failure, but the ASSERT leaves just this helper, so the calling test goes on after it.
void click_action(UnifiedDialog* dialog, const char* text) {
  ASSERT_NE(dialog, nullptr) << text;
  for (QPushButton* button : dialog->action_buttons()) {
    if (button->text() == text_of(text)) {
      button->click();
      return;
    }
  }
  ADD_FAILURE() << "no action " << text;
}

// Every test runs with the per-user folders in a temporary folder.
class MainWindowTest : public ::testing::Test {
 protected:
  // The folders must be redirected before a window is built, because it opens the rule library and
  // the history below them.
  void SetUp() override {
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "VLM_DOCUMENTS_DIR"}) {
      qputenv(name, QByteArray::fromStdString((temp_ / name).string()));
    }
    // Kept by the fixture and not by the window, so what one window saves is there for the next
    // one in the same test.
    settings_ = std::make_unique<QSettings>(QString::fromStdString((temp_ / "window_state.ini").string()),
                                            QSettings::IniFormat);
  }
  void TearDown() override {
    // Any tasks must be gone before the window goes.
    window_.reset();
  }

  // The new window is built before the assignment destroys a former one. Tests that imitate a
  // restart therefore reset window_ first, or two windows would share the library and the settings
  // for a moment.
  MainWindow& make_window() {
    MainWindowOptions options;
    options.window_settings = settings_.get();
    window_ = std::make_unique<MainWindow>(std::move(options));
    window_->setStyleSheet(tessaly::theme::application_stylesheet());
    return *window_;
  }
  // Leaves the working copy with one changed field that is not saved, the state in which an exit
  // asks and an uninstall is refused.
  void make_dirty(MainWindow& window) {
    window.rule_controller().set_field("forbidden_objects_enabled", true);
    ASSERT_TRUE(window.rule_controller().dirty());
  }

  // Members are destroyed in reverse order: the window before the settings it points to, and the
  // temporary folder after both.
  tessaly::testing::TempDir temp_;
  std::unique_ptr<QSettings> settings_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace

TEST(WindowSizes, FromTheWorkArea) {
  struct Case {
    std::optional<QSize> work_area;
    QSize size;
    std::optional<QSize> minimum;
  };
  // The expected sizes follow 0.95 of the width and 0.9 of the height, held between 640 x 480 and
  // 1180 x 760: 700 x 600 gives 665 x 540, while 600 x 400 would give 570 x 360 and is raised. The
  // minimum is 680 x 560, or the size itself where that is smaller. Without a known work area
  // there is the largest size and no minimum.
  const std::vector<Case> cases = {
      {QSize(1920, 1040), {1180, 760}, QSize(680, 560)},
      {QSize(600, 400), {640, 480}, QSize(640, 480)},
      {QSize(1280, 720), {1180, 648}, QSize(680, 560)},  // floor(0.9 x 720)
      {QSize(700, 600), {665, 540}, QSize(665, 540)},
      {std::nullopt, {1180, 760}, std::nullopt},
  };
  for (const Case& c : cases) {
    const WindowSizing sizing = window_sizing(c.work_area);
    // A failure names its case by the width of the work area, with -1 for the case that has none.
    EXPECT_EQ(sizing.size, c.size) << (c.work_area ? c.work_area->width() : -1);
    EXPECT_EQ(sizing.minimum, c.minimum);
  }
  EXPECT_EQ(window_metrics_for_work_area(1920, 1040), (WindowMetrics{{1180, 760}, {680, 560}}));
}

TEST_F(MainWindowTest, BuildsThePagesInOrderAndLoadsTheRuleSetItCreated) {
  MainWindow& window = make_window();
  EXPECT_EQ(window.windowTitle(), text_of("Velmora · Tessaly"));
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(window.isVisible());
  // The order is a rule and not a detail: the navigation rows are used as indices into this stack,
  // with the pages that have no row of their own at the end.
  const std::vector<QWidget*> expected = {window.rule_page,          window.document_check_page,
                                          window.duplicate_selection_page, window.document_cleanup_page,
                                          window.history_page,       window.check_progress_page,
                                          window.check_complete_page, window.settings_help_page};
  // Stops the test on a wrong count, so the loop below neither reads past the stack nor misses an
  // extra page.
  ASSERT_EQ(window.page_stack->count(), static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(window.page_stack->widget(static_cast<int>(i)), expected[i]) << i;
  EXPECT_EQ(window.page_stack->currentWidget(), window.rule_page);
  EXPECT_TRUE(window.nav_buttons.at("rules")->isChecked());
  // The library was empty: the new rule set is the working copy, and the check page knows it.
  ASSERT_TRUE(window.rule_controller().rule_id().has_value());
  EXPECT_EQ(window.rule_controller().rule_name(), "默认暗标规则");
  EXPECT_EQ(window.document_check_page->active_rule_name(), text_of("默认暗标规则"));
  EXPECT_FALSE(window.rule_controller().dirty());
  // A second window over the same library finds the set and leaves its controller unloaded.
  MainWindowOptions options;
  // Built without window settings, so there is no remembered set to load, and the set the first
  // window created is not created again.
  MainWindow second(std::move(options));
  EXPECT_FALSE(second.rule_controller().rule_id().has_value());
}

TEST_F(MainWindowTest, ALaterStartChecksWithTheRuleSetLastLoadedOrSaved) {
  std::int64_t saved_id = 0;
  std::int64_t first_id = 0;
  {
    MainWindow& window = make_window();
    first_id = window.rule_controller().rule_id().value();
    window.rule_controller().set_field("margin_enabled", true);
    // Saving under a new name makes a second set beside the default one and also makes it the set
    // to remember.
    saved_id = window.rule_controller().save_as(std::string("我的规则")).rule_id();
  }
  window_.reset();
  // The next start goes on with the saved set, and the check page names it.
  {
    MainWindow& later = make_window();
    EXPECT_EQ(later.rule_controller().rule_id(), saved_id);
    EXPECT_EQ(later.rule_controller().rule_name(), "我的规则");
    EXPECT_EQ(later.rule_controller().rules().at("margin_enabled"), true);
    EXPECT_FALSE(later.rule_controller().dirty());
    EXPECT_EQ(later.document_check_page->active_rule_name(), text_of("我的规则"));
    EXPECT_TRUE(later.rule_startup_notice().isEmpty());
    // Loading another set makes that one the next start's.
    ASSERT_NE(first_id, saved_id);
    // The id is in the settings right after the load, not just after an exit, so a program that
    // ends abruptly still remembers it.
    later.rule_controller().load(first_id);
    EXPECT_EQ(settings_->value(QStringLiteral("rules/last_rule_id")).toLongLong(), first_id);
    EXPECT_EQ(later.document_check_page->active_rule_name(), text_of("默认暗标规则"));
    // Loads the saved set again, so that it is the last one remembered when the window goes; the
    // notice further down depends on its name.
    later.rule_controller().load(saved_id);
    EXPECT_EQ(later.document_check_page->active_rule_name(), text_of("我的规则"));
  }
  window_.reset();
  // A remembered set that is gone: the defaults, and the user is told which.
  settings_->setValue(QStringLiteral("rules/last_rule_id"), 9999);
  {
    MainWindow& gone = make_window();
    EXPECT_FALSE(gone.rule_controller().rule_id().has_value());
    EXPECT_EQ(gone.document_check_page->active_rule_name(), text_of("未命名规则"));
    // The name cannot come from looking up 9999 in the library, so it has to have been remembered
    // apart from the id.
    EXPECT_TRUE(gone.rule_startup_notice().contains(text_of("我的规则")));
    EXPECT_TRUE(gone.rule_startup_notice().contains(text_of("默认规则")));
    gone.show();
    // The notice appears as a dialog after the window is shown, so it is waited for and not
    // expected at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return visible_dialog(&gone, "检查规则") != nullptr; }, 2000));
    click_action(visible_dialog(&gone, "检查规则"), "确定");
    // A reset is a choice of the defaults: the next start is on them without a notice.
    gone.rule_controller().reset();
    // The key is removed rather than set to some value: a missing key means the defaults were
    // chosen, an id that leads nowhere means a set was lost. That is why the next start has no
    // notice.
    EXPECT_FALSE(settings_->contains(QStringLiteral("rules/last_rule_id")));
  }
  window_.reset();
  MainWindow& fresh = make_window();
  EXPECT_FALSE(fresh.rule_controller().rule_id().has_value());
  EXPECT_TRUE(fresh.rule_startup_notice().isEmpty());
}

TEST_F(MainWindowTest, NarrowBelow900Pixels) {
  MainWindow& window = make_window();
  // Without this the window's own minimum could stop it from reaching the widths under test.
  window.setMinimumSize(0, 0);
  window.resize(1180, 760);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  tessaly::testing::save_screenshot(&window, QStringLiteral("main_window_1180x760"));
  struct Case {
    int width;
    int sidebar;
    bool notes;
  };
  // 899 and 900 stand on both sides of the limit: one pixel takes the sidebar from 168 to 248 and
  // brings the notes back. 880 comes last to show that the window also returns from wide to
  // narrow.
  for (const Case& c : {Case{899, 168, false}, Case{900, 248, true}, Case{880, 168, false}}) {
    window.resize(c.width, 760);
    // Gives the event loop time to deliver the resize and lay the window out before the widths are
    // read.
    QTest::qWait(10);
    EXPECT_EQ(window.sidebar->width(), c.sidebar) << c.width;
    EXPECT_EQ(window.topbar_brand_label->isVisible(), c.notes) << c.width;
    EXPECT_EQ(window.bottom_note_icon->isVisible(), c.notes) << c.width;
    EXPECT_EQ(window.bottom_note_label->isVisible(), c.notes) << c.width;
  }
  tessaly::testing::save_screenshot(&window, QStringLiteral("main_window_880_wide"));
  window.show_settings_help();
  window.resize(1180, 760);
  tessaly::testing::save_screenshot(&window, QStringLiteral("main_window_settings_current"));
}

TEST_F(MainWindowTest, NavigationFollowsThePageAndRejectsUnknownKeys) {
  MainWindow& window = make_window();
  // Row, page index and button id must be the same number, for instance row 0 is page 0 and button
  // 0. Adding or moving a navigation item without its page breaks this.
  for (std::size_t row = 0; row < NAVIGATION_ITEMS.size(); ++row) {
    window.show_page(NAVIGATION_ITEMS[row].key);
    EXPECT_EQ(window.page_stack->currentIndex(), static_cast<int>(row));
    EXPECT_TRUE(window.nav_buttons.at(NAVIGATION_ITEMS[row].key)->isChecked());
    EXPECT_EQ(window.navigation_group->checkedId(), static_cast<int>(row));
  }
  window.show_settings_help();
  EXPECT_EQ(window.page_stack->currentWidget(), window.settings_help_page);
  // The settings page has no navigation row, so no row may stay marked; the status entry and the
  // utility button show the place instead.
  EXPECT_EQ(window.navigation_group->checkedButton(), nullptr);
  EXPECT_TRUE(window.status_entry->isChecked());
  EXPECT_TRUE(window.settings_utility_button->property("current").toBool());
  window.show_page("check");
  EXPECT_FALSE(window.settings_utility_button->property("current").toBool());
  EXPECT_FALSE(window.status_entry->isChecked());
  // The sidebar's buttons navigate too.
  window.nav_buttons.at("history")->click();
  EXPECT_EQ(window.page_stack->currentWidget(), window.history_page);
  window.status_entry->click();
  EXPECT_EQ(window.page_stack->currentWidget(), window.settings_help_page);
  // The help button leads to the page that is already open, and pressing it there must not move
  // away.
  window.help_utility_button->click();
  EXPECT_EQ(window.page_stack->currentWidget(), window.settings_help_page);

  window.show_page("rules");
  // A try block instead of EXPECT_THROW, because the message with the unknown key is checked as
  // well.
  try {
    window.show_page("nope");
    ADD_FAILURE() << "no error";
  } catch (const tessaly::errors::KeyError& error) {
    EXPECT_STREQ(error.what(), "未知页面：nope");
  }
  // The key is refused before anything changes, so the page from before the call is still in
  // front.
  EXPECT_EQ(window.page_stack->currentWidget(), window.rule_page);
}

TEST_F(MainWindowTest, CleanupNavigationDuringAndAfterARun) {
  MainWindow& window = make_window();
  // The check page gets its document before the clean-up page is first opened, which is what that
  // page falls back on later in this test.
  window.document_check_page->set_document(
      tessaly::testing::DocxBuilder().body(tessaly::testing::paragraph("正文")).write(temp_ / "标书.docx"));
  auto task = running_task();
  // The handle refers to the task without owning it; the unique_ptr here keeps it alive while the
  // window may ask whether it runs.
  window.cleanup_task = TaskHandle::of(task.get());
  window.show_page("cleanup");
  EXPECT_EQ(window.page_stack->currentWidget(), window.document_cleanup_page);
  EXPECT_EQ(window.document_cleanup_page->workflow_state(), QStringLiteral("progress"));
  EXPECT_EQ(window.cleanup_complete_page->workflow_state(), QStringLiteral("progress"));
  // The window is not shown in this test, so isVisible would be false. isVisibleTo asks whether
  // the page would be seen if its parent were, which also shows that it lies inside the clean-up
  // page.
  EXPECT_TRUE(window.cleanup_complete_page->isVisibleTo(window.document_cleanup_page));
  EXPECT_TRUE(window.nav_buttons.at("cleanup")->isChecked());

  task->cancel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !task->is_running(); }, 2000));
  // The handle is still set, but its run has ended. The page goes by the running state and returns
  // to the selection, since there is no outcome to show.
  window.show_page("cleanup");
  EXPECT_EQ(window.document_cleanup_page->workflow_state(), QStringLiteral("selection"));
  // The clean-up page takes the check page's document when it has none.
  ASSERT_TRUE(window.document_cleanup_page->selected_document_path().has_value());
  EXPECT_EQ(window.document_cleanup_page->selected_document_path()->filename(), "标书.docx");

  // An empty outcome is enough to have a result to show.
  window.last_cleanup_outcome = tessaly::cleanup_service::CleanupOutcome{};
  window.show_cleanup_complete();
  EXPECT_EQ(window.document_cleanup_page->workflow_state(), QStringLiteral("result"));

  auto duplicate = running_task();
  window.duplicate_task = TaskHandle::of(duplicate.get());
  window.show_page("duplicate");
  EXPECT_EQ(window.duplicate_selection_page->workflow_state(), QStringLiteral("progress"));
  // Called while the duplicate task still runs: this call sets the result view itself and does not
  // look at the run.
  window.show_duplicate_result();
  EXPECT_EQ(window.duplicate_selection_page->workflow_state(), QStringLiteral("result"));
  EXPECT_TRUE(window.nav_buttons.at("duplicate")->isChecked());
}

TEST_F(MainWindowTest, CloseHidesToTheTrayEvenWhileTasksRun) {
  MainWindow& window = make_window();
  window.show();
  int hides = 0;
  // This handler counts and hides nothing, so the window staying visible shows that hiding is left
  // entirely to the handler.
  window.set_close_to_tray_handler([&] { ++hides; });
  auto task = running_task();
  window.check_task = TaskHandle::of(task.get());
  QSignalSpy accepted(&window, &MainWindow::application_exit_accepted);
  window.close_window_button->click();
  EXPECT_EQ(hides, 1);
  EXPECT_TRUE(window.isVisible());
  // A close that goes to the tray is no exit, so the running check is neither asked about nor
  // cancelled.
  EXPECT_EQ(visible_dialog(&window, "确认取消检查？"), nullptr);
  EXPECT_EQ(accepted.count(), 0);
  EXPECT_EQ(task->cancel_count, 0);
}

TEST_F(MainWindowTest, ExitAsksAboutUnsavedRulesBeforeRunningTasksAndAgainAfterADecline) {
  MainWindow& window = make_window();
  window.show();
  // With a handler set, a close goes to the tray, and request_application_exit is the way to a
  // real exit.
  window.set_close_to_tray_handler([] {});
  make_dirty(window);
  auto task = running_task();
  window.check_task = TaskHandle::of(task.get());
  QSignalSpy accepted(&window, &MainWindow::application_exit_accepted);

  window.request_application_exit();
  // The rules come first: the question about the check must not stand beside the one about unsaved
  // changes.
  EXPECT_EQ(visible_dialog(&window, "确认取消检查？"), nullptr);
  window.request_application_exit();  // asked once, however often the exit is requested
  EXPECT_EQ(window.findChildren<tessaly::dialogs::UnsavedRuleChangesDialog*>().size(), 1);
  // Discarding the changes answers the first question, and the second one opens within the same
  // click.
  click_action(visible_dialog(&window, "规则尚未保存"), "放弃修改");
  EXPECT_TRUE(window.rule_close_confirmed());
  UnifiedDialog* question = visible_dialog(&window, "确认取消检查？");
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(window.exit_pending());
  // A further exit request while the question is open asks nothing more.
  window.request_application_exit();
  EXPECT_EQ(window.findChildren<tessaly::dialogs::ExitCancelDialog*>().size(), 1);

  // Going on with the check withdraws the whole exit. The earlier answer about the rules is
  // forgotten too, so unsaved changes cannot be dropped later on the strength of an old answer.
  click_action(question, "继续检查");
  EXPECT_FALSE(window.application_exit_requested());
  EXPECT_FALSE(window.exit_pending());
  EXPECT_FALSE(window.rule_close_confirmed());
  EXPECT_TRUE(task->is_running());
  EXPECT_EQ(task->cancel_count, 0);
  // Back to idle: the close button hides to the tray again, and a new exit asks about the rules.
  window.close();
  EXPECT_EQ(visible_dialog(&window, "规则尚未保存"), nullptr);
  window.request_application_exit();
  ASSERT_NE(visible_dialog(&window, "规则尚未保存"), nullptr);
  EXPECT_EQ(accepted.count(), 0);
  // Cancelling at the first question ends the exit there; the one about the running check is not
  // reached.
  click_action(visible_dialog(&window, "规则尚未保存"), "取消");
  EXPECT_EQ(visible_dialog(&window, "确认取消检查？"), nullptr);
}

// The exit question names what runs; a run that ends while nobody answers changes what it says
// (it never calls a finished run unfinished), and only the user's answer closes it.
TEST_F(MainWindowTest, TheExitQuestionFollowsTheRunsThatEndAndWaitsForTheUsersAnswer) {
  // The label texts are joined into one string, so the checks do not depend on which label carries
  // which sentence.
  const auto texts_of = [](UnifiedDialog* dialog) {
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
    return texts.join(QLatin1Char(' '));
  };
  const auto actions_of = [](UnifiedDialog* dialog) {
    QStringList actions;
    for (QPushButton* button : dialog->action_buttons()) actions << button->text();
    return actions;
  };
  // Both answers are tried in rounds of their own, each with a new window and new tasks, because
  // an accepted exit cannot be taken back.
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "confirmed" : "declined");
    MainWindow& window = make_window();
    window.show();
    window.set_close_to_tray_handler([] {});
    auto cleanup = running_task();
    auto check = running_task();
    window.cleanup_task = TaskHandle::of(cleanup.get());
    window.check_task = TaskHandle::of(check.get());
    QSignalSpy accepted(&window, &MainWindow::application_exit_accepted);
    window.request_application_exit();
    UnifiedDialog* question = visible_dialog(&window, "确认取消正在进行的任务？");
    ASSERT_NE(question, nullptr);
    // The check is named before the clean-up although its handle was set second, so the order is
    // fixed and not that of the starts.
    EXPECT_TRUE(texts_of(question).contains(text_of("格式规范检查、文档整理尚未完成，确定取消并退出程序吗？")));
    EXPECT_EQ(actions_of(question), (QStringList{text_of("继续运行"), text_of("取消并退出")}));

    // The check ends on its own: the question names the clean-up alone.
    check->cancel();
    // The run ends some 30 ms after the cancel, and the open dialog changes its title when the
    // window notices, so the title is polled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return question->windowTitle() == text_of("确认取消整理？"); }, 3000));
    EXPECT_TRUE(texts_of(question).contains(text_of("文档整理尚未完成，确定取消并退出程序吗？")));
    EXPECT_FALSE(texts_of(question).contains(text_of("检查")));
    EXPECT_EQ(actions_of(question), (QStringList{text_of("继续整理"), text_of("取消并退出")}));

    // The clean-up ends too: nothing is left to cancel, and the question says so.
    cleanup->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return question->windowTitle() == text_of("确认退出？"); }, 3000));
    EXPECT_TRUE(texts_of(question).contains(text_of("格式规范检查、文档整理已结束，当前没有正在进行的任务。")));
    EXPECT_FALSE(texts_of(question).contains(text_of("尚未完成")));
    EXPECT_FALSE(texts_of(question).contains(text_of("不会保存")));
    EXPECT_EQ(actions_of(question), (QStringList{text_of("不退出"), text_of("退出")}));
    // The texts were exchanged in an open dialog, so the labels have to have grown with them.
    EXPECT_EQ(tessaly::testing::clipped_labels(question), std::vector<std::string>{});
    // The end of the last run is no answer: the exit was asked for, yet nothing is accepted until
    // a button is pressed.
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(window.isVisible());
    // The same dialog object has lasted through the changes, so it was rewritten in place and not
    // replaced by a new one.
    ASSERT_EQ(visible_dialog(&window, "确认退出？"), question);
    tessaly::testing::save_screenshot(question, QString::fromUtf8(confirm ? "exit_question_confirmed" : "exit_question_declined"));

    click_action(question, confirm ? "退出" : "不退出");
    if (confirm) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return accepted.count() == 1; }, 3000));
    }
    // Lets events that are still queued run before counting, so that an exit wrongly set off by a
    // decline, or a second acceptance, would be seen.
    QApplication::processEvents();
    EXPECT_EQ(accepted.count(), confirm ? 1 : 0);
    EXPECT_EQ(window.isVisible(), !confirm);
    EXPECT_EQ(window.exit_pending(), false);
    // Both runs have stopped by now. The window goes before the next round builds its own over the
    // same folders and settings.
    window_.reset();
  }
}

TEST_F(MainWindowTest, ExitStopsACheckAndACleanupBeforeSavingTheState) {
  MainWindow& window = make_window();
  window.setMinimumSize(0, 0);
  window.setGeometry(120, 90, 1000, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.set_close_to_tray_handler([] {});
  auto check = running_task(20);
  // The two runs stop at different times, 20 and 120 ms after the cancel, so an exit that waited
  // for just the first one would be caught.
  auto cleanup = running_task(120);
  window.check_task = TaskHandle::of(check.get());
  window.cleanup_task = TaskHandle::of(cleanup.get());
  bool tasks_stopped_at_accept = false;
  bool state_saved_at_accept = false;
  // The states are taken down inside the signal, because the order is what matters: looked at
  // after the wait, they would be true even if the signal had come too early.
  QObject::connect(&window, &MainWindow::application_exit_accepted, [&] {
    tasks_stopped_at_accept = !check->is_running() && !cleanup->is_running();
    state_saved_at_accept = settings_->contains(QStringLiteral("main_window/geometry"));
  });
  QSignalSpy accepted(&window, &MainWindow::application_exit_accepted);

  window.request_application_exit();
  // The question names both runs.
  click_action(visible_dialog(&window, "确认取消正在进行的任务？"), "取消并退出");
  // Both runs are told to stop within the click itself, while their ends come later through the
  // event loop.
  EXPECT_EQ(check->cancel_count, 1);
  EXPECT_EQ(cleanup->cancel_count, 1);
  EXPECT_EQ(window.cleanup_complete_page->progress_message(), QStringLiteral("正在取消整理，请等待当前 Word 操作结束…"));
  EXPECT_EQ(accepted.count(), 0);
  // The geometry is not saved before the runs have stopped, so this key also marks that the last
  // stage has not begun.
  EXPECT_FALSE(settings_->contains(QStringLiteral("main_window/geometry")));
  // wait turns the event loop, which the tasks' timers need to end the runs.
  ASSERT_TRUE(accepted.wait(3000));
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_TRUE(tasks_stopped_at_accept);
  EXPECT_TRUE(state_saved_at_accept);
  // The page may have no update controller. If there is one, it must not be busy once the exit is
  // accepted.
  const auto* updates = window.settings_help_page->update_controller();
  EXPECT_TRUE(updates == nullptr || !updates->is_busy());
  EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, WithoutATrayTheCloseIsAnExit) {
  MainWindow& window = make_window();
  window.show();
  QSignalSpy accepted(&window, &MainWindow::application_exit_accepted);
  // No close handler is set and nothing is unsaved or running, so the exit is accepted within the
  // click, without an event loop in between.
  window.close_window_button->click();
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, UninstallIsRefusedWhileRulesAreUnsavedOrATaskRuns) {
  MainWindow& window = make_window();
  // The pair holds the permission and the reason for a refusal, which is empty when there is none.
  EXPECT_EQ(window.can_exit_for_uninstall(), std::make_pair(true, QString()));
  auto task = running_task();
  window.duplicate_task = TaskHandle::of(task.get());
  EXPECT_EQ(window.can_exit_for_uninstall(), std::make_pair(false, text_of("正在执行检查、清理或重复率任务")));
  // The task still runs, so both reasons now hold, and the unsaved rules are the one that is
  // reported.
  make_dirty(window);
  EXPECT_EQ(window.can_exit_for_uninstall(), std::make_pair(false, text_of("存在未保存的检查规则")));
}

TEST_F(MainWindowTest, WindowStateIsSavedOnAnAcceptedExitAndRestored) {
  QRect saved;
  {
    MainWindow& window = make_window();
    window.setMinimumSize(0, 0);
    window.show();
    window.setGeometry(40, 30, 720, 550);  // the layout's minimum may widen it
    QTest::qWait(10);
    // The real geometry is kept for the comparison; the position is checked against the fixed
    // numbers further down, since a layout minimum changes just the size.
    saved = window.geometry();
    window.close();  // no tray: an accepted exit
    EXPECT_TRUE(settings_->contains(QStringLiteral("main_window/geometry")));
    EXPECT_FALSE(settings_->value(QStringLiteral("main_window/maximized")).toBool());
  }
  window_.reset();
  MainWindow& restored = make_window();
  EXPECT_EQ(restored.geometry(), saved);
  EXPECT_EQ(restored.geometry().topLeft(), QPoint(40, 30));
  EXPECT_FALSE(restored.restore_maximized());

  // The stored flag alone is changed; the geometry from the accepted exit stays beside it.
  window_.reset();
  settings_->setValue(QStringLiteral("main_window/maximized"), true);
  MainWindow& maximized = make_window();
  // The flag is read while the window is built but applied at the first show, which is why the
  // window is not yet maximised on the next line.
  EXPECT_TRUE(maximized.restore_maximized());
  EXPECT_FALSE(maximized.isMaximized());
  maximized.show();
  EXPECT_TRUE(maximized.windowState() & Qt::WindowMaximized);
  // Going back to normal is the user's later choice, and hiding and showing again, as the tray
  // does, must not undo it.
  maximized.showNormal();
  maximized.hide();
  maximized.show();  // only once
  EXPECT_FALSE(maximized.windowState() & Qt::WindowMaximized);

  // A hide to the tray saves nothing.
  window_.reset();
  // Removes the geometry saved earlier in this test, which would otherwise make the last check
  // fail for the wrong reason.
  settings_->clear();
  MainWindow& hidden = make_window();
  hidden.set_close_to_tray_handler([&] { hidden.hide(); });
  hidden.show();
  hidden.close();
  EXPECT_FALSE(settings_->contains(QStringLiteral("main_window/geometry")));
}

namespace {

// The texts of the buttons and labels among `widgets` that are wider than their room, and the
// pairs of them that overlap.
std::vector<std::string> cut_or_overlapping(const std::vector<QWidget*>& widgets) {
  // Collects every problem with its text instead of stopping at the first, so one failed
  // comparison lists them together. An empty list means that all is well.
  std::vector<std::string> problems;
  const auto text_of_widget = [](QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
    return QString();
  };
  for (QWidget* widget : widgets) {
    // Hidden widgets keep old geometry that says nothing about the layout, so they are skipped
    // here and in the pair check.
    if (!widget->isVisible()) continue;
    int room = widget->contentsRect().width();
    int need = widget->fontMetrics().horizontalAdvance(text_of_widget(widget));
    // An icon takes its width and a gap of 4 from the text, and the padding takes 8 on each side.
    // With 100 pixels of room, a 20 pixel icon and 60 pixels of text, 84 are needed and 84 are
    // left, which just passes.
    if (auto* button = qobject_cast<QPushButton*>(widget); button && !button->icon().isNull()) {
      need += button->iconSize().width() + 4;
      room -= 2 * 8;  // the style's padding at the least
    }
    if (need > room) problems.push_back("cut: " + text_of_widget(widget).toStdString());
  }
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    // Starting at i + 1 compares each pair once and no widget with itself.
    for (std::size_t j = i + 1; j < widgets.size(); ++j) {
      if (!widgets[i]->isVisible() || !widgets[j]->isVisible()) continue;
      // Positions are taken on the screen because the widgets may have different parents.
      // Rectangles that merely touch do not intersect, so neighbours without a gap are accepted.
      const QRect a(widgets[i]->mapToGlobal(QPoint(0, 0)), widgets[i]->size());
      const QRect b(widgets[j]->mapToGlobal(QPoint(0, 0)), widgets[j]->size());
      if (a.intersects(b)) {
        problems.push_back("overlap: " + text_of_widget(widgets[i]).toStdString() + " / " + text_of_widget(widgets[j]).toStdString());
      }
    }
  }
  return problems;
}

}  // namespace

TEST_F(MainWindowTest, TheSidebarAndTheHistoryHeaderHoldAtEverySizeFromTheMinimumUp) {
  MainWindow& window = make_window();
  window.setMinimumSize(0, 0);
  window.show();
  // Runs from the smallest normal window size to one beyond the default, with 899 and 900 on both
  // sides of the switch to the narrow layout.
  for (const QSize& size : std::vector<QSize>{{680, 560}, {760, 600}, {899, 700}, {900, 700}, {1180, 760}, {1600, 1000}}) {
    window.resize(size);
    window.show_page("history");
    // The checks measure real geometry, so the resize and the page change have to be laid out
    // first.
    QApplication::processEvents();
    QApplication::processEvents();
    const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
    std::vector<QWidget*> navigation;
    for (const auto& [key, button] : window.nav_buttons) navigation.push_back(button);
    EXPECT_EQ(cut_or_overlapping(navigation), std::vector<std::string>{}) << at;
    // The labels are measured apart from the buttons around them: a title can be cut while its
    // button has room enough.
    std::vector<QWidget*> titles;
    for (const auto& [key, button] : window.nav_buttons) titles.push_back(button->title_label());
    titles.push_back(window.status_entry->findChild<QLabel*>(QStringLiteral("statusMaker")));
    EXPECT_EQ(cut_or_overlapping(titles), std::vector<std::string>{}) << at;
    auto* history = window.history_page;
    // Widgets are compared for overlap within one call, so those that share a row are handed over
    // together.
    EXPECT_EQ(cut_or_overlapping({history->batch_export_button(), history->batch_delete_button(), history->clear_button(),
                                  history->view_latest_button()}),
              std::vector<std::string>{})
        << at;
    EXPECT_EQ(cut_or_overlapping({history->date_button(), history->selection_label()}), std::vector<std::string>{}) << at;
    if (size.width() == 680 || size.width() == 899) {
      const QString suffix = QStringLiteral("_%1").arg(size.width());
      tessaly::testing::save_screenshot(&window, QStringLiteral("history") + suffix);
      window.show_page("rules");
      QApplication::processEvents();
      tessaly::testing::save_screenshot(&window, QStringLiteral("rules") + suffix);
    }
  }
}

TEST_F(MainWindowTest, FrameIsClientAreaWhileADialogIsActive) {
  MainWindow& window = make_window();
  window.setMinimumSize(0, 0);
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* adapter = window.frame_adapter();
  ASSERT_NE(adapter, nullptr);
  // The point lies in the empty part of the title bar, which the frame reports as caption so that
  // the window can be dragged there; two pixels from the left edge counts as the border for
  // resizing.
  EXPECT_EQ(adapter->hit_at(QPoint(300, 20)), tessaly::window_frame::HTCAPTION);
  EXPECT_EQ(adapter->hit_at(QPoint(2, 300)), tessaly::window_frame::HTLEFT);
  // The button's centre is converted to window coordinates, which hit_at expects. Buttons in the
  // title bar must count as client area, or their clicks would be taken for a drag.
  const QPoint close_centre = window.close_window_button->mapTo(&window, window.close_window_button->rect().center());
  EXPECT_EQ(adapter->hit_at(close_centre), tessaly::window_frame::HTCLIENT);
  const QPoint help_centre = window.help_utility_button->mapTo(&window, window.help_utility_button->rect().center());
  EXPECT_EQ(adapter->hit_at(help_centre), tessaly::window_frame::HTCLIENT);
  EXPECT_EQ(adapter->hit_at(QPoint(500, 400)), tessaly::window_frame::HTCLIENT);
  // Holding the dialog in active_dialog is enough, it is not shown here. The same two points are
  // asked again and now give client area, so the window can be neither dragged nor resized behind
  // a dialog.
  window.active_dialog.reset(new tessaly::dialogs::CheckCancelDialog(&window));
  EXPECT_EQ(adapter->hit_at(QPoint(300, 20)), tessaly::window_frame::HTCLIENT);
  EXPECT_EQ(adapter->hit_at(QPoint(2, 300)), tessaly::window_frame::HTCLIENT);
}

TEST_F(MainWindowTest, AlreadyRunningNoticeShowsOnce) {
  MainWindow& window = make_window();
  window.show();
  window.show_already_running_notice();
  UnifiedDialog* notice = visible_dialog(&window, "程序已在运行");
  ASSERT_NE(notice, nullptr);
  window.show_already_running_notice();
  // The second call finds the open notice and keeps it, so the pointer is unchanged.
  EXPECT_EQ(window.last_dialog.get(), notice);
  int visible = 0;
  for (UnifiedDialog* dialog : window.findChildren<UnifiedDialog*>()) visible += dialog->isVisible() ? 1 : 0;
  EXPECT_EQ(visible, 1);
  QTest::qWait(10);
  tessaly::testing::save_screenshot_over(&window, notice, QStringLiteral("already_running_notice"));
  click_action(notice, "知道了");
  // Once the notice has been closed, a further launch must bring it up again: "once" holds for the
  // time it is open, not for the life of the window.
  window.show_already_running_notice();
  EXPECT_NE(visible_dialog(&window, "程序已在运行"), nullptr);
}

// A rule library and a history that another program holds: the window comes up with the default
// rules, says once over the window that rules are not saved and runs not recorded until they are
// free, and its bottom bar does not call the database connected.
TEST_F(MainWindowTest, StoresHeldElsewhereAreToldOnceAndTheWindowStillComesUp) {
  namespace fs = std::filesystem;
  const fs::path roaming = temp_ / "APPDATA" / "Velmora" / "Ordwyn";
  const fs::path rules = roaming / "rules" / "vlm_rules.db";
  const fs::path history = roaming / "history" / "vlm_check_history.db";
  // Both databases are created in full before they are locked, so what the window meets is a lock
  // and not a missing file.
  tessaly::rule_library::initialize_rule_library(rules);
  { tessaly::check_history_store::CheckHistoryStore store(history); }
  auto rules_holder = tessaly::sqlite_db::Connection::open(rules, std::chrono::milliseconds(100));
  auto history_holder = tessaly::sqlite_db::Connection::open(history, std::chrono::milliseconds(100));
  // An exclusive transaction stays open until the rollback at the end, so the window is built and
  // shown while both stores are held.
  rules_holder.exec("BEGIN EXCLUSIVE");
  history_holder.exec("BEGIN EXCLUSIVE");

  MainWindow& window = make_window();
  window.show();
  // No set could be read or created, so the controller has no id and works with the defaults.
  EXPECT_FALSE(window.rule_controller().rule_id().has_value());
  UnifiedDialog* notice = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (notice = visible_dialog(&window, "本地数据库")) != nullptr; }, 3000));
  QStringList texts;
  for (auto* label : notice->findChildren<QLabel*>()) texts << label->text();
  const QString all = texts.join(QLatin1Char('\n'));
  // The constant is turned into a QString with its length, so nothing depends on a terminating
  // zero.
  EXPECT_TRUE(all.contains(QString::fromUtf8(tessaly::check_history_store::LOCKED_NOTICE.data(),
                                             static_cast<qsizetype>(tessaly::check_history_store::LOCKED_NOTICE.size()))));
  EXPECT_TRUE(all.contains(text_of("本地规则库正被其他程序占用。")));
  // The two messages stand together under the title: the room to spare goes below them.
  QApplication::processEvents();
  std::vector<QLabel*> messages;
  for (auto* label : notice->findChildren<QLabel*>())
    if (label->objectName() == QStringLiteral("unifiedDialogMessage") && label->isVisible()) messages.push_back(label);
  ASSERT_EQ(messages.size(), 2u);
  // findChildren does not promise the order on the screen, so the messages are sorted from top to
  // bottom before the gap between them is measured.
  std::sort(messages.begin(), messages.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
  EXPECT_LE(messages[1]->geometry().top() - messages[0]->geometry().bottom(), 16)
      << messages[0]->geometry().bottom() << " / " << messages[1]->geometry().top();
  // Neither is stretched beyond its lines (its text would stand in the middle of empty room).
  for (QLabel* message : messages)
    EXPECT_LE(message->height(), message->heightForWidth(message->width()) + 4) << message->text().toStdString();
  bool held_shown = false;
  for (auto* label : window.findChildren<QLabel*>()) held_shown |= label->text().contains(text_of("被其他程序占用"));
  EXPECT_TRUE(held_shown);
  tessaly::testing::save_screenshot_over(&window, notice, QStringLiteral("stores_held_elsewhere_notice"));
  click_action(notice, "确定");
  // Lets go of the stores once the checks are done; both connections are still open at this point.
  rules_holder.exec("ROLLBACK");
  history_holder.exec("ROLLBACK");
}

// Without the layout program no finding can get its page: the bottom bar says so instead of
// calling the check engine ready.
TEST_F(MainWindowTest, WithoutTheLayoutProgramTheEngineIsNotCalledReady) {
  auto backend = std::make_shared<tessaly::layout::ScriptedBackend>();
  backend->set_available(false);
  // Put in place before the window is built, because the state of the engine is read during the
  // construction.
  tessaly::layout::set_default_backend(backend);
  MainWindow& window = make_window();
  // Taken out again straight away, so that later tests do not inherit the unavailable program. The
  // texts gathered below were therefore set while the window was built.
  tessaly::layout::set_default_backend(nullptr);
  QStringList texts;
  for (auto* label : window.findChildren<QLabel*>()) texts << label->text();
  const QString all = texts.join(QLatin1Char('\n'));
  EXPECT_TRUE(all.contains(text_of("未安装 LibreOffice，无法定位页码")));
  // Naming the missing program is not enough: the word for ready must not stand anywhere else in
  // the window either.
  EXPECT_FALSE(all.contains(text_of("就绪")));
}
