// The engine's shared helpers: finding builders, anchors of scan items, text and XML helpers,
// the value coercions of rule settings and the normalisation of switches without values.
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/docx/part_names.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/check/custom_xml_text.h"
#include "engine/reading/location_text.h"
#include "engine/rules/rule_parser.h"
#include "engine/rules/rule_settings.h"
#include "engine/check/word_checker.h"

namespace tessaly::word_checker {

namespace {

constexpr std::string_view MAIN_PART = docx::parts::DOCUMENT;
constexpr std::string_view NOT_SET = "未设置";

// An empty reading is reported as 未设置, so a finding does not show a blank where the actual value
// belongs.
std::string actual_or_not_set(const std::string& actual) { return actual.empty() ? std::string(NOT_SET) : actual; }

// The part patterns are used with fullmatch, so the whole name must fit: "word/header2.xml" does,
// while "word/header.xml" without a digit does not. Each is compiled once, on first use.
const regex::Regex& header_footer_part_re() {
  static const regex::Regex re("word/(?:header|footer)\\d+\\.xml");
  return re;
}
const regex::Regex& header_part_re() {
  static const regex::Regex re("word/header\\d+\\.xml");
  return re;
}
const regex::Regex& footer_part_re() {
  static const regex::Regex re("word/footer\\d+\\.xml");
  return re;
}

// An integer value of a scan item's extra map; nullopt when absent or not an integer.
std::optional<long long> extra_integer(const json::Value& extra, const char* key) {
  if (!extra.is_object()) return std::nullopt;
  auto found = extra.find(key);
  if (found == extra.end()) return std::nullopt;
  // Nothing is coerced here: a number kept as text, such as "3", gives nullopt just as an absent
  // key does.
  if (found->is_number_integer()) return found->get<long long>();
  return std::nullopt;
}

// A text value of a scan item's extra map ("" for none or null; numbers as their text).
std::string extra_text(const json::Value& extra, const char* key) {
  if (!extra.is_object()) return "";
  auto found = extra.find(key);
  if (found == extra.end() || found->is_null()) return "";
  return json::to_display_text(*found);
}

// Header and footer items are shared unless their location names a first-page or even-page part.
bool is_common_header_footer(const std::string& location) {
  return !location_text::names_unshared_header_footer(location);
}

// The text of a rule value as Python's str() gives it.
std::string value_text(const json::Value& value) { return json::to_display_text(value); }

}  // namespace

// ---- Value coercions ------------------------------------------------------------------------

bool to_bool(const json::Value& value) { return rule_parser::rule_switch_on(value); }

// Reads a size or length setting as a plain number. A named font size goes through the size table;
// otherwise the unit is cut off and what remains must be one decimal number. Units are dropped,
// not converted: "2cm" and "2pt" both give 2, so the caller has to know which unit its setting is
// in. Null, empty and malformed texts give nullopt.
std::optional<double> to_float(const json::Value& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string() && value.get_ref<const std::string&>().empty()) return std::nullopt;
  std::string raw = text::strip(value_text(value));
  // The size name may stand anywhere in the text, and the lookup gets the whole stripped text
  // rather than the matched name. This has to come before the numeric scan, which would refuse
  // such a name.
  for (const auto& size : rule_parser::FONT_SIZE_MAP) {
    if (text::contains(raw, size.name)) return text::parse_float(rule_parser::font_size_to_pt(json::Value(raw)));
  }
  // Only these spellings are cut: "2Cm" keeps its letters and is refused by the scan below. The
  // second strip is needed because "12 pt" leaves "12 " behind.
  for (const char* unit : {"厘米", "cm", "CM", "磅", "pt", "PT"}) raw = text::replace_all(raw, unit, "");
  raw = text::strip(raw);

  // An optional sign, then digits with an optional fraction, or a fraction alone.
  std::u32string cps = text::to_u32(raw);
  // The scan must consume the whole text. "-.5" passes with no integer digits and one fraction
  // digit, "5." fails for want of a fraction digit, "+" fails for want of any digit, and "1e3"
  // stops at the "e" and fails the length test.
  std::size_t i = 0;
  if (i < cps.size() && (cps[i] == U'+' || cps[i] == U'-')) ++i;
  std::size_t int_digits = 0;
  while (i < cps.size() && text::is_decimal(cps[i])) ++i, ++int_digits;
  if (i < cps.size() && cps[i] == U'.') {
    ++i;
    std::size_t frac_digits = 0;
    while (i < cps.size() && text::is_decimal(cps[i])) ++i, ++frac_digits;
    if (frac_digits == 0) return std::nullopt;
  } else if (int_digits == 0) {
    return std::nullopt;
  }
  if (i != cps.size()) return std::nullopt;
  return text::parse_float(text::ascii_digits(raw));
}

std::optional<long long> positive_integer(const json::Value& value) {
  std::string raw = text::strip(value_text(value));
  // The first byte must be an ASCII 1 to 9, which refuses "0", "007", "-3" and "+3" at once. The
  // loop then refuses anything but digits, so "12.0" fails at its point.
  if (raw.empty() || raw[0] < '1' || raw[0] > '9') return std::nullopt;
  std::u32string cps = text::to_u32(raw);
  for (char32_t cp : cps)
    if (!text::is_decimal(cp)) return std::nullopt;
  return text::parse_int(text::ascii_digits(raw));
}

namespace {

// A value setting counts as set when it holds anything but null or a blank text: 0 and false are
// values (they are judged by the check, not here).
bool value_setting_present(const json::Value& rules, std::string_view key) {
  auto found = rules.find(std::string(key));
  if (found == rules.end() || found->is_null()) return false;
  // The test runs on the display text, so the number 0 becomes "0" and counts as set, while a text
  // of blanks only is stripped to nothing and does not.
  return !text::strip(value_text(*found)).empty();
}

}  // namespace

const std::vector<ValueRuleEnable>& value_rule_enables() {
  struct Built {
    std::vector<std::vector<std::string_view>> keys;
    std::vector<ValueRuleEnable> rows;
  };
  // Built once and kept for the life of the program, so the returned reference stays valid and the
  // rows can rely on the key lists stored beside them.
  static const Built built = [] {
    Built b;
    for (const rule_settings::RuleSetting& setting : rule_settings::all())
      if (!setting.value_keys.empty()) b.keys.push_back(rule_settings::keys_of(setting.value_keys));
    // The rows come in a second pass because b.keys must have stopped growing before a row refers
    // to one of its lists. Both passes apply the same filter in the same order, which is what
    // keeps `next` in step with the setting at hand; change one filter and the other has to
    // follow.
    std::size_t next = 0;
    for (const rule_settings::RuleSetting& setting : rule_settings::all())
      if (!setting.value_keys.empty()) b.rows.push_back({setting.key, b.keys[next++]});
    return b;
  }();
  return built.rows;
}

// Returns a copy of the rules in which a switch that is on but has no value to check is set to
// false. For example, a switch set to true whose only value key holds "  " comes back false, but
// stays on if that key holds 0. Absent switches are not added, and those already off keep their
// stored value. Null rules become an empty object; any other non-object throws.
json::Value normalize_empty_value_rules(const json::Value& rules) {
  if (rules.is_null()) return json::Value::object();
  if (!rules.is_object()) throw errors::TypeError("规则集必须是键值映射。");
  json::Value normalized = rules;
  for (const auto& row : value_rule_enables()) {
    const std::string key(row.switch_key);
    auto found = normalized.find(key);
    if (found == normalized.end() || !to_bool(*found)) continue;
    bool any_value = false;
    for (auto value_key : row.value_keys) {
      // Values are looked up in the caller's rules and not in the copy, so switching off one row
      // cannot change what a later row sees.
      if (value_setting_present(rules, value_key)) {
        any_value = true;
        break;
      }
    }
    if (!any_value) *found = false;
  }
  return normalized;
}

// ---- Finding builders -----------------------------------------------------------------------

models::FindingDetail body_finding(std::optional<long long> paragraph_index, const std::string& actual,
                                   const std::string& excerpt, const BodyFindingOptions& options) {
  // A body finding stays a failure even when review is required; table_finding, by contrast,
  // clears is_failure in that case.
  return models::FindingDetail({
      .actual = actual_or_not_set(actual),
      .anchor = models::SourceAnchor({
          .kind = "body",
          .part_name = std::string(MAIN_PART),
          .paragraph_index = paragraph_index,
          .xml_path = run_xml_path(options.run),
          .text_start = options.text_start,
          .text_end = options.text_end,
      }),
      .excerpt = excerpt,
      .is_failure = true,
      .review_required = options.review_required,
  });
}

models::FindingDetail table_finding(long long table_index, const std::string& actual, const std::string& excerpt,
                                    const std::string& object_label, const TableFindingOptions& options) {
  // A given run decides the path, and options.xml_path serves only when there is none.
  return models::FindingDetail({
      .actual = actual_or_not_set(actual),
      .anchor = models::SourceAnchor({
          .kind = "table",
          .part_name = std::string(MAIN_PART),
          .table_index = table_index,
          .xml_path = options.run ? run_xml_path(options.run) : options.xml_path,
          .object_id = options.object_id,
      }),
      .excerpt = excerpt,
      .object_label = object_label,
      .is_failure = !options.review_required,
      .review_required = options.review_required,
  });
}

models::FindingDetail global_finding(const std::string& actual, const std::string& object_label) {
  // The anchor carries nothing but its kind, so the finding points at no part, paragraph or table.
  return models::FindingDetail({
      .actual = actual_or_not_set(actual),
      .anchor = models::SourceAnchor({.kind = "global"}),
      .object_label = object_label,
  });
}

// Builds the anchor from the item's source type and extra map. The order of the branches matters:
// custom XML leaves first, and a text box inside a header or footer part must be caught before the
// general text box branch, or it would lose its header or footer kind. Offsets are converted only
// when both are given.
models::SourceAnchor scan_item_anchor(const ScanTextItem& item, std::optional<long long> text_start,
                                      std::optional<long long> text_end) {
  const std::string part = item.part_name().value_or("");
  const std::string& source = item.source_type();
  // Custom XML data has no place in the text: its findings stand with the document's properties,
  // by their part.
  if (source == custom_xml_text::SOURCE_TYPE) return models::SourceAnchor({.kind = "property", .part_name = part});
  const json::Value& extra = item.extra();
  // A paragraph's offsets count in its own text, where the marked copy finds them.
  if (text_start && text_end)
    if (const auto own = docx_text_scanner::own_text_span(item, *text_start, *text_end)) {
      // When own_text_span has no answer, the offsets stay as the caller passed them.
      text_start = own->first;
      text_end = own->second;
    }
  models::SourceAnchor::Fields fields{.part_name = part, .text_start = text_start, .text_end = text_end};
  if (source == "table") {
    fields.kind = "table";
    fields.table_index = extra_integer(extra, "table_index");
    fields.xml_path = extra_text(extra, "xml_path");
  } else if (source == "textbox" && header_footer_part_re().fullmatch(part)) {
    // The part name has already matched the header-or-footer pattern in full, so finding "header"
    // in it is enough to tell the two apart. Such a box is placed by its object id and gets no
    // paragraph number.
    fields.kind = text::contains(part, "header") ? "header" : "footer";
    fields.object_id = extra_text(extra, "object_id");
    fields.common = is_common_header_footer(item.location());
  } else if (source == "textbox") {
    fields.kind = "textbox";
    fields.paragraph_index = extra_integer(extra, "paragraph_index");
    fields.object_id = extra_text(extra, "object_id");
  } else if (source == "header" || source == "footer") {
    fields.kind = source;
    fields.paragraph_index = extra_integer(extra, "paragraph_index");
    fields.common = is_common_header_footer(item.location());
  } else {
    static const std::set<std::string, std::less<>> own_kinds = {"body", "comment", "endnote", "footnote",
                                                                 "hyperlink"};
    // A source type outside the set is anchored as body text rather than refused.
    fields.kind = own_kinds.count(source) ? source : "body";
    fields.paragraph_index = extra_integer(extra, "paragraph_index");
    // A paragraph of a content control has no body paragraph number; its path places it.
    if (!fields.paragraph_index) fields.xml_path = extra_text(extra, "xml_path");
  }
  return models::SourceAnchor(std::move(fields));
}

// Maps a part name to the anchor kind for findings that start from a part instead of a scan item.
// The main part, and any part not listed, gives "body".
std::string part_anchor_kind(std::string_view part_name) {
  if (header_part_re().fullmatch(part_name)) return "header";
  if (footer_part_re().fullmatch(part_name)) return "footer";
  if (part_name == docx::parts::FOOTNOTES) return "footnote";
  if (part_name == docx::parts::ENDNOTES) return "endnote";
  if (part_name == docx::parts::COMMENTS) return "comment";
  return "body";
}

// ---- Text and XML helpers -------------------------------------------------------------------

std::vector<NumberedParagraph> iter_body_paragraphs(const docx::Document& document) {
  // Numbers start at 1 and count every paragraph the document yields, empty ones included. The
  // numbering records, contents set and body blocks are all keyed by these numbers, so skipping a
  // paragraph here would shift them all.
  std::vector<NumberedParagraph> numbered;
  long long index = 0;
  for (auto& paragraph : document.paragraphs()) numbered.push_back({++index, paragraph});
  return numbered;
}

// Looks at the ancestors at any depth; the element itself is not tested.
bool run_is_inside_textbox(const xml::Node& element) {
  for (auto node = element.parent(); node; node = node.parent()) {
    if (node.is_element() && node.is("w:txbxContent")) return true;
  }
  return false;
}

std::vector<docx::Run> paragraph_runs(const docx::Paragraph& paragraph) {
  std::vector<docx::Run> runs;
  if (!paragraph) return runs;
  // The descendant search reaches nested runs, including those of a text box anchored in this
  // paragraph, and the box's words are not part of the paragraph's own text. For a paragraph that
  // itself lies in a text box every run is dropped, so the result is empty.
  for (const auto& element : paragraph.element().descendants("w:r")) {
    if (run_is_inside_textbox(element)) continue;
    docx::Run run(&paragraph.document(), element);
    if (!run.text().empty()) runs.push_back(run);
  }
  return runs;
}

std::string paragraph_visible_text(const docx::Paragraph& paragraph) {
  auto runs = paragraph_runs(paragraph);
  // Without usable runs the paragraph's own text is the fallback, which also serves paragraphs
  // inside text boxes.
  if (runs.empty()) return paragraph ? paragraph.text() : std::string();
  std::string joined;
  for (const auto& run : runs) run.append_text(joined);
  return joined;
}

// The limit decides when to cut, not the final length: a longer text keeps limit - 1 characters
// and gains three dots, so with 36 the result has 38. A text of exactly 36 stays whole, and a
// limit of 0 leaves only the dots of a non-empty text.
std::string short_text(std::string_view value, std::size_t limit) {
  std::string collapsed = text::collapse_whitespace(value);
  if (text::length(collapsed) <= limit) return collapsed;
  return text::left(collapsed, limit > 0 ? limit - 1 : 0) + "...";
}

std::string run_excerpt(const docx::Run& run, std::string_view fallback) {
  std::string own = text::strip(run.text());
  return short_text(own.empty() ? fallback : std::string_view(own), 36);
}

std::string run_xml_path(const std::optional<docx::Run>& run) {
  // Both an absent run and a run without an element give an empty path.
  if (!run || !*run) return "";
  return xml_node_path(run->element());
}

namespace {

// The element paths of the trees that engines keep while they live, by libxml2 document.
std::mutex element_paths_mutex;
// Hands out the map without locking, so callers must hold element_paths_mutex for as long as they
// use it.
std::unordered_map<const void*, xml::ElementPaths*>& element_paths_by_document() {
  // Never destroyed: an engine kept in static storage may outlive any static map.
  static auto* paths = new std::unordered_map<const void*, xml::ElementPaths*>;
  return *paths;
}

}  // namespace

// While the scope lives, xml_node_path answers for this document's nodes from paths_. The map only
// borrows the pointer and the scope owns it. A second scope on the same document takes over the
// entry.
ElementPathScope::ElementPathScope(const xml::Document& document)
    : document_(document.raw()), paths_(std::make_unique<xml::ElementPaths>()) {
  std::lock_guard lock(element_paths_mutex);
  element_paths_by_document()[document_] = paths_.get();
}

ElementPathScope::~ElementPathScope() {
  std::lock_guard lock(element_paths_mutex);
  auto& known = element_paths_by_document();
  // The entry goes only if it is still this scope's own, since a later scope on the same document
  // may have replaced it. The destructor body runs before the members are destroyed, so the
  // pointer leaves the map before paths_ is freed.
  if (auto found = known.find(document_); found != known.end() && found->second == paths_.get()) known.erase(found);
}

std::string xml_node_path(const xml::Node& node) {
  if (!node) return {};
  {
    // The lock covers the path() call as well as the lookup: a scope ending on another thread has
    // to wait for it before its paths can be freed.
    std::lock_guard lock(element_paths_mutex);
    auto& known = element_paths_by_document();
    if (auto found = known.find(node.raw_document()); found != known.end()) return found->second->path(node);
  }
  // Without a live scope for the document the path is worked out from the node directly, outside
  // the lock.
  return node.element_path();
}

std::string xml_node_text(const xml::Node& node) {
  if (!node) return "";
  auto is_text_element = [](const xml::Node& n) {
    // Field instructions and deleted text are taken along with w:t, so the result can hold words a
    // reader of the document does not see.
    return n.is_element() && (n.is("w:t") || n.is("w:instrText") || n.is("w:delText"));
  };
  std::string joined;
  if (is_text_element(node)) return node.text_content();
  for (const auto& element : node.descendant_elements()) {
    // A text element holds no text element of its own, so nothing is counted twice.
    if (is_text_element(element)) joined += element.text_content();
  }
  return joined;
}

// Gives the name in brace notation: "p" becomes WORD_NS in braces followed by "p".
std::string w_tag(std::string_view local_name) {
  std::string tag = "{";
  tag += WORD_NS;
  tag += "}";
  tag += local_name;
  return tag;
}

std::string xml_local_name(std::string_view qualified_name) {
  // The brace has to be tried before the colon, because a namespace in braces usually contains
  // colons itself: "{urn:x}p" gives "p" here, but cutting at the last colon would give "x}p".
  // "w:p" gives "p", and a bare name comes back unchanged.
  if (auto brace = qualified_name.rfind('}'); brace != std::string_view::npos)
    return std::string(qualified_name.substr(brace + 1));
  if (auto colon = qualified_name.rfind(':'); colon != std::string_view::npos)
    return std::string(qualified_name.substr(colon + 1));
  return std::string(qualified_name);
}

// The namespace is ignored, so if two attributes share a local name the first one listed wins. An
// absent attribute and an empty one look the same to the caller.
std::string xml_attr_by_local_name(const xml::Node& element, std::string_view local_name) {
  if (!element || !element.is_element()) return "";
  for (const auto& attribute : element.attributes())
    if (attribute.local_name == local_name) return attribute.value;
  return "";
}

}  // namespace tessaly::word_checker
