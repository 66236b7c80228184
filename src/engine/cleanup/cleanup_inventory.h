#pragma once
// The change inventory of the clean-up: every place an action will change, as located change
// details, and the page numbers put on them once a run is done.
//
// - scan_cleanup_candidates lists, before an action runs, what it will remove or change;
// - derive_format_change_details compares a package before and after a formatting action;
// - apply_cleanup_page_locations_to_outcome puts layout pages on the details that name a paragraph
//   of the main document.
//
// Paragraphs are numbered within one XML part from 1 over every w:p in document order, nested ones
// included (the numbering of page_locator::build_word_xml_paragraph_page_map without
// top_level_only); anchors carry these numbers ("paragraph:12/revision:40"). Location texts of the
// main document name paragraphs as the check does: "正文第N段" counts the body's direct paragraphs,
// a cell paragraph reads as its table location, a text-box paragraph as the paragraph holding it.
// Until the page pass has run a location ends in "（未取得页码）" or carries no page wording at all.
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/json.h"
#include "engine/cleanup/cleanup_actions.h"
#include "engine/cleanup/cleanup_service.h"

namespace tessaly::cleanup_inventory {

inline constexpr std::string_view PAGE_NOT_OBTAINED = "（未取得页码）";

// The core properties the property scan lists, with their labels.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 9> CORE_PROPERTY_NAMES = {{
    {"title", "标题"},
    {"subject", "主题"},
    {"creator", "作者"},
    {"keywords", "关键词"},
    {"description", "说明"},
    {"lastModifiedBy", "最后修改者"},
    {"category", "类别"},
    {"contentStatus", "内容状态"},
    {"version", "版本"},
}};
// The properties of docProps/app.xml that the property clean-up empties, with their labels.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> APP_PROPERTY_NAMES = {{
    {"Company", "公司"},
    {"Manager", "经理"},
}};

// What `action_id` will change in the package at `package`, in package and document order; empty
// for an action the inventory does not scan. `action_name` empty: the action id. Throws the zip
// layer's errors when the package cannot be opened or an entry it needs cannot be read; parts that
// are missing or do not parse give nothing.
std::vector<cleanup_actions::CleanupChangeDetail> scan_cleanup_candidates(const std::filesystem::path& package,
                                                                          std::string_view action_id,
                                                                          const json::Value& rules,
                                                                          std::string_view action_name = {});

// Every paragraph of word/document.xml whose own formatting differs between the two packages, for
// "format_body_text", "format_heading_text" and "format_table_text" (empty for any other id, or
// when either part does not parse). Throws as scan_cleanup_candidates does.
std::vector<cleanup_actions::CleanupChangeDetail> derive_format_change_details(const std::filesystem::path& before,
                                                                               const std::filesystem::path& after,
                                                                               std::string_view action_id,
                                                                               const json::Value& rules,
                                                                               std::string_view action_name = {});

// Brings the paragraph locations of a run's details to the source document's numbering. Each
// action scans the working copy as earlier actions left it; after a blank-paragraph action removed
// paragraphs, "正文第460段" of a later action would name another paragraph of the source. The labels
// follow the source (the page pass maps the anchors, which stay as counted, the same way).
class SourceParagraphLabels {
 public:
  explicit SourceParagraphLabels(std::filesystem::path source_document);
  ~SourceParagraphLabels();
  SourceParagraphLabels(const SourceParagraphLabels&) = delete;
  SourceParagraphLabels& operator=(const SourceParagraphLabels&) = delete;

  // The details of one action (in execution order) with source locations; then notes which
  // paragraphs the action removed when it is a blank-paragraph action that changed the document.
  // Details it cannot place keep their location; never throws for the document's content.
  std::vector<cleanup_actions::CleanupChangeDetail> relabel(std::string_view action_id, bool changed,
                                                            const std::vector<cleanup_actions::CleanupChangeDetail>& details);

 private:
  struct Source;
  std::filesystem::path path_;
  std::unique_ptr<Source> source_;  // read on first need
  bool read_ = false;
  std::vector<std::vector<long long>> removals_;  // per removing action, numbers in its own input
};

// Pages of paragraphs of word/document.xml, keyed by the number of every-w:p numbering.
using ParagraphPageMapBuilder =
    std::function<std::map<long long, long long>(const std::string& path, const std::vector<long long>& numbers)>;

// The outcome with a page on every detail of word/document.xml whose anchor names a paragraph, and
// on every comment, footnote and endnote detail whose mark the source's main text holds (the page
// of the paragraph of its range start or reference), whose page the builder finds (empty builder: the layout's page map of the source), or the
// outcome unchanged when none got one. Numbers counted on a working copy from which earlier
// blank-paragraph actions removed paragraphs are first brought back to the source's numbering
// through those actions' details. One request for the whole outcome; never throws because of it.
cleanup_service::CleanupOutcome apply_cleanup_page_locations_to_outcome(
    const cleanup_service::CleanupOutcome& outcome, const std::filesystem::path& source_document,
    const ParagraphPageMapBuilder& map_builder = {});

}  // namespace tessaly::cleanup_inventory
