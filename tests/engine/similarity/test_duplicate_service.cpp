/*
 * Drives the duplicate service from request to result: the request is checked, documents are
 * extracted in order as F1, F2 and so on, pairs are compared, then each document is searched for
 * repeats within itself. Some tests replace single operations, such as the extractor or the text
 * matcher, to pin the service's own order, percentages and error handling. Others run the default
 * operations on generated DOCX files and follow template text through to the result, where it must
 * stay visible as marked matches without raising the review level.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/layout/layout_backend.h"
#include "engine/layout/scripted_backend.h"
#include "engine/similarity/duplicate_extractor.h"
#include "engine/similarity/duplicate_service.h"
#include "similarity_fixtures.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using duplicate_models::ExtractedDocument;
using duplicate_models::PairComparison;
using duplicate_models::PairMetrics;
using duplicate_models::TextMatch;
using duplicate_service::CancelEvent;
using duplicate_service::DuplicateCancelled;
using duplicate_service::DuplicateInputError;
using duplicate_service::DuplicateOperations;
using duplicate_service::DuplicateProgressEvent;
using duplicate_service::DuplicateRequest;
using duplicate_service::DuplicateService;
using testing::DocxBuilder;
using testing::paragraph;
using testing::pool_text;
using testing::TempDir;

// GoogleTest builds a new fixture for each test, so each test gets its own directory and fixed
// names such as "a.docx" can't collide between tests.
class DuplicateServiceTest : public ::testing::Test {
 protected:
  // Writes a real DOCX with one body paragraph per text. Even tests with a stub extractor need
  // such files, because the service refuses a path that is missing or not a valid DOCX before it
  // extracts anything.
  fs::path docx(const std::string& name, const std::vector<std::string>& texts = {"正文"}) {
    std::string body;
    for (const auto& t : texts) body += paragraph(t);
    return DocxBuilder().body(body).write(dir_ / name);
  }

  // Names run from d1.docx to dn.docx, matching the ids F1 to Fn that the service gives by
  // position. Each document draws its text from a pool of its own.
  std::vector<fs::path> documents(int n) {
    std::vector<fs::path> out;
    for (int k = 1; k <= n; ++k) out.push_back(docx("d" + std::to_string(k) + ".docx", {pool_text(k, 1, 30)}));
    return out;
  }

  // Extracts nothing: each document becomes an empty record named after its file.
  static DuplicateOperations light(std::function<void(const std::string& file_id)> on_extract = {}) {
    DuplicateOperations ops;
    // The callback is captured by value, so the returned operations stay valid after this function
    // ends. What the callback itself captures by reference must still outlive the run.
    ops.extractor = [on_extract](const fs::path& path, const std::string& id) {
      // Calling an empty std::function would throw, so the default argument has to be tested for
      // first.
      if (on_extract) on_extract(id);
      return ExtractedDocument({.file_id = id, .path = path, .name = path.filename().string()});
    };
    return ops;
  }

  TempDir dir_;
};

// Records the reports of one run in arrival order, with percentages, phases and pair counts also
// kept as separate lists so that a whole sequence can be compared at once.
struct Seen {
  std::vector<int> percents;
  std::vector<std::string> phases;
  std::vector<long long> completed;
  std::vector<DuplicateProgressEvent> events;
  // The returned callback holds a pointer to this object, which must therefore stay in place until
  // the run has ended. Use a fresh object for each run, since nothing clears the lists.
  duplicate_service::ProgressCallback callback() {
    return [this](const DuplicateProgressEvent& e) {
      percents.push_back(e.percent());
      phases.push_back(e.phase());
      completed.push_back(e.completed_pairs());
      events.push_back(e);
    };
  }
};

TEST(ProgressEvent, RefusesValuesOutOfRange) {
  struct Case {
    int percent;
    // Neither count may be negative and done may not exceed total: 3 done of 2 is refused, while 1
    // of 1 is accepted below.
    long long total, done;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{{-1, 0, 0, "比对进度必须在0到100之间"},
                                         {101, 0, 0, "比对进度必须在0到100之间"},
                                         {5, -1, 0, "组合进度数量无效"},
                                         {5, 2, 3, "组合进度数量无效"},
                                         {5, 2, -1, "组合进度数量无效"}}) {
    try {
      DuplicateProgressEvent({.percent = c.percent, .phase = "compare", .message = "m", .total_pairs = c.total,
                              .completed_pairs = c.done});
      ADD_FAILURE() << c.percent;
    } catch (const errors::ValueError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
  // Both upper limits belong to the valid range: 100 percent, and as many pairs completed as there
  // are in total.
  EXPECT_NO_THROW(DuplicateProgressEvent({.percent = 100, .phase = "complete", .message = "m", .total_pairs = 1, .completed_pairs = 1}));
}

// Each case expects one exact message, so where a request breaks several rules the table also
// fixes which check comes first. The "six" request repeats its files, yet must be refused for its
// count and not for the repeats.
TEST_F(DuplicateServiceTest, RefusalsInOrder) {
  const auto a = docx("a.docx");
  const auto b = docx("b.docx");
  fs::create_directories(dir_ / "sub");
  // Spells the path to a.docx through "sub" and back, so comparing path strings would miss the
  // duplicate. The directory is created first because the file system may need it to exist to
  // resolve "..".
  const fs::path a_again = dir_ / "sub" / ".." / "." / "a.docx";
  testing::write_file(dir_ / "old.doc", "x");
  testing::write_file(dir_ / "broken.docx", "not a zip");
  testing::write_file(dir_ / "tpl.doc", "x");
  struct Case {
    std::string name;
    DuplicateRequest::Fields request;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"one", {.document_paths = {a}}, "每次请选择2至5份DOCX文件。"},
      {"six", {.document_paths = {a, b, a, b, a, b}}, "每次请选择2至5份DOCX文件。"},
      {"same file two ways", {.document_paths = {a, a_again}}, "待比对文件不能重复选择。"},
      {"minimum", {.document_paths = {a, b}, .minimum_characters = 0}, "有效段落字符阈值必须大于0。"},
      {"threshold 0", {.document_paths = {a, b}, .near_threshold = 0.0}, "近似段落阈值必须在0到1之间。"},
      {"threshold above 1", {.document_paths = {a, b}, .near_threshold = 1.01}, "近似段落阈值必须在0到1之间。"},
      {".doc before a missing file", {.document_paths = {a, dir_ / "old.doc", dir_ / "gone.docx"}}, "当前仅支持DOCX格式。"},
      {"missing", {.document_paths = {a, dir_ / "gone.docx"}}, "未找到文件：gone.docx"},
      {"template among the documents", {.document_paths = {a, b}, .template_path = a_again}, "公共模板不能与待比对文件重复。"},
      {"template .doc", {.document_paths = {a, b}, .template_path = dir_ / "tpl.doc"}, "公共模板必须是有效DOCX文件。"},
      {"template missing", {.document_paths = {a, b}, .template_path = dir_ / "none.docx"}, "公共模板必须是有效DOCX文件。"},
  };
  // Counts calls to the extractor, to show that a refused request never gets as far as reading
  // document content.
  int extracted = 0;
  const DuplicateService service(light([&](const std::string&) { ++extracted; }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      service.run(DuplicateRequest(c.request));
      ADD_FAILURE() << "accepted";
    } catch (const DuplicateInputError& error) {
      EXPECT_EQ(error.what(), c.message);
      EXPECT_EQ(error.type_name(), "DuplicateInputError");
    }
  }
  // These files have the right extension and exist, but aren't zip archives. Their messages go on
  // with a reason after the colon, so only the beginning is compared.
  for (const auto& [request, start] : std::vector<std::pair<DuplicateRequest::Fields, std::string>>{
           {{.document_paths = {a, dir_ / "broken.docx"}}, "broken.docx不是有效DOCX文件："},
           {{.document_paths = {a, b}, .template_path = dir_ / "broken.docx"}, "公共模板不是有效DOCX文件："}}) {
    try {
      service.run(DuplicateRequest(request));
      ADD_FAILURE() << start;
    } catch (const DuplicateInputError& error) {
      // Searching backwards from position 0 can only match at the very start, which makes this a
      // test for a prefix.
      EXPECT_EQ(std::string(error.what()).rfind(start, 0), 0u) << error.what();
    }
  }
  // This has to come before the accepted run below, which extracts two documents through the same
  // counting callback.
  EXPECT_EQ(extracted, 0);
  // An empty template path counts as none.
  EXPECT_NO_THROW(service.run(DuplicateRequest({.document_paths = {a, b}, .template_path = fs::path()})));
}

// Pins the whole series of reports, so a change to the weight of a phase, or an added or dropped
// report, shows up here. The stub extractor keeps the runs quick, as the figures depend on the
// numbers of documents and pairs and not on content.
TEST_F(DuplicateServiceTest, ProgressForTwoAndFiveDocuments) {
  const auto paths = documents(5);
  const fs::path tpl = docx("tpl.docx");
  struct Case {
    std::string name;
    int n;
    bool with_template;
    std::vector<int> percents;
  };
  // The figures fit fixed spans divided by whole-number steps. Extraction of document k, from 0,
  // is at 3 + 17k/n rounded down: 3 and 11 for two, 3, 6, 9, 13, 16 for five. The template comes
  // after the documents, at 20. Comparison goes from 22 to 85, so one of ten pairs done gives 22 +
  // 6.3, or 28. Internal checks start at 86 + 10k/n. A figure appears twice where one pair ends
  // and the next begins.
  const std::vector<Case> cases = {
      {"two", 2, false, {2, 3, 11, 22, 85, 86, 91, 100}},
      {"two with template", 2, true, {2, 3, 11, 20, 22, 85, 86, 91, 100}},
      {"five", 5, false, {2,  3,  6,  9,  13, 16, 22, 28, 28, 34, 34, 40, 40, 47, 47, 53, 53, 59, 59, 66,
                          66, 72, 72, 78, 78, 85, 86, 88, 90, 92, 94, 100}},
  };
  const DuplicateService service(light());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    DuplicateRequest::Fields request{.document_paths = std::vector<fs::path>(paths.begin(), paths.begin() + c.n)};
    if (c.with_template) request.template_path = tpl;
    const auto result = service.run(DuplicateRequest(request), seen.callback());
    EXPECT_EQ(seen.percents, c.percents);
    // n documents make n(n - 1)/2 unordered pairs: one for two documents, ten for five.
    EXPECT_EQ(result.pair_results().size(), static_cast<std::size_t>(c.n * (c.n - 1) / 2));
    EXPECT_EQ(result.template_document().has_value(), c.with_template);
    // With a template there is one exclusion record per document, even though the stub documents
    // have no blocks to exclude; without a template there are none.
    EXPECT_EQ(result.template_exclusions().size(), c.with_template ? static_cast<std::size_t>(c.n) : 0u);
  }
  Seen two;
  service.run(DuplicateRequest({.document_paths = {paths[0], paths[1]}}), two.callback());
  EXPECT_EQ(two.phases, (std::vector<std::string>{"validate", "extract", "extract", "compare", "compare", "internal",
                                                  "internal", "complete"}));
  // The count rises with the report that a pair is done, not with the one that starts it, and then
  // holds through the internal checks.
  EXPECT_EQ(two.completed, (std::vector<long long>{0, 0, 0, 0, 1, 1, 1, 1}));
  const auto& e = two.events;
  EXPECT_EQ(e[0].message(), "已完成文件校验。");
  EXPECT_EQ(e[1].message(), "正在提取：d1.docx");
  EXPECT_EQ(e[1].current_file(), "d1.docx");
  EXPECT_EQ(e[3].message(), "正在比对：d1.docx 对 d2.docx");
  EXPECT_EQ(e[3].current_pair(), "d1.docx 对 d2.docx");
  EXPECT_EQ(e[4].message(), "已完成：d1.docx 对 d2.docx");
  EXPECT_EQ(e[6].message(), "正在检查文内重复：d2.docx");
  EXPECT_EQ(e[7].message(), "重复性与电子文件特征辅助筛查完成。");
  for (const auto& event : e) EXPECT_EQ(event.total_pairs(), 1);

  Seen five;
  const auto result = service.run(DuplicateRequest({.document_paths = paths}), five.callback());
  std::vector<std::string> ids;
  for (const auto& pair : result.pair_results()) ids.push_back(pair.pair_id());
  // The first document is paired with each later one, then the second, and so on. Code that looks
  // up a pair by index relies on this order.
  EXPECT_EQ(ids, (std::vector<std::string>{"F1__F2", "F1__F3", "F1__F4", "F1__F5", "F2__F3", "F2__F4", "F2__F5",
                                           "F3__F4", "F3__F5", "F4__F5"}));
  // Index 8 follows one validation report, five extractions and the start and end of the first
  // pair. It opens the second pair, so one pair is complete by then.
  EXPECT_EQ(five.events[8].message(), "正在比对：d1.docx 对 d3.docx");
  EXPECT_EQ(five.events[8].completed_pairs(), 1);
}

// An exception while comparing one pair must not end the run. The pair keeps its place in the
// results with its id, names and error text, so a reader can tell a failed comparison from one
// that found nothing.
TEST_F(DuplicateServiceTest, AFailingPairIsRecordedAndTheOthersComplete) {
  auto ops = light();
  ops.asset_matcher = [](const ExtractedDocument& a, const ExtractedDocument& b) {
    if (a.file_id() == "F1" && b.file_id() == "F3") throw errors::ValueError("表格读取失败");
    return duplicate_asset_matcher::AssetMatches{};
  };
  const auto result = DuplicateService(ops).run(DuplicateRequest({.document_paths = documents(3)}));
  ASSERT_EQ(result.pair_results().size(), 3u);
  // With three documents the order is F1__F2, F1__F3, F2__F3, which puts the failing pair at index
  // 1.
  const auto& failed = result.pair_results()[1];
  EXPECT_EQ(failed.pair_id(), "F1__F3");
  EXPECT_EQ(failed.a_name(), "d1.docx");
  EXPECT_EQ(failed.b_name(), "d3.docx");
  // The text joins the error's type name and its message with a full-width colon.
  EXPECT_EQ(failed.error(), "ValueError：表格读取失败");
  // Metrics go back to their defaults, and the matches are empty, so no partial figures from the
  // failed comparison are left in the record.
  EXPECT_EQ(failed.metrics(), PairMetrics({}));
  EXPECT_TRUE(failed.text_matches().empty());
  EXPECT_TRUE(result.pair_results()[0].error().empty());
  EXPECT_TRUE(result.pair_results()[2].error().empty());
}

// Uses a scripted text matcher to isolate how the service combines two comparisons, one of the
// full text and one without the template's blocks. Matches come from the full comparison, while
// the filtered one supplies the figures beyond the template.
TEST_F(DuplicateServiceTest, TemplateMarksOnlyMatchesCommonOnBothSides) {
  const std::string shared = pool_text(1, 9, 40);
  const std::map<std::string, ExtractedDocument> made = {
      {"F1", testing::make_document("F1", testing::paragraphs({shared, pool_text(2, 1, 40)}))},
      {"F2", testing::make_document("F2", testing::paragraphs({shared, pool_text(3, 1, 40)}))},
      {"TEMPLATE", testing::make_document("TEMPLATE", testing::paragraphs({shared}))},
  };
  DuplicateOperations ops;
  // The path is ignored and the document is looked up by id, so "TEMPLATE" has to be exactly the
  // id the service passes for the template. An unknown id makes at() throw.
  ops.extractor = [&](const fs::path&, const std::string& id) { return made.at(id); };
  std::vector<duplicate_text_matcher::CompareOptions> calls;
  ops.text_matcher = [&](const ExtractedDocument& a, const ExtractedDocument& b,
                         const duplicate_text_matcher::CompareOptions& options) {
    calls.push_back(options);
    // Takes indexes from 0, while block ids count from 1: index 0 is "paragraph:1", the shared
    // text.
    auto match = [&](int i, int j) {
      return TextMatch({.match_type = "exact", .grade = "A",
                        .a_block_id = a.text_blocks()[i].block_id(), .b_block_id = b.text_blocks()[j].block_id(),
                        .a_position = a.text_blocks()[i].position(), .b_position = b.text_blocks()[j].position(),
                        .similarity = 1.0});
    };
    // Only the second comparison passes excluded blocks, which is how the stub tells the two calls
    // apart and returns different figures for each.
    const bool filtered = !options.excluded_a_ids.empty();
    return PairComparison({.pair_id = "x", .a_id = a.file_id(), .b_id = b.file_id(), .a_name = a.name(), .b_name = b.name(),
                           // Without the template's block each text is half as long.
                           .metrics = PairMetrics({.a_to_b_coverage = filtered ? 0.75 : 0.5,
                                                   .b_to_a_coverage = filtered ? 0.125 : 0.5,
                                                   .content_similarity = filtered ? 0.0 : 0.5,
                                                   .exact_paragraph_count = filtered ? 1 : 3,
                                                   .a_effective_characters = filtered ? 40 : 80,
                                                   .b_effective_characters = filtered ? 40 : 80}),
                           .text_matches = {match(0, 0), match(0, 1), match(1, 0)}});
  };
  const auto result = DuplicateService(ops).run(
      DuplicateRequest({.document_paths = {docx("a.docx"), docx("b.docx")}, .template_path = docx("t.docx")}));
  // One plain comparison and one filtered comparison for the single pair. The shared paragraph
  // comes first in both documents, so the same id is excluded on each side.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].excluded_a_ids, (std::set<std::string>{"paragraph:1"}));
  EXPECT_EQ(calls[1].excluded_b_ids, (std::set<std::string>{"paragraph:1"}));
  const auto& pair = result.pair_results()[0];
  std::vector<bool> marked;
  for (const auto& m : pair.text_matches()) marked.push_back(m.template_common());
  // The matches pair blocks (0,0), (0,1) and (1,0). Only the first has a template block on both
  // sides; a match with the template's text on one side alone stays ordinary evidence.
  EXPECT_EQ(marked, (std::vector<bool>{true, false, false}));
  ASSERT_EQ(pair.excluded_template_matches().size(), 1u);
  EXPECT_EQ(pair.excluded_template_matches()[0].b_block_id(), "paragraph:1");
  const auto& metrics = pair.metrics();
  EXPECT_EQ(metrics.a_to_b_coverage(), 0.5);
  // The filtered coverages are shares of the whole text, as the plain ones are: what is left
  // when the template is taken out never covers more than all the text did.
  EXPECT_EQ(metrics.template_filtered_a_to_b(), 0.375);
  // The matcher's filtered coverage is a share of the 40 characters left, and is scaled back to
  // the full 80: 0.75 × 40/80 = 0.375 from a to b, and 0.125 × 40/80 = 0.0625 from b to a.
  EXPECT_EQ(metrics.template_filtered_b_to_a(), 0.0625);
  // Zero is a real result here and must be stored as a value, distinct from the empty optional of
  // a run without a template.
  EXPECT_EQ(metrics.template_filtered_similarity(), 0.0);
  EXPECT_EQ(metrics.exact_paragraph_count(), 1) << "the verdict counts exact paragraphs beyond the template";
  EXPECT_EQ(result.template_exclusions()[1].file_id(), "F2");
}

// A record read back from the history has lost its evidence; comparing it again reads its files
// once more and gives what its marked copies need, or says which file is gone.
TEST_F(DuplicateServiceTest, ARecordComparedAgainFindsItsEvidenceOrNamesTheMissingFile) {
  const std::string shared = pool_text(1, 9, 40);
  const fs::path a = DocxBuilder().body(paragraph(shared) + paragraph(pool_text(2, 1, 40))).write(dir_ / "甲.docx");
  const fs::path b = DocxBuilder().body(paragraph(pool_text(3, 1, 40)) + paragraph(shared)).write(dir_ / "乙.docx");
  const auto live = DuplicateService().run(DuplicateRequest({.document_paths = {a, b}}));
  ASSERT_FALSE(live.pair_results()[0].text_matches().empty());
  // Clears the text matches of each pair but keeps the other fields, so the new comparison can't
  // simply hand back the old evidence.
  const auto stored = live.replaced([](duplicate_models::DuplicateTaskResult::Fields& f) {
    for (auto& pair : f.pair_results) pair = pair.replaced([](PairComparison::Fields& p) { p.text_matches.clear(); });
  });
  const auto again = duplicate_service::compare_again(stored);
  EXPECT_EQ(again.pair_results()[0].text_matches(), live.pair_results()[0].text_matches());

  // The file is removed only after the successful comparison, so the same stored record serves
  // both halves of the test.
  fs::remove(b);
  try {
    duplicate_service::compare_again(stored);
    ADD_FAILURE() << "a missing file is refused";
  } catch (const DuplicateInputError& error) {
    // The message gives the file name without its directory.
    EXPECT_EQ(std::string(error.what()), "未找到文件：乙.docx");
  }
}

// A generated bid: the template's ten boilerplate paragraphs among its own, the header "技术标",
// a footer holding only a page field, and Word's default template named in its properties.
fs::path bid(const fs::path& path, const std::vector<std::string>& own, const std::vector<std::string>& boilerplate) {
  std::string body;
  // Alternates the two lists until both run out. With 40 own and 10 boilerplate paragraphs, the
  // boilerplate lands on paragraphs 2, 4 to 20 and the remaining own text follows. With no own
  // text, as in a template, the boilerplate takes paragraphs 1 to 10.
  for (std::size_t k = 0; k < own.size() || k < boilerplate.size(); ++k) {
    if (k < own.size()) body += paragraph(own[k]);
    if (k < boilerplate.size()) body += paragraph(boilerplate[k]);
  }
  const std::string ns = testing::OOXML_NAMESPACES;
  // The parts are the same in each generated file, so header, footer and template name agree
  // between any two bids and would count as matches if they were not filtered. The footer's
  // visible "1" is just the stored result of its PAGE field.
  return DocxBuilder()
      .body(body)
      .related("rIdH", "header", "word/header1.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:hdr " + ns + ">" + paragraph("技术标") + "</w:hdr>")
      .related("rIdF", "footer", "word/footer1.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:ftr " + ns +
                   "><w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>"
                   "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r>"
                   "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p></w:ftr>")
      .part("docProps/app.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Properties "
            "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
            "<Template>Normal.dotm</Template></Properties>")
      .relationship("", "rIdApp",
                    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
                    "docProps/app.xml")
      .write(path);
}

// Runs the default operations on three bids and a template. The template's text must lift no pair
// to a higher review level, while real copying between the first two must still be found.
TEST_F(DuplicateServiceTest, WithATemplateWhatEveryBidTakesFromItIsNoEvidence) {
  // b copies 25 of a's paragraphs; c shares with the others only what the template gives. Every
  // paragraph closes with "。".
  auto texts = [](int pool, unsigned seed, int count) {
    std::vector<std::string> out;
    // Seeds rise by one for each paragraph, so calls on the same pool need starting seeds at least
    // count apart to avoid drawing the same text.
    for (int k = 0; k < count; ++k) out.push_back(pool_text(pool, seed + static_cast<unsigned>(k), 60) + "。");
    return out;
  };
  const std::vector<std::string> boilerplate = texts(0, 100, 10);
  const std::vector<std::string> own_a = texts(1, 200, 40);
  // The second bid has 25 copied and 15 own paragraphs, as many as the first, so copied text is
  // the same share of both.
  std::vector<std::string> own_b(own_a.begin(), own_a.begin() + 25);
  for (const auto& t : texts(2, 300, 15)) own_b.push_back(t);
  const auto a = bid(dir_ / "a.docx", own_a, boilerplate);
  const auto b = bid(dir_ / "b.docx", own_b, boilerplate);
  const auto c = bid(dir_ / "c.docx", texts(3, 400, 40), boilerplate);
  const auto t = bid(dir_ / "template.docx", {}, boilerplate);

  const auto result = DuplicateService().run(DuplicateRequest({.document_paths = {a, b, c}, .template_path = t}));
  std::map<std::string, std::string> levels;
  for (const auto& pair : result.pair_results()) {
    levels[pair.pair_id()] = pair.review_level();
    SCOPED_TRACE(pair.pair_id());
    // Two files that name Word's default template show nothing about a common source, so that
    // property must not turn up as a match.
    for (const auto& m : pair.metadata_matches()) EXPECT_NE(m.field_name(), "template");
    ASSERT_EQ(pair.header_footer_matches().size(), 1u) << "the page-number footer is no evidence";
    EXPECT_EQ(pair.header_footer_matches()[0].asset_type(), "header");
    EXPECT_TRUE(pair.header_footer_matches()[0].template_common());
    // Ten boilerplate paragraphs and no more: the header is also marked as the template's, but is
    // kept with the header and footer matches.
    EXPECT_EQ(pair.excluded_template_matches().size(), 10u);
    const auto& m = pair.metrics();
    // The optional can be read directly because a template was given. Both figures are shares of
    // the same full text, which is what makes them comparable.
    EXPECT_LE(*m.template_filtered_a_to_b(), m.a_to_b_coverage());
    EXPECT_LE(*m.template_filtered_b_to_a(), m.b_to_a_coverage());
  }
  // F1 to F2 without the template: 25 of F1's 50 paragraphs of 61 characters are F2's.
  EXPECT_NEAR(*result.pair_results()[0].metrics().template_filtered_a_to_b(), 0.5, 0.01);
  EXPECT_EQ(levels, (std::map<std::string, std::string>{
                        {"F1__F2", "需重点复核"}, {"F1__F3", "未见明显重复"}, {"F2__F3", "未见明显重复"}}));
  // The 25 copied paragraphs only; counting the ten boilerplate ones too would give 35.
  EXPECT_EQ(result.pair_results()[0].metrics().exact_paragraph_count(), 25);

  // Each bid's exclusion is its ten boilerplate paragraphs (every second body paragraph from the
  // second on) and its header, never the paragraph before a boilerplate one.
  for (const auto& exclusion : result.template_exclusions()) {
    std::set<std::string> expected = {"header:1"};
    // Boilerplate paragraph k of a bid is body paragraph 2k, though in the template it is
    // paragraph k, so blocks have to be matched by text and not by position.
    for (int k = 1; k <= 10; ++k) expected.insert("paragraph:" + std::to_string(2 * k));
    EXPECT_EQ(exclusion.block_ids(), expected) << exclusion.file_id();
  }
}

// Two independent bids that both use the template's stock phrases (40-odd characters, each at the
// end of a paragraph of their own, an eighth of the text) and its header: what they share is the
// template's, shown and marked as such, and no evidence.
TEST_F(DuplicateServiceTest, StockPhrasesOfTheTemplateAreMarkedAndNoEvidence) {
  std::vector<std::string> phrases, template_own, own_a, own_c;
  for (unsigned k = 0; k < 10; ++k) {
    phrases.push_back(pool_text(4, 500 + k, 42));
    // In the template each phrase follows other text than in the bids, so no whole paragraph
    // agrees and only the phrase itself can be recognised.
    template_own.push_back(pool_text(5, 600 + k, 30) + phrases.back() + "。");
    own_a.push_back(pool_text(1, 200 + k, 300) + phrases.back() + "。");
    own_c.push_back(pool_text(3, 400 + k, 300) + phrases.back() + "。");
  }
  std::vector<std::string> boilerplate;
  for (unsigned k = 0; k < 10; ++k) boilerplate.push_back(pool_text(0, 100 + k, 60) + "。");
  const auto a = bid(dir_ / "a.docx", own_a, boilerplate);
  const auto c = bid(dir_ / "c.docx", own_c, boilerplate);
  const auto t = bid(dir_ / "template.docx", template_own, boilerplate);

  // Each bid holds 10 × 343 characters of its own paragraphs and 10 × 61 of boilerplate, 4040 in
  // all. Phrases and boilerplate make up 1030 of them, about a quarter, so unfiltered they would
  // weigh clearly on the coverage.
  const auto result = DuplicateService().run(DuplicateRequest({.document_paths = {a, c}, .template_path = t}));
  const auto& pair = result.pair_results().at(0);
  EXPECT_EQ(pair.review_level(), "未见明显重复")
      << pair.metrics().review_a_to_b_coverage() << " " << pair.metrics().review_b_to_a_coverage() << " "
      << pair.metrics().review_content_similarity() << " " << pair.metrics().exact_paragraph_count();
  // Counted by type, as the list also holds matches of whole boilerplate paragraphs. There must be
  // one fragment for each of the ten phrases.
  long long fragments = 0;
  for (const auto& m : pair.text_matches()) {
    if (m.match_type() != "rare_fragment") continue;
    ++fragments;
    EXPECT_TRUE(m.template_common()) << m.a_text();
  }
  EXPECT_EQ(fragments, 10);
  long long marked_fragments = 0;
  for (const auto& m : pair.excluded_template_matches()) marked_fragments += m.match_type() == "rare_fragment" ? 1 : 0;
  EXPECT_EQ(marked_fragments, 10);
  EXPECT_LT(pair.metrics().review_a_to_b_coverage(), 0.1);
  for (const auto& m : pair.header_footer_matches()) EXPECT_TRUE(m.template_common()) << m.a_preview();

  // Without the template the same phrases are evidence.
  const auto plain = DuplicateService().run(DuplicateRequest({.document_paths = {a, c}}));
  // The control for the checks above: the same two files must be rated higher here, which shows
  // that the template lowered the level and not a matcher that missed the phrases.
  EXPECT_NE(plain.pair_results().at(0).review_level(), "未见明显重复");
}

// Bids written from the template's phrasing: every paragraph of their own carries one of its
// 35-character phrases (too short for a fragment, in no block of the template's). Two independent
// bids share only that and are no case; a bid copying half of another's paragraphs still is, and
// its n-gram figure keeps what it truly shares.
TEST_F(DuplicateServiceTest, PhrasingOfTheTemplateIsNoSharedContent) {
  std::vector<std::string> phrases, template_own;
  for (unsigned k = 0; k < 30; ++k) {
    phrases.push_back(pool_text(4, 700 + k, 35));
    // Text on both sides of the phrase keeps it inside the paragraph. Only the phrase agrees with
    // the bids, so excluding whole template blocks can't remove it.
    template_own.push_back(pool_text(5, 800 + k, 30) + phrases.back() + pool_text(5, 900 + k, 30) + "。");
  }
  auto written = [&](int pool, unsigned seed) {
    std::vector<std::string> out;
    for (unsigned k = 0; k < phrases.size(); ++k) out.push_back(pool_text(pool, seed + k, 40) + phrases[k] + "。");
    return out;
  };
  const std::vector<std::string> own_a = written(1, 200);
  std::vector<std::string> own_b(own_a.begin(), own_a.begin() + 15);
  // The first 15 paragraphs are copied, and the loop adds new ones only until both bids have 30.
  // The added ones therefore use phrases 0 to 14 again, each behind different text.
  for (const auto& t : written(2, 300)) if (own_b.size() < own_a.size()) own_b.push_back(t);
  const auto a = bid(dir_ / "a.docx", own_a, {});
  const auto b = bid(dir_ / "b.docx", own_b, {});
  const auto c = bid(dir_ / "c.docx", written(3, 400), {});
  const auto t = bid(dir_ / "template.docx", template_own, {});

  const auto result = DuplicateService().run(DuplicateRequest({.document_paths = {a, b, c}, .template_path = t}));
  std::map<std::string, const PairComparison*> pairs;
  // The pointers refer to pairs inside the result, which must outlive this map.
  for (const auto& pair : result.pair_results()) pairs[pair.pair_id()] = &pair;
  for (const char* independent : {"F1__F3", "F2__F3"}) {
    SCOPED_TRACE(independent);
    const auto& pair = *pairs.at(independent);
    const auto& m = pair.metrics();
    // The unfiltered figure has to be noticeable first, or the small filtered one below would
    // prove nothing. A missing filtered value is read as 1.0, so it fails the check instead of
    // passing it.
    EXPECT_GT(m.content_similarity(), 0.1) << "the phrasing is shared as compared";
    // Left: the n-grams over a phrase's end and the "。" closing its paragraph.
    EXPECT_LT(m.template_filtered_similarity().value_or(1.0), 0.1 * m.content_similarity());
    EXPECT_EQ(pair.review_level(), "未见明显重复")
        << m.review_a_to_b_coverage() << " " << m.review_b_to_a_coverage() << " " << m.review_content_similarity();
  }
  const auto& copied = *pairs.at("F1__F2");
  EXPECT_EQ(copied.review_level(), "需重点复核");
  EXPECT_EQ(copied.metrics().exact_paragraph_count(), 15);
  EXPECT_GT(copied.metrics().review_content_similarity(), 0.2);
  // The two limits hold the figure from both sides: the copied text must still count, at above
  // 0.2, but the phrases must have been taken out of the plain similarity.
  EXPECT_LT(copied.metrics().review_content_similarity(), copied.metrics().content_similarity());
}

// Cancelling doesn't interrupt an operation that is under way. The run goes on to its next report
// and ends there by throwing, so the caller gets no partial result.
TEST_F(DuplicateServiceTest, CancelDuringTheThirdExtractionEndsAtTheNextReport) {
  auto cancel = std::make_shared<CancelEvent>();
  std::vector<std::string> extracted;
  const DuplicateService service(light([&](const std::string& id) {
    extracted.push_back(id);
    if (id == "F3") cancel->set();
  }));
  Seen seen;
  EXPECT_THROW(service.run(DuplicateRequest({.document_paths = documents(4)}), seen.callback(), cancel), DuplicateCancelled);
  EXPECT_EQ(extracted, (std::vector<std::string>{"F1", "F2", "F3"}));
  // For four documents the extraction reports are at 3, 7, 11 and 15. The 15 announces the fourth
  // document, so the callback still receives that report before the run stops, but F4 is never
  // extracted.
  EXPECT_EQ(seen.percents, (std::vector<int>{2, 3, 7, 11, 15}));
  EXPECT_EQ(DuplicateCancelled().what(), std::string("重复性辅助筛查已取消。"));

  // A cancellation that arrives with the last report still cancels.
  auto late = std::make_shared<CancelEvent>();
  EXPECT_THROW(service.run(DuplicateRequest({.document_paths = documents(2)}),
                           [&](const DuplicateProgressEvent& e) {
                             // The flag is set inside the final callback, so the service has to
                             // look at it once more after delivering 100 percent and before
                             // returning.
                             if (e.percent() == 100) late->set();
                           },
                           late),
               DuplicateCancelled);
}

TEST_F(DuplicateServiceTest, AnInputChangedDuringTheRunFailsIt) {
  const auto paths = documents(2);
  const DuplicateService service(light([&](const std::string& id) {
    // Adds a byte while the second document is being extracted, after validation has accepted the
    // file. The run must then fail, since its results might not describe the file now on disk.
    if (id == "F2") testing::write_file(paths[1], testing::read_file(paths[1]) + "x");
  }));
  try {
    service.run(DuplicateRequest({.document_paths = paths}));
    ADD_FAILURE() << "no failure";
  } catch (const errors::RuntimeError& error) {
    EXPECT_EQ(error.what(), std::string("检测到原文件发生变化：d2.docx"));
  }
}

// Covers the whole path with the default operations, adding page numbers from a layout backend,
// file hashes, and repeats within one document.
TEST_F(DuplicateServiceTest, RealDocumentsEndToEndWithPages) {
  const std::string shared = pool_text(1, 3, 60);
  const std::string repeated = pool_text(4, 3, 30);
  const auto a = docx("甲.docx", {pool_text(2, 3, 40), shared, repeated, repeated});
  // The page break puts the shared paragraph on page 2 of the second document, so the page number
  // expected below can't be a default of 1.
  const auto b = DocxBuilder()
                     .body(paragraph(pool_text(3, 3, 40)) + paragraph(shared, "<w:pageBreakBefore/>"))
                     .write(dir_ / "乙.docx");
  layout::ScriptedBackend backend;
  const auto previous = layout::default_backend();
  // The backend lives on the stack, so the shared pointer gets a deleter that does nothing. The
  // previous backend is put back after the run, as the global would otherwise point at a dead
  // object in later tests.
  layout::set_default_backend(std::shared_ptr<layout::LayoutBackend>(&backend, [](layout::LayoutBackend*) {}));
  const auto result = DuplicateService().run(DuplicateRequest({.document_paths = {a, b}, .use_page_locator = true}));
  layout::set_default_backend(previous);

  ASSERT_EQ(result.documents().size(), 2u);
  EXPECT_EQ(result.documents()[0].file_id(), "F1");
  EXPECT_EQ(result.documents()[1].sha256(), duplicate_extractor::file_sha256(b));
  const auto& pair = result.pair_results()[0];
  EXPECT_EQ(pair.pair_id(), "F1__F2");
  EXPECT_TRUE(pair.error().empty());
  ASSERT_EQ(pair.text_matches().size(), 1u);
  // The shared text is the second paragraph of the first document and the only text both files
  // contain, hence a single match.
  EXPECT_EQ(pair.text_matches()[0].a_position().anchor(), "paragraph:2");
  EXPECT_EQ(pair.text_matches()[0].b_position().page_number(), 2);
  EXPECT_FALSE(pair.metrics().template_filtered_similarity().has_value());
  ASSERT_EQ(result.internal_results().size(), 2u);
  // The 30-character paragraph stands twice in the first document and is longer than the minimum
  // of 20, so its two copies form one group.
  EXPECT_EQ(result.internal_results()[0].exact_groups().size(), 1u);
  EXPECT_GE(result.finished_at().utc, result.started_at().utc);
  // The request sets no minimum, so this pins the default.
  EXPECT_EQ(result.minimum_characters(), 20);
}

}  // namespace
}  // namespace tessaly
