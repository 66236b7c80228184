// Marked copies: output names, the two exports, and how findings and similarity positions become
// marking targets.
#include "engine/docx/part_names.h"
#include "engine/report/word_issue_marker.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "engine/base/errors.h"
#include "engine/base/output_file.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/pages/page_locator.h"
#include "engine/results/models.h"
#include "engine/similarity/duplicate_models.h"

namespace tessaly::word_issue_marker {

namespace fs = std::filesystem;
using detail::CommentPayload;
using detail::Target;

namespace {

const std::string DOCUMENT_PART{docx::parts::DOCUMENT};

bool ends_with(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// Strips at most one ending, and only at the very end of the stem: "a_问题标注副本" gives "a", while
// "a_问题标注副本_1" stays as it is. A stamp at the front of an earlier copy's name stays too.
std::string issue_copy_stem(const fs::path& source) {
  std::string stem = source.stem().string();
  if (ends_with(stem, COPY_ENDING)) {
    stem.resize(stem.size() - COPY_ENDING.size());
  } else if (ends_with(stem, OLD_COPY_ENDING)) {
    stem.resize(stem.size() - OLD_COPY_ENDING.size());
  }
  return stem;
}

// A given time is formatted as it stands; without one the local clock is read. 14:07 on 5 March
// 2024 gives "20240305_1407", so copies made within one minute share a stamp and need the number
// that free_copy_path adds.
std::string stamp(const std::optional<std::tm>& now) {
  std::tm when{};
  if (now) {
    when = *now;
  } else {
    std::time_t current = std::time(nullptr);
    localtime_r(&current, &when);
  }
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d_%H%M", &when);
  return buffer;
}

// The stem is shortened as far as the name's limit needs (a long Chinese name is three bytes a
// character); the stamp, the ending, the number and the extension stay whole.
fs::path free_copy_path(const fs::path& source, const fs::path& folder, const std::optional<std::tm>& now) {
  const std::string head = stamp(now) + "_" + issue_copy_stem(source);
  const std::string extension = source.extension().string();
  fs::path candidate = folder / output_file::fit_file_name(head, std::string(COPY_ENDING) + extension);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as a taken name. A path
  // whose status cannot be read counts as free, which ends the loop.
  for (long long n = 1; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
    candidate = folder / output_file::fit_file_name(head, std::string(COPY_ENDING) + "_" + std::to_string(n) + extension);
  }
  return candidate;
}

const std::array<std::string_view, 4> DRAWING_LABELS = {"图形", "图片", "对象", "线条"};

// Keeps only the text before the first "...", so "abc...xyz" gives "abc". An excerpt that starts
// with "..." gives an empty string, which callers must handle as nothing to search for.
std::string usable_excerpt(std::string_view excerpt) {
  const std::size_t cut = excerpt.find("...");
  return text::strip(cut == std::string_view::npos ? excerpt : excerpt.substr(0, cut));
}

// The second strip is needed because the cut at 25 can leave white space at the end.
std::string context_excerpt(std::string_view excerpt) { return text::strip(text::left(usable_excerpt(excerpt), 25)); }

// Chooses the text to look for. With a rule key containing "serial", an excerpt "第3条" and an
// actual value "3", only "3" is returned. An actual value that does not occur in the excerpt falls
// through to the excerpt, shortened for RunSpan. The result may be empty.
std::string finding_marker_text(const models::CheckResult& result, const models::FindingDetail& finding) {
  const std::string excerpt = text::strip(finding.excerpt());
  const std::string actual = text::strip(finding.actual());
  // A wrong number in its text (a serial, a heading's number) is marked as itself.
  const std::string& rule_key = result.rule_key;
  if ((text::contains(rule_key, "serial") || text::contains(rule_key, "number")) && !actual.empty() &&
      text::contains(excerpt, actual)) {
    return actual;
  }
  if (result.mark_kind == models::MarkKind::RunSpan) return context_excerpt(excerpt);
  return usable_excerpt(excerpt);
}

// Tries the anchor's places in a fixed order: table index, text-box id, paragraph index, then a
// bare object id or XML path. A table anchor without a table index, or a textbox anchor without an
// id, can therefore still become a paragraph target. Only the paragraph case carries the text
// range. An anchor with none of these gives no target.
std::optional<Target> target_from_source_anchor(const models::SourceAnchor& anchor) {
  Target target;
  target.part_name = anchor.part_name().empty() ? DOCUMENT_PART : anchor.part_name();
  target.xml_path = anchor.xml_path();
  target.object_id = anchor.object_id();
  target.check_numbering = true;
  if (anchor.kind() == "table" && anchor.table_index()) {
    target.kind = "table";
    target.index = anchor.table_index();
    return target;
  }
  if (anchor.kind() == "textbox" && !anchor.object_id().empty()) {
    target.kind = "textbox";
    // An id that is not a positive integer leaves the index unset; the id itself is still in
    // object_id.
    target.index = detail::parse_positive_integer(anchor.object_id());
    return target;
  }
  if (anchor.paragraph_index()) {
    target.kind = "paragraph";
    target.index = anchor.paragraph_index();
    target.text_start = anchor.text_start();
    target.text_end = anchor.text_end();
    return target;
  }
  if (!anchor.object_id().empty() || !anchor.xml_path().empty()) {
    target.kind = anchor.kind();
    return target;
  }
  return std::nullopt;
}

const regex::Regex& rendered_number_prefix() {
  // Arabic digits need no closing mark, but Chinese numerals do, because they also begin ordinary
  // words: "3.2" and "一、" match, "一般" does not. The pattern is built once, on first use.
  static const regex::Regex pattern(
      "^\\s*(?:[（(]?\\s*\\d+(?:[.．]\\d+)*\\s*[）)、.．:：-]?|[（(]?\\s*[一二三四五六七八九十百千万]+\\s*[）)、.．:：-])\\s*");
  return pattern;
}

}  // namespace

namespace detail {

// Indexes count from 1, so zero and negative numbers are refused just like text that is no number.
std::optional<long long> parse_positive_integer(std::string_view text) {
  const auto value = text::parse_int(text);
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

bool looks_like_rendered_number_prefix(std::string_view value) {
  return rendered_number_prefix().match(text::strip(value)).has_value();
}

// Expects exactly five fields: "border:cell:2:3:top" gives scope "cell", row 2, column 3, edge
// "top". Row and column only have to be integers and the edge only non-empty; their ranges are not
// checked here.
std::optional<BorderKey> parse_border_object_id(std::string_view object_id) {
  const std::vector<std::string> fields = text::split(object_id, ":");
  if (fields.size() != 5 || fields[0] != "border" || (fields[1] != "cell" && fields[1] != "table")) return std::nullopt;
  const auto row = text::parse_int(fields[2]);
  const auto column = text::parse_int(fields[3]);
  if (!row || !column || fields[4].empty()) return std::nullopt;
  return BorderKey{fields[1], *row, *column, fields[4]};
}

// Turns one finding into one marking request by taking the first case that fits, so the order of
// the cases matters: comment-only findings, notes, table borders, drawings, whole nodes, text-box
// excerpts, run spans by path, and last a search for the marker text. Each request carries the
// comment. An empty result means the finding cannot be shown, and export_rule_issue_copy then
// counts it as skipped.
std::optional<Target> target_from_finding(const models::CheckResult& result, const models::FindingDetail& finding,
                                          const page_locator::PagePositionMap* page_map) {
  const CommentPayload comment{text::strip(result.item), text::strip(result.requirement),
                               text::strip(finding.actual())};
  const models::MarkKind kind = result.mark_kind;
  // A finding about no particular page has no place of its own, so its comment goes on the first
  // paragraph of the main document.
  if (kind == models::MarkKind::CommentOnly && !finding.page()) {
    Target target{.part_name = DOCUMENT_PART, .kind = "paragraph", .index = 1, .comment = comment};
    target.comment_only = true;
    return target;
  }
  if (kind == models::MarkKind::CommentOnly) {
    Target target{.part_name = DOCUMENT_PART, .kind = "page_paragraph", .comment = comment};
    target.comment_only = true;
    // Without a map, or when no paragraph lies on the page, the index stays unset and the request
    // is still returned. With paragraphs 1 and 2 on page 1 and 3 and 4 on page 2, a finding on
    // page 2 gets index 3.
    if (page_map && finding.page()) {
      for (const auto& [paragraph, page] : page_map->paragraph_pages) {
        if (page == *finding.page()) {
          target.index = paragraph;  // the map is ordered, so this is the smallest
          break;
        }
      }
    }
    return target;
  }
  const std::optional<Target> basic = target_from_source_anchor(finding.anchor());
  const std::string& anchor_kind = finding.anchor().kind();
  // Notes are identified by their object id, so one without an id cannot be placed. This comes
  // before the cases for borders, drawings and text, so a note's request carries no excerpt, path
  // or text range.
  if (anchor_kind == "footnote" || anchor_kind == "endnote") {
    if (!basic || basic->object_id.empty()) return std::nullopt;
    Target target{.part_name = basic->part_name, .kind = basic->kind, .index = basic->index, .comment = comment};
    target.object_id = basic->object_id;
    target.check_numbering = true;
    return target;
  }
  if (kind == models::MarkKind::TableBorder && basic) {
    const auto border = parse_border_object_id(finding.anchor().object_id());
    // A border finding with an unreadable id is given up here and does not fall through to the
    // text search below.
    if (!border) return std::nullopt;
    Target target{.part_name = basic->part_name, .kind = "table_border", .index = basic->index, .comment = comment};
    target.highlight_border = true;
    target.border_scope = border->scope;
    target.border_row = border->row;
    target.border_column = border->column;
    target.border_edge = border->edge;
    target.check_numbering = true;
    return target;
  }
  const auto& label = finding.object_label();
  const bool drawing_label = std::find(DRAWING_LABELS.begin(), DRAWING_LABELS.end(), label) != DRAWING_LABELS.end();
  // Dereferences basic, so call it only where basic is known to be set. It leaves out the text
  // range, which the last case adds itself.
  auto from_basic = [&] {
    Target target{.part_name = basic->part_name, .kind = basic->kind, .index = basic->index,
                  .xml_path = basic->xml_path, .comment = comment};
    target.object_id = basic->object_id;
    target.check_numbering = true;
    return target;
  };
  // The object label alone is enough: a finding labelled as one of the drawing words is marked as
  // a drawing whatever its mark kind.
  if ((kind == models::MarkKind::Drawing || drawing_label) && basic) {
    Target target = from_basic();
    target.highlight_drawing = true;
    return target;
  }
  // With a path but no excerpt there is no text to search for, so the whole node is marked. This
  // must stay ahead of the RunSpan cases, which would otherwise take such findings.
  if (basic && !basic->xml_path.empty() && text::strip(finding.excerpt()).empty()) {
    Target target = from_basic();
    target.highlight_node = true;
    return target;
  }
  if (kind == models::MarkKind::RunSpan && basic && anchor_kind == "textbox") {
    const std::string excerpt = context_excerpt(text::strip(finding.excerpt()));
    if (!excerpt.empty()) {
      Target target = from_basic();
      // Set again because an anchor without an object id may have come back from
      // target_from_source_anchor as a paragraph.
      target.kind = "textbox";
      target.text = excerpt;
      return target;
    }
  }
  if (!basic) return std::nullopt;
  if (!basic->xml_path.empty() && kind == models::MarkKind::RunSpan) {
    Target target = from_basic();
    // The path alone names the place here; neither an object id nor a text to search for goes with
    // it.
    target.object_id.clear();
    return target;
  }
  const std::string marker = finding_marker_text(result, finding);
  if (marker.empty()) {
    // Nothing to highlight (an empty paragraph, a section break, a table as a whole): the
    // comment goes on the paragraph, or on the table's first cell.
    if (!basic->index || (basic->kind != "paragraph" && basic->kind != "table")) return std::nullopt;
    Target target = from_basic();
    // The path is dropped so that the index alone decides where the comment goes.
    target.xml_path.clear();
    target.comment_only = true;
    return target;
  }
  Target target = from_basic();
  target.text = marker;
  target.text_start = basic->text_start;
  target.text_end = basic->text_end;
  // Word draws automatic numbers itself and does not store them in the paragraph's text, so a
  // marker such as "3.2" may not be found there. The fallback is limited to main-document
  // paragraphs known by index and without a path.
  target.fallback_first_text_run = target.part_name == DOCUMENT_PART && target.kind == "paragraph" &&
                                   target.xml_path.empty() && target.index.has_value() &&
                                   looks_like_rendered_number_prefix(marker);
  return target;
}

// The anchor's first field is the kind and its last the index: "paragraph:12" gives paragraph 12.
// A single field, or a last field that is not a positive integer, leaves the index unset. No
// comment is attached, and check_numbering stays false, unlike for targets made from findings.
std::optional<Target> target_from_document_position(const duplicate_models::DocumentPosition& position,
                                                    long long context_limit, bool highlight_drawing) {
  const std::vector<std::string> fields = text::split(position.anchor(), ":");
  Target target;
  target.part_name = position.source_part();
  target.kind = fields.empty() ? std::string() : fields.front();
  if (fields.size() > 1) target.index = parse_positive_integer(fields.back());
  target.context_limit = context_limit;
  target.highlight_drawing = highlight_drawing;
  return target;
}

}  // namespace detail

fs::path default_rule_output_path(const fs::path& source, const std::optional<std::tm>& now) {
  return free_copy_path(source, source.parent_path(), now);
}

fs::path default_duplicate_output_path(const fs::path& source, const fs::path& output_folder,
                                       const std::optional<std::tm>& now) {
  return free_copy_path(source, output_folder, now);
}

// Collects all targets first and then writes the copy in one call, so a cancel at 0, 60 or 70
// percent happens before any output exists. The writer reports through the same callback.
MarkedCopy export_rule_issue_copy(const fs::path& source, const std::vector<models::CheckResult>& results,
                                  const fs::path& output_path, const page_locator::LocatorOptions* page_options,
                                  const ExportProgress& progress) {
  auto report = [&](int percent) {
    if (progress) progress(percent);
  };
  report(0);
  std::vector<Target> targets;
  std::optional<page_locator::PagePositionMap> page_map;
  bool map_tried = false;
  std::vector<std::string> unplaced;
  for (const auto& result : results) {
    for (const auto& finding : result.structured_details) {
      if (!finding.is_failure() && !finding.review_required()) continue;
      if (result.mark_kind == models::MarkKind::CommentOnly && finding.page() && !map_tried) {
        // Set before the attempt, so a map that failed to build is not tried again for each later
        // finding.
        map_tried = true;
        try {
          page_map = page_locator::build_word_page_map(source.string(), nullptr,
                                                       page_options ? *page_options : page_locator::LocatorOptions{});
        } catch (const std::exception&) {
          page_map.reset();  // no map: the page-line comments are skipped
        }
        // Stands outside the try block; inside it, a cancel thrown by the callback as a
        // std::exception would be taken for a failed map and swallowed.
        report(60);
      }
      if (auto target = detail::target_from_finding(result, finding, page_map ? &*page_map : nullptr)) {
        targets.push_back(std::move(*target));
      } else {
        unplaced.push_back(text::strip(result.item));  // a finding the copy cannot show is a comment request not written
      }
    }
  }
  report(70);
  MarkedCopy copy = detail::write_marked_copy(source, output_path, targets, progress);
  // Findings that never became targets are unknown to the writer, so they are added to its own
  // count here.
  copy.skipped_comment_count += static_cast<long long>(unplaced.size());
  copy.skipped_items.insert(copy.skipped_items.end(), unplaced.begin(), unplaced.end());
  try {
    report(100);
  } catch (...) {
    // A cancel at the last report: the copy is written, and goes again.
    std::error_code ignored;
    // The error_code overload does not throw on a failed removal, so the caller still receives the
    // original exception.
    fs::remove(copy.path.empty() ? output_path : copy.path, ignored);
    throw;
  }
  return copy;
}

// Gathers the positions of all matches by file id, then writes one copy for each document that has
// targets. A document matched in several pairs and within itself thus gets a single copy showing
// everything.
std::vector<MarkedCopy> export_duplicate_issue_copies(const duplicate_models::DuplicateTaskResult& result,
                                                      const fs::path& output_folder, const ExportProgress& progress) {
  std::map<std::string, std::vector<Target>> by_file;
  auto add_positions = [&](const std::string& file_id, const std::vector<duplicate_models::DocumentPosition>& many,
                           const duplicate_models::DocumentPosition& one, long long limit, bool drawing) {
    auto& list = by_file[file_id];
    // A match without a position list falls back to its single position. The conditional yields a
    // temporary vector, which lives until the loop ends.
    for (const auto& position : many.empty() ? std::vector<duplicate_models::DocumentPosition>{one} : many) {
      if (auto target = detail::target_from_document_position(position, limit, drawing)) list.push_back(*target);
    }
  };
  for (const auto& pair : result.pair_results()) {
    for (const auto& match : pair.text_matches()) {
      // Text that the match flags as common template content is not marked.
      if (match.template_common()) continue;
      add_positions(pair.a_id(), match.a_positions(), match.a_position(), 0, false);
      add_positions(pair.b_id(), match.b_positions(), match.b_position(), 0, false);
    }
    auto add_assets = [&](const std::vector<duplicate_models::AssetMatch>& matches, bool image) {
      for (const auto& match : matches) {
        // Only image matches ask for drawing highlighting, with a context limit of 25; tables,
        // headers and footers pass 0.
        add_positions(pair.a_id(), match.a_positions(), match.a_position(), image ? 25 : 0, image);
        add_positions(pair.b_id(), match.b_positions(), match.b_position(), image ? 25 : 0, image);
      }
    };
    add_assets(pair.table_matches(), false);
    add_assets(pair.image_matches(), true);
    add_assets(pair.header_footer_matches(), false);
  }
  for (const auto& internal : result.internal_results()) {
    auto& list = by_file[internal.file_id()];
    for (const auto* groups : {&internal.exact_groups(), &internal.near_groups(), &internal.continuous_groups()}) {
      for (const auto& group : *groups) {
        for (const auto& position : group.positions()) {
          if (auto target = detail::target_from_document_position(position)) list.push_back(*target);
        }
      }
    }
  }
  const fs::path folder = detail::resolve_user_path(output_folder);
  fs::create_directories(folder);
  std::vector<const duplicate_models::ExtractedDocument*> marked;
  for (const auto& document : result.documents()) {
    const auto found = by_file.find(document.file_id());
    // Looking up by_file above creates an entry even when no target follows, so an empty list has
    // to be checked for as well. Walking the documents, not the map, keeps their order instead of
    // the order of the ids.
    if (found != by_file.end() && !found->second.empty()) marked.push_back(&document);
  }
  std::vector<MarkedCopy> copies;
  try {
    for (std::size_t i = 0; i < marked.size(); ++i) {
      const auto& document = *marked[i];
      const auto share = [&, i](int percent) {
        // Gives each copy an equal part of the whole: with three copies, the second (i = 1) at 50
        // percent reports (100 + 50) / 3 = 50. The clamp keeps a copy from reporting beyond its
        // own part.
        if (progress) progress(static_cast<int>((100 * i + static_cast<std::size_t>(std::clamp(percent, 0, 100))) / marked.size()));
      };
      share(0);
      // The name must be chosen just before each write and not for all copies in advance: two
      // sources with the same file name get different names only because the first copy already
      // exists when the second name is looked for.
      copies.push_back(detail::write_marked_copy(document.path(), default_duplicate_output_path(document.path(), folder),
                                                 by_file.at(document.file_id()), share));
    }
    if (progress && !marked.empty()) progress(100);
  } catch (...) {
    // A failure or a cancel at any report, the last included, takes the copies written so far.
    std::error_code ignored;
    // Holds finished copies only; the one that failed was never added to the list.
    for (const MarkedCopy& copy : copies) fs::remove(copy.path, ignored);
    throw;
  }
  return copies;
}

}  // namespace tessaly::word_issue_marker
