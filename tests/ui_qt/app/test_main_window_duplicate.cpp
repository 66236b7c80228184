/*
 * Drives a real MainWindow through the duplicate check: choosing files, running, recording the
 * result, viewing a record again and exporting marked copies. Most tests swap the comparison for a
 * scripted service that reads a Script shared with the test, so the test decides when a run ends,
 * whether it fails and what its pairs contain; the others compare real DOCX files built on the
 * spot. Results come back through the event loop, so tests click, wait with a spy or a condition,
 * then read the page, the history store and the window's last result. A run has to be both
 * finished and stopped before the next start counts. The fixture keeps user folders, settings and
 * documents below one temporary folder.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableWidget>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <mutex>
#include <vector>

#include "engine/similarity/duplicate_models.h"
#include "engine/similarity/duplicate_service.h"
#include "support/docx_builder.h"
#include "support/private_mounts.h"
#include "support/ui/ui_test_support.h"
#include "support/ui/window_dialogs.h"
#include "ui_qt/app/main_window.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/dialogs/unified_dialogs.h"
#include "ui_qt/pages/duplicate_progress_page.h"
#include "ui_qt/pages/duplicate_result_page.h"
#include "ui_qt/pages/duplicate_selection_page.h"
#include "ui_qt/pages/history_page.h"
#include "ui_qt/services/check_history_store.h"
#include "ui_qt/tasks/duplicate_task.h"

using namespace tessaly;
using namespace tessaly::main_window;
namespace dm = tessaly::duplicate_models;
namespace ds = tessaly::duplicate_service;
namespace fs = std::filesystem;

namespace {

QString text_of(const char* utf8) { return QString::fromUtf8(utf8); }

// The text goes into the XML unescaped, so it must not contain characters such as & or <. The
// xml:space attribute keeps leading and trailing spaces.
std::string para(const std::string& text) { return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>"; }

// Only the anchor varies; part and label are fixed, so positions built from the same anchor
// describe the same place.
dm::DocumentPosition position(const std::string& anchor) {
  return dm::DocumentPosition({.source_part = "word/document.xml", .anchor = anchor, .label = "正文表格1"});
}

// Two identical tables: the pair needs close review although its figures are low.
dm::AssetMatch identical_table(const std::string& id) {
  // The same id stands on both sides because the table is meant to be the same one in both
  // documents; similarity 1.0 goes with the "exact" type.
  return dm::AssetMatch({.asset_type = "table", .match_type = "exact", .grade = "A", .a_id = id, .b_id = id,
                         .a_position = position("table:1"), .b_position = position("table:1"), .similarity = 1.0});
}

// What the scripted service does in one run; the test releases it or lets it fail.
struct Script {
  // Starts true, so a run ends by itself unless the test sets it to false first. It is atomic
  // because the test changes it while run() is polling it on another thread.
  std::atomic<bool> release{true};
  // Looked at after the release loop, so a run cancelled while it waits ends as cancelled even
  // when this is set.
  std::atomic<bool> fail{false};
  // A plain bool: set it before the run starts, since run() reads it without any lock.
  bool identical_tables = false;
  // When set, only the pair of these two documents (indexes) has the identical tables.
  std::optional<std::pair<std::size_t, std::size_t>> important_pair;
  // Held by the task factory while it appends to requests.
  std::mutex mutex;
  // One entry for each task the factory built. Its size therefore tells how many starts got past
  // the window's checks, and its entries show what the window made of the paths it was given.
  std::vector<ds::DuplicateRequest> requests;
};

// The documents of the request, every pair with a little shared text (and two identical tables
// when asked); no match carries a place to mark.
dm::DuplicateTaskResult scripted_result(const ds::DuplicateRequest& request, bool identical_tables,
                                        std::optional<std::pair<std::size_t, std::size_t>> important_pair = {}) {
  std::vector<dm::ExtractedDocument> documents;
  for (std::size_t i = 0; i < request.document_paths().size(); ++i) {
    const fs::path& path = request.document_paths()[i];
    // Ids count from one while the loop counts from zero, so the first document gets file_id(1).
    documents.emplace_back(dm::ExtractedDocument::Fields{
        .file_id = ds::file_id(i + 1), .path = path, .name = path.filename().string(), .sha256 = "00"});
  }
  std::vector<dm::PairComparison> pairs;
  // Visits each unordered pair once, lower index first: three documents give (0,1), (0,2), (1,2),
  // and n documents give n*(n-1)/2 pairs. The tests rely on the first pair being documents one and
  // two.
  for (std::size_t a = 0; a < documents.size(); ++a) {
    for (std::size_t b = a + 1; b < documents.size(); ++b) {
      // Coverage of 5% and 4% with two near paragraphs is low enough for the level "未见明显重复". A
      // pair that comes out as "需重点复核" therefore owes it to the identical tables added below.
      dm::PairComparison::Fields fields{
          .pair_id = ds::pair_id(documents[a].file_id(), documents[b].file_id()),
          .a_id = documents[a].file_id(),
          .b_id = documents[b].file_id(),
          .a_name = documents[a].name(),
          .b_name = documents[b].name(),
          .metrics = dm::PairMetrics({.a_to_b_coverage = 0.05, .b_to_a_coverage = 0.04, .content_similarity = 0.03,
                                      .exact_paragraph_count = 0, .near_paragraph_count = 2,
                                      .a_effective_characters = 400, .b_effective_characters = 380})};
      // Without an important pair, every pair gets the tables. With {2, 4} only the third and
      // fifth documents do. The comparison is ordered, and since a is always below b, a pair given
      // as {4, 2} would match nothing.
      if (identical_tables && (!important_pair || *important_pair == std::pair{a, b}))
        fields.table_matches = {identical_table("t1"), identical_table("t2")};
      pairs.emplace_back(std::move(fields));
    }
  }
  // Cut to microseconds, the unit the result's time points are built from here.
  const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  // The end is set 2500 ms after the start whatever the run really took, so tests can expect a
  // duration of exactly 2.5 seconds in the record and 00:02 on the run line.
  return dm::DuplicateTaskResult({.documents = documents,
                                  .pair_results = pairs,
                                  .started_at = {now, {}},
                                  .finished_at = {now + std::chrono::milliseconds(2500), {}}});
}

// Stands in for the comparison in scripted windows. It owns no state of its own: it shares the
// Script with the fixture, so flags the test changes during a run are seen by the service already
// running.
class ScriptedService : public ds::DuplicateService {
 public:
  explicit ScriptedService(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  // Reports 40 percent, waits for the release, then either throws or reports 100 percent and
  // returns the scripted result. The order matters: the 40 percent event goes out before the wait,
  // so a test can hold the run and still see progress on the page.
  dm::DuplicateTaskResult run(const ds::DuplicateRequest& request, const ds::ProgressCallback& progress,
                              std::shared_ptr<const ds::CancelEvent> cancel) const override {
    // Signed, to fit the pair counts in the event. Four documents give 4 * 3 / 2 = 6 pairs, two
    // give 1.
    const auto n = static_cast<long long>(request.document_paths().size());
    if (progress) progress(ds::DuplicateProgressEvent({.percent = 40, .phase = "compare", .total_pairs = n * (n - 1) / 2}));
    // Polls every 5 ms for the release. Cancelling is noticed only in here, so a test that wants
    // to cancel must first set release to false; a released run goes straight on to its end.
    while (!script_->release) {
      if (cancel && cancel->is_set()) throw ds::DuplicateCancelled();
      QThread::msleep(5);
    }
    // The text is what the failure test later looks for in last_duplicate_error.
    if (script_->fail) throw std::runtime_error("comparison broke");
    if (progress) {
      progress(ds::DuplicateProgressEvent(
          {.percent = 100, .phase = "complete", .total_pairs = n * (n - 1) / 2, .completed_pairs = n * (n - 1) / 2}));
    }
    return scripted_result(request, script_->identical_tables, script_->important_pair);
  }

 private:
  std::shared_ptr<Script> script_;
};

// Holds the window together with what it depends on. Tests set script_ and folder_answer, build
// the window with make_window and then act through its pages. window_ is declared after settings_
// and script_, so it would be destroyed before them even without the reset in TearDown.
class MainWindowDuplicateTest : public ::testing::Test {
 protected:
  // Windows are made later, in the test bodies, so the user folders are already redirected when
  // one is built.
  void SetUp() override {
    tessaly::testing::use_user_folders_below(temp_.path());
    settings_ = std::make_unique<QSettings>(QString::fromStdString((temp_ / "window_state.ini").string()),
                                            QSettings::IniFormat);
  }
  // A test may end with its run still held, as the one on refused starts does. Setting release
  // lets the service leave its loop, and the window is destroyed only after the task has stopped
  // or the 10 seconds are over. window_ is null when a test returned before making one.
  void TearDown() override {
    if (window_ && window_->duplicate_task.is_running()) {
      script_->release = true;
      EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->duplicate_task.is_running(); }, 10000));
    }
    window_.reset();
  }

  // Writes a one-body DOCX into the temporary folder and returns its path. The default body is the
  // same for every file, so such documents differ in name alone, which is enough while the service
  // is scripted.
  fs::path document(const std::string& name, const std::string& body = para("各份文件自有的说明。")) {
    return tessaly::testing::DocxBuilder().body(body).write(temp_ / name);
  }
  // Names count from one: index 0 holds 文件1.docx and index 4 holds 文件5.docx.
  std::vector<fs::path> documents(int count) {
    std::vector<fs::path> paths;
    for (int i = 1; i <= count; ++i) paths.push_back(document("文件" + std::to_string(i) + ".docx"));
    return paths;
  }

  // Builds and shows the window, replacing an earlier one. With scripted false no task factory is
  // set, so the window runs its own comparison.
  MainWindow& make_window(bool scripted = true) {
    MainWindowOptions options;
    options.window_settings = settings_.get();
    if (scripted) {
      // The factory captures this copy rather than the fixture, so the window and its tasks share
      // ownership of the script.
      auto script = script_;
      options.duplicate_task_factory = [script](const ds::DuplicateRequest& request, QObject* parent) {
        {
          // The inner braces end the lock before the task is built. The request is noted here, on
          // the way to a task, so a refused or ignored start leaves no entry.
          std::lock_guard lock(script->mutex);
          script->requests.push_back(request);
        }
        // The task is handed the window's parent object. The service itself comes from the inner
        // lambda, when the task asks for it.
        return new duplicate_task::DuplicateTask(
            request, [script] { return std::make_unique<ScriptedService>(script); }, parent);
      };
    }
    window_ = std::make_unique<MainWindow>(std::move(options));
    window_->setStyleSheet(theme::application_stylesheet());
    window_->show();
    // Answers the folder question without a dialog, which would block the test. It notes what was
    // asked and from which starting folder, then returns folder_answer; an empty answer stands for
    // a cancelled dialog.
    window_->file_questions.folder = [this](QWidget*, const QString& title, const QString& start) {
      asked_titles << title;
      asked_starts << start;
      return folder_answer;
    };
    return *window_;
  }

  // Starts through the page's own button, as the user does.
  void start_from_page(MainWindow& window, const std::vector<fs::path>& paths) {
    window.show_page("duplicate");
    // A failed ASSERT in a helper leaves the helper alone, not the test: the button is then not
    // clicked and the calling test carries on to its own checks.
    ASSERT_TRUE(window.duplicate_selection_page->set_documents(paths));
    window.duplicate_selection_page->start_button->click();
  }
  void run_to_completion(MainWindow& window, const std::vector<fs::path>& paths) {
    // The spy has to exist before the start, or an early signal would be lost. The wait also keeps
    // the event loop turning, which the task's signals need to arrive; on a timeout the last error
    // is printed.
    QSignalSpy finished(&window, &MainWindow::duplicate_workflow_finished);
    start_from_page(window, paths);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000)) << window.last_duplicate_error.toStdString();
    wait_until_stopped(window);
  }
  // A task runs until its stopped, which comes after its ending: a start before it is ignored.
  void wait_until_stopped(MainWindow& window) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.duplicate_task.is_running(); }, 10000));
  }

  // Waits for both sides: the export task has stopped and the page has left its exporting state.
  // Checking just one could let a test read buttons or dialogs too early.
  void wait_for_export(MainWindow& window) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !window.export_task.is_running() && !window.duplicate_selection_page->is_exporting(); }, 30000));
  }

  dialogs::UnifiedDialog* visible_dialog(const char* title) { return tessaly::testing::visible_dialog(window_.get(), title); }
  std::vector<check_history_store::CheckHistoryRecord> records() { return window_->history_store().list(); }
  // The pointer form of any_cast gives null when no result of this type is held, which is how
  // tests see that a result was forgotten. The pointer looks into the window's own value, so copy
  // the result before restarting or opening another record.
  const dm::DuplicateTaskResult* shown_result() { return std::any_cast<dm::DuplicateTaskResult>(&window_->last_duplicate_result); }
  // Refreshes the page first, because records may have been saved straight into the store. An
  // unknown id marks the test as failed and hands back an empty record, so the test goes on from
  // there.
  history_page::HistoryDisplayRecord display_of(long long id) {
    window_->history_page->refresh_from_store();
    for (const auto& record : window_->history_page->all_records())
      if (record.history_id == id) return record;
    ADD_FAILURE() << "no record " << id;
    return {};
  }

  tessaly::testing::TempDir temp_;
  std::unique_ptr<QSettings> settings_;
  // Made together with the fixture, so tests can set flags before or after make_window, as long as
  // it is before the run that reads them.
  std::shared_ptr<Script> script_ = std::make_shared<Script>();
  std::unique_ptr<MainWindow> window_;
  QStringList asked_titles;
  QStringList asked_starts;
  // Read at the moment the window asks for a folder, so set it before clicking the export button.
  QString folder_answer;
};

}  // namespace

// One name stands alone, two are both shown with the total in brackets, and from three on the
// first two are followed by the count: 甲, 乙 and 丙 become "甲.docx、乙.docx等3份".
TEST(DuplicateRecordName, TwoNamesThenTheCount) {
  struct Case {
    std::vector<std::string> names;
    const char* expected;
  };
  const Case cases[] = {
      {{"甲.docx"}, "甲.docx"},
      {{"甲.docx", "乙.docx"}, "甲.docx、乙.docx（共2份）"},
      {{"甲.docx", "乙.docx", "丙.docx"}, "甲.docx、乙.docx等3份"},
      {{"A", "B", "C", "D"}, "A、B等4份"},
  };
  for (const Case& c : cases) EXPECT_EQ(duplicate_record_name(c.names), c.expected);
}

// First come four starts that must be refused, then one that must be accepted after its paths are
// resolved. The window is driven through start_real_duplicate, because the paths and the template
// are passed in directly.
TEST_F(MainWindowDuplicateTest, StartsAreResolvedAndDeduplicatedOrRefusedOnThePage) {
  MainWindow& window = make_window();
  const std::vector<fs::path> six = documents(6);
  const fs::path broken = temp_ / "损坏.docx";
  // The name ends in .docx but the content is no archive, so a check of the ending alone would let
  // it through.
  std::ofstream(broken) << "not a zip";
  const std::string refusal = "相似性检查需要选择2—5份不同的DOCX文件。";
  struct Case {
    const char* label;
    std::vector<fs::path> paths;
    std::optional<fs::path> template_path;
    std::string reason_prefix;
  };
  const Case cases[] = {
      {"one document twice", {six[0], temp_ / "." / six[0].filename()}, std::nullopt, refusal},
      {"six documents", six, std::nullopt, refusal},
      {"a broken document", {six[0], broken}, std::nullopt, "损坏.docx 无效或已损坏："},
      {"a broken template", {six[0], six[1]}, broken, "损坏.docx 无效或已损坏："},
  };
  // A refusal must leave three things: the reason in last_duplicate_error, the same text on the
  // page, and neither a task nor a request. Since requests stays empty, the refusal happens before
  // the factory is called.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    window.start_real_duplicate(c.paths, c.template_path);
    // Only the start is compared, because for a broken file the details after the colon depend on
    // what went wrong.
    EXPECT_TRUE(window.last_duplicate_error.startsWith(QString::fromStdString(c.reason_prefix)))
        << window.last_duplicate_error.toStdString();
    EXPECT_EQ(window.duplicate_selection_page->error_label->text(), window.last_duplicate_error);
    EXPECT_FALSE(window.duplicate_task);
    EXPECT_TRUE(script_->requests.empty());
  }
  window.show_page("duplicate");
  tessaly::testing::save_screenshot(&window, QStringLiteral("duplicate_refused"));

  // Three paths naming two documents (once through "." and a link): one pair, in first-seen order.
  fs::create_symlink(six[1], temp_ / "链接.docx");
  script_->release = false;
  window.start_real_duplicate({six[1], temp_ / "." / six[0].filename(), temp_ / "链接.docx"}, std::nullopt);
  // Checked with no wait in between: the factory is called within the start itself, even though
  // the comparison goes on afterwards.
  ASSERT_EQ(script_->requests.size(), 1u);
  const ds::DuplicateRequest& request = script_->requests.front();
  // The given paths resolve to 文件2, 文件1 and 文件2 again, so the last is dropped. The result is 文件2
  // before 文件1, which shows that the paths are not sorted.
  EXPECT_EQ(request.document_paths(), (std::vector<fs::path>{fs::canonical(six[1]), fs::canonical(six[0])}));
  EXPECT_TRUE(request.use_page_locator());
  EXPECT_FALSE(request.template_path());
  // The refusals above left an error behind; an accepted start has to clear it.
  EXPECT_TRUE(window.last_duplicate_error.isEmpty());
  EXPECT_FALSE(window.duplicate_selection_page->error_label->isVisible());
  EXPECT_TRUE(window.duplicate_progress_page->status_label->text().contains(text_of("2份文件 · 1组组合")));
  EXPECT_EQ(window.duplicate_selection_page->workflow_state(), QStringLiteral("progress"));
  EXPECT_EQ(window.page_stack->currentWidget(), window.duplicate_selection_page);
  // A second start while the run goes on is ignored.
  window.start_real_duplicate({six[2], six[3]}, std::nullopt);
  // The run is still held by release, so this start meets a running task and must not reach the
  // factory.
  EXPECT_EQ(script_->requests.size(), 1u);
  // The event is sent from the running service and needs the event loop to reach the page. The
  // test ends with the run held here, and TearDown lets it go.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.duplicate_progress_page->percent() == 40; }, 30000));
  tessaly::testing::save_screenshot(&window, QStringLiteral("duplicate_progress"));
}

TEST_F(MainWindowDuplicateTest, CompletedRunsAreRecordedUnderTheirNames) {
  MainWindow& window = make_window();
  const std::vector<fs::path> four = documents(4);
  struct Case {
    std::size_t count;
    const char* name;
    std::size_t pairs;
  };
  // Two documents give 1 pair and four give 4 * 3 / 2 = 6. The two sizes also take the two forms
  // of the record name, with and without names left out.
  for (const Case& c : {Case{2, "文件1.docx、文件2.docx（共2份）", 1}, Case{4, "文件1.docx、文件2.docx等4份", 6}}) {
    SCOPED_TRACE(c.name);
    const std::vector<fs::path> paths(four.begin(), four.begin() + static_cast<long>(c.count));
    // Holds the run so that its status line can be read while it is still going; it is released a
    // few lines below.
    script_->release = false;
    // A fresh spy for each pass, so a count of one means this run and not the one before.
    QSignalSpy finished(&window, &MainWindow::duplicate_workflow_finished);
    start_from_page(window, paths);
    EXPECT_TRUE(window.duplicate_progress_page->status_label->text().contains(
        QStringLiteral("%1组组合").arg(c.pairs)));
    script_->release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000));
    wait_until_stopped(window);
    ASSERT_NE(shown_result(), nullptr);
    EXPECT_EQ(window.duplicate_selection_page->workflow_state(), QStringLiteral("result"));
    EXPECT_EQ(window.duplicate_result_page->pair_rows().size(), c.pairs);
    const auto stored = records();
    ASSERT_FALSE(stored.empty());
    // The store lists the newest record first: in the second pass two records exist, and the one
    // on four files must be at the front.
    const auto& record = stored.front();
    EXPECT_EQ(record.document_name(), c.name);
    // A record has room for one document path, and it is the first document's, resolved. The paths
    // of both sides stand in the rows.
    EXPECT_EQ(record.document_path(), fs::canonical(paths.front()).string());
    EXPECT_EQ(record.check_type(), "相似性检查");
    EXPECT_EQ(record.rule_name(), "重复性辅助筛查");
    EXPECT_FALSE(record.rule_id());
    EXPECT_EQ(record.nonconforming_count(), 0);
    // The duration comes from the scripted start and end times, not from how long the test held
    // the run.
    EXPECT_NEAR(record.duration_seconds(), 2.5, 1e-6);
    ASSERT_EQ(record.raw_results().size(), c.pairs);
    ASSERT_EQ(record.ui_rows().size(), c.pairs);
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.ui_rows().front().items()) keys.push_back(key);
    // Compared as a list, so the order of the columns is checked as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"检查结果", "文件A", "文件B", "A到B覆盖率", "B到A覆盖率", "内容相似度",
                                              "完全相同段落", "近似文字段落", "A有效字符", "B有效字符", "文件完全相同",
                                              "文件A路径", "文件B路径"}));
    // The raw rows are the shown rows with each pair's evidence after them.
    for (std::size_t i = 0; i < c.pairs; ++i) {
      // A copy, because the evidence is erased from it before it is compared with the shown row.
      json::Value raw = record.raw_results()[i];
      ASSERT_TRUE(raw.contains("重复证据"));
      EXPECT_EQ(std::prev(raw.end()).key(), "重复证据");
      raw.erase("重复证据");
      EXPECT_EQ(raw, record.ui_rows()[i]);
    }
    // The first row is the pair of the first two documents, so the names and paths below are those
    // of paths[0] and paths[1] in both passes.
    const json::Value& row = record.raw_results().front();
    EXPECT_EQ(row["检查结果"], "未见明显重复");
    EXPECT_EQ(row["文件A"], "文件1.docx");
    EXPECT_EQ(row["近似文字段落"], 2);
    EXPECT_EQ(row["文件完全相同"], false);
    EXPECT_EQ(row["文件A路径"], fs::canonical(paths[0]).string());
    EXPECT_EQ(row["文件B路径"], fs::canonical(paths[1]).string());
  }
  // One record from each pass: the second run adds to the history and does not replace the first.
  EXPECT_EQ(window.history_page->all_records().size(), 2u);
  tessaly::testing::save_screenshot(&window, QStringLiteral("duplicate_result"));
}

// Goes through the ways a record can be opened: one saved by a run, with export from it, then rows
// written by hand in an older form, then a record without rows, and last rows with values that
// must be refused. Later parts rely on the result that earlier ones left shown.
TEST_F(MainWindowDuplicateTest, RecordsAreRebuiltFromTheirRowsOrNotShownAtAll) {
  script_->identical_tables = true;
  MainWindow& window = make_window();
  const std::vector<fs::path> paths = documents(2);
  run_to_completion(window, paths);
  ASSERT_EQ(records().size(), 1u);
  const auto saved = records().front();
  // One pair needs review, so the count is 1 although that pair has two identical tables.
  EXPECT_EQ(saved.nonconforming_count(), 1);
  EXPECT_EQ(saved.raw_results().front()["检查结果"], "需重点复核");

  // With its stored matches the pair keeps its level (a record without them is judged on its
  // figures again, below).
  window.restart_duplicate_check();
  // With the live result gone, whatever is shown next can only come from the record.
  EXPECT_EQ(shown_result(), nullptr);
  window.show_page("history");
  window.view_history_record(display_of(saved.history_id()));
  // A record opens over the event loop, so the shown result is looked at only after the opening
  // flag has dropped.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.is_opening_history_record(); }, 10000));
  ASSERT_NE(shown_result(), nullptr);
  EXPECT_EQ(window.page_stack->currentWidget(), window.duplicate_selection_page);
  EXPECT_EQ(window.duplicate_selection_page->workflow_state(), QStringLiteral("result"));
  const dm::DuplicateTaskResult& rebuilt = *shown_result();
  ASSERT_EQ(rebuilt.documents().size(), 2u);
  // Ids are given anew on opening. They do not carry over from the run, so nothing should look up
  // a live id in a reopened result.
  EXPECT_EQ(rebuilt.documents()[0].file_id(), "HISTORY-1");
  EXPECT_EQ(rebuilt.documents()[0].path(), fs::canonical(paths[0]));
  EXPECT_EQ(rebuilt.documents()[1].path(), fs::canonical(paths[1]));
  ASSERT_EQ(rebuilt.pair_results().size(), 1u);
  const dm::PairComparison& pair = rebuilt.pair_results().front();
  EXPECT_EQ(pair.pair_id(), "HISTORY-PAIR-1");
  EXPECT_EQ(pair.a_id(), "HISTORY-1");
  EXPECT_EQ(pair.b_id(), "HISTORY-2");
  EXPECT_EQ(pair.review_level(), "需重点复核");
  EXPECT_FALSE(pair.table_matches().empty());
  EXPECT_EQ(pair.metrics().near_paragraph_count(), 2);
  EXPECT_EQ(rebuilt.internal_results().size(), 2u);
  EXPECT_NEAR(std::chrono::duration<double>(rebuilt.finished_at().utc - rebuilt.started_at().utc).count(), 2.5, 1e-6);
  EXPECT_EQ(window.duplicate_result_page->pair_rows().size(), 1u);
  // The run line tells the stored run, as its end left it (whole seconds, as the live line counts).
  EXPECT_EQ(window.duplicate_progress_page->status_label->text(),
            QStringLiteral("● 检查完成 · 2份文件 · 1组组合 · 用时00:02"));
  EXPECT_EQ(window.duplicate_progress_page->percent(), 100);
  // A record opened from the history is compared again from its files before its copies are
  // marked: these two one-line documents share nothing a copy could mark, and the export says so.
  folder_answer = QString::fromStdString((temp_ / "副本").string());
  window.duplicate_selection_page->export_button->click();
  wait_for_export(window);
  // The question was asked once, and it starts in the folder of the first document.
  EXPECT_EQ(asked_starts, QStringList{QString::fromStdString(fs::canonical(paths[0]).parent_path().string())});
  ASSERT_NE(visible_dialog("未生成标注副本"), nullptr);
  tessaly::testing::save_screenshot_over(window_.get(), visible_dialog("未生成标注副本"), QStringLiteral("export_none"));
  // Closes the notice before the next export.
  visible_dialog("未生成标注副本")->reject();
  // A file gone since the run fails the export, and the warning names it.
  fs::remove(paths[1]);
  window.duplicate_selection_page->export_button->click();
  wait_for_export(window);
  ASSERT_TRUE(window.last_warning);
  EXPECT_EQ(window.last_warning->windowTitle(), text_of("导出失败"));
  EXPECT_TRUE(window.last_warning->text().contains(text_of("未找到文件"))) << window.last_warning->text().toStdString();
  window.last_warning->close();

  auto& store = window.history_store();
  // Saves the same rows as raw and shown rows, under a document path that need not exist. The
  // check type here is "重复性检查" while runs write "相似性检查"; records with either must open as a
  // duplicate result.
  const auto save_rows = [&store](std::vector<json::Value> rows, const std::string& name = "旧记录") {
    return store.save({.document_path = "/nowhere/甲.docx", .rule_name = "重复性辅助筛查", .raw_results = rows,
                       .ui_rows = rows, .check_type = "重复性检查", .document_name = name})
        .history_id();
  };
  // An older record: the near count from the older key, names trimmed and read once, a missing
  // side named by its word, figures given as text.
  json::Value older = json::Value::object();
  older["文件A"] = " 甲.docx ";
  older["文件B"] = "";
  older["A到B覆盖率"] = "0.5";
  // Stands under the older key and there is no "近似文字段落" in this row, so the near count must come
  // out as 7.
  older["算法相似段落"] = 7;
  // A number where newer rows have true or false: 1 must be read as true.
  older["文件完全相同"] = 1;
  json::Value second = json::Value::object();
  second["文件A"] = "甲.docx";
  // 甲.docx also appears in the first row with spaces around it. Trimmed, the two are one document,
  // so the record lists two documents in all.
  second["文件B"] = "乙.docx";
  // Stored evidence: an entry that does not rebuild is left out, the others are shown.
  const json::Value place = {{"source_part", "word/document.xml"}, {"anchor", "paragraph:1"}, {"label", "正文第1段"},
                             {"page_number", 2}};
  json::Value good = {{"match_type", "exact"}, {"grade", "A"}, {"a_position", place}, {"b_position", place},
                      {"a_text", "相同的一段"}, {"b_text", "相同的一段"}, {"similarity", 1.0}, {"matched_characters", 5}};
  // Differs from the good entry in its grade alone, so the grade is what makes it fail to rebuild.
  json::Value damaged = good;
  damaged["grade"] = "Z";
  // The record left 120 items of this pair out: its evidence title says so.
  second["重复证据"] = {{"text", json::Value::array({damaged, good, "不是证据"})}, {"omitted", 120}};
  window.view_history_record(display_of(save_rows({older, second})));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.is_opening_history_record(); }, 10000));
  ASSERT_NE(shown_result(), nullptr);
  const dm::DuplicateTaskResult& old = *shown_result();
  ASSERT_EQ(old.documents().size(), 2u);
  EXPECT_EQ(old.documents()[1].name(), "乙.docx");
  const dm::PairComparison& first_pair = old.pair_results().front();
  EXPECT_EQ(first_pair.a_name(), "甲.docx");
  // The empty side gets the word "文件B" and the id B-1. It is not counted as a document: the list
  // holds 甲.docx as HISTORY-1 and 乙.docx as HISTORY-2.
  EXPECT_EQ(first_pair.b_name(), "文件B");
  EXPECT_EQ(first_pair.a_id(), "HISTORY-1");
  EXPECT_EQ(first_pair.b_id(), "B-1");
  EXPECT_EQ(first_pair.metrics().near_paragraph_count(), 7);
  EXPECT_DOUBLE_EQ(first_pair.metrics().a_to_b_coverage(), 0.5);
  EXPECT_TRUE(first_pair.file_hash_identical());
  EXPECT_EQ(old.pair_results()[1].b_id(), "HISTORY-2");
  EXPECT_TRUE(first_pair.text_matches().empty());
  // Of the three stored entries, the one with grade Z and the plain string are dropped, which
  // leaves the good one.
  ASSERT_EQ(old.pair_results()[1].text_matches().size(), 1u);
  // The page number 2 and the label are put together for display.
  EXPECT_EQ(old.pair_results()[1].text_matches()[0].a_position().display(), "第2页 · 正文第1段");
  // Titles are gathered from every row before counting, so the check does not depend on where the
  // table puts the pair with the omitted evidence. Exactly one title may carry the note.
  std::vector<QString> titles;
  for (int row = 0; row < window.duplicate_result_page->pair_table->rowCount(); ++row) {
    window.duplicate_result_page->select_row(row);
    titles.push_back(window.duplicate_result_page->evidence_title->text());
  }
  EXPECT_EQ(std::count_if(titles.begin(), titles.end(),
                          [](const QString& title) { return title.endsWith(QStringLiteral("（历史记录未保存其余120条证据）")); }),
            1);
  // A record without names stands for its document name alone.
  window.view_history_record(display_of(save_rows({}, "孤本.docx")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.is_opening_history_record(); }, 10000));
  ASSERT_NE(shown_result(), nullptr);
  // With no rows there are no sides to read, so the record's own name supplies the single
  // document.
  ASSERT_EQ(shown_result()->documents().size(), 1u);
  EXPECT_EQ(shown_result()->documents()[0].name(), "孤本.docx");

  // A value the records refuse ends the view: nothing changes.
  const auto bad = [](const char* key, json::Value value) {
    json::Value row = json::Value::object();
    row["文件A"] = "甲.docx";
    row["文件B"] = "乙.docx";
    // Sets the one value under test on top of two proper names, so nothing else in the row can be
    // the reason for the refusal.
    row[key] = std::move(value);
    return row;
  };
  // A share above 1, a negative count, a text that is no number and an array where a number
  // belongs. Text as such is not refused: "0.5" was accepted above.
  const std::vector<json::Value> refused = {bad("A到B覆盖率", 1.5), bad("完全相同段落", -1), bad("内容相似度", "很高"),
                                            bad("A有效字符", json::Value::array())};
  for (const json::Value& row : refused) {
    SCOPED_TRACE(row.dump());
    // A copy and not the pointer, because the window could replace the value it points to.
    // Comparing it afterwards shows that a refused record left the earlier result untouched.
    const dm::DuplicateTaskResult before = *shown_result();
    window.show_page("history");
    window.view_history_record(display_of(save_rows({row})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.is_opening_history_record(); }, 10000));
    // The history page was shown just before, so a refused record must leave the user there.
    EXPECT_EQ(window.page_stack->currentWidget(), window.history_page);
    ASSERT_NE(shown_result(), nullptr);
    EXPECT_EQ(*shown_result(), before);
  }
}

// Cancels a held run, then makes the next one fail, in the same window. Both must bring the page
// back to the selection and write no record.
TEST_F(MainWindowDuplicateTest, CancelAsksNothingAndFailureTellsThePage) {
  MainWindow& window = make_window();
  const std::vector<fs::path> paths = documents(2);
  // The service looks for a cancel only while it waits, so the run has to be held for the button
  // to have an effect.
  script_->release = false;
  QSignalSpy cancelled(&window, &MainWindow::duplicate_workflow_cancelled);
  start_from_page(window, paths);
  window.duplicate_selection_page->start_button->click();  // "取消检查"
  EXPECT_FALSE(window.active_dialog);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled.count() == 1; }, 30000));
  EXPECT_EQ(window.duplicate_selection_page->workflow_state(), QStringLiteral("selection"));
  EXPECT_EQ(window.page_stack->currentWidget(), window.duplicate_selection_page);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(shown_result(), nullptr);
  // The cancelled signal comes before the task has stopped; the start below would be ignored
  // without this wait.
  wait_until_stopped(window);

  script_->release = true;
  script_->fail = true;
  QSignalSpy failed(&window, &MainWindow::duplicate_workflow_failed);
  // No documents are set again: the choice made for the cancelled run is still in place and the
  // button starts with it.
  window.duplicate_selection_page->start_button->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 30000));
  EXPECT_TRUE(window.last_duplicate_error.contains(QStringLiteral("comparison broke")));
  EXPECT_EQ(failed.front().front().toString(), window.last_duplicate_error);
  // The page shows one fixed sentence, while the cause, "comparison broke", goes to
  // last_duplicate_error and into the signal.
  EXPECT_EQ(window.duplicate_selection_page->error_label->text(), text_of("重复性辅助筛查未完成，请检查DOCX文件后重试。"));
  EXPECT_EQ(window.duplicate_selection_page->workflow_state(), QStringLiteral("selection"));
  EXPECT_TRUE(records().empty());
  tessaly::testing::save_screenshot(&window, QStringLiteral("duplicate_failed"));
}

TEST_F(MainWindowDuplicateTest, RecheckRunsTheSameDocumentsAndChangeFilesStartsOver) {
  MainWindow& window = make_window();
  const std::vector<fs::path> paths = documents(3);
  run_to_completion(window, paths);
  // Created after the first run, so it counts the re-check alone.
  QSignalSpy finished(&window, &MainWindow::duplicate_workflow_finished);
  window.duplicate_selection_page->start_button->click();  // "重新检查"
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000));
  ASSERT_EQ(script_->requests.size(), 2u);
  EXPECT_EQ(script_->requests[1].document_paths(), paths);
  // The re-check is saved as a record of its own next to the first.
  EXPECT_EQ(records().size(), 2u);
  // "更换文件": the result is forgotten and the choice emptied.
  window.duplicate_selection_page->add_files_button->click();
  EXPECT_EQ(shown_result(), nullptr);
  EXPECT_TRUE(window.duplicate_selection_page->selected_paths().empty());
  EXPECT_EQ(window.duplicate_selection_page->workflow_state(), QStringLiteral("selection"));
  EXPECT_EQ(window.page_stack->currentWidget(), window.duplicate_selection_page);
}

// Five files, one pair with two identical tables: that pair heads the table, at least three rows
// are in sight, and the record viewed again shows its files and compares them anew.
TEST_F(MainWindowDuplicateTest, FiveFilesShowTheImportantPairFirstAndTheirRecordComparesThemAgain) {
  script_->identical_tables = true;
  // Indexes from zero, so this means 文件3 and 文件5. Among the ten pairs, (2,4) comes ninth as the
  // service returns them; finding it in row 0 shows that the page sorted it to the top.
  script_->important_pair = std::pair<std::size_t, std::size_t>{2, 4};
  MainWindow& window = make_window();
  // A fixed size, since the number of rows in sight depends on the height of the window.
  window.resize(1180, 760);
  const std::vector<fs::path> paths = documents(5);
  run_to_completion(window, paths);
  // Lets pending layout work finish before the table's geometry is measured.
  QApplication::processEvents();
  const auto rows = window.duplicate_result_page->pair_rows();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0][0], text_of("文件3.docx — 文件5.docx"));
  EXPECT_EQ(rows[0][3], text_of("需重点复核"));
  QTableWidget* table = window.duplicate_result_page->pair_table;
  // Counts rows whose first cell lies fully inside the viewport; a row cut off at the edge does
  // not count.
  int whole_rows = 0;
  for (int row = 0; row < table->rowCount(); ++row) {
    const QRect rect = table->visualRect(table->model()->index(row, 0));
    if (table->viewport()->rect().contains(rect)) ++whole_rows;
  }
  EXPECT_GE(whole_rows, 3) << "table height " << table->height();
  // Three rows in sight could also be rows further down, so the top row is checked by itself.
  EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(table->model()->index(0, 0))));
  tessaly::testing::save_screenshot(&window, QStringLiteral("duplicate_five_files"));

  // Viewed again from the history: its five files stand selected, and "重新检查" compares them.
  const auto stored = records();
  ASSERT_EQ(stored.size(), 1u);
  window.restart_duplicate_check();
  window.show_page("history");
  window.view_history_record(display_of(stored.front().history_id()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.is_opening_history_record(); }, 10000));
  EXPECT_EQ(window.duplicate_selection_page->workflow_state(), QStringLiteral("result"));
  // The selection was emptied by the restart, so these five come from the paths stored in the
  // record.
  EXPECT_EQ(window.duplicate_selection_page->selected_paths().size(), 5u);
  EXPECT_EQ(window.duplicate_selection_page->card_title->text(), text_of("已选 5 份文件"));
  EXPECT_TRUE(window.duplicate_result_page->showing_stored_result());
  // Its stored evidence is shown as the live result showed it.
  EXPECT_FALSE(window.duplicate_result_page->evidence_texts[0]->text().contains(text_of("重新检查")));
  EXPECT_FALSE(window.duplicate_result_page->evidence_title->text().contains(QStringLiteral("0 / 0")));
  EXPECT_EQ(window.duplicate_result_page->pair_rows().size(), 10u);
  QApplication::processEvents();
  tessaly::testing::save_screenshot(&window, QStringLiteral("duplicate_record_viewed_again"));
  // Created after the record was opened, so it sees only the run that the button starts.
  QSignalSpy finished(&window, &MainWindow::duplicate_workflow_finished);
  window.duplicate_selection_page->start_button->click();  // "重新检查"
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000));
  // One request from the first run and one from the re-check: opening the record in between
  // started no comparison.
  ASSERT_EQ(script_->requests.size(), 2u);
  std::vector<fs::path> expected;
  // The record stores resolved paths, so the re-check is expected to ask for those.
  for (const fs::path& path : paths) expected.push_back(fs::canonical(path));
  EXPECT_EQ(script_->requests[1].document_paths(), expected);
  // The fresh run takes the place of the stored result, and the page must no longer mark it as one
  // from the history.
  EXPECT_FALSE(window.duplicate_result_page->showing_stored_result());
}

TEST_F(MainWindowDuplicateTest, ExportFailureWarns) {
  MainWindow& window = make_window();
  run_to_completion(window, documents(2));
  // An ordinary file stands where the export wants a folder, so no copy can be written there.
  std::ofstream(temp_ / "是文件") << "x";
  folder_answer = QString::fromStdString((temp_ / "是文件").string());
  window.duplicate_selection_page->export_button->click();
  wait_for_export(window);
  ASSERT_TRUE(window.last_warning);
  EXPECT_EQ(window.last_warning->windowTitle(), text_of("导出失败"));
  // The blank line parts the general sentence from the cause that follows it.
  EXPECT_TRUE(window.last_warning->text().startsWith(text_of("未能生成问题标注副本。\n\n")));
  window.last_warning->close();
  // A cancelled folder dialog writes nothing.
  folder_answer.clear();
  window.duplicate_selection_page->export_button->click();
  // Two questions with the same title: the failed export and the cancelled one each asked once.
  EXPECT_EQ(asked_titles, QStringList(2, text_of("选择问题标注副本保存位置")));
}

// Runs the window's own comparison on two small documents and follows its result through the
// record, the marked copies, a cancelled export and the reopened record.
TEST_F(MainWindowDuplicateTest, ARealComparisonIsRecordedMarkedAndOpenedAgain) {
  MainWindow& window = make_window(false);
  // Both documents begin with these two paragraphs and end with one of their own, so at least two
  // paragraphs must be found fully identical.
  const std::string shared = para("本项目施工组织设计依据国家现行规范编制，确保工程质量安全和进度全面受控。") +
                             para("项目部设立质量管理小组，对每道工序实行三检制度并形成书面记录。");
  const fs::path a = document("投标甲.docx", shared + para("甲单位独有的设备配置说明文字内容。"));
  const fs::path b = document("投标乙.docx", shared + para("乙单位另行编写的人员安排说明内容。"));
  run_to_completion(window, {a, b});
  ASSERT_NE(shown_result(), nullptr) << window.last_duplicate_error.toStdString();
  const auto stored = records();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].document_name(), "投标甲.docx、投标乙.docx（共2份）");
  const json::Value& row = stored[0].raw_results().front();
  EXPECT_GE(row["完全相同段落"].get<long long>(), 2);
  EXPECT_NE(row["检查结果"], "未见明显重复");
  // The marked copies: one per document.
  const fs::path folder = temp_ / "标注";
  // This folder does not exist yet. It is listed after the export, so the export has to create it.
  folder_answer = QString::fromStdString(folder.string());
  window.duplicate_selection_page->export_button->click();
  // The copies are written on the export task: the button cancels it meanwhile and the other
  // actions wait.
  EXPECT_TRUE(window.duplicate_selection_page->is_exporting());
  // Read right after the click, before the event loop runs again, so the end of the export cannot
  // have been handled yet.
  EXPECT_EQ(window.duplicate_selection_page->export_button->text(), text_of("取消导出"));
  EXPECT_FALSE(window.duplicate_selection_page->start_button->isEnabled());
  wait_for_export(window);
  EXPECT_EQ(window.duplicate_selection_page->export_button->text(), text_of("导出问题标注副本"));
  dialogs::UnifiedDialog* notice = visible_dialog("导出成功");
  ASSERT_NE(notice, nullptr);
  std::size_t copies = 0;
  for (const auto& entry : fs::directory_iterator(folder)) copies += entry.path().extension() == ".docx";
  EXPECT_EQ(copies, 2u);
  // The notice keeps its text in child labels, so they are searched for the sentence with the
  // number of copies.
  const auto labels = notice->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](QLabel* label) { return label->text() == text_of("已生成 2 份问题标注副本。"); }));
  tessaly::testing::save_screenshot_over(window_.get(), notice, QStringLiteral("export_copies"));
  // Closed here so that a notice of success found after the next export could only belong to that
  // one.
  notice->accept();
  // Cancelled at once through its button: the export ends cancelled and leaves no copy.
  const fs::path cancelled_folder = temp_ / "取消的标注";
  folder_answer = QString::fromStdString(cancelled_folder.string());
  window.duplicate_selection_page->export_button->click();
  // The second click follows with no event loop turn between, so the page is still exporting and
  // the same button now means cancel.
  window.duplicate_selection_page->export_button->click();  // "取消导出"
  EXPECT_EQ(window.duplicate_selection_page->export_button->text(), text_of("正在取消…"));
  wait_for_export(window);
  EXPECT_EQ(visible_dialog("导出成功"), nullptr);
  // The cancel may take effect before or after the folder is created, so both no folder and an
  // empty one are accepted. The error_code form keeps exists() from throwing.
  std::error_code no_folder;
  EXPECT_TRUE(!fs::exists(cancelled_folder, no_folder) || fs::is_empty(cancelled_folder));
  EXPECT_TRUE(window.duplicate_selection_page->start_button->isEnabled());
  // Opened again from the history: the same evidence as the live result (preview pictures aside).
  const dm::PairComparison live = shown_result()->pair_results().front();
  // live is a copy, because the restart below drops the window's result. Were its list empty, the
  // later comparison of the matches would prove nothing.
  ASSERT_FALSE(live.text_matches().empty());
  // Read before the restart, while the live result is still on the page.
  const QString live_title = window.duplicate_result_page->evidence_title->text();
  window.restart_duplicate_check();
  window.view_history_record(display_of(stored[0].history_id()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.is_opening_history_record(); }, 10000));
  ASSERT_NE(shown_result(), nullptr);
  EXPECT_EQ(shown_result()->documents().size(), 2u);
  const dm::PairComparison& reopened = shown_result()->pair_results().front();
  EXPECT_EQ(reopened.metrics().exact_paragraph_count(), row["完全相同段落"].get<long long>());
  EXPECT_EQ(reopened.text_matches(), live.text_matches());
  EXPECT_EQ(reopened.metadata_matches(), live.metadata_matches());
  EXPECT_EQ(reopened.table_matches().size(), live.table_matches().size());
  EXPECT_EQ(window.duplicate_selection_page->workflow_state(), QStringLiteral("result"));
  EXPECT_TRUE(window.duplicate_result_page->showing_stored_result());
  EXPECT_EQ(window.duplicate_result_page->evidence_title->text(), live_title);
  EXPECT_FALSE(live_title.contains(QStringLiteral("0 / 0")));
  window.resize(1180, 760);
  tessaly::testing::save_screenshot(&window, QStringLiteral("duplicate_record_reopened_with_evidence"));
}

namespace {

// A bid whose header is "技术标" (as its template's), with the template's paragraphs among its own.
fs::path bid_with_header(const fs::path& path, const std::vector<std::string>& paragraphs) {
  std::string body;
  for (const std::string& text : paragraphs) body += para(text);
  // The header is an XML part of its own, so its root has to declare the namespaces again for the
  // w: prefix to be valid.
  const std::string ns = tessaly::testing::OOXML_NAMESPACES;
  return tessaly::testing::DocxBuilder()
      .body(body)
      .related("rIdH", "header", "word/header1.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:hdr " + ns + ">" + para("技术标") + "</w:hdr>")
      .write(path);
}

}  // namespace

// Two independent bids that share only their template (its paragraphs and its header): the run,
// its record opened again and a re-check of that record tell the same figures and the same level.
TEST_F(MainWindowDuplicateTest, AReopenedRecordKeepsItsTemplateItsFiguresAndReChecksWithIt) {
  MainWindow& window = make_window(false);
  // These three paragraphs make up the whole template and open both bids; each bid then adds two
  // paragraphs that the other does not have.
  const std::vector<std::string> stock = {
      "投标人应当按照招标文件规定的格式和内容编制投标文件，并对其真实性负责。",
      "投标文件应当对招标文件提出的实质性要求和条件作出明确而具体的响应。",
      "评标委员会依据招标文件规定的评标标准和方法对投标文件进行评审和比较。"};
  std::vector<std::string> own_a = stock;
  own_a.push_back("甲单位的施工组织以流水作业为主，分三段推进主体结构并同步安排机电预埋工作。");
  own_a.push_back("甲单位配置两台塔吊和一台施工电梯，材料进场由专人验收并留存影像资料备查。");
  std::vector<std::string> own_b = stock;
  own_b.push_back("乙方计划采用装配式模板体系，标准层施工周期控制在六天以内并设置样板引路。");
  own_b.push_back("乙方项目经理部下设五个职能小组，分别负责技术、质量、安全、物资和后勤保障。");
  const fs::path a = bid_with_header(temp_ / "投标甲.docx", own_a);
  const fs::path b = bid_with_header(temp_ / "投标乙.docx", own_b);
  const fs::path t = bid_with_header(temp_ / "招标文件.docx", stock);
  window.show_page("duplicate");
  // The template is chosen before the documents. run_to_completion sets the documents afterwards,
  // and that must leave the template in place.
  ASSERT_TRUE(window.duplicate_selection_page->set_template(t));
  run_to_completion(window, {a, b});
  ASSERT_NE(shown_result(), nullptr) << window.last_duplicate_error.toStdString();
  const dm::PairComparison live = shown_result()->pair_results().front();
  // The header every bid takes from the template is no evidence of a shared origin.
  ASSERT_EQ(live.header_footer_matches().size(), 1u);
  // The header is still listed as a match, but marked as coming from the template, and the level
  // stays at "未见明显重复".
  EXPECT_TRUE(live.header_footer_matches()[0].template_common());
  EXPECT_EQ(live.review_level(), "未见明显重复");
  // Must hold a value before it is read below. The filtered figure has to differ from the plain
  // one, or a record that lost the template would still show the same number.
  ASSERT_TRUE(live.metrics().template_filtered_similarity().has_value());
  EXPECT_NE(*live.metrics().template_filtered_similarity(), live.metrics().content_similarity());
  // Column 1 holds the similarity and column 3 the level. The texts are kept to check that the
  // reopened record reads the same to the user, not just in its data.
  const QString live_similarity = window.duplicate_result_page->pair_table->item(0, 1)->text();
  const QString live_level = window.duplicate_result_page->pair_table->item(0, 3)->text();
  const auto stored = records();
  ASSERT_EQ(stored.size(), 1u);

  // Opened again: the template stands chosen, the figures and the level are the run's.
  window.restart_duplicate_check();
  // The restart also clears the template, so the one found after opening must come from the
  // record.
  EXPECT_FALSE(window.duplicate_selection_page->template_path().has_value());
  window.view_history_record(display_of(stored[0].history_id()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.is_opening_history_record(); }, 10000));
  ASSERT_NE(shown_result(), nullptr);
  const dm::PairComparison& reopened = shown_result()->pair_results().front();
  // Compares the metrics as a whole, the template-filtered similarity included.
  EXPECT_EQ(reopened.metrics(), live.metrics());
  EXPECT_EQ(reopened.review_level(), live.review_level());
  ASSERT_TRUE(shown_result()->template_document().has_value());
  EXPECT_EQ(shown_result()->template_document()->path(), t);
  EXPECT_EQ(window.duplicate_selection_page->template_path(), std::optional<fs::path>(t));
  EXPECT_EQ(window.duplicate_result_page->pair_table->item(0, 1)->text(), live_similarity);
  EXPECT_EQ(window.duplicate_result_page->pair_table->item(0, 3)->text(), live_level);
  EXPECT_TRUE(window.duplicate_selection_page->hint_label->text().contains(text_of("公共模板：招标文件.docx")));
  // These sizes serve the screenshots; nothing is asserted about the layout.
  for (const QSize size : {QSize(680, 560), QSize(1920, 1080)}) {
    window.resize(size);
    tessaly::testing::save_screenshot(
        &window, QStringLiteral("duplicate_record_with_template_%1x%2").arg(size.width()).arg(size.height()));
  }

  // "重新检查" compares with the same template: the same level as the run.
  QSignalSpy finished(&window, &MainWindow::duplicate_workflow_finished);
  window.duplicate_selection_page->start_button->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000)) << window.last_duplicate_error.toStdString();
  wait_until_stopped(window);
  ASSERT_NE(shown_result(), nullptr);
  ASSERT_TRUE(shown_result()->template_document().has_value());
  // This result was compared afresh, with the template taken over from the record; losing it would
  // let the shared paragraphs and header count again.
  EXPECT_EQ(shown_result()->pair_results().front().review_level(), live.review_level());

  // With the template gone, the reopened record says so and a re-check goes without it.
  fs::remove(t);
  window.restart_duplicate_check();
  window.view_history_record(display_of(stored[0].history_id()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.is_opening_history_record(); }, 10000));
  EXPECT_FALSE(window.duplicate_selection_page->template_path().has_value());
  EXPECT_TRUE(window.duplicate_selection_page->error_label->text().contains(text_of("公共模板已不存在：招标文件.docx")));
  // isHidden asks about the label's own state, whereas isVisible would also depend on the widgets
  // around it.
  EXPECT_FALSE(window.duplicate_selection_page->error_label->isHidden());
}

// Marked copies of compared documents to a full disk: one Chinese text saying what was not
// written and why, no library words, and nothing half-written left.
TEST_F(MainWindowDuplicateTest, CopiesToAFullDiskSayWhatWasNotWrittenAndWhy) {
  // The test mounts a disk of its own, which needs private mounts. Outside them the body below is
  // not run, and the helper's outcome stands for the test.
  if (!tessaly::testing::in_private_mounts()) return tessaly::testing::expect_passes_in_private_mounts();
  MainWindow& window = make_window(false);
  const std::string shared = para("本项目施工组织设计依据国家现行规范编制，确保工程质量安全和进度全面受控。") +
                             para("项目部设立质量管理小组，对每道工序实行三检制度并形成书面记录。");
  run_to_completion(window, {document("投标甲.docx", shared + para("甲单位独有的设备配置说明文字内容。")),
                             document("投标乙.docx", shared + para("乙单位另行编写的人员安排说明内容。"))});
  ASSERT_NE(shown_result(), nullptr) << window.last_duplicate_error.toStdString();
  const fs::path full = temp_ / "满盘";
  // Mounted after the run has completed, and below the temporary folder, so the documents lie on
  // ordinary space and only the export meets the full disk.
  tessaly::testing::mount_small_disk(full, 64);
  // The first folder exists and fails when a copy is written; the second would first have to be
  // created on the full disk. Both must end in the same kind of warning.
  for (const fs::path& folder : {full, full / "新文件夹"}) {
    SCOPED_TRACE(folder.string());
    // Filled again in each pass, so the second export does not find space that the first one may
    // have given back.
    tessaly::testing::fill_disk(full);
    folder_answer = QString::fromStdString(folder.string());
    window.duplicate_selection_page->export_button->click();
    wait_for_export(window);
    ASSERT_TRUE(window.last_warning);
    const std::string text = window.last_warning->text().toStdString();
    EXPECT_NE(text.find("未能生成问题标注副本。"), std::string::npos) << text;
    EXPECT_NE(text.find("磁盘空间不足"), std::string::npos) << text;
    // Fragments of English error texts, which would show up here if a low-level message were
    // passed on to the user as it is.
    for (const char* english : {"Cannot", "No space", "Seek", "filesystem error"})
      EXPECT_EQ(text.find(english), std::string::npos) << text;
    // Closed so that the next pass does not start with this warning open.
    window.last_warning->close();
    // Walks the whole small disk. Folders and the filler files may stay, but any other file would
    // be a copy left half written.
    for (const auto& entry : fs::recursive_directory_iterator(full))
      EXPECT_TRUE(entry.is_directory() || entry.path().filename().string().starts_with("filler")) << entry.path();
  }
}
