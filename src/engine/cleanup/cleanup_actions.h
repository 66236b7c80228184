#pragma once
// The 21 clean-up actions: their ids and labels, the fixed order a run executes them in, the
// records in which an action reports what it changed, and one handler per action. The facts of
// each action stand in its row of CLEANUP_ACTIONS (cleanup_action_table.h); the ids, the order and
// the labels here are read from it.
//
// A handler turns one .docx file into another: it reads `source` (never written), always writes a
// complete package to `output` (which does not exist yet), and reports its effect. It reports a
// failure only by throwing.
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/json.h"
#include "engine/cleanup/cleanup_action_table.h"
#include "engine/docx/revisions.h"

namespace tessaly::xml {
class Node;
}

namespace tessaly::cleanup_actions {

// Every action in execution order (the rows of CLEANUP_ACTIONS).
inline constexpr std::array<std::string_view, CLEANUP_ACTIONS.size()> ACTION_EXECUTION_ORDER = [] {
  std::array<std::string_view, CLEANUP_ACTIONS.size()> ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = CLEANUP_ACTIONS[i].id;
  return ids;
}();

// The label of each action, in execution order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, CLEANUP_ACTIONS.size()> ACTION_LABELS = [] {
  std::array<std::pair<std::string_view, std::string_view>, CLEANUP_ACTIONS.size()> labels{};
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = {CLEANUP_ACTIONS[i].id, CLEANUP_ACTIONS[i].label};
  return labels;
}();
// The label of an action id, empty for an unknown id.
std::string_view action_label(std::string_view action_id);

// The WordprocessingML main namespace.
inline constexpr std::string_view W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Attribute local names Word rewrites without a change of content.
inline constexpr std::array<std::string_view, 9> VOLATILE_WORD_ATTRS = {
    "rsidP", "rsidR", "paraId", "textId", "rsidDel", "rsidRPr", "rsidSect", "durableId", "rsidRDefault"};
// Elements whose presence anywhere in a paragraph makes it unsafe to delete.
inline constexpr std::array<std::string_view, 15> UNSAFE_BLANK_CONTENT = {
    "br",          "pict",          "object",           "sectPr",           "drawing",
    "fldChar",     "fldSimple",     "hyperlink",        "instrText",        "bookmarkEnd",
    "bookmarkStart", "commentReference", "endnoteReference", "footnoteReference", "lastRenderedPageBreak"};

// A paragraph (local name "p") that has no list number of its own (w:numPr whose w:numId is not
// 0), holds none of UNSAFE_BLANK_CONTENT and no w:t or w:delText with text other than white
// space: the blank-paragraph actions may remove it.
bool is_safe_blank_paragraph(const xml::Node& node);
// A paragraph whose own properties give it a list number (w:numPr, w:numId not 0).
bool has_list_number(const xml::Node& paragraph);
// Revision acceptance, shared with the page layout's accepted-text probe.
using revisions::count_revision_marks;
using revisions::keeps_last_paragraph;
using revisions::remove_deleted_rows_and_cells;
using revisions::revision_acceptance;
using revisions::RevisionAcceptance;
// A run (local name "r") whose own w:rPr has w:vanish switched on (w:webHidden hides nothing in
// print and does not count).
bool is_hidden_run(const xml::Node& run);

// One located change. Throws errors::ValueError with the broken invariant's message.
class CleanupChangeDetail {
 public:
  struct Fields {
    std::string detail_id;
    std::string action_id;
    std::string action_name;
    std::string object_type;
    std::string source_part;
    std::string anchor;
    std::string location;
    std::optional<long long> page_number{};
    std::string before{};
    std::string after{};
    long long quantity = 1;
    std::string unit = "处";
    std::string note{};
  };
  explicit CleanupChangeDetail(Fields fields);
  const Fields& fields() const { return f_; }
  long long quantity() const { return f_.quantity; }
  bool operator==(const CleanupChangeDetail& other) const;

 private:
  Fields f_;
};

// What one handler did. Throws errors::ValueError with the broken invariant's message.
class ActionEffect {
 public:
  struct Fields {
    bool changed = false;
    long long processed_count = 0;
    std::string before{};
    std::string after{};
    std::string note{};
    std::vector<CleanupChangeDetail> details{};
  };
  explicit ActionEffect(Fields fields);
  const Fields& fields() const { return f_; }
  bool changed() const { return f_.changed; }
  long long processed_count() const { return f_.processed_count; }

 private:
  Fields f_;
};

// The layout engine's refresh of a document in place: each returns a count, or throws
// app_errors::WordAutomationError.
class CleanupAutomation {
 public:
  virtual ~CleanupAutomation() = default;
  virtual long long update_toc(const std::filesystem::path& path) = 0;
  virtual long long update_heading_numbering(const std::filesystem::path& path) = 0;

  // A run that will refresh the contents begins: `working_copy` as it stands before any action,
  // `earlier_actions` the actions that run before the refresh, `stop` requested when the run is
  // cancelled (the automation's office work then ends at once, update_toc included). The
  // automation may start its office work on the copy beside the actions; what it makes of it is
  // never used unless update_toc finds that the actions left everything the contents depend on
  // as it was. Default: nothing.
  virtual void begin_contents_run(const std::filesystem::path& working_copy,
                                  const std::vector<std::string>& earlier_actions, std::stop_token stop) {
    (void)working_copy, (void)earlier_actions, (void)stop;
  }
  // The run ended, however it ended: any office work it started is given up. Default: nothing.
  virtual void end_contents_run() {}

  // What the last update_toc changed in the contents, where the automation can tell: the entries
  // before and after, the drawings and objects of the old entries it kept, and the page counts
  // before and after (0: not laid out; laid out only when the entries changed).
  struct ContentsChange {
    long long entries_before = 0;
    long long entries_after = 0;
    long long objects_kept = 0;
    int pages_before = 0;
    int pages_after = 0;
  };
  virtual std::optional<ContentsChange> last_contents_change() const { return std::nullopt; }
};

using ActionHandler = std::function<ActionEffect(const std::filesystem::path& source, const std::filesystem::path& output,
                                                 const json::Value& rules, CleanupAutomation* automation)>;

// A new table from each of the 21 ids to its handler.
std::map<std::string, ActionHandler, std::less<>> default_action_handlers();

// The located changes the change inventory finds for an action before it runs
// (cleanup_inventory::scan_cleanup_candidates), and the format changes it derives from a source and
// a formatted output (cleanup_inventory::derive_format_change_details). Replaceable for tests; an
// empty function restores the inventory's own.
using CandidateScanner = std::function<std::vector<CleanupChangeDetail>(
    const std::filesystem::path& source, std::string_view action_id, const json::Value& rules)>;
using FormatChangeDeriver = std::function<std::vector<CleanupChangeDetail>(
    const std::filesystem::path& source, const std::filesystem::path& output, std::string_view action_id,
    const json::Value& rules)>;
void set_change_inventory(CandidateScanner scanner, FormatChangeDeriver deriver);

// The handlers of their own are declared beside the table (cleanup_action_table.h).
// The actions delegated to the package surgery.
ActionEffect metadata_cleanup_action(std::string_view action_id, const std::filesystem::path& source,
                                     const std::filesystem::path& output, const json::Value& rules);

// word/document.xml without the attributes Word rewrites on its own, in canonical form.
std::string document_semantic_signature(const std::filesystem::path& package);

}  // namespace tessaly::cleanup_actions
