/*
 * Builds the Chinese location texts and, in the other direction, finds the marks inside such texts
 * and rewrites them with page numbers. The builders are string concatenations that nest: a part
 * form wraps a main-document form, and the page forms wrap a table label or an object mark. The
 * readers work with regular expressions that must match what the builders write, so a change of
 * wording on one side needs the same change on the other. The only state kept between calls is the
 * compiled expressions, each built on first use.
 */
#include "engine/reading/location_text.h"

#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/docx/part_names.h"

namespace tessaly::location_text {

namespace {

// Plain digits without grouping, so that the \d+ of the mark expressions reads the same number
// back.
std::string number(long long value) { return std::to_string(value); }

const regex::Regex& header_part_re() {
  static const regex::Regex re(R"(word/header\d+\.xml)");
  return re;
}
const regex::Regex& footer_part_re() {
  static const regex::Regex re(R"(word/footer\d+\.xml)");
  return re;
}

// One pattern for every mark, so that find_marks gives them in text order.
const regex::Regex& any_mark_re() {
  // The group that matched tells the kind, so find_marks depends on the order of these four
  // groups. The row and column of a cell match nothing here: "第2个表格 第3行第4列" is one mark, table 2.
  static const regex::Regex re(R"((?:正文)?第(\d+)段|第(\d+)个表格|Word原生文本框(\d+)|Word原生线条(\d+))");
  return re;
}
const regex::Regex& table_mark_re() {
  // Group 2 keeps the white space before the row, so page_table can append it without adding a
  // separator.
  static const regex::Regex re(R"(第(\d+)个表格(\s*第\d+行第\d+列)?)");
  return re;
}
const regex::Regex& paragraph_object_mark_re() {
  static const regex::Regex re(R"((?:正文)?第(\d+)段\s+(Word原生(?:文本框|线条)\d+))");
  return re;
}
const regex::Regex& paragraph_mark_re() {
  static const regex::Regex re(R"((?:正文)?第(\d+)段)");
  return re;
}
const regex::Regex& object_mark_re() {
  // The lookbehind skips an object that already stands behind a page, as in "第4页 Word原生文本框3". It
  // covers exactly one white-space character, which is what page_object writes.
  static const regex::Regex re(R"((?<!页\s)Word原生(文本框|线条)(\d+))");
  return re;
}

// Digits that parse_int gives no value for become 0, a number outside the 1-based range of the
// forms.
long long mark_number(const std::string& digits) { return text::parse_int(digits).value_or(0); }

}  // namespace

std::string default_part_label(std::string_view part_name) {
  if (part_name == docx::parts::DOCUMENT) return std::string(MAIN_DOCUMENT_LABEL);
  // The whole name has to match: "word/header2.xml" gets the header label, while
  // "word/header.xml", without digits, falls through to its file name "header.xml".
  if (header_part_re().fullmatch(part_name)) return std::string(HEADER_LABEL);
  if (footer_part_re().fullmatch(part_name)) return std::string(FOOTER_LABEL);
  if (part_name == docx::parts::FOOTNOTES) return std::string(FOOTNOTES_LABEL);
  if (part_name == docx::parts::ENDNOTES) return std::string(ENDNOTES_LABEL);
  if (part_name == docx::parts::COMMENTS) return std::string(COMMENTS_LABEL);
  auto slash = part_name.rfind('/');
  return std::string(slash == std::string_view::npos ? part_name : part_name.substr(slash + 1));
}

HeaderFooterKind header_footer_kind(std::string_view type_value) {
  std::string lowered = text::lower(type_value);
  if (lowered == "first") return HeaderFooterKind::First;
  if (lowered == "even") return HeaderFooterKind::Even;
  return HeaderFooterKind::Default;
}

std::string header_footer_usage_label(long long section_index, HeaderFooterKind kind, bool header) {
  std::string label = "第" + number(section_index) + "节";
  switch (kind) {
    case HeaderFooterKind::First: label += "首页"; break;
    case HeaderFooterKind::Even: label += "偶数页"; break;
    case HeaderFooterKind::Default: label += "默认"; break;
  }
  label += header ? HEADER_LABEL : FOOTER_LABEL;
  return label;
}

bool names_unshared_header_footer(std::string_view text) {
  return text::contains(text, "首页") || text::contains(text, "偶数页");
}

std::string body_paragraph(long long paragraph_index) { return "第" + number(paragraph_index) + "段"; }
std::string table_label(long long table_index) { return "第" + number(table_index) + "个表格"; }
std::string textbox(long long textbox_index) { return std::string(TEXTBOX_MARK) + number(textbox_index); }
std::string line(long long shape_index) { return std::string(LINE_MARK) + number(shape_index); }

// "个" stands between the number and "段落", so the paragraph expressions, which want "段" right after
// the digits, pass over this text.
std::string content_control_paragraph(long long control_index, long long paragraph_index) {
  return "内容控件" + number(control_index) + " 第" + number(paragraph_index) + "个段落";
}
std::string content_control_table_label(long long control_index, long long table_index) {
  return "内容控件" + number(control_index) + " 表格" + number(table_index);
}

std::string part_paragraph(std::string_view part_label, long long paragraph_index) {
  return std::string(part_label) + " " + body_paragraph(paragraph_index);
}
std::string table_label(std::string_view part_label, long long table_index) {
  return std::string(part_label) + " " + table_label(table_index);
}
std::string textbox(std::string_view part_label, long long textbox_index) {
  return std::string(part_label) + " " + textbox(textbox_index);
}

std::string table_cell(std::string_view table_label, long long row_index, long long cell_index) {
  return std::string(table_label) + " 第" + number(row_index) + "行第" + number(cell_index) + "列";
}

std::string numbering_position(long long page, long long position) {
  return "第" + number(page) + "页/第" + number(position) + "段";
}

// Since the label touches "第", a "正文" label is taken in as part of the paragraph mark: with
// paragraph 3 on page 2, qualify turns "正文第3段 页码字段：" into "第2页 正文中 页码字段：".
std::string page_field(std::string_view part_label, long long paragraph_index, std::string_view field_label,
                       std::string_view excerpt) {
  std::string out = std::string(part_label) + body_paragraph(paragraph_index) + " 页码字段：";
  out += field_label;
  if (!excerpt.empty()) {
    out += " | 摘录：";
    out += excerpt;
  }
  return out;
}

std::string page_field_unparsed(std::string_view part_label, std::string_view field_label) {
  return std::string(part_label) + " 页码字段：" + std::string(field_label);
}

std::string page_body(long long page) { return "第" + number(page) + "页 正文中"; }

std::string page_table(long long page, long long table_index, std::string_view cell_suffix) {
  return "第" + number(page) + "页 " + table_label(table_index) + std::string(cell_suffix);
}

std::string page_object(long long page, std::string_view object_mark) {
  return "第" + number(page) + "页 " + std::string(object_mark);
}

// The mark is kept as it stood, so find_marks and has_mark still recognise it in the pending text.
std::string pending(std::string_view mark) { return std::string(PAGE_LOCATION_PENDING) + " " + std::string(mark); }

std::vector<Mark> find_marks(std::string_view text) {
  std::vector<Mark> marks;
  for (const auto& m : any_mark_re().finditer(text)) {
    // A paragraph mark followed by an object gives two entries here: "第12段 Word原生文本框3" yields
    // paragraph 12 and text box 3, although qualify asks only for the paragraph's page. Repeated
    // marks are all kept.
    if (m.matched(1)) marks.push_back({MarkKind::Paragraph, mark_number(m.group(1))});
    else if (m.matched(2)) marks.push_back({MarkKind::Table, mark_number(m.group(2))});
    else if (m.matched(3)) marks.push_back({MarkKind::Textbox, mark_number(m.group(3))});
    else marks.push_back({MarkKind::Line, mark_number(m.group(4))});
  }
  return marks;
}

// Also true for page-qualified tables and objects, whose mark stays in the text; "第4页 正文中" holds
// none.
bool has_mark(std::string_view text) { return any_mark_re().contains_match(text); }

// Each pass works on the output of the one before, and the failure text contains no mark, so a
// later pass leaves it alone. The input should not be qualified yet, because the table pass does
// not look for a page already in front.
std::string qualify(std::string_view text, const PageOf& page_of) {
  const std::string failure(PAGE_LOCATION_FAILURE);
  std::string out = table_mark_re().sub(
      [&](const regex::Match& m) {
        long long table = mark_number(m.group(1));
        auto page = page_of(MarkKind::Table, table);
        return page ? page_table(*page, table, m.group(2)) : failure;
      },
      text);
  // Has to run before the plain paragraph pass, which would otherwise use up the paragraph mark
  // and leave the object to a lookup of its own. With paragraph 12 on page 4, "第12段 Word原生文本框3"
  // becomes "第4页 Word原生文本框3"; without a page, the failure text replaces both marks.
  out = paragraph_object_mark_re().sub(
      [&](const regex::Match& m) {
        auto page = page_of(MarkKind::Paragraph, mark_number(m.group(1)));
        return page ? page_object(*page, m.group(2)) : failure;
      },
      out);
  out = paragraph_mark_re().sub(
      [&](const regex::Match& m) {
        auto page = page_of(MarkKind::Paragraph, mark_number(m.group(1)));
        return page ? page_body(*page) : failure;
      },
      out);
  out = object_mark_re().sub(
      [&](const regex::Match& m) {
        MarkKind kind = m.group(1) == "文本框" ? MarkKind::Textbox : MarkKind::Line;
        auto page = page_of(kind, mark_number(m.group(2)));
        return page ? page_object(*page, m.group(0)) : failure;
      },
      out);
  return out;
}

std::string with_lookup_failure(std::string_view text) {
  std::string out(text);
  // The second condition makes repeated calls harmless: the failure text is appended once, however
  // many marks the text holds.
  if (has_mark(text) && !text::contains(text, PAGE_LOCATION_FAILURE)) {
    out += SEPARATOR;
    out += PAGE_LOCATION_FAILURE;
  }
  return out;
}

}  // namespace tessaly::location_text
