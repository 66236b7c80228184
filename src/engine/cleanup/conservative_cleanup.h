#pragma once
// Package surgery for the document clean-up: one rewrite of a .docx package, entry by entry, that
// drops whole parts, edits XML parts element by element, brings relationship parts and the
// content types in line with what was dropped, and strips metadata segments from embedded JPEG
// and PNG images. It works on the package only (no layout engine).
//
// The source is never written. Entries that no step changes are copied raw (their compressed
// bytes, method, time, attributes and comment); changed entries keep their record. No step leaves
// a reference to a relationship or a part that the rewrite removed.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/json.h"
#include "engine/cleanup/cleanup_action_table.h"
#include "engine/docx/part_names.h"

namespace tessaly::xml {
class Node;
}
namespace tessaly::zip_archive {
class ZipReader;
}

namespace tessaly::conservative_cleanup {

// The clean-up actions this rewrite carries out: the package-surgery rows of the action table, in
// execution order.
inline constexpr auto SUPPORTED_ACTIONS = cleanup_actions::action_ids_of_kind<cleanup_actions::ActionKind::PACKAGE_SURGERY>();

// Name sets, compared by local name whatever the namespace.
inline constexpr std::array<std::string_view, 9> CORE_PROPERTY_LOCAL_NAMES = {
    "title",    "creator",     "subject",       "version",        "category",
    "keywords", "description", "contentStatus", "lastModifiedBy",
};
inline constexpr std::array<std::string_view, 4> COMMENT_PART_NAMES = {
    docx::parts::PEOPLE, docx::parts::COMMENTS, docx::parts::COMMENTS_IDS, docx::parts::COMMENTS_EXTENDED};
inline constexpr std::array<std::string_view, 4> COMMENT_RELATIONSHIP_PART_NAMES = {
    "word/_rels/people.xml.rels", "word/_rels/comments.xml.rels", "word/_rels/commentsIds.xml.rels",
    "word/_rels/commentsExtended.xml.rels"};
inline constexpr std::array<std::string_view, 3> COMMENT_MARKER_LOCAL_NAMES = {"commentRangeStart", "commentRangeEnd",
                                                                               "commentReference"};
inline constexpr std::array<std::string_view, 2> IMAGE_MARKER_LOCAL_NAMES = {"drawing", "pict"};
// The properties of docProps/app.xml that name the bidder; their text is emptied with the core
// properties.
inline constexpr std::array<std::string_view, 2> APP_PROPERTY_LOCAL_NAMES = {"Company", "Manager"};

// What one rewrite did.
struct MetadataCleanupResult {
  bool changed = false;                      // an entry was dropped or a step changed a part
  std::filesystem::path output_path;         // the written package
  std::vector<std::string> executed_actions;  // supported ids that ran, in request order
  std::vector<std::string> skipped_actions;   // requested ids outside SUPPORTED_ACTIONS
};

// Rewrites `source_path` into `output_path` with the selected actions (repeats dropped, first
// occurrence kept). `action_payloads` maps an action id to its parameters (null: none). The
// output's folder is created when missing. When no selected id is supported the source is copied
// as a plain file (contents and times) and the result is unchanged. A damaged archive, an
// unreadable entry or a write failure throws; an output path that names the source throws
// errors::ValueError.
MetadataCleanupResult clean_selected_metadata(const std::filesystem::path& source_path,
                                              const std::filesystem::path& output_path,
                                              const std::vector<std::string>& selected_action_ids,
                                              const json::Value& action_payloads = nullptr);

// ---- Content the document does not show --------------------------------------------------------

// An entry name a package may hold and a rewrite may write: not empty, relative ("/"-separated,
// no leading "/", no drive letter), without backslashes, control characters, empty, "." or ".."
// segments.
bool is_safe_entry_name(std::string_view name);

// The entries of `source` whose names are unsafe; when there are some, `source` is written to
// `output` without them (else nothing is written).
std::vector<std::string> copy_without_unsafe_entries(const std::filesystem::path& source,
                                                     const std::filesystem::path& output);

// A part that "clear_doc_properties" removes as content of its own: custom XML data
// ("custom_xml": customXml/*), macros ("macro": word/vbaProject.bin and its data), ActiveX
// controls ("activex": word/activeX/*), embedded OLE objects ("ole": what an oleObject or package
// relationship of a part other than a chart names), and parts that no relationship reaches from
// the package's own relationships ("unreferenced"). Relationship parts are not listed; each goes
// with its source part.
struct HiddenPart {
  std::string name;
  std::string kind;
};
std::vector<HiddenPart> hidden_parts(const zip_archive::ZipReader& package);

// True when a field instruction brings in content from outside the document: its first word is
// INCLUDEPICTURE or INCLUDETEXT, in any letter case.
bool is_external_include_instruction(std::string_view instruction);

// Image bytes without their metadata segments, by the entry name's extension: JPEG loses APP1,
// APP13 and comment segments, PNG its eXIf, iTXt, tEXt, tIME and zTXt chunks; other data, and
// data that does not parse from some point on, is copied from there unchanged.
struct StrippedImage {
  std::string data;
  bool changed = false;
};
StrippedImage strip_image_metadata(std::string_view entry_name, std::string_view data);

// Part predicates on an entry name.
bool is_thumbnail_part(std::string_view name);
bool is_header_part(std::string_view name);
bool is_footer_part(std::string_view name);
bool is_footnote_part(std::string_view name);
bool is_endnote_part(std::string_view name);
bool is_comment_part(std::string_view name);

// Relationship predicates on a relationship's Type and Target.
bool is_header_relationship(std::string_view type, std::string_view target);
bool is_footer_relationship(std::string_view type, std::string_view target);
bool is_footnote_relationship(std::string_view type, std::string_view target);
bool is_endnote_relationship(std::string_view type, std::string_view target);
bool is_comment_relationship(std::string_view type, std::string_view target);

// True when a field instruction names a page-number field: its first word is PAGE or NUMPAGES,
// in any letter case ("PAGE \* MERGEFORMAT"; not PAGEREF, not a HYPERLINK whose address holds
// "page").
bool is_page_number_instruction(std::string_view instruction);

// ---- Rule-driven formatting -------------------------------------------------------------------

// The parameters of one formatting action, read from the rule set: for "set_page_margins" the four
// margins in centimetres ("top_cm", "bottom_cm", "left_cm", "right_cm": all or none); for
// "format_body_text" "font", "size_pt", "line_spacing_pt" (exact) or "line_spacing_min_pt" (at
// least) or "line_spacing_multiple", "alignment", and "first_indent_chars" or "first_indent_cm"
// by the rule's indent unit; for "format_heading_text" "levels" (level number as text -> the body
// keys with "first_indent_chars", plus "number_pattern" and "outline_level"); for
// "format_table_text" "font", "size_pt" and one line-spacing key. Each key only when its switch is
// on and its value usable; any other action gets an empty object. Never fails on bad values.
json::Value build_cleanup_action_payload(std::string_view action_id, const json::Value& rules);

// Centimetres as twips, rounded half to even.
long long cm_to_twips(double cm);

// The two formatting steps of the rewrite, on the tree of word/document.xml; true when they
// changed it. `payloads` maps an action id to its payload.
bool set_page_margins(xml::Node root, const json::Value& payload);
bool apply_mechanical_formatting(xml::Node root, const json::Value& payloads);

}  // namespace tessaly::conservative_cleanup
