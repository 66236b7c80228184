#include "engine/layout/libreoffice_backend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <poppler/cpp/poppler-destination.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <poppler/cpp/poppler-rectangle.h>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/app/user_paths.h"
#include "engine/base/child_process.h"
#include "engine/base/zip_archive.h"
#include "engine/docx/body_workload.h"
#include "engine/layout/office_instance.h"
#include "engine/layout/soffice_support.h"

namespace tessaly::layout {

namespace fs = std::filesystem;
using soffice_support::RunFolder;

namespace {

std::string utf8(const poppler::ustring& text) {
  auto bytes = text.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

struct WordBox {
  double left, top, right, bottom;
  std::string text;
  bool space_after;
};

// Groups the word boxes of a page into lines: boxes sorted by their vertical middle, a box joining
// the current line when its middle lies within the line's vertical extent and the line's middle
// within the box's (so a large and a small font on one baseline form one line, and two lines
// that touch do not merge).
std::vector<TextLine> group_lines(std::vector<WordBox> boxes) {
  auto middle = [](double top, double bottom) { return (top + bottom) / 2; };
  std::stable_sort(boxes.begin(), boxes.end(), [&](const WordBox& a, const WordBox& b) {
    return middle(a.top, a.bottom) < middle(b.top, b.bottom);
  });
  std::vector<std::vector<WordBox>> groups;
  double line_top = 0, line_bottom = 0;
  for (auto& box : boxes) {
    const double box_middle = middle(box.top, box.bottom);
    const bool joins = !groups.empty() && box_middle >= line_top && box_middle <= line_bottom &&
                       middle(line_top, line_bottom) >= box.top && middle(line_top, line_bottom) <= box.bottom;
    if (joins) {
      line_top = std::min(line_top, box.top);
      line_bottom = std::max(line_bottom, box.bottom);
      groups.back().push_back(std::move(box));
    } else {
      line_top = box.top;
      line_bottom = box.bottom;
      groups.push_back({std::move(box)});
    }
  }
  std::vector<TextLine> lines;
  lines.reserve(groups.size());
  for (auto& group : groups) {
    std::stable_sort(group.begin(), group.end(), [](const WordBox& a, const WordBox& b) { return a.left < b.left; });
    TextLine line;
    line.left = group.front().left;
    line.top = group.front().top;
    line.right = group.front().right;
    line.bottom = group.front().bottom;
    for (std::size_t i = 0; i < group.size(); ++i) {
      const auto& box = group[i];
      line.left = std::min(line.left, box.left);
      line.top = std::min(line.top, box.top);
      line.right = std::max(line.right, box.right);
      line.bottom = std::max(line.bottom, box.bottom);
      line.text += box.text;
      if (box.space_after && i + 1 < group.size()) line.text += ' ';
    }
    line.baseline = line.bottom;
    lines.push_back(std::move(line));
  }
  return lines;
}

void quiet_poppler(const std::string&, void*) {}

// One laid-out page: its size, its word boxes and, when asked, the lines they make.
LaidOutPage read_page(poppler::document& document, int index, bool lines) {
  LaidOutPage laid_out;
  laid_out.number = index + 1;
  std::unique_ptr<poppler::page> page(document.create_page(index));
  if (!page) return laid_out;
  const poppler::rectf rect = page->page_rect();
  laid_out.width = rect.width();
  laid_out.height = rect.height();
  std::vector<WordBox> boxes;
  for (const auto& box : page->text_list()) {
    const poppler::rectf b = box.bbox();
    if (!lines) {
      if (!box.text().empty()) laid_out.words.push_back({b.left(), b.top(), b.right(), b.bottom()});
      continue;
    }
    std::string text = utf8(box.text());
    if (text.empty()) continue;
    laid_out.words.push_back({b.left(), b.top(), b.right(), b.bottom()});
    boxes.push_back({b.left(), b.top(), b.right(), b.bottom(), std::move(text), box.has_space_after()});
  }
  if (lines) laid_out.lines = group_lines(std::move(boxes));
  return laid_out;
}

// Every page's words. Reading the text of a long document's pages is most of the time spent on a
// laid-out PDF, so stretches of pages are read side by side, each on a document of its own (one
// poppler document must not be shared between threads); a stretch whose copy cannot be opened
// is read on the first document afterwards.
std::vector<LaidOutPage> read_pages(const fs::path& pdf, poppler::document& document, int page_count, bool lines) {
  std::vector<LaidOutPage> pages(static_cast<std::size_t>(std::max(page_count, 0)));
  constexpr int PAGES_PER_READER = 16;
  const int readers = std::clamp(std::min(page_count / PAGES_PER_READER,
                                          static_cast<int>(std::thread::hardware_concurrency())),
                                 1, 4);
  const int stretch = (page_count + readers - 1) / readers;
  std::vector<char> unread(static_cast<std::size_t>(readers), 0);
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(readers));
  auto read_stretch = [&](poppler::document& from, int reader) {
    const int end = std::min(page_count, (reader + 1) * stretch);
    for (int i = reader * stretch; i < end; ++i) pages[static_cast<std::size_t>(i)] = read_page(from, i, lines);
  };
  std::vector<std::thread> threads;
  for (int reader = 1; reader < readers; ++reader) {
    auto read_on_a_copy = [&, reader] {
      try {
        std::unique_ptr<poppler::document> copy(poppler::document::load_from_file(pdf.string()));
        if (!copy || copy->is_locked() || copy->pages() != page_count) {
          unread[static_cast<std::size_t>(reader)] = 1;
          return;
        }
        read_stretch(*copy, reader);
      } catch (...) {
        failures[static_cast<std::size_t>(reader)] = std::current_exception();
      }
    };
    try {
      threads.emplace_back(read_on_a_copy);
    } catch (const std::system_error&) {
      // No thread to be had: the rest is read on the first document afterwards.
      for (int rest = reader; rest < readers; ++rest) unread[static_cast<std::size_t>(rest)] = 1;
      break;
    }
  }
  std::exception_ptr first_failure;
  try {
    read_stretch(document, 0);
  } catch (...) {
    first_failure = std::current_exception();
  }
  for (auto& thread : threads) thread.join();
  if (first_failure) std::rethrow_exception(first_failure);
  for (int reader = 1; reader < readers; ++reader) {
    if (failures[static_cast<std::size_t>(reader)]) std::rethrow_exception(failures[static_cast<std::size_t>(reader)]);
    if (unread[static_cast<std::size_t>(reader)]) read_stretch(document, reader);
  }
  return pages;
}

}  // namespace

LayoutResult read_pdf_layout(const fs::path& pdf, const LayoutOptions& options) {
  static std::once_flag quiet_once;
  std::call_once(quiet_once, [] { poppler::set_debug_error_function(quiet_poppler, nullptr); });
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(pdf.string()));
  if (!document || document->is_locked()) throw LayoutError("无法读取排版结果 PDF：" + pdf.filename().string());
  LayoutResult result;
  result.page_count = document->pages();
  std::map<int, double> page_heights;
  for (auto& [name, destination] : document->create_destination_map()) {
    const int page = destination.page_number();
    if (page < 1) continue;
    result.bookmark_pages.emplace(name, page);
    // A destination's top counts from the bottom of its page.
    if (destination.type() != poppler::destination::xyz || page > result.page_count) continue;
    auto height = page_heights.find(page);
    if (height == page_heights.end()) {
      std::unique_ptr<poppler::page> laid_out(document->create_page(page - 1));
      if (!laid_out) continue;
      height = page_heights.emplace(page, laid_out->page_rect().height()).first;
    }
    result.bookmark_positions.emplace(name, BookmarkPosition{page, destination.left(), height->second - destination.top()});
  }
  if (options.read_lines || options.read_words)
    result.pages = read_pages(pdf, *document, result.page_count, options.read_lines);
  return result;
}

struct LibreOfficeBackend::WarmUp {
  std::jthread thread;
};

namespace {

// A short page as tenders set it: paragraphs in the faces the program's fonts.conf maps (宋体,
// 黑体, 仿宋, 楷体, Times New Roman) and a small table, so that the office has loaded those fonts
// and walked a table before the first document comes.
void write_warm_up_document(const fs::path& path) {
  std::string body;
  for (const char* face : {"宋体", "黑体", "仿宋", "楷体", "微软雅黑"})
    body += std::string("<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" "
                        "w:eastAsia=\"") + face + "\"/><w:sz w:val=\"24\"/></w:rPr><w:t>投标文件技术部分 Tender 2026</w:t></w:r></w:p>";
  body += "<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/><w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr><w:tc>"
          "<w:p><w:r><w:t>序号</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>内容</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
          "<w:p/>";
  zip_archive::ZipWriter zip;
  zip.add("[Content_Types].xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/word/document.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
          "</Types>");
  zip.add("_rels/.rels",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
          "Target=\"word/document.xml\"/></Relationships>");
  zip.add("word/document.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
          "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
          "<w:body>" + body + "</w:body></w:document>");
  zip.commit(path);
}

}  // namespace

void LibreOfficeBackend::warm_up() {
  if (!settings_.warm || !soffice_) return;
  {
    std::lock_guard lock(office_mutex_);
    if (warm_up_ || office_failed_) return;
    warm_up_ = std::make_unique<WarmUp>();
  }
  warm_up_->thread = std::jthread([this](std::stop_token stop) {
    try {
      OfficeInstance* warm = office();
      if (!warm) return;
      fs::path work = settings_.work_folder;
      if (work.empty()) work = user_paths::build_user_data_paths().temp();
      const RunFolder run(work, std::string(temp_sweep::RUN_FOLDER_PREFIX));
      const fs::path document = run.path() / "warm_up.docx";
      write_warm_up_document(document);
      if (warm->page_queries_available()) {
        LayoutOptions options;
        options.stop = stop;
        options.office = OfficeQueries{.mark_prefix = "warm_up", .count_lines = true};
        warm->query_pages(document, options, settings_.timeout);
      } else {
        warm->export_pdf(document, run.path() / "warm_up.pdf", settings_.timeout, stop);
      }
    } catch (const OfficeUnavailable&) {
      std::lock_guard lock(office_mutex_);
      office_failed_ = true;
    } catch (const std::exception&) {
      // The first layout starts what is missing itself.
    }
  });
}

LibreOfficeBackend::LibreOfficeBackend(LibreOfficeSettings settings)
    : settings_(std::move(settings)),
      soffice_(soffice_support::find_soffice(settings_.soffice)),
      fonts_conf_(soffice_support::find_fonts_conf(settings_.fonts_conf)) {}

LibreOfficeBackend::~LibreOfficeBackend() = default;

OfficeInstance* LibreOfficeBackend::office() {
  std::lock_guard lock(office_mutex_);
  if (!settings_.warm || !soffice_ || office_failed_) return nullptr;
  if (!office_) {
    OfficeSettings office_settings;
    office_settings.soffice = *soffice_;
    office_settings.fonts_conf = fonts_conf_;
    office_settings.profile_folder = settings_.profile_folder;
    office_settings.page_script = settings_.page_script;
    office_ = std::make_unique<OfficeInstance>(std::move(office_settings));
  }
  return office_.get();
}

std::chrono::milliseconds expected_layout_time(const docx::BodyWorkload& workload) {
  using Milliseconds = std::chrono::duration<double, std::milli>;
  Milliseconds expected = LAYOUT_TIME_START;
  expected += static_cast<double>(workload.paragraphs) * Milliseconds(LAYOUT_TIME_PER_PARAGRAPH);
  expected += static_cast<double>(workload.lines) * Milliseconds(LAYOUT_TIME_PER_LINE);
  for (const std::uint64_t lines : workload.long_paragraph_lines) {
    const double thousands = static_cast<double>(lines) / 1000.0;
    expected += thousands * thousands * Milliseconds(LAYOUT_TIME_PER_SQUARED_THOUSAND_LINES);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(expected);
}

std::chrono::milliseconds layout_time_limit(const docx::BodyWorkload& workload, std::chrono::milliseconds timeout) {
  const std::chrono::milliseconds beyond = expected_layout_time(workload) - ORDINARY_LAYOUT_TIME;
  if (beyond.count() <= 0) return timeout;
  return timeout + std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::duration<double, std::milli>(beyond) * LAYOUT_TIME_LIMIT_FACTOR);
}

std::chrono::milliseconds layout_time_limit(const fs::path& docx, std::chrono::milliseconds timeout) {
  const std::optional<tessaly::docx::BodyWorkload> workload = tessaly::docx::read_body_workload(docx);
  return workload ? layout_time_limit(*workload, timeout) : timeout;
}

bool LibreOfficeBackend::available() const { return soffice_.has_value(); }

bool LibreOfficeBackend::answers_itself() {
  OfficeInstance* warm = office();
  return warm && warm->page_queries_available();
}

LayoutResult LibreOfficeBackend::lay_out(const fs::path& docx, const LayoutOptions& options) {
  if (!soffice_) throw LayoutError("未找到 LibreOffice 排版组件（soffice）。");
  std::error_code ec;
  const fs::path source = fs::absolute(docx, ec);
  if (ec || !fs::is_regular_file(source, ec)) throw LayoutError("排版文件不存在：" + docx.filename().string());

  fs::path work = settings_.work_folder;
  if (work.empty()) work = user_paths::build_user_data_paths().temp();
  const std::chrono::milliseconds timeout = layout_time_limit(source, settings_.timeout);
  if (OfficeInstance* warm = office()) {
    if (options.office && warm->page_queries_available()) {
      try {
        return warm->query_pages(source, options, timeout);
      } catch (const OfficeUnavailable&) {
        std::lock_guard lock(office_mutex_);
        office_failed_ = true;
      } catch (const PageScriptFailed&) {
        // The script failed on this document: the PDF route answers for it. The next document
        // is asked of the script again (an office that cannot find the script answers no page
        // queries from then on, OfficeInstance::page_queries_available).
      } catch (const OfficeDied&) {
      }
      if (options.stop.stop_requested()) throw LayoutCancelled();
    }
  }
  if (OfficeInstance* warm = office()) {
    RunFolder run(work, std::string(temp_sweep::RUN_FOLDER_PREFIX));
    const fs::path pdf = run.path() / "layout.pdf";
    try {
      warm->export_pdf(source, pdf, timeout, options.stop);
      return read_pdf_layout(pdf, options);
    } catch (const OfficeUnavailable&) {
      // The office cannot start here (or another program holds its profile): one soffice per run.
      std::lock_guard lock(office_mutex_);
      office_failed_ = true;
    } catch (const OfficeDied&) {
      // A document that brings the warm office down is laid out by a soffice run of its own.
    }
  }
  if (options.stop.stop_requested()) throw LayoutCancelled();
  RunFolder run(work, std::string(temp_sweep::RUN_FOLDER_PREFIX));
  for (const char* sub : {"profile", "out", "tmp"}) fs::create_directory(run.path() / sub, ec);
  // A new profile, made ready so that its one start does no first-start work.
  soffice_support::seed_profile(run.path() / "profile", soffice_support::installed_version(*soffice_));

  const fs::path out = run.path() / "out";
  std::vector<std::string> args = soffice_support::office_arguments(*soffice_);
  for (std::string arg : {std::string("--convert-to"), soffice_support::pdf_convert_filter(), std::string("--outdir"),
                          out.string(), source.string()})
    args.push_back(std::move(arg));

  const fs::path log = run.path() / "soffice.log";
  // soffice's scratch files go into the run folder, so that a killed run leaves nothing behind.
  child_process::ChildOutcome outcome;
  try {
    outcome = child_process::run_child({.args = args,
                                        .env = soffice_support::child_environment(fonts_conf_, run.path() / "tmp",
                                                                                 soffice_support::file_url(run.path() / "profile")),
                                        .log = log,
                                        .timeout = timeout,
                                        .stop = options.stop});
  } catch (const std::system_error& error) {
    throw LayoutError(std::string("无法启动 LibreOffice：") + std::strerror(error.code().value()));
  }
  if (outcome.timed_out || outcome.cancelled) {
    soffice_support::remove_office_sockets(soffice_support::file_url(run.path() / "profile"));
    if (outcome.cancelled) throw LayoutCancelled();
    throw LayoutError(soffice_support::timeout_message(timeout));
  }
  // soffice exits 0 even when it could not load the document: the PDF is the only proof.
  fs::path pdf = out / source.filename();
  pdf.replace_extension(".pdf");
  if (!fs::is_regular_file(pdf, ec)) {
    std::string message = "LibreOffice 排版失败（退出码 " + std::to_string(outcome.exit_status) + "）";
    std::string tail = soffice_support::output_tail(log);
    if (!tail.empty()) message += "：" + tail;
    throw LayoutError(message);
  }
  return read_pdf_layout(pdf, options);
}

}  // namespace tessaly::layout
