// Person names read with the person-name model derived from jieba's dictionary: the model's
// verdicts, the shapes of text that show a name (labels, roles, titles, numbers, lists, cover
// lines) and the values a person label holds. Every name here is invented.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/check/person_name_model.h"
#include "engine/check/person_names.h"
#include "support/candidate_printing.h"


namespace tessaly::person_names {
namespace {

using anonymity_candidates::Candidate;
using person_name_model::NameVerdict;

std::vector<Candidate::Fields> fields_of(const std::vector<Candidate>& candidates) {
  std::vector<Candidate::Fields> out;
  for (const auto& candidate : candidates) out.push_back(candidate.fields());
  return out;
}

TEST(PersonNameModel, TheInstalledModelTellsNamesFromWords) {
  const auto& model = person_name_model::installed_model();
  struct Case {
    const char* text;
    NameVerdict verdict;
  };
  const Case cases[] = {
      {"王小明", NameVerdict::strong}, {"陈建国", NameVerdict::strong}, {"刘芳", NameVerdict::strong},
      // A frequent verb before the last character is a title word (承诺书), a noun a name (王国华).
      {"承诺书", NameVerdict::likely}, {"王国华", NameVerdict::strong},
      {"欧阳明华", NameVerdict::strong},  // a two-character surname
      {"李 明", NameVerdict::strong},     // blanks inside are ignored
      // Ordinary words, also those whose first character is a surname.
      {"全过程", NameVerdict::word}, {"权限", NameVerdict::word}, {"说明", NameVerdict::word},
      {"学号", NameVerdict::word}, {"姓名", NameVerdict::word}, {"电话", NameVerdict::word},
      // No surname, not ideographs, too long or too short.
      {"是甲方在", NameVerdict::unknown}, {"Alvin", NameVerdict::unknown}, {"王", NameVerdict::unknown},
      {"王小明明明", NameVerdict::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(model.judge(std::string_view(c.text)), c.verdict);
  }
  EXPECT_GT(model.word_frequency(U"过程"), 1000);
  EXPECT_EQ(model.surname_length(U"欧阳明华"), 2u);
  EXPECT_EQ(model.surname_length(U"是甲方"), 0u);
}

TEST(PersonNameModel, ParsesItsLinesAndSkipsOthers) {
  const auto model = person_name_model::PersonNameModel::parse(
      "# comment\nS\t林\t50\nC\t欧阳\t20\nG\t川\t30\nG\t海\t30\nW\t海川\t12\tn\nW\t说明\t900\nN\t林海\t150\n"
      "X\tbad\nS\t太长\t9\n");
  EXPECT_EQ(model.surname_count(U"林"), 50);
  EXPECT_EQ(model.surname_count(U"太"), 0);
  EXPECT_EQ(model.given_count(U'川'), 30);
  EXPECT_EQ(model.word_frequency(U"海川"), 12);
  // Nouns carry their mark; verbs and unknown words none.
  EXPECT_TRUE(model.is_noun(U"海川"));
  EXPECT_FALSE(model.is_noun(U"说明"));
  EXPECT_FALSE(model.is_noun(U"川海"));
  EXPECT_EQ(model.judge(std::u32string_view(U"林川")), NameVerdict::strong);
  // A frequent word tagged as a name reads as a name, but no common one.
  EXPECT_EQ(model.judge(std::u32string_view(U"林海")), NameVerdict::likely);
  EXPECT_EQ(model.judge(std::u32string_view(U"欧阳海川")), NameVerdict::strong);
  EXPECT_TRUE(person_name_model::PersonNameModel::parse("").empty());
}

struct Case {
  std::string text;
  std::vector<Candidate::Fields> expected;
};

TEST(PersonNames, NamesBehindPersonLabels) {
  const std::vector<Case> cases = {
      {"姓名：王小明", {{"人员", "王小明", "高", 3, 6}}},
      // Labels outside any list, spaced apart, without a colon, followed by blanks or a tab.
      {"产品经理：赵志强", {{"人员", "赵志强", "高", 5, 8}}},
      {"学 生 姓 名  陈建国", {{"人员", "陈建国", "高", 9, 12}}},
      {"姓       名 ： 刘小平", {{"人员", "刘小平", "高", 12, 15}}},
      {"作者\t周亮", {{"人员", "周亮", "高", 3, 5}}},
      {"导师姓名：孙伟  职称：教授", {{"人员", "孙伟", "高", 5, 7}}},
      // A role glued to a common name.
      {"作业负责人王海涛、安全员李红已到现场", {{"人员", "王海涛", "中", 5, 8}, {"人员", "李红", "中", 12, 14}}},
      // A role glued to a name before a function word or a comma; none inside a word.
      {"技术员李建华已到现场", {{"人员", "李建华", "中", 3, 6}}},
      // A third character that few names hold, with a function word behind it.
      {"技术员孙明晗已到现场", {{"人员", "孙明晗", "中", 3, 6}}},
      {"联合创始人，周亮，市场顾问", {{"人员", "周亮", "中", 6, 8}}},
      {"开发人员和方法的原因", {}},
      // A word across the label's end, a given part that is a frequent verb or adverb.
      // A signing note glued to the label, or behind its colon; a form's blank line around the name.
      {"投标人代表签字：张伟", {{"人员", "张伟", "高", 8, 10}}},
      {"法定代表人或其委托代理人：（签字）张伟", {{"人员", "张伟", "高", 17, 19}}},
      {"乙方代表（签字）：____张伟____", {{"人员", "张伟", "高", 13, 15}}},
      {"请签字：", {}},
      // A person label joined to another label: the value opens with the name.
      {"联系人及电话：张伟 13812345678", {{"人员", "张伟", "高", 7, 9}}},
      {"姓名/电话：王强 13800000000", {{"人员", "王强", "高", 6, 8}}},
      {"单位及电话：某某公司", {}},
      {"仲裁费及律师费等）全部由乙方承担", {}},
      {"8.3.2替换人员须提前3天入场熟悉工作", {}},
      {"某某师范学院", {}},
      {"会员卡推广", {}},
      // The name ends where a word begins behind it.
      {"项目经理：张伟负责协调", {{"人员", "张伟", "高", 5, 7}}},
      // A list behind the label, by blanks or "、"; names glued to numbers.
      {"组员： 林海涛 沈立新 赵一鸣", {{"人员", "林海涛", "高", 4, 7}, {"人员", "沈立新", "高", 8, 11},
                                     {"人员", "赵一鸣", "高", 12, 15}}},
      {"组长：陈凯文2021001234", {{"人员", "陈凯文", "高", 3, 6}}},
      // No name behind the label: ordinary words, spaced labels, no surname.
      {"现场负责人：是甲方在现场的代表", {}},
      {"技术负责人：全过程", {}},
      {"姓  名：", {}},
      {"负责人：说明", {}},
      {"项目总体由张伟负责，现场由王建国负责", {{"人员", "张伟", "中", 5, 7}, {"人员", "王建国", "中", 13, 16}}},
      {"由项目部负责协调", {}},
      {"由于负责人不在", {}},
      {"本人承诺以上内容属实", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_person_candidates(c.text)), c.expected);
  }
}

TEST(PersonNames, NamesByTheirRoleTitleNumberListOrLine) {
  const std::vector<Case> cases = {
      {"李建华（技术负责人）", {{"人员", "李建华", "高", 0, 3}}},
      // Titles behind a common name; the role word before it is no part of the name.
      {"感谢我的指导老师陈建国老师的帮助", {{"人员", "陈建国", "中", 8, 11}}},
      {"王海涛教授", {{"人员", "王海涛", "中", 0, 3}}},
      {"感谢好朋友刘芳同学", {{"人员", "刘芳", "中", 5, 7}}},
      // The name would cut a word before it ("感谢"), or the title one behind it.
      {"也非常感谢张老师", {}},
      {"通知公司开发经理", {}},
      {"联系刘芳女士。", {{"人员", "刘芳", "中", 2, 4}}},
      {"请王明工，", {}},  // a name the model does not take for a common one
      {"施工总结", {}},
      // Glued to a student number, letters before the digits allowed.
      {"张伟2021123456", {{"人员", "张伟", "中", 0, 2}}},
      {"赵一鸣AB20210001", {{"人员", "赵一鸣", "中", 0, 3}}},
      // A list of names; one item that is no name is tolerated, two are not.
      {"人员配置：周亮，孙伟，刘芳，赵志强", {{"人员", "周亮", "中", 5, 7}, {"人员", "孙伟", "中", 8, 10},
                                          {"人员", "刘芳", "中", 11, 13}, {"人员", "赵志强", "中", 14, 17}}},
      {"周亮、孙伟、刘芳、以上", {{"人员", "周亮", "中", 0, 2}, {"人员", "孙伟", "中", 3, 5}, {"人员", "刘芳", "中", 6, 8}}},
      // A rare name with a known surname among common ones.
      {"周亮，孙伟，高旻晟", {{"人员", "周亮", "中", 0, 2}, {"人员", "孙伟", "中", 3, 5}, {"人员", "高旻晟", "中", 6, 9}}},
      {"北京、上海、广州", {}},
      // A paragraph that is a name alone, a unit and a name on a cover line.
      {"王小明", {{"人员", "王小明", "中", 0, 3}}},
      {"计算机科学学院  陈建国", {{"人员", "陈建国", "中", 9, 12}}},
      {"概述", {}},
      {"全过程", {}},
      // A title whose first two characters are a frequent verb is no name; a noun there is.
      {"承诺书", {}},
      {"申请表", {}},
      {"王国华", {{"人员", "王国华", "中", 0, 3}}},
      // The writer's own name: behind "我叫", "我的名字是", or closing a "我是" sentence.
      {"我是来自客服中心京东旗舰店组的刘晓敏。19年5月", {{"人员", "刘晓敏", "中", 15, 18}}},
      {"大家好，我叫王小明，来自江南", {{"人员", "王小明", "中", 6, 9}}},
      {"我的名字是李红", {{"人员", "李红", "中", 5, 7}}},
      {"我是赵志强，", {{"人员", "赵志强", "中", 2, 5}}},
      {"我是负责本项目的技术人员。", {}},
      {"我们是来自江南的团队。", {}},
      {"我是他的朋友。", {}},
      {"我叫你来一下", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_person_candidates(c.text)), c.expected);
  }
}

TEST(PersonNames, SignOffRowsAndLines) {
  const std::vector<Case> cases = {
      {"编制：张伟  审核：李明  批准：王强",
       {{"人员", "张伟", "高", 3, 5}, {"人员", "李明", "高", 10, 12}, {"人员", "王强", "高", 17, 19}}},
      // A line of roles needs no colons; a full-width blank parts them as well.
      {"编制 张伟  审核 李明", {{"人员", "张伟", "高", 3, 5}, {"人员", "李明", "高", 10, 12}}},
      {"校对：王强　审定：刘芳", {{"人员", "王强", "高", 3, 5}, {"人员", "刘芳", "高", 9, 11}}},
      // A role whose last character ends no person label ("制表"), a date behind the name.
      {"制表：赵志强  日期：2024年5月", {{"人员", "赵志强", "高", 3, 6}}},
      // A signing note between a person label and its colon.
      {"项目负责人（签字）：陈建国", {{"人员", "陈建国", "高", 10, 13}}},
      // Roles spaced apart to the width of a label.
      {"编 制：张伟  审  核：李明", {{"人员", "张伟", "高", 4, 6}, {"人员", "李明", "高", 13, 15}}},
      // Roles parted by tab stops, whose tabs the scan leaves out.
      {"编制：张伟审核：李明批准：王强",
       {{"人员", "张伟", "高", 3, 5}, {"人员", "李明", "高", 8, 10}, {"人员", "王强", "高", 13, 15}}},
      {"技术负责人（签字盖章）：刘小平 日期：", {{"人员", "刘小平", "高", 12, 15}}},
      // A role alone without a colon, a role inside a word, a role before words, dates and blanks.
      {"编制 张伟", {}},
      {"进行审核：张伟", {}},
      {"设计：采用分层结构", {}},
      {"记录：会议记录如下", {}},
      {"审核：通过", {}},
      {"审核：  年  月  日", {}},
      {"项目负责人（签字）：", {}},
      {"编制：审核：批准：", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_person_candidates(c.text)), c.expected);
  }
}

TEST(PersonNames, NamesOfListsAndLines) {
  const std::vector<Case> cases = {
      // A list item of a name and a role, by its number, a bullet or none.
      {"1. 张伟 项目经理", {{"人员", "张伟", "中", 3, 5}}},
      {"2、李明  技术负责人", {{"人员", "李明", "中", 2, 4}}},
      {"（3）王强，高级工程师", {{"人员", "王强", "中", 3, 5}}},
      {"4 赵志强 安全员", {{"人员", "赵志强", "中", 2, 5}}},
      {"赵志强 高级工程师 负责现场协调", {{"人员", "赵志强", "中", 0, 3}}},
      {"5.刘芳项目经理", {{"人员", "刘芳", "中", 2, 4}}},
      {"6.王强化管理", {}},
      // A numbered sentence whose words end like a role.
      {"（1）公文有法定的作者；", {}},
      {"6.双方应依法保护举报人员，不得打击报复。", {}},
      {"① 阿卜杜·热合曼 技术员", {{"人员", "阿卜杜·热合曼", "中", 2, 9}}},
      // A role, a word, a place or a filler before the role is no name.
      {"1. 安全员 持证上岗", {}},
      {"1. 其中 项目经理", {}},
      {"2. 北京 项目经理", {}},
      {"3. 小计 项目经理", {}},
      // A bracketed role inside a list of names, with a label before it or none.
      {"张伟（组长）、李明、王强",
       {{"人员", "张伟", "高", 0, 2}, {"人员", "李明", "中", 7, 9}, {"人员", "王强", "中", 10, 12}}},
      {"组员：张伟（组长）、李明、王强",
       {{"人员", "张伟", "高", 3, 5}, {"人员", "李明", "高", 10, 12}, {"人员", "王强", "高", 13, 15}}},
      // A name glued to the next label of its line; a label behind a label is no name.
      {"负责人：张伟联系电话：13800000000", {{"人员", "张伟", "高", 4, 6}}},
      {"负责人：欧阳明华电话：13800000000", {{"人员", "欧阳明华", "高", 4, 8}}},
      {"联系人：李明职务：工程师", {{"人员", "李明", "高", 4, 6}}},
      {"负责人：联系电话：", {}},
      {"负责人：联系人：", {}},
      {"投标人：北京智创科技有限公司法定代表人：张总", {{"人员", "张总", "高", 20, 22}}},
      // Names padded to the width of three, or joined by a middle dot, behind a label.
      {"姓名：张  伟", {{"人员", "张伟", "高", 3, 7}}},
      {"姓名：李　明", {{"人员", "李明", "高", 3, 6}}},
      {"姓名：阿卜杜·热合曼", {{"人员", "阿卜杜·热合曼", "中", 3, 10}}},
      {"海通·跨境财税", {}},
      {"高新区", {}},
      {"列夫·托尔斯泰说过", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_person_candidates(c.text)), c.expected);
  }
}

TEST(PersonNames, NamesInSentencesOfRolesListsAndBiographies) {
  const std::vector<Case> cases = {
      // A sentence that gives a person a role, the name before the verb or behind "为".
      {"由张伟担任项目经理，王建国担任技术负责人。", {{"人员", "张伟", "中", 1, 3}, {"人员", "王建国", "中", 10, 13}}},
      {"赵志强任项目经理，负责全面工作。", {{"人员", "赵志强", "中", 0, 3}}},
      {"本项目拟派陈建国为项目经理。", {{"人员", "陈建国", "中", 5, 8}}},
      {"本项目负责人为刘芳，具有十年经验。", {{"人员", "刘芳", "中", 7, 9}}},
      {"技术负责人孙伟同志", {{"人员", "孙伟", "中", 5, 7}}},
      // A verb inside a word, a count before the role, a function word at the name's edge.
      {"项目经理将任务下发给执行人", {}},
      {"项目的任务提出者", {}},
      {"第一是作为一个客服人员所必须拥有的", {}},
      {"如何成功地为创业者服务", {}},
      {"选派经验丰富的人员为项目经理", {}},
      {"他曾担任项目经理", {}},
      // A power or a post handed to a person, and the writer's own name behind 本人.
      {"兹授权李娜为我方代理人", {{"人员", "李娜", "中", 3, 5}}},
      {"我公司授权王强（职务：销售经理）为全权代表", {{"人员", "王强", "中", 5, 7}}},
      {"委派赵志强担任项目经理", {{"人员", "赵志强", "中", 2, 5}}},
      {"本人张伟（身份证号：110105199001011234）系", {{"人员", "张伟", "中", 2, 4}}},
      {"本人承诺以上内容属实", {}},
      {"授权委托书", {}},
      {"委托单位为甲方", {}},
      // A list of names inside a sentence; a reference list's authors are no such sentence.
      {"项目团队由张伟、刘芳、王强、赵敏组成。",
       {{"人员", "张伟", "中", 5, 7}, {"人员", "刘芳", "中", 8, 10}, {"人员", "王强", "中", 11, 13}, {"人员", "赵敏", "中", 14, 16}}},
      {"[4] 张晔，孙光光，徐洪云，庞婷，曲潇洋. 国外科技网站反爬虫研究", {}},
      {"[6]《弹幕视频网站的观看体验》张雪、何朝杰、彭韧。", {}},
      // A short biography: a name, a comma and the person's sex.
      {"张伟，男，1985年生，高级工程师", {{"人员", "张伟", "中", 0, 2}}},
      {"2. 刘芳，女，硕士", {{"人员", "刘芳", "中", 3, 5}}},
      {"男女比例为1:1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_person_candidates(c.text)), c.expected);
  }
}

TEST(PersonNames, ValuesOfAPersonLabel) {
  const std::vector<Case> cases = {
      {"王小明", {{"人员", "王小明", "高", 0, 3}}},
      {"  李 明  ", {{"人员", "李明", "高", 2, 5}}},
      {"钱**", {{"人员", "钱**", "高", 0, 3}}},
      {"周亮，孙伟、刘芳 赵志强",
       {{"人员", "周亮", "高", 0, 2},
        {"人员", "孙伟", "高", 3, 5},
        {"人员", "刘芳", "高", 6, 8},
        {"人员", "赵志强", "高", 9, 12}}},
      {"陈建国（组长）", {{"人员", "陈建国", "高", 0, 3}}},
      {"张伟2021123456", {{"人员", "张伟", "高", 0, 2}}},
      // A name the model does not know, with a known surname, stands alone: "中".
      {"高旻晟", {{"人员", "高旻晟", "中", 0, 3}}},
      // A name whose surname the model does not know, among two others; a name in Latin letters.
      {"周亮，孙伟，淡鑫源",
       {{"人员", "周亮", "高", 0, 2}, {"人员", "孙伟", "高", 3, 5}, {"人员", "淡鑫源", "中", 6, 9}}},
      {"Jiang Yi-fan", {{"人员", "Jiang Yi-fan", "中", 0, 12}}},
      // Names padded apart or joined by a middle dot.
      {"张  伟", {{"人员", "张伟", "高", 0, 4}}},
      {"邵  振  川", {{"人员", "邵振川", "高", 0, 7}}},
      {"阿卜杜·热合曼、李明", {{"人员", "阿卜杜·热合曼", "中", 0, 7}, {"人员", "李明", "高", 8, 10}}},
      // A district, a role, a filler and a brand with its trade name nobody.
      {"高新区", {}},
      {"项目经理", {}},
      {"小计", {}},
      {"海通·跨境财税", {}},
      // Words, labels, placeholders and sentences name nobody.
      {"淡鑫源", {}},
      {"承诺人（签字）", {}},
      {" 年 月 日", {}},
      {"全过程", {}},
      {"技术负责人", {}},
      {"由项目经理统一协调", {}},
      {"说明", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(person_values(c.text)), c.expected);
  }
}

// Ordinary words, a form's blanks and stand-ins are never people, whatever label they are glued to
// or cell they fill; names in the same shapes still are.
TEST(PersonNames, WordsAndStandInsAreNoPeople) {
  const std::vector<Case> cases = {
      // A word the dictionary also knows as a name, glued to a person label.
      {"第三部分  投标人须知", {}},
      {"重点审查招标文件投标人须知中无效投标条款", {}},
      {"技术开发人员齐全。", {}},
      // A given part that is a function word.
      {"投标人须在投标文件中逐项应答", {}},
      // A quality or a count made of a word and its suffix.
      {"易用性", {}},
      {"纪律性", {}},
      // Stand-ins of samples and forms.
      {"联系人：张三", {}},
      {"经办人：李四、王五", {}},
      {"年月", {}},
      // The same shapes with names.
      {"技术负责人：邵振川", {{"人员", "邵振川", "高", 6, 9}}},
      {"项目经理邵振川已到现场", {{"人员", "邵振川", "中", 4, 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_person_candidates(c.text)), c.expected);
  }
  EXPECT_TRUE(person_values("年月").empty());
  EXPECT_TRUE(person_values("张三").empty());
}

TEST(PersonNames, PersonLabelsAtTheEndOfAText) {
  for (const char* text : {"学生姓名：", "作者", "指 导 教 师：", "声明 作者：", "项目负责人/成员",
                           "联系人:", "Author :", "编制：", "审核人（签字）：", "项目负责人（签字）："}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(ends_with_person_label(text));
  }
  for (const char* text :
       {"特长", "本人", "职务：", "学号：", "以下为说明", "现场负责人：是甲方在现场的代表", "", "审核", "进行审核："}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ends_with_person_label(text));
  }
}

}  // namespace
}  // namespace tessaly::person_names
