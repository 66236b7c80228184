// The anonymity phases of the check engine over small built documents: contact data and custom
// words as failures, identity, place and project candidates for review, scan warnings, and the
// engine refusing to start without its place names.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/check/place_name_database.h"
#include "engine/check/place_names.h"
#include "engine/check/word_checker.h"
#include "engine/report/word_issue_marker.h"
#include "engine/base/zip_archive.h"
#include "support/docx_builder.h"

namespace tessaly::word_checker {
namespace {

using testing::DocxBuilder;
using testing::OOXML_NAMESPACES;
using testing::paragraph;
using testing::TempDir;

class AnonymityChecker : public DuroZozWordChecker {
 public:
  AnonymityChecker(const std::string& path, const json::Value& rules) : DuroZozWordChecker(path, rules) {
    const std::set<std::string> labels = {"敏感词", "身份信息", "文字扫描完整性", "地名残留", "工程名称残留"};
    std::erase_if(steps_, [&](const CheckStep& step) { return !labels.count(step.label); });
  }
};

// The matcher reads the data file shipped in the source tree for these tests.
class WordCheckerAnonymity : public ::testing::Test {
 protected:
  void SetUp() override {
    place_names::use_place_name_data_file(testing::source_dir() / "src/engine/data" /
                                          std::string(place_name_database::DATA_FILE_NAME));
  }
  void TearDown() override { place_names::use_place_name_data_file(std::nullopt); }

  std::string document(const std::vector<std::string>& texts, DocxBuilder builder = {}) {
    std::string body;
    for (const auto& text : texts) body += paragraph(text);
    builder.body(body);
    return builder.write(dir_ / "doc.docx").string();
  }

  std::vector<models::CheckResult> run(const std::vector<std::string>& texts, const json::Value& rules) {
    AnonymityChecker checker(document(texts), rules);
    return checker.check();
  }

  TempDir dir_;
};

const models::CheckResult* result_for(const std::vector<models::CheckResult>& results, const std::string& key) {
  for (const auto& result : results)
    if (result.rule_key == key) return &result;
  return nullptr;
}

// A table row of one paragraph a cell (an empty cell holds an empty paragraph).
std::string table_row(const std::vector<std::string>& cells) {
  std::string xml = "<w:tr>";
  for (const auto& text : cells) xml += "<w:tc>" + (text.empty() ? std::string("<w:p/>") : paragraph(text)) + "</w:tc>";
  return xml + "</w:tr>";
}

// (actual, excerpt, anchor kind) of each identity finding.
using Spot = std::tuple<std::string, std::string, std::string>;
std::vector<Spot> identity_spots(const std::vector<models::CheckResult>& results) {
  std::vector<Spot> spots;
  for (const auto& finding : result_for(results, "identity_risk_enabled")->structured_details)
    spots.emplace_back(finding.actual(), finding.excerpt(), finding.anchor().kind());
  return spots;
}

// (paragraph, excerpt, start, end) of each finding.
using Found = std::tuple<long long, std::string, long long, long long>;
std::vector<Found> found(const models::CheckResult& result) {
  std::vector<Found> out;
  for (const auto& finding : result.structured_details)
    out.emplace_back(finding.anchor().paragraph_index().value_or(0), finding.excerpt(),
                     finding.anchor().text_start().value_or(-1), finding.anchor().text_end().value_or(-1));
  return out;
}

TEST_F(WordCheckerAnonymity, ContactDataIsFoundByKindWithItsOffsets) {
  const std::vector<std::string> texts = {
      "联系电话13812345678。",              // 1
      "编号123456789012",                   // 2: twelve digits
      "手机１３８１２３４５６７８",         // 3: full-width digits
      "合同金额12345678元",                 // 4
      "电话0571-87654321",                  // 5
      "邮箱 a.b@mail.example.com 联系",     // 6
      "邮箱 c@example.org",                 // 7: a two-label domain
      "访问example.com网站",                // 8: glued on both sides
      "访问 example.com网站",               // 9
      "见 https://www.example.cn/a?b=1，谢谢",  // 10
  };
  const auto results = run(texts, {{"sensitive_enabled", true}, {"identity_risk_enabled", false}});
  struct Case {
    std::string key;
    std::vector<Found> expected;
  };
  const std::vector<Case> cases = {
      {"sensitive_enabled:phone", {{1, "13812345678", 4, 15}}},
      // An amount is no landline.
      {"sensitive_enabled:telephone", {{5, "0571-87654321", 2, 15}}},
      {"sensitive_enabled:email", {{6, "a.b@mail.example.com", 3, 23}, {7, "c@example.org", 3, 16}}},
      // The domain of the e-mail address of paragraph 6 is no web address of its own.
      {"sensitive_enabled:url", {{9, "example.com", 3, 14}, {10, "https://www.example.cn/a?b=1", 2, 30}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto* result = result_for(results, c.key);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(found(*result), c.expected);
    EXPECT_EQ(result->category, "敏感信息");
    EXPECT_EQ(result->requirement, "不允许");
    EXPECT_EQ(result->checked_count, static_cast<long long>(texts.size()));
    EXPECT_EQ(result->fail_count, static_cast<long long>(c.expected.size()));
    EXPECT_EQ(result->status, "部分不满足");
    for (const auto& finding : result->structured_details) {
      EXPECT_EQ(finding.sensitive_kind(), c.key.substr(c.key.find(':') + 1));
      EXPECT_TRUE(finding.counts_as_failure());
      EXPECT_EQ(finding.anchor().kind(), "body");
    }
  }
  EXPECT_EQ(result_for(results, "sensitive_enabled:phone")->structured_details.front().actual(), "发现手机号");
}

// The paragraphs of a table cell stand in one scan item, joined without a separator: no pattern
// runs over a paragraph's edge, and the offsets stay those of the cell's whole text.
TEST_F(WordCheckerAnonymity, MatchesStayWithinOneParagraphOfACell) {
  const std::string cell = "<w:tbl><w:tr><w:tc>" + paragraph("编号201") + paragraph("13812345678") +
                           paragraph("邮编310012") + paragraph("0571-87654321") + paragraph("项目经理") +
                           paragraph("：张三") + "</w:tc></w:tr></w:tbl>";
  DocxBuilder builder;
  builder.body(cell);
  AnonymityChecker checker(builder.write(dir_ / "cell.docx").string(),
                           {{"sensitive_enabled", true}, {"identity_risk_enabled", true}});
  const auto results = checker.check();
  auto spans = [&](const std::string& key) {
    std::vector<std::tuple<std::string, long long, long long>> out;
    for (const auto& finding : result_for(results, key)->structured_details) {
      EXPECT_EQ(finding.anchor().kind(), "table");
      EXPECT_EQ(finding.anchor().xml_path(), "/w:document/w:body/w:tbl/w:tr/w:tc");
      out.emplace_back(finding.excerpt(), finding.anchor().text_start().value_or(-1),
                       finding.anchor().text_end().value_or(-1));
    }
    return out;
  };
  using Spans = std::vector<std::tuple<std::string, long long, long long>>;
  // 编号201 | 13812345678 | 邮编310012 | 0571-87654321 | 项目经理 | ：张三
  EXPECT_EQ(spans("sensitive_enabled:phone"), (Spans{{"13812345678", 5, 16}}));
  EXPECT_EQ(spans("sensitive_enabled:telephone"), (Spans{{"0571-87654321", 24, 37}}));
  // A label and its value in two paragraphs are no pair.
  EXPECT_EQ(spans("identity_risk_enabled"), Spans{});
}

// A real résumé whose address cell ends in a ZIP code followed by a paragraph with the area
// code: no telephone number made of the two, and the e-mail address's domain is no web address.
TEST_F(WordCheckerAnonymity, CorpusCellsGiveNoMatchAcrossTheirParagraphs) {
  std::string path;
  for (const auto& file : testing::corpus_files())
    if (file.filename() == "HC010-Test-05.docx") path = file.string();
  if (path.empty()) GTEST_SKIP() << "corpus file missing";
  AnonymityChecker checker(path, {{"sensitive_enabled", true}});
  const auto results = checker.check();
  for (const auto& finding : result_for(results, "sensitive_enabled:telephone")->structured_details)
    EXPECT_EQ(finding.excerpt().find("98112"), std::string::npos) << finding.excerpt();
  const auto* email = result_for(results, "sensitive_enabled:email");
  ASSERT_EQ(email->structured_details.size(), 1u);
  EXPECT_EQ(email->structured_details.front().excerpt(), "janice@adventureworks.com");
  EXPECT_EQ(result_for(results, "sensitive_enabled:url")->structured_details.size(), 0u);
}

TEST_F(WordCheckerAnonymity, CustomWordsAreFoundAtEveryOccurrence) {
  const auto results = run({"张三说张三和张三", "李五来了", "无关内容"},
                           {{"sensitive_enabled", true}, {"custom_sensitive_terms", "张三，李四 李五"}});
  const auto* custom = result_for(results, "sensitive_enabled:custom");
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(found(*custom), (std::vector<Found>{{1, "张三", 0, 2}, {1, "张三", 3, 5}, {1, "张三", 6, 8}, {2, "李五", 0, 2}}));
  EXPECT_EQ(custom->item, "自定义敏感词");
  EXPECT_EQ(custom->structured_details.front().actual(), "发现自定义敏感词");
  EXPECT_EQ(custom->structured_details.front().sensitive_kind(), "sensitive");
  EXPECT_EQ(custom->fail_count, 4);

  // The older word list serves when the custom one is empty.
  const auto older = run({"李四在场"}, {{"sensitive_enabled", true}, {"custom_sensitive_terms", " "}, {"sensitive_words", "李四"}});
  EXPECT_EQ(found(*result_for(older, "sensitive_enabled:custom")), (std::vector<Found>{{1, "李四", 0, 2}}));
}

TEST_F(WordCheckerAnonymity, SwitchedOnPhasesReportAlsoWithoutFindings) {
  const auto results = run({"本项目施工方案。"}, {{"sensitive_enabled", true}});
  std::vector<std::string> sensitive_keys;
  for (const auto& result : results) {
    if (result.rule_key.rfind("sensitive_enabled:", 0) != 0) continue;
    sensitive_keys.push_back(result.rule_key);
    EXPECT_EQ(result.status, "全部满足") << result.rule_key;
  }
  EXPECT_EQ(sensitive_keys, (std::vector<std::string>{"sensitive_enabled:phone", "sensitive_enabled:telephone",
                                                      "sensitive_enabled:email", "sensitive_enabled:url",
                                                      "sensitive_enabled:custom"}));
  // Without its own switch the identity phase follows the sensitive switch; no scan warning, no
  // scan result.
  ASSERT_NE(result_for(results, "identity_risk_enabled"), nullptr);
  EXPECT_EQ(result_for(results, "identity_risk_enabled")->status, "全部满足");
  EXPECT_EQ(result_for(results, "readable_text_scan"), nullptr);

  // An empty document still gives one checked item.
  const auto empty = run({}, {{"sensitive_enabled", true}, {"location_enabled", true}});
  EXPECT_EQ(result_for(empty, "sensitive_enabled:phone")->checked_count, 1);
  EXPECT_EQ(result_for(empty, "location_enabled")->checked_count, 1);
  EXPECT_TRUE(run({"13812345678"}, json::Value::object()).empty());
}

TEST_F(WordCheckerAnonymity, CandidatesAreFindingsForReview) {
  const json::Value rules = {{"identity_risk_enabled", true},
                             {"location_enabled", true},
                             {"allowed_locations", "上海"},
                             {"project_residual_enabled", true},
                             {"current_project_name", "某某市道路改造工程"},
                             {"current_section_name", "第一标段"}};
  const auto results = run({"投标人：某某路桥有限公司，地址", "项目位于杭州市。", "本工程为某某市道路改造工程第二标段施工",
                            "本工程为某某市道路改造工程第一标段施工", "上海市某处"},
                           rules);
  struct Case {
    std::string key, item, requirement, actual;
    std::vector<Found> expected;
  };
  const std::vector<Case> cases = {
      {"identity_risk_enabled", "单位/人员信息", "不允许投标人身份信息", "疑似单位信息", {{1, "某某路桥有限公司", 4, 12}}},
      {"location_enabled", "地名残留", "仅允许项目地区", "发现非项目地区地名", {{2, "杭州市", 4, 7}}},
      {"project_residual_enabled", "其他工程名称残留", "仅允许本工程或本标段", "疑似其他工程/标段",
       {{3, "某某市道路改造工程第二标段", 4, 17}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto* result = result_for(results, c.key);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(found(*result), c.expected);
    EXPECT_EQ(result->category, "匿名性/残留");
    EXPECT_EQ(result->item, c.item);
    EXPECT_EQ(result->requirement, c.requirement);
    EXPECT_EQ(result->checked_count, 5);
    EXPECT_EQ(result->status, "需人工确认");
    EXPECT_EQ(result->fail_count, 0);
    EXPECT_TRUE(result->structured_details.front().review_required());
    EXPECT_EQ(result->structured_details.front().actual(), c.actual);
  }

  // The project region takes the place of the allowed locations.
  json::Value regional = rules;
  regional["current_project_region"] = "杭州";
  const auto allowed = run({"项目位于杭州市。"}, regional);
  EXPECT_EQ(result_for(allowed, "location_enabled")->status, "全部满足");
}

// A form as bid files hold it: labels in one cell and the value in the next, a label ending its
// paragraph and the name in the next one, identity numbers.
TEST_F(WordCheckerAnonymity, IdentityValuesBesideTheirLabels) {
  auto cell = [](const std::string& text) { return "<w:tc>" + paragraph(text) + "</w:tc>"; };
  auto row = [&](const std::vector<std::string>& cells) {
    std::string xml = "<w:tr>";
    for (const auto& text : cells) xml += cell(text);
    return xml + "</w:tr>";
  };
  DocxBuilder builder;
  builder.body("<w:tbl>" + row({"姓名", "张**", "职务", "董事长"}) + row({"业务联系人", "王刚", "联系方式", "027-8765 4321"}) +
               row({"账号", "6222 0000 1111 2222", "备注", "李四"}) + "</w:tbl>" + paragraph("申 请 人：") + "<w:p/>" +
               paragraph("赵志强") + paragraph("身份证号：110105********002X") +
               "<w:tbl><w:tr><w:tc>" + paragraph("指导教师：") + paragraph("陈建国 刘小平") + "</w:tc></w:tr></w:tbl>");
  AnonymityChecker checker(builder.write(dir_ / "form.docx").string(),
                           {{"identity_risk_enabled", true}, {"sensitive_enabled", true}});
  const auto results = checker.check();
  using Spot = std::tuple<std::string, std::string, std::string, long long, long long>;
  std::vector<Spot> spots;
  for (const auto& finding : result_for(results, "identity_risk_enabled")->structured_details)
    spots.emplace_back(finding.actual(), finding.excerpt(), finding.anchor().kind() == "table"
                                                                ? finding.anchor().xml_path()
                                                                : std::to_string(*finding.anchor().paragraph_index()),
                       finding.anchor().text_start().value_or(-1), finding.anchor().text_end().value_or(-1));
  const std::string first = "/w:document/w:body/w:tbl[1]";
  EXPECT_EQ(spots, (std::vector<Spot>{
                       {"疑似人员信息", "张**", first + "/w:tr[1]/w:tc[2]", 0, 3},
                       {"疑似人员信息", "王刚", first + "/w:tr[2]/w:tc[2]", 0, 2},
                       {"疑似银行账号信息", "6222000011112222", first + "/w:tr[3]/w:tc[2]", 0, 19},
                       {"疑似人员信息", "赵志强", "3", 0, 3},
                       {"疑似身份证号信息", "110105********002X", "4", 5, 23},
                       {"疑似人员信息", "陈建国", "/w:document/w:body/w:tbl[2]/w:tr/w:tc", 5, 8},
                       {"疑似人员信息", "刘小平", "/w:document/w:body/w:tbl[2]/w:tr/w:tc", 9, 12},
                   }));
  // A landline with a blank inside it.
  EXPECT_EQ(result_for(results, "sensitive_enabled:telephone")->structured_details.size(), 1u);
  EXPECT_EQ(result_for(results, "sensitive_enabled:telephone")->structured_details.front().excerpt(), "027-8765 4321");
}

// Tables read as forms: the cells under a header row's labels and beside a label cell; a duty
// table's values, spaced labels and header words are no names.
TEST_F(WordCheckerAnonymity, TablesAreReadAsForms) {
  const auto row = table_row;
  DocxBuilder builder;
  builder.body("<w:tbl>" + row({"序号", "姓名", "岗位", "学号"}) + row({"1", "王小明", "技术负责人", "2021001234"}) +
               row({"2", "刘芳", "组员", ""}) + "</w:tbl>" +
               "<w:tbl>" + row({"责任岗位", "频次"}) + row({"技术负责人", "全过程"}) + row({"项目经理", "每周一次"}) +
               "</w:tbl>" +
               "<w:tbl>" + row({"姓  名", "电    话"}) + row({"学号", "权限"}) + row({"说明", "全过程"}) + "</w:tbl>" +
               "<w:tbl>" + row({"导师姓名", "陈建国", "直接上级", "赵志强"}) + "</w:tbl>" +
               "<w:tbl>" + row({"客户名称", "工作内容", "备注"}) + row({"岚拓雅苑", "开发", "无"}) +
               row({"翊程山庄", "维护", "单店"}) + row({"小计", "", ""}) + "</w:tbl>" +
               "<w:tbl>" + row({"名称", "单位", "数量"}) + row({"水泥", "平方米", "3"}) + "</w:tbl>" +
               "<w:tbl>" + row({"组员学号", "组员姓名"}) + row({"2020111222", "李华"}) + "</w:tbl>" +
               "<w:tbl><w:tr><w:tc>" + paragraph("地  点") + paragraph("杭州西湖") + "</w:tc></w:tr></w:tbl>" +
               paragraph("现场负责人：是甲方在现场的代表") + paragraph("学 生 姓 名  周亮"));
  AnonymityChecker checker(builder.write(dir_ / "forms.docx").string(), {{"identity_risk_enabled", true}});
  const auto results = checker.check();
  const auto spots = identity_spots(results);
  EXPECT_EQ(spots, (std::vector<Spot>{
                       {"疑似人员信息", "王小明", "table"},
                       {"疑似学号工号信息", "2021001234", "table"},
                       {"疑似人员信息", "刘芳", "table"},
                       {"疑似人员信息", "陈建国", "table"},
                       {"疑似人员信息", "赵志强", "table"},
                       {"疑似单位信息（中，第三方：客户）", "岚拓雅苑", "table"},
                       {"疑似单位信息（中，第三方：客户）", "翊程山庄", "table"},
                       {"疑似学号工号信息", "2020111222", "table"},
                       {"疑似人员信息", "李华", "table"},
                       {"疑似地址信息", "杭州西湖", "table"},
                       {"疑似人员信息", "周亮", "body"},
                   }));
}

// Offsets count in the paragraph's own text (tabs, runs of blanks, field codes before the match),
// where the marked copy looks for the excerpt.
TEST_F(WordCheckerAnonymity, OffsetsPointAtTheExcerptInTheParagraphsOwnText) {
  const std::string field = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">"
                            " PAGE </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
  DocxBuilder builder;
  builder.body("<w:p><w:r><w:t>甲</w:t><w:tab/><w:tab/></w:r><w:r><w:t xml:space=\"preserve\">乙   杭州市</w:t></w:r></w:p>"
               "<w:p>" + field + "<w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
               "<w:r><w:t xml:space=\"preserve\"> 电话 0571-87654321</w:t></w:r></w:p>");
  AnonymityChecker checker(builder.write(dir_ / "offsets.docx").string(),
                           {{"sensitive_enabled", true}, {"location_enabled", true}, {"allowed_locations", "上海"}});
  const auto results = checker.check();
  EXPECT_EQ(found(*result_for(results, "location_enabled")), (std::vector<Found>{{1, "杭州市", 7, 10}}));
  EXPECT_EQ(found(*result_for(results, "sensitive_enabled:telephone")),
            (std::vector<Found>{{2, "0571-87654321", 5, 18}}));
}

// What the file's own machinery or a template's stand-ins hold is no contact data.
TEST_F(WordCheckerAnonymity, FieldSyntaxPlaceholdersAndEmbeddedDigitsAreNoContactData) {
  auto field = [](const std::string& instruction, const std::string& result) {
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" + instruction +
           "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" + result +
           "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  };
  DocxBuilder builder;
  builder.body("<w:p><w:r><w:t>第一章 总则</w:t></w:r>" + field(" PAGEREF _Toc11589124 \\h ", "3") + "</w:p>" +
               "<w:p>" + field(" HYPERLINK \"http://www.example.com/\" \\t \"_blank\" ", "官网") + "</w:p>" +
               paragraph("邮箱：xxx@xxx.xxx，网址：www.xxx.xxx，XXX@xxx.com") +
               paragraph("见 doi:10.1016/j.cnsns.2020.105 一文") + paragraph("邮箱12345678@qq.com") +
               paragraph("信用代码91330100MA2B000018") +
               paragraph("见 https://support.example.com/a-9f3bc1725189?id=87654321 说明") +
               paragraph("官网www.example.com联系电话13812345678") + paragraph("url = u'http://' + url"));
  AnonymityChecker checker(builder.write(dir_ / "noise.docx").string(), {{"sensitive_enabled", true}});
  const auto results = checker.check();
  EXPECT_EQ(found(*result_for(results, "sensitive_enabled:telephone")), std::vector<Found>{});
  // A number after an address and the Chinese text that follows it is a number of its own.
  EXPECT_EQ(found(*result_for(results, "sensitive_enabled:phone")), (std::vector<Found>{{8, "13812345678", 21, 32}}));
  // The hyperlink's target without its quote; the page reference's bookmark is gone.
  EXPECT_EQ(found(*result_for(results, "sensitive_enabled:url")),
            (std::vector<Found>{{2, "http://www.example.com/", 10, 33},
                                {7, "https://support.example.com/a-9f3bc1725189?id=87654321", 2, 56},
                                // The address ends before the text written right after it.
                                {8, "www.example.com", 2, 17}}));
  EXPECT_EQ(found(*result_for(results, "sensitive_enabled:email")),
            (std::vector<Found>{{5, "12345678@qq.com", 2, 17}}));
}

// Numbers with the shape of a landline that are something else: a date after its label, a
// letter-prefixed or glued student number (reported as such), a piece of a code, a computed value.
TEST_F(WordCheckerAnonymity, DatesCodesAndStudentNumbersAreNoLandlines) {
  const auto results = run({"项目标识：20240923", "学号：SY20231234", "组长：钱某某19120001", "错误码0x80131040",
                            "合同号HT-2024-12345678", "共262144*100=26214400个", "传真：0571-87654321"},
                           {{"sensitive_enabled", true}, {"identity_risk_enabled", true}});
  EXPECT_EQ(found(*result_for(results, "sensitive_enabled:telephone")),
            (std::vector<Found>{{7, "0571-87654321", 3, 16}}));
  std::vector<std::string> numbers;
  for (const auto& finding : result_for(results, "identity_risk_enabled")->structured_details)
    if (finding.actual() == "疑似学号工号信息") numbers.push_back(finding.excerpt());
  EXPECT_EQ(numbers, (std::vector<std::string>{"SY20231234", "19120001"}));
}

// Telephones as forms and letterheads write them, and the numbers of a tender that have their
// shape: amounts, serials behind a bracketed year, standards, contract numbers, pages, counts and
// the groups of an account.
TEST_F(WordCheckerAnonymity, TelephonesInTheirShapesAndNumbersThatAreNone) {
  const auto results = run({"电话：(010)12345678",              // 1
                            "Tel: +86 10 1234 5678",             // 2
                            "总机0571-87654321转123",            // 3
                            "服务热线：400-123-4567",            // 4
                            "手机：138 1234 5678",               // 5
                            "Mobile: +86-13812345678",           // 6
                            "合同价￥12,345,678.00元，即12345678元",
                            "浙建〔2024〕12345678号",
                            "依据GB/T 50300-2013及合同编号HT-2024-12345678",
                            "见第12345678页",
                            "报价日期20240923，数量12345678个",
                            "账号：6222 0123 4567 8901",
                            "传真87654321-8001"},
                           {{"sensitive_enabled", true}, {"identity_risk_enabled", false}});
  EXPECT_EQ(found(*result_for(results, "sensitive_enabled:telephone")),
            (std::vector<Found>{{1, "(010)12345678", 3, 16},
                                {2, "+86 10 1234 5678", 5, 21},
                                {3, "0571-87654321转123", 2, 19},
                                {4, "400-123-4567", 5, 17}}));
  EXPECT_EQ(found(*result_for(results, "sensitive_enabled:phone")),
            (std::vector<Found>{{5, "138 1234 5678", 3, 16}, {6, "+86-13812345678", 8, 23}}));
}

// A company's codes, its bank and account, and a staff table's identity and certificate numbers,
// beside or under their label cells, and a taxpayer number behind its label in a line.
TEST_F(WordCheckerAnonymity, CompanyCodesBanksAndCertificatesInForms) {
  const auto row = table_row;
  DocxBuilder builder;
  builder.body("<w:tbl>" + row({"统一社会信用代码", "913301001234567890"}) + row({"开户银行", "中国工商银行杭州西湖支行"}) +
               row({"银行账号", "6222 0000 1111 2222"}) + "</w:tbl>" + "<w:tbl>" +
               row({"姓名", "身份证号码", "证书编号"}) + row({"张峰", "110105194912310021", "建安B(2015)0012345"}) +
               "</w:tbl>" + paragraph("纳税人识别号：91330100MA2B000018"));
  AnonymityChecker checker(builder.write(dir_ / "company.docx").string(),
                           {{"identity_risk_enabled", true}, {"sensitive_enabled", true}});
  const auto results = checker.check();
  const auto spots = identity_spots(results);
  EXPECT_EQ(spots, (std::vector<Spot>{
                       {"疑似统一社会信用代码信息", "913301001234567890", "table"},
                       {"疑似单位信息", "中国工商银行杭州西湖支行", "table"},
                       {"疑似银行账号信息", "6222000011112222", "table"},
                       {"疑似人员信息", "张峰", "table"},
                       {"疑似身份证号信息", "110105194912310021", "table"},
                       {"疑似证书编号信息", "建安B(2015)0012345", "table"},
                       {"疑似统一社会信用代码信息", "91330100MA2B000018", "body"},
                   }));
  // None of these numbers is a telephone.
  EXPECT_EQ(found(*result_for(results, "sensitive_enabled:telephone")), std::vector<Found>{});
  EXPECT_EQ(found(*result_for(results, "sensitive_enabled:phone")), std::vector<Found>{});
}

// Accounts that no reader sees: a QQ folder and a login in a picture's description, a login in
// the attached template's path and in a link's target, and a sign-in account of word/people.xml.
TEST_F(WordCheckerAnonymity, AccountsInPathsAndSignInsOfThePackage) {
  const std::string picture =
      "<w:p><w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"图片 1\" "
      "descr=\"C:\\Users\\zhaoliu\\Documents\\Tencent Files\\45678901\\Image\\a.png\"/></wp:inline></w:drawing></w:r></w:p>";
  const std::string settings = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:settings ") +
                               testing::OOXML_NAMESPACES + "><w:attachedTemplate r:id=\"rIdT\"/></w:settings>";
  const std::string people =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w15:people "
      "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\"><w15:person w15:author=\"Q\">"
      "<w15:presenceInfo w15:providerId=\"Windows Live\" w15:userId=\"0a1b2c3d4e5f6789\"/></w15:person>"
      "<w15:person w15:author=\"R\"><w15:presenceInfo w15:providerId=\"None\" w15:userId=\"R\"/></w15:person>"
      "</w15:people>";
  DocxBuilder builder;
  builder.body(picture + paragraph("正文"))
      .related("rIdS", "settings", "word/settings.xml", settings)
      .relationship("word/settings.xml", "rIdT", "attachedTemplate",
                    "file:///C:\\Users\\sunqi\\AppData\\Roaming\\Microsoft\\Templates\\Normal.dotm", true)
      .relationship("word/document.xml", "rIdL", "hyperlink", "file:///D:/Users/zhouba/Desktop/报价.xlsx", true)
      .related("rIdP", "http://schemas.microsoft.com/office/2011/relationships/people", "word/people.xml", people);
  AnonymityChecker checker(builder.write(dir_ / "paths.docx").string(), {{"identity_risk_enabled", true}});
  const auto results = checker.check();
  std::vector<std::tuple<std::string, std::string, std::string>> accounts;
  for (const auto& finding : result_for(results, "identity_risk_enabled")->structured_details)
    accounts.emplace_back(finding.actual(), finding.excerpt(), finding.anchor().kind());
  const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
      {"疑似登录账号信息", "zhouba", "property"},
      {"疑似登录账号信息", "zhaoliu", "body"},
      {"疑似社交账号信息", "45678901", "body"},
      {"疑似登录账号信息", "0a1b2c3d4e5f6789", "property"},
      {"疑似登录账号信息", "sunqi", "property"},
  };
  EXPECT_EQ(accounts.size(), expected.size());
  for (const auto& want : expected)
    EXPECT_NE(std::find(accounts.begin(), accounts.end(), want), accounts.end()) << std::get<1>(want);
}

TEST_F(WordCheckerAnonymity, ProjectPhaseWithoutProjectNameAndByPolicy) {
  const auto unnamed = run({"某某大桥工程"}, {{"project_residual_enabled", true}, {"current_project_name", "  "}});
  const auto* result = result_for(unnamed, "project_residual_enabled");
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->structured_details.size(), 1u);
  EXPECT_EQ(result->structured_details.front().actual(), "未设置本工程名称");
  EXPECT_EQ(result->structured_details.front().anchor().kind(), "global");
  EXPECT_EQ(result->requirement, "仅允许本工程名称");
  EXPECT_EQ(result->status, "需人工确认");

  const auto by_policy = run({"项目名称：另一大桥工程；"}, {{"project_residual_enabled", false},
                                                         {"project_residual_policy", "候选人工复核"},
                                                         {"current_project_name", "某某大桥工程"}});
  ASSERT_NE(result_for(by_policy, "project_residual_enabled"), nullptr);
  EXPECT_EQ(found(*result_for(by_policy, "project_residual_enabled")), (std::vector<Found>{{1, "另一大桥工程", 5, 11}}));
  EXPECT_TRUE(run({"某某大桥工程"}, {{"project_residual_policy", "不检查"}, {"current_project_name", "x"}}).empty());
}

// Headers, footers and their text boxes go through the identity and project phases like the body.
TEST_F(WordCheckerAnonymity, HeadersFootersAndTheirTextBoxesAreChecked) {
  DocxBuilder builder;
  const std::string box = "<w:r><w:pict><v:shape id=\"box\"><v:textbox><w:txbxContent>" +
                          paragraph("某某工业大学 编制") + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
  builder.related("rIdH1", "header", "word/header1.xml",
                  std::string("<w:hdr ") + OOXML_NAMESPACES + "><w:p>" + box + "</w:p></w:hdr>");
  builder.related("rIdF1", "footer", "word/footer1.xml",
                  std::string("<w:ftr ") + OOXML_NAMESPACES + ">" + paragraph("某某园区智慧平台改造工程") + "</w:ftr>");
  builder.body(paragraph("正文") + "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>"
                                  "<w:footerReference w:type=\"default\" r:id=\"rIdF1\"/></w:sectPr>");
  AnonymityChecker checker(builder.write(dir_ / "parts.docx").string(),
                           {{"identity_risk_enabled", true},
                            {"project_residual_enabled", true},
                            {"current_project_name", "另一道路工程"}});
  const auto results = checker.check();
  std::vector<std::pair<std::string, std::string>> identity, project;
  for (const auto& finding : result_for(results, "identity_risk_enabled")->structured_details)
    identity.emplace_back(finding.anchor().kind(), finding.excerpt());
  for (const auto& finding : result_for(results, "project_residual_enabled")->structured_details)
    project.emplace_back(finding.anchor().kind(), finding.excerpt());
  // The header's paragraph holds the text box's text, the text box's paragraph is a paragraph of
  // the part, and the text box is an item of its own.
  EXPECT_EQ(identity, (std::vector<std::pair<std::string, std::string>>(3, {"header", "某某工业大学"})));
  EXPECT_EQ(project, (std::vector<std::pair<std::string, std::string>>{{"footer", "某某园区智慧平台改造工程"}}));
}

// Persons on a cover text box (a label paragraph and its name, a name alone), in a header and on a
// footer's cover line.
TEST_F(WordCheckerAnonymity, PersonsInTextBoxesHeadersAndFooters) {
  DocxBuilder builder;
  const std::string box = "<w:r><w:pict><v:shape id=\"cover\"><v:textbox><w:txbxContent>" + paragraph("毕业设计报告") +
                          paragraph("指导教师") + paragraph("陈建国") + paragraph("王小明") +
                          "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
  builder.related("rIdH1", "header", "word/header1.xml",
                  std::string("<w:hdr ") + OOXML_NAMESPACES + ">" + paragraph("编制人：刘芳") + "</w:hdr>");
  builder.related("rIdF1", "footer", "word/footer1.xml",
                  std::string("<w:ftr ") + OOXML_NAMESPACES + ">" + paragraph("计算机科学学院 赵志强") + "</w:ftr>");
  builder.body("<w:p>" + box + "</w:p>" + "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>"
                                          "<w:footerReference w:type=\"default\" r:id=\"rIdF1\"/></w:sectPr>");
  AnonymityChecker checker(builder.write(dir_ / "cover.docx").string(), {{"identity_risk_enabled", true}});
  const auto results = checker.check();
  std::set<std::tuple<std::string, std::string, std::string>> persons;
  for (const auto& finding : result_for(results, "identity_risk_enabled")->structured_details)
    persons.emplace(finding.anchor().kind(), finding.excerpt(), finding.actual());
  using P = std::tuple<std::string, std::string, std::string>;
  for (const P& expected : {P{"textbox", "陈建国", "疑似人员信息"}, P{"textbox", "王小明", "疑似人员信息"},
                            P{"header", "刘芳", "疑似人员信息"}, P{"footer", "赵志强", "疑似人员信息"}})
    EXPECT_TRUE(persons.count(expected)) << std::get<0>(expected) << " " << std::get<1>(expected);
}

// A list of people one a paragraph, each name alone or with its number: once most of them are
// names, the rare ones are too, and every number beside them is a student number. A list of
// words with one name-like word among them is no list of people.
TEST_F(WordCheckerAnonymity, ListsOfPeopleOneAParagraph) {
  const auto results =
      run({"作者：", "邵振川2021011173", "葛明远 2021011191", "芮召普   2021011202", "包岩供", "模块：", "账务", "库管", "年报", "以上为软件的功能模块。",
           "相关信息", "联系人", "王立新", "职务", "学生"},
          {{"identity_risk_enabled", true}});
  std::set<std::pair<std::string, std::string>> found;
  for (const auto& [actual, excerpt, kind] : identity_spots(results)) found.emplace(actual, excerpt);
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(found, (std::set<P>{{"疑似人员信息", "邵振川"},
                                {"疑似人员信息", "葛明远"},
                                {"疑似人员信息", "芮召普"},
                                {"疑似人员信息", "包岩供"},
                                {"疑似人员信息", "王立新"},
                                {"疑似学号工号信息", "2021011173"},
                                {"疑似学号工号信息", "2021011191"},
                                {"疑似学号工号信息", "2021011202"}}));
}

// Names that are no bidder's own stand apart: the authors and publishers of a cited work and the
// clients of a past-project table are "中" and say "第三方", and no other text is searched for them
// (the authors of a reference are read by no person reader).
TEST_F(WordCheckerAnonymity, ThirdPartiesStandApart) {
  DocxBuilder builder;
  builder.body(paragraph("[1] 邵振川. 某某系统研究[J]. 某某大学学报, 2020(3): 1-5.") + paragraph("某某大学的教材") +
               "<w:tbl>" + table_row({"序号", "客户名称", "项目内容"}) +
               table_row({"1", "杭州澜舟信息技术有限公司", "平台建设"}) + "</w:tbl>" + paragraph("澜舟公司的平台"));
  AnonymityChecker checker(builder.write(dir_ / "third.docx").string(), {{"identity_risk_enabled", true}});
  const auto results = checker.check();
  std::set<Spot> spots;
  for (const auto& spot : identity_spots(results)) spots.insert(spot);
  // The school named outside the reference is a finding of its own; nothing repeats the client.
  EXPECT_EQ(spots, (std::set<Spot>{{"疑似单位信息（中，第三方：引用文献）", "某某大学", "body"},
                                   {"疑似单位信息", "某某大学", "body"},
                                   {"疑似单位信息（中，第三方：客户）", "杭州澜舟信息技术有限公司", "table"}}));
}

// One finding per thing and place: a link a field repeats in its own instruction, a web address in
// markdown, a text box's text that its host paragraph holds again (the drawing and its VML copy).
TEST_F(WordCheckerAnonymity, OneFindingPerThingAndPlace) {
  const std::string field = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">"
                            " INCLUDEPICTURE \"http://img.example.cn/a.jpg\" \\* MERGEFORMATINET </w:instrText></w:r>"
                            "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
  const std::string close = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  const std::string content = "<w:txbxContent>" + paragraph("项目负责人：邵振川") + paragraph("手机13812345678") +
                              "</w:txbxContent>";
  const std::string box = "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor>"
                          "<wp:docPr id=\"1\" name=\"文本框 1\"/><a:graphic><a:graphicData><wps:wsp><wps:txbx>" +
                          content +
                          "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
                          "<mc:Fallback><w:pict><v:rect><v:textbox>" +
                          content + "</v:textbox></v:rect></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
  DocxBuilder builder;
  builder.body("<w:p>" + field + field + field + close + close + close + "</w:p>" +
               paragraph("见[http://doc.example.cn/x](http://doc.example.cn/x)与**https://b.example.cn**") + "<w:p>" +
               box + "</w:p>");
  AnonymityChecker checker(builder.write(dir_ / "once.docx").string(),
                           {{"identity_risk_enabled", true}, {"sensitive_enabled", true}});
  const auto results = checker.check();
  std::vector<std::string> urls;
  for (const auto& finding : result_for(results, "sensitive_enabled:url")->structured_details)
    urls.push_back(finding.excerpt());
  EXPECT_EQ(urls, (std::vector<std::string>{"http://img.example.cn/a.jpg", "http://doc.example.cn/x",
                                            "https://b.example.cn"}));
  const auto& phones = result_for(results, "sensitive_enabled:phone")->structured_details;
  ASSERT_EQ(phones.size(), 1u);
  EXPECT_EQ(phones.front().anchor().kind(), "textbox");
  EXPECT_EQ(identity_spots(results), (std::vector<Spot>{{"疑似人员信息", "邵振川", "textbox"}}));
}

// The cells that head a row or a column hold words, never people: a header row of labels and
// column heads, and the first cell of a row of numbers. Under a person column a name still counts.
TEST_F(WordCheckerAnonymity, RowAndColumnHeadsAreNoPeople) {
  DocxBuilder builder;
  builder.body("<w:tbl>" + table_row({"序号", "项目", "大类", "小类", "描述"}) +
               table_row({"1", "界面设计", "设计", "首页", "启动动画"}) + "</w:tbl><w:tbl>" +
               table_row({"周数", "4", "7", "10"}) + table_row({"阶段", "开题", "中期", "结题"}) + "</w:tbl><w:tbl>" +
               table_row({"序号", "姓名", "职务"}) + table_row({"1", "邵振川", "组长"}) + "</w:tbl><w:tbl>" +
               table_row({"课程名称", "组成原理", "学 院", "计算机学院", "指导教师", "葛明远老师"}) + "</w:tbl>");
  AnonymityChecker checker(builder.write(dir_ / "heads.docx").string(), {{"identity_risk_enabled", true}});
  const auto results = checker.check();
  EXPECT_EQ(identity_spots(results),
            (std::vector<Spot>{{"疑似人员信息", "邵振川", "table"}, {"疑似人员信息", "葛明远", "table"}}));
}

// The names a label gave away are searched everywhere: the person's name also spaced apart and as
// surname + title, the company's short forms; each repeat "中" and naming what it repeats. An
// ordinary word that holds the name's characters, or a name that is a word itself, is none.
TEST_F(WordCheckerAnonymity, NamesFoundOnceAreFoundEverywhere) {
  DocxBuilder builder;
  builder.related("rIdH1", "header", "word/header1.xml",
                  std::string("<w:hdr ") + OOXML_NAMESPACES + ">" + paragraph("澜舟公司 版权所有") + "</w:hdr>");
  builder.body(paragraph("投标人：杭州澜舟信息技术有限公司") + paragraph("项目负责人：邵振川") +
               paragraph("会议纪要由邵振川整理，现场请邵工确认。") + paragraph("审定  邵  振  川") +
               paragraph("澜舟公司承诺按期交付，澜舟杭州公司负责售后。") + paragraph("杭州澜舟的服务团队") +
               paragraph("澜舟自主研发的平台") + paragraph("波澜舟楫") +
               "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/></w:sectPr>");
  AnonymityChecker checker(builder.write(dir_ / "repeats.docx").string(), {{"identity_risk_enabled", true}});
  const auto results = checker.check();
  using F = std::tuple<std::string, std::string, std::string>;
  std::vector<F> spots;
  for (const auto& finding : result_for(results, "identity_risk_enabled")->structured_details)
    spots.emplace_back(finding.anchor().kind() == "header" ? "header" : std::to_string(*finding.anchor().paragraph_index()),
                       finding.excerpt(), finding.actual());
  const std::string unit = "疑似单位信息（中，重复已发现的“杭州澜舟信息技术有限公司”）";
  const std::string person = "疑似人员信息（中，重复已发现的“邵振川”）";
  EXPECT_EQ(spots, (std::vector<F>{
                       {"1", "杭州澜舟信息技术有限公司", "疑似单位信息"},
                       {"2", "邵振川", "疑似人员信息"},
                       {"3", "邵振川", person},
                       {"3", "邵工", person},
                       {"4", "邵振川", person},
                       {"5", "澜舟公司", unit},
                       {"5", "澜舟杭州公司", unit},
                       {"6", "杭州澜舟", unit},
                       {"7", "澜舟", unit},
                       {"header", "澜舟公司", unit},
                   }));
}

TEST_F(WordCheckerAnonymity, AnUnreadableHeaderPartGivesOneHeaderFinding) {
  DocxBuilder builder;
  builder.related("rIdH1", "header", "word/header1.xml",
                  std::string("<w:hdr ") + OOXML_NAMESPACES + "><w:p><w:r><w:t>断开</w:t></w:r>");
  std::string body = paragraph("正文") +
                     "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/></w:sectPr>";
  builder.body(body);
  AnonymityChecker checker(builder.write(dir_ / "broken.docx").string(), json::Value::object());
  const auto results = checker.check();
  ASSERT_EQ(results.size(), 1u);
  const auto& result = results.front();
  EXPECT_EQ(result.rule_key, "readable_text_scan");
  EXPECT_EQ(result.item, "可读取文字扫描完整性");
  EXPECT_EQ(result.requirement, "扫描完整");
  EXPECT_EQ(result.status, "需人工确认");
  ASSERT_EQ(result.structured_details.size(), 1u);
  const auto& anchor = result.structured_details.front().anchor();
  EXPECT_EQ(anchor.kind(), "header");
  EXPECT_EQ(anchor.part_name(), "word/header1.xml");
  EXPECT_TRUE(anchor.common());
  EXPECT_FALSE(result.structured_details.front().actual().empty());
}

// Custom XML data as Word stores it (the data item, its property part and the item's
// relationships, a content control bound to it): what stands in the item is reported as in any
// other part, by the item's part, and the marked copy, with no place in the text for it, is still
// written.
TEST_F(WordCheckerAnonymity, CustomXmlDataIsReadLikeAnyOtherPart) {
  const std::string store = "{6C3A5E2B-1F4D-4C8A-9B7E-2D5F8A1C3E90}";
  const std::string item =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"
      "<bid xmlns=\"urn:tessaly-test:bid\"><company>杭州某某建设工程有限公司</company>"
      "<contact>项目负责人：王建国</contact><label>联系人</label><value>李明</value>"
      "<phone>0571-87654321</phone><mobile> 13812345678 </mobile><mail>wangjg@example.com</mail>"
      "<empty>  </empty></bid>";
  const std::string props =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><ds:datastoreItem ds:itemID=\"" + store +
      "\" xmlns:ds=\"http://schemas.openxmlformats.org/officeDocument/2006/customXml\"><ds:schemaRefs>"
      "<ds:schemaRef ds:uri=\"urn:tessaly-test:bid\"/></ds:schemaRefs></ds:datastoreItem>";
  // A document library's schema item: names and types, no data.
  const std::string schema =
      "<?xml version=\"1.0\"?><ct:contentTypeSchema xmlns:ct=\"http://schemas.microsoft.com/office/2006/metadata/contentType\">"
      "<xsd:documentation xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">联系电话13900000000</xsd:documentation>"
      "</ct:contentTypeSchema>";
  const std::string bound =
      "<w:sdt><w:sdtPr><w:dataBinding w:prefixMappings=\"xmlns:ns0='urn:tessaly-test:bid'\" "
      "w:xpath=\"/ns0:bid[1]/ns0:company[1]\" w:storeItemID=\"" + store + "\"/></w:sdtPr>"
      "<w:sdtContent><w:p><w:r><w:t>投标人</w:t></w:r></w:p></w:sdtContent></w:sdt>";
  DocxBuilder builder;
  builder.body(paragraph("技术方案") + bound)
      .part("customXml/item1.xml", item, "application/xml")
      .part("customXml/itemProps1.xml", props, "application/vnd.openxmlformats-officedocument.customXmlProperties+xml")
      .relationship("customXml/item1.xml", "rId1",
                    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXmlProps",
                    "itemProps1.xml")
      .relationship("word/document.xml", "rIdC1",
                    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml",
                    "../customXml/item1.xml")
      .part("customXml/item2.xml", schema, "application/xml");
  const std::string path = builder.write(dir_ / "custom.docx").string();
  const std::string before = testing::read_file(path);
  AnonymityChecker checker(path, {{"sensitive_enabled", true}, {"identity_risk_enabled", true}});
  const auto results = checker.check();

  // (result, excerpt) of every finding, all on the item's part.
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& result : results) {
    for (const auto& finding : result.structured_details) {
      seen.emplace_back(result.rule_key, finding.excerpt());
      EXPECT_EQ(finding.anchor().kind(), "property") << finding.excerpt();
      EXPECT_EQ(finding.anchor().part_name(), "customXml/item1.xml") << finding.excerpt();
      EXPECT_FALSE(finding.anchor().paragraph_index().has_value());
    }
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"sensitive_enabled:phone", "13812345678"},
      {"sensitive_enabled:telephone", "0571-87654321"},
      {"sensitive_enabled:email", "wangjg@example.com"},
      {"identity_risk_enabled", "杭州某某建设工程有限公司"},
      {"identity_risk_enabled", "王建国"},
      {"identity_risk_enabled", "李明"},  // its label stands in the element before
  };
  EXPECT_EQ(seen, expected);
  // The two body paragraphs (one in the bound control) and the item's seven elements with text.
  EXPECT_EQ(result_for(results, "sensitive_enabled:phone")->checked_count, 9);
  EXPECT_EQ(result_for(results, "readable_text_scan"), nullptr);

  namespace marker = word_issue_marker;
  const auto copy = marker::export_rule_issue_copy(path, results, dir_ / "custom_marked.docx");
  EXPECT_EQ(copy.comment_count, 0);
  EXPECT_EQ(copy.skipped_comment_count, static_cast<long long>(expected.size()));
  zip_archive::ZipReader written(copy.path);
  EXPECT_EQ(written.read("customXml/item1.xml"), item);
  EXPECT_EQ(testing::read_file(path), before);
}

// A data item that does not parse leaves the scan incomplete, said as for any part (a DOCTYPE
// there the gate refuses before the check starts); the other items are still read.
TEST_F(WordCheckerAnonymity, AnUnreadableCustomXmlItemIsAScanWarning) {
  DocxBuilder builder;
  builder.body(paragraph("正文"))
      .part("customXml/item1.xml", "<data><phone>13812345678</phone>", "application/xml")
      .part("customXml/item2.xml", "<data><mail>wangjg@example.com</mail></data>", "application/xml");
  AnonymityChecker checker(builder.write(dir_ / "broken_custom.docx").string(), {{"sensitive_enabled", true}});
  const auto results = checker.check();
  EXPECT_TRUE(result_for(results, "sensitive_enabled:phone")->structured_details.empty());
  ASSERT_EQ(result_for(results, "sensitive_enabled:email")->structured_details.size(), 1u);
  const auto* scan = result_for(results, "readable_text_scan");
  ASSERT_NE(scan, nullptr);
  ASSERT_EQ(scan->structured_details.size(), 1u);
  const auto& warning = scan->structured_details.front();
  EXPECT_EQ(warning.anchor().part_name(), "customXml/item1.xml");
  EXPECT_TRUE(warning.actual().starts_with("内容解析失败：")) << warning.actual();
  EXPECT_FALSE(text::contains(warning.actual(), "13812345678"));
  EXPECT_EQ(scan->status, "需人工确认");
}

TEST_F(WordCheckerAnonymity, TheEngineDoesNotStartWithoutItsPlaceNames) {
  const std::string path = document({"正文"});
  place_names::use_place_name_data_file(dir_ / "missing.json");
  EXPECT_THROW(AnonymityChecker(path, json::Value::object()), errors::OSError);
  testing::write_file(dir_ / "version2.json", R"({"schema_version": 2, "records": []})");
  place_names::use_place_name_data_file(dir_ / "version2.json");
  try {
    AnonymityChecker checker(path, json::Value::object());
    ADD_FAILURE() << "built";
  } catch (const errors::ValueError& error) {
    EXPECT_STREQ(error.what(), "不支持的行政区划地名库格式。");
  }
  // Once the file is sound, the next engine loads it.
  SetUp();
  EXPECT_NO_THROW(AnonymityChecker(path, json::Value::object()));
}

}  // namespace
}  // namespace tessaly::word_checker
