#include "engine/check/form_context.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <utility>

#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/check/organisation_names.h"
#include "engine/check/person_name_model.h"
#include "engine/reading/docx_text_scanner.h"

namespace tessaly::form_context {

namespace {

using docx_text_scanner::ScanTextItem;

bool ends_with(std::u32string_view text, std::u32string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool contains(std::u32string_view text, std::u32string_view part) { return text.find(part) != std::u32string_view::npos; }

template <std::size_t N>
bool ends_with_any(std::u32string_view text, const std::u32string_view (&ends)[N]) {
  return std::any_of(std::begin(ends), std::end(ends), [&](std::u32string_view end) { return ends_with(text, end); });
}

template <std::size_t N>
bool is_any(std::u32string_view text, const std::u32string_view (&words)[N]) {
  return std::find(std::begin(words), std::end(words), text) != std::end(words);
}

// Endings of labels that name a person, and the words with those endings that name none.
constexpr std::u32string_view PERSON_ENDINGS[] = {
    U"姓名", U"负责人", U"名单", U"成员", U"作者", U"导师", U"主任", U"经理", U"老师", U"教师", U"代表", U"上级",
    U"学生", U"人", U"者", U"员", U"师", U"长"};
constexpr std::u32string_view NOT_PERSONS[] = {
    U"个人", U"本人", U"他人", U"别人", U"众人", U"人人", U"工人", U"家人", U"人员数", U"或者", U"再者", U"前者",
    U"后者", U"两者", U"三者", U"动员", U"特长", U"专长", U"擅长", U"增长", U"成长", U"延长", U"时长", U"周长",
    U"波长", U"全长", U"身长", U"生长", U"消长", U"助长", U"见长", U"厨师", U"会员", U"真人", U"古人", U"前人", U"后人",
    U"世人", U"路人", U"客人", U"敌人", U"超人", U"机器人"};
// Parties of a bid or contract, written where a unit stands.
constexpr std::u32string_view UNIT_LABELS[] = {
    U"单位", U"工作单位", U"所在单位", U"单位名称", U"学校", U"所在学校", U"学院", U"所在学院", U"院系",
    U"所在院系", U"公司", U"公司名称", U"投标人", U"投标单位", U"承包人", U"承包单位", U"施工单位", U"编制单位",
    U"供应商", U"发包人", U"招标人", U"甲方", U"乙方", U"工作单位及职务", U"学校名称", U"机构", U"机构名称",
    U"开户行", U"开户银行", U"开户行名称", U"开户行全称", U"开户机构"};
constexpr std::u32string_view NUMBER_ENDINGS[] = {
    U"学号", U"工号", U"编号", U"学籍号", U"证号", U"证件号码", U"身份证号码", U"证号码", U"准考证号", U"账号",
    U"帐号", U"身份证", U"身份号码", U"证件号", U"证书号", U"信用代码", U"纳税人识别号", U"纳税识别号", U"注册号",
    U"税务登记号", U"机构代码", U"税号", U"卡号", U"账户", U"帐户"};
constexpr std::u32string_view PHONE_PARTS[] = {U"电话", U"手机", U"座机", U"联系方式", U"传真"};
constexpr std::u32string_view ACCOUNT_PARTS[] = {U"微信", U"QQ", U"qq", U"邮箱", U"E-mail", U"Email", U"email",
                                                 U"邮件"};
constexpr std::u32string_view ADDRESS_ENDINGS[] = {U"地址", U"住址", U"通讯地址", U"地点"};
// Headers and form words that name no identifying field: the cells under them are values.
constexpr std::u32string_view OTHER_LABELS[] = {
    U"序号", U"编码", U"职务", U"职称", U"岗位", U"责任岗位", U"频次", U"性别", U"年龄", U"学历", U"学位",
    U"专业", U"民族", U"籍贯", U"日期", U"时间", U"备注", U"内容", U"分工", U"角色", U"年级", U"班级", U"签字",
    U"签名", U"部门", U"级别", U"说明", U"权限", U"版本", U"状态", U"职责", U"任务", U"出生年月", U"政治面貌",
    U"项目", U"名称", U"数量", U"单价", U"金额", U"合计", U"单位（元）", U"工作内容", U"主要职责", U"研究方向",
    U"身份", U"类别", U"类型", U"方式", U"结果", U"得分", U"评分", U"成绩", U"次数", U"频率", U"操作",
    U"修改内容", U"变更内容", U"描述", U"工作职责", U"承担任务", U"学历及年级", U"职务职称", U"专业技术职务",
    U"所学专业", U"技术职称", U"工作年限", U"从业年限", U"出生日期", U"完成时间", U"开始时间", U"结束时间",
    U"页码", U"章节", U"地区", U"规格", U"型号", U"品牌", U"用途", U"事项", U"要求", U"标准", U"依据"};
constexpr std::u32string_view OTHER_ENDINGS[] = {U"时间", U"日期", U"内容", U"职务", U"职称", U"岗位", U"说明",
                                                 U"情况", U"名称", U"方式", U"年限", U"数量", U"职责", U"任务",
                                                 U"备注", U"序号", U"等级", U"类别", U"描述", U"版本"};

// The label's text: white space removed, a final colon and a bracketed note dropped.
std::u32string cleaned_label(std::string_view label) {
  std::u32string out;
  for (char32_t c : text::to_u32(label))
    if (!text::is_space(c)) out += c;
  for (bool changed = true; changed && !out.empty();) {
    changed = false;
    while (!out.empty() && (out.back() == U'：' || out.back() == U':')) {
      out.pop_back();
      changed = true;
    }
    if (!out.empty() && (out.back() == U'）' || out.back() == U')')) {
      const auto open = out.find_last_of(U"（(");
      if (open != std::u32string::npos && open > 0) {
        out.erase(open);
        changed = true;
      }
    }
  }
  return out;
}

bool is_person_label(std::u32string_view label) {
  return label.size() >= 2 && !is_any(label, NOT_PERSONS) && ends_with_any(label, PERSON_ENDINGS);
}

// The roles of a sign-off line or row: who wrote, checked and approved a document or a drawing.
constexpr std::u32string_view SIGN_OFF_ROLES[] = {
    U"编制", U"编写", U"审核", U"审批", U"审定", U"审阅", U"审查", U"批准", U"核准", U"核定",
    U"校对", U"校核", U"复核", U"会签", U"签发", U"拟稿", U"核稿", U"制表", U"制图", U"填表",
    U"记录", U"设计", U"整理", U"初审", U"复审", U"检查", U"验收", U"录入", U"审签"};
constexpr std::u32string_view SIGNING_NOTES[] = {
    U"签字",     U"签名",       U"盖章",       U"签章",       U"手签",      U"亲笔签名",  U"签字盖章",
    U"签名盖章", U"签字或盖章", U"签名或盖章", U"签字并盖章", U"签字/盖章", U"盖章/签字", U"签字、盖章"};

}  // namespace

bool is_signing_note(std::u32string_view note) { return is_any(note, SIGNING_NOTES); }

bool is_sign_off_role(std::u32string_view text) {
  // A run of ideographs needs no cleaning.
  if (std::all_of(text.begin(), text.end(), text::is_cjk_ideograph)) return is_any(text, SIGN_OFF_ROLES);
  return is_sign_off_role(std::string_view(text::from_u32(text)));
}

bool is_sign_off_role(std::string_view text) { return is_any(cleaned_label(text), SIGN_OFF_ROLES); }

FieldKind label_kind(std::string_view raw) {
  const std::u32string label = cleaned_label(raw);
  if (label.empty() || label.size() > 12) return FieldKind::none;
  const bool plain = std::all_of(label.begin(), label.end(), [](char32_t c) {
    return text::is_cjk_ideograph(c) || (c < 0x80 && std::isalpha(static_cast<int>(c))) || c == U'/' ||
           c == U'、' || c == U'-' || c == U'（' || c == U'）';
  });
  if (!plain) return FieldKind::none;
  // Two labels joined ("队长/队员", "负责人/成员"): the first identifying one.
  for (char32_t joiner : {U'/', U'、'}) {
    const auto at = label.find(joiner);
    if (at == std::u32string::npos) continue;
    FieldKind found = FieldKind::other;
    std::size_t from = 0;
    while (from <= label.size()) {
      const auto end = std::min(label.find(joiner, from), label.size());
      const FieldKind part = label_kind(text::from_u32(label.substr(from, end - from)));
      if (part == FieldKind::none) return FieldKind::none;
      if (part != FieldKind::other && found == FieldKind::other) found = part;
      from = end + 1;
    }
    return found;
  }
  if (is_any(label, UNIT_LABELS) || organisation_names::names_a_party(text::from_u32(label))) return FieldKind::unit;
  if (ends_with_any(label, NUMBER_ENDINGS)) return FieldKind::number;
  if (std::any_of(std::begin(PHONE_PARTS), std::end(PHONE_PARTS), [&](auto part) { return contains(label, part); }))
    return FieldKind::phone;
  if (std::any_of(std::begin(ACCOUNT_PARTS), std::end(ACCOUNT_PARTS), [&](auto part) { return contains(label, part); }))
    return FieldKind::account;
  if (ends_with_any(label, ADDRESS_ENDINGS)) return FieldKind::address;
  if (is_any(label, OTHER_LABELS) || ends_with_any(label, OTHER_ENDINGS)) return FieldKind::other;
  if (is_person_label(label)) return FieldKind::person;
  return FieldKind::none;
}

FieldKind trailing_person_label(std::u32string_view text) {
  if (text.size() < 2) return FieldKind::none;
  // The last few characters: the ending decides, a listed word is no label.
  for (std::size_t length = std::min<std::size_t>(text.size(), 4); length >= 2; --length)
    if (is_any(text.substr(text.size() - length), NOT_PERSONS)) return FieldKind::none;
  if (ends_with_any(text, OTHER_ENDINGS)) return FieldKind::none;
  return ends_with_any(text, PERSON_ENDINGS) ? FieldKind::person : FieldKind::none;
}

namespace {

// A cell of a table: its row, its count in the row (by which its location names it), the grid
// columns it covers and whether it continues a vertical merge (the cell above, merged down).
struct Cell {
  long long row = 0;
  long long cell = 0;
  long long column = 0;  // the first grid column, from 1
  long long span = 1;
  bool merged_above = false;
  std::size_t item = 0;
  long long end() const { return column + span; }  // the grid column after it
};

long long integer(const json::Value& extra, const char* key) {
  const auto it = extra.find(key);
  return it != extra.end() && it->is_number_integer() ? it->get<long long>() : -1;
}

// The table an item belongs to: its part and its location before the cell suffix; a table nested
// in a cell (its cells' element path runs through the outer cell) is a table of its own, whose rows
// continue the outer table's numbering.
std::optional<std::string> table_key(const ScanTextItem& item, long long row, long long cell) {
  const std::string suffix = " 第" + std::to_string(row) + "行第" + std::to_string(cell) + "列";
  const std::string& location = item.location();
  if (location.size() <= suffix.size() || location.compare(location.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  std::string key = item.part_name().value_or("") + "|" + location.substr(0, location.size() - suffix.size());
  if (const auto path = item.extra().find("xml_path"); path != item.extra().end() && path->is_string()) {
    const std::string& xml_path = path->get_ref<const std::string&>();
    if (const auto row_step = xml_path.rfind("/w:tr"); row_step != std::string::npos && row_step > 0)
      key.append("|").append(xml_path, 0, row_step);
  }
  return key;
}

// A cell that may head a column though it is no known label ("修订理由", "能力与技能",
// "负责工作（详细到函数）"): short, no digits, and nothing that could be a name.
bool may_head_a_column(std::string_view raw) {
  const std::u32string cell = cleaned_label(raw);
  if (cell.empty() || cell.size() > 12) return false;
  if (std::any_of(cell.begin(), cell.end(), [](char32_t c) { return !text::is_cjk_ideograph(c) && c != U'与' && c != U'/' && c != U'、' && c != U'（' && c != U'）'; }))
    return false;
  const auto& model = person_name_model::installed_model();
  if (cell.size() >= 2 && cell.size() <= 3 && model.surname_length(cell) > 0 &&
      model.judge(std::u32string_view(cell)) != person_name_model::NameVerdict::word)
    return false;
  return true;
}

// A header row: at least two cells, each a label or a column head, at least two and half of them
// known labels, one of an identifying kind that is no value of the header row above it.
bool is_header_row(const std::vector<FieldKind>& kinds, const std::vector<std::string_view>& texts,
                   const std::vector<bool>& under_values) {
  if (kinds.size() < 2) return false;
  bool identifying = false;
  std::size_t labels = 0;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] == FieldKind::none && !may_head_a_column(texts[i])) return false;
    if (kinds[i] != FieldKind::none) ++labels;
    if (kinds[i] != FieldKind::none && kinds[i] != FieldKind::other && !under_values[i]) identifying = true;
  }
  // Known labels make at least half of it ("学院 | 信息学院" is a label and its value).
  return identifying && labels >= 2 && labels * 2 >= kinds.size();
}

// The kinds of a row's cells: their labels, and a sign-off role where a colon follows it, another
// role stands in the same row ("编制 | 张三 | 审核 | 李四") or a name the model knows stands alone in
// the cell behind it ("编制 | 张三 | 日期 | …").
std::vector<FieldKind> row_kinds(const std::vector<std::string_view>& texts) {
  std::vector<FieldKind> kinds;
  std::size_t roles = 0;
  for (auto text : texts) {
    kinds.push_back(label_kind(text));
    if (kinds.back() == FieldKind::none && is_sign_off_role(text)) ++roles;
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (kinds[i] != FieldKind::none || !is_sign_off_role(texts[i])) continue;
    const std::string text = text::strip(texts[i]);
    const bool colon = text.ends_with(":") || text.ends_with("：");
    const bool name_behind = i + 1 < texts.size() && person_name_model::installed_model().judge(
                                                         std::u32string_view(cleaned_label(texts[i + 1]))) >=
                                                         person_name_model::NameVerdict::likely;
    if (colon || roles >= 2 || name_behind) kinds[i] = FieldKind::person;
  }
  return kinds;
}

// The grid columns of a header: the kind of the label over each and the label's item.
using HeaderColumns = std::map<long long, std::pair<FieldKind, std::size_t>>;

// A label cell of a header row, over its grid columns.
struct HeaderCell {
  long long column = 0;
  long long span = 1;
  FieldKind kind = FieldKind::none;
  std::size_t item = 0;
};

// A header written over two rows: the upper row's cells either stand over a group of the lower
// row's labels (a cell spanning their columns) or run down beside them (a vertical merge, whose
// lower cells are empty). Each grid column takes the lower row's label, else the upper cell over
// it. Only when that covers every column that holds a value (`width`, the last grid column with
// text in any row) is it taken: nullopt otherwise.
std::optional<HeaderColumns> two_row_header(const std::vector<HeaderCell>& upper, const HeaderColumns& lower,
                                            long long width) {
  HeaderColumns merged = lower;
  for (const auto& cell : upper)
    for (long long column = cell.column; column < cell.column + cell.span; ++column)
      merged.try_emplace(column, cell.kind, cell.item);
  for (long long column = 1; column <= width; ++column)
    if (!merged.count(column)) return std::nullopt;
  return merged;
}

}  // namespace

std::vector<FormValue> table_form_values(const std::vector<const ScanTextItem*>& items) {
  // Tables in the order of their first cell; cells by row and cell.
  std::vector<std::string> order;
  std::map<std::string, std::vector<Cell>> tables;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ScanTextItem& item = *items[i];
    if (item.source_type() != "table") continue;
    const long long row = integer(item.extra(), "row_index"), cell = integer(item.extra(), "cell_index");
    if (row < 0 || cell < 0) continue;
    const auto key = table_key(item, row, cell);
    if (!key) continue;
    auto [it, fresh] = tables.try_emplace(*key);
    if (fresh) order.push_back(*key);
    // Cells without their grid columns count as one column each.
    const long long column = integer(item.extra(), "grid_column"), span = integer(item.extra(), "grid_span");
    const auto merged = item.extra().find("merged_above");
    it->second.push_back({row, cell, column > 0 ? column : cell, span > 0 ? span : 1,
                          merged != item.extra().end() && merged->is_boolean() && merged->get<bool>(), i});
  }
  const auto& model = person_name_model::installed_model();
  std::vector<FormValue> values;
  for (const auto& key : order) {
    auto& cells = tables[key];
    std::stable_sort(cells.begin(), cells.end(),
                     [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
    long long width = 0;
    for (const auto& cell : cells) width = std::max(width, cell.end() - 1);
    HeaderColumns header;  // grid column -> kind, item
    // The header row just read, for a header written over two rows.
    std::vector<HeaderCell> upper_header;
    // Label cells of the rows above whose own column the rows below leave empty (a cell merged
    // down over them): first grid column -> the label.
    std::map<long long, HeaderCell> row_labels;
    // A label with no value beside it in its row, over the cell below it ("项目负责人（签字）" over
    // "张三", "身份证号码" over its number): its grid columns and item, and whether a name must stand
    // below (a bare sign-off role alone in its row).
    struct LabelAbove {
      HeaderCell label;
      bool name_only = false;
    };
    std::vector<LabelAbove> labels_above;
    for (std::size_t from = 0; from < cells.size();) {
      std::size_t to = from;
      while (to < cells.size() && cells[to].row == cells[from].row) ++to;
      std::vector<std::string_view> texts;
      std::vector<bool> under_values;
      for (std::size_t c = from; c < to; ++c) {
        texts.push_back(items[cells[c].item]->text());
        const auto above = header.find(cells[c].column);
        under_values.push_back(above != header.end() && above->second.first == FieldKind::other);
      }
      const std::vector<FieldKind> kinds = row_kinds(texts);
      // The cell of this row that begins at a grid column (a vertical merge's continuation is
      // the cell above, none of this row).
      auto at = [&](long long column) -> std::optional<std::size_t> {
        for (std::size_t c = from; c < to; ++c)
          if (cells[c].column == column && !cells[c].merged_above) return c - from;
        return std::nullopt;
      };
      // The lower row of a header over two rows: labels only, with the columns of the upper
      // row's merged cells left empty.
      long long covered = 0;
      for (std::size_t c = from; c < to; ++c) covered += cells[c].span;
      if (!upper_header.empty() && to - from >= 2 && covered < width &&
          std::all_of(kinds.begin(), kinds.end(), [](FieldKind kind) { return kind != FieldKind::none; })) {
        HeaderColumns lower;
        for (std::size_t c = from; c < to; ++c)
          for (long long column = cells[c].column; column < cells[c].end(); ++column)
            lower[column] = {kinds[c - from], cells[c].item};
        if (auto merged = two_row_header(upper_header, lower, width)) {
          header = std::move(*merged);
          upper_header.clear();
          from = to;
          continue;
        }
      }
      // A row whose every label has an empty cell beside it ("开户银行 | | 初级职称人员 | ") holds a
      // blank form's labels and their unfilled values, no header: the scan gives no item for an
      // empty cell, so the gap to the next cell or to the table's edge is that value.
      bool blanks_beside_labels = true;
      for (std::size_t c = from; c < to; ++c) {
        if (kinds[c - from] == FieldKind::none) continue;
        const bool blank = c + 1 < to ? cells[c + 1].column > cells[c].end() : cells[c].end() - 1 < width;
        if (!blank) blanks_beside_labels = false;
      }
      if (!blanks_beside_labels && is_header_row(kinds, texts, under_values)) {
        header.clear();
        upper_header.clear();
        row_labels.clear();
        labels_above.clear();
        // A header cell spanning several columns holds the cells under each of them.
        for (std::size_t c = from; c < to; ++c) {
          for (long long column = cells[c].column; column < cells[c].end(); ++column)
            header[column] = {kinds[c - from], cells[c].item};
          upper_header.push_back({cells[c].column, cells[c].span, kinds[c - from], cells[c].item});
        }
        from = to;
        continue;
      }
      upper_header.clear();
      const auto identifying = [](FieldKind kind) { return kind != FieldKind::none && kind != FieldKind::other; };
      // The cells below the labels of the row above that have no value beside them: each label
      // holds the cell over the same grid columns, unless that cell is a label itself (or ends
      // with a colon, its own label), the continuation of a merge, or the value of a label beside
      // it.
      std::vector<bool> taken(to - from, false);
      for (const auto& above : std::exchange(labels_above, {})) {
        const auto c = at(above.label.column);
        if (!c || cells[from + *c].span != above.label.span || kinds[*c] != FieldKind::none) continue;
        const std::string below = text::strip(texts[*c]);
        if (below.ends_with(":") || below.ends_with("：")) continue;
        if (*c > 0 && cells[from + *c - 1].end() == cells[from + *c].column && identifying(kinds[*c - 1])) continue;
        if (above.name_only &&
            model.judge(std::u32string_view(cleaned_label(texts[*c]))) < person_name_model::NameVerdict::likely)
          continue;
        values.push_back({above.label.item, cells[from + *c].item, above.label.kind, false});
        taken[*c] = true;
      }
      if (std::all_of(taken.begin(), taken.end(), [](bool t) { return t; })) {
        from = to;
        continue;
      }
      for (std::size_t c = from; c < to; ++c) {
        if (taken[c - from] || cells[c].merged_above || header.count(cells[c].column)) continue;
        // Only a label at the row's end and the table's edge has nothing beside it: the scan
        // gives no item for an empty cell, so a gap to the next cell or to the edge is the
        // label's value left blank.
        const bool at_edge = c + 1 == to && cells[c].end() - 1 >= width;
        if (identifying(kinds[c - from]) && at_edge)
          labels_above.push_back({{cells[c].column, cells[c].span, kinds[c - from], cells[c].item}, false});
        else if (to - from == 1 && kinds[0] == FieldKind::none && is_sign_off_role(texts[0]))
          labels_above.push_back({{cells[c].column, cells[c].span, FieldKind::person, cells[c].item}, true});
      }
      const bool names_persons = std::any_of(
          header.begin(), header.end(), [](const auto& column) { return column.second.first == FieldKind::person; });
      // A person label merged down: it holds the cell beside its empty columns in this row too, a
      // name the model knows.
      for (auto label = row_labels.begin(); label != row_labels.end();) {
        const auto own = at(label->first);
        const auto beside = at(label->first + label->second.span);
        if (own || !beside || kinds[*beside] != FieldKind::none ||
            model.judge(std::u32string_view(cleaned_label(texts[*beside]))) < person_name_model::NameVerdict::likely) {
          label = row_labels.erase(label);
          continue;
        }
        values.push_back({label->second.item, cells[from + *beside].item, label->second.kind, false});
        ++label;
      }
      for (std::size_t c = from; c < to; ++c) {
        // A continuation of a vertical merge is the cell above, already read.
        if (taken[c - from] || cells[c].merged_above) continue;
        const auto under = header.find(cells[c].column);
        if (under != header.end()) {
          if (identifying(under->second.first))
            values.push_back({under->second.second, cells[c].item, under->second.first,
                              under->second.first == FieldKind::unit && names_persons});
          continue;
        }
        // A label cell and the cell beside it.
        const FieldKind kind = kinds[c - from];
        if (!identifying(kind) || c + 1 >= to) continue;
        if (cells[c + 1].column != cells[c].end() || cells[c + 1].merged_above) continue;
        values.push_back({cells[c].item, cells[c + 1].item, kind, false});
        if (kind == FieldKind::person) row_labels[cells[c].column] = {cells[c].column, cells[c].span, kind, cells[c].item};
        // A person label over several names of its row ("成员 | 张三 | 李四 | 王五"): the further
        // cells that the model reads as names, up to the first that is none.
        if (kind != FieldKind::person) continue;
        for (std::size_t n = c + 1; n < to && cells[n].column == cells[n - 1].end(); ++n) {
          if (kinds[n - from] != FieldKind::none) break;
          const std::u32string name = cleaned_label(texts[n - from]);
          if (model.judge(std::u32string_view(name)) < person_name_model::NameVerdict::likely) break;
          if (n > c + 1) values.push_back({cells[c].item, cells[n].item, kind, false});
        }
      }
      from = to;
    }
  }
  return values;
}

std::vector<std::size_t> heading_cells(const std::vector<const ScanTextItem*>& items) {
  // Rows by their table and row number, their cells in order.
  std::map<std::pair<std::string, long long>, std::vector<std::pair<long long, std::size_t>>> rows;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ScanTextItem& item = *items[i];
    if (item.source_type() != "table") continue;
    const long long row = integer(item.extra(), "row_index"), cell = integer(item.extra(), "cell_index");
    if (row < 0 || cell < 0) continue;
    if (auto key = table_key(item, row, cell)) rows[{std::move(*key), row}].emplace_back(cell, i);
  }
  static const regex::Regex number(R"(^\s*[-+]?\d+(?:[.,]\d+)*\s*[%％]?\s*$)");
  std::vector<std::size_t> heads;
  for (auto& [key, cells] : rows) {
    std::sort(cells.begin(), cells.end());
    std::vector<std::size_t> filled;
    for (const auto& [cell, item] : cells)
      if (!text::is_blank(items[item]->text())) filled.push_back(item);
    if (filled.size() < 3) continue;
    std::size_t labels = 0, heads_of_columns = 0, numbers = 0;
    // A label of an identifying kind with a value beside it makes the row a form's row
    // ("指导教师 | 张杰老师").
    bool label_and_value = false;
    for (std::size_t c = 0; c < filled.size(); ++c) {
      const std::string_view text = items[filled[c]]->text();
      const FieldKind kind = label_kind(text);
      if (kind != FieldKind::none) ++labels;
      else if (may_head_a_column(text)) ++heads_of_columns;
      if (number.search(text)) ++numbers;
      if (kind != FieldKind::none && kind != FieldKind::other && c + 1 < filled.size() &&
          label_kind(items[filled[c + 1]]->text()) == FieldKind::none)
        label_and_value = true;
    }
    // A cell that is no label nor head (a name) may stand among them: it is the one asked about.
    if (labels >= 2 && !label_and_value && labels + heads_of_columns + 1 >= filled.size()) {
      heads.insert(heads.end(), filled.begin(), filled.end());
    } else if (numbers + 1 == filled.size() && !number.search(items[filled.front()]->text())) {
      heads.push_back(filled.front());
    }
  }
  std::sort(heads.begin(), heads.end());
  return heads;
}

}  // namespace tessaly::form_context
