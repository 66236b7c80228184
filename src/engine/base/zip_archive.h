#pragma once
// Zip packages (.docx files are zip archives of OpenXML parts), read and written through libzip.
//
// Every package is hostile until read, so the reader:
//   - lists the central directory as stored (names, declared sizes with the zip64 extension,
//     compression method, time, attributes), in central-directory order;
//   - refuses an archive whose central directory holds the same entry name twice;
//   - caps the bytes it actually inflates, per entry and per open archive, whatever the
//     central directory declares: a reader that would go past a cap stops and throws
//     EntryTooLarge, so a lying header cannot make it allocate more than the cap;
//   - never turns an entry name into a file-system path (there is no "extract" here).
//
// The writer builds a new package entry by entry. Entries copied from a source archive keep
// their compressed bytes unchanged (no inflate/deflate round trip), their method, time, attributes
// and comment; entries given new data keep the source entry's record and are compressed with the
// source entry's method (stored stays stored, deflated stays deflated); new entries are deflated.
// The output is written to a temporary file beside the target and moved over it when complete.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/errors.h"

struct zip;  // libzip's archive handle (zip_t)

namespace tessaly::zip_archive {

// The archive is not a zip archive, or is damaged: bad central directory, duplicate entry names,
// a CRC mismatch, compressed data that does not inflate, an encrypted or unsupported entry.
// A reader's refusal of one entry says so in Chinese with the entry's name (ENTRY_DAMAGED,
// ENTRY_ENCRYPTED, ENTRY_TOO_LARGE, then the name); libzip's own words are its detail().
class BadZipFile : public errors::Error {
 public:
  explicit BadZipFile(const std::string& message, std::string detail = {}) : Error("BadZipFile", message) {
    set_detail(std::move(detail));
  }

 protected:
  BadZipFile(std::string type_name, const std::string& message, std::string detail)
      : Error(std::move(type_name), message) {
    set_detail(std::move(detail));
  }
};

// Reading an entry would inflate more bytes than the cap allows (the entry's own cap or what is
// left of the archive's total cap). Nothing of the entry is returned.
class EntryTooLarge : public BadZipFile {
 public:
  explicit EntryTooLarge(const std::string& message, std::string detail = {})
      : BadZipFile("EntryTooLarge", message, std::move(detail)) {}
};

// The messages of an entry the reader refuses, each followed by the entry's name.
inline constexpr std::string_view ENTRY_DAMAGED = "文档部件的压缩数据已损坏，无法读取：";
inline constexpr std::string_view ENTRY_ENCRYPTED = "文档部件已加密，无法读取：";
inline constexpr std::string_view ENTRY_TOO_LARGE = "文档部件解压后超过安全大小限制，未予读取：";

// Failure to open the file itself (missing, no permission, read error). `error_code()` is the
// errno value when the operating system gave one, else 0.
class ArchiveOpenError : public errors::OSError {
 public:
  ArchiveOpenError(const std::string& message, int error_code)
      : OSError("OSError", message), error_code_(error_code) {}
  int error_code() const noexcept { return error_code_; }

 private:
  int error_code_;
};

// Compression methods as stored in the zip headers.
inline constexpr std::uint16_t METHOD_STORE = 0;
inline constexpr std::uint16_t METHOD_DEFLATE = 8;

// The caps on inflated bytes. The defaults are the package input limits: 80 MiB for one entry
// whose name ends in ".xml", 300 MiB for any other entry, 900 MiB for all reads from one open
// archive together.
struct ReadLimits {
  std::uint64_t max_xml_entry_bytes = 83886080ULL;
  std::uint64_t max_entry_bytes = 314572800ULL;
  std::uint64_t max_total_bytes = 943718400ULL;
};

// True when the file can be opened and carries a valid end-of-central-directory record whose
// central directory (when it has entries) starts where the record says. Never throws.
bool is_zipfile(const std::filesystem::path& path);
bool is_zip_bytes(std::string_view bytes);

// One entry of the central directory, as stored.
struct EntryInfo {
  std::uint64_t index = 0;            // position in the central directory, from 0
  std::string name;                   // the entry's name as UTF-8 (CP437 names are converted)
  std::uint64_t size = 0;             // declared uncompressed size (zip64 where present)
  std::uint64_t compressed_size = 0;  // declared compressed size (zip64 where present)
  std::uint16_t method = METHOD_STORE;
  std::uint32_t crc = 0;
  std::time_t mtime = 0;  // the entry's DOS time and date read as local time
  std::uint8_t opsys = 0;                    // "made by" host system of the attributes
  std::uint32_t external_attributes = 0;     // as stored in the central directory
  std::string comment;                       // the entry's comment (usually empty)
  bool encrypted = false;

  bool is_directory() const { return !name.empty() && name.back() == '/'; }
};

// A read-only open archive. Move-only; not shared between threads (each thread opens its own).
class ZipReader {
 public:
  // Opens a file. Throws ArchiveOpenError when the file cannot be opened or read, BadZipFile
  // when it is not a zip archive or its central directory is damaged or holds a name twice.
  explicit ZipReader(const std::filesystem::path& path, ReadLimits limits = {});
  // Opens an archive held in memory (the bytes are copied).
  static ZipReader from_bytes(std::string bytes, ReadLimits limits = {});

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader();

  // The central directory, in its order.
  const std::vector<EntryInfo>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  std::vector<std::string> names() const;
  // The entry with exactly this name (letter case counts), or nullptr.
  const EntryInfo* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // The entry's uncompressed bytes. Throws errors::KeyError for an unknown name, EntryTooLarge
  // when the inflated data would pass the entry's cap or the archive's remaining total, and
  // BadZipFile for damaged data (CRC mismatch, bad deflate stream, encryption). An entry refused
  // after inflating is remembered: a later read with the same or a lower cap is refused at once
  // with the same message, without inflating it again.
  std::string read(std::string_view name) const;
  std::string read(const EntryInfo& entry) const;
  // As read(), with a cap lower than the default one for this entry (the lower cap wins).
  std::string read(const EntryInfo& entry, std::uint64_t max_bytes) const;
  // At most the first `max_bytes` uncompressed bytes of the entry (fewer when it is shorter),
  // inflating no more than that; the CRC is not checked (the rest is not read). Counts against
  // the archive's total like read(). Throws like read() for an unknown, encrypted or damaged entry.
  std::string read_prefix(const EntryInfo& entry, std::size_t max_bytes) const;
  // The bytes, or nullopt when there is no such entry (damage still throws).
  std::optional<std::string> read_if_present(std::string_view name) const;

  // The entry's cap under the limits: max_xml_entry_bytes for names ending in ".xml", else
  // max_entry_bytes.
  std::uint64_t entry_cap(const EntryInfo& entry) const;
  // Bytes inflated so far by reads from this archive (counts against max_total_bytes).
  std::uint64_t total_read() const { return total_read_; }
  const ReadLimits& limits() const { return limits_; }

  // The file the archive was opened from (empty for an in-memory archive).
  const std::filesystem::path& path() const { return path_; }
  // The archive's own comment.
  std::string archive_comment() const;

  // The libzip handle, for the writer's raw copies.
  zip* handle() const { return archive_; }

 private:
  ZipReader() = default;
  void load_directory();
  zip* archive_ = nullptr;
  std::unique_ptr<std::string> buffer_;  // owns the bytes of an in-memory archive
  std::vector<EntryInfo> entries_;
  std::map<std::string, std::size_t, std::less<>> by_name_;
  ReadLimits limits_;
  std::filesystem::path path_;
  mutable std::uint64_t total_read_ = 0;
  // Entries refused while inflating (damaged, or past the cap then in force), by entry index.
  struct Refusal {
    std::uint64_t cap = 0;
    bool damaged = false;
    std::string message;
    std::string detail;
  };
  mutable std::map<std::size_t, Refusal> refused_;
};

// Builds a new archive. Entries are written in the order in which they are added. Adding a name
// twice throws errors::ValueError. Nothing is written to disk until commit().
class ZipWriter {
 public:
  ZipWriter();
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();

  // Copies the entry of `source` unchanged: its compressed bytes, method, CRC, sizes, time,
  // attributes and comment. `source` must stay open until commit().
  void copy_raw(const ZipReader& source, const EntryInfo& entry);
  // Writes new data under a source entry's record: its name, time, attributes and comment, and
  // its compression method (deflate where the source's method cannot be written).
  void add_with_info(const EntryInfo& info, std::string data);
  // A new entry; deflated unless `method` is METHOD_STORE. `mtime` 0 means the current time.
  void add(const std::string& name, std::string data, std::uint16_t method = METHOD_DEFLATE,
           std::time_t mtime = 0);

  bool contains(std::string_view name) const;

  // Writes the archive to `path` through a temporary file in the same folder, then moves it
  // over `path`. Throws errors::OSError when the file cannot be written, BadZipFile when a copied
  // entry cannot be read back from its source. The writer is empty afterwards.
  void commit(const std::filesystem::path& path);
  // The archive as bytes. The writer is empty afterwards.
  std::string commit_to_bytes();

 private:
  struct Pending;
  std::vector<std::unique_ptr<Pending>> pending_;
  std::map<std::string, std::size_t, std::less<>> names_;
  void remember(const std::string& name);
  void write_to(zip* target);
};

// The changes of a package rewrite. Names not listed are copied raw.
struct PackageChanges {
  // Entries whose data is replaced, by name; each keeps its record (time, method, attributes).
  std::map<std::string, std::string, std::less<>> replace;
  // Entries to leave out.
  std::vector<std::string> remove;
  // New entries appended after the source's entries, in this order (deflated, current time).
  // A name the source already has (and that is not removed) is treated as a replacement.
  std::vector<std::pair<std::string, std::string>> add;
};

// Writes a copy of `source` to `output`: the source's entries in their order, unchanged entries
// copied raw, replaced entries with new data under their own record, removed entries left out,
// added entries at the end. The archive comment is not carried over. `output` must not be the
// source file (errors::ValueError).
void rewrite_package(const ZipReader& source, const std::filesystem::path& output,
                     const PackageChanges& changes);
// The same, into memory.
std::string rewrite_package_to_bytes(const ZipReader& source, const PackageChanges& changes);

}  // namespace tessaly::zip_archive
