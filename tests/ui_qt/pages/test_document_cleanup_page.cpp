/*
 * Drives the document cleanup page as a user would: choose a document, tick option cards, press
 * start, answer a dialog, then read back labels, states and recorded calls. The tests work through
 * a harness that shows the page as a window and stores what its start callback receives, so a
 * start appears in `calls` and a question or refusal in `last_dialog()`. Temporary directories
 * supply the files. The later tests cover the card grid at several widths and the switch between
 * selection, progress and result, which works only once a result view has been attached.
 */
#include "ui_qt/pages/document_cleanup_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/cleanup/cleanup_service.h"
#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/pages/document_cleanup_complete_page.h"
#include "ui_qt/widgets/plain_text.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
namespace page = document_cleanup_page;
using page::CleanupOptionCard;
using page::DocumentCleanupPage;
using testing::DocxBuilder;
using testing::TempDir;

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// One call of the start callback. The callback gets references, so the values are copied here to
// stay readable after it has returned.
struct StartCall {
  fs::path source, output;
  std::vector<std::string> action_ids;
};

// A page shown as a window of its own, with the start calls it made.
struct Harness {
  // Declared before `page` so that it is destroyed after it: the page's callback writes here.
  std::vector<StartCall> calls;
  std::unique_ptr<DocumentCleanupPage> page;

  // With `with_callback` false the page gets an empty callback, which it treats as having no task
  // behind it and refuses to start.
  explicit Harness(bool with_callback = true, QSize size = QSize(1100, 760)) {
    DocumentCleanupPage::StartCallback callback;
    if (with_callback)
      callback = [this](const fs::path& s, const fs::path& o, const std::vector<std::string>& ids) {
        // The lambda keeps `this`, so the harness has to stay where it was built. The `unique_ptr`
        // member and the declared destructor rule out copies and moves.
        calls.push_back({s, o, ids});
      };
    // The sheet goes on before the page is built, so heights, layouts and screenshots reflect the
    // application's styling.
    qApp->setStyleSheet(theme::application_stylesheet());
    page = std::make_unique<DocumentCleanupPage>(callback);
    page->resize(size);
    page->show();
    // Clicks and screenshots that follow need a window that is really on screen.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  }
  // A test may end with a dialog still open; it is hidden before the page goes.
  ~Harness() {
    if (auto* dialog = page->last_dialog()) dialog->hide();
  }
  // Finds the card by its capability id. The id has to be one on the page: `tick` and the tests
  // use the result without a null test.
  CleanupOptionCard* card(const std::string& capability_id) const {
    for (CleanupOptionCard* card : page->option_cards())
      if (card->capability().capability_id == capability_id) return card;
    ADD_FAILURE() << "no card " << capability_id;
    return nullptr;
  }
  // Clicks the card's tick box, so a second call for the same id takes the tick away again.
  void tick(const std::string& capability_id) const { QTest::mouseClick(card(capability_id)->indicator(), Qt::LeftButton); }
  QString label(const char* object_name) const {
    auto* label = page->findChild<QLabel*>(QString::fromLatin1(object_name));
    return label ? label->text() : QStringLiteral("<none>");
  }
  // Matches the button by its exact text in the latest dialog. Null means that there is no dialog
  // or no such button.
  QPushButton* dialog_button(const char* text) const {
    auto* dialog = page->last_dialog();
    if (!dialog) return nullptr;
    for (QPushButton* button : dialog->action_buttons())
      if (button->text() == u(text)) return button;
    return nullptr;
  }
};

// Writes `bytes` times the letter x, which is no real DOCX but enough where only path and size
// count. The stream is a temporary, so the file is flushed and closed before the path is returned.
fs::path write_file(const fs::path& path, std::size_t bytes) {
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
  return path;
}

TEST(DocumentCleanupPage, StartNeedsADocumentAndATickedCard) {
  TempDir dir;
  Harness h;
  EXPECT_EQ(h.page->workflow_state(), u("selection"));
  EXPECT_FALSE(h.page->selected_document_path().has_value());
  EXPECT_FALSE(h.page->start_button()->isEnabled());
  // A tick alone is not enough: the button stays off until a document is there as well.
  h.tick("blank_paragraphs");
  EXPECT_TRUE(h.card("blank_paragraphs")->is_checked());
  EXPECT_FALSE(h.page->start_button()->isEnabled());

  h.page->set_document(DocxBuilder().body("<w:p/>").write(dir / "标书.docx"));
  EXPECT_TRUE(h.page->start_button()->isEnabled());
  // This second click unticks the only card, so start goes off although the document is still
  // chosen.
  h.tick("blank_paragraphs");
  EXPECT_FALSE(h.page->start_button()->isEnabled());
  h.tick("comments_revisions");
  EXPECT_TRUE(h.page->start_button()->isEnabled());
  testing::save_screenshot(h.page.get(), "selection_ready");

  // Entering real mode drops the document and with it the right to start.
  h.page->enable_real_mode();
  EXPECT_FALSE(h.page->selected_document_path().has_value());
  EXPECT_FALSE(h.page->start_button()->isEnabled());
  EXPECT_TRUE(h.card("comments_revisions")->is_checked());  // ticks survive the document
  testing::save_screenshot(h.page.get(), "selection_empty");
}

TEST(DocumentCleanupPage, FileCardShowsNameTagSizeAndResolvedPath) {
  TempDir dir;
  struct Case {
    const char* name;
    std::size_t bytes;
    const char* tag;
    const char* size;
  };
  // The tag is the extension in upper case, and empty without one. Sizes are in units of 1024:
  // 2621440 / 1048576 gives 2.50 MB and 831898 / 1024 gives 812.4 KB. One byte below a megabyte
  // still counts in KB, so 1048575 reads 1024.0 KB rather than 1.00 MB.
  const Case cases[] = {
      {"标书.DOCX", 2621440, "DOCX", "2.50 MB"},
      {"旧稿.doc", 831898, "DOC", "812.4 KB"},
      {"宏.docm", 1048575, "DOCM", "1024.0 KB"},
      {"无扩展名", 0, "", "0.0 KB"},
  };
  Harness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = write_file(dir / c.name, c.bytes);
    h.page->set_document(path);
    ASSERT_TRUE(h.page->selected_document_path().has_value());
    // The page keeps the canonical path, so the expectation has to be made canonical too, in case
    // the temporary directory itself lies behind a link.
    EXPECT_EQ(*h.page->selected_document_path(), fs::canonical(path));
    EXPECT_EQ(h.label("cleanupSelectedName"), u(c.name));
    EXPECT_EQ(h.label("cleanupFileTag"), u(c.tag));
    EXPECT_EQ(h.label("cleanupFileSize"), u(c.size));
    EXPECT_EQ(h.label("cleanupFilePages"), u("页数将在整理时读取"));
  }

  // A link is taken as its target; a missing file is still taken, without its size.
  fs::create_symlink(dir / "标书.DOCX", dir / "link.docx");
  h.page->set_document(dir / "link.docx");
  EXPECT_EQ(*h.page->selected_document_path(), fs::canonical(dir / "标书.DOCX"));
  h.page->set_document(dir / "gone.docx");
  EXPECT_EQ(h.label("cleanupFileSize"), u("大小未取得"));
  EXPECT_EQ(h.page->findChild<QLabel*>("cleanupSelectedName")->toolTip().isEmpty(), false);

  // Without a document the labels return to their placeholders. The tag then reads DOCX, unlike
  // the empty tag of a chosen file that has no extension.
  h.page->set_document(std::nullopt);
  EXPECT_EQ(h.label("cleanupSelectedName"), u("尚未选择DOCX文档"));
  EXPECT_TRUE(h.page->findChild<QLabel*>("cleanupSelectedName")->toolTip().isEmpty());
  EXPECT_EQ(h.label("cleanupFileTag"), u("DOCX"));
  EXPECT_EQ(h.label("cleanupFileSize"), u("—"));
  EXPECT_EQ(h.label("cleanupFilePages"), u("—"));
}

TEST(DocumentCleanupPage, DocumentNamesAreShownAsPlainText) {
  TempDir dir;
  Harness h;
  // The name holds both tags and an entity. A label left to detect the format itself could render
  // it as rich text and show something other than the file's name.
  h.page->set_document(write_file(dir / "<b>粗体&amp;<i>.docx", 10));
  auto* name = h.page->findChild<QLabel*>("cleanupSelectedName");
  EXPECT_EQ(name->textFormat(), Qt::PlainText);
  EXPECT_EQ(name->text(), u("<b>粗体&amp;<i>.docx"));
}

TEST(DocumentCleanupPage, OutputNameIsStampedAndSkipsTakenNames) {
  const QDateTime now(QDate(2026, 12, 15), QTime(10, 10, 10));
  // The stem loses its last extension only, so `a.b.docx` keeps `a.b`, and the new extension is
  // lower case even for `.DOCX`.
  EXPECT_EQ(page::build_cleanup_output_filename("/d/标书.DOCX", now), "标书_已整理_20261215_101010.docx");
  EXPECT_EQ(page::build_cleanup_output_filename("/d/a.b.docx", now), "a.b_已整理_20261215_101010.docx");

  TempDir dir;
  Harness h;
  EXPECT_FALSE(h.page->output_path().has_value());
  const fs::path source = write_file(dir / "标书.docx", 10);
  h.page->set_document(source);
  // The first two candidates exist for this second and the next, so the clock may tick meanwhile.
  const QDateTime start = QDateTime::currentDateTime();
  std::vector<std::string> expected;
  for (const QDateTime& t : {start, start.addSecs(1)}) {
    const std::string first = page::build_cleanup_output_filename(source, t);
    // Cuts the five characters of `.docx` to put the counter before the extension. With the plain
    // name and `_1` taken, `_2` is the first free name.
    const std::string stem = first.substr(0, first.size() - 5);
    write_file(dir / first, 1);
    write_file(dir / (stem + "_1.docx"), 1);
    expected.push_back(stem + "_2.docx");
  }
  const auto output = h.page->output_path();
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->parent_path(), fs::canonical(dir.path()));
  EXPECT_TRUE(output->filename() == expected[0] || output->filename() == expected[1]) << output->string();
}

TEST(DocumentCleanupPage, HighRiskItemsAskFirstOthersStartAtOnce) {
  TempDir dir;
  const fs::path source = write_file(dir / "标书.docx", 10);
  {
    // The inner scope ends this page and its recorded calls before the next ones are built.
    Harness h;
    h.page->set_document(source);
    h.tick("comments_revisions");
    QTest::mouseClick(h.page->start_button(), Qt::LeftButton);
    EXPECT_EQ(h.page->last_dialog(), nullptr);
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].source, fs::canonical(source));
    EXPECT_EQ(h.calls[0].output.parent_path(), fs::canonical(dir.path()));
    EXPECT_TRUE(h.calls[0].output.filename().string().starts_with("标书_已整理_"));
    // One card can stand for several actions; this one expands to two, in this order.
    EXPECT_EQ(h.calls[0].action_ids, (std::vector<std::string>{"clear_comments", "accept_revisions"}));
  }
  for (const char* answer : {"取消", "继续整理"}) {
    SCOPED_TRACE(answer);
    Harness h;
    h.page->set_document(source);
    h.tick("headers_footers_pages");
    QTest::mouseClick(h.page->start_button(), Qt::LeftButton);
    // The cast also tells the risk dialog from the refusal dialog, since `last_dialog()` serves
    // both.
    auto* dialog = qobject_cast<page::CleanupRiskDialog*>(h.page->last_dialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(h.calls.empty());
    if (std::string(answer) == "取消") testing::save_screenshot_over(h.page.get(), dialog, "risk_dialog");
    QTest::mouseClick(h.dialog_button(answer), Qt::LeftButton);
    // The dialog is read again after the click, so answering must hide it and not delete it at
    // once.
    EXPECT_FALSE(dialog->isVisible());
    if (std::string(answer) == "取消") {
      EXPECT_TRUE(h.calls.empty());
    } else {
      ASSERT_EQ(h.calls.size(), 1u);
      // The expected ids come from the catalogue, so the test follows a change in what the card
      // expands to.
      EXPECT_EQ(h.calls[0].action_ids,
                cleanup_catalog::expand_capability_ids({"headers_footers_pages"}));
    }
  }
}

TEST(DocumentCleanupPage, RefusedStartsTellWhy) {
  TempDir dir;
  const fs::path source = write_file(dir / "标书.docx", 10);
  struct Case {
    const char* label;
    bool with_callback;
    bool with_document;
    const char* tick;
    const char* message;
  };
  const Case cases[] = {
      {"no document", true, false, "comments_revisions", "请先选择需要整理的DOCX文件。"},
      {"nothing ticked", true, true, nullptr, "请至少选择一项可执行的整理内容。"},
      {"no task behind the page", false, true, "comments_revisions", "当前页面未连接整理任务，请从主程序进入。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Harness h(c.with_callback);
    if (c.with_document) h.page->set_document(source);
    if (c.tick) h.tick(c.tick);
    // Calls `start()` directly, because the button is disabled without a document or a tick and a
    // click would not reach these refusals.
    h.page->start();
    auto* dialog = qobject_cast<page::CleanupUnavailableDialog*>(h.page->last_dialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->message_text(), u(c.message));
    EXPECT_EQ(dialog->windowTitle(), u("文档整理"));
    EXPECT_TRUE(h.calls.empty());
    if (!c.with_document) testing::save_screenshot_over(h.page.get(), dialog, "refused_no_document");
    QTest::mouseClick(h.dialog_button("知道了"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
  }
  // Built without a message, the dialog falls back to its general hint.
  page::CleanupUnavailableDialog fallback;
  EXPECT_EQ(fallback.message_text(), u("请选择DOCX文档和需要的整理项后开始整理。"));
}

TEST(DocumentCleanupPage, GridColumnsFollowTheWidthAndKeepCatalogueOrder) {
  TempDir dir;
  Harness h;
  h.page->set_document(write_file(dir / "投标文件技术标.docx", 2621440));
  // The advanced group starts folded, so exactly the cards outside it are visible.
  for (const auto& card : h.page->option_cards())
    EXPECT_EQ(card->isVisible(), card->capability().group != "advanced") << card->capability().capability_id;
  QTest::mouseClick(h.page->advanced_button(), Qt::LeftButton);
  EXPECT_EQ(h.page->advanced_button()->text(), u("收起高级整理"));
  for (const auto& card : h.page->option_cards()) EXPECT_TRUE(card->isVisible());
  h.tick("comments_revisions");
  h.tick("notes_links");
  QTest::qWait(50);
  testing::save_screenshot(h.page.get(), "advanced_open_1100");

  // The widths sit on both sides of the two limits: below 680 one column, from 680 two, from 900
  // three. The order makes the grid both grow and shrink.
  const std::pair<int, int> widths[] = {{899, 2}, {900, 3}, {679, 1}, {680, 2}, {1280, 3}};
  for (const auto& [width, columns] : widths) {
    SCOPED_TRACE(width);
    h.page->resize(width, 760);
    EXPECT_EQ(h.page->grid_columns(), columns);
    const auto& cards = h.page->option_cards();
    ASSERT_EQ(cards.size(), cleanup_catalog::cleanup_capabilities().size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
      EXPECT_EQ(cards[i]->capability().capability_id, cleanup_catalog::cleanup_capabilities()[i].capability_id);
      // The start values are no valid position, so a card that is not in the grid fails the checks
      // below.
      int row = -1, column = -1, row_span = 0, column_span = 0;
      h.page->option_grid()->getItemPosition(h.page->option_grid()->indexOf(cards[i]), &row, &column, &row_span,
                                             &column_span);
      // Cards fill the grid row by row: with three columns, card 4 lands in row 1, column 1.
      EXPECT_EQ(row, static_cast<int>(i) / columns);
      EXPECT_EQ(column, static_cast<int>(i) % columns);
    }
    // Columns no longer in use must give up their stretch, or they would keep taking width as
    // empty space after a change from three columns to two.
    for (int column = 0; column < 3; ++column)
      EXPECT_EQ(h.page->option_grid()->columnStretch(column), column < columns ? 1 : 0);
  }
  h.page->resize(720, 760);
  EXPECT_EQ(h.page->grid_columns(), 2);
  QTest::qWait(50);  // the nested layouts settle on the event loop
  testing::save_screenshot(h.page.get(), "advanced_open_720");

  QTest::mouseClick(h.page->advanced_button(), Qt::LeftButton);
  EXPECT_EQ(h.page->advanced_button()->text(), u("展开高级整理（3项）"));
  EXPECT_FALSE(h.card("toc_numbering")->isVisible());
  // Folding the advanced section leaves a tick made while it was open.
  EXPECT_TRUE(h.card("notes_links")->is_checked());
}

TEST(DocumentCleanupPage, CardsCarryTheirIconBadgeAndTooltip) {
  Harness h;
  for (const CleanupOptionCard* card : h.page->option_cards()) {
    const auto& capability = card->capability();
    SCOPED_TRACE(capability.capability_id);
    EXPECT_EQ(card->title_label()->text().toStdString(), capability.title);
    // The badge exists on high-risk cards and is absent, not merely hidden, on the others.
    EXPECT_EQ(card->findChild<QLabel*>("cleanupRiskBadge") != nullptr, capability.high_risk());
    // The risk note takes the place of the description when there is one.
    EXPECT_EQ(card->toolTip(), plain_text::plain_tooltip(QString::fromStdString(
                                   capability.risk_note.empty() ? capability.description : capability.risk_note)));
    EXPECT_EQ(card->indicator()->isEnabled(), capability.available);
    EXPECT_EQ(card->height(), page::CLEANUP_OPTION_CARD_HEIGHT);
  }
  EXPECT_EQ(page::capability_icon_name("toc_numbering"), u("list-ol"));
  // An id without an icon of its own gets the general one.
  EXPECT_EQ(page::capability_icon_name("something_new"), u("broom"));
  // The tick box shows its check only while ticked.
  auto* indicator = h.card("image_privacy")->indicator();
  EXPECT_TRUE(indicator->icon().isNull());
  h.tick("image_privacy");
  EXPECT_FALSE(indicator->icon().isNull());
}

TEST(DocumentCleanupPage, StatesSwitchTheHostedView) {
  TempDir dir;
  Harness h;
  try {
    // Nothing is attached yet, so both switches throw. The explicit failure after each call
    // catches the case where no exception comes.
    h.page->show_progress_state();
    ADD_FAILURE() << "no error";
  } catch (const errors::RuntimeError& error) {
    EXPECT_STREQ(error.what(), "文档整理状态页尚未挂接。");
  }
  try {
    h.page->show_result_state(cleanup_service::CleanupOutcome{});
    ADD_FAILURE() << "no error";
  } catch (const errors::RuntimeError& error) {
    EXPECT_STREQ(error.what(), "文档整理结果页尚未挂接。");
  }
  // A refused switch must leave the state as it was.
  EXPECT_EQ(h.page->workflow_state(), u("selection"));

  // The callback refers to `h` and may run only while the harness lives.
  auto* view = new document_cleanup_complete_page::DocumentCleanupCompletePage({}, {}, [&] { h.page->show_selection_state(); });
  h.page->attach_result_page(view);
  EXPECT_FALSE(view->isVisible());
  h.page->set_document(write_file(dir / "标书.docx", 10));
  h.tick("blank_paragraphs");
  // The view is filled before it is shown, so the progress state opens with this document's
  // details.
  view->begin(u("标书.docx"), u("—"), u("页数未记录"));
  h.page->show_progress_state();
  EXPECT_EQ(h.page->workflow_state(), u("progress"));
  EXPECT_TRUE(view->isVisible());

  cleanup_service::CleanupOutcome outcome;
  // No file is written under this name: the result state takes the outcome as given.
  outcome.output.path = dir / "标书_已整理.docx";
  h.page->show_result_state(outcome);
  EXPECT_EQ(h.page->workflow_state(), u("result"));
  ASSERT_TRUE(view->outcome().has_value());
  EXPECT_EQ(view->outcome()->output.path, outcome.output.path);

  // A new document returns to the selection; the document and the ticks survive the states.
  h.page->set_document(dir / "标书.docx");
  EXPECT_EQ(h.page->workflow_state(), u("selection"));
  EXPECT_FALSE(view->isVisible());
  EXPECT_TRUE(h.card("blank_paragraphs")->is_checked());
  EXPECT_TRUE(h.page->start_button()->isEnabled());
}

}  // namespace
}  // namespace tessaly
