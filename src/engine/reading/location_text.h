#pragma once
// The location text: the short Chinese wording by which scan items and findings stored by older
// versions name a place in a document, and the page-qualified forms that page location writes in
// place of a mark. Every writer and reader of these texts goes through this module, so the
// wording lives in one place.
//
// Forms (numbers are 1-based and written in decimal digits):
//   第{p}段                          a direct body paragraph of the main document
//   第{t}个表格 第{r}行第{c}列        a cell of a body table
//   Word原生文本框{i}                a text box of the main document
//   {label} 第{p}段                  a paragraph of another part
//   {label} 第{t}个表格 第{r}行第{c}列 a cell of a table of another part
//   {label} Word原生文本框{i}        a text box of another part
//   第{page}页/第{position}段        a numbering item whose page is known
//   Word原生线条{n}                  a line of the main document (read only)
//   {part_label}第{p}段 页码字段：{field}[ | 摘录：{excerpt}]   a paragraph with page-number fields
// Page-qualified forms: 第{page}页 正文中, 第{page}页 第{t}个表格[ 第{r}行第{c}列],
// 第{page}页 Word原生文本框{i}, 第{page}页 Word原生线条{n}, PAGE_LOCATION_FAILURE, and
// 正在定位页码 followed by a space and the mark while a lookup is under way.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::location_text {

// What page location writes where no page could be found.
inline constexpr std::string_view PAGE_LOCATION_FAILURE =
    "页码定位失败，请关闭占用该文件的 Word 窗口，另存为 .docx 后重试。";
// The marker of a page lookup still under way.
inline constexpr std::string_view PAGE_LOCATION_PENDING = "正在定位页码";
// Separator between several locations in one text.
inline constexpr std::string_view SEPARATOR = "；";

// The default labels of the parts that hold readable text.
inline constexpr std::string_view MAIN_DOCUMENT_LABEL = "正文";
inline constexpr std::string_view HEADER_LABEL = "页眉";
inline constexpr std::string_view FOOTER_LABEL = "页脚";
inline constexpr std::string_view FOOTNOTES_LABEL = "脚注";
inline constexpr std::string_view ENDNOTES_LABEL = "尾注";
inline constexpr std::string_view COMMENTS_LABEL = "批注";
// The label of a warning about the whole file.
inline constexpr std::string_view WHOLE_FILE_LABEL = "DOCX文件";

inline constexpr std::string_view TEXTBOX_MARK = "Word原生文本框";
inline constexpr std::string_view LINE_MARK = "Word原生线条";

// The default label of a part: "正文" for word/document.xml, "页眉" for word/header<digits>.xml,
// "页脚" for word/footer<digits>.xml, "脚注", "尾注" and "批注" for the notes and comments
// parts, and the part's file name for anything else.
std::string default_part_label(std::string_view part_name);

// The type of a header or footer reference as its usage label names it.
enum class HeaderFooterKind { Default, First, Even };
// The type word of a w:type value: "首页" for "first", "偶数页" for "even", "默认" otherwise
// (letter case ignored; absent counts as default).
HeaderFooterKind header_footer_kind(std::string_view type_value);
// "第{section_index}节" + "首页"/"偶数页"/"默认" + "页眉"/"页脚".
std::string header_footer_usage_label(long long section_index, HeaderFooterKind kind, bool header);
// True when a header or footer label (or a location built from one) names a first-page or
// even-page part, i.e. a part that not every page shares.
bool names_unshared_header_footer(std::string_view text);

// Main document forms.
std::string body_paragraph(long long paragraph_index);  // 第{p}段
std::string table_label(long long table_index);         // 第{t}个表格
std::string textbox(long long textbox_index);           // Word原生文本框{i}
// A paragraph or a table of a content control standing in the body: "内容控件{c} 第{p}个段落" and
// "内容控件{c} 表格{t}" (no paragraph or table mark: they are no numbered body paragraphs or tables).
std::string content_control_paragraph(long long control_index, long long paragraph_index);
std::string content_control_table_label(long long control_index, long long table_index);
std::string line(long long shape_index);                // Word原生线条{n}
// Forms of other parts: the label, one space, the main-document form.
std::string part_paragraph(std::string_view part_label, long long paragraph_index);
std::string table_label(std::string_view part_label, long long table_index);
std::string textbox(std::string_view part_label, long long textbox_index);
// "{table_label} 第{r}行第{c}列" for either kind of table label.
std::string table_cell(std::string_view table_label, long long row_index, long long cell_index);
// 第{page}页/第{position}段
std::string numbering_position(long long page, long long position);
// "{part_label}第{p}段 页码字段：{field_label}", with " | 摘录：{excerpt}" when the excerpt is
// not empty. The part label stands directly before "第".
std::string page_field(std::string_view part_label, long long paragraph_index, std::string_view field_label,
                       std::string_view excerpt);
// "{part_label} 页码字段：{field_label}" for a part that could not be parsed.
std::string page_field_unparsed(std::string_view part_label, std::string_view field_label);

// Page-qualified forms.
std::string page_body(long long page);  // 第{page}页 正文中
// 第{page}页 第{t}个表格 followed by the cell suffix exactly as it stood (white space included).
std::string page_table(long long page, long long table_index, std::string_view cell_suffix = "");
// 第{page}页 followed by a space and a text-box or line mark.
std::string page_object(long long page, std::string_view object_mark);
// 正在定位页码 followed by a space and the mark.
std::string pending(std::string_view mark);

// The marks that page location recognises in a location text.
enum class MarkKind { Paragraph, Table, Textbox, Line };
struct Mark {
  MarkKind kind;
  long long number;
  bool operator==(const Mark&) const = default;
};
// Every mark of a text, in text order: "第N段" (with or without "正文" before it), "第N个表格",
// "Word原生文本框N" and "Word原生线条N". N may be written in any decimal digits.
std::vector<Mark> find_marks(std::string_view text);
bool has_mark(std::string_view text);

// The page of a mark, or nullopt when the page map has none. For a paragraph mark followed by a
// text-box or line mark the paragraph's page is asked.
using PageOf = std::function<std::optional<long long>(MarkKind kind, long long number)>;
// Rewrites every mark of a text by its page-qualified form, in this order: table marks (with their
// cell suffix), a paragraph mark followed by white space and a text-box or line mark (the
// paragraph's page, the object mark kept), paragraph marks, and text-box and line marks not
// already preceded by "页" and one white-space character. A mark without a page becomes
// PAGE_LOCATION_FAILURE.
std::string qualify(std::string_view text, const PageOf& page_of);
// The text after a failed page lookup: a text that holds a mark and does not yet carry
// PAGE_LOCATION_FAILURE gets "；" and PAGE_LOCATION_FAILURE appended; other texts are returned
// unchanged.
std::string with_lookup_failure(std::string_view text);

}  // namespace tessaly::location_text
