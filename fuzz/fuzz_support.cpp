/*
 * Gives the fuzz harnesses their input file, gate check, guarded opening, rule set and document
 * walk. Input bytes go to one file per process, which the gate must accept before the object model
 * is opened. The walk then calls the getters and drops their results, since only a crash, an
 * escaping exception or a sanitizer report matters. The input path and the rule set are built on
 * first use and kept for the life of the process.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/base/errors.h"
#include "engine/check/place_names.h"
#include "engine/docx/document.h"
#include "engine/docx/styles.h"
#include "engine/reading/word_utils.h"
#include "engine/rules/rule_parser.h"

namespace tessaly::fuzz {
namespace {

// Kept apart from the static path in write_input, which is already destroyed when the exit handler
// runs; this one is constructed before the handler is registered and so outlives it.
std::filesystem::path input_folder;

// Runs at exit, where an escaping exception would terminate the process, so removal errors go into
// an error code.
void remove_input_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(input_folder, ignored);
}

void walk_paragraph(const docx::Paragraph& paragraph) {
  (void)paragraph.text();
  (void)paragraph.style();
  (void)paragraph.has_section_break();
  const auto format = paragraph.paragraph_format();
  (void)format.alignment();
  (void)format.line_spacing();
  (void)format.space_before();
  (void)format.first_line_indent();
  (void)format.left_indent();
  (void)format.outline_level();
  for (const auto& run : paragraph.runs()) {
    (void)run.text();
    (void)run.style();
    const auto font = run.font();
    (void)font.name();
    (void)font.east_asia();
    (void)font.size();
    (void)font.bold();
    (void)font.color();
  }
  for (const auto& link : paragraph.hyperlinks()) {
    (void)link.address();
    (void)link.text();
  }
}

// Declared ahead because tables and blocks call each other: a cell holds blocks, and a block may
// be a table.
void walk_blocks(const std::vector<docx::BlockItem>& blocks, int depth);

// Depth counts the enclosing tables. A table at depth 32 still has its cells read, but their
// blocks are not entered.
void walk_table(const docx::Table& table, int depth) {
  (void)table.style();
  (void)table.grid_column_count();
  for (const auto& row : table.rows()) {
    for (const auto& cell : row.cells()) {
      (void)cell.grid_span();
      (void)cell.vertical_merge();
      (void)cell.text();
      // Nesting is bounded by the XML parser's depth limit; the walk stops a little earlier.
      if (depth < 32) walk_blocks(cell.block_items(), depth + 1);
    }
    (void)row.own_cells();
  }
}

void walk_blocks(const std::vector<docx::BlockItem>& blocks, int depth) {
  for (const auto& block : blocks) {
    if (block.is_paragraph()) walk_paragraph(block.paragraph());
    if (block.is_table()) walk_table(block.table(), depth);
  }
}

}  // namespace

const std::filesystem::path& write_input(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path path = [] {
    // The process id keeps parallel fuzzing processes from overwriting each other's input.
    auto folder = std::filesystem::temp_directory_path() / ("tessaly-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    input_folder = folder;
    std::atexit(remove_input_folder);
    return folder / "input.docx";
  }();
  // Truncation drops the tail of a longer earlier input; the stream closes on return, so the bytes
  // are written out before the caller opens the path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

bool accepted_by_gate(const std::filesystem::path& path) { return word_utils::validate_docx_file(path).empty(); }

std::unique_ptr<docx::Document> open_accepted(const std::filesystem::path& path) {
  if (!accepted_by_gate(path)) return nullptr;
  // Only the engine's own errors count as a refusal; any other exception passes through and
  // reaches the fuzzer as a finding.
  try {
    return docx::Document::open(path);
  } catch (const errors::Error&) {
    return nullptr;
  }
}

const json::Value& every_check_on() {
  static const json::Value rules = [] {
    place_names::use_place_name_data_file(std::filesystem::path(TESSALY_ENGINE_DATA_DIR) /
                                          "administrative_divisions_2025.json");
    // Works on a copy, so the shared defaults stay unchanged. Entries that are not switches keep
    // their default values.
    json::Value value = *rule_parser::DEFAULT_RULES;
    for (const auto& entry : rule_parser::default_rule_entries())
      if (entry.initial.is_switch) value[std::string(entry.key)] = true;
    return value;
  }();
  return rules;
}

void walk_document(const docx::Document& doc) {
  walk_blocks(doc.block_items(), 0);
  for (const auto& section : doc.sections()) {
    (void)section.page_width();
    (void)section.top_margin();
    (void)section.orientation();
    (void)section.different_first_page();
    for (auto type : {docx::HeaderFooterType::Default, docx::HeaderFooterType::First, docx::HeaderFooterType::Even}) {
      // Each header and footer is a block tree of its own, so its depth starts again at 0.
      if (auto header = section.header(type)) walk_blocks(header.block_items(), 0);
      if (auto footer = section.footer(type)) walk_blocks(footer.block_items(), 0);
      (void)section.header_is_linked_to_previous(type);
    }
  }
  for (const auto& style : doc.styles().all()) {
    (void)style.chain();
    (void)style.paragraph_format().outline_level();
  }
  (void)doc.numbering();
  (void)doc.theme_fonts();
  (void)doc.core_properties();
  for (const auto& name : doc.related_part_names()) (void)doc.related_part(name);
}

}  // namespace tessaly::fuzz
