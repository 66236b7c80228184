// Page location of the results of a finished check: candidates, the union of their targets, one
// page-map request, one log line, and copies of the candidates with pages on their findings and
// page-qualified location texts.
//
// A finding that names its own text (offsets, a run) takes the page where that text begins, also
// inside a paragraph or table cell over pages; a whole paragraph or cell the page where it begins.
//
// Object ids of text-box and shape findings are identity values (the drawing's own id or name, a
// VML shape id), also when they are all digits: they are asked for and looked up among the
// identity values of the map, never as an ordinal or a position.
#include "engine/docx/part_names.h"
#include "engine/results/page_locator_results.h"

#include <chrono>
#include <exception>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "engine/base/numbers.h"
#include "engine/base/text.h"
#include "engine/reading/location_text.h"

namespace tessaly::page_locator {

namespace {

using models::CheckResult;
using models::FindingDetail;
using models::SourceAnchor;

constexpr std::string_view MAIN_PART = docx::parts::DOCUMENT;

bool low_or_no_risk(const std::string& risk_level) { return risk_level.empty() || risk_level == models::RISK_LOW; }

bool needs_page_location(const CheckResult& result) {
  if (result.checked_count == 0 && result.fail_count == 0 && low_or_no_risk(result.risk_level)) return false;
  return result.status != models::STATUS_ALL_PASS || result.fail_count > 0 || !low_or_no_risk(result.risk_level);
}

bool is_unshared_header_footer(const SourceAnchor& anchor) {
  return (anchor.kind() == "header" || anchor.kind() == "footer") && !anchor.common();
}

bool structured_detail_needs_page(const FindingDetail& finding) {
  static const std::set<std::string, std::less<>> located_kinds = {"body",     "shape",   "table",    "comment",
                                                                   "endnote",  "textbox", "footnote", "hyperlink"};
  const auto& anchor = finding.anchor();
  return is_unshared_header_footer(anchor) || located_kinds.count(anchor.kind()) > 0;
}

bool has_structured_page_target(const CheckResult& result) {
  for (const auto& finding : result.structured_details)
    if (structured_detail_needs_page(finding)) return true;
  return false;
}

// The detail texts when there are any, else the location text alone.
std::vector<std::string> location_texts(const CheckResult& result) {
  if (!result.details.empty()) return result.details;
  return {result.locations};
}

bool is_candidate(const CheckResult& result) {
  if (!needs_page_location(result)) return false;
  if (has_structured_page_target(result)) return true;
  for (const auto& text : location_texts(result))
    if (location_text::has_mark(text)) return true;
  return false;
}

// Paragraph and table numbers name places of the main document part only.
bool in_main_part(const SourceAnchor& anchor) {
  return anchor.part_name().empty() || anchor.part_name() == MAIN_PART;
}
std::optional<long long> main_paragraph(const SourceAnchor& anchor) {
  return in_main_part(anchor) ? anchor.paragraph_index() : std::nullopt;
}
std::optional<long long> main_table(const SourceAnchor& anchor) {
  return in_main_part(anchor) ? anchor.table_index() : std::nullopt;
}

// An anchor's element path in the main document part ("/w:document/w:body/w:p[246]/w:r[2]"), or
// empty.
std::string_view main_element_path(const SourceAnchor& anchor) {
  const std::string& path = anchor.xml_path();
  if (!in_main_part(anchor) || path.empty() || path.front() != '/') return {};
  return path;
}

// The direct body paragraph an element path lies in: the N of a path that begins
// "/w:document/w:body/w:p[N]" ("w:p" alone: the body's only paragraph).
std::optional<long long> body_paragraph_of_path(std::string_view path) {
  constexpr std::string_view body = "/w:document/w:body/w:p";
  if (path.substr(0, body.size()) != body) return std::nullopt;
  std::string_view rest = path.substr(body.size());
  if (rest.empty() || rest.front() == '/') return 1;
  if (rest.front() != '[') return std::nullopt;
  const auto close = rest.find(']');
  if (close == std::string_view::npos || (close + 1 < rest.size() && rest[close + 1] != '/')) return std::nullopt;
  const auto number = text::parse_int(rest.substr(1, close - 1));
  if (!number || *number < 1) return std::nullopt;
  return number;
}

// The body paragraph of a body, comment or hyperlink anchor: its own number, else the one its
// element path names.
std::optional<long long> anchor_body_paragraph(const SourceAnchor& anchor) {
  if (auto paragraph = main_paragraph(anchor)) return paragraph;
  return body_paragraph_of_path(main_element_path(anchor));
}

// The element path the map is asked for: a place of the main document that no direct body
// paragraph holds (a table cell, a content control), for body-like and table anchors.
std::string_view asked_element_path(const SourceAnchor& anchor) {
  const std::string& kind = anchor.kind();
  const bool body_like = kind == "body" || kind == "comment" || kind == "hyperlink";
  if (!body_like && kind != "table") return {};
  if (body_like && anchor_body_paragraph(anchor)) return {};
  const std::string_view path = main_element_path(anchor);
  // A table as a whole is placed where it begins (its table number); a place in one of its rows
  // has its own page.
  if (!body_like && path.find("/w:tr") == std::string_view::npos) return {};
  return path;
}

// The place of a finding's own text when it names less than its whole paragraph or cell: text
// offsets (in a body paragraph, a paragraph or cell its element path names, or a comment's range),
// or an element inside a paragraph (a run, a hyperlink). Its page is where that text begins, not
// where its paragraph does.
std::optional<TextPlace> own_text_place(const SourceAnchor& anchor) {
  const std::string& kind = anchor.kind();
  const bool body_like = kind == "body" || kind == "comment" || kind == "hyperlink";
  if ((!body_like && kind != "table") || !in_main_part(anchor)) return std::nullopt;
  std::string path(main_element_path(anchor));
  if (const auto paragraph = body_like ? main_paragraph(anchor) : std::nullopt) {
    // Offsets count in the numbered paragraph, which the element path (a run of it) may name too.
    if (path.empty() || body_paragraph_of_path(path) != paragraph)
      path = "/w:document/w:body/w:p[" + std::to_string(*paragraph) + "]";
  }
  if (path.empty() || (kind == "table" && path.find("/w:tc") == std::string::npos)) return std::nullopt;
  TextPlace place{path, anchor.text_start(), kind == "comment"};
  if (!place.offset) {
    // Without offsets only an element inside a paragraph names less than the paragraph.
    const auto last = path.rfind('/');
    const std::string_view step = std::string_view(path).substr(last + 1);
    if (step.starts_with("w:p") && (step.size() == 3 || step[3] == '[')) return std::nullopt;
    if (path.find("/w:p") == std::string::npos) return std::nullopt;
  }
  return place;
}

void add_anchor_targets(const SourceAnchor& anchor, PageLocationTargets& targets) {
  const std::string& kind = anchor.kind();
  if (auto place = own_text_place(anchor)) targets.text_places.insert(std::move(*place));
  if (auto path = asked_element_path(anchor); !path.empty()) targets.element_paths.emplace(path);
  if (kind == "body" || kind == "comment" || kind == "hyperlink") {
    if (auto paragraph = anchor_body_paragraph(anchor)) targets.paragraphs.insert(*paragraph);
  } else if (kind == "textbox") {
    if (auto paragraph = main_paragraph(anchor)) {
      targets.paragraphs.insert(*paragraph);
    } else if (!anchor.object_id().empty()) {
      targets.textbox_object_ids.insert(anchor.object_id());
    }
  } else if (kind == "table") {
    if (auto table = main_table(anchor)) targets.tables.insert(*table);
  } else if (kind == "shape") {
    if (auto paragraph = main_paragraph(anchor)) targets.paragraphs.insert(*paragraph);
    if (!anchor.object_id().empty()) targets.native_shape_object_ids.insert(anchor.object_id());
  } else if (is_unshared_header_footer(anchor) && !anchor.part_name().empty()) {
    targets.header_footer_parts.insert(anchor.part_name());
  }
}

void add_mark_targets(const std::string& text, PageLocationTargets& targets) {
  using location_text::MarkKind;
  for (const auto& mark : location_text::find_marks(text)) {
    switch (mark.kind) {
      case MarkKind::Paragraph: targets.paragraphs.insert(mark.number); break;
      case MarkKind::Table: targets.tables.insert(mark.number); break;
      case MarkKind::Textbox: targets.textboxes.insert(mark.number); break;
      case MarkKind::Line: targets.native_shapes.insert(mark.number); break;
    }
  }
}

PageLocationTargets targets_from_results(const std::vector<const CheckResult*>& candidates) {
  PageLocationTargets targets;
  for (const CheckResult* result : candidates) {
    for (const auto& finding : result->structured_details) add_anchor_targets(finding.anchor(), targets);
    for (const auto& text : location_texts(*result)) add_mark_targets(text, targets);
  }
  return targets;
}

PagePositionMap call_map_builder(const PageMapBuilder& map_builder, const std::string& path,
                                 const PageLocationTargets& targets) {
  if (map_builder) return map_builder(path, &targets);
  return build_word_page_map(path, &targets);
}

template <class Map, class Key>
std::optional<long long> page_in(const Map& pages, const Key& key) {
  auto found = pages.find(key);
  if (found == pages.end()) return std::nullopt;
  return found->second;
}

// The page of a table as a whole: where it begins, where the map gives that (a table over pages
// is found from its first rows), else where it ends.
std::optional<long long> table_page(const PagePositionMap& map, long long table) {
  if (auto page = page_in(map.table_first_pages, table)) return page;
  return page_in(map.table_pages, table);
}

// The page of one finding from the map.
std::optional<long long> structured_page(const FindingDetail& finding, const PagePositionMap& map) {
  const auto& anchor = finding.anchor();
  const std::string& kind = anchor.kind();
  // A finding's own text takes the page where it begins.
  if (auto place = own_text_place(anchor))
    if (auto page = page_in(map.text_place_pages, *place)) return page;
  // A place inside a table takes its own page, not the page on which the table ends.
  if (auto path = asked_element_path(anchor); !path.empty())
    if (auto page = page_in(map.element_path_pages, std::string(path))) return page;
  if (kind == "body" || kind == "comment" || kind == "hyperlink") {
    if (auto paragraph = anchor_body_paragraph(anchor)) return page_in(map.paragraph_pages, *paragraph);
    return std::nullopt;
  }
  if (kind == "table") {
    if (auto table = main_table(anchor)) return table_page(map, *table);
    return std::nullopt;
  }
  if (kind == "textbox" || kind == "shape") {
    if (auto paragraph = main_paragraph(anchor)) {
      if (auto page = page_in(map.paragraph_pages, *paragraph)) return page;
    }
    if (anchor.object_id().empty()) return std::nullopt;
    const auto& object_pages = kind == "textbox" ? map.textbox_object_pages : map.native_shape_object_pages;
    return page_in(object_pages, anchor.object_id());
  }
  if (is_unshared_header_footer(anchor) && !anchor.part_name().empty())
    return page_in(map.header_footer_part_pages, anchor.part_name());
  return std::nullopt;
}

// A copy with pages on the findings that need one; `map` is null after a failed lookup.
CheckResult with_structured_pages(CheckResult result, const PagePositionMap* map) {
  if (result.structured_details.empty()) return result;
  std::vector<FindingDetail> findings;
  findings.reserve(result.structured_details.size());
  for (const auto& finding : result.structured_details) {
    if (!structured_detail_needs_page(finding)) {
      findings.push_back(finding);
      continue;
    }
    std::optional<long long> page = finding.page();
    if (!page && map) page = structured_page(finding, *map);
    findings.push_back(finding.replaced([&](FindingDetail::Fields& fields) {
      fields.page = page;
      if (page) {
        fields.page_state = std::string(models::PAGE_STATE_RESOLVED);
      } else if (fields.page_state.empty()) {
        fields.page_state = std::string(models::PAGE_STATE_UNRESOLVED);
      }
    }));
  }
  result.structured_details = std::move(findings);
  return result;
}

// A copy whose location and detail texts are page-qualified (or carry the failure text when
// `map` is null).
CheckResult with_locations(CheckResult result, const PagePositionMap* map) {
  auto rewrite = [&](const std::string& text) {
    if (!map) return location_text::with_lookup_failure(text);
    return location_text::qualify(text, [map](location_text::MarkKind kind, long long number) {
      using location_text::MarkKind;
      switch (kind) {
        case MarkKind::Paragraph: return page_in(map->paragraph_pages, number);
        case MarkKind::Table: return table_page(*map, number);
        case MarkKind::Textbox: return page_in(map->textbox_pages, number);
        case MarkKind::Line: return page_in(map->native_shape_pages, number);
      }
      return std::optional<long long>{};
    });
  };
  result.locations = rewrite(result.locations);
  for (auto& detail : result.details) detail = rewrite(detail);
  return result;
}

}  // namespace

std::vector<CheckResult> apply_page_locations_to_results(const std::vector<CheckResult>& results,
                                                         const std::string& path, const PageMapBuilder& map_builder,
                                                         const app_logging::ApplicationLogger* logger) {
  std::vector<bool> candidate(results.size(), false);
  std::vector<const CheckResult*> candidates;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!is_candidate(results[i])) continue;
    candidate[i] = true;
    candidates.push_back(&results[i]);
  }
  if (candidates.empty()) return results;

  const PageLocationTargets targets = targets_from_results(candidates);
  if (targets.is_empty()) return results;

  const auto started = std::chrono::steady_clock::now();
  auto elapsed_ms = [&] {
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
    return numbers::round_half_even(elapsed.count());
  };
  std::optional<PagePositionMap> map;
  std::string error;
  try {
    map = call_map_builder(map_builder, path, targets);
  } catch (const std::exception& failure) {
    error = failure.what();
  } catch (...) {
    error = "页码定位失败";
  }
  const PagePositionMap* found = map ? &*map : nullptr;
  record_page_location_timing(path, &targets, elapsed_ms(), found != nullptr, error, logger);

  std::vector<CheckResult> located;
  located.reserve(results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!candidate[i]) {
      located.push_back(results[i]);
      continue;
    }
    located.push_back(with_structured_pages(with_locations(results[i], found), found));
  }
  return located;
}

}  // namespace tessaly::page_locator
