// Phases of document properties, comments and tracked changes, special symbols, hyperlinks and
// hidden content (hidden and deleted text, footnotes and endnotes), with the two raw scanners they
// use: the commented text of one body paragraph and the notes of a notes part.
#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/docx/part_names.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/check/place_names.h"
#include "engine/check/word_checker.h"
#include "engine/docx/package.h"
#include "engine/reading/word_utils_scan.h"

namespace tessaly::word_checker {

namespace {

constexpr std::string_view MAIN_PART = docx::parts::DOCUMENT;
constexpr std::string_view PRESENT = "有";
constexpr std::string_view NOT_ALLOWED = "不允许";
constexpr std::string_view SUBMISSION = "文件提交";

// The notes part of each note kind.
struct NotePartName {
  std::string_view kind;
  std::string_view part_name;
};
constexpr NotePartName NOTE_PART_NAMES[] = {
    {"footnote", docx::parts::FOOTNOTES},
    {"endnote", docx::parts::ENDNOTES},
};

std::string_view note_part_name(std::string_view kind) {
  for (const auto& entry : NOTE_PART_NAMES)
    if (entry.kind == kind) return entry.part_name;
  return {};
}

// A failure finding on an element of a body paragraph (a run, a revision or a hyperlink). A
// paragraph of a content control has no number: the element's path places it.
models::FindingDetail body_element_finding(std::optional<long long> paragraph_index, const xml::Node& element,
                                           std::string excerpt, std::string kind = "body") {
  return models::FindingDetail({
      .actual = std::string(PRESENT),
      .anchor = models::SourceAnchor({
          .kind = std::move(kind),
          .part_name = std::string(MAIN_PART),
          .paragraph_index = paragraph_index,
          .xml_path = xml_node_path(element),
      }),
      .excerpt = std::move(excerpt),
  });
}

// The one finding that stands for something the package holds where no finding of its own was
// made: an anchor of the kind alone, without part, paragraph or excerpt.
models::FindingDetail summary_finding(std::string kind) {
  return models::FindingDetail({
      .actual = std::string(PRESENT),
      .anchor = models::SourceAnchor({.kind = std::move(kind)}),
  });
}

long long at_least_one(std::size_t count) { return std::max<long long>(static_cast<long long>(count), 1); }

// Every element of the subtree below `root` with this name, in document order.
// The elements of that name inside `root`, without those of a text box's VML copy (mc:Fallback),
// which repeats what its drawing holds and is not shown beside it.
std::vector<xml::Node> elements_named(const xml::Node& root, std::string_view name) {
  if (!root) return {};
  std::vector<xml::Node> elements = root.descendants(name);
  std::erase_if(elements, [](const xml::Node& element) { return static_cast<bool>(element.ancestor("mc:Fallback")); });
  return elements;
}

// The text of a rule value as written ("" for null).
std::string rule_text(const json::Value& value) { return value.is_null() ? "" : json::to_display_text(value); }

// True when a run's own properties hide it: a w:vanish without w:val or with a true value. A
// w:vanish whose w:val is one of the OOXML false values ("0", "false", "off", in any letter case)
// leaves the run visible.
bool run_is_hidden(const xml::Node& run) {
  const xml::Node rpr = run.child("w:rPr");
  if (!rpr) return false;
  const xml::Node vanish = rpr.child("w:vanish");
  if (!vanish) return false;
  const auto value = vanish.attribute("w:val");
  if (!value) return true;
  const std::string folded = text::lower(text::strip(*value));
  return folded != "0" && folded != "false" && folded != "off";
}

// Every w:r under the paragraph (nested ones too) that holds an element of this name at any depth.
std::vector<xml::Node> runs_holding(const xml::Node& paragraph, std::string_view name) {
  std::vector<xml::Node> runs;
  for (const auto& run : elements_named(paragraph, "w:r"))
    if (!run.descendants(name).empty()) runs.push_back(run);
  return runs;
}

// The Company and Manager of the extended properties (docProps/app.xml, or the part the package
// relationships name), each when it holds more than white space; none when the part is missing or
// does not parse.
std::vector<std::string> app_identity_values(const docx::Document& document) {
  const docx::Package& package = document.package();
  std::string name{docx::parts::APP_PROPERTIES};
  if (const auto* rel = package.relationships("").first_of_kind("extended-properties")) name = rel->target_part;
  const xml::Document* part = package.try_xml(name);
  if (!part) return {};
  std::vector<std::string> values;
  for (std::string_view local : {"Company", "Manager"})
    for (const auto& element : part->root().element_children())
      if (element.local_name() == local) {
        std::string value = element.text_content();
        if (!text::is_blank(value)) values.push_back(std::move(value));
        break;
      }
  return values;
}

// ---- Raw scanners ---------------------------------------------------------------------------

// The parts besides the body that hold text: headers, footers, notes and comments.
bool is_other_text_part(const std::string& name) {
  static const regex::Regex header_footer("word/(?:header|footer)\\d+\\.xml");
  return header_footer.fullmatch(name) || name == docx::parts::COMMENTS || name == docx::parts::FOOTNOTES ||
         name == docx::parts::ENDNOTES;
}

// The 1-based number of the body table that holds the element, among the body's own tables.
std::optional<long long> body_table_index(const xml::Node& body, const xml::Node& element) {
  xml::Node top = element;
  while (top && top.parent() && !(top.parent() == body)) top = top.parent();
  if (!top || !top.is_element() || !top.is("w:tbl")) return std::nullopt;
  long long index = 0;
  for (const auto& child : body.element_children()) {
    if (child.is("w:tbl")) ++index;
    if (child == top) return index;
  }
  return std::nullopt;
}


// The commented text of the comment ranges that open and close within one body paragraph. The
// offsets count the text of w:t and w:instrText (field codes) before the range; deleted text
// counts for neither. A range still open at the paragraph's end gives nothing.
// A body paragraph as the submission checks walk it: the direct paragraphs of the body with their
// number, then the paragraphs inside the body's content controls and custom XML elements (Word's
// cover pages), which have none.
struct CheckedParagraph {
  std::optional<long long> index;
  docx::Paragraph paragraph;
};

bool has_paragraph_ancestor_below(const xml::Node& element, const xml::Node& top) {
  for (auto node = element.parent(); node && node != top; node = node.parent())
    if (node.is_element() && node.is("w:p")) return true;
  return false;
}

std::vector<CheckedParagraph> checked_body_paragraphs(const docx::Document& document) {
  std::vector<CheckedParagraph> checked;
  for (auto& [index, paragraph] : iter_body_paragraphs(document)) checked.push_back({index, paragraph});
  const xml::Node body = document.body();
  if (!body) return checked;
  for (const auto& child : body.element_children()) {
    if (!child.is("w:sdt") && !child.is("w:customXml")) continue;
    for (const auto& element : child.descendants("w:p")) {
      // A paragraph of a text box is walked with the paragraph that holds the box.
      if (has_paragraph_ancestor_below(element, child)) continue;
      checked.push_back({std::nullopt, docx::Paragraph(&document, element)});
    }
  }
  return checked;
}

// The paragraph a run's path stands in: the path up to its last paragraph step.
std::string_view paragraph_of_path(std::string_view path) {
  const auto step = path.rfind("/w:p");
  return step == std::string_view::npos ? path : path.substr(0, path.find('/', step + 1));
}

// Collects hidden text one finding per hidden stretch: a hidden run that follows a hidden run of
// the same paragraph of the same part with no shown text between them adds its text to that finding.
class HiddenStretches {
 public:
  explicit HiddenStretches(std::vector<models::FindingDetail>& findings) : findings_(findings) {}

  // A run with shown text ends the stretch.
  void shown(const std::string& text) {
    if (!text.empty()) open_ = false;
  }
  void hidden(models::FindingDetail finding) {
    const std::string paragraph = finding.anchor().part_name() + '\n' +
                                  std::string(paragraph_of_path(finding.anchor().xml_path()));
    if (open_ && paragraph == paragraph_ && !findings_.empty()) {
      const std::string more = finding.excerpt();
      findings_.back() = findings_.back().replaced([&](models::FindingDetail::Fields& f) { f.excerpt += more; });
      return;
    }
    open_ = true;
    paragraph_ = paragraph;
    findings_.push_back(std::move(finding));
  }

 private:
  std::vector<models::FindingDetail>& findings_;
  bool open_ = false;
  std::string paragraph_;
};

// The hidden runs (w:vanish of their own) with text that the body paragraphs do not hold: those of
// the body's tables, and those of the headers, footers, notes and comments with their text boxes.
// A text box's fallback copy is not read twice. Each finding names its part and the run's path;
// a body table's run its table, a header's or footer's run the shared header or footer.
std::vector<models::FindingDetail> hidden_runs_outside_body_paragraphs(const docx::Document& document,
                                                                       const std::vector<CheckedParagraph>& paragraphs,
                                                                       const std::function<void()>& poll) {
  std::vector<models::FindingDetail> findings;
  std::set<std::string, std::less<>> walked;
  for (const auto& [index, paragraph] : paragraphs)
    for (const auto& run : elements_named(paragraph.element(), "w:r")) walked.insert(xml_node_path(run));
  auto hidden_text = [](const xml::Node& run) -> std::string {
    if (!run_is_hidden(run) || run.ancestor("mc:Fallback")) return {};
    return xml_node_text(run);
  };
  HiddenStretches stretches(findings);
  if (const xml::Node body = document.body()) {
    for (const auto& run : body.descendants("w:r")) {
      const std::string path = xml_node_path(run);
      if (walked.count(path)) continue;
      std::string content = hidden_text(run);
      if (content.empty()) {
        if (!run.ancestor("mc:Fallback")) stretches.shown(xml_node_text(run));
        continue;
      }
      const auto table = body_table_index(body, run);
      stretches.hidden(models::FindingDetail({
          .actual = std::string(PRESENT),
          .anchor = models::SourceAnchor({.kind = table ? "table" : "body",
                                          .part_name = std::string(MAIN_PART),
                                          .table_index = table,
                                          .xml_path = path}),
          .excerpt = std::move(content),
      }));
    }
  }
  const docx::Package& package = document.package();
  for (const auto& part : package.part_names()) {
    if (!is_other_text_part(part)) continue;
    const xml::Document* tree = package.try_xml(part);
    if (!tree) continue;
    poll();
    const std::string kind = part_anchor_kind(part);
    const bool header_footer = kind == "header" || kind == "footer";
    for (const auto& run : tree->root().descendants("w:r")) {
      std::string content = hidden_text(run);
      if (content.empty()) {
        if (!run.ancestor("mc:Fallback")) stretches.shown(xml_node_text(run));
        continue;
      }
      stretches.hidden(models::FindingDetail({
          .actual = std::string(PRESENT),
          .anchor = models::SourceAnchor(
              {.kind = kind, .part_name = part, .xml_path = xml_node_path(run), .common = header_footer}),
          .excerpt = std::move(content),
      }));
    }
  }
  return findings;
}

std::vector<models::FindingDetail> comment_range_findings(std::optional<long long> paragraph_index,
                                                          const docx::Paragraph& paragraph) {
  std::vector<models::FindingDetail> findings;
  if (!paragraph) return findings;
  struct OpenRange {
    long long start = 0;
    std::string text;
  };
  std::map<std::string, OpenRange> open;
  long long offset = 0;
  for (const auto& element : paragraph.element().descendant_elements()) {
    if (element.is("w:commentRangeStart")) {
      std::string id = xml_attr_by_local_name(element, "id");
      if (!id.empty()) open.insert_or_assign(std::move(id), OpenRange{offset, ""});
    } else if (element.is("w:t") || element.is("w:instrText")) {
      const std::string piece = element.text_content();
      for (auto& [id, range] : open) range.text += piece;
      offset += static_cast<long long>(text::length(piece));
    } else if (element.is("w:commentRangeEnd")) {
      auto found = open.find(xml_attr_by_local_name(element, "id"));
      if (found == open.end()) continue;
      OpenRange range = std::move(found->second);
      open.erase(found);
      if (range.text.empty()) continue;
      const long long end = range.start + static_cast<long long>(text::length(range.text));
      findings.emplace_back(models::FindingDetail::Fields{
          .actual = std::string(PRESENT),
          .anchor = models::SourceAnchor({
              .kind = "comment",
              .part_name = std::string(MAIN_PART),
              .paragraph_index = paragraph_index,
              .xml_path = paragraph_index ? std::string() : xml_node_path(paragraph.element()),
              .text_start = range.start,
              .text_end = end,
          }),
          .excerpt = std::move(range.text),
      });
    }
  }
  return findings;
}

// The notes of one kind ("footnote" or "endnote") in the package's notes part, the separator
// notes left out: those whose w:type names a separator (writers number them 0 and 1 as well as
// -1 and 0), and those without a type whose id is 0 or below. Never throws: a part that does not parse, an id that is not a
// number or any other failure ends the scan with what it found so far and the failure text.
FindingScan note_presence_findings(const docx::Package& package, std::string_view kind) {
  FindingScan scan;
  const std::string part(note_part_name(kind));
  const std::string kind_word(kind);
  try {
    if (part.empty() || !package.has_part(part)) return scan;
    const xml::Document* document = nullptr;
    try {
      document = &package.xml(part);
    } catch (const xml::XmlError& error) {
      scan.error = kind_word + " XML解析失败：" + error.what();
      return scan;
    }
    for (const auto& note : document->root().descendant_elements()) {
      if (note.local_name() != kind) continue;
      const std::string raw_id = xml_attr_by_local_name(note, "id");
      const auto id = text::parse_int(text::strip(raw_id));
      if (!id) {
        scan.error = kind_word + "编号无法识别：" + raw_id;
        return scan;
      }
      static const std::set<std::string, std::less<>> separators = {"separator", "continuationSeparator",
                                                                     "continuationNotice"};
      const std::string type = text::strip(xml_attr_by_local_name(note, "type"));
      if (separators.count(type) || (type.empty() && *id <= 0)) continue;
      scan.emplace_back(models::FindingDetail::Fields{
          .actual = std::string(PRESENT),
          .anchor = models::SourceAnchor({.kind = kind_word, .part_name = part, .object_id = raw_id}),
          .excerpt = xml_node_text(note),
      });
    }
  } catch (const std::exception& error) {
    scan.error = kind_word + "扫描失败：" + error.what();
  }
  return scan;
}

}  // namespace

// ---- Phases ---------------------------------------------------------------------------------

// The rules of the submission phases share the body paragraphs they read (content controls'
// included, read once per phase); nothing they look for is allowed.
struct DuroZozWordChecker::PropertyRules : RuleContext {
  explicit PropertyRules(DuroZozWordChecker& engine) : RuleContext(engine, SUBMISSION) {}

  std::optional<std::vector<CheckedParagraph>> checked_paragraphs;

  const std::vector<CheckedParagraph>& paragraphs() {
    if (!checked_paragraphs) checked_paragraphs = checked_body_paragraphs(document);
    return *checked_paragraphs;
  }

  void report_not_allowed(std::string rule_key, std::string item, long long checked,
                          std::vector<models::FindingDetail> findings) {
    report({.rule_key = std::move(rule_key), .item = std::move(item), .requirement = std::string(NOT_ALLOWED),
            .checked = checked, .findings = std::move(findings)});
  }

  void properties() {
    if (!enabled("doc_properties_enabled")) return;
    std::vector<models::FindingDetail> findings;
    const auto& core = document.core_properties();
    std::vector<std::string> values = {core.author,   core.last_modified_by, core.title,   core.subject,
                                       core.keywords, core.category,         core.comments};
    // The company and manager that Word keeps beside them name the bidder just as well.
    for (auto& value : app_identity_values(document)) values.push_back(std::move(value));
    for (const auto& value : values) {
      if (value.empty()) continue;
      findings.emplace_back(models::FindingDetail::Fields{
          .actual = std::string(PRESENT),
          .anchor = models::SourceAnchor({.kind = "property"}),
          .excerpt = value,
      });
    }
    for (const auto& item : word_utils::find_doc_property_issues(engine.path)) {
      if (item == word_utils::DOC_PROPERTY_SCAN_FAILURE) {
        findings.emplace_back(models::FindingDetail::Fields{
            .actual = "无法读取文档属性",
            .anchor = models::SourceAnchor({.kind = "property"}),
            .review_required = true,
        });
        continue;
      }
      if (item.empty() || std::find(values.begin(), values.end(), item) != values.end()) continue;
      const auto equals = item.find('=');
      findings.emplace_back(models::FindingDetail::Fields{
          .actual = std::string(PRESENT),
          .anchor = models::SourceAnchor({.kind = "property"}),
          .excerpt = equals == std::string::npos ? item : item.substr(equals + 1),
      });
    }
    report({.rule_key = "doc_properties_enabled",
            .item = "属性信息",
            .requirement = std::string(NOT_ALLOWED),
            .checked = 1,
            .findings = std::move(findings),
            .category = "文档属性"});
  }

  // Two results: comments and tracked changes.
  void comments_revisions() {
    if (!enabled("comments_revisions_enabled")) return;
    const bool has_comments = word_utils::docx_zip_contains(engine.path, "comments.xml");
    const bool has_revisions = word_utils::has_revisions(engine.path);
    const auto& checked = paragraphs();

    std::vector<models::FindingDetail> comments;
    if (has_comments) {
      for (const auto& [index, paragraph] : checked) {
        check_cancelled();
        auto found = comment_range_findings(index, paragraph);
        comments.insert(comments.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
      }
      if (comments.empty()) comments.push_back(summary_finding("comment"));
    }

    std::vector<models::FindingDetail> revisions;
    if (has_revisions) {
      for (const auto& [index, paragraph] : checked) {
        check_cancelled();
        for (const auto& element : paragraph.element().descendant_elements()) {
          if ((!element.is("w:del") && !element.is("w:ins")) || element.ancestor("mc:Fallback")) continue;
          std::string content = xml_node_text(element);
          if (!content.empty()) revisions.push_back(body_element_finding(index, element, std::move(content)));
        }
      }
      if (revisions.empty()) revisions.push_back(summary_finding("body"));
    }

    const long long checked_count = at_least_one(checked.size());
    report_not_allowed("comments_revisions_enabled:comments", "批注", checked_count, std::move(comments));
    report_not_allowed("comments_revisions_enabled:revisions", "修订痕迹", checked_count, std::move(revisions));
  }

  void special_symbols() {
    if (!enabled("special_symbol_enabled")) return;
    const auto symbols = place_names::split_user_terms(rule_text(rule("forbidden_symbols")));
    if (symbols.empty()) return;

    std::vector<models::FindingDetail> findings;
    std::size_t checked = 0;
    for (const auto& item : engine.get_readable_text_scan().items) {
      const std::string& content = item.text();
      if (text::is_blank(content)) continue;
      ++checked;
      for (const auto& symbol : symbols) {
        // Byte search on UTF-8 finds exactly the code-point occurrences; offsets are converted.
        std::size_t byte = 0;
        while ((byte = content.find(symbol, byte)) != std::string::npos) {
          const auto start = static_cast<long long>(text::length(std::string_view(content).substr(0, byte)));
          const auto end = start + static_cast<long long>(text::length(symbol));
          findings.emplace_back(models::FindingDetail::Fields{
              .actual = std::string(PRESENT),
              .anchor = scan_item_anchor(item, start, end),
              .excerpt = symbol,
          });
          byte += symbol.size();
        }
      }
    }
    report({.rule_key = "special_symbol_enabled",
            .item = "特殊符号",
            .requirement = std::string(NOT_ALLOWED) + "：" + text::join(symbols, "、"),
            .checked = at_least_one(checked),
            .findings = std::move(findings),
            .category = "文字规范"});
  }

  void hyperlinks() {
    if (!enabled("no_hyperlinks_enabled")) return;
    std::vector<models::FindingDetail> findings;
    for (const auto& [index, paragraph] : paragraphs()) {
      for (const auto& link : elements_named(paragraph.element(), "w:hyperlink"))
        findings.push_back(body_element_finding(index, link, xml_node_text(link), "hyperlink"));
    }
    if (findings.empty() && !word_utils::find_external_relationship_targets(engine.path).empty())
      findings.push_back(summary_finding("hyperlink"));
    report_not_allowed("no_hyperlinks_enabled", "超链接", at_least_one(paragraphs().size()), std::move(findings));
  }

  // Two results: hidden text and deleted text.
  void hidden_and_deleted() {
    if (!enabled("hidden_content_enabled")) return;
    const long long checked = at_least_one(paragraphs().size());
    std::vector<models::FindingDetail> hidden;
    std::vector<models::FindingDetail> deleted;
    HiddenStretches stretches(hidden);
    for (const auto& [index, paragraph] : paragraphs()) {
      check_cancelled();
      for (const auto& run : elements_named(paragraph.element(), "w:r")) {
        // A text box's fallback copy is the drawing's text once more.
        if (run.ancestor("mc:Fallback")) continue;
        std::string content = xml_node_text(run);
        if (!run_is_hidden(run)) {
          stretches.shown(content);
          continue;
        }
        if (!content.empty()) stretches.hidden(body_element_finding(index, run, std::move(content)));
      }
      for (const auto& del : elements_named(paragraph.element(), "w:del")) {
        std::string content = xml_node_text(del);
        if (!content.empty()) deleted.push_back(body_element_finding(index, del, std::move(content)));
      }
    }
    for (auto& finding : hidden_runs_outside_body_paragraphs(document, paragraphs(), [this] { check_cancelled(); }))
      hidden.push_back(std::move(finding));
    report_not_allowed("hidden_content_enabled:hidden", "隐藏文字", checked, std::move(hidden));
    report_not_allowed("hidden_content_enabled:deleted", "删除内容", checked, std::move(deleted));
  }

  // Two results: footnotes and endnotes.
  void notes() {
    if (!enabled("hidden_content_enabled")) return;
    const long long checked = at_least_one(paragraphs().size());
    for (const auto& [kind, item] : {std::pair{"footnote", "脚注"}, std::pair{"endnote", "尾注"}}) {
      check_cancelled();
      const std::string reference = std::string("w:") + kind + "Reference";
      std::vector<models::FindingDetail> references;
      for (const auto& [index, paragraph] : paragraphs()) {
        for (const auto& run : runs_holding(paragraph.element(), reference))
          references.push_back(body_element_finding(index, run, ""));
      }
      FindingScan scan = note_presence_findings(document.package(), kind);
      std::vector<models::FindingDetail> findings;
      if (!scan.error.empty()) {
        findings.emplace_back(models::FindingDetail::Fields{
            .actual = "扫描失败",
            .anchor =
                models::SourceAnchor({.kind = kind, .part_name = std::string(note_part_name(kind)), .common = true}),
            .excerpt = scan.error,
            .review_required = true,
        });
      } else if (!scan.empty()) {
        findings.assign(std::make_move_iterator(scan.begin()), std::make_move_iterator(scan.end()));
      } else {
        findings = std::move(references);
      }
      report_not_allowed(std::string("hidden_content_enabled:") + kind, item, checked, std::move(findings));
    }
  }
};

void DuroZozWordChecker::check_doc_properties() {
  PropertyRules context(*this);
  run_rules(context, {
      {&PropertyRules::properties, "doc_properties_enabled"},
      {&PropertyRules::comments_revisions, "comments_revisions_enabled"},
  });
}

void DuroZozWordChecker::check_special_symbols() {
  PropertyRules context(*this);
  run_rules(context, {
      {&PropertyRules::special_symbols, "special_symbol_enabled"},
  });
}

void DuroZozWordChecker::check_hyperlinks() {
  PropertyRules context(*this);
  run_rules(context, {
      {&PropertyRules::hyperlinks, "no_hyperlinks_enabled"},
  });
}

void DuroZozWordChecker::check_hidden_content() {
  PropertyRules context(*this);
  run_rules(context, {
      {&PropertyRules::hidden_and_deleted, "hidden_content_enabled"},
      {&PropertyRules::notes, "hidden_content_enabled"},
  });
}

}  // namespace tessaly::word_checker
