#pragma once
// The LibreOffice page-layout backend: converts a .docx to PDF with soffice headless and reads the
// PDF with poppler.
//
// By default the conversions go to a warm office (OfficeInstance) that the backend starts on its
// first layout and keeps until it is destroyed, so that only the first layout pays the start-up.
// Where the warm office cannot be started or reached, and when `warm` is off, each run starts
// soffice as a child process (an argument list, never a shell) in a process group
// of its own, with a private profile folder and the program's fonts.conf (FONTCONFIG_FILE), inside
// a private run folder (owner-only) in the per-user temporary folder. The PDF is exported with
// bookmark destinations and with empty pages kept, so the blank page that an odd- or even-page
// section start inserts keeps its place. A run that outlasts the time-out has its whole process
// group killed. The run folder is removed in every case.
//
// A layout that asks for the office's own answers (LayoutOptions::office) gets them from
// the warm office's page script (OfficeInstance::query_pages), without a PDF; where the office
// cannot run the script, or the script fails on the document, the PDF route answers for that
// layout alone.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/layout/layout_backend.h"

namespace tessaly::docx {
struct BodyWorkload;
}

namespace tessaly::layout {

inline constexpr std::chrono::milliseconds DEFAULT_LAYOUT_TIMEOUT{180000};

// The time the check's layout of a main text takes (bench_long_layout, bench/README.md: the wall
// time on a machine loaded about three times over its cores): a start, a share per paragraph and
// per line, and for each paragraph of more than WORKLOAD_LONG_PARAGRAPH_LINES lines a share that
// grows with the square of its lines (12,000 lines broken by line breaks took 42 s, 8,000 29 s,
// 4,000 8 s; 10,000 one-line paragraphs 36 s, 25,000 72 s).
inline constexpr std::chrono::milliseconds LAYOUT_TIME_START{4000};
inline constexpr std::chrono::microseconds LAYOUT_TIME_PER_PARAGRAPH{2700};
inline constexpr std::chrono::microseconds LAYOUT_TIME_PER_LINE{300};
inline constexpr std::chrono::milliseconds LAYOUT_TIME_PER_SQUARED_THOUSAND_LINES{260};
// How many times the time expected a layout may take before it is given up: a machine loaded
// several times over its cores lays out that much slower. A layout expected to take up to
// ORDINARY_LAYOUT_TIME has the configured time-out as it is (DEFAULT_LAYOUT_TIMEOUT is
// LAYOUT_TIME_LIMIT_FACTOR times that); each second expected beyond it adds
// LAYOUT_TIME_LIMIT_FACTOR seconds.
inline constexpr double LAYOUT_TIME_LIMIT_FACTOR = 4.0;
inline constexpr std::chrono::milliseconds ORDINARY_LAYOUT_TIME{45000};

// The time the layout of a main text with `workload` is expected to take, its office's start
// included.
std::chrono::milliseconds expected_layout_time(const docx::BodyWorkload& workload);
// The time a layout may take: `timeout`, and LAYOUT_TIME_LIMIT_FACTOR times the time expected
// beyond ORDINARY_LAYOUT_TIME, so that the limit stands where the office's layout of a document
// within the check's limits finishes rather than at a fixed time (with the default time-out:
// LAYOUT_TIME_LIMIT_FACTOR times the time expected, at least the time-out).
std::chrono::milliseconds layout_time_limit(const docx::BodyWorkload& workload, std::chrono::milliseconds timeout);
// The same for the package at `docx`; a file that is no readable package gets `timeout`.
std::chrono::milliseconds layout_time_limit(const std::filesystem::path& docx, std::chrono::milliseconds timeout);

struct LibreOfficeSettings {
  // The soffice program; empty: "soffice" on PATH, else the usual install locations.
  std::filesystem::path soffice{};
  // The fonts.conf handed to soffice; empty: "data/fonts.conf" beside the program (or one or two
  // folders above it, for programs in a build tree). When none is found the system's font
  // configuration applies.
  std::filesystem::path fonts_conf{};
  // Where run folders are made; empty: the per-user temporary folder (created when missing).
  std::filesystem::path work_folder{};
  std::chrono::milliseconds timeout = DEFAULT_LAYOUT_TIMEOUT;
  // Keep one office running between layouts.
  bool warm = true;
  // The warm office's persistent profile; empty: the per-user local folder's.
  std::filesystem::path profile_folder{};
  // The warm office's page script (OfficeSettings::page_script); empty: the installed one.
  std::filesystem::path page_script{};
};

class OfficeInstance;

class LibreOfficeBackend : public LayoutBackend {
 public:
  explicit LibreOfficeBackend(LibreOfficeSettings settings = {});
  ~LibreOfficeBackend() override;  // ends the warm office

  bool available() const override;
  LayoutResult lay_out(const std::filesystem::path& docx, const LayoutOptions& options = {}) override;
  bool answers_itself() override;
  // Starts the warm office on a thread of its own and lays a short page out on it (the faces the
  // fonts file maps, a table), by the page script where the office runs it, so that the first
  // layout finds the office, its text module, its fonts and its script ready. Destroying the
  // backend gives a warm-up still under way up.
  void warm_up() override;

  // The soffice program that runs use, or nullopt when none is installed.
  const std::optional<std::filesystem::path>& soffice() const noexcept { return soffice_; }
  // The fonts.conf that runs use, or nullopt.
  const std::optional<std::filesystem::path>& fonts_conf() const noexcept { return fonts_conf_; }

  // The warm office (started on its first job), or null when `warm` is off, soffice is missing or
  // the office could not be started before.
  OfficeInstance* office();

 private:
  LibreOfficeSettings settings_;
  std::optional<std::filesystem::path> soffice_;
  std::optional<std::filesystem::path> fonts_conf_;
  std::mutex office_mutex_;
  std::unique_ptr<OfficeInstance> office_;
  bool office_failed_ = false;
  struct WarmUp;
  std::unique_ptr<WarmUp> warm_up_;  // after office_: ended before the office it readies
};

// Reads a laid-out PDF: its page count, the page of every named destination and, when asked,
// the text lines of every page. Throws LayoutError when the file cannot be read as a PDF.
LayoutResult read_pdf_layout(const std::filesystem::path& pdf, const LayoutOptions& options = {});

}  // namespace tessaly::layout
