#pragma once
// A warm LibreOffice: one office process kept running between jobs and driven through its own
// API (UNO over a private local pipe), so that a job pays no start-up.
//
// The office is started on the first job, headless, listening on a pipe of a random name, with a
// persistent profile folder (owner-only, locked against a second program for as long as the
// instance lives) and the program's fonts.conf. Neither the pipe nor the profile is named on the
// office's command line, which every user of the machine can read: the pipe is named in the
// profile, the profile in the office's environment. Nothing is sent over the pipe before its
// listener is found to be of this user and of the office's own process group; a pipe held by
// anyone else (or the office's single-instance pipe held by another user) ends the start with
// OfficeUnavailable. It runs in a process group of its own under a
// small guard process that kills the whole group as soon as this program ends, however it ends.
// Jobs run one at a time. A job past its time-out, an office that died or hung, or a connection
// that failed has the office's whole process group killed; the next job starts a new office.
// Destroying the instance ends the office. No office process, profile lock, socket or scratch
// file is left behind. A document with comments reaches the office as a copy without their anchors
// (layout/comment_anchors.h): LibreOffice 7.4 without its interface files aborts on comments loaded
// over its API. The profile is seeded before every start (soffice_support::seed_profile).
//
// The UNO types stay inside office_bridge.cpp.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/layout/layout_backend.h"

namespace tessaly::layout {

// The office could not be started or reached at all (as opposed to a job that failed or ran out
// of time): the caller may take another way to the same result.
class OfficeUnavailable : public LayoutError {
 public:
  using LayoutError::LayoutError;
};

// The office ended by itself during a job (it crashed on the document, or something outside
// killed it): the caller may try the same job another way.
class OfficeDied : public LayoutError {
 public:
  using LayoutError::LayoutError;
};

// The page script ran but failed (or could not be found) while the office kept answering: the
// caller may lay the document out another way.
class PageScriptFailed : public LayoutError {
 public:
  using LayoutError::LayoutError;
};

// A stretch of a drawing shape's text whose characters share their format as the office applies
// it: the font names of the three scripts and the height of the script these characters are set
// in. A paragraph end, a line break and a table cell's end are stretches of their own: "\r",
// "\n" and "\a".
struct ShapeTextSpan {
  std::string text{};
  std::string font_asian{};
  std::string font_western{};
  std::string font_complex{};
  double height = 0;  // points
};

// The text of one drawing shape that holds text, in the order of the document's draw page (the
// shapes' stacking order) with groups expanded in their own order (the group itself holds none).
struct ShapeText {
  std::string name{};         // the shape's name, empty when it has none
  std::optional<int> page{};  // the page of its anchor (a group member: its group's), when the layout gives one
  std::vector<ShapeTextSpan> spans{};  // a failure while reading a shape ends its spans there
};

struct OfficeSettings {
  std::filesystem::path soffice;                       // the soffice program (required)
  std::optional<std::filesystem::path> fonts_conf{};   // FONTCONFIG_FILE of the office
  // The page script (layout/office_pages.h); empty: the one installed beside the program. Without
  // one the office answers no page queries.
  std::filesystem::path page_script{};
  // The persistent profile; empty: "libreoffice_profile" in the per-user local folder. The
  // running office's scratch folder is made in it and removed when the office ends.
  std::filesystem::path profile_folder{};
};

// Whether the package at `path` embeds fonts (a font relationship of its font table, or a font
// part under word/fonts/); false for a package that cannot be read. The office keeps such fonts
// for the rest of its life, so a warm office that holds them lays out no other document.
bool embeds_fonts(const std::filesystem::path& path);
// What tells the fonts such a package embeds from another's: the font table, its relationships
// and every font part as the archive lists them (name, size, checksum); empty when it embeds
// none or cannot be read.
std::string embedded_fonts(const std::filesystem::path& path);

class OfficeInstance {
 public:
  explicit OfficeInstance(OfficeSettings settings);
  ~OfficeInstance();  // ends the office
  OfficeInstance(const OfficeInstance&) = delete;
  OfficeInstance& operator=(const OfficeInstance&) = delete;

  // Loads `source` hidden and exports it to `pdf` with the layout backend's PDF options, starting
  // the office when none runs. The time-out counts from the job's turn (after any earlier job)
  // and covers the start. Throws OfficeUnavailable when the office cannot be started or
  // reached, OfficeDied when the office ended during the job, LayoutError when the job fails or
  // runs out of time. A stop request through `stop` gives up the job: one waiting for its turn
  // never starts, one under way ends the office; both throw LayoutCancelled.
  void export_pdf(const std::filesystem::path& source, const std::filesystem::path& pdf,
                  std::chrono::milliseconds timeout, std::stop_token stop = {});

  // Loads `source`, updates every index and field in it and stores it as a Word 2007-365 document
  // at `docx` (`source` is only read). Returns the number of tables of contents updated. Throws
  // as export_pdf does (a stop through `stop` included).
  int refresh_indexes(const std::filesystem::path& source, const std::filesystem::path& docx,
                      std::chrono::milliseconds timeout, std::stop_token stop = {});

  // Starts the office when none runs, after any job under way, so that a later job finds it
  // running. Throws as export_pdf does (a stop through `stop` included).
  void start_office(std::chrono::milliseconds timeout, std::stop_token stop = {});

  // Loads `source` hidden and read-only and reads the text of its drawing shapes (text boxes and
  // shapes that hold text, in the body, headers and footers) with the character formats the office
  // applies. Throws as export_pdf does.
  std::vector<ShapeText> read_shape_texts(const std::filesystem::path& source, std::chrono::milliseconds timeout);

  // Loads `source` hidden and read-only and answers the page queries of `options` (the page
  // count, the pages of the paragraphs its marks begin, the lines of every page) from the office's
  // own layout, by the page script run inside the office (layout/office_pages.h): no PDF is made.
  // Throws as export_pdf does (a stop through options.stop included), PageScriptFailed when the
  // script fails on the document while the office stays (the office is ended all the same), and
  // LayoutError when this office cannot run the script at all.
  LayoutResult query_pages(const std::filesystem::path& source, const LayoutOptions& options,
                           std::chrono::milliseconds timeout);
  // Whether this office can run the page script (its Python script provider is installed).
  bool page_queries_available() const noexcept;

  // Ends the running office, if any; the next job starts a new one.
  void shut_down();

  // The process group of the running office, 0 when none runs.
  int process_group() const noexcept;
  // How many offices this instance has started.
  int starts() const noexcept;
  // The name of the running office's pipe, empty when none runs.
  std::string pipe_name() const;

  struct Impl;  // (internal)

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaly::layout
