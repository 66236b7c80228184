// A whole check with page location on, laid out by real LibreOffice: every finding of a
// three-page document lands on its page, and every fault planted in a small volume is found by its
// rule on its paragraph's page. Skipped where soffice is not installed. Also a whole check of a
// clean generated volume, which gives no anonymity finding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/text.h"
#include "engine/check/place_name_database.h"
#include "engine/check/place_names.h"
#include "engine/check/word_checker.h"
#include "engine/layout/libreoffice_backend.h"
#include "support/docx_builder.h"
#include "support/generated_docs.h"
#include "support/rule_sets.h"

namespace tessaly::word_checker {
namespace {

using testing::TempDir;

// Points the per-user folders (and so the operation log) at a temporary folder for one test.
class ScopedUserFolders {
 public:
  // Each old value is copied into a std::string before setenv runs, because the pointer from
  // getenv may stop being valid once the environment changes. All the names get the same root, so
  // whichever one the code under test reads, it ends up under that folder.
  explicit ScopedUserFolders(const std::filesystem::path& root) {
    for (const char* name : {"HOME", "APPDATA", "LOCALAPPDATA", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      setenv(name, root.c_str(), 1);
    }
  }
  // Runs on every way out of the test, including a failed ASSERT. A variable that was not set
  // before is removed rather than set to an empty string, since code can tell the two apart.
  ~ScopedUserFolders() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  // An empty optional means the variable did not exist; an optional holding "" means it existed
  // but was empty.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The text goes into the XML as it stands, so it must not contain characters such as & or <. With
// break_before the paragraph starts a new page, which lets a test fix page numbers without
// depending on how much text fits.
std::string page_paragraph(const std::string& text, bool break_before) {
  return "<w:p>" + std::string(break_before ? "<w:pPr><w:pageBreakBefore/></w:pPr>" : "") + "<w:r><w:t>" + text +
         "</w:t></w:r></w:p>";
}

TEST(CheckWithPageLocation, EveryFindingOnItsPageOfARealLayout) {
  TempDir dir;
  layout::LibreOfficeSettings settings;
  settings.fonts_conf = std::filesystem::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
  // Work and profile folders sit inside the test's own temporary folder, so the run does not use
  // the user's LibreOffice profile. The backend is declared after dir and so is destroyed before
  // it.
  settings.work_folder = dir / "work";
  settings.profile_folder = dir / "profile";
  layout::LibreOfficeBackend backend(settings);
  // GTEST_SKIP returns from the test here, before the environment is touched.
  if (!backend.available()) GTEST_SKIP() << "soffice is not installed";
  ScopedUserFolders folders(dir / "user");

  // The table has no page break of its own, so it follows the second paragraph onto page 2; the
  // next paragraph's break then opens page 3. The page size is in twentieths of a point: 11906 by
  // 16838 is A4.
  const std::string body = page_paragraph("第一页★", false) + page_paragraph("第二页★", true) +
                           "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>表内★</w:t></w:r></w:p></w:tc></w:tr></w:tbl>" +
                           page_paragraph("第三页★", true) +
                           "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
  const auto path = testing::DocxBuilder()
                        .part("word/document.xml", testing::wrap_document(body),
                              "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")
                        .write(dir / "三页.docx");

  int builder_calls = 0;
  // The star is the one forbidden symbol, and the body holds it four times. The page map builder
  // is replaced by a lambda that counts its calls and passes the real backend on; it captures by
  // reference, so backend, dir and the counter must outlive check().
  DuroZozWordChecker checker(
      path.string(), json::Value{{"special_symbol_enabled", true}, {"forbidden_symbols", "★"}},
      {.use_page_locator = true,
       .page_map_builder = [&](const std::string& p, const PageLocationTargets* targets) {
         ++builder_calls;
         return page_locator::build_word_page_map(p, targets, {&backend, dir / "probes"});
       }});
  const auto results = checker.check();
  // Four findings need a page, yet the map is built once for the whole document, not once per
  // finding.
  EXPECT_EQ(builder_calls, 1);

  // Points into results, so results must stay alive and unchanged while it is used.
  const models::CheckResult* symbols = nullptr;
  for (const auto& result : results)
    if (result.rule_key == "special_symbol_enabled") symbols = &result;
  ASSERT_NE(symbols, nullptr);
  // One finding per star: three in body paragraphs and one in the table cell. ASSERT stops the
  // test here if the count is off.
  ASSERT_EQ(symbols->structured_details.size(), 4u);
  std::vector<std::pair<std::string, std::optional<long long>>> placed;
  for (const auto& finding : symbols->structured_details) {
    EXPECT_EQ(finding.page_state(), "resolved");
    placed.push_back({finding.anchor().kind(), finding.page()});
  }
  // Compares the order as well as the values: findings must come in document order, with the table
  // cell between the page 2 and page 3 paragraphs.
  EXPECT_EQ(placed, (std::vector<std::pair<std::string, std::optional<long long>>>{
                        {"body", 1}, {"body", 2}, {"table", 2}, {"body", 3}}));
  // The one log line of the lookup went to the per-user log.
  int page_lines = 0;
  // The whole tree is searched, so the test does not depend on which subfolder the log is written
  // to. This must happen while dir still exists.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "user")) {
    if (entry.path().filename() != "application.log") continue;
    for (const auto& line : text::splitlines(testing::read_file(entry.path())))
      if (text::contains(line, "\"module\": \"page_locator\"")) ++page_lines;
  }
  EXPECT_EQ(page_lines, 1);
}

// Returns the first result with this key, or null when there is none. The pointer refers into the
// caller's vector, so a temporary vector must not be passed.
const models::CheckResult* result_for(const std::vector<models::CheckResult>& results, const std::string& key) {
  for (const auto& result : results)
    if (result.rule_key == key) return &result;
  return nullptr;
}

// The anonymity rules that name places, bidders and contact data.
const std::vector<std::string> ANONYMITY_KEYS = {"location_enabled",           "identity_risk_enabled",
                                                 "sensitive_enabled:phone",    "sensitive_enabled:telephone",
                                                 "sensitive_enabled:email",    "sensitive_enabled:url"};

// Has no soffice check, so it runs on machines without LibreOffice too.
TEST(WholeCheck, CleanChineseVolumeGivesNoAnonymityFinding) {
  place_names::use_place_name_data_file(std::filesystem::path(TESSALY_SOURCE_DIR) / "src/engine/data" /
                                        std::string(place_name_database::DATA_FILE_NAME));
  TempDir dir;
  const auto path = dir / "技术标.docx";
  testing::write_file(path, testing::generate_long_document(30));
  DuroZozWordChecker checker(path.string(), testing::all_checks_on_rules());
  const auto results = checker.check();
  for (const auto& key : ANONYMITY_KEYS) {
    SCOPED_TRACE(key);
    const auto* result = result_for(results, key);
    // A missing result fails the test, so a rule that never reported cannot pass as one that found
    // nothing.
    ASSERT_NE(result, nullptr);
    // Reports each stray finding with its text instead of only a count, and carries on with the
    // remaining keys.
    for (const auto& finding : result->structured_details) ADD_FAILURE() << finding.actual() << "：" << finding.excerpt();
  }
  place_names::use_place_name_data_file(std::nullopt);
}

// rpr is raw run-property XML, for example <w:vanish/> for hidden text; when empty, the w:rPr
// element is left out. xml:space="preserve" keeps leading and trailing spaces of the text.
std::string text_run(const std::string& text, const std::string& rpr = "") {
  return "<w:r>" + (rpr.empty() ? std::string() : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" +
         text + "</w:t></w:r>";
}

TEST(CheckWithPageLocation, EveryPlantedFaultIsFoundOnItsParagraphsPage) {
  TempDir dir;
  layout::LibreOfficeSettings settings;
  settings.fonts_conf = std::filesystem::path(TESSALY_SOURCE_DIR) / "src/engine/data/fonts.conf";
  settings.work_folder = dir / "work";
  settings.profile_folder = dir / "profile";
  layout::LibreOfficeBackend backend(settings);
  if (!backend.available()) GTEST_SKIP() << "soffice is not installed";
  ScopedUserFolders folders(dir / "user");
  place_names::use_place_name_data_file(std::filesystem::path(TESSALY_SOURCE_DIR) / "src/engine/data" /
                                        std::string(place_name_database::DATA_FILE_NAME));

  // Page 1: a cover page made of a content control; pages 2 to 5 each begin with a page break.
  auto on_new_page = [](const std::string& runs) { return "<w:p><w:pPr><w:pageBreakBefore/></w:pPr>" + runs + "</w:p>"; };
  auto plain = [](const std::string& runs) { return "<w:p>" + runs + "</w:p>"; };
  // The expected pages below follow from the on_new_page calls here, so adding or moving one
  // shifts every later page number. In the table cell the label and the telephone number are
  // separate paragraphs, and the number must still be found.
  const std::string body =
      "<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val=\"Cover Pages\"/></w:docPartObj></w:sdtPr><w:sdtContent>" +
      plain(text_run("技术标")) + plain(text_run("联系电话：13812345678")) + "</w:sdtContent></w:sdt>" +
      on_new_page(text_run("项目经理：张峰")) + plain(text_run("邮箱 zhang.san@example-corp.com")) +
      on_new_page(text_run("本项目位于杭州市西湖区。")) +
      plain("<w:commentRangeStart w:id=\"0\"/>" + text_run("此处有批注") + "<w:commentRangeEnd w:id=\"0\"/>" +
            "<w:r><w:commentReference w:id=\"0\"/></w:r>") +
      on_new_page(text_run("修订：") + "<w:ins w:id=\"1\" w:author=\"x\">" + text_run("新增内容") + "</w:ins>") +
      plain(text_run("可见") + text_run("隐藏文字", "<w:vanish/>")) +
      plain(text_run("红色文字", "<w:color w:val=\"FF0000\"/>")) +
      plain(text_run("突出显示", "<w:highlight w:val=\"yellow\"/>")) +
      on_new_page(text_run("表格前")) + "<w:tbl><w:tr><w:tc>" + plain(text_run("电话")) +
      plain(text_run("0571-87654321")) + "</w:tc></w:tr></w:tbl>" +
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
  testing::DocxBuilder builder;
  builder.part("word/document.xml", testing::wrap_document(body),
               "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
  // The comment's w:id 0 must match the range start, range end and reference marks in the body;
  // that id ties the note to the commented text.
  builder.related("rIdComments", "comments", "word/comments.xml",
                  std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:comments ") + testing::OOXML_NAMESPACES +
                      "><w:comment w:id=\"0\" w:author=\"x\"><w:p><w:r><w:t>意见</w:t></w:r></w:p></w:comment>"
                      "</w:comments>");
  // The company name is planted only in the document properties, outside the body, so its finding
  // has no page to land on.
  builder.part("docProps/app.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Properties "
               "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
               "<Company>某某建设集团有限公司</Company></Properties>");
  const auto path = builder.write(dir / "投标文件.docx");

  // Only 北京 is allowed as a location, which makes both 杭州市 and 西湖区 findings. The single
  // sensitive_enabled switch yields separate results with keys such as sensitive_enabled:phone and
  // sensitive_enabled:email.
  const json::Value rules = {{"sensitive_enabled", true},          {"identity_risk_enabled", true},
                             {"location_enabled", true},           {"allowed_locations", "北京"},
                             {"comments_revisions_enabled", true}, {"hidden_content_enabled", true},
                             {"no_color_enabled", true},           {"heading_normal_appearance_enabled", true},
                             {"doc_properties_enabled", true}};
  DuroZozWordChecker checker(path.string(), rules,
                             {.use_page_locator = true,
                              .page_map_builder = [&](const std::string& p, const PageLocationTargets* targets) {
                                return page_locator::build_word_page_map(p, targets, {&backend, dir / "probes"});
                              }});
  const auto results = checker.check();

  struct Planted {
    std::string key;
    std::string excerpt;
    // Empty means the finding must carry no page at all, not that the page is left unchecked.
    std::optional<long long> page;
  };
  const std::vector<Planted> planted = {
      {"sensitive_enabled:phone", "13812345678", 1},
      {"identity_risk_enabled", "张峰", 2},
      {"sensitive_enabled:email", "zhang.san@example-corp.com", 2},
      {"location_enabled", "杭州市", 3},
      {"location_enabled", "西湖区", 3},
      {"comments_revisions_enabled:comments", "此处有批注", 3},
      {"comments_revisions_enabled:revisions", "新增内容", 4},
      {"hidden_content_enabled:hidden", "隐藏文字", 4},
      {"no_color_enabled", "红色文字", 4},
      {"heading_normal_appearance_enabled:highlight", "突出显示", 4},
      {"sensitive_enabled:telephone", "0571-87654321", 5},
      {"doc_properties_enabled", "某某建设集团有限公司", std::nullopt},
  };
  for (const auto& fault : planted) {
    SCOPED_TRACE(fault.key + " " + fault.excerpt);
    const auto* result = result_for(results, fault.key);
    ASSERT_NE(result, nullptr);
    const models::FindingDetail* found = nullptr;
    // The planted text need only be part of the finding's excerpt, so surrounding context does not
    // matter. If several findings match, the last one is used.
    for (const auto& finding : result->structured_details)
      if (text::contains(finding.excerpt(), fault.excerpt)) found = &finding;
    ASSERT_NE(found, nullptr);
    // Compares two optionals: an empty one equals only another empty one, so the document property
    // finding fails if it is given a page.
    EXPECT_EQ(found->page(), fault.page);
    if (fault.page) {
      EXPECT_EQ(found->page_state(), "resolved");
    }
  }
  // The e-mail address's domain is no web address of its own.
  EXPECT_TRUE(result_for(results, "sensitive_enabled:url")->structured_details.empty());
  place_names::use_place_name_data_file(std::nullopt);
}

}  // namespace
}  // namespace tessaly::word_checker
