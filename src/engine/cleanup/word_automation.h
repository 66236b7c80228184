#pragma once
// The clean-up's Word automation, with LibreOffice standing in for Microsoft Word: the contents
// refresh and the count of numbered headings that the actions "更新目录" and "刷新Word自动编号" ask
// for.
//
// `update_toc` lets the layout backend's warm office update every index and field of a private
// copy, then puts only the results of the document's table-of-contents fields back into the
// given document (LibreOffice's own package rewrites styles, fonts, bookmarks and field markup,
// so it is never taken as a whole), and saves it atomically; when that changes the number of
// entries, the document is laid out before and after for the page counts it reports. `update_heading_numbering` counts
// the numbered headings from the XML; list labels are computed at layout and not stored, so the
// package is left as it is.
#include <chrono>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/cleanup/cleanup_actions.h"

namespace tessaly::layout {
class LibreOfficeBackend;
}
namespace tessaly::zip_archive {
class ZipReader;
}

namespace tessaly::cleanup_service {

inline constexpr std::chrono::milliseconds DEFAULT_REFRESH_TIMEOUT{180000};

struct WordAutomationSettings {
  // The backend whose warm office refreshes documents; null: the program's default backend when
  // it is a LibreOffice one, else a new LibreOffice backend.
  std::shared_ptr<layout::LibreOfficeBackend> backend{};
  std::chrono::milliseconds timeout = DEFAULT_REFRESH_TIMEOUT;
  // Where the private copies are made; empty: the per-user temporary folder.
  std::filesystem::path work_folder{};
};

// Both operations throw app_errors::WordAutomationError: "com_unavailable" ("当前电脑无法调用
// Microsoft Word。") where LibreOffice is not installed, before anything is written; else
// "word_com_error" ("LibreOffice 自动整理失败。") with the failure's text as technical message.
//
// Beside a run's actions (`begin_contents_run`) the warm office is started when none runs and,
// when none of the actions before the refresh looks as if it will change the document, refreshes a
// copy of the working copy as it stands. `update_toc` takes that refresh only when the document it
// is given holds every entry the office read byte for byte (the thumbnail and its two references
// aside, which nothing lays out); otherwise it refreshes the document as it is. A stop request
// of the run ends the office's work at once, in both.
class WordAutomation : public cleanup_actions::CleanupAutomation {
 public:
  explicit WordAutomation(WordAutomationSettings settings = {});
  ~WordAutomation() override;
  WordAutomation(WordAutomation&&) noexcept;
  WordAutomation& operator=(WordAutomation&&) noexcept;

  // Refreshes the tables of contents of the document at `path` in place; returns how many.
  long long update_toc(const std::filesystem::path& path) override;
  // The number of numbered headings of the document at `path`, which stays unchanged.
  long long update_heading_numbering(const std::filesystem::path& path) override;

  void begin_contents_run(const std::filesystem::path& working_copy, const std::vector<std::string>& earlier_actions,
                          std::stop_token stop) override;
  void end_contents_run() override;
  std::optional<ContentsChange> last_contents_change() const override { return last_change_; }

  // Where the last update_toc took the office's refresh from: none (nothing refreshed), the
  // refresh made beside the actions, or one of the document as given.
  enum class RefreshSource { none, beside_actions, as_given };
  RefreshSource last_refresh_source() const { return last_source_; }

 private:
  struct Speculation;
  std::shared_ptr<layout::LibreOfficeBackend> backend();
  WordAutomationSettings settings_;
  std::unique_ptr<Speculation> speculation_;
  std::stop_token stop_;
  RefreshSource last_source_ = RefreshSource::none;
  std::optional<ContentsChange> last_change_;
};

// Whether the office would lay out and refresh the packages `a` and `b` alike: the same entries
// with the same bytes, except the thumbnail (docProps/thumbnail.*) and its relationship and
// content-type override, which nothing lays out. Throws as the readers do on damaged entries.
bool same_contents_inputs(const zip_archive::ZipReader& a, const zip_archive::ZipReader& b);

// The paragraphs of the main text that have an outline level (not body text) and list numbering,
// each taken from the paragraph or else from its style chain, as Word counts them.
long long count_numbered_headings(const std::string& document_xml, const std::string& styles_xml,
                                  const std::string& numbering_xml);

// The main part `document_xml` with the results of its table-of-contents fields replaced by those
// of `refreshed_xml` (the same document after an update, field by field in order). The new
// entries take the document's own contents styles (`styles_xml`; "toc 1" to "toc 9", each made
// when the document lacks it) and the formatting of its old entries (only of those in a contents
// style: a heading or title inside the old result lends its look to no entry); bookmarks, nested
// fields and links to missing bookmarks of the update are dropped. The entries are those the
// field's switches choose as the word processor chooses them (\o heading styles, \u outline levels
// of the paragraphs, \t named styles; a paragraph that prints nothing gives none), with the old
// entries the switches choose that the update lost; a title before the field in the paragraph
// where it begins stays as it is, and the drawings and objects of the old entries stay in the
// entry of the same place. Throws errors::ValueError when the two do not hold the same tables of
// contents.
struct SplicedContents {
  std::string document_xml;
  long long fields = 0;    // tables of contents whose results were replaced
  std::string styles_xml;  // the styles part with the contents styles added; empty when none was
  long long entries_before = 0;    // entries of the old results (a paragraph with a title)
  long long entries_after = 0;     // entries of the new ones
  long long entries_dropped = 0;   // entries of the update that the switches do not choose
  long long entries_restored = 0;  // entries of the old results the switches choose and the update lost
  long long objects_kept = 0;      // drawings and objects of the old results put into the new ones
};
SplicedContents splice_contents_results(const std::string& document_xml, const std::string& refreshed_xml,
                                        const std::string& styles_xml);

// The number of table-of-contents fields of a main part.
long long count_contents_fields(const std::string& document_xml);

}  // namespace tessaly::cleanup_service
