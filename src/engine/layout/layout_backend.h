#pragma once
// The page-layout backend: lays a .docx document out as it will be printed and answers on which
// page each named bookmark stands, how many pages there are, and which text lines each page holds.
//
// The page functions of the engine (page maps, page and line counts) put empty bookmarks into a
// private copy of a document where they need a page, lay that copy out once, and read the
// answer. The backend knows nothing of paragraphs or tables; it only lays out and reports.
//
// Implementations: LibreOfficeBackend (soffice headless, the program's backend) and
// ScriptedBackend (a test double that pages a document by its explicit breaks).
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/base/errors.h"

namespace tessaly::layout {

// The layout could not be made: the backend is missing, the child process failed or timed out,
// or its output could not be read.
class LayoutError : public errors::RuntimeError {
 public:
  explicit LayoutError(const std::string& message) : RuntimeError("LayoutError", message) {}
};

// One text line of a laid-out page. Coordinates are PDF points from the page's top-left corner,
// y growing downwards. `baseline` is the lowest bottom edge of the line's word boxes (the
// baseline plus the font's descent); `top` and `bottom` bound every box of the line.
struct TextLine {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double baseline = 0;
  std::string text;  // the words of the line left to right, joined by a space where the layout put one
};

// One word box as the layout drew it, in the coordinates of TextLine.
struct TextBox {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// One laid-out page.
struct LaidOutPage {
  int number = 1;       // 1-based
  double width = 0;     // points
  double height = 0;    // points
  std::vector<TextLine> lines;  // every text line of the page, top to bottom (when lines were read)
  std::vector<TextBox> words;   // every word box of the page, in the order the layout drew them
};

// Where a bookmark stands: its page (1-based), the left end of the character it precedes and
// the top of that character's line, in the coordinates of TextLine.
struct BookmarkPosition {
  int page = 0;
  double left = 0;
  double top = 0;
};

// A layout run given up on through its stop token: the run's child process or office job was
// ended, and nothing of the run is left.
class LayoutCancelled : public LayoutError {
 public:
  LayoutCancelled() : LayoutError("LibreOffice 排版已取消。") {}
};

// What a layout run asks the layout program itself, without a PDF, where the backend can
// (LayoutBackend::answers_itself; the answer then has LayoutResult::from_office set): the page
// count always, and what the fields below ask for. A backend that cannot answers as without them.
struct OfficeQueries {
  // The first and last page of every paragraph that begins with a bookmark whose name starts with
  // `mark_prefix` (none when it is empty), the empty paragraphs without one and the pages that
  // hold nothing of the main text.
  std::string mark_prefix{};
  // The page of every bookmark whose name starts with `point_prefix` (none when it is empty),
  // wherever in its paragraph it stands, in LayoutResult::bookmark_pages.
  std::string point_prefix{};
  // The lines of the main text on every page.
  bool count_lines = false;
  // The page of every floating drawing's anchor in the main text.
  bool shape_pages = false;
  // With count_lines, what checks the line count: the lines counted again paragraph by
  // paragraph, and per page the lines that print no character, the table lines, the drawings
  // standing there and whether a header or footer prints (LayoutResult::lines_check).
  bool explain_lines = false;
};

// What a layout run reads besides the page count and the bookmark pages.
struct LayoutOptions {
  bool read_lines = false;  // fill LayoutResult::pages with the text lines of every page
  // Fill LayoutResult::pages with the word boxes of every page only (no text, no lines): what the
  // page functions read. read_lines reads the boxes too.
  bool read_words = false;
  // A stop request ends the run as soon as it can be ended (LayoutCancelled).
  std::stop_token stop{};
  // Ask the layout program itself where the backend can (OfficeQueries).
  std::optional<OfficeQueries> office{};
};

// An empty paragraph without a mark as the layout program walked it (LayoutResult::from_office):
// the marks met last before it and first after it in the walk of the main text (the body, each
// table cell by cell; empty for none), and its first and last page. An empty piece that the
// program split off a paragraph at a break in it is listed too.
struct OfficeEmptyParagraph {
  std::string previous_mark{};
  std::string next_mark{};
  int start_page = 0;
  int end_page = 0;
};

// A point inside a paragraph (with the pieces the program split off it) where a later page
// begins, as the layout program answers it: the code points of the paragraph's text before it,
// how many pages after the paragraph's first page it stands, and the paragraph's text on either
// side of it (up to OFFICE_PAGE_START_CONTEXT code points each), by which the point is found again
// in a text that counts some characters otherwise (fields, objects).
struct OfficePageStart {
  long long offset = 0;
  int pages_after = 0;
  std::string before{};
  std::string after{};
};
inline constexpr int OFFICE_PAGE_START_CONTEXT = 24;

// The answer of one layout run.
struct LayoutResult {
  int page_count = 0;
  std::map<std::string, int> bookmark_pages;  // bookmark name -> 1-based page
  std::vector<LaidOutPage> pages;             // one per page when lines were read, else empty
  // Bookmark name -> position, for the bookmarks whose destination carries one.
  std::map<std::string, BookmarkPosition> bookmark_positions;

  // The layout program answered itself (LayoutOptions::office): no page boxes or bookmark
  // positions; instead, per marked bookmark, the last page of the paragraph it begins (with the
  // paragraphs the program split off it, as at a page break in it), and with
  // OfficeQueries::count_lines one line count per page: the main text's laid-out lines on that
  // page (an empty paragraph and a picture's line count; headers, footers, notes and text boxes do
  // not), every table part recounted by rows, each row as its fullest cell and at least 1.
  bool from_office = false;
  std::map<std::string, int> bookmark_end_pages;
  // With a mark prefix: per marked bookmark whose paragraph runs over pages, where each later
  // page begins in it, in order.
  std::map<std::string, std::vector<OfficePageStart>> page_starts;
  std::vector<long long> page_lines;
  // With OfficeQueries::explain_lines, what checks page_lines, one entry per page each.
  struct LinesCheck {
    std::vector<long long> walked;     // the lines counted again, paragraph by paragraph
    std::vector<long long> textless;   // of those, the lines that print no character
    std::vector<long long> empty;      // of those, the lines of paragraphs without text
    std::vector<long long> table;      // of page_lines, the lines of table rows
    std::vector<long long> drawings;   // drawings (set in the line or floating) anchored there
    std::vector<long long> margins;    // 1 where the header or footer holds text or a drawing
  } lines_check;
  // With OfficeQueries::shape_pages: per floating drawing anchored in the main text (the body
  // and its tables; not headers, footers, notes or text boxes), in the office's drawing order, the
  // page of its anchor, 0 where the office could not give one.
  std::vector<int> shape_pages;
  // With a mark prefix: every empty paragraph without a mark, in the program's walk order.
  std::vector<OfficeEmptyParagraph> empty_paragraphs;
  // With a walk of the main text (marks or lines asked for): the pages (1-based, ascending) on
  // which no paragraph of the main text and no floating drawing stands, as the office's own
  // pages inserted for numbering parity are.
  bool blank_pages_known = false;
  std::vector<int> blank_pages;

  // The page of a bookmark, or nullopt when the layout placed it on no page.
  std::optional<int> bookmark_page(const std::string& name) const;
};

// The lines of a page whose boxes lie wholly between the header band (the top `top_band` points
// of the page) and the footer band (the bottom `bottom_band` points): the lines of the text area,
// without header and footer lines.
std::vector<TextLine> lines_between_bands(const LaidOutPage& page, double top_band, double bottom_band);

class LayoutBackend {
 public:
  virtual ~LayoutBackend() = default;

  // True when the backend can lay documents out at all (its program is installed). Cheap; starts
  // nothing.
  virtual bool available() const = 0;

  // Lays out the .docx at `docx` and reads the result. The file is only read. Throws LayoutError.
  virtual LayoutResult lay_out(const std::filesystem::path& docx, const LayoutOptions& options = {}) = 0;

  // The office route's one capability: whether a layout asking for LayoutOptions::office is
  // expected to be answered by the layout program itself (LayoutResult::from_office). Cheap;
  // starts nothing.
  virtual bool answers_itself() { return false; }

  // Makes the layout program ready for the first layout (a warm office started and given a first
  // small document) in the background; returns at once. Nothing where there is nothing to ready.
  virtual void warm_up() {}
};

// The backend the page functions use when they are given none: a LibreOfficeBackend with its
// default settings unless set_default_backend() chose another. Safe to call from any thread.
std::shared_ptr<LayoutBackend> default_backend();
// Replaces the default backend (null restores the LibreOffice one).
void set_default_backend(std::shared_ptr<LayoutBackend> backend);

}  // namespace tessaly::layout
