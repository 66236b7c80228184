// Identity and project candidates found in plain text, and the current-project test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/check/anonymity_candidates.h"
#include "support/candidate_printing.h"

namespace tessaly::anonymity_candidates {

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
      // The name starts behind the words in front of it.
      {"我公司与某某建设集团有限公司签订合同", {{"单位", "某某建设集团有限公司", "高", 4, 14}}},
      // A label with a blank and an ASCII colon; the value runs up to the full stop.
      {"施工单位 : 某某局。", {{"单位", "某某局", "高", 7, 10}}},
      // The name ends where the model sees a word begin.
      {"项目经理：张峰负责", {{"人员", "张峰", "高", 5, 7}}},
      {"李涛（技术负责人）", {{"人员", "李涛", "高", 0, 2}}},
      // Any person label in brackets is a role.
      {"王刚（委托代理人）", {{"人员", "王刚", "高", 0, 2}}},
      // One person under two roles is one candidate.
      {"联系人：赵明，赵明（负责人）", {{"人员", "赵明", "高", 4, 6}}},
      {"", {}},
      {"本公司承诺按期完工。", {}},
      // A form's or a sample's stand-ins name nobody.
      {"投标人：XX有限公司", {}},
      {"甲方：×××公司，乙方：ＸＸ集团有限公司", {}},
      {"联系人：张三", {}},
      {"经办人：李四、王五", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_identity_candidates(c.text)), c.expected);
  }
}

// A unit's name starts behind the verb, date, count or bracket in front of it, and a verb or a
// label's bracket is no name.
TEST(AnonymityCandidates, UnitsStartWhereTheirNameStarts) {
  const std::vector<CandidateCase> cases = {
      {"授权代表参加某某科技创新研究院的采购活动", {{"单位", "某某科技创新研究院", "高", 6, 15}}},
      {"流程再造势必会吸引包括某某商用飞机有限公司", {{"单位", "某某商用飞机有限公司", "高", 11, 21}}},
      {"2008年5月某某商用飞机有限责任公司成立", {{"单位", "某某商用飞机有限责任公司", "高", 7, 19}}},
      {"申请人或某某大学", {{"单位", "某某大学", "高", 4, 8}}},
      // Two companies one after the other are two.
      {"甲方某某科技有限公司某某建设有限公司", {{"单位", "某某科技有限公司", "高", 2, 10}, {"单位", "某某建设有限公司", "高", 10, 18}}},
      {"选择研究中心和研究者", {}},
      {"成果应及时交给学部（学院）收存", {}},
      {"至少打印3份交学院安排开题", {}},
      {"项目组成员都来自软件学院", {}},
      // A name that opens with a verb of its own kind keeps it.
      {"北方交通大学(统招本科)", {{"单位", "北方交通大学", "高", 0, 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_identity_candidates(c.text)), c.expected);
  }
  // A list's next line under a heading that ends with 地点 is no address.
  EXPECT_TRUE(extract_candidates_after_label("七、开标时间、地点", "（一）开标时间：2023年 月 日 时 分（北京时间）。").empty());
  EXPECT_FALSE(extract_candidates_after_label("地址：", "杭州市西湖区文三路100号").empty());
}

TEST(AnonymityCandidates, UniversitiesAndInstitutesAreUnits) {
  const std::vector<CandidateCase> cases = {
      {"毕业于某某理工大学，", {{"单位", "某某理工大学", "高", 3, 9}}},
      {"某某大学与某某师范学院合作", {{"单位", "某某大学", "高", 0, 4}, {"单位", "某某师范学院", "高", 5, 11}}},
      {"由某某电力设计研究院编制", {{"单位", "某某电力设计研究院", "高", 1, 10}}},
      {"某某省电科院试验", {{"单位", "某某省电科院", "高", 0, 6}}},
      // Words that lead up to the name are not part of it.
      {"感谢某某大学", {{"单位", "某某大学", "高", 2, 6}}},
      // A unit named by its kind alone names nobody.
      {"本学院承担", {}},
      {"该研究院负责", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_identity_candidates(c.text)), c.expected);
  }
}

TEST(AnonymityCandidates, OrganisationNamesInTheirShapesAndSpans) {
  const std::vector<CandidateCase> cases = {
      // English names with their legal or institutional suffix.
      {"由 Example Software Co., Ltd. 提供", {{"单位", "Example Software Co., Ltd.", "高", 2, 28}}},
      {"Sample Data Inc. and Other Things", {{"单位", "Sample Data Inc.", "高", 0, 16}}},
      {"毕业于University of Somewhere。", {{"单位", "University of Somewhere", "高", 3, 26}}},
      // Japanese companies, with the suffix behind or before the name.
      {"与某某電機株式会社合作", {{"单位", "某某電機株式会社", "高", 1, 9}}},
      {"株式会社サンプル", {{"单位", "株式会社サンプル", "高", 0, 8}}},
      // A bare company or group suffix only behind a label; a branch behind its company.
      {"乙方为某某智能软件公司。", {}},
      {"开发者：某某智能软件公司", {{"单位", "某某智能软件公司", "高", 4, 12}}},
      {"负责公司日常管理", {}},
      {"某某监理有限公司宜昌 分公司", {{"单位", "某某监理有限公司宜昌分公司", "高", 0, 14}}},
      // Spaced characters of a cover line.
      {"某 某 大 学", {{"单位", "某某大学", "高", 0, 7}}},
      // A label or a list number glued in front is not part of the name.
      {"项目人员某某理工大学", {{"单位", "某某理工大学", "高", 4, 10}}},
      {"11河南某某有限公司", {{"单位", "河南某某有限公司", "高", 2, 10}}},
      {"2019.09-2023.06某某科技有限公司", {{"单位", "某某科技有限公司", "高", 15, 23}}},
      // What a closing bracket ends, and "系" before a place, lead up to the name ("系统" stays).
      {"张伟（身份证号：110105199001011234）系河南某某科技有限公司的法定代表人",
       {{"单位", "河南某某科技有限公司", "高", 28, 38}, {"身份证号", "110105199001011234", "高", 8, 26}}},
      {"ABC系河南某某科技有限公司", {{"单位", "河南某某科技有限公司", "高", 4, 14}}},
      {"河南某某系统集成有限公司", {{"单位", "河南某某系统集成有限公司", "高", 0, 12}}},
      // The name of a kind or a qualifier alone, and a student, is no unit.
      {"感谢大学四年的老师", {}},
      {"搭建大学生创新平台", {}},
      {"批评大学英语考试舞弊，清理大学校园周边，满足学院名称校正", {}},
      {"国内大学和二级学院", {}},
      {"技术研究院与信息学院", {}},
      {"成立一家科技公司", {}},
      {"经教学院长签名", {}},
      {"毕业设计记录册由学院保存", {}},
      {"综合性大学出版社", {}},
      // A party's label and a value that ends like a unit.
      {"甲方：某某省人力资源和社会保障厅", {{"单位", "某某省人力资源和社会保障厅", "高", 3, 16}}},
      {"乙方：应按约定履行", {}},
      {"School:  ABCU,Somecity", {{"单位", "ABCU", "高", 9, 13}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_identity_candidates(c.text)), c.expected);
  }
  EXPECT_EQ(fields_of(extract_candidates_after_label("乙方：", "某某智能软件公司")),
            (std::vector<Candidate::Fields>{{"单位", "某某智能软件公司", "高", 0, 8}}));
}

TEST(AnonymityCandidates, FirmsByTheirTradeNameAndTrade) {
  const std::vector<CandidateCase> cases = {
      // A coined trade name (no word of the dictionary) before its trade, wherever it stands.
      {"在澳洲岚拓投资集团开展业务", {{"单位", "岚拓投资集团", "高", 3, 9}}},
      {"先后完成翊程教育科技的三个项目", {{"单位", "翊程教育科技", "高", 4, 10}}},
      {"翊程制药已完成融资", {{"单位", "翊程制药", "高", 0, 4}}},
      // A rare noun as a trade name only in a clause that names an employer or partner.
      {"曾任飞鹰软件的架构师和星河资讯的工程师。", {{"单位", "飞鹰软件", "高", 2, 6}, {"单位", "星河资讯", "高", 11, 15}}},
      {"如愿加入了咱们金狮制药。", {{"单位", "金狮制药", "高", 7, 11}}},
      {"星河资讯的数据更新及时", {}},
      // Kinds, qualifiers, verbs, counted things and words crossing the borders are no trade names.
      {"使用建模软件完成分析", {}},
      {"利用大数据和人工智能", {}},
      {"开发了两款软件", {}},
      {"本集团下属企业", {}},
      {"入驻岚拓软件园", {}},
      {"采用正版软件", {}},
      {"某某软件", {}},
      // A unit that supports the work, when it ends like a unit or a journal.
      {"本组已取得《岚拓农机学报》的大力支持", {{"单位", "岚拓农机学报", "高", 6, 12}}},
      {"得到翊程软件研究会的帮助", {{"单位", "翊程软件研究会", "高", 2, 9}}},
      {"得到了学校领导的大力支持", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_identity_candidates(c.text)), c.expected);
  }
}

TEST(AnonymityCandidates, FormValuesByTheKindOfTheirLabel) {
  using form_context::FieldKind;
  struct Case {
    FieldKind kind;
    std::string label, value;
    std::vector<Candidate::Fields> expected;
  };
  const std::vector<Case> cases = {
      // A client or party column names a unit whether or not it ends like one.
      {FieldKind::unit, "客户名称", "岚拓雅苑", {{"单位", "岚拓雅苑", "高", 0, 4}}},
      {FieldKind::unit, "合作单位", " 翊程·山庄 ", {{"单位", "翊程·山庄", "高", 1, 6}}},
      {FieldKind::unit, "客户", "某某省某某有限公司", {{"单位", "某某省某某有限公司", "高", 0, 9}}},
      // Fillers, kinds alone, sentences and verbs name no client.
      {FieldKind::unit, "客户名称", "无", {}},
      {FieldKind::unit, "客户名称", "合计", {}},
      {FieldKind::unit, "客户名称", "科技公司", {}},
      {FieldKind::unit, "客户名称", "详见附件，共三家", {}},
      {FieldKind::unit, "客户名称", "待定", {}},
      // A bare 单位 is as often a unit of measure.
      {FieldKind::unit, "单位", "平方米", {}},
      // Persons and numbers as before.
      {FieldKind::person, "姓名", "王小明、小计", {{"人员", "王小明", "高", 0, 3}}},
      {FieldKind::number, "学号", "2019123456", {{"学号工号", "2019123456", "高", 0, 10}}},
      // A column head that qualifies its label.
      {FieldKind::number, "组员学号", "2019123456", {{"学号工号", "2019123456", "高", 0, 10}}},
      {FieldKind::account, "负责人微信：", "abc_12345", {{"社交账号", "abc_12345", "高", 0, 9}}},
      {FieldKind::number, "项目编号", "2019123456", {}},
      {FieldKind::number, "企业统一社会信用代码", "913301001234567890",
       {{"统一社会信用代码", "913301001234567890", "高", 0, 18}}},
      {FieldKind::unit, "开户银行：", "中国农业银行某某支行", {{"单位", "中国农业银行某某支行", "高", 0, 10}}},
      // A bracketed note behind the label.
      {FieldKind::number, "统一社会信用代码（或组织机构代码）", "913301001234567890",
       {{"统一社会信用代码", "913301001234567890", "高", 0, 18}}},
      {FieldKind::number, "身份证号码(必填)", "110105194912310021", {{"身份证号", "110105194912310021", "高", 0, 18}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " | " + c.value);
    EXPECT_EQ(fields_of(extract_form_value_candidates(c.kind, c.label, c.value)), c.expected);
  }
}

TEST(AnonymityCandidates, PersonsAfterFormLabelsSpacedListedAndMasked) {
  const std::vector<CandidateCase> cases = {
      // A two-character name padded apart, cleaned of its blank; the offsets cover the blank.
      {"姓名：李 明", {{"人员", "李明", "高", 3, 6}}},
      {"姓名：李　明 职务：经理", {{"人员", "李明", "高", 3, 6}}},
      // A label whose characters stand apart.
      {"申 请 人：赵志强", {{"人员", "赵志强", "高", 6, 9}}},
      // Every name of a list, by blanks or 、.
      {"指导教师：陈建国 刘小平", {{"人员", "陈建国", "高", 5, 8}, {"人员", "刘小平", "高", 9, 12}}},
      {"团队成员：孙伟、周亮…", {{"人员", "孙伟", "高", 5, 7}, {"人员", "周亮", "高", 8, 10}}},
      // The list stops at the next label of the form.
      {"联系人：王刚 电话：027-1234567", {{"人员", "王刚", "高", 4, 6}}},
      {"业务联系人：王刚 联系方式", {{"人员", "王刚", "高", 6, 8}}},
      // Masked names: a surname and masks, after a label or before a bracketed label.
      {"姓名：吴*", {{"人员", "吴*", "高", 3, 5}}},
      {"钱**（姓名）", {{"人员", "钱**", "高", 0, 3}}},
      // No label, no person.
      {"李明负责现场", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_identity_candidates(c.text)), c.expected);
  }
}

TEST(AnonymityCandidates, IdentityNumbersCreditCodesAccountsAndStaffNumbers) {
  const std::vector<CandidateCase> cases = {
      {"身份证号：11010519491231002X。", {{"身份证号", "11010519491231002X", "高", 5, 23}}},
      {"证件320102199003071239", {{"身份证号", "320102199003071239", "高", 2, 20}}},
      // A wrong check character, or an impossible date of birth: an order number, not an identity.
      {"编号320102199003071238", {}},
      {"编号320102199013071231", {}},
      // Six digits, a masked middle, four characters.
      {"身份证：110105********002X", {{"身份证号", "110105********002X", "高", 4, 22}}},
      {"信用代码91330100MA2B000018，", {{"统一社会信用代码", "91330100MA2B000018", "高", 4, 22}}},
      {"代码91330100MA2B000017", {}},
      {"开户行及账号：某某银行某某支行 6222 0000 1111 2222",
       {{"银行账号", "6222000011112222", "高", 16, 35}, {"单位", "某某银行某某支行", "高", 7, 15}}},
      {"学号：2019123456", {{"学号工号", "2019123456", "高", 3, 13}}},
      {"工 号：A20231", {{"学号工号", "A20231", "高", 4, 10}}},
      // Behind its label an identity number needs no valid check; an old one has fifteen digits.
      {"身份证号码：110105194912310021", {{"身份证号", "110105194912310021", "高", 6, 24}}},
      {"公民身份号码 110105491231002", {{"身份证号", "110105491231002", "高", 7, 22}}},
      // A company's codes behind their labels: the unified code without a letter, a taxpayer
      // number, a registration number of fifteen digits, an organisation code.
      {"统一社会信用代码：913301001234567890", {{"统一社会信用代码", "913301001234567890", "高", 9, 27}}},
      {"纳税人识别号：91330100MA2B000018", {{"统一社会信用代码", "91330100MA2B000018", "高", 7, 25}}},
      {"营业执照注册号 330100000123456", {{"统一社会信用代码", "330100000123456", "高", 8, 23}}},
      {"组织机构代码：12345678-8", {{"统一社会信用代码", "12345678-8", "高", 7, 17}}},
      {"营业执照号码：410100000012345", {{"统一社会信用代码", "410100000012345", "高", 7, 22}}},
      {"注册号：330100000012345", {{"统一社会信用代码", "330100000012345", "高", 4, 19}}},
      // Card numbers and accounts; the account of a chat or a platform is none.
      {"银行卡号：6222 0000 1111 2222 333", {{"银行账号", "6222000011112222333", "高", 5, 28}}},
      {"卡号6222000011112222", {{"银行账号", "6222000011112222", "高", 2, 18}}},
      // An account of nine digits (a bank's short account numbers), spaced or not; eight are none.
      {"账号：123456789", {{"银行账号", "123456789", "高", 3, 12}}},
      {"账号 1234 5678 9", {{"银行账号", "123456789", "高", 3, 14}}},
      {"账号：12345678", {}},
      {"QQ账号：12345678901", {{"社交账号", "12345678901", "高", 5, 16}}},
      {"平台账号：1234567890123", {}},
      // The bank behind its own label, or between an account's label and its number, is a unit.
      {"开户银行：中国工商银行杭州西湖支行，账号：6222000011112222",
       {{"银行账号", "6222000011112222", "高", 21, 37}, {"单位", "中国工商银行杭州西湖支行", "高", 5, 17}}},
      {"开户行：中国银行杭州分行账号：6222000011112222",
       {{"银行账号", "6222000011112222", "高", 15, 31}, {"单位", "中国银行杭州分行", "高", 4, 12}}},
      {"开户行：请填写", {}},
      // Certificate numbers: a certificate's own kind, or an identity number when it is one.
      {"证书编号：建安B(2015)0012345", {{"证书编号", "建安B(2015)0012345", "高", 5, 21}}},
      {"执业证号 浙133111111111", {{"证书编号", "浙133111111111", "高", 5, 18}}},
      {"证件号码：320102199003071239", {{"身份证号", "320102199003071239", "高", 5, 23}}},
      {"证书编号：见附件", {}},
      // A registration number behind 注册编号, a licence's number by its issuer, word and year.
      {"建造师注册编号：豫141151612345", {{"证书编号", "豫141151612345", "高", 8, 21}}},
      {"安全生产许可证编号：（豫）JZ安许证字[2019]000123，有效期", {{"证书编号", "（豫）JZ安许证字[2019]000123", "高", 10, 31}}},
      {"注册编号：A1234567有效期至2025年", {{"证书编号", "A1234567", "高", 5, 13}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_identity_candidates(c.text)), c.expected);
  }
}

TEST(AnonymityCandidates, StudentNumbersAndChatAccountsInTheirShapes) {
  const std::vector<CandidateCase> cases = {
      // A spaced label with a gap and no colon; a label glued to its number.
      {"学    号  20190001", {{"学号工号", "20190001", "高", 8, 16}}},
      {"学号17370001", {{"学号工号", "17370001", "高", 2, 10}}},
      // Two letters and eight digits, and letters among the digits.
      {"学号：SY20231234", {{"学号工号", "SY20231234", "高", 3, 13}}},
      {"工号：GK125C26", {{"学号工号", "GK125C26", "高", 3, 11}}},
      // A header word alone is no number.
      {"学号 姓名 电话", {}},
      // Numbers glued to the names of a list (the name behind the label is a person of its own).
      {"组员：钱某某19120001、孙某19120002",
       {{"人员", "钱某某", "高", 3, 6}, {"学号工号", "19120001", "高", 6, 14}, {"学号工号", "19120002", "高", 17, 25}}},
      // WeChat and QQ ids after their labels.
      {"微信：wx_zhang2020", {{"社交账号", "wx_zhang2020", "高", 3, 15}}},
      {"QQ: 123456789", {{"社交账号", "123456789", "高", 4, 13}}},
      {"QQ号码：23456789，微信号：abc-def-9", {{"社交账号", "23456789", "高", 5, 13}, {"社交账号", "abc-def-9", "高", 18, 27}}},
      {"微信号码：wx_zhang2020", {{"社交账号", "wx_zhang2020", "高", 5, 17}}},
      {"微信：(请联系销售代表获取)", {}},
      // The folders of a path in a picture's description or a field code.
      {R"(C:\Users\wanglei\Documents\Tencent Files\34567890\Image\p.png)",
       {{"登录账号", "wanglei", "高", 9, 16}, {"社交账号", "34567890", "高", 41, 49}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fields_of(extract_identity_candidates(c.text)), c.expected);
  }
}

TEST(AnonymityCandidates, ValuesInTheUnitAfterTheirLabel) {
  struct Case {
    std::string label, next;
    std::vector<Candidate::Fields> expected;
  };
  const std::vector<Case> cases = {
      {"姓名", "张**", {{"人员", "张**", "高", 0, 3}}},
      {"申 请 人：", "赵志强", {{"人员", "赵志强", "高", 0, 3}}},
      {"业务联系人", " 王刚、李涛 ", {{"人员", "王刚", "高", 1, 3}, {"人员", "李涛", "高", 4, 6}}},
      {"附件一 申请人：", "李 明", {{"人员", "李明", "高", 0, 3}}},
      // A sign-off role with its colon, a label with its signing note: the name signed below.
      {"编制：", "张伟", {{"人员", "张伟", "高", 0, 2}}},
      {"项目负责人（签字）：", "阿卜杜·热合曼", {{"人员", "阿卜杜·热合曼", "中", 0, 7}}},
      {"审核", "张伟", {}},
      // The next unit must be names and nothing else.
      {"姓名", "施工组织设计", {}},
      {"负责人：", "张峰负责现场管理", {}},
      {"姓名", "电话", {}},
      {"账号", "6222 0000 1111 2222", {{"银行账号", "6222000011112222", "高", 0, 19}}},
      {"学号：", "2019123456", {{"学号工号", "2019123456", "高", 0, 10}}},
      {"学 号", "JS125720", {{"学号工号", "JS125720", "高", 0, 8}}},
      {"QQ", "1361400000", {{"社交账号", "1361400000", "高", 0, 10}}},
      {"地址：", "某某省某某市某某路8号", {{"地址", "某某省某某市某某路8号", "高", 0, 11}}},
      // A company's code, an identity number, a certificate's number, a bank and its account.
      {"统一社会信用代码", "913301001234567890", {{"统一社会信用代码", "913301001234567890", "高", 0, 18}}},
      {"身份证号码：", "110105194912310021", {{"身份证号", "110105194912310021", "高", 0, 18}}},
      {"证书编号", "建安B(2015)0012345", {{"证书编号", "建安B(2015)0012345", "高", 0, 16}}},
      {"开户银行", "中国建设银行杭州分行", {{"单位", "中国建设银行杭州分行", "高", 0, 10}}},
      {"开户行：", "见附件", {}},
      {"开户行及账号", "中国银行杭州分行 6222 0000 1111 2222",
       {{"银行账号", "6222000011112222", "高", 9, 28}, {"单位", "中国银行杭州分行", "高", 0, 8}}},
      // No label at the end of the first unit.
      {"工程概况", "张峰", {}},
      {"姓名：张峰", "李涛", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " | " + c.next);
    EXPECT_EQ(fields_of(extract_candidates_after_label(c.label, c.next)), c.expected);
  }
}

TEST(AnonymityCandidates, ProjectCandidatesFromLabelsAndProjectWording) {
  const std::vector<CandidateCase> cases = {
      // The name starts behind the leading 本工程为.
      {"本工程为某某市道路改造工程第二标段施工", {{"工程或标段", "某某市道路改造工程第二标段", "中", 4, 17}}},
      {"本工程位于山区", {}},
      // Found by its label first, so the wording match adds nothing.
      {"项目名称：某某大桥工程；", {{"工程或标段", "某某大桥工程", "高", 5, 11}}},
      // A comma does not end a labelled project.
      // The label keeps the whole value; the wording's short name is none of its own.
      {"工程名称：甲乙，丙丁工程。", {{"工程或标段", "甲乙，丙丁工程", "高", 5, 12}}},
      // The shortest run in front of 项目, its reference prefix cleaned away; 本项目 alone is never a
      // candidate.
      {"参考某某市新建厂房项目要求", {{"工程或标段", "某某市新建厂房项目", "中", 0, 11}}},
      {"本项目", {}},
      // A name of the project's kind, a code, a unit; not what is done with some project.
      {"完成智慧校园建设工程后", {{"工程或标段", "智慧校园建设工程", "中", 2, 10}}},
      {"G312线改造工程", {{"工程或标段", "G312线改造工程", "中", 0, 9}}},
      {"负责某某大学图书馆项目", {{"工程或标段", "某某大学图书馆项目", "中", 2, 11}}},
      {"负责公司项目的管理", {}},
      {"主修软件工程与审核项目、检查项目", {}},
      {"管理科学与工程专业", {}},
      {"2)项目", {}},
      {"第二标段", {}},
      {"采用Maven构建项目", {}},
      {"某某大学土木工程学院", {}},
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
