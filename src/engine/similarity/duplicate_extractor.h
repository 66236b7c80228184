#pragma once
// One .docx document prepared for the similarity check: its text blocks, tables, image
// occurrences, metadata, comment and revision authors and its whole-file hash, read straight
// from the package's XML parts (the package is never changed), and the pages of its body
// paragraphs, text-box paragraphs and tables put on afterwards.
//
// Numberings (1-based, document order, empty paragraphs counted):
//   body paragraph:     every w:p below w:body inside neither a w:tbl nor a w:txbxContent;
//   text-box paragraph: every w:p below a w:txbxContent of the main part (both copies of an
//                       alternative-content text box);
//   part paragraph:     every w:p of a header or footer part;
//   table:              every w:tbl below w:body (nested and text-box tables included);
//   comment:            every w:comment child of word/comments.xml.
// Header and footer parts are the "word/header*.xml" and "word/footer*.xml" entries, each kind
// numbered in code-point order of their names. A header or footer paragraph with no letter or digit
// outside its page-number fields (PAGE, NUMPAGES, SECTIONPAGES), such as "- 1 -", keeps its number
// but makes no block: every document has one, so it is no evidence.
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/results/page_locator_results.h"
#include "engine/similarity/duplicate_models.h"

namespace tessaly::duplicate_extractor {

// Chunk size of the whole-file hash.
inline constexpr std::size_t HASH_CHUNK_BYTES = 1'048'576;
// Side lengths the picture preview fits in.
inline constexpr int PREVIEW_MAX_WIDTH = 360;
inline constexpr int PREVIEW_MAX_HEIGHT = 200;
// Largest picture decoded, in pixels (about 160 MiB as 32-bit pixels); a larger one keeps its
// hash of bytes and size only.
inline constexpr long long MAX_DECODE_PIXELS = 40'000'000;

inline constexpr std::string_view MISSING_MAIN_PART = "DOCX缺少word/document.xml";
inline constexpr std::string_view INVALID_DOCX_PREFIX = "Word文件无效或已损坏：";

// The path as the program uses it: a leading "~" (alone or before "/") expanded to the home
// folder, made absolute, links resolved as far as the path exists.
std::filesystem::path resolve_input_path(const std::filesystem::path& path);

// Lower-case hex SHA-256 of a file's bytes, read HASH_CHUNK_BYTES at a time. Throws
// errors::OSError when the file cannot be read.
std::string file_sha256(const std::filesystem::path& path);

// Reads the document at `path`. Throws errors::ValueError with INVALID_DOCX_PREFIX and the input
// gate's problems joined with "；", or with MISSING_MAIN_PART when word/document.xml is missing;
// a part that is there but does not parse (xml::XmlError) or cannot be read (the archive reader's
// errors) stops it with the reader's refusal, which names the cause and the part. Secondary parts
// that are missing give nothing.
duplicate_models::ExtractedDocument extract_docx(const std::filesystem::path& path, const std::string& file_id);

// The document with the page of each body-paragraph block (kind "paragraph"), text-box block and
// table that the page map gives. Body paragraphs are asked for by their number among the direct
// w:p children of w:body (others get no page); a text-box block takes the page of the body
// paragraph that anchors its text box; tables outside other tables and text boxes are asked for
// by their position among those tables. Nothing asked: the document comes back as it is and no
// layout runs. Never throws: a failed map leaves every position without a page. An empty builder
// means page_locator::build_word_page_map.
duplicate_models::ExtractedDocument apply_word_page_locations(const duplicate_models::ExtractedDocument& document,
                                                              const page_locator::PageMapBuilder& map_builder = {});

// The 64-bit difference hash of a picture as stored (no orientation applied), 16 lower-case hex
// digits: 8-bit greyscale by the ITU-R 601-2 luma transform, a bicubic resample to 9 x 8, and bit
// r*8+c (bit 0 the least significant) set when pixel (r, c) is brighter than pixel (r, c+1).
// Empty when the bytes do not decode (or the picture is larger than MAX_DECODE_PIXELS).
std::string difference_hash(std::string_view image_bytes);

}  // namespace tessaly::duplicate_extractor
