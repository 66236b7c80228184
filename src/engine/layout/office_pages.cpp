/*
 * Connects the layout code with the page script that runs inside the office. It picks the script
 * file, checks on disk that the office can run Python, copies the script into the profile, and
 * translates both ways: LayoutOptions into a JSON request, the JSON answer into a LayoutResult.
 * The functions share no state; what ties request_of to parse_answer is the set of JSON keys,
 * which has to match the script's own. Setup problems come back as nullopt or false, a bad answer
 * as LayoutError.
 */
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

// An unreadable file and an empty one both give an empty string, which lets install_script refuse
// either with one test. Binary mode keeps the bytes exact for its comparison.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::optional<fs::path> find_script(const fs::path& configured) {
  std::error_code ec;
  if (!configured.empty()) {
    // Made absolute so that the path still holds if the working directory changes later.
    if (fs::is_regular_file(configured, ec)) return fs::absolute(configured);
    return std::nullopt;
  }
  return soffice_support::find_beside_program(INSTALLED_SCRIPT);
}

bool python_scripts_available(const fs::path& program_folder) {
  std::error_code ec;
  // The error_code overloads turn a missing or unreadable folder into false instead of an
  // exception. Either name of the bridge library is enough.
  return fs::is_regular_file(program_folder / "pythonscript.py", ec) &&
         (fs::exists(program_folder / "pyuno.so", ec) || fs::exists(program_folder / "libpyuno.so", ec));
}

bool install_script(const fs::path& profile, const fs::path& script) {
  const std::string source = read_all(script);
  if (source.empty()) return false;
  const fs::path folder = profile / "user" / "Scripts" / "python";
  const fs::path target = folder / SCRIPT_FILE;
  std::error_code ec;
  // With equal bytes neither the file nor the folder modes are touched.
  if (fs::is_regular_file(target, ec) && read_all(target) == source) return true;
  // The error is not tested here: without the folder, opening the temporary file below fails and
  // gives false.
  fs::create_directories(folder, ec);
  // Goes upwards from python through Scripts to user and stops before the profile folder, whose
  // mode is left alone.
  for (fs::path at = folder; !at.empty() && at != profile && at.has_parent_path(); at = at.parent_path())
    ::chmod(at.c_str(), 0700);
  // Placed in the target's own folder so that the rename stays within one file system and replaces
  // the old script in one step; a reader finds the old text or the new, not half of one.
  const fs::path temporary = folder / (std::string(".~") + SCRIPT_FILE + "." + soffice_support::random_hex());
  {
    // The block closes the stream before the file is renamed.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    ::chmod(temporary.c_str(), 0600);
    out << source;
    // Flushing here brings out write errors such as a full disk while the old script is still in
    // place.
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
  const OfficeQueries queries = options.office.value_or(OfficeQueries{});
  json::Value request = json::Value::object();
  request["prefix"] = queries.mark_prefix;
  request["lines"] = queries.count_lines;
  request["shapes"] = queries.shape_pages;
  // "explain" and "points" are sent only when wanted; the three keys above are always present.
  if (queries.explain_lines) request["explain"] = true;
  if (!queries.point_prefix.empty()) request["points"] = queries.point_prefix;
  return json::dumps_compact(request);
}

LayoutResult parse_answer(const std::string& answer) {
  LayoutResult result;
  result.from_office = true;
  // Kept outside the try block because the throw below lands in this function's own catch, which
  // lets it pass when this is set; the final message is then built after the block. An "unopened"
  // of "" still counts as a failure and gets the general wording.
  std::optional<std::string> unopened;
  try {
    const json::Value value = json::loads(answer);
    // The office could not open the document: the failure the PDF route would meet too.
    if (auto found = value.find("unopened"); found != value.end()) unopened = found->get<std::string>();
    if (unopened) throw LayoutError(*unopened);
    // The only key that must be present; the sections after it may each be missing.
    result.page_count = value.at("pages").get<int>();
    if (auto marks = value.find("marks"); marks != value.end())
      for (const auto& [name, pages] : marks->items()) {
        const int start = pages.at(0).get<int>();
        const int end = pages.at(1).get<int>();
        // A start below 1 is no page, so the mark enters neither map. An answer of [3, 0] gives
        // start 3 and, through the max, end 3.
        if (start < 1) continue;
        result.bookmark_pages.emplace(name, start);
        result.bookmark_end_pages.emplace(name, std::max(start, end));
      }
    if (auto breaks = value.find("breaks"); breaks != value.end())
      for (const auto& [name, starts] : breaks->items()) {
        // Created before the starts are checked, so a name whose starts are all dropped still has
        // an entry, with an empty list.
        std::vector<OfficePageStart>& into = result.page_starts[name];
        for (const auto& entry : starts) {
          OfficePageStart start{.offset = entry.at(0).get<long long>(),
                                .pages_after = entry.at(1).get<int>(),
                                .before = entry.at(2).get<std::string>(),
                                .after = entry.at(3).get<std::string>()};
          if (start.offset < 0 || start.pages_after < 1) continue;
          into.push_back(std::move(start));
        }
      }
    // Points share bookmark_pages with the marks but get no end page.
    if (auto points = value.find("points"); points != value.end())
      for (const auto& [name, page] : points->items())
        if (const int at = page.get<int>(); at >= 1) result.bookmark_pages.emplace(name, at);
    // Copied unfiltered, so each value keeps its position in the answer's list.
    if (auto shapes = value.find("shapes"); shapes != value.end())
      for (const auto& page : *shapes) result.shape_pages.push_back(page.get<int>());
    if (auto empties = value.find("empties"); empties != value.end())
      for (const auto& entry : *empties) {
        OfficeEmptyParagraph empty;
        empty.previous_mark = entry.at(0).get<std::string>();
        empty.next_mark = entry.at(1).get<std::string>();
        empty.start_page = entry.at(2).get<int>();
        // The end is never before the start: pages 4 and 0 become 4 and 4.
        empty.end_page = std::max(empty.start_page, entry.at(3).get<int>());
        result.empty_paragraphs.push_back(std::move(empty));
      }
    // The flag tells "no blank pages" (an empty list) from an answer that says nothing about them.
    if (auto blank = value.find("blank"); blank != value.end()) {
      result.blank_pages_known = true;
      for (const auto& page : *blank) result.blank_pages.push_back(page.get<int>());
    }
    const auto per_page = [&](const char* key, std::vector<long long>& into) {
      if (auto found = value.find(key); found != value.end())
        for (const auto& count : *found) into.push_back(count.get<long long>());
    };
    per_page("lines", result.page_lines);
    per_page("walked", result.lines_check.walked);
    per_page("textless", result.lines_check.textless);
    per_page("table", result.lines_check.table);
    per_page("drawings", result.lines_check.drawings);
    per_page("margins", result.lines_check.margins);
    per_page("empty", result.lines_check.empty);
  } catch (const std::exception& error) {
    if (!unopened) throw LayoutError(std::string("无法读取 LibreOffice 的排版结果：") + error.what());
  }
  if (unopened)
    throw LayoutError("LibreOffice 排版失败：" + (unopened->empty() ? std::string("LibreOffice 无法打开文档") : *unopened));
  // Tested after the try block so that this message is not wrapped in the catch's own.
  if (result.page_count < 1) throw LayoutError("无法读取 LibreOffice 的排版结果：没有页面");
  return result;
}

}  // namespace tessaly::layout::office_pages
