#pragma once
// The statistics a word processor saves in a .docx package (docProps/app.xml: Pages, Characters,
// Application, AppVersion), and whether its saved page count is evidence of the word processor's
// own layout.
//
// The saved page count is evidence only when all of these hold:
//   - the package was last saved by a word processor: Application names Microsoft Word ("Microsoft
//     Office Word", "Microsoft Macintosh Word") or WPS ("WPS Office", "Kingsoft Office"). A
//     package written by a library or another program (LibreOffice, PHPWord, no Application) is
//     not, whatever it says;
//   - the saved character count agrees with the text the package holds: within 15 % of the
//     non-white-space characters of the main document's text (text boxes once, deleted text not),
//     or within 10 characters for a text of under 50, and never 0 for a text that has any. A library that changes a document saved by
//     Word keeps Word's Application but not its statistics, and a word processor that did not
//     count (WPS writes 0 characters when it does not) did not paginate either;
//   - the count is at least 1, and not 1 for a document that the layout gives 3 pages or more (a
//     word processor that saved without paginating writes 1).
#include <filesystem>
#include <optional>
#include <string>

#include "engine/base/xml.h"

namespace tessaly::saved_statistics {

struct SavedStatistics {
  std::string application;               // Application, trimmed; empty when absent
  std::string app_version;               // AppVersion, trimmed
  std::optional<long long> pages;        // Pages
  std::optional<long long> characters;   // Characters
};

// The statistics of a parsed extended-properties part (null: none).
SavedStatistics read_saved_statistics(const xml::Document* app_part);
// The statistics of the package at `path` (its docProps/app.xml); empty when the file is no zip
// archive, has no such part or the part does not parse.
SavedStatistics read_saved_statistics(const std::filesystem::path& path);

// The non-white-space characters of the text of a main document tree (the w:t of the whole part,
// those in mc:Fallback, the second copy of a drawing, left out).
long long text_characters(const xml::Node& root);
// The same for the main document part of the package at `path` (0 when it cannot be read).
long long text_characters(const std::filesystem::path& path);

// Whether the Application names Word or WPS.
bool saved_by_word_processor(const SavedStatistics& saved);

// Whether the saved character count agrees with `text_characters` (as above).
bool characters_agree(const SavedStatistics& saved, long long text_characters);

// The saved page count when it is evidence of the word processor's layout, as above; `laid_out`
// is the layout's page count when known.
std::optional<long long> trusted_saved_pages(const SavedStatistics& saved, long long text_characters,
                                             std::optional<long long> laid_out = std::nullopt);

// Both counts where the saved one differs from the layout's, the layout's first as the document
// card gives them: "45页（版面计算）/ 53页（文档记录）" (the page-count check's finding).
std::string two_page_counts_text(long long saved, long long laid_out);

}  // namespace tessaly::saved_statistics
