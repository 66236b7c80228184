// Findings made from a file's own machinery, counted over every .docx of the shared corpus (or
// the documents named on the command line): each document is checked by the engine with every
// check switched on but page location and the page-layout checks (so no office is needed).
//
//   bench_corpus_findings [document.docx ...] [--list] [--identity]
//
// Printed, each of which should be 0:
//   field telephones  landline or mobile findings whose digits stand in a bookmark name of a
//                     field instruction ("PAGEREF _Toc11589124 \h") and not in the shown text
//   field URLs        web-address findings holding a quote or a backslash, or naming a frame
//                     target ("_blank"), that the shown text (w:t) does not hold
//   THEME: findings   findings whose actual text or excerpt holds an unresolved theme font
//   separator notes   footnote or endnote findings of documents whose notes parts hold
//                     separator notes alone
// and beside them the totals of the contact, identity and note findings, the documents checked
// and refused, and the time taken. --list names the document and text of every counted finding,
// --identity those of every identity finding (for a review of what the identity phase reports).
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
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

struct Counts {
  long long field_telephones = 0, field_urls = 0, theme = 0, separator_notes = 0;
  long long phones = 0, telephones = 0, emails = 0, urls = 0, identities = 0, notes = 0;
  long long checked = 0, refused = 0;
};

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
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--list") list = true;
    else if (argument == "--identity") identity = true;
    else documents.emplace_back(argument);
  }
  if (documents.empty()) documents = tessaly::testing::corpus_files();
  if (documents.empty()) {
    std::fprintf(stderr, "no documents (the shared corpus folder is missing)\n");
    return 1;
  }

  Value rules = tessaly::testing::all_checks_on_rules();
  rules["page_count_enabled"] = false;
  rules["page_line_count_enabled"] = false;
  rules = tessaly::rule_library::validate_complete_rule_payload(rules);

  Counts counts;
  const auto started = std::chrono::steady_clock::now();
  for (const auto& path : documents) {
    PackageFacts facts = facts_of(path);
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
      for (const auto& finding : result.structured_details) {
        const std::string& excerpt = finding.excerpt();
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
  return counts.field_telephones + counts.field_urls + counts.theme + counts.separator_notes == 0 ? 0 : 2;
}
