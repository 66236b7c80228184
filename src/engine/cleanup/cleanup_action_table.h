#pragma once
// The clean-up actions as one table, a row per action in execution order: every fact about an
// action that more than one module reads stands in its row. The actions (their ids, labels and
// order, the handler table), the catalogue (which capability offers an action), the change
// inventory (its scanner), the package surgery (which actions it carries out), the run service
// (which parts it must be able to parse, a failed action's note) and the contents refresh (what
// an earlier action can change of the layout) all read it. Adding an action is one row here with
// its handler (cleanup_actions.cpp) and its scanner (cleanup_inventory.cpp), when it has them.
#include <array>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/base/json.h"

namespace tessaly::cleanup_inventory {
class PackageEntries;
class DetailList;
}  // namespace tessaly::cleanup_inventory

namespace tessaly::cleanup_actions {

class ActionEffect;
class CleanupAutomation;

inline constexpr std::string_view ACCEPT_REVISIONS = "accept_revisions";
inline constexpr std::string_view REMOVE_HIDDEN_TEXT = "remove_hidden_text";
inline constexpr std::string_view CLEAR_COMMENTS = "clear_comments";
inline constexpr std::string_view COLLAPSE_BLANK_LINES = "collapse_blank_lines";
inline constexpr std::string_view REMOVE_EMPTY_PARAGRAPHS = "remove_empty_paragraphs";
inline constexpr std::string_view CLEAR_HEADERS = "clear_headers";
inline constexpr std::string_view CLEAR_FOOTERS = "clear_footers";
inline constexpr std::string_view CLEAR_PAGE_NUMBERS = "clear_page_numbers";
inline constexpr std::string_view CLEAR_FOOTNOTES = "clear_footnotes";
inline constexpr std::string_view CLEAR_ENDNOTES = "clear_endnotes";
inline constexpr std::string_view CLEAR_HYPERLINKS = "clear_hyperlinks";
inline constexpr std::string_view CLEAR_THUMBNAIL = "clear_thumbnail";
inline constexpr std::string_view CLEAR_IMAGE_METADATA = "clear_image_metadata";
inline constexpr std::string_view DELETE_IMAGES = "delete_images";
inline constexpr std::string_view SET_PAGE_MARGINS = "set_page_margins";
inline constexpr std::string_view FORMAT_BODY_TEXT = "format_body_text";
inline constexpr std::string_view FORMAT_HEADING_TEXT = "format_heading_text";
inline constexpr std::string_view FORMAT_TABLE_TEXT = "format_table_text";
inline constexpr std::string_view UPDATE_HEADING_NUMBERING = "update_heading_numbering";
inline constexpr std::string_view UPDATE_TOC = "update_toc";
inline constexpr std::string_view CLEAR_DOC_PROPERTIES = "clear_doc_properties";

// How an action does its work.
enum class ActionKind {
  OWN_REWRITE,      // its own rewrite of the XML parts
  LAYOUT_REFRESH,   // a refresh by the layout engine (CleanupAutomation)
  PACKAGE_SURGERY,  // carried out by conservative_cleanup::clean_selected_metadata
};

// The parts beside word/document.xml (which every run parses) that an action reads as XML and so
// must be able to parse before a run starts; a package-surgery action also reads the relationship
// parts and the content types.
enum PartsParsed : unsigned {
  MAIN_DOCUMENT = 0,
  EVERY_WORD_PART = 1u << 0,       // every word/*.xml part
  STYLES_AND_NUMBERING = 1u << 1,  // word/styles.xml and word/numbering.xml
  PROPERTY_PARTS = 1u << 2,        // docProps/core.xml, app.xml and custom.xml
};

// What an action that runs before the contents refresh can change of what the office lays out,
// as far as a look at the raw parts can tell that it has nothing of it to work on.
enum class LayoutFootprint {
  NONE,                 // it never writes what the office lays out
  COMMENTS,             // comment parts and marks
  HEADER_REFERENCES,    // w:headerReference in the main document
  FOOTER_REFERENCES,    // w:footerReference in the main document
  PAGE_FIELDS,          // PAGE and NUMPAGES fields, headers and footers
  FOOTNOTE_REFERENCES,  // w:footnoteReference in the main document
  ENDNOTE_REFERENCES,   // w:endnoteReference in the main document
  HYPERLINKS,           // hyperlink relationships, w:hyperlink, HYPERLINK fields
  DRAWINGS,             // w:drawing, w:pict, w:object
  MEDIA,                // word/media/
  REVISIONS,            // revision marks
  HIDDEN_TEXT,          // w:vanish
  UNTOLD,               // only running the action tells
};

// The capability of the catalogue that offers an action, and the action's place (from 1) among
// that capability's actions.
struct Offer {
  std::string_view capability;
  int place = 1;
};

// The words of the one detail of a removal whose objects the inventory cannot place; no
// object_type: the action is no such removal.
struct RemovalWords {
  std::string_view object_type, location, before, after;
};

using Handler = ActionEffect (*)(const std::filesystem::path& source, const std::filesystem::path& output,
                                 const json::Value& rules, CleanupAutomation* automation);
// Adds to `out` what the action will change in `package`, in package and document order.
using Scanner = void (*)(const cleanup_inventory::PackageEntries& package, const json::Value& rules,
                         cleanup_inventory::DetailList& out);

struct ActionDescriptor {
  std::string_view id;
  std::string_view label;
  Offer offer;
  ActionKind kind;
  unsigned parses = MAIN_DOCUMENT;  // PartsParsed
  // Its own handler; none for a package-surgery action whose generic handler
  // (metadata_cleanup_action) does all.
  Handler handler = nullptr;
  // The inventory's scan before the action runs; none: nothing is listed beforehand.
  Scanner scan = nullptr;
  // Its details are the format changes between its input and its output
  // (cleanup_inventory::derive_format_change_details).
  bool derives_format_changes = false;
  // It removes paragraphs of the main document (later actions' paragraph numbers shift).
  bool removes_paragraphs = false;
  RemovalWords removal{};
  LayoutFootprint layout = LayoutFootprint::UNTOLD;
  // The note of its failed result; empty: the run's common one.
  std::string_view failed_note{};
};

// The handlers of their own, defined in cleanup_actions.cpp.
ActionEffect accept_revisions(const std::filesystem::path& source, const std::filesystem::path& output,
                              const json::Value& rules, CleanupAutomation* automation);
ActionEffect remove_hidden_text(const std::filesystem::path& source, const std::filesystem::path& output,
                                const json::Value& rules, CleanupAutomation* automation);
ActionEffect collapse_blank_lines(const std::filesystem::path& source, const std::filesystem::path& output,
                                  const json::Value& rules, CleanupAutomation* automation);
ActionEffect remove_empty_paragraphs(const std::filesystem::path& source, const std::filesystem::path& output,
                                     const json::Value& rules, CleanupAutomation* automation);
ActionEffect clear_comments(const std::filesystem::path& source, const std::filesystem::path& output,
                            const json::Value& rules, CleanupAutomation* automation);
ActionEffect clear_doc_properties(const std::filesystem::path& source, const std::filesystem::path& output,
                                  const json::Value& rules, CleanupAutomation* automation);
ActionEffect update_toc(const std::filesystem::path& source, const std::filesystem::path& output,
                        const json::Value& rules, CleanupAutomation* automation);
ActionEffect update_heading_numbering(const std::filesystem::path& source, const std::filesystem::path& output,
                                      const json::Value& rules, CleanupAutomation* automation);

}  // namespace tessaly::cleanup_actions

namespace tessaly::cleanup_inventory {

// The scanners, defined in cleanup_inventory.cpp.
void list_revisions(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_hidden_text(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_comments(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_headers(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_footers(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_page_numbers(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_footnotes(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_endnotes(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_hyperlinks(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_thumbnail(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_image_metadata(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_images(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_blank_runs(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_blank_paragraphs(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_margins(const PackageEntries& package, const json::Value& rules, DetailList& out);
void list_properties(const PackageEntries& package, const json::Value& rules, DetailList& out);

}  // namespace tessaly::cleanup_inventory

namespace tessaly::cleanup_actions {

namespace table_detail {
namespace ci = cleanup_inventory;
using enum ActionKind;
using enum LayoutFootprint;
}  // namespace table_detail

// Every action, in the order a run executes them. The blank-paragraph actions come after every
// removal that can leave a paragraph empty (hidden text, comments, page fields, note references,
// pictures), so one run removes the paragraphs those empty.
inline constexpr auto CLEANUP_ACTIONS = [] {
  using namespace table_detail;
  return std::to_array<ActionDescriptor>({
      {.id = ACCEPT_REVISIONS, .label = "接受修订", .offer = {"comments_revisions", 2}, .kind = OWN_REWRITE,
       .parses = EVERY_WORD_PART, .handler = accept_revisions, .scan = ci::list_revisions, .layout = REVISIONS},
      {.id = REMOVE_HIDDEN_TEXT, .label = "删除隐藏文字", .offer = {"hidden_properties", 1}, .kind = OWN_REWRITE,
       .parses = EVERY_WORD_PART, .handler = remove_hidden_text, .scan = ci::list_hidden_text, .layout = HIDDEN_TEXT},
      {.id = CLEAR_COMMENTS, .label = "删除批注", .offer = {"comments_revisions", 1}, .kind = PACKAGE_SURGERY,
       .parses = EVERY_WORD_PART, .handler = clear_comments, .scan = ci::list_comments, .layout = COMMENTS},
      {.id = CLEAR_HEADERS, .label = "删除页眉", .offer = {"headers_footers_pages", 1}, .kind = PACKAGE_SURGERY,
       .scan = ci::list_headers, .removal = {"页眉", "页眉引用（未取得页码）", "页眉引用", "已删除"},
       .layout = HEADER_REFERENCES},
      {.id = CLEAR_FOOTERS, .label = "删除页脚", .offer = {"headers_footers_pages", 2}, .kind = PACKAGE_SURGERY,
       .scan = ci::list_footers, .removal = {"页脚", "页脚引用（未取得页码）", "页脚引用", "已删除"},
       .layout = FOOTER_REFERENCES},
      {.id = CLEAR_PAGE_NUMBERS, .label = "删除页码域", .offer = {"headers_footers_pages", 3}, .kind = PACKAGE_SURGERY,
       .parses = EVERY_WORD_PART, .scan = ci::list_page_numbers,
       .removal = {"页码域", "页码域（未取得页码）", "页码域", "已删除"}, .layout = PAGE_FIELDS},
      {.id = CLEAR_FOOTNOTES, .label = "删除脚注", .offer = {"notes_links", 1}, .kind = PACKAGE_SURGERY,
       .parses = EVERY_WORD_PART, .scan = ci::list_footnotes,
       .removal = {"脚注", "脚注（未取得页码）", "脚注引用", "已删除"}, .layout = FOOTNOTE_REFERENCES},
      {.id = CLEAR_ENDNOTES, .label = "删除尾注", .offer = {"notes_links", 2}, .kind = PACKAGE_SURGERY,
       .parses = EVERY_WORD_PART, .scan = ci::list_endnotes,
       .removal = {"尾注", "尾注（未取得页码）", "尾注引用", "已删除"}, .layout = ENDNOTE_REFERENCES},
      {.id = CLEAR_HYPERLINKS, .label = "移除外部超链接", .offer = {"notes_links", 3}, .kind = PACKAGE_SURGERY,
       .parses = EVERY_WORD_PART, .scan = ci::list_hyperlinks,
       .removal = {"超链接", "文档内超链接（未取得页码）", "超链接", "已移除链接并保留可见文字"}, .layout = HYPERLINKS},
      {.id = CLEAR_THUMBNAIL, .label = "清理文档缩略图", .offer = {"image_privacy", 1}, .kind = PACKAGE_SURGERY,
       .scan = ci::list_thumbnail, .removal = {"文档缩略图", "文档缩略图", "存在缩略图", "已删除"}, .layout = NONE},
      {.id = CLEAR_IMAGE_METADATA, .label = "清理图片元数据", .offer = {"image_privacy", 2}, .kind = PACKAGE_SURGERY,
       .scan = ci::list_image_metadata,
       .removal = {"图片元数据", "图片对象（未取得页码）", "包含可识别图片元数据", "图片保留，元数据已清理"},
       .layout = MEDIA},
      {.id = DELETE_IMAGES, .label = "删除标准图片", .offer = {"delete_standard_images", 1}, .kind = PACKAGE_SURGERY,
       .parses = EVERY_WORD_PART, .scan = ci::list_images,
       .removal = {"图形对象", "图形对象（未取得页码）", "图形对象", "已删除"}, .layout = DRAWINGS},
      {.id = COLLAPSE_BLANK_LINES, .label = "删除连续空行", .offer = {"blank_paragraphs", 1}, .kind = OWN_REWRITE,
       .handler = collapse_blank_lines, .scan = ci::list_blank_runs, .removes_paragraphs = true},
      {.id = REMOVE_EMPTY_PARAGRAPHS, .label = "删除空段落", .offer = {"blank_paragraphs", 2}, .kind = OWN_REWRITE,
       .handler = remove_empty_paragraphs, .scan = ci::list_blank_paragraphs, .removes_paragraphs = true},
      {.id = SET_PAGE_MARGINS, .label = "设置明确页边距", .offer = {"page_text_format", 1}, .kind = PACKAGE_SURGERY,
       .scan = ci::list_margins},
      {.id = FORMAT_BODY_TEXT, .label = "统一正文格式", .offer = {"page_text_format", 2}, .kind = PACKAGE_SURGERY,
       .derives_format_changes = true},
      {.id = FORMAT_HEADING_TEXT, .label = "统一标题格式", .offer = {"page_text_format", 3}, .kind = PACKAGE_SURGERY,
       .derives_format_changes = true},
      {.id = FORMAT_TABLE_TEXT, .label = "统一表格文字格式", .offer = {"page_text_format", 4}, .kind = PACKAGE_SURGERY,
       .derives_format_changes = true},
      {.id = UPDATE_HEADING_NUMBERING, .label = "刷新Word自动编号", .offer = {"toc_numbering", 2}, .kind = LAYOUT_REFRESH,
       .parses = STYLES_AND_NUMBERING, .handler = update_heading_numbering, .layout = NONE,
       .failed_note = "自动编号未能刷新，已保持原编号不变，已继续执行其他项目。"},
      {.id = UPDATE_TOC, .label = "更新目录", .offer = {"toc_numbering", 1}, .kind = LAYOUT_REFRESH,
       .parses = STYLES_AND_NUMBERING, .handler = update_toc,
       .failed_note = "目录未能更新，已保持原目录不变，已继续执行其他项目。"},
      {.id = CLEAR_DOC_PROPERTIES, .label = "删除文档属性", .offer = {"hidden_properties", 2}, .kind = PACKAGE_SURGERY,
       .parses = PROPERTY_PARTS, .handler = clear_doc_properties, .scan = ci::list_properties, .layout = NONE},
  });
}();

// The row of an action id; nullptr for an unknown id.
constexpr const ActionDescriptor* find_action(std::string_view action_id) {
  for (const ActionDescriptor& action : CLEANUP_ACTIONS)
    if (action.id == action_id) return &action;
  return nullptr;
}

// The ids of the rows of one kind, in execution order.
template <ActionKind Kind>
constexpr auto action_ids_of_kind() {
  constexpr std::size_t count = [] {
    std::size_t n = 0;
    for (const ActionDescriptor& action : CLEANUP_ACTIONS) n += action.kind == Kind ? 1 : 0;
    return n;
  }();
  std::array<std::string_view, count> ids{};
  std::size_t at = 0;
  for (const ActionDescriptor& action : CLEANUP_ACTIONS)
    if (action.kind == Kind) ids[at++] = action.id;
  return ids;
}

// Every row names its action and the place its capability offers it at, each once. (That an
// action of its own kind has its handler, and that an action whose details are derived from its
// output has no scanner, the tests check: function addresses are no constants to the compiler.)
constexpr bool table_rows_are_whole() {
  for (const ActionDescriptor& action : CLEANUP_ACTIONS) {
    if (action.id.empty() || action.label.empty() || action.offer.capability.empty() || action.offer.place < 1) return false;
    for (const ActionDescriptor& other : CLEANUP_ACTIONS)
      if (&other != &action && (other.id == action.id || (other.offer.capability == action.offer.capability &&
                                                          other.offer.place == action.offer.place)))
        return false;
  }
  return true;
}
static_assert(table_rows_are_whole());

}  // namespace tessaly::cleanup_actions
