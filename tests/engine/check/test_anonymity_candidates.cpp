// Identity and project candidates found in plain text, and the current-project test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/check/anonymity_candidates.h"

namespace tessaly::anonymity_candidates {

// Found by argument-dependent lookup for readable failure messages.
void PrintTo(const Candidate::Fields& f, std::ostream* os) {
  *os << f.kind << "|" << f.value << "|" << f.confidence << "|" << f.start << "-" << f.end;
}

namespace {

struct CandidateCase {
  std::string text;
  std::vector<Candidate::Fields> expected;
};

std::vector<Candidate::Fields> fields_of(const std::vector<Candidate>& candidates) {
  std::vector<Candidate::Fields> out;
  for (const auto& candidate : candidates) out.push_back(candidate.fields());
  return out;
}

TEST(AnonymityCandidates, IdentityCandidatesFromCompanySuffixesLabelsAndRoles) {
  const std::vector<CandidateCase> cases = {
      // The company match and the label match coincide: one candidate, the company's offsets.
      {"投标人：某某路桥有限公司，地址", {{"单位", "某某路桥有限公司", "高", 4, 12}}},
      // The company pattern takes every ideograph in front of the suffix.
      {"我公司与某某建设集团有限公司签订合同", {{"单位", "我公司与某某建设集团有限公司", "高", 0, 14}}},
      // A label with a blank and an ASCII colon; the value runs up to the full stop.
      {"施工单位 : 某某局。", {{"单位", "某某局", "高", 7, 10}}},
      {"项目经理：张三负责", {{"人员", "张三负责", "高", 5, 9}}},
      {"李四（技术负责人）", {{"人员", "李四", "高", 0, 2}}},
      // The bracketed roles do not include 委托代理人.
      {"王五（委托代理人）", {}},
      // One person under two roles is one candidate.
      {"联系人：赵六，赵六（负责人）", {{"人员", "赵六", "高", 4, 6}}},
      {"", {}},
      {"本公司承诺按期完工。", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_identity_candidates(c.text)), c.expected);
  }
}

TEST(AnonymityCandidates, ProjectCandidatesFromLabelsAndProjectWording) {
  const std::vector<CandidateCase> cases = {
      // The leading 本工程为 is cleaned away; the offsets still cover it.
      {"本工程为某某市道路改造工程第二标段施工", {{"工程或标段", "某某市道路改造工程第二标段", "中", 0, 17}}},
      {"本工程位于山区", {}},
      // Found by its label first, so the wording match adds nothing.
      {"项目名称：某某大桥工程；", {{"工程或标段", "某某大桥工程", "高", 5, 11}}},
      // A comma does not end a labelled project.
      {"工程名称：甲乙，丙丁工程。", {{"工程或标段", "甲乙，丙丁工程", "高", 5, 12}, {"工程或标段", "丙丁工程", "中", 8, 12}}},
      // The shortest run in front of 项目, its reference prefix cleaned away; 本项目 alone is never a
      // candidate.
      {"参考某某厂房项目要求", {{"工程或标段", "某某厂房项目", "中", 0, 8}}},
      {"本项目", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_project_candidates(c.text)), c.expected);
  }
}

TEST(AnonymityCandidates, SameProjectComparesStemsAndSections) {
  struct Case {
    std::string candidate, project, section;
    bool same;
  };
  const std::vector<Case> cases = {
      {"某某市道路改造工程第二标段", "某某市道路改造工程", "第一标段", false},
      {"某某市道路改造工程第二标段", "某某市道路改造工程", "", true},
      {"某某市道路改造工程第二标段", "某某市道路改造工程", "第二标段", true},
      // Without a section name the project name's own section is expected.
      {"某某市道路改造工程第二标段", "某某市道路改造工程第一标段", "", false},
      {"某某市道路改造工程", "某某市道路改造工程第一标段", "", true},
      // White space and edge marks do not matter.
      {" 某某大桥 工程；", "某某大桥工程", "", true},
      {"另一大桥工程", "某某大桥工程", "", false},
      {"某某大桥工程", "", "", false},
      {"", "某某大桥工程", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.candidate + " / " + c.project + " / " + c.section);
    EXPECT_EQ(is_same_project_candidate(c.candidate, c.project, c.section), c.same);
  }
}

}  // namespace
}  // namespace tessaly::anonymity_candidates
