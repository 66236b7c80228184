/*
 * Turns a Word package into the document model the comparison works on: text blocks, tables,
 * pictures, metadata and author names. extract_docx parses the main part, and one walk over it
 * numbers its paragraphs, text box paragraphs and tables; the block, table and picture readers
 * build their ids from those numbers. apply_word_page_locations later repeats the same walk to
 * lead the ids back to positions the page locator understands, so a change of the numbering
 * affects both. Parsed parts are shared through Parts, which has to outlive the nodes taken from
 * them.
 */
#include "engine/similarity/duplicate_extractor.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/image_resample.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/docx/package.h"
#include "engine/docx/part_names.h"
#include "engine/pages/page_locator.h"
#include "engine/reading/word_utils.h"
#include "engine/similarity/duplicate_normalizer.h"

namespace tessaly::duplicate_extractor {

namespace fs = std::filesystem;
using duplicate_models::Bytes;
using duplicate_models::DocumentPosition;
using duplicate_models::ExtractedDocument;
using duplicate_models::ImageData;
using duplicate_models::Metadata;
using duplicate_models::TableData;
using duplicate_models::TextBlock;
using duplicate_normalizer::normalize_text;
using xml::Node;

namespace {

const std::string MAIN_PART(docx::parts::DOCUMENT);
const std::string COMMENTS_PART(docx::parts::COMMENTS);
// Separates cells in the text a table's signature is hashed from, so moving a letter across a cell
// border changes the hash.
constexpr const char* CELL_JOINER = "\xE2\x90\x9F";  // U+241F

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The digest as 64 lower-case hexadecimal digits.
std::string hex_sha256(std::string_view bytes) {
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// ---- parts read on demand ----

class Parts {
 public:
  explicit Parts(const fs::path& path) : package_(docx::Package::open(path)) {}

  const docx::Package& package() const { return *package_; }

  // The parsed part, or null when it is missing. A part that is there but cannot be read or is
  // not well-formed stops the extraction with the reader's refusal (its cause and the part's
  // name): a comparison without it would be quieter than the documents are.
  const xml::Document* get(const std::string& name) {
    // A missing part is remembered as null, so the package is asked for it only once.
    auto it = parsed_.find(name);
    if (it != parsed_.end()) return it->second.get();
    std::unique_ptr<xml::Document> document;
    if (auto bytes = package_->read_if_present(name))
      document = std::make_unique<xml::Document>(xml::Document::parse(*bytes, name));
    // The pointer stays valid until forget drops the part or main replaces it; adding other parts
    // does not move it.
    return parsed_.emplace(name, std::move(document)).first->second.get();
  }

  // The main part; throws MISSING_MAIN_PART when it is missing, and lets the parser's refusal
  // (which names its cause and the part) and the archive's own read failures pass.
  const xml::Document& main() {
    // Reads the part the package names as its main one but files it under MAIN_PART, where get
    // finds it afterwards. Each call parses anew and replaces the entry, so it has to run before
    // nodes are taken from that document, and once per Parts.
    auto bytes = package_->read_if_present(package_->main_document_part());
    if (!bytes) throw errors::ValueError(std::string(MISSING_MAIN_PART));
    auto document = std::make_unique<xml::Document>(xml::Document::parse(*bytes, MAIN_PART));
    // A document without a root element is refused like a missing one.
    if (!document->root()) throw errors::ValueError(std::string(MISSING_MAIN_PART));
    return *parsed_.insert_or_assign(MAIN_PART, std::move(document)).first->second;
  }

  // Part names passing `keep`, in code-point order.
  template <class Keep>
  std::vector<std::string> names(Keep keep) const {
    std::vector<std::string> out;
    for (const std::string& name : package_->part_names())
      if (keep(name)) out.push_back(name);
    // Sorting makes part indexes and ids independent of the order in the archive. It is text
    // order: header10.xml comes before header2.xml.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Frees the parsed part; pointers and nodes obtained from it must no longer be used. A later get
  // parses it again.
  void forget(const std::string& name) { parsed_.erase(name); }

 private:
  std::unique_ptr<docx::Package> package_;
  std::map<std::string, std::unique_ptr<xml::Document>> parsed_;
};

// Accepts word/header1.xml for the kind "header"; word/_rels/header1.xml.rels fails both tests.
bool is_header_footer_part(std::string_view name, std::string_view kind) {
  return starts_with(name, std::string("word/") + std::string(kind)) && ends_with(name, ".xml");
}

// ---- paragraph text ----

void collect_text(const Node& node, std::string& out) {
  for (Node child = node.first_element_child(); child; child = child.next_element_sibling()) {
    // Skipping the whole element leaves out tracked deletions with everything nested in them.
    if (child.is("w:del")) continue;
    if (child.is("w:t")) {
      out += child.text_content();
    } else {
      // Runs, hyperlinks and other wrappers are entered to any depth. Elements without a w:t below
      // them, such as tabs and breaks, add nothing.
      collect_text(child, out);
    }
  }
}

// Every w:t below the paragraph outside w:del, in document order.
std::string paragraph_text(const Node& paragraph) {
  std::string out;
  collect_text(paragraph, out);
  return out;
}

// ---- page-number fields of headers and footers ----

// Fields whose result is the page's own number or count: it differs from page to page and reads
// the same in every document, so it tells nothing about a document's origin.
bool is_page_number_field(std::string_view instruction) {
  // Only the first word decides, so switches after it do not matter: " PAGE \* MERGEFORMAT "
  // counts, while "PAGEREF _Ref1" is a different field and does not.
  const std::vector<std::string> words = text::split_whitespace(text::upper(instruction));
  if (words.empty()) return false;
  return words.front() == "PAGE" || words.front() == "NUMPAGES" || words.front() == "SECTIONPAGES";
}

// A field written as field characters, from its begin to its end mark. Text before the separate
// mark belongs to the instruction, text after it to the result.
struct OpenField {
  std::string instruction;
  bool in_result = false;
};

// Every w:t outside w:del and outside the results of page-number fields (simple ones and those
// written as field characters), in document order.
void collect_text_outside_page_fields(const Node& node, std::vector<OpenField>& fields, std::string& out) {
  for (Node child = node.first_element_child(); child; child = child.next_element_sibling()) {
    if (child.is("w:del")) continue;
    if (child.is("w:fldSimple")) {
      // A simple field carries its instruction as an attribute and its result as content, so
      // skipping the element drops the result.
      if (!is_page_number_field(child.attribute_or("w:instr"))) collect_text_outside_page_fields(child, fields, out);
    } else if (child.is("w:fldChar")) {
      const std::string type = child.attribute_or("w:fldCharType");
      // The begin, separate and end marks usually sit in different runs, which is why the stack is
      // passed through the recursion by reference. A separate or end mark without an open field is
      // ignored.
      if (type == "begin") {
        fields.push_back({});
      } else if (type == "separate" && !fields.empty()) {
        fields.back().in_result = true;
      } else if (type == "end" && !fields.empty()) {
        fields.pop_back();
      }
    } else if (child.is("w:instrText")) {
      // An instruction may be spread over several runs, so the pieces are appended. Once the
      // separate mark has been seen it is complete and no longer grows.
      if (!fields.empty() && !fields.back().in_result) fields.back().instruction += child.text_content();
    } else if (child.is("w:t")) {
      // Every open field is asked, not just the innermost, so text of a field nested in the result
      // of a page-number field is dropped too. For "- ", a PAGE field showing 3, and " -", what
      // remains is "-  -".
      const bool page_number = std::any_of(fields.begin(), fields.end(), [](const OpenField& f) {
        return f.in_result && is_page_number_field(f.instruction);
      });
      if (!page_number) out += child.text_content();
    } else {
      collect_text_outside_page_fields(child, fields, out);
    }
  }
}

// A header or footer paragraph that holds nothing but page numbers, white space and marks such as
// "- 1 -" or "1 / 5": no letter or digit of its own outside page-number fields.
bool holds_only_page_numbers(const Node& paragraph) {
  // The stack starts empty for each paragraph, so a field is followed only within the paragraph it
  // begins in.
  std::vector<OpenField> fields;
  std::string own;
  collect_text_outside_page_fields(paragraph, fields, own);
  // Holds for an empty paragraph as well: without any character there is no letter or digit.
  for (char32_t cp : text::to_u32(own))
    if (text::is_alnum(cp)) return false;
  return true;
}

// The style id named by the paragraph itself, or an empty text when it names none; nothing is
// looked up in the styles part.
std::string own_style(const Node& paragraph) {
  Node ppr = paragraph.child("w:pPr");
  Node style = ppr ? ppr.child("w:pStyle") : Node();
  return style ? style.attribute_or("w:val") : std::string();
}

// Tries the cheap signs first: the enclosing content control, then a style such as "TOC1" or "目录
// 1", and last the field instructions.
bool is_toc_paragraph(const Node& paragraph, const std::string& style, bool in_toc_control) {
  if (in_toc_control) return true;
  if (starts_with(text::lower(style), "toc") || starts_with(style, "目录")) return true;
  std::vector<std::string> instructions;
  for (const auto& instr : paragraph.descendants("w:instrText")) instructions.push_back(instr.text_content());
  // The upper-casing makes "PAGEREF _Toc12" match as well as the TOC field itself, so an entry
  // that only links to a contents bookmark also counts.
  return !instructions.empty() && text::contains(text::upper(text::join(instructions, " ")), "TOC");
}

// Recognises a content control by the gallery named in its properties, in English in any case or
// in Chinese. A control without properties is not taken for a table of contents.
bool is_toc_control(const Node& sdt) {
  Node properties = sdt.child("w:sdtPr");
  if (!properties) return false;
  for (const auto& gallery : properties.descendants("w:docPartGallery")) {
    const std::string value = gallery.attribute_or("w:val");
    if (text::contains(text::upper(value), "TABLE OF CONTENTS") || text::contains(value, "目录")) return true;
  }
  return false;
}

// The heading level of an own style id: "heading..."/"标题..." holding a decimal digit, the
// digits read as one number held to 1..9; 0 when the style is no heading style.
int heading_level(const std::string& style) {
  // "heading 2" gives 2, "标题12" is held to 9, and "Heading" without a digit gives 0.
  if (!starts_with(text::lower(style), "heading") && !starts_with(style, "标题")) return 0;
  bool any = false;
  long long value = 0;
  for (char32_t cp : text::to_u32(style)) {
    if (!text::is_decimal(cp)) continue;
    any = true;
    // The cap at 1000 keeps a long run of digits from overflowing and does not change the result,
    // since anything above 9 becomes 9 below.
    value = std::min<long long>(value * 10 + text::digit_value(cp), 1000);
  }
  if (!any) return 0;
  return static_cast<int>(std::clamp<long long>(value, 1, 9));
}

// ---- the main part's numberings ----

struct BodyParagraph {
  Node node;
  // Counted from 1 over the paragraphs outside tables and text boxes, including those inside
  // content controls.
  long long number = 0;
  std::optional<long long> direct;  // number among the direct w:p children of w:body
  bool in_toc_control = false;
};

// A paragraph inside a text box, numbered from 1 in a sequence of its own, apart from the body
// paragraphs.
struct TextboxParagraph {
  Node node;
  long long number = 0;
  std::optional<long long> host_direct;  // the anchoring body paragraph's direct number
};

// A table of the main part at any depth. number counts nested tables too and forms the table id,
// whereas top_level follows the narrower count used for page lookup.
struct TableEntry {
  Node node;
  long long number = 0;
  std::optional<long long> top_level;  // position among tables outside tables and text boxes
};

// The numbering of the main part in document order. The ids of blocks, tables and main-text
// pictures rest on it, and the page lookup has to arrive at the same numbers.
struct MainLayout {
  std::vector<BodyParagraph> body;
  std::vector<TextboxParagraph> textboxes;
  std::vector<TableEntry> tables;
};

// Walks the main part once, depth first, and appends to the layout it was given. Each new number
// is the list's current size plus one, so the lists must be empty at the start.
class MainWalker {
 public:
  explicit MainWalker(MainLayout& out) : out_(out) {}

  void walk_body(const Node& body) {
    body_ = body;
    walk(body, State{});
  }

 private:
  // What a node's ancestors say about it. Each child receives its own copy, so a mark set on
  // entering a table or text box ends with that subtree and does not reach the siblings.
  struct State {
    bool in_table = false;
    bool in_textbox = false;
    bool in_fallback = false;
    bool in_toc_control = false;
    std::optional<long long> host_direct;
  };

  MainLayout& out_;
  Node body_;
  long long direct_count_ = 0;
  long long top_tables_ = 0;

  void walk(const Node& node, const State& state) {
    for (Node child = node.first_element_child(); child; child = child.next_element_sibling()) {
      State inner = state;
      if (child.is("w:p")) {
        if (!state.in_table && !state.in_textbox) {
          BodyParagraph p{child, static_cast<long long>(out_.body.size()) + 1, std::nullopt, state.in_toc_control};
          // Only a direct child of w:body gets a direct number. A paragraph, one inside a content
          // control and a further paragraph have the numbers 1, 2, 3 but the direct numbers 1,
          // none, 2.
          if (child.parent() == body_) p.direct = ++direct_count_;
          // Handed down so that text boxes anchored in this paragraph know their host. A text box
          // in a table cell gets no host, as cell paragraphs do not come through this branch.
          inner.host_direct = p.direct;
          out_.body.push_back(p);
        } else if (state.in_textbox) {
          out_.textboxes.push_back({child, static_cast<long long>(out_.textboxes.size()) + 1, state.host_direct});
        }
      } else if (child.is("w:tbl")) {
        TableEntry t{child, static_cast<long long>(out_.tables.size()) + 1, std::nullopt};
        // Tables in mc:Fallback are left out because that branch repeats content for readers that
        // cannot show the preferred one. A table, one nested in it and a later table have the
        // numbers 1, 2, 3 and the top-level positions 1, none, 2.
        if (!state.in_table && !state.in_textbox && !state.in_fallback) t.top_level = ++top_tables_;
        out_.tables.push_back(t);
        inner.in_table = true;
      } else if (child.is("w:txbxContent")) {
        inner.in_textbox = true;
      } else if (child.is("mc:Fallback")) {
        inner.in_fallback = true;
      } else if (child.is("w:sdt")) {
        // Once inside a contents control, controls nested in it keep the mark.
        inner.in_toc_control = state.in_toc_control || is_toc_control(child);
      }
      // Descends into every element, also below paragraphs and tables, since text boxes and nested
      // tables are found there.
      walk(child, inner);
    }
  }
};

MainLayout read_main_layout(const xml::Document& document) {
  MainLayout layout;
  // A main part without w:body gives an empty layout rather than an error.
  Node body = document.root().child("w:body");
  if (body) MainWalker(layout).walk_body(body);
  return layout;
}

// ---- blocks ----

DocumentPosition position(std::string source_part, std::string anchor, std::string label) {
  return DocumentPosition({.source_part = std::move(source_part), .anchor = std::move(anchor), .label = std::move(label)});
}

std::optional<TextBlock> make_block(std::string block_id, std::string kind, const std::string& original,
                                    DocumentPosition where, std::vector<std::string> heading_path = {}) {
  // Text that is empty after normalising makes no block, and callers must expect nullopt. The
  // original text is kept beside the normalised one for display.
  std::string normalized = normalize_text(original);
  if (normalized.empty()) return std::nullopt;
  return TextBlock({.block_id = std::move(block_id),
                    .kind = std::move(kind),
                    .original_text = original,
                    .normalized_text = std::move(normalized),
                    .position = std::move(where),
                    .heading_path = std::move(heading_path)});
}

void main_blocks(const MainLayout& layout, std::vector<TextBlock>& out) {
  // The headings above the current paragraph, outermost first; it is carried from one paragraph to
  // the next.
  std::vector<std::string> path;
  for (const auto& p : layout.body) {
    const std::string style = own_style(p.node);
    const bool toc = is_toc_paragraph(p.node, style, p.in_toc_control);
    const std::string original = paragraph_text(p.node);
    // Contents entries repeat the headings' words, so they must not change the heading path.
    if (!toc) {
      const int level = heading_level(style);
      if (level > 0 && !normalize_text(original).empty()) {
        // A heading closes those of its own level and deeper: at path A, B, C a level 2 heading D
        // cuts the path back to A and makes it A, D. Being pushed before its block is built, a
        // heading is the last entry of its own path.
        if (path.size() >= static_cast<std::size_t>(level)) path.resize(static_cast<std::size_t>(level - 1));
        path.push_back(original);
      }
    }
    const std::string kind = toc ? "toc" : "paragraph";
    const std::string index = std::to_string(p.number);
    // The id carries the paragraph's number in the layout, not a count of blocks. Empty paragraphs
    // thus leave gaps, and the page lookup can lead the id back to its paragraph.
    auto block = make_block(kind + ":" + index, kind, original,
                            position(MAIN_PART, "paragraph:" + index, "正文第" + index + "段"), path);
    if (block) out.push_back(std::move(*block));
  }
  // Text box paragraphs follow after the whole body text and carry no heading path.
  for (const auto& p : layout.textboxes) {
    const std::string index = std::to_string(p.number);
    auto block = make_block("textbox:" + index, "textbox", paragraph_text(p.node),
                            position(MAIN_PART, "textbox:" + index, "文本框第" + index + "段"));
    if (block) out.push_back(std::move(*block));
  }
}

// Two counts run side by side. The id uses a serial over the blocks kept, through all parts of the
// kind; the anchor and the label use the part's place in name order and the paragraph's place in
// the part, with skipped paragraphs counted. The first block kept may thus be "header:1" with the
// anchor "header:2:3".
void part_blocks(Parts& parts, const std::string& kind, const std::string& label, std::vector<TextBlock>& out) {
  long long part_index = 0;
  long long serial = 0;
  for (const auto& name : parts.names([&](const std::string& n) { return is_header_footer_part(n, kind); })) {
    ++part_index;
    const xml::Document* document = parts.get(name);
    if (!document || !document->root()) continue;
    long long paragraph_index = 0;
    for (const auto& p : document->root().descendants("w:p")) {
      ++paragraph_index;
      // Empty headers and page numbers alone come with every document: they make no block.
      if (holds_only_page_numbers(p)) continue;
      const std::string at = std::to_string(part_index) + ":" + std::to_string(paragraph_index);
      auto block = make_block(kind + ":" + std::to_string(serial + 1), kind, paragraph_text(p),
                              position(name, kind + ":" + at,
                                       label + std::to_string(part_index) + "第" + std::to_string(paragraph_index) + "段"));
      if (block) {
        ++serial;
        out.push_back(std::move(*block));
      }
    }
  }
}

// The set has already sorted the values and removed repeats; this only copies them out.
std::vector<std::string> sorted_distinct(std::set<std::string> values) {
  return std::vector<std::string>(values.begin(), values.end());
}

void comment_blocks(Parts& parts, std::vector<TextBlock>& out, std::vector<std::string>& authors) {
  std::set<std::string> seen;
  const xml::Document* document = parts.get(parts.package().part_for(docx::Package::Role::comments));
  if (document && document->root()) {
    long long index = 0;
    // The index counts comments without text too, so a label names the comment's place in the
    // part.
    for (const auto& comment : document->root().children("w:comment")) {
      ++index;
      // The author is recorded before the text is looked at, so an empty comment still contributes
      // its author.
      if (std::string author = normalize_text(comment.attribute_or("w:author")); !author.empty()) seen.insert(author);
      std::string original;
      // The paragraphs of a comment are joined without a separator.
      for (const auto& p : comment.descendants("w:p")) original += paragraph_text(p);
      const std::string at = std::to_string(index);
      auto block = make_block("comment:" + at, "comment", original,
                              position(COMMENTS_PART, "comment:" + at, "批注第" + at + "条"));
      if (block) out.push_back(std::move(*block));
    }
  }
  authors = sorted_distinct(std::move(seen));
}

// ---- tables ----

std::string cell_text(const Node& cell) {
  // All paragraphs below the cell are read, including those of a table nested in it. Paragraphs
  // without text are left out, so they cause no empty lines.
  std::vector<std::string> texts;
  for (const auto& p : cell.descendants("w:p"))
    if (std::string t = paragraph_text(p); !t.empty()) texts.push_back(std::move(t));
  return text::join(texts, "\n");
}

std::vector<TableData> tables(const MainLayout& layout) {
  std::vector<TableData> out;
  for (const auto& entry : layout.tables) {
    const auto rows = entry.node.children("w:tr");
    long long columns = 0;
    std::vector<std::string> cells, normalized;
    for (const auto& row : rows) {
      const auto row_cells = row.children("w:tc");
      // The column count is the largest number of w:tc elements in a row; a horizontally merged
      // cell is one element and counts once.
      columns = std::max(columns, static_cast<long long>(row_cells.size()));
      for (const auto& cell : row_cells) {
        // Cells are stored flat, row by row. Empty ones are kept, so that the following cells hold
        // their places.
        cells.push_back(cell_text(cell));
        normalized.push_back(normalize_text(cells.back()));
      }
    }
    const auto row_count = static_cast<long long>(rows.size());
    // The shape stands in front of the cells, as in "2x3" and a line break, so the same texts
    // arranged in 3 rows of 2 give another hash. Normalised cells are used, so differences that
    // normalising removes do not matter.
    const std::string signature =
        std::to_string(row_count) + "x" + std::to_string(columns) + "\n" + text::join(normalized, CELL_JOINER);
    const std::string index = std::to_string(entry.number);
    out.push_back(TableData({.table_id = "table:" + index,
                             .rows = row_count,
                             .columns = columns,
                             .cells = std::move(cells),
                             .normalized_cells = std::move(normalized),
                             .position = position(MAIN_PART, "table:" + index, "表格第" + index + "个"),
                             .sha256 = hex_sha256(signature)}));
  }
  return out;
}

// ---- pictures ----

// POSIX join of a target to the part's folder with dot segments removed and leading slashes
// stripped ("media/a.png" of word/document.xml is word/media/a.png).
std::string resolve_target(const std::string& part, const std::string& target) {
  std::string joined;
  // A leading slash means the package root; any other target starts from the folder of the part.
  if (!target.empty() && target[0] == '/') {
    joined = target;
  } else {
    const auto slash = part.rfind('/');
    joined = (slash == std::string::npos ? std::string() : part.substr(0, slash + 1)) + target;
  }
  const bool absolute = !joined.empty() && joined[0] == '/';
  std::vector<std::string> segments;
  for (const auto& segment : text::split(joined, "/")) {
    if (segment.empty() || segment == ".") continue;
    // Each ".." takes back one segment: "../media/a.png" of word/document.xml becomes media/a.png.
    // With nothing left to take back, it is dropped for a target from the root and kept for a
    // relative one.
    if (segment == ".." && !segments.empty() && segments.back() != "..") {
      segments.pop_back();
    } else if (segment == ".." && absolute) {
      continue;
    } else {
      segments.push_back(segment);
    }
  }
  return text::join(segments, "/");
}

// Follows the package convention: the relationships of word/document.xml are in
// word/_rels/document.xml.rels.
std::string rels_name(const std::string& part) {
  const auto slash = part.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? part : part.substr(slash + 1);
  return folder + "_rels/" + base + ".rels";
}

bool is_external(const Node& relationship) {
  return text::lower(relationship.attribute_or("TargetMode")) == "external";
}

std::map<std::string, std::string> relationship_targets(Parts& parts, const std::string& part) {
  std::map<std::string, std::string> out;
  const xml::Document* rels = parts.get(rels_name(part));
  if (!rels || !rels->root()) return out;
  for (const auto& rel : rels->root().children("rel:Relationship")) {
    const std::string id = rel.attribute_or("Id");
    const std::string target = rel.attribute_or("Target");
    // External targets are no parts of the package, so a reference to one finds no entry and is
    // passed over by the picture reader.
    if (id.empty() || target.empty() || is_external(rel)) continue;
    // emplace keeps the first target when an id occurs twice.
    out.emplace(id, resolve_target(part, target));
  }
  return out;
}

// What is worked out once per media part and copied to each place that shows it. The hash and the
// preview stay empty when the picture cannot be decoded.
struct Picture {
  std::string sha256;
  long long size_bytes = 0;
  std::string perceptual_hash;
  Bytes preview;
};

std::optional<QImage> decode(std::string_view bytes, QImageIOHandler::Transformations* orientation) {
  // fromRawData does not copy, so the caller's bytes must stay alive and unchanged until the
  // reader is done.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  // The pixels are left as stored, so the hash does not depend on the orientation tag. The
  // orientation is handed out separately for the preview.
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  // Refuses an oversized picture from its header, before memory is spent on decoding it. Not every
  // format tells its size in advance, so the decoded image is checked again below.
  if (size.isValid() &&
      static_cast<long long>(size.width()) * static_cast<long long>(size.height()) > MAX_DECODE_PIXELS)
    return std::nullopt;
  QImage image = reader.read();
  if (image.isNull() ||
      static_cast<long long>(image.width()) * static_cast<long long>(image.height()) > MAX_DECODE_PIXELS)
    return std::nullopt;
  if (orientation) *orientation = reader.transformation();
  return image;
}

// Computes a difference hash: the picture is made grey, shrunk to a small grid, and each bit
// records whether a point is brighter than its right neighbour. This depends on the course of
// brightness rather than on size or encoding, so rescaled copies stay close.
std::string hash_of(const QImage& picture) {
  const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
  if (rgba.isNull()) return {};
  image_resample::Pixels grey{rgba.width(), rgba.height(), 1, {}};
  grey.data.resize(static_cast<std::size_t>(rgba.width()) * static_cast<std::size_t>(rgba.height()));
  for (int y = 0; y < rgba.height(); ++y) {
    const uchar* in = rgba.constScanLine(y);
    std::uint8_t* out = grey.row(y);
    for (int x = 0; x < rgba.width(); ++x) {
      const uchar* p = in + 4 * x;
      // The weights of red, green and blue add up to 65536, so the shift by 16 brings the sum back
      // to 0..255, and 0x8000 rounds it: white gives (255 × 65536 + 32768) >> 16 = 255. The alpha
      // byte is not used.
      out[x] = static_cast<std::uint8_t>((p[0] * 19595 + p[1] * 38470 + p[2] * 7471 + 0x8000) >> 16);
    }
  }
  // Nine columns give eight neighbour pairs in each of the eight rows, which makes 64 bits.
  const auto small = image_resample::resample(grey, 9, 8, image_resample::Filter::Bicubic);
  std::uint64_t value = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      if (small.row(r)[c] > small.row(r)[c + 1]) value |= std::uint64_t{1} << (r * 8 + c);
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out(16, '0');
  // Filled from the end, lowest four bits first, so the top row of the picture ends up in the last
  // two digits. Leading zeros are kept: the hash always has 16 digits, as image_similarity
  // compares only equal lengths.
  for (int k = 15; k >= 0; --k, value >>= 4) out[static_cast<std::size_t>(k)] = DIGITS[value & 0xF];
  return out;
}

QImage upright(QImage image, QImageIOHandler::Transformations orientation) {
  if (orientation == QImageIOHandler::TransformationNone) return image;
  // Qt defines this value as mirror, flip and the quarter turn together; a single rotation gives
  // the same picture in one step.
  if (orientation == QImageIOHandler::TransformationRotate270) return image.transformed(QTransform().rotate(270));
  // Mirroring has to come before the quarter turn, because Qt's combined orientations are defined
  // in that order. A half turn needs no case of its own, being mirror and flip together.
  image = image.mirrored(orientation & QImageIOHandler::TransformationMirror,
                         orientation & QImageIOHandler::TransformationFlip);
  if (orientation & QImageIOHandler::TransformationRotate90) image = image.transformed(QTransform().rotate(90));
  return image;
}

Bytes preview_of(const QImage& picture, QImageIOHandler::Transformations orientation) {
  QImage image = upright(picture, orientation).convertToFormat(QImage::Format_RGB888);
  if (image.isNull()) return {};
  image.setColorSpace(QColorSpace());  // no colour profile in the preview
  // Only larger pictures are scaled, to fit within both limits with their proportions kept; small
  // ones are not enlarged.
  if (image.width() > PREVIEW_MAX_WIDTH || image.height() > PREVIEW_MAX_HEIGHT) {
    image = image.scaled(PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.isNull()) return {};
  }
  QByteArray png;
  QBuffer buffer(&png);
  // PNG loses nothing, so the quality value 0 asks only for a small file. A failure gives an empty
  // preview, not an error.
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG", 0)) return {};
  return Bytes(png.begin(), png.end());
}

// The hash of the bytes and the size are set before decoding, so a picture in a format Qt cannot
// read can still match an identical one.
Picture picture_payload(const std::string& bytes) {
  Picture picture{hex_sha256(bytes), static_cast<long long>(bytes.size()), {}, {}};
  QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
  if (auto image = decode(bytes, &orientation)) {
    picture.perceptual_hash = hash_of(*image);
    picture.preview = preview_of(*image, orientation);
  }
  return picture;
}

std::string extension_of(const std::string& name) {
  const auto slash = name.rfind('/');
  // The dot is looked for in the file name only, so one in a folder name does not count:
  // word/media/a.PNG gives "png", and a name without a dot gives an empty text.
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const auto dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : text::lower(base.substr(dot + 1));
}

std::vector<ImageData> images(Parts& parts, const MainLayout& layout) {
  std::vector<ImageData> out;
  std::map<std::string, std::optional<Picture>> payloads;  // per media part; nullopt: not readable
  // Reads and decodes a media part on its first use. The reference returned stays valid while
  // further parts are added, because a std::map does not move its entries.
  auto payload = [&](const std::string& media) -> const std::optional<Picture>& {
    auto it = payloads.find(media);
    if (it != payloads.end()) return it->second;
    std::optional<Picture> picture;
    try {
      if (auto bytes = parts.package().read_if_present(media)) picture = picture_payload(*bytes);
    } catch (const std::exception&) {
      picture.reset();
    }
    return payloads.emplace(media, std::move(picture)).first->second;
  };

  const auto names = parts.names([](const std::string& n) {
    return n == MAIN_PART || is_header_footer_part(n, "header") || is_header_footer_part(n, "footer");
  });
  for (const auto& part : names) {
    const bool main = part == MAIN_PART;
    const xml::Document* document = parts.get(part);
    if (!document || !document->root()) continue;
    const auto targets = relationship_targets(parts, part);
    const std::string prefix = main ? "正文" : (text::contains(part, "header") ? "页眉" : "页脚");
    std::vector<std::pair<Node, long long>> paragraphs;
    if (main) {
      // Uses the layout's numbers, so a picture's anchor "paragraph:12" and the block
      // "paragraph:12" mean the same paragraph, on which the page lookup relies.
      for (const auto& p : layout.body) paragraphs.emplace_back(p.node, p.number);
    } else {
      long long number = 0;
      for (const auto& p : document->root().descendants("w:p")) paragraphs.emplace_back(p, ++number);
    }
    for (const auto& [paragraph, number] : paragraphs) {
      std::vector<std::string> ids;
      // Collects DrawingML pictures first, then those of the older VML form. A reference without
      // an embedded id gives an empty id, which is no key of the targets and is skipped.
      for (const auto& blip : paragraph.descendants("a:blip")) ids.push_back(blip.attribute_or("r:embed"));
      for (const auto& data : paragraph.descendants("v:imagedata")) ids.push_back(data.attribute_or("r:id"));
      for (const auto& id : ids) {
        auto target = targets.find(id);
        if (target == targets.end()) continue;
        const auto& picture = payload(target->second);
        if (!picture) continue;
        const std::string at = std::to_string(number);
        // Numbered by the pictures listed so far, so skipped references leave no gap. A media part
        // shown twice gives two entries with the same hash, which the matcher gathers into one
        // group.
        out.push_back(ImageData({.image_id = "image:" + std::to_string(out.size() + 1),
                                 .package_part = target->second,
                                 .sha256 = picture->sha256,
                                 .size_bytes = picture->size_bytes,
                                 .position = position(part, "paragraph:" + at, prefix + "第" + at + "段图片"),
                                 .perceptual_hash = picture->perceptual_hash,
                                 .media_type = extension_of(target->second),
                                 .preview_png = picture->preview}));
      }
    }
  }
  return out;
}

// ---- metadata and authors ----

std::string own_text(const Node& element) {
  // Joins the text nodes directly below the element; text of child elements is not included.
  std::string out;
  for (Node n = element.first_child(); n; n = n.next_sibling())
    if (n.is_text()) out += n.text();
  return out;
}

std::string first_child_text(const xml::Document* document, std::string_view name) {
  // A missing part gives an empty value, which put then ignores, so callers need not test for it.
  if (!document || !document->root()) return {};
  Node child = document->root().child(name);
  return child ? normalize_text(own_text(child)) : std::string();
}

// Gathers each text node as a piece of its own, in document order, so that the values of a list
// property can be joined with blanks.
void text_nodes(const Node& node, std::vector<std::string>& out) {
  for (Node n = node.first_child(); n; n = n.next_sibling()) {
    if (n.is_text()) {
      if (std::string t = normalize_text(n.text()); !t.empty()) out.push_back(std::move(t));
    } else if (n.is_element()) {
      text_nodes(n, out);
    }
  }
}

// Empty values are never stored. A key that is already there keeps its place and takes the new
// value, so of two custom properties with the same normalised name the later one wins.
void put(Metadata& metadata, const std::string& key, std::string value) {
  if (value.empty()) return;
  for (auto& entry : metadata)
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  metadata.emplace_back(key, std::move(value));
}

Metadata metadata(Parts& parts) {
  Metadata out;
  const xml::Document* core = parts.get(parts.package().part_for(docx::Package::Role::core_properties));
  for (const auto& [key, name] : std::initializer_list<std::pair<const char*, const char*>>{
           {"title", "dc:title"},
           {"subject", "dc:subject"},
           {"author", "dc:creator"},
           {"keywords", "cp:keywords"},
           {"last_modified_by", "cp:lastModifiedBy"},
           {"created", "dcterms:created"},
           {"modified", "dcterms:modified"}})
    put(out, key, first_child_text(core, name));
  const xml::Document* app = parts.get(parts.package().part_for(docx::Package::Role::app_properties));
  for (const auto& [key, name] : std::initializer_list<std::pair<const char*, const char*>>{
           {"company", "ep:Company"}, {"manager", "ep:Manager"}, {"template", "ep:Template"}})
    put(out, key, first_child_text(app, name));

  if (const xml::Document* custom = parts.get(parts.package().part_for(docx::Package::Role::custom_properties));
      custom && custom->root()) {
    for (const auto& property : custom->root().children("custom:property")) {
      const std::string name = normalize_text(property.attribute_or("name"));
      std::vector<std::string> texts;
      for (Node child = property.first_element_child(); child; child = child.next_element_sibling())
        if (child.namespace_uri() == xml::ns::VT) text_nodes(child, texts);
      std::string value = text::join(texts, " ");
      if (!name.empty() && !value.empty()) put(out, "custom:" + name, std::move(value));
    }
  }

  std::set<std::string> links;
  // Goes through the relationships of the whole package, not just the main part's. The set removes
  // repeated targets and fixes their order, so the joined text does not depend on where a link
  // occurs.
  for (const auto& name : parts.names([](const std::string& n) { return ends_with(n, ".rels"); })) {
    const xml::Document* rels = parts.get(name);
    if (!rels || !rels->root()) continue;
    for (const auto& rel : rels->root().children("rel:Relationship"))
      if (is_external(rel))
        if (std::string target = normalize_text(rel.attribute_or("Target")); !target.empty())
          links.insert(std::move(target));
  }
  put(out, "external_links", text::join(sorted_distinct(std::move(links)), "、"));
  return out;
}

std::vector<std::string> revision_authors(Parts& parts) {
  std::set<std::string> authors;
  // Reads every XML part below word/, because tracked changes can also occur in notes, headers or
  // comments. A part that is not well-formed stops the extraction here as well.
  for (const auto& name : parts.names([](const std::string& n) { return starts_with(n, "word/") && ends_with(n, ".xml"); })) {
    const xml::Document* document = parts.get(name);
    if (document && document->root()) {
      for (const auto& element : document->root().descendant_elements()) {
        if (!element.is("w:ins") && !element.is("w:del") && !element.is("w:moveFrom") && !element.is("w:moveTo"))
          continue;
        if (std::string author = normalize_text(element.attribute_or("w:author")); !author.empty())
          authors.insert(std::move(author));
      }
    }
    // Parts the other readers do not need are not kept.
    if (name != MAIN_PART && !is_header_footer_part(name, "header") && !is_header_footer_part(name, "footer"))
      parts.forget(name);
  }
  return sorted_distinct(std::move(authors));
}

// The number after the last colon of an id ("paragraph:12" -> 12).
std::optional<long long> trailing_number(const std::string& id) {
  // An id without a colon gives nullopt. With several colons the last one counts: "header:2:3"
  // gives 3.
  const auto colon = id.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  return text::parse_int(id.substr(colon + 1));
}

}  // namespace

fs::path resolve_input_path(const fs::path& path) {
  fs::path expanded = path;
  const std::string raw = path.string();
  // Expands "~" and "~/x"; a form such as "~name" is left as it is, and so is the path when HOME
  // is not set or empty.
  if (!raw.empty() && raw[0] == '~' && (raw.size() == 1 || raw[1] == '/')) {
    // Two characters are cut from "~/x" because the rest must not begin with a slash: joining an
    // absolute path would replace the home folder instead of extending it.
    if (const char* home = std::getenv("HOME"); home && *home) expanded = fs::path(home) / raw.substr(raw.size() > 1 ? 2 : 1);
  }
  std::error_code error;
  fs::path absolute = fs::absolute(expanded, error);
  if (error) absolute = expanded;
  // Follows symbolic links in the part of the path that exists and does not demand the rest. On
  // failure the path is only tidied as text, so the function still returns something usable in a
  // message.
  fs::path canonical = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : canonical;
}

std::string file_sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw errors::OSError("无法读取文件：" + path.string());
  QCryptographicHash hash(QCryptographicHash::Sha256);
  std::vector<char> chunk(HASH_CHUNK_BYTES);
  while (in) {
    // The last read usually comes up short and sets the stream's fail state, yet its bytes are in
    // the buffer. Hence the count decides what is hashed, not the state of the stream.
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (in.gcount() > 0) hash.addData(QByteArrayView(chunk.data(), static_cast<qsizetype>(in.gcount())));
  }
  // Tells a real read error from the normal end of the file; without it a partly read file would
  // get a hash that looks valid.
  if (in.bad()) throw errors::OSError("无法读取文件：" + path.string());
  return hash.result().toHex().toStdString();
}

ExtractedDocument extract_docx(const fs::path& path, const std::string& file_id) {
  const fs::path resolved = resolve_input_path(path);
  // Checked before the package is opened, so that the user gets all the reasons together in one
  // message.
  const auto issues = word_utils::validate_docx_file(resolved);
  if (!issues.empty()) throw errors::ValueError(std::string(INVALID_DOCX_PREFIX) + text::join(issues, "；"));

  Parts parts(resolved);
  // Comes before the other readers, since main replaces the parsed main part and the layout's
  // nodes belong to that parse.
  const MainLayout layout = read_main_layout(parts.main());

  // The order of the calls is the order of the blocks: body, text boxes, headers, footers,
  // comments.
  std::vector<TextBlock> blocks;
  main_blocks(layout, blocks);
  part_blocks(parts, "header", "页眉", blocks);
  part_blocks(parts, "footer", "页脚", blocks);
  std::vector<std::string> comment_authors;
  comment_blocks(parts, blocks, comment_authors);

  // The initialisers run in the order written. revision_authors comes last and drops parsed parts
  // the others do not need, and by then the comment texts have already been copied.
  ExtractedDocument::Fields fields{.file_id = file_id,
                                   .path = resolved,
                                   .name = resolved.filename().string(),
                                   .text_blocks = std::move(blocks),
                                   .tables = tables(layout),
                                   .images = images(parts, layout),
                                   .metadata = metadata(parts),
                                   .comment_authors = std::move(comment_authors),
                                   .revision_authors = revision_authors(parts)};
  fields.sha256 = file_sha256(resolved);
  std::error_code error;
  const auto size = fs::file_size(resolved, error);
  // A size that cannot be read is recorded as 0 and does not undo the extraction.
  fields.size_bytes = error ? 0 : static_cast<long long>(size);
  return ExtractedDocument(std::move(fields));
}

ExtractedDocument apply_word_page_locations(const ExtractedDocument& document,
                                            const page_locator::PageMapBuilder& map_builder) {
  // From the numbers in the ids to the positions the page locator counts by: direct body
  // paragraphs, the host paragraphs of text boxes, and top-level tables.
  std::map<long long, long long> paragraph_direct, textbox_direct, table_positions;
  try {
    // Walks the file again instead of storing positions in the model. The numbers agree with the
    // ids only while the file is the one that was extracted.
    Parts parts(document.path());
    const MainLayout layout = read_main_layout(parts.main());
    for (const auto& p : layout.body)
      if (p.direct) paragraph_direct[p.number] = *p.direct;
    for (const auto& p : layout.textboxes)
      if (p.host_direct) textbox_direct[p.number] = *p.host_direct;
    for (const auto& t : layout.tables)
      if (t.top_level) table_positions[t.number] = *t.top_level;
  } catch (const std::exception&) {
    // The main part cannot be read: no paragraph or text box is asked for.
  }

  // Leads an id to its position through the number at its end; nullopt when there is no number or
  // the item has no position, such as a nested table.
  auto lookup = [](const std::map<long long, long long>& numbers, const std::string& id) -> std::optional<long long> {
    auto number = trailing_number(id);
    if (!number) return std::nullopt;
    auto it = numbers.find(*number);
    return it == numbers.end() ? std::nullopt : std::optional<long long>(it->second);
  };
  // Contents entries, headers, footers and comments have no target here and stay without a page
  // number.
  auto block_target = [&](const TextBlock& block) -> std::optional<long long> {
    if (block.kind() == "paragraph") return lookup(paragraph_direct, block.block_id());
    if (block.kind() == "textbox") return lookup(textbox_direct, block.block_id());
    return std::nullopt;
  };

  // A picture of the main text takes the page of the paragraph that holds it.
  auto image_target = [&](const ImageData& image) -> std::optional<long long> {
    if (image.position().source_part() != MAIN_PART) return std::nullopt;
    // The anchor is used, not the picture's id, because only the anchor carries the paragraph
    // number.
    return lookup(paragraph_direct, image.position().anchor());
  };

  page_locator::PageLocationTargets targets;
  for (const auto& block : document.text_blocks())
    if (auto direct = block_target(block)) targets.paragraphs.insert(*direct);
  for (const auto& image : document.images())
    if (auto direct = image_target(image)) targets.paragraphs.insert(*direct);
  for (const auto& table : document.tables())
    if (auto top = lookup(table_positions, table.table_id())) targets.tables.insert(*top);
  // With nothing to look up, the page map is not built at all.
  if (targets.is_empty()) return document;

  page_locator::PagePositionMap map;
  try {
    // A builder passed in takes the place of the Word one. Either receives only the positions
    // needed, not the whole document.
    map = map_builder ? map_builder(document.path().string(), &targets)
                      : page_locator::build_word_page_map(document.path().string(), &targets);
  } catch (...) {
    return document;
  }

  auto with_page = [](const DocumentPosition& where, const std::map<long long, long long>& pages,
                      std::optional<long long> key) {
    if (!key) return where;
    auto it = pages.find(*key);
    // A position missing from the map, or a page below 1, leaves the place without a page number.
    if (it == pages.end() || it->second < 1) return where;
    return where.replaced([&](DocumentPosition::Fields& f) { f.page_number = it->second; });
  };
  // Changes are made on a copy through replaced; the caller's document is not touched. The same
  // target functions as above are asked again, so each item reads the page that was requested for
  // it.
  return document.replaced([&](ExtractedDocument::Fields& f) {
    for (auto& block : f.text_blocks) {
      const auto key = block_target(block);
      if (!key) continue;
      block = block.replaced([&](TextBlock::Fields& b) { b.position = with_page(b.position, map.paragraph_pages, key); });
    }
    for (auto& table : f.tables) {
      const auto key = lookup(table_positions, table.table_id());
      if (!key) continue;
      table = table.replaced([&](TableData::Fields& t) { t.position = with_page(t.position, map.table_pages, key); });
    }
    for (auto& image : f.images) {
      const auto key = image_target(image);
      if (!key) continue;
      image = image.replaced([&](ImageData::Fields& i) { i.position = with_page(i.position, map.paragraph_pages, key); });
    }
  });
}

std::string difference_hash(std::string_view image_bytes) {
  // Takes the same way as picture_payload, so the result equals the perceptual hash stored for
  // these bytes. Bytes that cannot be decoded give an empty text.
  auto image = decode(image_bytes, nullptr);
  return image ? hash_of(*image) : std::string();
}

}  // namespace tessaly::duplicate_extractor
