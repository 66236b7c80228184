#include "engine/layout/scripted_backend.h"

#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"

namespace tessaly::layout {

namespace {

bool switched_on(const xml::Node& element) {
  auto value = element.attribute("w:val");
  if (!value) return true;
  std::string v = text::lower(*value);
  return v != "0" && v != "false" && v != "off";
}

struct Pager {
  const LayoutOptions& options;
  const std::string& dropped;
  std::vector<xml::Node> sections;  // every w:sectPr that ends a section, in order
  std::size_t section = 0;          // index of the current section
  int page = 1;
  LayoutResult result;
  std::vector<std::vector<std::string>> lines;  // per page

  void next_page() { ++page; }

  void start_section(std::size_t index) {
    std::string type = "nextPage";
    if (index < sections.size())
      if (auto t = sections[index].child("w:type"); t) type = t.attribute_or("w:val", "nextPage");
    if (type == "continuous" || type == "nextColumn") return;
    next_page();
    if (type == "oddPage" && page % 2 == 0) next_page();
    if (type == "evenPage" && page % 2 == 1) next_page();
  }

  void add_line(const xml::Node& paragraph) {
    std::string text;
    for (const auto& t : paragraph.descendants("w:t"))
      if (!t.ancestor("w:txbxContent")) text += t.text_content();
    if (text.empty()) return;
    if (lines.size() < static_cast<std::size_t>(page)) lines.resize(static_cast<std::size_t>(page));
    lines[static_cast<std::size_t>(page - 1)].push_back(text);
  }

  void walk(const xml::Node& node, bool in_textbox) {
    for (xml::Node child = node.first_element_child(); child; child = child.next_element_sibling()) {
      if (child.is("mc:Fallback")) continue;
      if (child.is("w:p")) {
        auto ppr = child.child("w:pPr");
        if (!in_textbox && ppr)
          if (auto before = ppr.child("w:pageBreakBefore"); before && switched_on(before)) next_page();
        if (options.read_lines && !in_textbox) add_line(child);
        walk(child, in_textbox);
        if (!in_textbox && ppr && ppr.child("w:sectPr")) start_section(++section);
        continue;
      }
      if (child.is("w:br")) {
        if (!in_textbox && child.attribute_or("w:type") == "page") next_page();
        continue;
      }
      if (child.is("w:bookmarkStart")) {
        std::string name = child.attribute_or("w:name");
        if (!name.empty() && (dropped.empty() || name.find(dropped) == std::string::npos))
          result.bookmark_pages.emplace(name, page);
        continue;
      }
      walk(child, in_textbox || child.is("w:txbxContent"));
    }
  }
};

}  // namespace

LayoutResult ScriptedBackend::page_by_breaks(const std::string& document_xml, const LayoutOptions& options,
                                             const std::string& dropped_fragment) {
  xml::Document document = xml::Document::parse(document_xml, "word/document.xml");
  Pager pager{options, dropped_fragment, {}, 0, 1, {}, {}};
  xml::Node body = document.root().child("w:body");
  if (body) {
    for (const auto& sect : body.descendants("w:sectPr"))
      if (sect.parent().is("w:pPr") || sect.parent() == body) pager.sections.push_back(sect);
    pager.walk(body, false);
  }
  pager.result.page_count = pager.page;
  if (options.read_lines) {
    pager.lines.resize(static_cast<std::size_t>(pager.page));
    for (int i = 0; i < pager.page; ++i) {
      LaidOutPage page;
      page.number = i + 1;
      page.width = 595.3;
      page.height = 841.9;
      double y = 72;
      for (const auto& text : pager.lines[static_cast<std::size_t>(i)]) {
        page.lines.push_back(TextLine{90, y, 505, y + 12, y + 12, text});
        y += 15.6;
      }
      pager.result.pages.push_back(std::move(page));
    }
  }
  return std::move(pager.result);
}

LayoutResult ScriptedBackend::lay_out(const std::filesystem::path& docx, const LayoutOptions& options) {
  ++runs_;
  if (observer_) observer_(docx);
  if (!available_) throw LayoutError("未找到排版组件。");
  zip_archive::ZipReader archive(docx);
  std::string document = archive.read("word/document.xml");
  documents_.push_back(document);
  settings_.push_back(archive.read_if_present("word/settings.xml").value_or(""));
  if (!failure_.empty()) throw LayoutError(failure_);
  if (script_) return script_(docx, options);
  return page_by_breaks(document, options, dropped_fragment_);
}

}  // namespace tessaly::layout
