#pragma once
// The layout of a form as context for the identity check: which kind of field a label names
// (姓名, 学号, 电话, 微信, 地址, 单位 and their kin), and which cells of a table a label holds, by
// its header row (the cells under it) or by its row (the cell beside it). A cell under a header
// that names no identifying field (职务, 岗位, 频次) is a value, never a label.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::docx_text_scanner {
class ScanTextItem;
}

namespace tessaly::form_context {

enum class FieldKind {
  none,     // no label
  person,   // 姓名, 负责人, 作者, 导师, 成员, 组长, 队员, 联系人 ...
  number,   // 学号, 工号, 编号, 证件号码, 证书号, 信用代码, 纳税人识别号, 账号, 卡号 ...
  phone,    // 电话, 手机, 联系方式 ...
  account,  // 微信, QQ, 邮箱
  address,  // 地址, 住址
  unit,     // 单位, 学校, 学院, 公司, 投标人, 开户行 ...
  other,    // a header naming no identifying field: 序号, 职务, 岗位, 性别, 日期 ...
};

// The kind of a label that makes up the whole text (a cell's text): white space inside, a final
// colon and a bracketed note behind it (姓名（签字）) are ignored; at most 12 characters.
FieldKind label_kind(std::string_view label);

// The kind of the label a text of ideographs ends with ("…的指导老师", "项目负责人"): its last
// characters, matched by the endings of person labels only.
FieldKind trailing_person_label(std::u32string_view text);

// Whether the text (white space, a final colon and a bracketed note such as "（签字）" ignored) is
// the role of a sign-off (编制, 审核, 批准, 校对 ...). Such a role is an ordinary verb: it names the
// person behind it only where a colon follows it or other roles stand beside it.
bool is_sign_off_role(std::string_view text);
bool is_sign_off_role(std::u32string_view text);

// Whether the bracket's text is a note of how a label is signed: 签字, 签名, 盖章, 签章 and their
// combinations ("签字盖章", "签字或盖章").
bool is_signing_note(std::u32string_view note);

// One value cell that a label of the table holds.
struct FormValue {
  std::size_t label_item = 0;  // indexes into the items given
  std::size_t value_item = 0;
  FieldKind kind = FieldKind::none;
  // A unit column of a header that names persons too ("姓名 | 职务 | 单位"): the unit the people of
  // the row work for, whether or not its name ends like one.
  bool beside_persons = false;
};

// The values that the tables among `items` tie to their labels: every cell under a header cell of
// an identifying kind (down to the next header row), and the cell beside a label cell of a row
// that stands under no header. Items of one table are those whose locations agree before their
// "第r行第c列" suffix; items of other kinds are passed over.
std::vector<FormValue> table_form_values(const std::vector<const docx_text_scanner::ScanTextItem*>& items);

// The table cells among `items` that head a row or a column rather than hold a value: every cell
// of a row whose other cells (two or more with text) are labels or column heads, at least two of
// them known labels and none an identifying label with a value beside it ("序号 | 项目 | 大类 |
// 小类 | 描述", not "学院 | 计算机学院 | 指导教师 | 张杰老师"), and the first cell of a row whose other
// cells (two or more with text) are numbers ("周数 | 4 | 7 | 10"). Indexes into `items`, ascending.
std::vector<std::size_t> heading_cells(const std::vector<const docx_text_scanner::ScanTextItem*>& items);

}  // namespace tessaly::form_context
