// Phases of page setup (paper, orientation, margins of every section), the final page layout
// (total pages and lines per page from the page-layout inspector), and headers, footers and page
// numbers.
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/docx/part_names.h"
#include "engine/base/errors.h"
#include "engine/base/numbers.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/check/word_checker.h"
#include "engine/reading/saved_statistics.h"
#include "engine/reading/word_utils_scan.h"

namespace tessaly::word_checker {

namespace {

// Judges a document against page rules in three phases, each of which builds one rule context and
// hands its methods to run_rules. The setup phase converts the section sizes to centimetres once
// and compares them there. The layout phase takes one snapshot from the inspector, and both of its
// rules read that, turning unreadable figures into findings for review instead of failures. The
// header, footer and page-number phase joins scans held by the engine with a pass over the package
// parts. Complex fields are followed from begin to end with a stack, so that nested fields stay
// apart. Outcomes leave through report with a count of what was checked and a list of findings.
constexpr std::string_view MAIN_PART = docx::parts::DOCUMENT;
constexpr std::string_view PAGE_SETUP = "页面设置";
constexpr std::string_view HEADER_FOOTER = "页眉页脚";
constexpr std::string_view NOT_ALLOWED = "不允许";
constexpr std::string_view PRESENT = "有";
constexpr std::string_view NOT_SET = "未设置";
constexpr std::string_view MULTIPLICATION_SIGN = "\u00D7";
// Half the difference in centimetres under which a paper size is taken for the named one.
constexpr double PAPER_TOLERANCE_CM = 0.3;
// Margin tolerance with room for binary rounding, so that a difference equal to TOL_CM passes
// (2.62 against 2.54 differs by a hair more than 0.08 in binary).
constexpr double MARGIN_TOLERANCE_CM = TOL_CM + 1e-9;

// The text of a rule value as written ("" for null).
std::string rule_text(const json::Value& value) { return value.is_null() ? "" : json::to_display_text(value); }

// A centimetre value as number text followed by "cm", or "未设置" when absent.
std::string cm_text(std::optional<double> value) {
  return value ? numbers::general(*value) + "cm" : std::string(NOT_SET);
}

// Folds the two unusable cases, absent and zero, into one answer, so callers may dereference the
// value after a true result.
bool present_and_nonzero(std::optional<double> value) { return value && *value != 0.0; }

// The page values of one section in centimetres.
struct SectionValues {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> margins[4];  // top, bottom, left, right
};

// Ties the label shown to the user to the rule key that holds the required margin for that side.
struct MarginSide {
  std::string_view side;   // "上"
  std::string_view value_key;
};
// The order must stay top, bottom, left, right: the index into this table is also the index into
// SectionValues::margins, so swapping rows would compare one side with another side's rule.
constexpr MarginSide MARGIN_SIDES[] = {
    {"上", "margin_top_cm"},
    {"下", "margin_bottom_cm"},
    {"左", "margin_left_cm"},
    {"右", "margin_right_cm"},
};

// Keeps one entry per section in document order, so the size of the result is the number of
// sections checked. Lengths arrive in EMU, 360000 to the centimetre: a width of 7560000 becomes 21
// cm.
std::vector<SectionValues> section_values(const docx::Document& document) {
  std::vector<SectionValues> values;
  for (const auto& section : document.sections()) {
    SectionValues entry;
    entry.width = word_utils::cm_from_emu(section.page_width());
    entry.height = word_utils::cm_from_emu(section.page_height());
    // These four indexes have to agree with the row order of MARGIN_SIDES.
    entry.margins[0] = word_utils::cm_from_emu(section.top_margin());
    entry.margins[1] = word_utils::cm_from_emu(section.bottom_margin());
    entry.margins[2] = word_utils::cm_from_emu(section.left_margin());
    entry.margins[3] = word_utils::cm_from_emu(section.right_margin());
    values.push_back(entry);
  }
  return values;
}

// ---- Final layout -----------------------------------------------------------------------------

models::FindingDetail document_layout_finding(std::string actual, std::string object_id, bool review,
                                              std::string object_label = "") {
  // The review flag sets both outcomes in opposition: a finding is either a failure or something
  // for the user to judge, not both.
  return models::FindingDetail({
      .actual = std::move(actual),
      .anchor = models::SourceAnchor({.kind = "document", .object_id = std::move(object_id)}),
      .object_label = std::move(object_label),
      .is_failure = !review,
      .review_required = review,
  });
}

// Anchors the finding to one laid-out page, so page 3 gets the object id "page-layout:3". As with
// the whole-document finding, review and failure exclude each other.
models::FindingDetail page_layout_finding(long long page, std::string actual, bool review) {
  return models::FindingDetail({
      .actual = std::move(actual),
      .anchor = models::SourceAnchor({.kind = "page", .object_id = "page-layout:" + std::to_string(page)}),
      .page = page,
      .is_failure = !review,
      .review_required = review,
  });
}

// ---- Page-number fields -----------------------------------------------------------------------

const regex::Regex& page_field_instruction_re() {
  // The word boundaries keep longer field names out: "PAGE \* MERGEFORMAT" matches, while "PAGEREF
  // _Toc1" and "SECTIONPAGES" do not. The pattern is upper case, so the caller has to raise the
  // instruction to upper case first.
  static const regex::Regex re(R"(\b(?:PAGE|NUMPAGES)\b)");
  return re;
}

// The main part is admitted by name because its kind is no help here: for the remaining parts, the
// kind "body" is what shuts them out.
bool is_page_field_part(std::string_view name) {
  return name == MAIN_PART || part_anchor_kind(name) != "body";
}

// The runs of a paragraph that no other run holds, in document order.
std::vector<xml::Node> outer_runs(const xml::Node& paragraph) {
  // A run can hold a text box with paragraphs and runs of its own. Those inner runs are reached
  // later through the descendants of the outer run, so listing them here as well would read their
  // field marks twice.
  std::vector<xml::Node> runs;
  for (const auto& run : paragraph.descendants("w:r"))
    if (!run.ancestor("w:r")) runs.push_back(run);
  return runs;
}

// Joins the direct w:t children and leaves out text deeper in the run, such as that of a text box
// it holds, so an excerpt shows the run's own words.
std::string own_text(const xml::Node& run) {
  std::string joined;
  for (const auto& t : run.children("w:t")) joined += t.text_content();
  return joined;
}

// A complex field whose end mark has not been met yet. Its instruction may be split over several
// runs and is pieced together here; the field is judged once it is closed.
struct OpenField {
  std::string instruction;
  // The run with the begin mark, kept as the place to point at when the field shows no result
  // text.
  xml::Node instruction_run;
  // Set by the separate mark. Text before that mark belongs to the instruction side and must not
  // count as a result.
  bool separated = false;
  // Runs with visible result text, without repeats and in document order.
  std::vector<xml::Node> result_runs;
};

void add_field_findings(const OpenField& field, std::string_view part_name, std::optional<long long> paragraph_number,
                        std::vector<models::FindingDetail>& findings) {
  // The test waits until the field is closed because the instruction can arrive in pieces: " PA"
  // and "GE " in two runs match only once joined. Fields of other sorts, such as a date, add
  // nothing.
  if (!page_field_instruction_re().contains_match(text::upper(field.instruction))) return;
  auto finding = [&](const xml::Node& run, std::string excerpt) {
    return models::FindingDetail({
        .actual = std::string(PRESENT),
        .anchor = models::SourceAnchor({
            .kind = part_anchor_kind(part_name),
            .part_name = std::string(part_name),
            .paragraph_index = paragraph_number,
            .xml_path = xml_node_path(run),
        }),
        .excerpt = std::move(excerpt),
        .object_label = "页码域",
    });
  };
  // A field without result text still has to be reported, so the finding falls back to the run
  // that began it, with an empty excerpt.
  if (field.result_runs.empty()) {
    findings.push_back(finding(field.instruction_run, ""));
    return;
  }
  // One finding per result run, so a result split over two runs gives two findings with their own
  // paths and excerpts.
  for (const auto& run : field.result_runs) findings.push_back(finding(run, own_text(run)));
}

// The findings of the complex fields of one paragraph.
void paragraph_field_findings(const xml::Node& paragraph, std::string_view part_name,
                              std::optional<long long> paragraph_number, std::vector<models::FindingDetail>& findings) {
  // The top of the stack is the innermost open field, and instruction and result text go to it
  // alone. In an IF field that contains a PAGE field, the inner end mark closes PAGE and judges it
  // by its own instruction; IF then carries on with what it had gathered.
  std::vector<OpenField> stack;
  for (const auto& run : outer_runs(paragraph)) {
    // Marks are read element by element, not run by run, since a single run may hold a begin mark,
    // the instruction and an end mark together.
    for (const auto& element : run.descendant_elements()) {
      if (element.is("w:fldChar")) {
        const std::string type = xml_attr_by_local_name(element, "fldCharType");
        if (type == "begin") {
          stack.push_back(OpenField{.instruction = "", .instruction_run = run, .separated = false, .result_runs = {}});
        } else if (type == "separate" && !stack.empty()) {
          stack.back().separated = true;
        } else if (type == "end" && !stack.empty()) {
          // The field is moved out before the pop, which destroys the element on the stack.
          OpenField field = std::move(stack.back());
          stack.pop_back();
          add_field_findings(field, part_name, paragraph_number, findings);
        }
      } else if (stack.empty()) {
        continue;
      } else if (element.is("w:instrText")) {
        stack.back().instruction += element.text_content();
      } else if (element.is("w:t") && stack.back().separated && !element.text_content().empty()) {
        auto& runs = stack.back().result_runs;
        // A run with several w:t elements, for example around a tab, is recorded once; otherwise
        // it would yield the same finding several times.
        if (std::find(runs.begin(), runs.end(), run) == runs.end()) runs.push_back(run);
      }
    }
  }
}

// Every w:p child of w:body, or none when the root has no body.
std::vector<xml::Node> body_level_paragraphs(const xml::Node& root) {
  // An empty root gives an empty node, so a part without content ends in an empty list instead of
  // a lookup on nothing.
  const xml::Node body = root ? root.child("w:body") : xml::Node();
  return body ? body.children("w:p") : std::vector<xml::Node>{};
}

// The page count the word processor saved (the extended properties), when it is evidence of its
// own layout (saved_statistics.h); `laid_out` is the layout's count.
std::optional<long long> saved_page_count(const docx::Document* document, long long laid_out) {
  // No value means that there is no second opinion, and the caller then judges the layout's count
  // alone. That happens without a document, without a saved page figure, or when the comparison
  // with the text and the layout's count rejects the figure.
  if (!document) return std::nullopt;
  const docx::Package& package = document->package();
  std::string name{docx::parts::APP_PROPERTIES};
  // The package relationship decides where the properties are, because a package may store them
  // under another name; the usual name serves when there is no such relationship.
  if (const auto* rel = package.relationships("").first_of_kind("extended-properties")) name = rel->target_part;
  const auto saved = saved_statistics::read_saved_statistics(package.try_xml(name));
  if (!saved.pages) return std::nullopt;
  return saved_statistics::trusted_saved_pages(saved, saved_statistics::text_characters(document->body()), laid_out);
}

}  // namespace

// ---- Module functions -------------------------------------------------------------------------

std::string page_layout_requirement(const std::string& comparison, const std::string& value, const std::string& minimum,
                                    const std::string& maximum, const std::string& unit) {
  // A range shows its two bounds, the other comparisons show their word and one value: "范围" with 1
  // and 3 gives "1-3页", "不超过" with 10 gives "不超过10页".
  if (comparison == "范围") return minimum + "-" + maximum + unit;
  return comparison + value + unit;
}

// Builds the wording shown for the lines-per-page rule: a value of 28 for pages 3 to 8 reads
// "等于28行；第3至第8页". The default comparison must stay the same as in lines_per_page, or the report
// would state another rule than the one applied.
std::string page_line_requirement(const json::Value& rules) {
  auto setting = [&](const char* key) -> const json::Value& {
    // The lambda returns a reference, so the null for a missing key has to outlive the call; a
    // static object does.
    static const json::Value null_value;
    if (!rules.is_object()) return null_value;
    auto found = rules.find(key);
    return found == rules.end() ? null_value : *found;
  };
  std::string comparison = rule_text(setting("page_line_count_compare"));
  if (comparison.empty()) comparison = "等于";
  std::string requirement =
      page_layout_requirement(comparison, rule_text(setting("page_line_count_value")),
                              rule_text(setting("page_line_count_min")), rule_text(setting("page_line_count_max")), "行");
  // The scope wording mirrors the defaults used when checking: without a start the scope begins at
  // page 1, without an end it runs to the last page, and without both it is the whole document.
  const auto start = positive_integer(setting("page_line_scope_start"));
  const auto end = positive_integer(setting("page_line_scope_end"));
  std::string scope;
  if (start && end)
    scope = "第" + std::to_string(*start) + "至第" + std::to_string(*end) + "页";
  else if (end)
    scope = "第1至第" + std::to_string(*end) + "页";
  else if (start)
    scope = "第" + std::to_string(*start) + "页至文末";
  else
    scope = "全文";
  return requirement + "；" + scope;
}

bool page_layout_matches(long long actual, const std::string& comparison, std::optional<long long> value,
                         std::optional<long long> minimum, std::optional<long long> maximum) {
  // Bounds are inclusive, so 10 pages satisfy "不超过" 10. A missing number gives false, as does an
  // unknown comparison word: an incomplete rule counts as not met. A range needs both of its
  // bounds.
  if (comparison == "不超过") return value && actual <= *value;
  if (comparison == "不少于") return value && actual >= *value;
  if (comparison == "等于") return value && actual == *value;
  if (comparison == "范围") return minimum && maximum && *minimum <= actual && actual <= *maximum;
  return false;
}

std::vector<models::FindingDetail> part_page_field_findings(std::string_view part_name, const xml::Document& part) {
  std::vector<models::FindingDetail> findings;
  const xml::Node root = part.root();
  if (!root) return findings;
  // Paragraph numbers mean different things by part. In the main part they count direct children
  // of the body; in the other parts they count paragraphs at any depth, from 1.
  if (part_name == MAIN_PART) {
    // Body-level paragraphs carry their number; paragraphs nested in tables or text boxes none.
    std::vector<xml::Node> numbered = body_level_paragraphs(root);
    std::vector<xml::Node> all = root.descendants("w:p");
    std::size_t next = 0;
    for (const auto& paragraph : all) {
      std::optional<long long> number;
      // Both lists are in document order and the numbered one is a subset of the other, so one
      // cursor pairs them in a single pass. For a paragraph, a table holding one paragraph and
      // another paragraph, the numbers are 1, none, 2. The increment comes first because numbers
      // start at 1.
      if (next < numbered.size() && numbered[next] == paragraph) number = static_cast<long long>(++next);
      paragraph_field_findings(paragraph, part_name, number, findings);
    }
  } else {
    long long number = 0;
    for (const auto& paragraph : root.descendants("w:p"))
      paragraph_field_findings(paragraph, part_name, ++number, findings);
  }
  return findings;
}

std::vector<models::FindingDetail> page_field_findings(const docx::Package& package) {
  std::vector<models::FindingDetail> findings;
  for (const auto& entry : package.archive().entries()) {
    if (!is_page_field_part(entry.name)) continue;
    const xml::Document* part = nullptr;
    try {
      part = &package.xml(entry.name);
    } catch (const xml::XmlError&) {
      // A part that is not well-formed XML is passed over so that the others are still scanned.
      // Only XML errors are caught; the rest reach the caller.
      continue;
    }
    auto found = part_page_field_findings(entry.name, *part);
    findings.insert(findings.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return findings;
}

std::vector<models::FindingDetail> page_field_findings(const std::string& docx_path) {
  // The opened package is a temporary that lasts until the end of this full expression, which
  // covers the whole scan.
  return page_field_findings(*docx::Package::open(docx_path));
}

// ---- Page setup -------------------------------------------------------------------------------

// The rules of page setup share the page values of every section.
struct DuroZozWordChecker::PageSetupRules : RuleContext {
  explicit PageSetupRules(DuroZozWordChecker& engine)
      : RuleContext(engine, PAGE_SETUP),
        sections(section_values(document)),
        checked(static_cast<long long>(sections.size())) {}

  // Must stay declared before checked: members are initialised in the order of declaration, and
  // checked reads the size of this vector.
  const std::vector<SectionValues> sections;
  const long long checked;

  void paper_size() {
    if (!enabled("paper_enabled")) return;
    std::string name = rule_text(rule("paper_size"));
    if (name.empty()) name = "A4";
    // Starts at the first entry of the table, so the pointer is valid even when no name matches
    // the rule.
    const PaperSize* expected = &PAPER_SIZES_CM[0];
    for (const auto& size : PAPER_SIZES_CM)
      if (size.name == name) expected = &size;
    const double a = expected->width_cm;
    const double b = expected->height_cm;
    std::vector<models::FindingDetail> findings;
    for (const auto& section : sections) {
      const bool readable = present_and_nonzero(section.width) && present_and_nonzero(section.height);
      if (readable) {
        const double w = *section.width;
        const double h = *section.height;
        // Either way round is accepted, because direction is the business of the orientation rule.
        // If 21 by 29.7 is expected, 29.7 by 21 passes as turned, while 21.59 by 27.94 fails: its
        // width is 0.59 off, and the limit is 0.3.
        const bool upright = std::abs(w - a) < PAPER_TOLERANCE_CM && std::abs(h - b) < PAPER_TOLERANCE_CM;
        const bool turned = std::abs(w - b) < PAPER_TOLERANCE_CM && std::abs(h - a) < PAPER_TOLERANCE_CM;
        if (upright || turned) continue;
      }
      const std::string actual =
          section.width && section.height
              ? numbers::general(*section.width) + "cm" + std::string(MULTIPLICATION_SIGN) +
                    numbers::general(*section.height) + "cm"
              : std::string(NOT_SET);
      findings.push_back(global_finding(actual));
    }
    report({.rule_key = "paper_enabled", .item = "纸张大小", .requirement = name, .checked = checked,
            .findings = std::move(findings)});
  }

  void orientation() {
    std::string mode = rule_text(rule("page_orientation_mode"));
    if (mode.empty()) mode = "纵横均可";
    // The portrait switch has a say only while the mode allows both directions; an explicit mode
    // wins over it. If the mode is still neither portrait nor landscape after this, there is
    // nothing to require and no outcome is reported.
    if (mode == "纵横均可" && enabled("page_orientation_portrait_enabled")) mode = "纵向";
    if (mode != "纵向" && mode != "横向") return;
    std::vector<models::FindingDetail> findings;
    for (const auto& section : sections) {
      // A section without a usable size has no direction to judge, so it gives no finding here;
      // the paper size rule is the one that reports it.
      if (!present_and_nonzero(section.width) || !present_and_nonzero(section.height)) continue;
      const double w = *section.width;
      const double h = *section.height;
      // Both comparisons are strict, so a square page fits either mode.
      if ((mode == "纵向" && w > h) || (mode == "横向" && w < h))
        findings.push_back(global_finding(w > h ? "横向" : "纵向"));
    }
    report({.rule_key = "page_orientation_portrait_enabled", .item = "页面方向", .requirement = mode,
            .checked = checked, .findings = std::move(findings)});
  }

  // One result per side that has a required value.
  void margins() {
    if (!enabled("margin_enabled")) return;
    for (std::size_t side = 0; side < std::size(MARGIN_SIDES); ++side) {
      const auto target = to_float(rule(MARGIN_SIDES[side].value_key));
      // A side without a required value is left unreported, so between none and four outcomes come
      // from this rule.
      if (!target) continue;
      std::vector<models::FindingDetail> findings;
      for (const auto& section : sections) {
        const auto margin = section.margins[side];
        // A margin that is absent counts as a deviation, unlike in margin_range, because a
        // definite value is required here.
        if (!margin || std::abs(*margin - *target) > MARGIN_TOLERANCE_CM) findings.push_back(global_finding(cm_text(margin)));
      }
      report({.rule_key = std::string(MARGIN_SIDES[side].value_key),
              .item = std::string(MARGIN_SIDES[side].side) + "边距",
              .requirement = numbers::general(*target) + "cm",
              .checked = checked,
              .findings = std::move(findings)});
    }
  }

  void margin_range() {
    if (!enabled("margin_range_enabled")) return;
    const auto lower = to_float(rule("margin_min_cm"));
    const auto upper = to_float(rule("margin_max_cm"));
    // Counts margins, not sections: a section with all four set adds 4, and absent ones are
    // neither counted nor judged.
    long long counted = 0;
    std::vector<models::FindingDetail> findings;
    for (const auto& section : sections) {
      for (std::size_t side = 0; side < std::size(MARGIN_SIDES); ++side) {
        const auto margin = section.margins[side];
        if (!margin) continue;
        ++counted;
        // The tolerance widens the range at both ends. With a minimum of 2 cm, a margin of 1.92
        // passes and 1.9 is below. A bound that is not set does not restrict its side.
        const bool below = lower && *margin < *lower - MARGIN_TOLERANCE_CM;
        const bool above = !below && upper && *margin > *upper + MARGIN_TOLERANCE_CM;
        if (below || above)
          findings.push_back(global_finding(std::string(MARGIN_SIDES[side].side) + "边距" + cm_text(margin)));
      }
    }
    std::vector<std::string> bounds;
    if (lower) bounds.push_back("最小" + numbers::repr(*lower) + "cm");
    if (upper) bounds.push_back("最大" + numbers::repr(*upper) + "cm");
    report({.rule_key = "margin_range_enabled", .item = "页边距范围", .requirement = text::join(bounds, "、"),
            .checked = counted, .findings = std::move(findings)});
  }
};

void DuroZozWordChecker::check_page_setup() {
  // Built once for the four rules, so the sections are read and converted a single time.
  PageSetupRules context(*this);
  run_rules(context, {
      {&PageSetupRules::paper_size, "paper_enabled"},
      {&PageSetupRules::orientation, "page_orientation_portrait_enabled"},  // and page_orientation_mode
      {&PageSetupRules::margins, "margin_enabled"},  // and margin_top_cm ... margin_right_cm
      {&PageSetupRules::margin_range, "margin_range_enabled"},
  });
}

// ---- Final layout -----------------------------------------------------------------------------

// The rules of the final layout share the one snapshot of the layout (none when it could not be
// read) and their requirements.
struct DuroZozWordChecker::PageLayoutRules : RuleContext {
  explicit PageLayoutRules(DuroZozWordChecker& engine)
      : RuleContext(engine, PAGE_SETUP),
        total_on(enabled("page_count_enabled")),
        lines_on(enabled("page_line_count_enabled")) {
    // The requirement texts are prepared before the layout is attempted, because the outcomes need
    // them even when no layout can be had.
    total_compare = rule_text(rule("page_count_compare"));
    if (total_compare.empty()) total_compare = "不超过";
    total_requirement =
        page_layout_requirement(total_compare, rule_text(rule("page_count_value")), rule_text(rule("page_count_min")),
                                rule_text(rule("page_count_max")), "页");
    lines_requirement = page_line_requirement(rules);
    try {
      // Both rules use this one result, so the inspector runs once per context. The engine's page
      // count is written only after success; on failure it keeps its earlier value.
      snapshot = engine.page_layout_inspector(engine.path);
      engine.laid_out_page_count_ = snapshot->total_pages;
    } catch (const CheckCancelled&) {
      throw;
    } catch (const errors::OSError&) {
    } catch (const errors::RuntimeError&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
  }

  const bool total_on;
  const bool lines_on;
  std::string total_compare;
  std::string total_requirement;
  std::string lines_requirement;
  // Has to be tested before use: it stays empty when the inspector failed.
  std::optional<PageLayoutSnapshot> snapshot;

  void report_total(std::vector<models::FindingDetail> findings) {
    report({.rule_key = "page_count_enabled", .item = "总页数", .requirement = total_requirement, .checked = 1,
            .findings = std::move(findings)});
  }
  void report_lines(long long checked, std::vector<models::FindingDetail> findings) {
    report({.rule_key = "page_line_count_enabled", .item = "每页行数", .requirement = lines_requirement,
            .checked = checked, .findings = std::move(findings)});
  }

  void total_pages() {
    if (!total_on) return;
    // A layout that could not be read says nothing about the document, so the outcome is a review
    // finding, not a failure.
    if (!snapshot) {
      report_total({document_layout_finding("未能读取最终页数", "page-layout-total", true)});
      return;
    }
    const long long total = snapshot->total_pages;
    auto matches = [&](long long pages) {
      return page_layout_matches(pages, total_compare, positive_integer(rule("page_count_value")),
                                 positive_integer(rule("page_count_min")), positive_integer(rule("page_count_max")));
    };
    std::vector<models::FindingDetail> findings;
    const auto saved = saved_page_count(&document, total);
    if (saved && *saved != total) {
      // The word processor saved another count: both figures; a limit between them is for the
      // user to judge.
      const std::string both = saved_statistics::two_page_counts_text(*saved, total);
      // With a limit of "不超过" 10, a layout of 11 and a saved count of 10 disagree on the verdict
      // and go to review. Counts of 12 and 11 both break the limit and are a failure; 9 and 10
      // both keep it and add nothing.
      if (matches(total) != matches(*saved))
        findings.push_back(document_layout_finding(both, "page-layout-total", true, "整篇文档"));
      else if (!matches(total))
        findings.push_back(document_layout_finding(both, "page-layout-total", false, "整篇文档"));
    } else if (!matches(total)) {
      findings.push_back(
          document_layout_finding(std::to_string(total) + "页", "page-layout-total", false, "整篇文档"));
    }
    report_total(std::move(findings));
  }

  void lines_per_page() {
    if (!lines_on) return;
    if (!snapshot) {
      report_lines(1, {document_layout_finding("未能读取每页行数", "page-layout-lines", true)});
      return;
    }
    const long long total = snapshot->total_pages;
    std::string compare = rule_text(rule("page_line_count_compare"));
    if (compare.empty()) compare = "等于";
    const auto value = positive_integer(rule("page_line_count_value"));
    const auto minimum = positive_integer(rule("page_line_count_min"));
    const auto maximum = positive_integer(rule("page_line_count_max"));
    // An absent start means page 1 and an absent end means the last page, as the requirement text
    // says.
    const long long first = positive_integer(rule("page_line_scope_start")).value_or(1);
    const long long last = positive_integer(rule("page_line_scope_end")).value_or(total);
    // A scope outside the document cannot be judged: for pages 3 to 8 of a 5-page document, one
    // review finding replaces the page findings. A layout of zero pages ends here too, since the
    // first page is at least 1.
    if (first > total || last > total || first > last) {
      report_lines(1, {document_layout_finding("检查范围超出文档页数（共" + std::to_string(total) + "页）",
                                               "page-layout-scope", true)});
      return;
    }
    long long counted = 0;
    std::vector<models::FindingDetail> findings;
    // The first record of each page, found once (a document of many sections has as many pages).
    std::unordered_map<long long, const PageLayoutPage*> records;
    // try_emplace keeps the record already there, so the first one for a page wins. The pointers
    // refer into the snapshot's own list, which must not change while this map is in use.
    for (const auto& candidate : snapshot->pages) records.try_emplace(candidate.page, &candidate);
    for (long long page = first; page <= last; ++page) {
      const auto found = records.find(page);
      const PageLayoutPage* record = found == records.end() ? nullptr : found->second;
      // A page without a record or line count is still counted and goes to review, so a gap in the
      // layout does not pass as a match.
      if (!record || !record->line_count) {
        ++counted;
        findings.push_back(page_layout_finding(page, "未能读取本页行数", true));
        continue;
      }
      // An excluded page that has a line count is left out of the count and the verdict alike.
      if (!record->excluded_reason.empty()) continue;
      ++counted;
      const std::string actual = std::to_string(*record->line_count) + "行";
      // A mismatch is tested first, so a failure outranks a review. A reason on the page sends
      // just that page to review; a reason on the snapshot does so for each page in scope that
      // otherwise matches.
      if (!page_layout_matches(*record->line_count, compare, value, minimum, maximum))
        findings.push_back(page_layout_finding(page, actual, false));
      else if (!record->review_reason.empty() || !snapshot->review_reason.empty())
        findings.push_back(page_layout_finding(page, actual + "；含浮动对象，需人工复核", true));
    }
    report_lines(counted, std::move(findings));
  }
};

void DuroZozWordChecker::check_page_layout() {
  // Tested before the context is built, because its constructor runs the layout even when both
  // rules are off.
  if (!to_bool(rule("page_count_enabled")) && !to_bool(rule("page_line_count_enabled"))) return;
  PageLayoutRules context(*this);
  run_rules(context, {
      {&PageLayoutRules::total_pages, "page_count_enabled"},
      {&PageLayoutRules::lines_per_page, "page_line_count_enabled"},
  });
}

// ---- Headers, footers and page numbers --------------------------------------------------------

namespace {

models::FindingDetail part_kind_review(const std::string& kind, std::string actual, std::string excerpt,
                                       std::string part_name = "", bool common = true) {
  // Marks something that could not be examined, so it is not a failure. The default of common
  // suits findings about a whole kind of part, where no single part can say otherwise.
  return models::FindingDetail({
      .actual = std::move(actual),
      .anchor = models::SourceAnchor({.kind = kind, .part_name = std::move(part_name), .common = common}),
      .excerpt = std::move(excerpt),
      .is_failure = false,
      .review_required = true,
  });
}

void keep_kind(const std::vector<models::FindingDetail>& from, const std::string& kind,
               std::vector<models::FindingDetail>& into) {
  // Copies the matching findings rather than moving them, because the scans they come from are
  // shared with other rules.
  for (const auto& finding : from)
    if (finding.anchor().kind() == kind) into.push_back(finding);
}

// The anchor of one fallback page-number text, by its leading part label.
models::SourceAnchor fallback_anchor(const std::string& issue, const docx::Document& document) {
  const std::string_view view(issue);
  if (view.starts_with("正文")) {
    std::optional<long long> paragraph_number;
    static const regex::Regex paragraph_re(R"(第(\d+)段)");
    if (const auto found = paragraph_re.search(issue)) {
      // The number in the text counts elements named p in any namespace, while an anchor counts
      // direct body paragraphs, so it has to be translated. With a paragraph, a table of two
      // paragraphs and another paragraph, "第4段" is the fourth element p and becomes paragraph 2.
      const auto wanted = text::parse_int(text::ascii_digits(found->group(1)));
      const xml::Node root = document.xml().root();
      if (wanted && *wanted >= 1 && root) {
        // Every element named p counts, as the page-field scanner numbers them.
        long long seen = 0;
        xml::Node target;
        for (const auto& element : root.descendant_elements()) {
          if (element.local_name() == "p" && ++seen == *wanted) {
            target = element;
            break;
          }
        }
        // A target inside a table or text box has no body-level number; the anchor then names the
        // part without a paragraph.
        if (target && target.is("w:p") && target.parent() && target.parent().is("w:body")) {
          const auto body_paragraphs = body_level_paragraphs(root);
          for (std::size_t i = 0; i < body_paragraphs.size(); ++i)
            if (body_paragraphs[i] == target) paragraph_number = static_cast<long long>(i + 1);
        }
      }
    }
    return models::SourceAnchor(
        {.kind = "body", .part_name = std::string(MAIN_PART), .paragraph_index = paragraph_number});
  }
  if (view.starts_with("页眉")) return models::SourceAnchor({.kind = "header", .common = true});
  if (view.starts_with("页脚")) return models::SourceAnchor({.kind = "footer", .common = true});
  if (view.starts_with("脚注")) return models::SourceAnchor({.kind = "footnote"});
  if (view.starts_with("尾注")) return models::SourceAnchor({.kind = "endnote"});
  if (view.starts_with("批注")) return models::SourceAnchor({.kind = "comment"});
  // A text with none of the known labels still gets an anchor, one for page numbers in general.
  return models::SourceAnchor({.kind = "page_number", .common = true});
}

bool is_common_usage(const std::map<std::string, std::string>& usage, const std::string& part_name) {
  const auto label = usage.find(part_name);
  // A part without a label counts as common. One whose label mentions the first page or even pages
  // does not, since it appears on some pages only.
  return label == usage.end() ||
         (!text::contains(label->second, "首页") && !text::contains(label->second, "偶数页"));
}

std::string fallback_excerpt(const std::string& issue) {
  // With DOTALL the group runs over line breaks to the end of the text, so an excerpt of several
  // lines is kept whole. Without the marker the excerpt is empty.
  static const regex::Regex excerpt_re(R"(\|\s*摘录：(.*)$)", regex::DOTALL);
  const auto found = excerpt_re.search(issue);
  return found ? text::strip(found->group(1)) : std::string();
}

}  // namespace

// The rules of headers, footers and page numbers share the run's package scans.
struct DuroZozWordChecker::HeaderFooterRules : RuleContext {
  explicit HeaderFooterRules(DuroZozWordChecker& engine) : RuleContext(engine, HEADER_FOOTER) {}

  void no_header() {
    if (enabled("no_header_enabled")) report(parts_of_kind("header", "页眉", "no_header_enabled"));
  }

  void no_footer() {
    if (enabled("no_footer_enabled")) report(parts_of_kind("footer", "页脚", "no_footer_enabled"));
  }

  void no_page_number() {
    if (!enabled("no_page_number_enabled")) return;
    const auto issues = word_utils::find_page_field_issues(document.package());
    std::vector<models::FindingDetail> findings = engine.page_field_scan();
    // The texts are a fallback for when the field scan finds nothing. Using both at once would
    // list the same page number twice, and the scan's anchors are more exact.
    if (findings.empty()) {
      for (const auto& issue : issues.texts)
        findings.emplace_back(models::FindingDetail::Fields{
            .actual = std::string(PRESENT),
            .anchor = fallback_anchor(issue, document),
            .excerpt = fallback_excerpt(issue),
            .object_label = "—",
        });
    }
    report({.rule_key = "no_page_number_enabled",
            .item = "页码",
            .requirement = std::string(NOT_ALLOWED),
            .checked = std::max<long long>(static_cast<long long>(issues.count), 1),
            .findings = std::move(findings)});
  }

  // The outcome of the header ("header") or footer ("footer") rule: the text, page-number fields,
  // pictures and forbidden objects (text boxes included) of the parts of that kind.
  RuleOutcome parts_of_kind(const std::string& kind, const std::string& item, const std::string& rule_key) {
    auto is_kind_part = [&](const std::string& part) { return part_anchor_kind(part) == kind; };
    std::vector<models::FindingDetail> findings;

    {
      const FindingScan& pictures = engine.picture_scan();
      const FindingScan& objects = engine.forbidden_object_scan(false);
      // Either scan failing makes the result incomplete, so one review finding says so; whatever
      // the scans did find is still added below.
      if (!pictures.error.empty() || !objects.error.empty())
        findings.push_back(part_kind_review(kind, "图形对象扫描未完成", ""));
      keep_kind(pictures, kind, findings);
      keep_kind(objects, kind, findings);
    }

    keep_kind(engine.page_field_scan(), kind, findings);

    // A set, because a part with several text items must count as one part checked.
    std::set<std::string> text_parts;
    for (const auto& scan_item : engine.get_readable_text_scan().items) {
      const std::string part = scan_item.part_name().value_or("");
      if (!is_kind_part(part)) continue;
      text_parts.insert(part);
      findings.emplace_back(models::FindingDetail::Fields{
          .actual = std::string(PRESENT),
          .anchor = scan_item_anchor(scan_item),
          .excerpt = scan_item.text(),
      });
    }
    auto checked = static_cast<long long>(text_parts.size());

    try {
      const docx::Package& package = document.package();
      const auto usage = docx_text_scanner::header_footer_usage_labels(package);
      long long parts = 0;
      for (const auto& entry : package.archive().entries()) {
        if (!is_kind_part(entry.name)) continue;
        // Counted before parsing, so a part that cannot be read still counts as checked.
        ++parts;
        const bool common = is_common_usage(usage, entry.name);
        const xml::Document* part = nullptr;
        try {
          part = &package.xml(entry.name);
        } catch (const CheckCancelled&) {
          throw;
        } catch (const std::exception& error) {
          findings.push_back(part_kind_review(kind, "无法识别", error.what(), entry.name, common));
          continue;
        }
        for (auto& finding : part_page_field_findings(entry.name, *part)) findings.push_back(std::move(finding));
        for (auto& finding : part_picture_findings(entry.name, part->root())) findings.push_back(std::move(finding));
        for (auto& finding : part_forbidden_object_findings(entry.name, part->root(), false, common))
          findings.push_back(std::move(finding));
      }
      // The larger figure wins, since both count parts of this kind: two header parts of which one
      // has text give 2. If the scan breaks off before this line, the count of parts with text
      // stands.
      checked = std::max(checked, parts);
    } catch (const CheckCancelled&) {
      throw;
    } catch (const std::exception& error) {
      findings.push_back(part_kind_review(kind, "扫描失败", error.what()));
    }

    return {.rule_key = rule_key,
            .item = item,
            .requirement = std::string(NOT_ALLOWED),
            .checked = std::max<long long>(checked, 1),
            .findings = std::move(findings)};
  }
};

void DuroZozWordChecker::check_headers_footers_page_numbers() {
  // Shared by the three rules, which look up their own switches and report nothing when they are
  // off.
  HeaderFooterRules context(*this);
  run_rules(context, {
      {&HeaderFooterRules::no_header, "no_header_enabled"},
      {&HeaderFooterRules::no_footer, "no_footer_enabled"},
      {&HeaderFooterRules::no_page_number, "no_page_number_enabled"},
  });
}

}  // namespace tessaly::word_checker
