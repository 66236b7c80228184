/*
 * Lays a document out without an office: pages come only from the breaks and section starts
 * written in the XML, and text is neither measured nor wrapped, nor does a full page start
 * another. lay_out reads the package, records what it was given, and then fails, hands over to
 * script_ or calls page_by_breaks. That function collects the section properties, lets Pager walk
 * the body once in document order, and turns the gathered lines into boxes. Pager's page and y are
 * the shared position that its methods advance and bookmarks are read from.
 */
#include "engine/docx/part_names.h"
#include "engine/layout/scripted_backend.h"

#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/docx/package.h"

namespace tessaly::layout {

namespace {

// An on/off property is on by being present: without w:val it counts as on, and only "0", "false"
// and "off", in any letter case, switch it off.
bool switched_on(const xml::Node& element) {
  auto value = element.attribute("w:val");
  if (!value) return true;
  std::string v = text::lower(*value);
  return v != "0" && v != "false" && v != "off";
}

// Lines of 12 points on a 15.6-point pitch from the top of an A4 page's 72-point margin, each as
// wide as the text area.
constexpr double PAGE_WIDTH = 595.3;
constexpr double PAGE_HEIGHT = 841.9;
constexpr double TEXT_LEFT = 90;
constexpr double TEXT_RIGHT = 505;
constexpr double TEXT_TOP = 72;
constexpr double LINE_HEIGHT = 12;
constexpr double LINE_PITCH = 15.6;

// page_by_breaks fills this by position, so a change in the order of the fields has to be made
// there too. The two references must outlive the walk.
struct Pager {
  const LayoutOptions& options;
  const std::string& dropped;
  std::vector<xml::Node> sections;  // every w:sectPr that ends a section, in order
  std::size_t section = 0;          // index of the current section
  int page = 1;
  double y = TEXT_TOP;              // top of the next line on the page
  LayoutResult result;
  std::vector<std::vector<std::string>> lines;  // per page
  std::vector<std::vector<double>> line_tops;   // per page
  std::string open_line;            // text of the current paragraph's line being laid out
  bool line_open = false;

  // line_open tells an empty paragraph from no paragraph: an open line without text records
  // nothing but still moves y down one pitch.
  void end_line() {
    if (!line_open) return;
    if (!open_line.empty()) {
      // The lists grow only when a page gets text, so pages skipped on the way receive empty
      // lists. Pages count from 1, indexes from 0.
      if (lines.size() < static_cast<std::size_t>(page)) {
        lines.resize(static_cast<std::size_t>(page));
        line_tops.resize(static_cast<std::size_t>(page));
      }
      lines[static_cast<std::size_t>(page - 1)].push_back(open_line);
      line_tops[static_cast<std::size_t>(page - 1)].push_back(y);
    }
    open_line.clear();
    line_open = false;
    y += LINE_PITCH;
  }

  void next_page() {
    // Must come before the page changes, so that text gathered so far is recorded on the page it
    // stands on.
    end_line();
    ++page;
    y = TEXT_TOP;
  }

  // A section's type stands in its own w:sectPr, which comes at the section's end; that is why the
  // list is gathered before the walk. An index past the list counts as nextPage.
  void start_section(std::size_t index) {
    std::string type = "nextPage";
    if (index < sections.size())
      if (auto t = sections[index].child("w:type"); t) type = t.attribute_or("w:val", "nextPage");
    if (type == "continuous" || type == "nextColumn") return;
    next_page();
    // From page 1 an oddPage section first reaches page 2, which is even, and moves on to 3,
    // leaving 2 blank; from page 2 it reaches 3 at once.
    if (type == "oddPage" && page % 2 == 0) next_page();
    if (type == "evenPage" && page % 2 == 1) next_page();
  }

  // Elements not handled here, such as runs and tables, are simply descended into. Inside a text
  // box, paragraphs, text and breaks leave the position alone, but bookmarks are still recorded at
  // the surrounding line.
  void walk(const xml::Node& node, bool in_textbox) {
    for (xml::Node child = node.first_element_child(); child; child = child.next_element_sibling()) {
      // The fallback is the alternative to mc:Choice, so walking both would count the same content
      // twice.
      if (child.is("mc:Fallback")) continue;
      if (child.is("w:p") && !in_textbox) {
        auto ppr = child.child("w:pPr");
        end_line();
        if (ppr)
          if (auto before = ppr.child("w:pageBreakBefore"); before && switched_on(before)) next_page();
        line_open = true;
        walk(child, false);
        end_line();
        // The properties belong to the section this paragraph ends, so the break follows its line
        // and uses the type of the next section.
        if (ppr && ppr.child("w:sectPr")) start_section(++section);
        continue;
      }
      if (child.is("w:t") && !in_textbox) {
        open_line += child.text_content();
        continue;
      }
      if (child.is("w:br")) {
        if (!in_textbox && child.attribute_or("w:type") == "page") {
          next_page();
          // Reopened because next_page closed the line: "A", a page break and "B" in one paragraph
          // give "A" on page 1 and "B" at the top of page 2.
          line_open = true;
        }
        continue;
      }
      if (child.is("w:bookmarkStart")) {
        std::string name = child.attribute_or("w:name");
        // The test for an empty fragment is needed because find("") matches every name and would
        // drop all bookmarks.
        if (!name.empty() && (dropped.empty() || name.find(dropped) == std::string::npos)) {
          result.bookmark_pages.emplace(name, page);
          result.bookmark_positions.emplace(name, BookmarkPosition{page, TEXT_LEFT, y});
        }
        continue;
      }
      walk(child, in_textbox || child.is("w:txbxContent"));
    }
  }
};

}  // namespace

LayoutResult ScriptedBackend::page_by_breaks(const std::string& document_xml, const LayoutOptions& options,
                                             const std::string& dropped_fragment) {
  xml::Document document = xml::Document::parse(document_xml, docx::parts::DOCUMENT);
  Pager pager{options, dropped_fragment, {}, 0, 1, TEXT_TOP, {}, {}, {}, "", false};
  xml::Node body = document.root().child("w:body");
  if (body) {
    for (const auto& sect : body.descendants("w:sectPr"))
      if (sect.parent().is("w:pPr") || sect.parent() == body) pager.sections.push_back(sect);
    pager.walk(body, false);
  }
  pager.end_line();
  pager.result.page_count = pager.page;
  if (options.read_lines || options.read_words) {
    // Pages after the last text have no lists yet; without this the loop would index past the end.
    pager.lines.resize(static_cast<std::size_t>(pager.page));
    pager.line_tops.resize(static_cast<std::size_t>(pager.page));
    for (int i = 0; i < pager.page; ++i) {
      LaidOutPage page;
      page.number = i + 1;
      page.width = PAGE_WIDTH;
      page.height = PAGE_HEIGHT;
      const auto& texts = pager.lines[static_cast<std::size_t>(i)];
      const auto& tops = pager.line_tops[static_cast<std::size_t>(i)];
      for (std::size_t k = 0; k < texts.size(); ++k) {
        // The second line of a page has its top at 72 + 15.6 = 87.6 and its bottom at 99.6. Each
        // line yields a single word box of the same size.
        const double top = tops[k];
        page.lines.push_back(TextLine{TEXT_LEFT, top, TEXT_RIGHT, top + LINE_HEIGHT, top + LINE_HEIGHT, texts[k]});
        page.words.push_back(TextBox{TEXT_LEFT, top, TEXT_RIGHT, top + LINE_HEIGHT});
      }
      pager.result.pages.push_back(std::move(page));
    }
  }
  // A member of a local object is not moved on return by itself, so without std::move the result
  // would be copied.
  return std::move(pager.result);
}

LayoutResult ScriptedBackend::lay_out(const std::filesystem::path& docx, const LayoutOptions& options) {
  // The order matters to whoever reads the records: a run is counted and observed even when the
  // backend is unavailable, and the document and settings are stored before failure_ is thrown.
  ++runs_;
  if (observer_) observer_(docx);
  if (!available_) throw LayoutError("未找到排版组件。");
  const auto package = docx::Package::open(docx);
  std::string document = package->read(package->main_document_part());
  documents_.push_back(document);
  const std::string settings = package->part_for(docx::Package::Role::settings);
  // A package without a settings part adds an empty string rather than no entry.
  settings_.push_back(settings.empty() ? std::string() : package->read(settings));
  if (!failure_.empty()) throw LayoutError(failure_);
  // A script replaces the paging by breaks entirely, and dropped_fragment_ is not passed to it.
  if (script_) return script_(docx, options);
  return page_by_breaks(document, options, dropped_fragment_);
}

}  // namespace tessaly::layout
