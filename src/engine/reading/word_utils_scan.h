#pragma once
// Package scanners: facts the .docx object model does not give, read straight from the zip
// archive and its XML parts. Each scanner takes the path of a package that passed
// validate_docx_file, opens the archive afresh, reads what it needs and closes it again.
//
// None of them raises for the content of a package: an archive that cannot be opened or read, or
// a part that does not parse, gives the empty or fixed result each function names below. The
// constants they use (PAGE_FIELD_RE, PROPERTY_NAME_KEYWORDS, DOC_PROPERTY_SCAN_FAILURE) are the
// module's, in word_utils.h.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reading/image_evidence.h"
#include "engine/reading/word_utils.h"

namespace tessaly::docx {
class Package;
}

namespace tessaly::word_utils {

// True when the name of any entry contains `filename_part` (letter case counts); false when none
// does or the archive cannot be opened.
bool docx_zip_contains(const std::filesystem::path& path, std::string_view filename_part);

// Every entry whose name begins with "word/" and ends with ".xml", in archive order, decoded as
// UTF-8 with undecodable bytes dropped, joined with "\n". An entry that cannot be read is left
// out; an archive that cannot be opened gives "".
std::string docx_xml_text(const std::filesystem::path& path);

// True when the text of docx_xml_text holds a start tag of w:ins, w:del, w:moveFrom or w:moveTo,
// written with the prefix w (w:delText, w:insideH, w:moveFromRangeStart do not count). Scans one
// entry at a time, so it never holds more than one part's text.
bool has_revisions(const std::filesystem::path& path);

// The page-number field texts of find_page_field_issues and their number (always texts.size()).
struct PageFieldIssues {
  std::size_t count = 0;
  std::vector<std::string> texts;
};

// Paragraphs holding PAGE or NUMPAGES fields in the main document, headers, footers, notes and
// comments: "{part}第{n}段 页码字段：{label}" (with " | 摘录：{excerpt}" when the paragraph has
// text), or "{part} 页码字段：{label}" for a part that does not parse. At most `limit` texts;
// (0, {}) when the archive cannot be opened or read.
PageFieldIssues find_page_field_issues(const std::filesystem::path& path, std::size_t limit = 80);
// The same over an open package, from its parsed trees (a part it cannot give is read and
// parsed as above).
PageFieldIssues find_page_field_issues(const docx::Package& package, std::size_t limit = 80);

// "存在文档缩略图" when the package carries a thumbnail, then "自定义属性={name}：{value}" for
// each custom property that looks identifying. Exactly {DOC_PROPERTY_SCAN_FAILURE} when the
// archive cannot be read or docProps/custom.xml does not parse. Without a limit, every text.
std::vector<std::string> find_doc_property_issues(const std::filesystem::path& path,
                                                  std::optional<std::size_t> limit = std::nullopt);

// "{rels entry} 外部链接目标：{target}" for every hyperlink or external relationship of the
// relationship entries under word/_rels/ (every Target of an entry that does not parse). At most
// `limit` texts; empty when the archive cannot be opened or read.
std::vector<std::string> find_external_relationship_targets(const std::filesystem::path& path,
                                                            std::size_t limit = 80);

// The media entries under word/media/ that pictures (blip, imagedata) use through internal image
// relationships, each once, for the first XML part in name order that uses it. At most `limit`
// records; empty when the archive cannot be opened or read. The records are the image evidence
// of a check result as they stand.
std::vector<ImageEvidence> find_picture_evidence(const std::filesystem::path& path, std::size_t limit = 80);

}  // namespace tessaly::word_utils
