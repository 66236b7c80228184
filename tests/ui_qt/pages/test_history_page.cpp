/*
 * Tests the check history page against a store in a temporary folder and, below it, the plain
 * functions the page is built on: column fitting, time cell text, filtering and summary. The
 * function tests pass in hand-made records and fixed dates, so they depend on neither a window nor
 * the clock. The page tests write rows into the database first and only then build a window,
 * because the page shows what the store held when it was created. From there they click the page's
 * own buttons, type into its search field or answer its dialog, and compare the table, cards,
 * footer, store and recorded callbacks. Several of them also save screenshots along the way.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/sqlite_db.h"
#include "engine/base/text.h"
#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/pages/history_page.h"
#include "ui_qt/services/check_history_store.h"

using namespace tessaly;
using namespace tessaly::history_page;
using check_history_store::CheckHistoryStore;

namespace {

// One row of the history table, with defaults for a rule check that has a saved rule and no
// findings. Tests build it with designated initializers, which must follow the declaration order,
// so moving a field breaks those calls. An empty rule_id is stored as NULL.
struct StoredRow {
  std::string name;
  std::string type = "规则检查";
  std::optional<long long> rule_id = 1;
  std::string rule_name = "默认规则";
  long long nonconforming = 0;
  std::string created_at = "2026-03-01T08:15:30Z";
};

// A UTC stamp for the given local date at noon.
std::string stamp_for_local_day(const QDate& day) {
  // Noon keeps the stamp well away from midnight, so turning it back into local time gives the
  // same day. At UTC+8, for example, noon becomes 04:00:00Z on the same date.
  return QDateTime(day, QTime(12, 0)).toUTC().toString(Qt::ISODate).toStdString();
}

// A real store in a temporary folder, filled with rows written straight into its table (so that
// their times and types are ours), oldest first: the last row added is the newest record.
struct StoreFixture {
  // The order of these members matters: path is built from dir and store is opened on path.
  // Destruction runs the other way round, so the store is gone before the folder object is.
  tessaly::testing::TempDir dir;
  std::filesystem::path path = dir / "vlm_check_history.db";
  CheckHistoryStore store{path};

  // Opens a new connection on each call, separate from the store's own. This lets a test change or
  // damage the data behind the page's back.
  sqlite_db::Connection raw() const { return sqlite_db::Connection::open(path, std::chrono::milliseconds(1000)); }

  // Relies on the store having been constructed first, since nothing here creates the table. Both
  // JSON columns get an empty array, so the record can be read although it has no results; the
  // number of findings comes from its own column and need not match them.
  void add(const StoredRow& row) {
    auto connection = raw();
    auto insert = connection.prepare(
        "INSERT INTO check_history (document_path, document_name, check_type, rule_id, rule_name, raw_results_json, "
        "ui_rows_json, nonconforming_count, duration_seconds, created_at) VALUES (?, ?, ?, ?, ?, '[]', '[]', ?, 1.5, ?)");
    insert.bind(1, "/docs/" + row.name).bind(2, row.name).bind(3, row.type);
    // The fourth parameter must be bound either way: NULL marks a record without a saved rule,
    // which is a different case from a rule whose id is 0.
    if (row.rule_id) {
      insert.bind(4, static_cast<std::int64_t>(*row.rule_id));
    } else {
      insert.bind_null(4);
    }
    insert.bind(5, row.rule_name).bind(6, static_cast<std::int64_t>(row.nonconforming)).bind(7, row.created_at);
    insert.run();
  }
};

// The page in a window of its own, with counting callbacks.
struct PageHost {
  // The window owns the page through Qt's parent and child relation, so page is a plain pointer
  // that must not be deleted here. The callbacks capture this, so the host has to stay where it
  // was built.
  QWidget window;
  HistoryPage* page;
  std::vector<HistoryDisplayRecord> viewed;
  std::vector<std::vector<HistoryDisplayRecord>> exported;

  explicit PageHost(CheckHistoryStore& store, int width = 1200, int height = 820) {
    window.setStyleSheet(theme::application_stylesheet());
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    page = new HistoryPage(
        store, [this](const HistoryDisplayRecord& record) { viewed.push_back(record); },
        [this](const std::vector<HistoryDisplayRecord>& records) { exported.push_back(records); }, &window);
    layout->addWidget(page);
    window.resize(width, height);
    window.show();
    // A constructor cannot use the ASSERT macros, because they return a value-less return from the
    // function, so a window that never appears is reported without stopping the test. Waiting for
    // exposure and then processing events lets the layout settle before a test reads widths or
    // positions.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
  }

  HistoryRecordTable* table() const { return page->table(); }

  // Reads a column from top to bottom. In this table 1 is the number, 2 the time, 3 the file name
  // and 4 the type; 0 holds the tick buttons and 5 the action buttons, which are read through
  // their widgets instead.
  QStringList column(int index) const {
    QStringList values;
    for (int row = 0; row < table()->rowCount(); ++row) values << table()->item(row, index)->text();
    return values;
  }

  QStringList summary() const {
    QStringList values;
    for (QLabel* label : page->summary_values()) values << label->text();
    return values;
  }

  // The texts of one row's action buttons, left to right.
  QStringList actions(int row) const {
    QStringList texts;
    QWidget* holder = table()->cellWidget(row, 5);
    QList<QPushButton*> buttons = holder->findChildren<QPushButton*>();
    // findChildren returns the buttons in child order, which need not be the order on screen, so
    // they are sorted by x. That position means something only once the row has been laid out.
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    for (QPushButton* button : buttons) texts << button->text();
    return texts;
  }

  // Returns null when the row has no button with that text. The callers use the result without
  // checking it, so ask only for a button the row is expected to show.
  QPushButton* action(int row, const QString& text) const {
    for (QPushButton* button : table()->cellWidget(row, 5)->findChildren<QPushButton*>()) {
      if (button->text() == text) return button;
    }
    return nullptr;
  }

  // Works because the click that opens the dialog returns while the dialog is still showing, so
  // the test can send it a key. After the key it waits for the page's pending updates, so the
  // caller can check the table and the store at once. The ASSERT macros leave only this helper,
  // not the test that called it.
  void press_in_dialog(Qt::Key key) {
    HistoryConfirmationDialog* dialog = page->confirmation();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    QTest::keyClick(dialog, key);
    QApplication::processEvents();
    page->wait_for_updates();
  }
};

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// Builds a record without going through the store, so the folded copies used for searching have to
// be filled in here as well. The history_id keeps its default; a test that needs distinct ids sets
// them itself.
HistoryDisplayRecord shown(const char* file, const char* rule, const char* type, const char* time) {
  HistoryDisplayRecord record;
  record.file_name = q(file);
  record.rule_name = q(rule);
  record.type = q(type);
  record.time = q(time);
  record.folded_file_name = text::casefold(file);
  record.folded_rule_name = text::casefold(rule);
  record.folded_type = text::casefold(type);
  return record;
}

}  // namespace

TEST(HistoryColumnFitting, DistributesAndShedsWidthByTheFixedOrder) {
  // The columns are tick, number, time, file name, type and actions, and the cases below differ
  // from these widths only by what the viewport adds or takes away.
  const std::array<int, 6> start = INITIAL_COLUMN_WIDTHS;  // sum 702
  struct Case {
    const char* what;
    int viewport;
    std::optional<int> user_column;
    std::array<int, 6> expected;
  };
  // Example for 540: 702 - 540 leaves 162 to remove. The file name gives 98 (248 to 150), the type
  // 42 (138 to 96), the time 16 (112 to 96) and the number the last 6 (48 to 42). At 480 another
  // 60 must go, so the file name drops 54 more to 96 and the type 6 to 90. At 300 the columns stop
  // at a sum of 452, wider than the viewport. The tick and action columns keep 34 and 122
  // throughout.
  const std::vector<Case> cases{
      {"no viewport", 0, std::nullopt, start},
      {"exact fit", 702, std::nullopt, start},
      {"widening feeds the file name", 802, std::nullopt, {34, 48, 112, 348, 138, 122}},
      {"after the file name was resized the type takes it", 802, 3, {34, 48, 112, 248, 238, 122}},
      {"narrowing takes from the file name first", 652, std::nullopt, {34, 48, 112, 198, 138, 122}},
      {"then the type", 602, std::nullopt, {34, 48, 112, 150, 136, 122}},
      {"then the time and the number", 540, std::nullopt, {34, 42, 96, 150, 96, 122}},
      {"a narrower table takes the file name and the type below their minimums, never cutting the actions", 480,
       std::nullopt, {34, 42, 96, 96, 90, 122}},
      {"overflow beyond every least width stays", 300, std::nullopt, {34, 36, 84, 96, 80, 122}},
      {"a user-resized file name gives way last", 652, 3, {34, 48, 104, 248, 96, 122}},
      {"a user-resized type is skipped until the end", 600, 4, {34, 48, 108, 150, 138, 122}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_column_widths(start, c.viewport, c.user_column), c.expected) << c.what;
  }
  // Narrowing past the others reaches the user's column itself.
  EXPECT_EQ(fit_column_widths(start, 560, 3), (std::array<int, 6>{34, 42, 96, 170, 96, 122}));
}

TEST(HistoryTimeCell, DateOverTimeOrTheWholeValue) {
  // The cell text is cut out of the stored text, not converted: 08:15:30Z stays 08:15 whatever the
  // local time zone, and the seconds are dropped. Surrounding blanks are removed first, so a date
  // followed by a single space counts as a date alone. A value that does not have the expected
  // form is shown unchanged.
  const std::vector<std::pair<const char*, const char*>> cases{
      {"2026-03-01 08:15", "2026-03-01\n08:15"},
      {"2026-03-01T08:15:30Z", "2026-03-01\n08:15"},
      {"  2026-03-01 08:15:30  ", "2026-03-01\n08:15"},
      {"2026-03-01", "2026-03-01"},
      {"2026-03-01 ", "2026-03-01"},
      {"昨天", "昨天"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(time_cell_text(q(value)), q(expected)) << value;
}

TEST(HistoryFiltering, SearchFoldsCaseAndIgnoresSurroundingBlanks) {
  const std::vector<HistoryDisplayRecord> records{
      shown("标书A.docx", "默认规则", "规则检查", "2026-03-01 08:15"),
      shown("Straße.docx", "默认规则", "规则检查", "2026-03-01 08:15"),
      shown("b.docx", "文档整理", "文档整理", "2026-03-01 08:15"),
      shown("整理说明.docx", "默认规则", "规则检查", "2026-03-01 08:15"),
      shown("c.docx", "重复性辅助筛查", "相似性检查", "2026-03-01 08:15"),
  };
  // Passes no date window, so the fixed day given here has no effect and only the query decides.
  // The order of the records is kept.
  auto names = [&](std::string_view query) {
    QStringList found;
    for (const auto& record : filter_records(records, query, std::nullopt, QDate(2026, 3, 1))) found << record.file_name;
    return found;
  };
  EXPECT_EQ(names(""), QStringList({q("标书A.docx"), q("Straße.docx"), q("b.docx"), q("整理说明.docx"), q("c.docx")}));
  // The query is wrapped in a space, a tab and a full-width space, and all of them are ignored. It
  // finds b.docx through its rule name and type, and the other record through its file name.
  EXPECT_EQ(names(" \t整理　"), QStringList({q("b.docx"), q("整理说明.docx")}));
  EXPECT_EQ(names("  STRASSE "), QStringList({q("Straße.docx")}));  // full folding: ß is ss
  EXPECT_EQ(names("标书a"), QStringList({q("标书A.docx")}));
  // Only the type of c.docx contains this text, so the match shows that the type is searched too.
  EXPECT_EQ(names("相似性"), QStringList({q("c.docx")}));
  EXPECT_TRUE(names("不存在").isEmpty());
}

TEST(HistoryFiltering, DateWindowIncludesBothEndsAndRefusesUnreadableTimes) {
  const QDate today(2026, 3, 10);
  // A window of n days is today and the n - 1 calendar days before it. With 7 days it runs from
  // 2026-03-04 00:00 to the end of 2026-03-10, so 2026-03-03 23:59 just misses it. With 30 days it
  // starts on 2026-02-09. The record with a date but no time is left out of both windows although
  // its date is today, and it comes back when no window is set.
  const std::vector<HistoryDisplayRecord> records{
      shown("today.docx", "r", "规则检查", "2026-03-10 23:59"),
      shown("tomorrow.docx", "r", "规则检查", "2026-03-11 00:00"),
      shown("six.docx", "r", "规则检查", "2026-03-04 00:00"),
      shown("seven.docx", "r", "规则检查", "2026-03-03 23:59"),
      shown("thirty.docx", "r", "规则检查", "2026-02-09 08:00"),
      shown("bad.docx", "r", "规则检查", "2026-03-10"),
  };
  auto names = [&](std::optional<int> days) {
    QStringList found;
    for (const auto& record : filter_records(records, "", days, today)) found << record.file_name;
    return found;
  };
  EXPECT_EQ(names(7), QStringList({q("today.docx"), q("six.docx")}));
  EXPECT_EQ(names(30), QStringList({q("today.docx"), q("six.docx"), q("seven.docx"), q("thirty.docx")}));
  EXPECT_EQ(names(std::nullopt).size(), 6);
}

TEST(HistorySummary, RecentCardIsA168HourUtcWindow) {
  StoreFixture fixture;
  // The present moment is passed in, so the result does not depend on when the test runs. The
  // window opens at 2026-03-03 12:00:00 UTC, exactly 168 hours earlier; a record on that second
  // counts and one a second older does not. The unreadable time is missing from the recent count
  // but still adds to the total and to the findings, 4 x 2 = 8.
  const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
  for (const char* stamp : {"2026-03-03T12:00:00Z", "2026-03-03T11:59:59Z", "2026-03-10T11:00:00Z", "不是时间"}) {
    fixture.add({.name = "x.docx", .nonconforming = 2, .created_at = stamp});
  }
  const HistorySummary summary = summarize(fixture.store.list(), now);
  EXPECT_EQ(summary.total, 4);
  EXPECT_EQ(summary.recent, 2);
  EXPECT_EQ(summary.nonconforming, 8);
}

TEST(HistoryPage, EmptyHistory) {
  StoreFixture fixture;
  PageHost host(fixture.store);
  EXPECT_EQ(host.table()->rowCount(), 0);
  EXPECT_EQ(host.page->footer_total()->text(), q("共 0 条记录"));
  EXPECT_EQ(host.page->footer_note()->text(), q("记录按检查时间倒序显示"));
  EXPECT_EQ(host.summary(), QStringList({"0", "0", "0", "0"}));
  EXPECT_FALSE(host.page->batch_export_button()->isEnabled());
  EXPECT_FALSE(host.page->batch_delete_button()->isEnabled());
  // With no record to open, the click must not reach the callback at all, rather than pass it an
  // empty record.
  QTest::mouseClick(host.page->view_latest_button(), Qt::LeftButton);
  EXPECT_TRUE(host.viewed.empty());
  tessaly::testing::save_screenshot(&host.window, "history_empty");

  // Clearing still asks for confirmation when the history is empty, and confirming it leaves the
  // page empty without an error.
  QTest::mouseClick(host.page->clear_button(), Qt::LeftButton);
  ASSERT_NE(host.page->confirmation(), nullptr);
  host.press_in_dialog(Qt::Key_Return);
  EXPECT_FALSE(host.page->confirmation() && host.page->confirmation()->isVisible());
  EXPECT_EQ(host.table()->rowCount(), 0);
}

TEST(HistoryPage, RowsShowTheStoredRecordsNewestFirst) {
  StoreFixture fixture;
  // Both rows use type names that the page shows under another name: 文档检查 appears as 规则检查 and
  // 重复性检查 as 相似性检查. The checks on the records below depend on that mapping.
  fixture.add({.name = "<b>旧</b>.docx", .type = "文档检查", .nonconforming = 3, .created_at = "2026-03-01T08:15:30Z"});
  fixture.add({.name = "相似.docx", .type = "重复性检查", .rule_id = std::nullopt, .rule_name = "重复性辅助筛查",
               .nonconforming = 1, .created_at = "2026-03-02"});
  PageHost host(fixture.store);
  EXPECT_EQ(host.column(1), QStringList({"1", "2"}));
  EXPECT_EQ(host.column(3), QStringList({q("相似.docx"), q("<b>旧</b>.docx")}));
  // A time without a time part is shown whole; the tooltip holds the full value as plain text.
  EXPECT_EQ(host.table()->item(0, 2)->text(), q("2026-03-02"));
  EXPECT_TRUE(host.table()->item(0, 2)->toolTip().contains(q("2026-03-02")));
  EXPECT_TRUE(host.table()->item(1, 2)->text().contains(QLatin1Char('\n')));
  // Qt draws a tooltip as rich text when it looks like markup, so a file name containing tags has
  // to arrive escaped or it would be shown in bold without them.
  EXPECT_TRUE(host.table()->item(1, 3)->toolTip().contains(q("&lt;b&gt;")));
  const auto& records = host.page->shown_records();
  EXPECT_EQ(records[0].type, q("相似性检查"));
  EXPECT_FALSE(records[0].can_export);
  EXPECT_EQ(records[1].type, q("规则检查"));
  EXPECT_TRUE(records[1].can_export);
  // 累计错误项 counts the rule check's findings, not the similarity run's pairs; no report was
  // exported yet.
  EXPECT_EQ(host.summary(), QStringList({"2", "0", "3", "0"}));
  EXPECT_EQ(host.table()->currentRow(), 0);

  QTest::mouseClick(host.page->view_latest_button(), Qt::LeftButton);
  ASSERT_EQ(host.viewed.size(), 1u);
  EXPECT_EQ(host.viewed[0].file_name, q("相似.docx"));
}

TEST(HistoryPage, DamagedRecordIsCountedInTheFooterUntilItIsGone) {
  StoreFixture fixture;
  for (const char* name : {"a.docx", "b.docx", "c.docx"}) fixture.add({.name = name});
  // Leaves JSON that cannot be parsed in the middle record. The page must skip only that record
  // and number the remaining ones without a gap.
  fixture.raw().exec("UPDATE check_history SET ui_rows_json = '[{' WHERE document_name = 'b.docx'");
  PageHost host(fixture.store);
  EXPECT_EQ(host.column(1), QStringList({"1", "2"}));
  EXPECT_EQ(host.column(3), QStringList({"c.docx", "a.docx"}));
  EXPECT_EQ(host.page->footer_note()->text(), q("有1条损坏记录未显示"));
  // Qt style sheets can select a widget by its object name, so the name is checked along with the
  // text, and it has to change back once the damaged record is gone.
  EXPECT_EQ(host.page->footer_note()->objectName(), "historyFooterWarning");
  tessaly::testing::save_screenshot(&host.window, "history_damaged_record");

  fixture.raw().exec("DELETE FROM check_history WHERE document_name = 'b.docx'");
  // A change of the filter reads the store again: the cards and the footer count what it holds.
  fixture.raw().exec("DELETE FROM check_history WHERE document_name = 'a.docx'");
  host.page->search_field()->setText(q("docx"));
  // Setting the text starts a read of the store that finishes later, so the test waits until
  // nothing is pending and the card shows the new total. Checking at once could still see the old
  // rows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.page->pending_updates() == 0 && host.summary()[0] == "1"; }, 5000));
  EXPECT_EQ(host.column(3), QStringList({"c.docx"}));
  EXPECT_EQ(host.page->footer_note()->text(), q("记录按检查时间倒序显示"));
  EXPECT_EQ(host.page->footer_note()->objectName(), "historyFooterText");
}

TEST(HistoryPage, SearchAndDateFilterKeepNumbersAndSurviveRefresh) {
  StoreFixture fixture;
  const QDate today = QDate::currentDate();
  // Oldest first; numbers run newest first, so the oldest is "6".
  fixture.add({.name = "seven.docx", .created_at = stamp_for_local_day(today.addDays(-7))});
  fixture.add({.name = "six.docx", .created_at = stamp_for_local_day(today.addDays(-6))});
  fixture.add({.name = "out.docx", .created_at = stamp_for_local_day(today.addDays(-20))});
  fixture.add({.name = "整理后.docx", .type = "文档整理", .rule_id = std::nullopt, .rule_name = "文档整理",
               .created_at = stamp_for_local_day(today.addDays(-1))});
  fixture.add({.name = "Tender.docx", .type = "文档整理", .rule_id = std::nullopt, .rule_name = "文档整理",
               .created_at = stamp_for_local_day(today.addDays(-29))});
  fixture.add({.name = "today.docx", .created_at = stamp_for_local_day(today)});
  PageHost host(fixture.store);

  host.page->set_date_filter(7);
  EXPECT_EQ(host.page->date_button()->text(), q("检查时间：最近7天"));
  // The numbers belong to the records and not to the visible rows, so the filter leaves gaps:
  // today.docx is 1, 整理后.docx is 3 and six.docx is 5.
  EXPECT_EQ(host.column(1), QStringList({"1", "3", "5"}));
  EXPECT_EQ(host.page->footer_total()->text(), q("共 3 条记录"));
  EXPECT_EQ(host.summary()[0], "6");  // the cards count everything

  host.page->set_date_filter(std::nullopt);
  host.page->search_field()->setText(q(" 整理 "));
  EXPECT_EQ(host.column(3), QStringList({q("Tender.docx"), q("整理后.docx")}));
  host.page->search_field()->setText(q("TENDER"));
  EXPECT_EQ(host.column(1), QStringList({"2"}));

  host.page->set_date_filter(30);
  // Reading the store again must apply the search text and the date filter that are already set,
  // rather than fall back to the full list.
  host.page->refresh_from_store();
  EXPECT_EQ(host.page->search_field()->text(), q("TENDER"));
  EXPECT_EQ(host.column(1), QStringList({"2"}));

  QTest::mouseClick(host.page->reset_button(), Qt::LeftButton);
  EXPECT_TRUE(host.page->search_field()->text().isEmpty());
  EXPECT_EQ(host.page->date_filter(), std::nullopt);
  EXPECT_EQ(host.page->date_button()->text(), q("检查时间：全部"));
  EXPECT_EQ(host.table()->rowCount(), 6);
}

TEST(HistoryPage, ButtonsFollowTheRecordType) {
  StoreFixture fixture;
  fixture.add({.name = "check.docx"});
  fixture.add({.name = "unsaved.docx", .rule_id = std::nullopt});
  fixture.add({.name = "sim.docx", .type = "相似性检查", .rule_id = std::nullopt, .rule_name = "重复性辅助筛查"});
  fixture.add({.name = "old_sim.docx", .type = "重复性检查", .rule_id = 4});
  fixture.add({.name = "clean.docx", .type = "文档整理", .rule_id = std::nullopt, .rule_name = "文档整理"});
  PageHost host(fixture.store);
  // Rows run from the newest, clean.docx, to the oldest, check.docx. Export needs both the rule
  // check type and a saved rule: unsaved.docx has the type but no rule id, and old_sim.docx has a
  // rule id but is a similarity check, so neither offers it.
  const std::vector<QStringList> expected{
      {q("打开结果"), q("删除")}, {q("查看"), q("删除")}, {q("查看"), q("删除")},
      {q("查看"), q("删除")},     {q("查看"), q("导出"), q("删除")},
  };
  for (int row = 0; row < 5; ++row) EXPECT_EQ(host.actions(row), expected[static_cast<std::size_t>(row)]) << row;
  EXPECT_EQ(host.action(0, q("打开结果"))->objectName(), "historyTextButton");
  EXPECT_EQ(host.action(0, q("删除"))->objectName(), "historyDeleteButton");

  QTest::mouseClick(host.action(0, q("打开结果")), Qt::LeftButton);
  QTest::mouseClick(host.action(4, q("导出")), Qt::LeftButton);
  ASSERT_EQ(host.viewed.size(), 1u);
  EXPECT_EQ(host.viewed[0].file_name, "clean.docx");
  ASSERT_EQ(host.exported.size(), 1u);
  ASSERT_EQ(host.exported[0].size(), 1u);
  EXPECT_EQ(host.exported[0][0].file_name, "check.docx");
}

TEST(HistoryPage, BatchButtonsFollowTheCheckedRows) {
  StoreFixture fixture;
  fixture.add({.name = "check.docx"});
  fixture.add({.name = "sim.docx", .type = "相似性检查", .rule_id = std::nullopt});
  fixture.add({.name = "clean.docx", .type = "文档整理", .rule_id = std::nullopt});
  PageHost host(fixture.store);
  // Rows 0 and 1 are the clean-up and the similarity check, neither of which can be exported, so
  // two ticked rows enable deletion but not export. Ticking row 2 adds the rule check, and the
  // export then passes on that record alone although three rows are ticked.
  host.table()->row_button(0)->click();
  host.table()->row_button(1)->click();
  EXPECT_EQ(host.page->selection_label()->text(), q("已选择 2 条"));
  EXPECT_TRUE(host.page->batch_delete_button()->isEnabled());
  EXPECT_FALSE(host.page->batch_export_button()->isEnabled());
  QTest::mouseClick(host.page->batch_export_button(), Qt::LeftButton);
  EXPECT_TRUE(host.exported.empty());

  host.table()->row_button(2)->click();
  EXPECT_TRUE(host.page->batch_export_button()->isEnabled());
  tessaly::testing::save_screenshot(&host.window, "history_rows_checked");
  QTest::mouseClick(host.page->batch_export_button(), Qt::LeftButton);
  ASSERT_EQ(host.exported.size(), 1u);
  ASSERT_EQ(host.exported[0].size(), 1u);
  EXPECT_EQ(host.exported[0][0].file_name, "check.docx");
}

TEST(HistoryRecordTable, SelectAllFollowsTheRowsAndSetsThemWithOneCallback) {
  std::vector<HistoryDisplayRecord> records;
  for (long long id : {7, 5, 2}) {
    HistoryDisplayRecord record = shown("a.docx", "r", "规则检查", "2026-03-01 08:15");
    record.history_id = id;
    records.push_back(record);
  }
  int changes = 0;
  // The table is built on its own without a page. The three empty arguments are callbacks left
  // unset, which the check on the disabled buttons further down relies on.
  HistoryRecordTable table(records, [&] { ++changes; }, {}, {}, {});
  table.resize(800, 400);
  table.show();
  for (int row = 0; row < 3; ++row) {
    table.row_button(row)->click();
    // A row ticked by the user shows its check mark.
    EXPECT_FALSE(table.row_button(row)->icon().isNull()) << row;
  }
  EXPECT_TRUE(table.select_all_button()->isChecked());
  // Three clicks give three callbacks. The select-all button turned itself on after the last one,
  // and that must not count as a fourth change.
  EXPECT_EQ(changes, 3);
  table.row_button(1)->click();
  EXPECT_TRUE(table.row_button(1)->icon().isNull());
  EXPECT_FALSE(table.select_all_button()->isChecked());
  // The ids come back in row order, without that of the row that was unticked.
  EXPECT_EQ(table.selected_history_ids(), (std::vector<long long>{7, 2}));

  changes = 0;
  // Two of the three rows are ticked, so this click ticks the missing one and reports a single
  // change for the whole table. The next click, with all of them ticked, clears them the same way.
  table.select_all_button()->click();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(table.selected_count(), 3);
  EXPECT_FALSE(table.row_button(1)->icon().isNull());
  table.select_all_button()->click();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(table.selected_count(), 0);
  EXPECT_TRUE(table.row_button(0)->icon().isNull());

  // Without callbacks the row buttons are disabled.
  for (QPushButton* button : table.cellWidget(0, 5)->findChildren<QPushButton*>()) EXPECT_FALSE(button->isEnabled());
  // The select-all button sits in the middle of the first header section.
  const QRect section(table.horizontalHeader()->sectionViewportPosition(0), 0, table.horizontalHeader()->sectionSize(0),
                      table.horizontalHeader()->height());
  EXPECT_EQ(table.select_all_button()->geometry().center().x(), section.center().x());
}

TEST(HistoryPage, DeletionsAskFirstAndKeepTheFilters) {
  StoreFixture fixture;
  for (const char* name : {"a.docx", "b.docx", "c.docx", "d.docx"}) fixture.add({.name = name, .nonconforming = 1});
  PageHost host(fixture.store);
  host.page->search_field()->setText(q(".DOCX"));

  // Row 0 is d.docx, the newest. Escape must leave the store untouched, and the same click
  // followed by Return deletes just that record.
  QTest::mouseClick(host.action(0, q("删除")), Qt::LeftButton);
  ASSERT_NE(host.page->confirmation(), nullptr);
  EXPECT_NE(host.page->confirmation()->findChildren<QLabel*>().size(), 0);
  tessaly::testing::save_screenshot_over(&host.window, host.page->confirmation(), "history_delete_confirmation");
  host.press_in_dialog(Qt::Key_Escape);
  EXPECT_EQ(fixture.store.list().size(), 4u);

  QTest::mouseClick(host.action(0, q("删除")), Qt::LeftButton);
  host.press_in_dialog(Qt::Key_Return);
  EXPECT_EQ(host.column(3), QStringList({"c.docx", "b.docx", "a.docx"}));
  EXPECT_EQ(host.summary()[0], "3");
  EXPECT_EQ(host.summary()[2], "3");
  EXPECT_EQ(host.page->search_field()->text(), q(".DOCX"));

  // After the first deletion the rows are c, b and a, so ticking rows 0 and 2 leaves b.docx. The
  // count in the dialog's question is checked before confirming, and the selection must fall back
  // to 0 once the ticked rows are gone.
  host.table()->row_button(0)->click();
  host.table()->row_button(2)->click();
  QTest::mouseClick(host.page->batch_delete_button(), Qt::LeftButton);
  bool names_count = false;
  for (QLabel* label : host.page->confirmation()->findChildren<QLabel*>()) {
    names_count |= label->text().contains(q("确定删除已选择的 2 条检查记录吗？"));
  }
  EXPECT_TRUE(names_count);
  host.press_in_dialog(Qt::Key_Return);
  EXPECT_EQ(host.column(3), QStringList({"b.docx"}));
  EXPECT_EQ(host.page->selection_label()->text(), q("已选择 0 条"));

  QTest::mouseClick(host.page->clear_button(), Qt::LeftButton);
  QPushButton* cancel = nullptr;
  for (QPushButton* button : host.page->confirmation()->action_buttons()) {
    if (button->text() == q("取消")) cancel = button;
  }
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_EQ(fixture.store.list().size(), 1u);
  QTest::mouseClick(host.page->clear_button(), Qt::LeftButton);
  // Key_Enter is the key on the numeric keypad and Key_Return the main one. Qt reports them as
  // different keys, so the dialog has to accept both.
  host.press_in_dialog(Qt::Key_Enter);
  EXPECT_TRUE(fixture.store.list().empty());
  EXPECT_EQ(host.table()->rowCount(), 0);
}

TEST(HistoryPage, AFailedReadOrWriteLeavesThePageAsItWas) {
  StoreFixture fixture;
  fixture.add({.name = "a.docx"});
  PageHost host(fixture.store);
  // The page has already read the good database by now, so it has rows to keep. The temporary
  // stream is closed at the end of its statement, which puts the text on disk before the refresh.
  // SQLite rejects the file because it does not begin with a database header.
  std::filesystem::remove(fixture.path);
  std::ofstream(fixture.path) << "this is not a database, just some text that is long enough to be read";
  host.page->refresh_from_store();
  EXPECT_EQ(host.column(3), QStringList({"a.docx"}));
  EXPECT_EQ(host.summary()[0], "1");
  // A failed deletion as well.
  QTest::mouseClick(host.action(0, q("删除")), Qt::LeftButton);
  host.press_in_dialog(Qt::Key_Return);
  EXPECT_EQ(host.column(3), QStringList({"a.docx"}));
}

TEST(HistoryPage, ColumnsFitTheTableWhenTheWindowAndAColumnChange) {
  StoreFixture fixture;
  fixture.add({.name = "a.docx"});
  PageHost host(fixture.store, 1200);
  QHeaderView* header = host.table()->horizontalHeader();
  auto total = [&] {
    int sum = 0;
    for (int column = 0; column < 6; ++column) sum += header->sectionSize(column);
    return sum;
  };
  EXPECT_EQ(total(), host.table()->viewport()->width());

  // A user drag of the file name column: the type column gives way.
  const int type_before = header->sectionSize(4);
  // Resizing the section from code sends the same signal as dragging its edge. The 30 pixels come
  // out of the type column, so the sum still equals the viewport width.
  header->resizeSection(3, header->sectionSize(3) + 30);
  EXPECT_EQ(header->sectionSize(4), type_before - 30);
  EXPECT_EQ(total(), host.table()->viewport()->width());

  // These widths, taken at a window width of 1200, are the reference for the next two sizes.
  // Unlike the drag, a window resize goes to the file name even though the user has resized it:
  // 100 more at 1300, and 50 less than the reference at 1150, with the other columns unchanged.
  const int file_wide = header->sectionSize(3);
  const std::array<int, 3> others{header->sectionSize(1), header->sectionSize(2), header->sectionSize(4)};
  host.window.resize(1300, 820);
  QApplication::processEvents();
  EXPECT_EQ(header->sectionSize(3), file_wide + 100);
  EXPECT_EQ((std::array<int, 3>{header->sectionSize(1), header->sectionSize(2), header->sectionSize(4)}), others);

  host.window.resize(1150, 820);
  QApplication::processEvents();
  EXPECT_EQ(header->sectionSize(3), file_wide - 50);
  EXPECT_EQ((std::array<int, 3>{header->sectionSize(1), header->sectionSize(2), header->sectionSize(4)}), others);

  // Narrower than the file name can give: the others narrow too, none below its minimum.
  host.window.resize(600, 820);
  QApplication::processEvents();
  EXPECT_LT(header->sectionSize(4), others[2]);
  for (int column = 0; column < 6; ++column) EXPECT_GE(header->sectionSize(column), MINIMUM_COLUMN_WIDTHS[column]);
  // At this size the columns may be wider than the viewport; 540 is the sum they reach in the
  // fitting case where each flexible column is at its minimum.
  EXPECT_EQ(total(), std::max(host.table()->viewport()->width(), 540));
}

TEST(HistoryPage, ResponsiveLayoutsAndScreenshots) {
  StoreFixture fixture;
  const QDate today = QDate::currentDate();
  fixture.add({.name = "2025年某项目投标文件技术部分（暗标）.docx", .nonconforming = 12,
               .created_at = stamp_for_local_day(today.addDays(-12))});
  fixture.add({.name = "相似性比对.docx", .type = "相似性检查", .rule_id = std::nullopt, .rule_name = "重复性辅助筛查",
               .nonconforming = 2, .created_at = stamp_for_local_day(today.addDays(-3))});
  fixture.add({.name = "整理后的技术标.docx", .type = "文档整理", .rule_id = std::nullopt, .rule_name = "文档整理",
               .nonconforming = 5, .created_at = stamp_for_local_day(today.addDays(-1))});
  fixture.add({.name = "技术标终稿.docx", .nonconforming = 7, .created_at = stamp_for_local_day(today)});
  PageHost host(fixture.store, 1200);
  // Exact widths are checked only in the wide layout. The narrower ones below use lower bounds,
  // because the text takes a different width with each font.
  EXPECT_EQ(host.page->batch_export_button()->width(), 165);
  EXPECT_EQ(host.page->search_field()->width(), 220);
  tessaly::testing::save_screenshot(&host.window, "history_wide");

  struct Case {
    int width;
    int export_width;
    int search_width;
    const char* name;
  };
  for (const Case& c : std::vector<Case>{{1000, 125, 150, "history_compact"},
                                         {800, 115, 150, "history_narrow"},
                                         {600, 96, 108, "history_extra_compact"}}) {
    host.window.resize(c.width, 820);
    // A resize only schedules the new layout, so the events have to run before widths are read.
    QApplication::processEvents();
    // The table's width, or more where the button's text and icon need more.
    QPushButton* batch = host.page->batch_export_button();
    EXPECT_GE(batch->width(), c.export_width) << c.width;
    EXPECT_GE(batch->width(), batch->fontMetrics().horizontalAdvance(batch->text()) + batch->iconSize().width() + 28) << c.width;
    // The table's width, or more where the placeholder needs more; never cut.
    QLineEdit* search = host.page->search_field();
    EXPECT_GE(search->width(), c.search_width) << c.width;
    // The field is empty, so its cursor stands where the placeholder begins. Adding the
    // placeholder's width to the cursor's left edge gives the point where the text ends, which
    // must stay at least 9 pixels inside the field.
    EXPECT_LE(search->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() + search->fontMetrics().horizontalAdvance(search->placeholderText()),
              search->width() - 9)
        << c.width;
    // Every filter control within the row: the selection count goes to the footer where the row
    // cannot hold it.
    QLabel* selection = host.page->selection_label();
    EXPECT_TRUE(selection->isVisible()) << c.width;
    // The label can sit in the filter row or in the footer, under different parents, so both right
    // edges are mapped to the window before they are compared.
    EXPECT_LE(selection->mapTo(&host.window, QPoint(selection->width(), 0)).x(),
              host.page->mapTo(&host.window, QPoint(host.page->width(), 0)).x())
        << c.width;
    EXPECT_GE(selection->width(), selection->fontMetrics().horizontalAdvance(selection->text())) << c.width;
    tessaly::testing::save_screenshot(&host.window, c.name);
  }
}

// A long file name of Latin letters and digits wraps onto the cell's second line at its
// separators instead of being cut where the column has room: the cell's text, laid out the way
// the table draws it, fits the column on the lines the row holds.
TEST(HistoryPage, ALongLatinFileNameWrapsInsteadOfBeingCut) {
  StoreFixture fixture;
  // The last name has no hyphen or underscore, only capitals, digits and a dot, so it covers names
  // with few obvious places to break.
  const std::vector<std::string> names{"faults_60_pages_review.docx", "Bid-Volume-2025-Technical.docx",
                                       "TechnicalVolumeFinal2025.docx"};
  for (const std::string& name : names) fixture.add({.name = name, .nonconforming = 1});
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{600, 560}, {680, 560}, {1920, 1080}}) {
    PageHost host(fixture.store, width, height);
    HistoryRecordTable* table = host.table();
    ASSERT_NE(table, nullptr);
    const int column_width = table->horizontalHeader()->sectionSize(3);
    for (int row = 0; row < table->rowCount(); ++row) {
      const QModelIndex index = table->model()->index(row, 3);
      auto* delegate = qobject_cast<QStyledItemDelegate*>(table->itemDelegateForIndex(index));
      ASSERT_NE(delegate, nullptr);
      const QString shown = delegate->displayText(index.data(), QLocale());
      const QFontMetrics metrics(table->font());
      // Qt's common style leaves the focus frame margin plus one pixel on each side of an item's
      // text, so that is taken off the column width twice, along with a further 8 pixels.
      const qreal room = column_width - 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) - 8;
      QTextOption wrap;
      // Word wrap never breaks inside a word. A piece that is too long therefore gives a line
      // wider than the room, which is what the check on widest catches.
      wrap.setWrapMode(QTextOption::WordWrap);
      QTextLayout layout(shown, table->font());
      layout.setTextOption(wrap);
      layout.beginLayout();
      int lines = 0;
      qreal widest = 0;
      // Each line needs its width set before its natural width is read and before the next line is
      // created, since the width decides how much text it takes. An invalid line means the text is
      // used up.
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
      }
      layout.endLayout();
      EXPECT_LE(widest, room) << index.data().toString().toStdString() << " at " << width;
      EXPECT_LE(lines * metrics.lineSpacing(), table->rowHeight(row)) << index.data().toString().toStdString() << " at " << width;
      // The break points are zero-width spaces that the delegate adds for display only. Without
      // them the text must equal the stored name, so reading or copying the model's data never
      // picks them up.
      EXPECT_EQ(QString(shown).remove(QChar(0x200B)), index.data().toString());
    }
    tessaly::testing::save_screenshot(&host.window, QStringLiteral("history_long_names_%1x%2").arg(width).arg(height));
  }
}
