// The body paragraph format phase and the run records it shares with the full-document
// appearance checks.
//
// Until its format checks land, the phase runs only its text rules (word_checker_text.cpp).
#include <utility>

#include "engine/check/word_checker.h"

namespace tessaly::word_checker {

namespace wu = word_utils;

const std::vector<RunRecord>& DuroZozWordChecker::body_run_records(long long index, const docx::Paragraph& paragraph) {
  if (auto found = body_run_records_cache_.find(index); found != body_run_records_cache_.end()) return found->second;

  const std::optional<docx::Style> style = paragraph_style_fast(paragraph);
  const auto style_fonts = style_value(style, style_values::RUN_FONTS, [](const docx::Style& s) {
    return std::optional<wu::FontNames>(wu::get_style_rfonts(s));
  });
  const auto style_size =
      style_value(style, style_values::FONT_SIZE, [](const docx::Style& s) { return wu::get_style_font_size_pt(s); });
  const auto style_bold =
      style_value(style, style_values::BOLD, [](const docx::Style& s) { return wu::get_style_bool(s, "bold"); });
  const auto style_italic =
      style_value(style, style_values::ITALIC, [](const docx::Style& s) { return wu::get_style_bool(s, "italic"); });
  const auto style_underline = style_value(style, style_values::UNDERLINE,
                                           [](const docx::Style& s) { return wu::get_style_bool(s, "underline"); });

  std::vector<RunRecord> records;
  for (const docx::Run& run : paragraph_runs(paragraph)) {
    check_cancelled();
    RunRecord record{.run = run, .font_names = wu::get_run_font_names(run, paragraph)};
    if (style_fonts) {
      // A key still empty takes the style chain's name, when that name is not empty.
      auto fill = [](std::optional<std::string>& name, const std::optional<std::string>& from_style) {
        if ((!name || name->empty()) && from_style && !from_style->empty()) name = from_style;
      };
      fill(record.font_names.east_asia, style_fonts->east_asia);
      fill(record.font_names.ascii, style_fonts->ascii);
      fill(record.font_names.h_ansi, style_fonts->h_ansi);
    }
    record.size_pt = wu::get_run_font_size_pt(run, paragraph);
    if (!record.size_pt) record.size_pt = style_size;
    record.bold = wu::get_run_bold(run, paragraph);
    if (!record.bold) record.bold = style_bold;
    record.italic = wu::get_run_italic(run, paragraph);
    if (!record.italic) record.italic = style_italic;
    record.underline = wu::get_run_underline(run, paragraph);
    if (!record.underline) record.underline = style_underline;
    record.strike = wu::run_has_word_effect(run, "strike", paragraph);
    records.push_back(std::move(record));
  }
  return body_run_records_cache_.emplace(index, std::move(records)).first->second;
}

void DuroZozWordChecker::check_body_format() { append_body_text_rule_results(); }

}  // namespace tessaly::word_checker
