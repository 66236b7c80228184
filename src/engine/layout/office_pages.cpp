#include "engine/layout/office_pages.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/base/json.h"
#include "engine/layout/soffice_support.h"

namespace tessaly::layout::office_pages {

namespace fs = std::filesystem;

namespace {

constexpr const char* SCRIPT = R"PY(# Page queries answered inside the office, so that a whole document costs one call: the page
# count, the first and last page of every paragraph that starts with a probe mark and of every
# empty paragraph without one (with the marks around it), the pages that hold nothing of the main
# text, and the lines laid out on each page of the main text (a table row counts as its fullest
# cell, at least 1).
import json

# Text portions that hold no character.
_EMPTY_PORTIONS = ("SoftPageBreak", "Frame", "Redline", "ReferenceMark", "DocumentIndexMark")


class _Walk:
    def __init__(self, view, prefix, lines):
        self.view = view
        self.prefix = prefix
        self.lines = lines
        self.marks = {}
        # Per empty paragraph without a mark, in walk order: the mark met last before it, the
        # mark met first after it ("" for none), its first and last page.
        self.empties = []
        self._pending = []
        self._last_mark = ""
        # Every page on which a paragraph of the main text begins, runs on or ends.
        self.shown = set()

    def _marks_of(self, paragraph):
        # The probe marks the paragraph starts with, in order. What holds no character may stand
        # before them (other marks, the anchors of drawings, a soft page break). More than one: the
        # office dropped the empty paragraphs that held the first ones (a section break's) and
        # moved their marks here; the last one is the paragraph's own.
        found = []
        if not self.prefix:
            return found
        portions = paragraph.createEnumeration()
        while portions.hasMoreElements():
            portion = portions.nextElement()
            kind = portion.TextPortionType
            if kind == "Bookmark":
                name = portion.Bookmark.getName()
                if name.startswith(self.prefix) and name not in found:
                    found.append(name)
            elif kind not in _EMPTY_PORTIONS:
                break
        return found

    def _paragraph(self, text, paragraph, counts, marks, last=False):
        # The pages of the paragraph's start and end; with `counts`, its lines added by page: the
        # view cursor moves down line by line while it stays inside the paragraph. (With the
        # controllers locked the cursor's page is current but its position on the page is not.)
        view = self.view
        end = paragraph.getEnd()
        view.gotoRange(end, False)
        end_page = view.getPage()
        view.gotoRange(paragraph.getStart(), False)
        page = view.getPage()
        self.shown.update(range(page, max(page, end_page) + 1))
        for mark in marks:
            self.marks[mark] = [page, end_page]
        self.start_page = page
        if counts is None:
            return end_page
        for _ in range(100000):
            counts[page] = counts.get(page, 0) + 1
            if last:
                # Below the document's last line the cursor goes to the line's end: the last
                # paragraph is walked from line end to line end.
                view.gotoEndOfLine(False)
                if text.compareRegionStarts(view, end) <= 0 or not view.goRight(1, False):
                    break
                page = view.getPage()
                continue
            if not view.goDown(1, False):
                break
            try:
                if text.compareRegionStarts(view, end) < 0:
                    break
            except Exception:
                # The cursor left the paragraph's text (the cell or the body).
                break
            page = view.getPage()
        return end_page

    def text(self, text, counts, body=False):
        # Every paragraph and table of a text (the body or a cell) in order. A paragraph that
        # starts with no mark and holds text continues the marked one before it (the office splits
        # a paragraph at a page break), unless a table stands between them.
        current = None
        elements = text.createEnumeration()
        while elements.hasMoreElements():
            element = elements.nextElement()
            if element.supportsService("com.sun.star.text.TextTable"):
                current = None
                self.table(element, counts)
                continue
            if not element.supportsService("com.sun.star.text.Paragraph"):
                continue
            marks = self._marks_of(element)
            if marks:
                current = marks[-1]
                for empty in self._pending:
                    empty[1] = marks[0]
                self._pending = []
                self._last_mark = marks[-1]
            last = body and not elements.hasMoreElements()
            end_page = self._paragraph(text, element, counts, marks, last)
            if marks:
                continue
            if element.getString():
                # Text without a mark: a piece the office split off the marked paragraph before.
                if current is not None:
                    self.marks[current][1] = max(self.marks[current][1], end_page)
                continue
            # An empty paragraph without a mark is one of its own (the probe marks no paragraph
            # that lays out empty), or an empty piece split off the one before at a break.
            empty = [self._last_mark, "", self.start_page, end_page]
            self.empties.append(empty)
            self._pending.append(empty)

    def table(self, table, counts):
        rows = {}
        for name in table.getCellNames():
            cell_counts = {} if counts is not None else None
            self.text(table.getCellByName(name), cell_counts)
            if counts is None:
                continue
            row = rows.setdefault(_row_of(name), {})
            for page, n in cell_counts.items():
                if n > row.get(page, 0):
                    row[page] = n
        for row in rows.values():
            for page, n in row.items():
                counts[page] = counts.get(page, 0) + max(1, n)


def _row_of(name):
    digits = ""
    for c in name:
        if c.isdigit():
            digits += c
        elif digits:
            break
    return int(digits) if digits else 0


def _shape_pages(model, view):
    # The page of the anchor of every floating drawing of the main text (the body and its
    # tables); 0 where it cannot be had. Shapes set in the line as characters, and those of
    # headers, footers, notes and text boxes, are left out.
    pages = []
    shapes = model.getDrawPage()
    for i in range(shapes.getCount()):
        try:
            shape = shapes.getByIndex(i)
            anchoring = shape.AnchorType.value
            if anchoring == "AS_CHARACTER":
                continue
            if anchoring == "AT_PAGE":
                pages.append(int(shape.AnchorPageNo))
                continue
            anchor = shape.getAnchor()
            if anchor.getText().getImplementationName() not in ("SwXBodyText", "SwXCell"):
                continue
            view.gotoRange(anchor, False)
            pages.append(view.getPage())
        except Exception:
            pages.append(0)
    return pages


def lay_out(model, request):
    ask = json.loads(request)
    # Fields keep the results stored in the file until updated; a PDF export (and Word) updates
    # them first, and a result of another length moves lines to other pages.
    try:
        model.getTextFields().refresh()
    except Exception:
        pass
    controller = model.getCurrentController()
    # The controller's page count formats the whole document first. Without it the office may
    # still be laying the document out (after a load on a busy machine), and the last page the
    # view cursor reaches is not yet the document's last.
    try:
        controller.getPropertyValue("PageCount")
    except Exception:
        pass
    view = controller.getViewCursor()
    view.jumpToLastPage()
    pages = view.getPage()
    answer = {"pages": pages}
    prefix = ask.get("prefix") or ""
    lines = bool(ask.get("lines"))
    model.lockControllers()
    try:
        if ask.get("shapes"):
            answer["shapes"] = _shape_pages(model, view)
        if not prefix and not lines:
            return json.dumps(answer, separators=(",", ":"))
        walk = _Walk(view, prefix, lines)
        counts = {} if lines else None
        walk.text(model.getText(), counts, True)
        if prefix:
            # Marks the walk did not meet (a paragraph the office holds elsewhere): their own
            # paragraph's start and end.
            marks = model.getBookmarks()
            for name in marks.getElementNames():
                if not name.startswith(prefix) or name in walk.marks:
                    continue
                anchor = marks.getByName(name).getAnchor()
                view.gotoRange(anchor, False)
                start = view.getPage()
                cursor = anchor.getText().createTextCursorByRange(anchor)
                cursor.gotoEndOfParagraph(False)
                view.gotoRange(cursor, False)
                walk.marks[name] = [start, view.getPage()]
                walk.shown.add(start)
            answer["marks"] = walk.marks
            answer["empties"] = walk.empties
        for page in answer.get("shapes", ()):
            walk.shown.add(page)
        answer["blank"] = [p for p in range(1, pages + 1) if p not in walk.shown]
        if lines:
            answer["lines"] = [counts.get(p, 0) for p in range(1, pages + 1)]
    finally:
        model.unlockControllers()
    return json.dumps(answer, separators=(",", ":"))


g_exportedScripts = (lay_out,)
)PY";

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

const std::string& script_source() {
  static const std::string text(SCRIPT);
  return text;
}

bool python_scripts_available(const fs::path& program_folder) {
  std::error_code ec;
  return fs::is_regular_file(program_folder / "pythonscript.py", ec) &&
         (fs::exists(program_folder / "pyuno.so", ec) || fs::exists(program_folder / "libpyuno.so", ec));
}

bool install_script(const fs::path& profile) {
  const fs::path folder = profile / "user" / "Scripts" / "python";
  const fs::path target = folder / SCRIPT_FILE;
  std::error_code ec;
  if (fs::is_regular_file(target, ec) && read_all(target) == script_source()) return true;
  fs::create_directories(folder, ec);
  for (fs::path at = folder; !at.empty() && at != profile && at.has_parent_path(); at = at.parent_path())
    ::chmod(at.c_str(), 0700);
  const fs::path temporary = folder / (std::string(".~") + SCRIPT_FILE + "." + soffice_support::random_hex());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    ::chmod(temporary.c_str(), 0600);
    out << script_source();
    if (!out.flush()) {
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

std::string request_of(const LayoutOptions& options) {
  json::Value request = json::Value::object();
  request["prefix"] = options.mark_prefix;
  request["lines"] = options.count_lines;
  request["shapes"] = options.shape_pages;
  return json::dumps_compact(request);
}

LayoutResult parse_answer(const std::string& answer) {
  LayoutResult result;
  result.from_office = true;
  try {
    const json::Value value = json::loads(answer);
    result.page_count = value.at("pages").get<int>();
    if (auto marks = value.find("marks"); marks != value.end())
      for (const auto& [name, pages] : marks->items()) {
        const int start = pages.at(0).get<int>();
        const int end = pages.at(1).get<int>();
        if (start < 1) continue;
        result.bookmark_pages.emplace(name, start);
        result.bookmark_end_pages.emplace(name, std::max(start, end));
      }
    if (auto shapes = value.find("shapes"); shapes != value.end())
      for (const auto& page : *shapes) result.shape_pages.push_back(page.get<int>());
    if (auto empties = value.find("empties"); empties != value.end())
      for (const auto& entry : *empties) {
        OfficeEmptyParagraph empty;
        empty.previous_mark = entry.at(0).get<std::string>();
        empty.next_mark = entry.at(1).get<std::string>();
        empty.start_page = entry.at(2).get<int>();
        empty.end_page = std::max(empty.start_page, entry.at(3).get<int>());
        result.empty_paragraphs.push_back(std::move(empty));
      }
    if (auto blank = value.find("blank"); blank != value.end()) {
      result.blank_pages_known = true;
      for (const auto& page : *blank) result.blank_pages.push_back(page.get<int>());
    }
    if (auto lines = value.find("lines"); lines != value.end())
      for (const auto& count : *lines) result.page_lines.push_back(count.get<long long>());
  } catch (const std::exception& error) {
    throw LayoutError(std::string("无法读取 LibreOffice 的排版结果：") + error.what());
  }
  if (result.page_count < 1) throw LayoutError("无法读取 LibreOffice 的排版结果：没有页面");
  return result;
}

}  // namespace tessaly::layout::office_pages
