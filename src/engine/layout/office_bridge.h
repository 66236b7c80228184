#pragma once
// The UNO client of a running office. This header names no UNO type: only office_bridge.cpp
// includes the UNO headers (generated into the build folder), so the rest of the build stays
// free of them. Internal to the layout folder.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/layout/office_instance.h"

namespace tessaly::layout {

// A failed UNO call, with the office's message.
class BridgeError : public std::runtime_error {
 public:
  explicit BridgeError(const std::string& message, bool connection_lost = false, bool in_script = false,
                       bool script_missing = false)
      : std::runtime_error(message),
        connection_lost_(connection_lost),
        in_script_(in_script),
        script_missing_(script_missing) {}
  // The office's end of the connection went away during the call (it died or was killed).
  bool connection_lost() const noexcept { return connection_lost_; }
  // The page script itself failed or could not be found (the document was loaded).
  bool in_script() const noexcept { return in_script_; }
  // The office's script provider did not find the page script: it fails that way on every
  // document, not on this one.
  bool script_missing() const noexcept { return script_missing_; }

 private:
  bool connection_lost_;
  bool in_script_;
  bool script_missing_;
};

class OfficeBridge {
 public:
  // Boots the local UNO runtime from the types and services of LibreOffice's program folder (the
  // folder of soffice.bin). Throws BridgeError.
  explicit OfficeBridge(const std::filesystem::path& program_folder);
  ~OfficeBridge();  // drops the connection and disposes the local runtime
  OfficeBridge(const OfficeBridge&) = delete;
  OfficeBridge& operator=(const OfficeBridge&) = delete;

  // Connects to the office that listens on the named local pipe. False while nothing listens there
  // yet; throws BridgeError for any other failure. The bridge never takes in a block larger than
  // 256 MiB, whatever the other end announces: such a peer ends the connection.
  bool connect(const std::string& pipe_name);
  bool connected() const noexcept;
  // Forgets the connection (after its office ended or was killed) without calling the office.
  void disconnect() noexcept;
  // Asks the connected office to end and forgets the connection; failures are ignored.
  void terminate_office() noexcept;

  // Loads the document at `source_url` hidden, read-only and with macros off, stores it through
  // `filter` with the filter options `filter_data` (name and boolean value pairs) at `target_url`
  // and closes it. Throws BridgeError.
  struct BooleanOption {
    std::string name;
    bool value = false;
  };
  void convert(const std::string& source_url, const std::string& target_url, const std::string& filter,
               const std::vector<BooleanOption>& filter_data);

  // Loads the document at `source_url` hidden with macros off, updates every document index (twice,
  // so that page numbers follow an index whose length changed) and every field, stores it through
  // `filter` at `target_url` and closes it. Returns the number of tables of contents updated.
  // Throws BridgeError.
  int refresh_indexes(const std::string& source_url, const std::string& target_url, const std::string& filter);

  // Loads the document at `source_url` hidden, read-only and with macros off and reads the text of
  // every drawing shape of its draw page (groups expanded in order) with the fonts and heights the
  // office applies to each character, and the page of each shape's anchor. A failure inside one
  // shape ends that shape's text; a lost connection or a failed load throws BridgeError.
  std::vector<ShapeText> read_shape_texts(const std::string& source_url);

  // Runs the script at `script_uri` (through the office's script provider) with the document's
  // URL `source_url` and the text `request`, and returns the text the script returns; the script
  // loads the document (hidden, read-only, macros off) and closes it itself. Throws BridgeError
  // (also when the script fails or is missing).
  std::string run_page_script(const std::string& source_url, const std::string& script_uri,
                              const std::string& request);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tessaly::layout
