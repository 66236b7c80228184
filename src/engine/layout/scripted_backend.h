#pragma once
// A page-layout backend for tests: it pages a .docx by its explicit breaks instead of laying it
// out, so tests can say exactly on which page each paragraph stands.
//
// Paging of word/document.xml, in document order from page 1:
//   - a w:br with w:type "page" moves to the next page where it stands;
//   - a paragraph with w:pageBreakBefore (not switched off) starts on the next page;
//   - after a paragraph that ends a section (w:pPr/w:sectPr) the next section starts by its own
//     w:type: "continuous" on the same page, "oddPage" and "evenPage" on the next page of that
//     parity (a blank page between where needed), anything else on the next page;
//   - a w:bookmarkStart gets the current page and the top of the current line; bookmarks inside
//     mc:Fallback get none (the layout takes the mc:Choice branch), as do bookmarks listed with
//     drop_bookmarks_with();
//   - the page count is the last page reached.
// Every paragraph outside text boxes takes one line, and one more after each page break in it; the
// lines run down the page from its 72-point top margin at a 15.6-point pitch and never overflow it.
// With lines asked for, every line with text is reported as a line and as one word box.
//
// Runs are counted, and each run can be watched (the file exists while the run sees it), made to
// fail, or answered by a function instead.
#include <functional>
#include <string>
#include <vector>

#include "engine/layout/layout_backend.h"

namespace tessaly::layout {

class ScriptedBackend : public LayoutBackend {
 public:
  using Observer = std::function<void(const std::filesystem::path& docx)>;
  using Script = std::function<LayoutResult(const std::filesystem::path& docx, const LayoutOptions& options)>;

  bool available() const override { return available_; }
  LayoutResult lay_out(const std::filesystem::path& docx, const LayoutOptions& options = {}) override;

  // Switches the backend off (available() false; lay_out() then throws).
  void set_available(bool available) { available_ = available; }
  // Every run throws LayoutError with this message (empty: runs succeed again).
  void fail_with(std::string message) { failure_ = std::move(message); }
  // Called with the document's path at the start of every run.
  void watch(Observer observer) { observer_ = std::move(observer); }
  // Answers every run with this function instead of paging the document.
  void answer_with(Script script) { script_ = std::move(script); }
  // Bookmarks whose name contains this text get no page (a layout that loses them).
  void drop_bookmarks_with(std::string fragment) { dropped_fragment_ = std::move(fragment); }

  int runs() const noexcept { return runs_; }
  // The main document part of the document of each run, in run order.
  const std::vector<std::string>& documents() const noexcept { return documents_; }
  // word/settings.xml (empty when absent) of each run.
  const std::vector<std::string>& settings() const noexcept { return settings_; }

  // Pages a document by the rules above (the work of lay_out without the bookkeeping).
  static LayoutResult page_by_breaks(const std::string& document_xml, const LayoutOptions& options,
                                     const std::string& dropped_fragment = "");

 private:
  bool available_ = true;
  std::string failure_;
  Observer observer_;
  Script script_;
  std::string dropped_fragment_;
  int runs_ = 0;
  std::vector<std::string> documents_;
  std::vector<std::string> settings_;
};

}  // namespace tessaly::layout
