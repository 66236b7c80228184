#pragma once
// The page queries that run inside the office: a Python script (tessaly_pages.py beside this file,
// installed as data/tessaly_pages.py beside the program and copied into the office profile's user
// script folder), that the office's script provider runs on a document's URL, so that the many
// small layout questions of one document (on which page each paragraph begins and ends, how many
// lines each page holds) cost one call instead of one round trip each. The script loads the
// document, answers and closes it in one piece of work on the office's main thread, as a
// conversion does: no idle work of the office runs between the load and the answers (idle layout
// after a load lays some documents out otherwise, and more or less of it as the machine is
// loaded), nor between the script's own calls. A document it cannot open is answered as such
// ("unopened"). Internal to the layout folder.
//
// The script walks the main text in order (the body, each table cell by cell), moving the view
// cursor to each paragraph's start, and to its end where the next paragraph begins on a later
// page. A paragraph that begins with no probe mark and holds text continues the marked one before
// it in the same text (the office splits a paragraph at a page break in it); an empty one is listed
// with the marks around it and its own pages. Marks the walk does not meet take their own
// paragraph's start and end. The answer also lists the pages that hold nothing of the main text.
// Lines, when asked for, are counted by moving the view cursor down the laid-out body line by line
// and down each table cell, a table row counting as its fullest cell.
#include <filesystem>
#include <optional>
#include <string>

#include "engine/layout/layout_backend.h"

namespace tessaly::layout::office_pages {

// The script's file name in the profile's user/Scripts/python folder, and the URI the office's
// script provider runs it by.
inline constexpr const char* SCRIPT_FILE = "tessaly_pages.py";
inline constexpr const char* SCRIPT_URI = "vnd.sun.star.script:tessaly_pages.py$lay_out?language=Python&location=user";

// Where the program installs the script, relative to its own folder.
inline constexpr const char* INSTALLED_SCRIPT = "data/tessaly_pages.py";

// The script the office runs: `configured` when it is a file (nullopt when it is not), else
// INSTALLED_SCRIPT beside the program (soffice_support::find_beside_program).
std::optional<std::filesystem::path> find_script(const std::filesystem::path& configured = {});

// Whether the office at `program_folder` (the folder of soffice.bin) can run Python scripts: its
// Python script provider and the Python-UNO bridge are installed.
bool python_scripts_available(const std::filesystem::path& program_folder);

// Copies the script at `script` into the profile at `profile` (the folder -env:UserInstallation
// names), the folders owner-only, through a temporary file and a rename; a script already there
// with the same text is left alone. Returns false when `script` cannot be read or is empty, or the
// copy cannot be written.
bool install_script(const std::filesystem::path& profile, const std::filesystem::path& script);

// The request the script reads (JSON): LayoutOptions::office (the prefixes of the marks wanted,
// whether lines are counted, ...).
std::string request_of(const LayoutOptions& options);

// The script's answer as a layout result (from_office set). Throws LayoutError for an answer that
// is not the script's form.
LayoutResult parse_answer(const std::string& answer);

}  // namespace tessaly::layout::office_pages
