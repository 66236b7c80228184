// Tables read as forms: the kind of field a label names, and which cells a header row or a label
// cell holds.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/check/form_context.h"
#include "engine/reading/docx_text_scanner.h"

namespace tessaly::form_context {
namespace {

using docx_text_scanner::ScanTextItem;

TEST(FormContext, LabelKinds) {
  struct Case {
    const char* label;
    FieldKind kind;
  };
  const Case cases[] = {
      {"姓名", FieldKind::person}, {"姓    名：", FieldKind::person}, {"学 生 姓 名", FieldKind::person},
      {"导师姓名", FieldKind::person}, {"修改人", FieldKind::person}, {"操作人", FieldKind::person},
      {"作者", FieldKind::person}, {"成员名单", FieldKind::person}, {"直接上级", FieldKind::person},
      {"产品经理：", FieldKind::person}, {"队长/队员", FieldKind::person}, {"负责人（签字）", FieldKind::person},
      {"学号", FieldKind::number}, {"工 号", FieldKind::number}, {"证件号码", FieldKind::number},
      {"联系电话", FieldKind::phone}, {"手机号码", FieldKind::phone}, {"微信", FieldKind::account},
      {"QQ", FieldKind::account}, {"通讯地址", FieldKind::address}, {"工作单位", FieldKind::unit},
      {"投标人", FieldKind::unit}, {"客户名称", FieldKind::unit}, {"合作单位：", FieldKind::unit},
      // Headers whose cells are values, never labels.
      {"职务", FieldKind::other}, {"岗位", FieldKind::other}, {"责任岗位", FieldKind::other},
      {"频次", FieldKind::other}, {"序号", FieldKind::other}, {"完成时间", FieldKind::other},
      // No label.
      {"全过程", FieldKind::none}, {"特长", FieldKind::none}, {"本人", FieldKind::none}, {"王小明", FieldKind::none},
      {"2021", FieldKind::none}, {"", FieldKind::none}, {"项目实施过程中的质量保证措施说明书", FieldKind::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(label_kind(c.label), c.kind);
  }
}

ScanTextItem cell(int table, int row, int column, const std::string& text) {
  return ScanTextItem({.location = "表格" + std::to_string(table) + " 第" + std::to_string(row) + "行第" +
                                   std::to_string(column) + "列",
                       .text = text,
                       .source_type = "table",
                       .part_name = "word/document.xml",
                       .extra = {{"table_index", table}, {"row_index", row}, {"cell_index", column}}});
}

using Pair = std::tuple<std::string, std::string, FieldKind>;

std::vector<Pair> pairs(const std::vector<ScanTextItem>& items) {
  std::vector<const ScanTextItem*> pointers;
  for (const auto& item : items) pointers.push_back(&item);
  std::vector<Pair> out;
  for (const auto& value : table_form_values(pointers))
    out.emplace_back(items[value.label_item].text(), items[value.value_item].text(), value.kind);
  return out;
}

TEST(FormContext, HeaderRowsHoldTheCellsUnderThem) {
  const std::vector<ScanTextItem> items = {
      cell(1, 1, 1, "序号"), cell(1, 1, 2, "姓名"), cell(1, 1, 3, "岗位"), cell(1, 1, 4, "学号"),
      cell(1, 2, 1, "1"), cell(1, 2, 2, "王小明"), cell(1, 2, 3, "技术负责人"), cell(1, 2, 4, "2021001"),
      cell(1, 3, 1, "2"), cell(1, 3, 2, "刘芳"), cell(1, 3, 3, "组长"),
      // A second header row starts another part of the table; a cell under 岗位 is a value.
      cell(1, 4, 1, "序号"), cell(1, 4, 2, "指导教师"), cell(1, 4, 3, "负责人"),
      cell(1, 5, 1, "3"), cell(1, 5, 2, "陈建国"), cell(1, 5, 3, "周亮"),
      // A duty table: its roles stand under a header that names no identifying field.
      cell(2, 1, 1, "责任岗位"), cell(2, 1, 2, "频次"), cell(2, 1, 3, "负责人"),
      cell(2, 2, 1, "技术负责人"), cell(2, 2, 2, "全过程"), cell(2, 2, 3, "赵志强"),
  };
  EXPECT_EQ(pairs(items), (std::vector<Pair>{
                              {"姓名", "王小明", FieldKind::person},
                              {"学号", "2021001", FieldKind::number},
                              {"姓名", "刘芳", FieldKind::person},
                              {"指导教师", "陈建国", FieldKind::person},
                              {"负责人", "周亮", FieldKind::person},
                              {"负责人", "赵志强", FieldKind::person},
                          }));
}

TEST(FormContext, LabelCellsHoldTheCellBesideThem) {
  const std::vector<ScanTextItem> items = {
      cell(1, 1, 1, "姓  名"), cell(1, 1, 2, "王小明"), cell(1, 1, 3, "性别"), cell(1, 1, 4, "男"),
      cell(1, 2, 1, "联系电话"), cell(1, 2, 2, "010-12345678"),
      // Another table: the same cell numbers, no mix-up.
      cell(2, 1, 1, "指导教师"), cell(2, 1, 2, "陈建国"),
      // One label beside a word: a pair; the person model decides that 全过程 names nobody.
      cell(2, 2, 1, "技术负责人"), cell(2, 2, 2, "全过程"),
      // A label and a value that could head a column are no header row.
      cell(3, 1, 1, "学  院："), cell(3, 1, 2, "信息管理学院"),
      cell(3, 2, 1, "作者"), cell(3, 2, 2, "高旻晟"),
  };
  EXPECT_EQ(pairs(items), (std::vector<Pair>{
                              {"姓  名", "王小明", FieldKind::person},
                              {"联系电话", "010-12345678", FieldKind::phone},
                              {"指导教师", "陈建国", FieldKind::person},
                              {"技术负责人", "全过程", FieldKind::person},
                              {"学  院：", "信息管理学院", FieldKind::unit},
                              {"作者", "高旻晟", FieldKind::person},
                          }));
}

}  // namespace
}  // namespace tessaly::form_context
