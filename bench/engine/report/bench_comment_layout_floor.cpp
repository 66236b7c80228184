// What LibreOffice pays per comment: minimal documents of N short Chinese paragraphs, each
// paragraph carrying one finding, laid out as the source (no comments), as the marked copy that
// word_issue_marker writes (one comment per paragraph), and as that copy with every comment body
// written as three paragraphs (one per line: item, requirement, actual).
//
//   bench_comment_layout_floor [N ...] [--timeout SECONDS] [--keep FOLDER]
//
// N defaults to 1000 2000 4000. Each layout is one command-line LibreOffice conversion (a new
// office, no warm instance, the comments kept), timed by wall clock and by the CPU time of the
// office's processes. Prints one line per N: the three layouts and the copies' extra CPU time per
// comment.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/report/word_issue_marker.h"
#include "engine/results/models.h"
#include "support/docx_builder.h"

namespace {

namespace fs = std::filesystem;
namespace tl = tessaly;

double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
  double wall = 0;
  double cpu = 0;
  int pages = 0;
  bool failed = false;
};

Timing time_layout(tl::layout::LibreOfficeBackend& backend, const fs::path& docx) {
  Timing timing;
  const double cpu_before = children_cpu_seconds();
  const auto started = std::chrono::steady_clock::now();
  try {
    timing.pages = backend.lay_out(docx, {}).page_count;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "  %s: %s\n", docx.filename().string().c_str(), tl::errors::describe(error).c_str());
    timing.failed = true;
  }
  timing.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  timing.cpu = children_cpu_seconds() - cpu_before;
  return timing;
}

// The copy with each comment body rewritten as one paragraph per line of its text.
void write_three_paragraph_bodies(const fs::path& copy, const fs::path& out) {
  const tl::zip_archive::ZipReader reader(copy);
  tl::xml::Document comments = tl::xml::Document::parse(reader.read("word/comments.xml"));
  for (tl::xml::Node comment : comments.select("/w:comments/w:comment")) {
    std::vector<std::string> lines;
    for (const auto& t : comment.select(".//w:t")) lines.push_back(t.text_content());
    for (tl::xml::Node paragraph : comment.select("w:p")) paragraph.remove();
    for (const auto& line : lines) comment.append_element("w:p").append_element("w:r").append_element("w:t").set_text(line);
  }
  tl::zip_archive::PackageChanges changes;
  changes.replace["word/comments.xml"] = comments.serialize();
  tl::zip_archive::rewrite_package(reader, out, changes);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long long> sizes;
  long long timeout_seconds = 1800;
  fs::path keep;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--timeout" && i + 1 < argc) {
      timeout_seconds = std::atoll(argv[++i]);
    } else if (arg == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (!arg.empty() && arg[0] != '-') {
      sizes.push_back(std::atoll(arg.c_str()));
    } else {
      std::fprintf(stderr, "usage: bench_comment_layout_floor [N ...] [--timeout SECONDS] [--keep FOLDER]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {1000, 2000, 4000};
  tl::layout::LibreOfficeBackend backend(
      {.timeout = std::chrono::milliseconds(timeout_seconds * 1000), .warm = false});
  if (!backend.available()) {
    std::fprintf(stderr, "LibreOffice is not installed\n");
    return 2;
  }
  const tl::testing::TempDir temp;
  const fs::path folder = keep.empty() ? temp.path() : keep;
  fs::create_directories(folder);
  std::printf("comments | source: wall s, cpu s, pages | copy: wall s, cpu s | three-paragraph bodies: wall s, cpu s |"
              " extra cpu per comment: copy ms, three-paragraph ms\n");
  for (const long long n : sizes) {
    std::string body;
    std::vector<tl::models::FindingDetail> findings;
    for (long long i = 1; i <= n; ++i) {
      body += "<w:p><w:r><w:t>第" + std::to_string(i) + "段投标文件技术方案的内容说明</w:t></w:r></w:p>";
      findings.push_back(tl::models::FindingDetail(
          {.actual = "黑体", .anchor = tl::models::SourceAnchor({.kind = "body", .part_name = "word/document.xml",
                                                                 .paragraph_index = i}),
           .excerpt = "技术方案"}));
    }
    tl::models::CheckResult result;
    result.rule_key = "body_font_enabled";
    result.item = "正文字体";
    result.requirement = "宋体小四";
    result.structured_details = std::move(findings);
    const fs::path source = folder / ("source_" + std::to_string(n) + ".docx");
    tl::testing::DocxBuilder().body(body).write(source);
    const fs::path copy = folder / ("copy_" + std::to_string(n) + ".docx");
    const auto marked = tl::word_issue_marker::export_rule_issue_copy(source, {result}, copy);
    const fs::path three = folder / ("three_paragraphs_" + std::to_string(n) + ".docx");
    write_three_paragraph_bodies(copy, three);
    const Timing s = time_layout(backend, source);
    const Timing c = time_layout(backend, copy);
    const Timing t = time_layout(backend, three);
    auto per_comment = [&](const Timing& timing) { return 1000.0 * (timing.cpu - s.cpu) / static_cast<double>(n); };
    std::printf("%lld (%lld written) | %.1f, %.1f, %d | %.1f, %.1f%s | %.1f, %.1f%s | %.2f, %.2f\n", n,
                marked.comment_count, s.wall, s.cpu, s.pages, c.wall, c.cpu, c.failed ? " (failed)" : "", t.wall, t.cpu,
                t.failed ? " (failed)" : "", per_comment(c), per_comment(t));
    std::fflush(stdout);
  }
  return 0;
}
