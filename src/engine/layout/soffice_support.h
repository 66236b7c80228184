#pragma once
// What the two ways of running LibreOffice share: finding soffice and the fonts.conf, file URLs,
// owner-only run folders, the child's environment and the clean-up of the sockets a killed office
// leaves in the temporary folder. Internal to the layout folder.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/temp_sweep.h"

namespace tessaly::layout::soffice_support {

// The soffice program: `configured` when it is an executable file (nullopt when it is not), else
// "soffice" on PATH, else the usual install locations.
std::optional<std::filesystem::path> find_soffice(const std::filesystem::path& configured);

// A file the program installs beside itself (`relative` to the program's folder, "data/fonts.conf"):
// in the program's folder, else in one or two folders above it (a program of a build tree's test
// or bench folder finds the build tree's). Nullopt when there is none.
std::optional<std::filesystem::path> find_beside_program(const std::filesystem::path& relative);

// The fonts.conf: `configured` when it is a file, else "data/fonts.conf" beside the program
// (find_beside_program).
std::optional<std::filesystem::path> find_fonts_conf(const std::filesystem::path& configured);

// The PDF export options of every layout: bookmarks as named destinations, and empty pages kept
// so that page numbers match the printed layout (the blank page an odd- or even-page section
// start inserts keeps its place).
struct FilterOption {
  const char* name;
  bool value;
};
inline constexpr const char* PDF_FILTER_NAME = "writer_pdf_Export";
inline constexpr FilterOption PDF_FILTER_OPTIONS[] = {
    {"ExportBookmarksToPDFDestination", true},
    {"IsSkipEmptyPages", false},
};
// The same as a --convert-to argument.
std::string pdf_convert_filter();

// The error text of a layout past its time-out.
std::string timeout_message(std::chrono::milliseconds timeout);

// 32 random hexadecimal digits.
std::string random_hex();

// A file URL for a local absolute path, every byte outside the unreserved set and "/" encoded.
std::string file_url(const std::filesystem::path& path);

// A folder made for one run under `parent` (created when missing), readable by its owner only,
// held locked while it exists, removed with everything in it. Run folders and probe copies that
// killed processes left in `parent` are swept first. Throws LayoutError when it cannot be made.
class RunFolder {
 public:
  RunFolder(const std::filesystem::path& parent, const std::string& prefix);
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  temp_sweep::OwnerLock lock_;
};

// The installation that a soffice program starts, as LibreOffice's own files in its program folder
// (the folder of the real soffice, links resolved) name it: the product version ("7.4", the
// ProductKey of the bootstrap file after the product name; the value the office's configuration
// compares with the last version a profile ran) and the build id (versionrc). A field is empty
// where its file or key is missing or holds something else.
struct InstalledVersion {
  std::string product_version;
  std::string build_id;
};
InstalledVersion installed_version(const std::filesystem::path& soffice);

// Prepares the profile folder `profile` (the folder that -env:UserInstallation names) so that an
// office starting on it does none of its first-start work: in user/registrymodifications.xcu the
// last version run is the installed one (else every start runs the graphics self-test and writes
// GraphicsRenderTests.log), installation and migration count as done and the extension
// compatibility check as made for this build; and a new profile's extension folder is marked as
// made by this build (else the first start rebuilds it and restarts the office). Items of an
// existing file are kept; the seeded ones replace their earlier values. A field of `version`
// that is empty seeds nothing that depends on it. Never throws: a profile that cannot be written
// starts as it would have without the seed.
// With `connection` (pipe_connection), the office accepts that UNO connection.
void seed_profile(const std::filesystem::path& profile, const InstalledVersion& version,
                  const std::string& connection = {});

// The last few hundred bytes of a child's output file, trailing white space removed.
std::string output_tail(const std::filesystem::path& log);

// The start of every soffice command line: the program, headless, no restore, logo, default
// document, lock check or first-start wizard. The profile is named in the environment
// (child_environment), not here: every user of the machine can read a command line.
std::vector<std::string> office_arguments(const std::filesystem::path& soffice);

// This process's environment for soffice: UserInstallation set to the profile at `profile_url`,
// FONTCONFIG_FILE to the fonts.conf (when there is one) and TMPDIR to `scratch`, so that
// soffice's scratch files stay where they are removed. The office reads its bootstrap values from
// the environment as from its command line, and a process's environment is readable by its own
// user only: the profile's location (of which the office's single-instance pipe is named) stays
// unknown to the machine's other users.
std::vector<std::string> child_environment(const std::optional<std::filesystem::path>& fonts_conf,
                                           const std::filesystem::path& scratch, const std::string& profile_url);

// The UNO connection an office started on a profile accepts, seeded into the profile
// (seed_profile) rather than given as --accept: a pipe name on the command line is readable by
// every user of the machine, who could bind it before the office does.
std::string pipe_connection(const std::string& pipe_name);

// The folder in which the office's local pipes live: the first of /tmp and /var/tmp this process
// may write to (the office's runtime takes the same), empty when neither.
std::filesystem::path pipe_folder();

// Who listens on the office pipe `pipe_name` of this user: nobody yet (no socket, or one nobody
// listens on), the office of the process group `group`, or someone else: a socket or file of
// another user, or a listener that is not of that group (another user's process, or one of this
// user that is not the office started here).
enum class PipePeer { absent, office, foreign };
struct PipeCheck {
  PipePeer peer = PipePeer::absent;
  std::string detail{};  // for the log: what was found instead of the office
};
PipeCheck check_office_pipe(const std::string& pipe_name, int group);

// The local sockets that an office of the profile at `profile_url` (and its listening pipe, when
// named) keeps in the system's temporary folders.
std::vector<std::filesystem::path> office_socket_paths(const std::string& profile_url,
                                                       const std::string& pipe_name = {});
// Removes the local sockets that an office of the profile at `profile_url` (and its listening
// pipe, when named) keeps in the system's temporary folder: an office that was killed cannot.
void remove_office_sockets(const std::string& profile_url, const std::string& pipe_name = {});

}  // namespace tessaly::layout::soffice_support
