// Findings made from a file's own machinery, counted over every .docx of the shared corpus (or
// the documents named on the command line): each document is checked by the engine with every
// check switched on but page location and the page-layout checks (so no office is needed).
//
//   bench_corpus_findings [document.docx ...] [--list] [--identity] [--rule KEY ...] [--all]
//                         [--defaults] [--set KEY=VALUE ...]
//
// Printed, each of which should be 0:
//   field telephones  landline or mobile findings whose digits stand in a bookmark name of a
//                     field instruction ("PAGEREF _Toc11589124 \h") and not in the shown text
//   field URLs        web-address findings holding a quote or a backslash, or naming a frame
//                     target ("_blank"), that the shown text (w:t) does not hold
//   THEME: findings   findings whose actual text or excerpt holds an unresolved theme font
//   separator notes   footnote or endnote findings of documents whose notes parts hold
//                     separator notes alone
//   on contents       heading, numbering and body-font findings on a contents paragraph (an
//                     entry styled "TOC N" / "目录 N" or inside a TOC field)
// and beside them the totals of the contact, identity and note findings, the documents checked
// and refused, and the time taken. --list names the document and text of every counted finding,
// --identity those of every identity finding (for a review of what the identity phase reports).
// --rule KEY (repeatable) prints every finding of the results with that rule key, one a line:
// "rule  document  paragraph  actual  excerpt", for a sampled review of what a rule reports. The
// body and heading fonts are checked against 宋体 and 黑体, so that their rules compare something.
// --all prints every result in its stored form with all its findings, one a line, so that two
// builds of the engine can be compared by a diff of their outputs (the timing line aside).
// --defaults checks with the program's default rule set (page checks off) instead of every check on.
// --set KEY=VALUE (repeatable) changes one setting of the rule set after the benchmark's own
// ("true" and "false" are switches, anything else a text): the switches that skip whole phases
// (forbidden_objects_enabled skips the native shape phase, picture_residual_enabled the picture
// review and format phases) can so be turned off.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/check/word_checker.h"
#include "engine/rules/rule_library.h"
#include "engine/rules/rule_parser.h"
#include "support/docx_builder.h"
#include "support/rule_sets.h"

namespace {

namespace fs = std::filesystem;
using tessaly::json::Value;

// What a package's field instructions and notes parts hold.
struct PackageFacts {
  std::set<std::string> bookmark_digits;  // the digits of each "_Name123" token of an instruction
  std::string shown;                      // the text of every w:t of the word parts, blanks removed
  std::string shown_digits;               // its digits
  bool separator_notes_only = false;      // a notes part exists and all its notes are separators
};

PackageFacts facts_of(const fs::path& path) {
  PackageFacts facts;
  static const tessaly::regex::Regex bookmark(R"(_[A-Za-z]+(\d{4,}))");
  static const tessaly::regex::Regex instruction(R"(<w:instrText\b[^>]*>([^<]*)</w:instrText>)");
  static const tessaly::regex::Regex note(R"(<w:(?:footnote|endnote)\b([^>]*)>)");
  static const tessaly::regex::Regex shown_text(R"(<w:t\b[^>]*(?<!/)>([^<]*)</w:t>)");
  try {
    tessaly::zip_archive::ZipReader archive(path);
    bool any_notes_part = false;
    bool real_note = false;
    for (const auto& name : archive.names()) {
      if (!name.starts_with("word/") || !name.ends_with(".xml")) continue;
      const std::string xml = archive.read(name);
      for (const auto& found : instruction.finditer(xml))
        for (const auto& token : bookmark.finditer(found.group(1))) facts.bookmark_digits.insert(token.group(1));
      for (const auto& found : shown_text.finditer(xml)) facts.shown += found.group(1);
      if (name == "word/footnotes.xml" || name == "word/endnotes.xml") {
        any_notes_part = true;
        for (const auto& found : note.finditer(xml))
          if (!tessaly::text::contains(found.group(1), "eparator") &&
              !tessaly::text::contains(found.group(1), "continuationNotice"))
            real_note = true;
      }
    }
    facts.separator_notes_only = any_notes_part && !real_note;
    for (const auto& [entity, character] : {std::pair<std::string, std::string>{"&quot;", "\""},
                                             {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
      facts.shown = tessaly::text::replace_all(facts.shown, entity, character);
    facts.shown = tessaly::text::remove_whitespace(facts.shown);
  } catch (const std::exception&) {
  }
  return facts;
}

// The body paragraphs (1-based among w:body's own w:p) of the contents: styled "TOC N" / "目录 N"
// / "TOC Heading", or inside a TOC field that closes. Read here from the package's XML, apart
// from the engine, so that the count below checks the engine.
std::set<long long> contents_of(const fs::path& path) {
  std::set<long long> contents;
  static const tessaly::regex::Regex toc_style(R"(^\s*(?:toc|目录)\s*(?:\d+|heading|标题)\s*$)",
                                              tessaly::regex::IGNORECASE);
  static const tessaly::regex::Regex toc_field(R"(^\s*TOC(?:\s|\\|$))", tessaly::regex::IGNORECASE);
  try {
    tessaly::zip_archive::ZipReader archive(path);
    std::map<std::string, std::string> style_names;
    const auto names = archive.names();
    if (std::find(names.begin(), names.end(), "word/styles.xml") != names.end()) {
      const auto styles = tessaly::xml::Document::parse(archive.read("word/styles.xml"));
      for (const auto& style : styles.root().children("w:style"))
        style_names[style.attribute_or("w:styleId", "")] = style.child("w:name").attribute_or("w:val", "");
    }
    const auto document = tessaly::xml::Document::parse(archive.read("word/document.xml"));
    struct Field {
      std::string instruction;
      bool toc = false;
      std::set<long long> paragraphs;
    };
    std::vector<Field> open;
    long long index = 0;
    for (const auto& paragraph : document.root().child("w:body").children("w:p")) {
      ++index;
      const std::string style = paragraph.child("w:pPr").child("w:pStyle").attribute_or("w:val", "");
      if (toc_style.contains_match(style_names[style])) contents.insert(index);
      for (auto& field : open)
        if (field.toc) field.paragraphs.insert(index);
      for (const auto& node : paragraph.descendant_elements()) {
        if (node.is("w:fldSimple") && toc_field.contains_match(node.attribute_or("w:instr", ""))) contents.insert(index);
        if (node.is("w:instrText") && !open.empty()) {
          open.back().instruction += node.text_content();
          if (toc_field.contains_match(open.back().instruction)) {
            open.back().toc = true;
            open.back().paragraphs.insert(index);
          }
        }
        if (!node.is("w:fldChar")) continue;
        const std::string type = node.attribute_or("w:fldCharType", "");
        if (type == "begin") open.emplace_back();
        if (type == "end" && !open.empty()) {
          if (open.back().toc) contents.insert(open.back().paragraphs.begin(), open.back().paragraphs.end());
          open.pop_back();
        }
      }
    }
  } catch (const std::exception&) {
  }
  return contents;
}

struct Counts {
  long long field_telephones = 0, field_urls = 0, theme = 0, separator_notes = 0;
  long long phones = 0, telephones = 0, emails = 0, urls = 0, identities = 0, notes = 0;
  long long checked = 0, refused = 0;
  long long on_contents = 0;  // findings of the rules below on a contents paragraph
  std::map<std::string, long long> by_rule;
};

// The rules whose findings are counted, and must not stand on a contents paragraph.
bool heading_or_font_rule(const std::string& key) {
  return key == "heading_numbering_hierarchy_enabled" || key == "body_serial_enabled:continuity" ||
         key == "heading_auto_numbering_required_enabled" || key == "body_font_enabled" ||
         (key.starts_with("level") && key.find("_enabled:") != std::string::npos);
}

std::string digits_of(const std::string& text) {
  std::string out;
  for (char ch : text)
    if (ch >= '0' && ch <= '9') out.push_back(ch);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> documents;
  bool list = false;
  bool identity = false;
  bool all = false;
  bool defaults = false;
  std::set<std::string> listed_rules;
  std::vector<std::pair<std::string, std::string>> settings;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--list") list = true;
    else if (argument == "--identity") identity = true;
    else if (argument == "--all") all = true;
    else if (argument == "--defaults") defaults = true;
    else if (argument == "--rule" && i + 1 < argc) listed_rules.insert(argv[++i]);
    else if (argument == "--set" && i + 1 < argc) {
      const std::string setting = argv[++i];
      const auto equals = setting.find('=');
      if (equals == std::string::npos) {
        std::fprintf(stderr, "--set wants KEY=VALUE: %s\n", setting.c_str());
        return 1;
      }
      settings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
    }
    else documents.emplace_back(argument);
  }
  if (documents.empty()) documents = tessaly::testing::all_corpus_files();
  if (documents.empty()) {
    std::fprintf(stderr, "no documents (the shared corpus folder is missing)\n");
    return 1;
  }

  Value rules = defaults ? Value(*tessaly::rule_parser::DEFAULT_RULES) : tessaly::testing::all_checks_on_rules();
  rules["page_count_enabled"] = false;
  rules["page_line_count_enabled"] = false;
  if (!defaults) {
    rules["body_font"] = "宋体";
    for (int level = 1; level <= 6; ++level) rules["level" + std::to_string(level) + "_font"] = "黑体";
  }
  for (const auto& [key, value] : settings) {
    if (value == "true" || value == "false")
      rules[key] = value == "true";
    else
      rules[key] = value;
  }
  rules = tessaly::rule_library::validate_complete_rule_payload(rules);

  Counts counts;
  const auto started = std::chrono::steady_clock::now();
  for (const auto& path : documents) {
    PackageFacts facts = facts_of(path);
    const std::set<long long> contents = contents_of(path);
    facts.shown_digits = digits_of(facts.shown);
    std::vector<tessaly::models::CheckResult> results;
    try {
      tessaly::word_checker::DuroZozWordChecker checker(path.string(), rules);
      results = checker.check();
      ++counts.checked;
    } catch (const std::exception& error) {
      ++counts.refused;
      if (list) std::printf("refused %s: %s\n", path.filename().c_str(), error.what());
      continue;
    }
    auto counted = [&](const char* what, const std::string& text) {
      if (list) std::printf("%s  %s  %s\n", what, path.filename().c_str(), text.c_str());
    };
    for (const auto& result : results) {
      const std::string& key = result.rule_key;
      if (all)
        std::printf("result  %s  %s\n", path.filename().c_str(),
                    tessaly::json::dumps_compact(result.to_dict()).c_str());
      for (const auto& finding : result.structured_details) {
        const std::string& excerpt = finding.excerpt();
        const auto& at = finding.anchor().paragraph_index();
        const bool on_contents = finding.anchor().kind() == "body" && at && contents.contains(*at);
        if (heading_or_font_rule(key)) {
          ++counts.by_rule[key];
          if (on_contents) {
            ++counts.on_contents;
            counted("contents", key + "  " + excerpt);
          }
        }
        if (listed_rules.contains(key))
          std::printf("%s  %s  %s%s  %s  %s\n", key.c_str(), path.filename().c_str(),
                      at ? std::to_string(*at).c_str() : "-", on_contents ? " (contents)" : "",
                      finding.actual().c_str(), excerpt.c_str());
        if (tessaly::text::contains(finding.actual(), "THEME:") || tessaly::text::contains(excerpt, "THEME:")) {
          ++counts.theme;
          counted("THEME", finding.actual());
        }
        if (key == "sensitive_enabled:phone" || key == "sensitive_enabled:telephone") {
          ++(key == "sensitive_enabled:phone" ? counts.phones : counts.telephones);
          const std::string digits = digits_of(excerpt);
          for (const auto& bookmark : facts.bookmark_digits)
            if (!digits.empty() && tessaly::text::contains(bookmark, digits) &&
                !tessaly::text::contains(facts.shown_digits, digits)) {
              ++counts.field_telephones;
              counted("field telephone", excerpt);
              break;
            }
        } else if (key == "sensitive_enabled:url") {
          ++counts.urls;
          // Quotes and backslashes that a document's own text shows (code, markup) are its text.
          if ((excerpt.find('"') != std::string::npos || excerpt.find('\\') != std::string::npos ||
               excerpt.starts_with("_")) &&
              !tessaly::text::contains(facts.shown, tessaly::text::remove_whitespace(excerpt))) {
            ++counts.field_urls;
            counted("field URL", excerpt);
          }
        } else if (key == "sensitive_enabled:email") {
          ++counts.emails;
        } else if (key == "identity_risk_enabled") {
          ++counts.identities;
          if (identity)
            std::printf("identity  %s  %s  %s\n", path.filename().c_str(), finding.actual().c_str(), excerpt.c_str());
        } else if (key == "hidden_content_enabled:footnote" || key == "hidden_content_enabled:endnote") {
          ++counts.notes;
          if (facts.separator_notes_only && finding.anchor().kind() != "body") {
            ++counts.separator_notes;
            counted("separator note", finding.anchor().object_id());
          }
        }
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::printf("documents           %lld checked, %lld refused, %.1f s\n", counts.checked, counts.refused, seconds);
  std::printf("field telephones    %lld  (of %lld mobile and %lld landline findings)\n", counts.field_telephones,
              counts.phones, counts.telephones);
  std::printf("field URLs          %lld  (of %lld web-address findings; %lld e-mail findings)\n", counts.field_urls,
              counts.urls, counts.emails);
  std::printf("THEME: findings     %lld\n", counts.theme);
  std::printf("separator notes     %lld  (of %lld note findings)\n", counts.separator_notes, counts.notes);
  std::printf("identity findings   %lld\n", counts.identities);
  std::printf("on contents         %lld  (heading, numbering and body-font findings on a contents line)\n",
              counts.on_contents);
  for (const auto& [key, count] : counts.by_rule) std::printf("  %-42s %lld\n", key.c_str(), count);
  return counts.field_telephones + counts.field_urls + counts.theme + counts.separator_notes + counts.on_contents == 0
             ? 0
             : 2;
}
