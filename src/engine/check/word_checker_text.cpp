// Phases of the normal appearance and the text colour of the whole document, and the text rules
// of the body format phase (spaces, tabs, punctuation, full-width and invisible characters,
// manual breaks, body serial numbers, empty paragraphs).
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/docx/part_names.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/check/text_hygiene.h"
#include "engine/check/word_checker.h"

namespace tessaly::word_checker {

namespace {

constexpr std::string_view MAIN_PART = docx::parts::DOCUMENT;
// These words are compared with or copied into results exactly as written. They are views over
// literals, so call sites wrap them in std::string where a result field or parameter needs to own
// its text.
constexpr std::string_view PRESENT = "有";
constexpr std::string_view NOT_ALLOWED = "不允许";
constexpr std::string_view APPEARANCE_CATEGORY = "全文文字格式";
constexpr std::string_view BODY_CATEGORY = "正文格式";
constexpr std::string_view TEXT_NORM_CATEGORY = "文字规范";
// Serves both as the fallback when no punctuation mode is set and as the exact value that turns
// the punctuation scan on; a mode that differs by one character does not match.
constexpr std::string_view CHINESE_FIRST_MODE = "中文标点优先";

// Keeps a result's checked count above zero: 0 text units are reported as 1, while 12 stay 12.
long long at_least_one(std::size_t count) { return std::max<long long>(static_cast<long long>(count), 1); }

// The text of a rule value as written ("" for null).
std::string rule_text(const json::Value& value) { return value.is_null() ? "" : json::to_display_text(value); }

// ---- Direct run formatting ------------------------------------------------------------------

// A run property element is on when present, unless its val (any prefix) says otherwise.
bool xml_property_is_on(const xml::Node& element) {
  // A missing child arrives here as an empty node, so callers can pass rpr.child(...) without
  // testing it first.
  if (!element) return false;
  for (const auto& attribute : element.attributes()) {
    // The first attribute with local name val decides and later ones are not looked at. With <w:u
    // w:val="none"/> the property is off, with w:val="single" it is on, and a bare <w:i/> never
    // returns from the loop and ends up on.
    if (attribute.local_name != "val") continue;
    const std::string folded = text::lower(text::strip(attribute.value));
    return folded != "0" && folded != "off" && folded != "none" && folded != "false";
  }
  return true;
}

// Upper-casing makes the test independent of how the file spells the value: "auto" and "000000"
// pass as black, "ff0000" does not. An absent or empty val gives no finding.
bool color_is_not_black(const xml::Node& color) {
  if (!color) return false;
  const auto value = text::upper(xml_attr_by_local_name(color, "val"));
  return !value.empty() && value != "AUTO" && value != "000000";
}

// Whether the run's own properties show the problem; an unknown problem matches nothing.
bool run_properties_match(const xml::Node& rpr, std::string_view problem) {
  // The problem names are the same strings as in APPEARANCE_ROWS and in the text colour rule.
  // Changing one only there makes this fall through to false, and the rule then silently finds
  // nothing.
  if (problem == "斜体") return xml_property_is_on(rpr.child("w:i"));
  if (problem == "下划线") return xml_property_is_on(rpr.child("w:u"));
  if (problem == "删除线") return xml_property_is_on(rpr.child("w:strike"));
  if (problem == "突出显示") return xml_property_is_on(rpr.child("w:highlight"));
  if (problem == "底纹") return static_cast<bool>(rpr.child("w:shd"));
  if (problem == "着重号") return xml_property_is_on(rpr.child("w:em"));
  if (problem == "彩色文字") return color_is_not_black(rpr.child("w:color"));
  return false;
}

// The text parts the appearance scan reads, in archive order.
bool is_appearance_part(const std::string& name) {
  // Compiled once and kept for later calls. Because the whole name must match, word/header2.xml is
  // accepted while word/_rels/header2.xml.rels is not.
  static const regex::Regex header_footer("word/(?:header|footer)\\d+\\.xml");
  return name == MAIN_PART || header_footer.fullmatch(name) || name == docx::parts::COMMENTS ||
         name == docx::parts::ENDNOTES || name == docx::parts::FOOTNOTES;
}

// The text of a run's own w:t and w:instrText children.
std::string own_run_text(const xml::Node& run) {
  // Reads direct children only. A run can hold a text box with runs of its own, and the caller's
  // descendant walk visits those separately, so their text is not credited to the outer run as
  // well.
  std::string joined;
  for (const auto& child : run.element_children())
    if (child.is("w:t") || child.is("w:instrText")) joined += child.text_content();
  return joined;
}

// The runs of every text part whose own properties show one of the problems, one list per
// problem (same order). One walk per part serves every problem asked for; a part that is missing
// or does not parse is skipped.
std::vector<std::vector<models::FindingDetail>> direct_appearance_findings(
    const docx::Package& package, std::span<const std::string_view> problems,
    const std::function<void()>& poll) {
  // Sized up front so that findings[i] exists for each problem even when nothing matches; callers
  // index the result by the position of the problem they passed in.
  std::vector<std::vector<models::FindingDetail>> findings(problems.size());
  for (const auto& part : package.part_names()) {
    if (!is_appearance_part(part)) continue;
    const xml::Document* document = package.try_xml(part);
    if (!document) continue;
    // Called once per parsed part, not per run, so a cancellation raised by the callback takes
    // effect between parts.
    poll();
    const std::string kind = part_anchor_kind(part);
    for (const auto& run : document->root().descendants("w:r")) {
      // Deleted text, and the VML copy of a text box that its drawing already holds, are not shown.
      if (run.ancestor("w:del") || run.ancestor("mc:Fallback")) continue;
      // Only formatting written on the run itself is seen here. A run that is italic through its
      // style has no w:i in its rPr and is left to the effective-formatting pass in
      // normal_appearance.
      const xml::Node rpr = run.child("w:rPr");
      if (!rpr) continue;
      std::string content = own_run_text(run);
      // A run without text, such as one holding only a picture, has nothing to quote and is not
      // reported whatever its formatting.
      if (content.empty()) continue;
      // The problems are tested independently, so a run that is both italic and underlined adds
      // one finding to each of the two lists.
      for (std::size_t i = 0; i < problems.size(); ++i) {
        if (!run_properties_match(rpr, problems[i])) continue;
        // The element path stored in the anchor also works as the run's identity:
        // normal_appearance compares it to avoid reporting the same run twice.
        findings[i].emplace_back(models::FindingDetail::Fields{
            .actual = std::string(PRESENT),
            .anchor = models::SourceAnchor({.kind = kind, .part_name = part, .xml_path = xml_node_path(run)}),
            .excerpt = content,
        });
      }
    }
  }
  return findings;
}

// The suffix completes the result's rule key, the item is the name shown in the result, and the
// problem selects the test in run_properties_match.
struct AppearanceRow {
  std::string_view suffix;
  std::string_view item;
  std::string_view problem;
  bool inherited;  // the body's effective formatting counts too
};
// Row order is the order of the results. An inherited row also needs its own branch where
// normal_appearance picks the effective value, since any suffix other than "italic" is read as
// underline there.
constexpr AppearanceRow APPEARANCE_ROWS[] = {
    {"italic", "倾斜", "斜体", true},       {"underline", "下划线", "下划线", true},
    {"strike", "删除线", "删除线", false},  {"highlight", "突出显示", "突出显示", false},
    {"shading", "底纹", "底纹", false},     {"emphasis", "着重号", "着重号", false},
};

// ---- Body text rules ------------------------------------------------------------------------

models::FindingDetail offset_finding(long long index, std::string actual, std::string excerpt, long long start,
                                     long long length = 1) {
  // The end is start plus length, so a one-character finding at offset 4 covers 4 to 5.
  return body_finding(index, actual, excerpt, {.text_start = start, .text_end = start + length});
}

// Builds the actual value for the punctuation and width rules, naming the kind of character as
// well as the character itself.
std::string detected(const text_hygiene::CharacterIssue& issue) {
  return "检测到" + issue.label() + "：“" + issue.display() + "”";
}

// The paragraphs of the content controls (and custom XML elements) standing in the body, nested
// ones included but not those of their tables: Word's cover pages are made of them. They have no
// body paragraph number; their findings carry the paragraph's element path instead.
std::vector<docx::Paragraph> content_control_paragraphs(const docx::Document& document) {
  // The result is in document order. For a body holding p, then sdt > sdtContent > p, only the
  // second paragraph is collected, because the first is a direct child of the body.
  std::vector<docx::Paragraph> out;
  // A std::function rather than auto, because the lambda has to call itself by name. The inside
  // flag turns true at the first wrapper and stays true below it; a w:tbl matches neither branch,
  // which is what keeps table paragraphs out.
  std::function<void(const xml::Node&, bool)> walk = [&](const xml::Node& parent, bool inside) {
    for (const auto& child : parent.element_children()) {
      if (child.is("w:sdt") || child.is("w:sdtContent") || child.is("w:customXml")) walk(child, true);
      else if (inside && child.is("w:p")) out.emplace_back(&document, child);
    }
  };
  if (const xml::Node body = document.body()) walk(body, false);
  return out;
}

models::FindingDetail control_offset_finding(const docx::Paragraph& paragraph, std::string actual,
                                             std::string excerpt, long long start, long long length = 1) {
  const std::string path = xml_node_path(paragraph.element());
  // The finding is created without a paragraph number, then copied twice through replaced: the
  // inner call changes the anchor's path, the outer one puts the changed anchor back into the
  // finding.
  return body_finding(std::nullopt, actual, excerpt, {.text_start = start, .text_end = start + length})
      .replaced([&](models::FindingDetail::Fields& fields) {
        fields.anchor = fields.anchor.replaced([&](models::SourceAnchor::Fields& anchor) { anchor.xml_path = path; });
      });
}


}  // namespace

// The rules of the whole document's appearance share the readable-text scan and the walk of the
// runs' own properties.
struct DuroZozWordChecker::AppearanceRules : RuleContext {
  explicit AppearanceRules(DuroZozWordChecker& engine) : RuleContext(engine, APPEARANCE_CATEGORY) {}

  // The text units of the readable-text scan that are not blank.
  std::size_t text_units() const {
    // Counts units across the whole readable-text scan, so the checked number is unrelated to how
    // many runs the appearance walk visits.
    std::size_t checked = 0;
    for (const auto& item : engine.get_readable_text_scan().items)
      if (!text::is_blank(item.text())) ++checked;
    return checked;
  }

  // One result per row of APPEARANCE_ROWS, from one walk of the text parts.
  void normal_appearance() {
    if (!enabled("heading_normal_appearance_enabled")) return;
    const std::size_t checked = text_units();

    // Filled in table order, which is what lets findings[i] below belong to APPEARANCE_ROWS[i].
    std::vector<std::string_view> problems;
    for (const auto& row : APPEARANCE_ROWS) problems.push_back(row.problem);
    auto findings = direct_appearance_findings(document.package(), problems, [this] { check_cancelled(); });

    for (std::size_t i = 0; i < std::size(APPEARANCE_ROWS); ++i) {
      const AppearanceRow& row = APPEARANCE_ROWS[i];
      std::vector<models::FindingDetail>& row_findings = findings[i];
      if (row.inherited) {
        // Holds the runs the direct walk has already reported for this row. Without it, a run with
        // its own w:i would be listed again when its effective formatting also says italic. Paths
        // from headers, comments and notes are left out because the second pass visits only the
        // body.
        std::set<std::string, std::less<>> direct_paths;
        for (const auto& finding : row_findings)
          if (finding.anchor().part_name() == MAIN_PART) direct_paths.insert(finding.anchor().xml_path());
        for (const auto& [index, paragraph] : engine.body_paragraphs()) {
          check_cancelled();
          std::string paragraph_text;
          // The paragraph's visible text is built at the first run that needs an excerpt and
          // reused for later ones, so paragraphs without a hit cost nothing extra.
          bool paragraph_text_ready = false;
          for (const RunRecord& record : engine.body_run_records(index, paragraph)) {
            // The effective value is optional; when it is unset, value_or(false) below treats the
            // run as not formatted.
            const std::optional<bool>& value = row.suffix == "italic" ? record.italic : record.underline;
            if (!value.value_or(false)) continue;
            const std::string run_path = xml_node_path(record.run.element());
            // A run without a path could neither be compared with the direct findings nor be told
            // apart from other runs, so it is skipped.
            if (run_path.empty() || direct_paths.count(run_path)) continue;
            if (!paragraph_text_ready) {
              paragraph_text = paragraph_visible_text(paragraph);
              paragraph_text_ready = true;
            }
            row_findings.push_back(
                body_finding(index, std::string(PRESENT), run_excerpt(record.run, paragraph_text), {.run = record.run}));
          }
        }
      }
      // Each row reports under its own key, for example heading_normal_appearance_enabled:italic,
      // although one switch enables them all. A row with no findings is still reported. The list
      // is moved out, so findings[i] must not be read afterwards.
      report({.rule_key = "heading_normal_appearance_enabled:" + std::string(row.suffix),
              .item = std::string(row.item),
              .requirement = std::string(NOT_ALLOWED),
              .checked = at_least_one(checked),
              .findings = std::move(row_findings)});
    }
  }

  void text_color() {
    if (!enabled("no_color_enabled")) return;
    const std::size_t checked = text_units();
    // A one-element problem list, so the shared walk returns exactly one list and findings[0] is
    // valid even for a document with no coloured text.
    constexpr std::array<std::string_view, 1> problem = {"彩色文字"};
    auto findings = direct_appearance_findings(document.package(), problem, [this] { check_cancelled(); });
    report({.rule_key = "no_color_enabled",
            .item = "文字颜色",
            .requirement = "黑色",
            .checked = at_least_one(checked),
            .findings = std::move(findings[0])});
  }
};

void DuroZozWordChecker::check_full_document_normal_appearance() {
  AppearanceRules context(*this);
  run_rules(context, {
      {&AppearanceRules::normal_appearance, "heading_normal_appearance_enabled"},
  });
}

void DuroZozWordChecker::check_full_document_color() {
  AppearanceRules context(*this);
  run_rules(context, {
      {&AppearanceRules::text_color, "no_color_enabled"},
  });
}

// The text rules of the body share its paragraphs (those of the body format phase), the
// paragraphs of its content controls, and the body-level paragraphs.
struct DuroZozWordChecker::BodyTextRules : RuleContext {
  explicit BodyTextRules(DuroZozWordChecker& engine)
      : RuleContext(engine, BODY_CATEGORY),
        standard(enabled("character_standard_enabled")),
        paragraphs(engine.body_paragraphs()),
        paragraph_count(static_cast<long long>(paragraphs.size())),
        controls(content_control_paragraphs(document)) {}

  // The character standard switches on the character rules at once.
  const bool standard;
  // Bound to the engine's own list, not a copy, so that list must stay in place while this context
  // exists. It also has to be declared before paragraph_count, because members are initialised in
  // declaration order and the count is taken from it.
  const std::vector<NumberedParagraph>& paragraphs;
  const long long paragraph_count;
  // These paragraphs are searched by the character rules but are not part of paragraph_count, so
  // findings can come from paragraphs that the checked number does not include.
  const std::vector<docx::Paragraph> controls;
  // Empty until body_level() is first called, so the list is not built when neither the break rule
  // nor the empty-paragraph rule is enabled.
  std::optional<std::vector<NumberedParagraph>> body_level_paragraphs;

  // Every direct paragraph of the body, empty ones included.
  const std::vector<NumberedParagraph>& body_level() {
    // Filled at most once, so a returned reference stays valid as long as the context does, and
    // the two rules that use it see the same numbering.
    if (!body_level_paragraphs) body_level_paragraphs = iter_body_paragraphs(document);
    return *body_level_paragraphs;
  }

  // Takes the category explicitly because the punctuation, width and invisible-character rules
  // report under TEXT_NORM_CATEGORY, not the BODY_CATEGORY given to the context.
  void report_rule(std::string rule_key, std::string_view category, std::string item, std::string requirement,
                   long long checked, std::vector<models::FindingDetail> findings) {
    report({.rule_key = std::move(rule_key), .item = std::move(item), .requirement = std::move(requirement),
            .checked = checked, .findings = std::move(findings), .category = std::string(category)});
  }

  // Every character issue of a matcher over each body paragraph's text (and each content-control
  // paragraph's), as findings.
  template <class Matcher, class MakeActual>
  std::vector<models::FindingDetail> issue_findings(const Matcher& matcher, const MakeActual& make_actual) const {
    // Before C++23 the string from paragraph.text() is destroyed before the inner loop body runs,
    // so a matcher must return issues that own their text rather than views into its argument.
    std::vector<models::FindingDetail> findings;
    for (const auto& [index, paragraph] : paragraphs) {
      check_cancelled();
      for (const auto& issue : matcher(paragraph.text()))
        findings.push_back(offset_finding(index, make_actual(issue), issue.display(), issue.index()));
    }
    // Same matching as above, but these paragraphs have no body number, so their findings are
    // located by element path.
    for (const auto& paragraph : controls)
      for (const auto& issue : matcher(paragraph.text()))
        findings.push_back(control_offset_finding(paragraph, make_actual(issue), issue.display(), issue.index()));
    return findings;
  }

  // A finding "有" for every character of each body paragraph's text that has an excerpt.
  std::vector<models::FindingDetail> character_findings(std::string_view (*excerpt_of)(char32_t)) const {
    std::vector<models::FindingDetail> findings;
    for (const auto& [index, paragraph] : paragraphs) {
      check_cancelled();
      // Counts code points, not UTF-8 bytes, and restarts for each paragraph. In "中 a" the space
      // is at offset 1, although three bytes precede it.
      long long offset = 0;
      for (char32_t cp : text::to_u32(paragraph.text())) {
        // An empty excerpt means the character is acceptable. The callback is a plain function
        // pointer, so it cannot capture anything, and the view it returns must outlive the call,
        // as string literals do.
        if (const std::string_view excerpt = excerpt_of(cp); !excerpt.empty())
          findings.push_back(offset_finding(index, std::string(PRESENT), std::string(excerpt), offset));
        ++offset;
      }
    }
    for (const auto& paragraph : controls) {
      long long offset = 0;
      for (char32_t cp : text::to_u32(paragraph.text())) {
        if (const std::string_view excerpt = excerpt_of(cp); !excerpt.empty())
          findings.push_back(control_offset_finding(paragraph, std::string(PRESENT), std::string(excerpt), offset));
        ++offset;
      }
    }
    return findings;
  }

  void spaces() {
    // Either switch is enough: the character standard runs this rule even when its own setting is
    // off.
    if (!standard && !enabled("body_no_spaces_enabled")) return;
    // Each space is a finding of its own, so two in a row give two findings at neighbouring
    // offsets. The bracketed names serve as excerpts because the characters themselves would be
    // invisible in a report.
    auto findings = character_findings([](char32_t cp) -> std::string_view {
      if (cp == U' ') return "[空格]";
      if (cp == U'\u3000') return "[全角空格]";
      return {};
    });
    report_rule("body_no_spaces_enabled", BODY_CATEGORY, "连续空格", std::string(NOT_ALLOWED), paragraph_count,
                std::move(findings));
  }

  void tabs() {
    if (!standard && !enabled("body_no_tabs_enabled")) return;
    auto findings =
        character_findings([](char32_t cp) -> std::string_view { return cp == U'\t' ? "[制表符]" : ""; });
    report_rule("body_no_tabs_enabled", BODY_CATEGORY, "制表符", std::string(NOT_ALLOWED), paragraph_count,
                std::move(findings));
  }

  void punctuation() {
    if (!standard && !enabled("body_punctuation_enabled")) return;
    std::string mode = rule_text(rule("body_punctuation_mode"));
    if (mode.empty()) mode = CHINESE_FIRST_MODE;
    if (mode == CHINESE_FIRST_MODE) {
      auto findings = issue_findings([](const std::string& t) { return text_hygiene::chinese_punctuation_matches(t); },
                                     detected);
      report_rule("body_punctuation_enabled", TEXT_NORM_CATEGORY, "中英文标点", "仅允许中文标点", paragraph_count,
                  std::move(findings));
    } else {
      // In any other mode the text is not scanned; the result carries a checked count of 0 and
      // shows the configured mode as its requirement.
      report_rule("body_punctuation_enabled", TEXT_NORM_CATEGORY, "中英文标点", mode, 0, {});
    }
  }

  void fullwidth_halfwidth() {
    if (!standard && !enabled("body_fullwidth_halfwidth_enabled")) return;
    std::string mode = rule_text(rule("body_fullwidth_halfwidth_mode"));
    // The default has to be applied before the next line, which may still widen the mode: under
    // the character standard, letters-and-digits becomes extended, while other configured modes
    // are kept. The requirement reported below is the mode that was finally used.
    if (mode.empty()) mode = text_hygiene::FULLWIDTH_MODE_EXTENDED;
    if (standard && mode == text_hygiene::FULLWIDTH_MODE_LETTERS_DIGITS) mode = text_hygiene::FULLWIDTH_MODE_EXTENDED;
    auto findings = issue_findings(
        [&mode](const std::string& t) { return text_hygiene::fullwidth_matches(t, mode); }, detected);
    report_rule("body_fullwidth_halfwidth_enabled", TEXT_NORM_CATEGORY, "全角/半角字符", mode, paragraph_count,
                std::move(findings));
  }

  void invisible_characters() {
    if (!standard && !enabled("body_invisible_chars_enabled")) return;
    // The actual value is just "有"; which character was found is shown by the issue's display text
    // in the excerpt.
    auto findings = issue_findings([](const std::string& t) { return text_hygiene::invisible_character_matches(t); },
                                   [](const text_hygiene::CharacterIssue&) { return std::string(PRESENT); });
    report_rule("body_invisible_chars_enabled", TEXT_NORM_CATEGORY, "不可见字符", std::string(NOT_ALLOWED),
                paragraph_count, std::move(findings));
  }

  // Three results: line, page and section breaks.
  void manual_breaks() {
    // Unlike the character rules above, this one depends on its own switch only.
    if (!enabled("body_no_manual_breaks_enabled")) return;
    const auto body_level_count = static_cast<long long>(body_level().size());
    std::vector<models::FindingDetail> line, page, section;
    for (const auto& [index, paragraph] : body_level()) {
      check_cancelled();
      for (const auto& run : paragraph.element().descendants("w:r")) {
        for (const auto& br : run.descendants("w:br")) {
          // A w:br without a type is an ordinary line break, so everything that is not type "page"
          // goes into the line list.
          const bool page_break = xml_attr_by_local_name(br, "type") == "page";
          (page_break ? page : line)
              .push_back(body_finding(index, std::string(PRESENT), "",
                                      {.run = docx::Run(&paragraph.document(), run)}));
        }
      }
      // A section break is stored as a w:sectPr inside the last paragraph of its section. The
      // properties of the final section are a direct child of w:body, so a document with a single
      // section gives no finding here. A paragraph counts once.
      if (!paragraph.element().descendants("w:sectPr").empty())
        section.push_back(body_finding(index, std::string(PRESENT), ""));
    }
    report_rule("body_no_manual_breaks_enabled:line", BODY_CATEGORY, "手动换行", std::string(NOT_ALLOWED),
                body_level_count, std::move(line));
    report_rule("body_no_manual_breaks_enabled:page", BODY_CATEGORY, "分页符", std::string(NOT_ALLOWED),
                body_level_count, std::move(page));
    report_rule("body_no_manual_breaks_enabled:section", BODY_CATEGORY, "分节符", std::string(NOT_ALLOWED),
                body_level_count, std::move(section));
  }

  void serial_numbers() {
    if (!enabled("body_serial_enabled")) return;
    std::string mode = rule_text(rule("body_serial_mode"));
    if (mode.empty()) mode = "允许以下编号";
    std::string allowed = rule_text(rule("body_serial_allowed"));
    // The default is written back into the variable, so the requirement text below names the
    // styles that were really applied.
    if (allowed.empty()) allowed = "（1）、(1)、1）、1)、a、a.、a、①";
    const auto styles = allowed_serial_styles(allowed);
    // Any mode containing "不允许" inverts the meaning of the list: the styles in it become the
    // forbidden ones. The default mode "允许以下编号" does not contain it.
    const bool forbids = text::contains(mode, "不允许");
    // An allow-list from which no style could be read would flag every numbered paragraph, so one
    // result asking for manual review replaces the scan. When forbidding, an empty list is
    // meaningful and the scan goes on.
    if (!forbids && styles.empty()) {
      report({.rule_key = "body_serial_enabled",
              .item = "正文序号",
              .requirement = "规则值未设置",
              .checked = 1,
              .findings = {global_finding("未设置允许格式")},
              .review_required = true});
      return;
    }
    std::vector<models::FindingDetail> findings;
    for (const auto& [index, paragraph] : paragraphs) {
      check_cancelled();
      const std::string paragraph_text = paragraph.text();
      const auto serial = body_serial_match(paragraph_text);
      if (!serial) continue;
      const bool listed = styles.count(serial->style) > 0;
      // With only "（1）" listed, a paragraph numbered in another style is a finding in allow mode
      // and passes in forbid mode, and one in the listed style does the reverse. Forbidding with
      // an empty list flags every recognised number.
      const bool finding = forbids ? (styles.empty() || listed) : !listed;
      if (finding) findings.push_back(body_finding(index, serial->text, paragraph_text));
    }
    // Follows the same three cases as the test above; a change to one has to be made in the other,
    // or the report would state a rule that was not applied.
    std::string requirement =
        forbids ? (styles.empty() ? std::string(NOT_ALLOWED) : "不允许：" + allowed) : "仅允许：" + allowed;
    report_rule("body_serial_enabled", BODY_CATEGORY, "正文序号", std::move(requirement), paragraph_count,
                std::move(findings));
  }

  void empty_paragraphs() {
    if (!enabled("no_empty_paragraphs_enabled")) return;
    std::vector<models::FindingDetail> findings;
    for (const auto& [index, paragraph] : body_level()) {
      check_cancelled();
      // Stripping first makes a paragraph of nothing but whitespace count as empty. It goes
      // through body_level() because that list keeps empty paragraphs.
      if (text::strip(paragraph.text()).empty()) findings.push_back(body_finding(index, "空段落", ""));
    }
    report_rule("no_empty_paragraphs_enabled", BODY_CATEGORY, "空行/空段落", std::string(NOT_ALLOWED),
                static_cast<long long>(body_level().size()), std::move(findings));
  }
};

void DuroZozWordChecker::append_body_text_rule_results() {
  // One context serves the whole phase, so the content-control paragraphs are collected once and
  // the body-level list is shared by the rules that need it.
  BodyTextRules context(*this);
  run_rules(context, {
      {&BodyTextRules::spaces, "body_no_spaces_enabled"},  // or character_standard_enabled
      {&BodyTextRules::tabs, "body_no_tabs_enabled"},  // or character_standard_enabled
      {&BodyTextRules::punctuation, "body_punctuation_enabled"},  // or character_standard_enabled
      {&BodyTextRules::fullwidth_halfwidth, "body_fullwidth_halfwidth_enabled"},  // or character_standard_enabled
      {&BodyTextRules::invisible_characters, "body_invisible_chars_enabled"},  // or character_standard_enabled
      {&BodyTextRules::manual_breaks, "body_no_manual_breaks_enabled"},
      {&BodyTextRules::serial_numbers, "body_serial_enabled"},
      {&BodyTextRules::empty_paragraphs, "no_empty_paragraphs_enabled"},
  });
}

}  // namespace tessaly::word_checker
