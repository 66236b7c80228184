/*
 * Reads, writes and rewrites zip packages through libzip. A ZipReader lists the whole central
 * directory when it opens and then inflates entries on demand, charging the bytes it hands out
 * against per-entry and total limits. A ZipWriter only queues entries; commit or commit_to_bytes
 * replays the queue into libzip, which pulls the data when the archive is closed. Queued data and
 * the archives behind raw copies must therefore live until then. The rewrite functions join the
 * two: unchanged entries pass from reader to writer still compressed, changed ones are compressed
 * anew.
 */
#include "engine/base/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

#include "engine/base/output_file.h"

namespace tessaly::zip_archive {

namespace {

constexpr std::size_t READ_CHUNK = 1 << 16;
constexpr std::size_t EOCD_SIZE = 22;
constexpr std::size_t MAX_COMMENT = 0xFFFF;

// Assembles the value byte by byte, so the result does not depend on the host's byte order. The
// cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the higher bits.
// The caller must make sure that four bytes exist at `at`.
std::uint32_t le32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
// The shift binds tighter than the bitwise or, so the bytes 34 12 give 0x1234.
std::uint16_t le16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}
std::uint64_t le64(const std::string& s, std::size_t at) {
  return static_cast<std::uint64_t>(le32(s, at)) | static_cast<std::uint64_t>(le32(s, at + 4)) << 32;
}

// Reads `length` bytes at `offset`; a shorter result means the data ends there.
using RangeReader = std::function<std::string(std::uint64_t offset, std::size_t length)>;

// The end-of-central-directory test over any byte source of `total` bytes: the record is found
// at the very end or, behind an archive comment, within the last 64 KiB; an archive with entries
// must have a central-directory header where the record (or its zip64 form) points.
bool has_end_record(std::uint64_t total, const RangeReader& read) {
  // Below 22 bytes there is no room for a record, and the subtractions further down would wrap
  // around.
  if (total < EOCD_SIZE) return false;
  // At most 22 + 65535 = 65557 bytes are fetched. For a source of 100000 bytes the tail starts at
  // 34443; a shorter source is read whole.
  std::size_t tail_length = static_cast<std::size_t>(std::min<std::uint64_t>(total, EOCD_SIZE + MAX_COMMENT));
  std::uint64_t tail_start = total - tail_length;
  std::string tail = read(tail_start, tail_length);
  if (tail.size() != tail_length) return false;
  std::size_t pos = std::string::npos;
  static const std::string signature("PK\x05\x06", 4);
  // The very end is tried first because the four signature bytes could also occur by chance inside
  // the record's own fields, where the backward search below would stop too late. The last two
  // bytes hold the comment length, which must be zero for a record that ends the file.
  if (tail.compare(tail.size() - EOCD_SIZE, 4, signature) == 0 && le16(tail, tail.size() - 2) == 0) {
    pos = tail.size() - EOCD_SIZE;
  } else {
    pos = tail.rfind(signature);
    // The fields are read at fixed distances from pos, so a signature with fewer than 22 bytes
    // behind it is refused before any of them is touched.
    if (pos == std::string::npos || pos + EOCD_SIZE > tail.size()) return false;
  }
  // Offsets within the record: 4 is this disk's number, 6 the disk where the directory starts, 10
  // the total entry count, 12 the directory's size and 16 its offset.
  std::uint16_t disk = le16(tail, pos + 4);
  std::uint16_t disk_start = le16(tail, pos + 6);
  std::uint64_t entries = le16(tail, pos + 10);
  std::uint64_t cd_size = le32(tail, pos + 12);
  std::uint64_t cd_offset = le32(tail, pos + 16);
  std::uint64_t record_at = tail_start + pos;
  // The zip64 locator stands directly before the record.
  if (record_at >= 20) {
    // The locator is 20 bytes long, and the enclosing test keeps record_at - 20 from wrapping
    // below zero.
    std::string locator = read(record_at - 20, 20);
    if (locator.size() == 20 && locator.compare(0, 4, std::string("PK\x06\x07", 4)) == 0) {
      // This offset comes from the data and may point anywhere. The reader returns an empty or
      // short string for a position past the end, which the size test below turns into a refusal.
      std::uint64_t z64_at = le64(locator, 8);
      std::string z64 = read(z64_at, 56);
      if (z64.size() != 56 || z64.compare(0, 4, std::string("PK\x06\x06", 4)) != 0) return false;
      // Once a locator is present, the wider zip64 fields replace all five values, since the
      // classic record may hold only overflow markers in their place.
      disk = static_cast<std::uint16_t>(le32(z64, 16));
      disk_start = static_cast<std::uint16_t>(le32(z64, 20));
      entries = le64(z64, 32);
      cd_size = le64(z64, 40);
      cd_offset = le64(z64, 48);
    }
  }
  if (entries == 0 && cd_size == 0 && cd_offset == 0) return true;  // an empty archive
  // A directory that starts on another disk belongs to a split archive, which cannot be read from
  // a single source.
  if (disk != disk_start) return false;
  // The offset counts from the first byte of the source. A short read near the end yields fewer
  // than four bytes, so the comparison simply fails.
  std::string magic = read(cd_offset, 4);
  return magic == std::string("PK\x01\x02", 4);
}

std::string libzip_message(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  return text ? text : "unknown zip error";
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Turns a failed open into our error: the file (system errors) or the archive (format errors).
[[noreturn]] void throw_open_error(zip_error_t* error, const std::string& where) {
  // Everything needed is copied out of the error before a throw, because the caller's cleanup
  // object releases it while the stack unwinds.
  int code = zip_error_code_zip(error);
  int system = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
  std::string message = libzip_message(error);
  switch (code) {
    case ZIP_ER_NOENT:
      throw ArchiveOpenError("No such file or directory: " + where, ENOENT);
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
      // With a system error the caller gets its errno value and text. Otherwise libzip's own
      // message is used and the code is 0.
      if (system != 0) throw ArchiveOpenError(std::strerror(system) + std::string(": ") + where, system);
      throw ArchiveOpenError(message + ": " + where, 0);
    case ZIP_ER_MEMORY:
      throw std::bad_alloc();
    default:
      // Any other code means the bytes could be reached but not understood as an archive.
      throw BadZipFile("File is not a zip file: " + message);
  }
}


// The entry must be the reader's own (an entry of another archive has another index or name).
void require_listed(const std::vector<EntryInfo>& entries, const EntryInfo& entry) {
  // This works because load_directory stores each entry at the position equal to its libzip index.
  // The bounds test must come first, as the index may belong to a larger archive.
  if (entry.index >= entries.size() || entries[entry.index].name != entry.name) {
    throw errors::KeyError("There is no item named '" + entry.name + "' in the archive");
  }
}

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using OpenEntry = std::unique_ptr<zip_file_t, ZipFileCloser>;

// An entry opened for inflating; an encrypted one or one that does not open is refused by name.
OpenEntry open_entry(zip_t* archive, const EntryInfo& entry) {
  if (entry.encrypted) throw BadZipFile(std::string(ENTRY_ENCRYPTED) + entry.name, "Entry " + entry.name + " is encrypted");
  zip_file_t* file = zip_fopen_index(archive, entry.index, 0);
  if (!file) {
    throw BadZipFile(std::string(ENTRY_DAMAGED) + entry.name,
                     "Cannot open entry " + entry.name + ": " + libzip_message(zip_get_error(archive)));
  }
  return OpenEntry(file);
}

// Must be called while the file is still open, since the message is read from its error state.
BadZipFile bad_data(const EntryInfo& entry, zip_file_t* file) {
  return BadZipFile(std::string(ENTRY_DAMAGED) + entry.name,
                    "Bad data in entry " + entry.name + ": " + libzip_message(zip_file_get_error(file)));
}
}  // namespace

bool is_zip_bytes(std::string_view bytes) {
  return has_end_record(bytes.size(), [&](std::uint64_t offset, std::size_t length) {
    // substr throws when the offset lies beyond the end, so that case is answered with an empty
    // string. A length that reaches past the end is cut by substr itself.
    if (offset >= bytes.size()) return std::string();
    return std::string(bytes.substr(static_cast<std::size_t>(offset), length));
  });
}

bool is_zipfile(const std::filesystem::path& path) {
  std::error_code ec;
  // Missing paths, directories and devices give false here rather than an exception.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  auto end = in.tellg();
  if (end < 0) return false;
  auto total = static_cast<std::uint64_t>(end);
  return has_end_record(total, [&](std::uint64_t offset, std::size_t length) {
    std::string out;
    if (offset >= total) return out;
    // An earlier read that ran into the end leaves the stream in a failed state, and every later
    // seek and read would fail without this reset.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    out.resize(length);
    in.read(out.data(), static_cast<std::streamsize>(length));
    // Trims the buffer to what really arrived, which is how a RangeReader reports the end of the
    // data.
    out.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return out;
  });
}

// ---------------------------------------------------------------------------------------------
// ZipReader

ZipReader::ZipReader(const std::filesystem::path& path, ReadLimits limits) : limits_(limits), path_(path) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
  if (!source) {
    std::string where = path.string();
    // throw_open_error never returns, so a destructor is the way to release the error after it has
    // been read.
    struct Cleanup {
      zip_error_t* e;
      ~Cleanup() { zip_error_fini(e); }
    } cleanup{&error};
    throw_open_error(&error, where);
  }
  std::error_code ec;
  // A missing path passes this test and the next one, and is then reported by the open call below
  // through throw_open_error.
  if (std::filesystem::is_directory(path, ec)) {
    zip_source_free(source);
    zip_error_fini(&error);
    throw ArchiveOpenError("Is a directory: " + path.string(), EISDIR);
  }
  // libzip reads an empty file as an empty archive; a package must carry its directory record.
  if (std::filesystem::is_regular_file(path, ec) && !is_zipfile(path)) {
    zip_source_free(source);
    zip_error_fini(&error);
    throw BadZipFile("File is not a zip file");
  }
  archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive_) {
    // libzip takes over the source only when the open succeeds. On failure it still belongs to
    // this constructor.
    zip_source_free(source);
    std::string where = path.string();
    struct Cleanup {
      zip_error_t* e;
      ~Cleanup() { zip_error_fini(e); }
    } cleanup{&error};
    throw_open_error(&error, where);
  }
  zip_error_fini(&error);
  try {
    load_directory();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the archive has to be
    // discarded here.
    zip_discard(std::exchange(archive_, nullptr));
    throw;
  }
}

// The record test comes first, so an empty string is refused rather than opened as an archive
// without entries.
ZipReader ZipReader::from_bytes(std::string bytes, ReadLimits limits) {
  if (!is_zip_bytes(bytes)) throw BadZipFile("File is not a zip file");
  ZipReader reader;
  reader.limits_ = limits;
  // libzip keeps a pointer into these bytes. Holding the string on the heap keeps that address the
  // same when the reader is moved, which would not hold for a short string stored as a direct
  // member.
  reader.buffer_ = std::make_unique<std::string>(std::move(bytes));
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the memory, which stays with buffer_.
  zip_source_t* source = zip_source_buffer_create(reader.buffer_->data(), reader.buffer_->size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    throw std::bad_alloc();
  }
  reader.archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!reader.archive_) {
    zip_source_free(source);
    struct Cleanup {
      zip_error_t* e;
      ~Cleanup() { zip_error_fini(e); }
    } cleanup{&error};
    throw_open_error(&error, "<memory>");
  }
  zip_error_fini(&error);
  // No catch is needed here: reader is a complete object, so its destructor discards the archive
  // if this throws.
  reader.load_directory();
  return reader;
}

// Taking the handle out of the other reader leaves it null there, so only one destructor discards
// the archive.
ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      buffer_(std::move(other.buffer_)),
      entries_(std::move(other.entries_)),
      by_name_(std::move(other.by_name_)),
      limits_(other.limits_),
      path_(std::move(other.path_)),
      total_read_(other.total_read_),
      refused_(std::move(other.refused_)) {}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  if (this != &other) {
    // The old archive goes before buffer_ is replaced, because it may still refer to the old
    // bytes.
    if (archive_) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    buffer_ = std::move(other.buffer_);
    entries_ = std::move(other.entries_);
    by_name_ = std::move(other.by_name_);
    limits_ = other.limits_;
    path_ = std::move(other.path_);
    total_read_ = other.total_read_;
    refused_ = std::move(other.refused_);
  }
  return *this;
}

ZipReader::~ZipReader() {
  if (archive_) zip_discard(archive_);
}

// Fills entries_ in libzip's index order and by_name_ with positions in it. Any unreadable or
// repeated entry fails the whole open, so later lookups by name are unambiguous.
void ZipReader::load_directory() {
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  if (count < 0) throw BadZipFile("Cannot read the central directory");
  entries_.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || st.name == nullptr) {
      throw BadZipFile("Cannot read central directory entry " + std::to_string(i));
    }
    EntryInfo info;
    info.index = i;
    info.name = st.name;
    // A stat field means something only when its bit in valid is set; otherwise a neutral default
    // is stored.
    info.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    info.compressed_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    info.method = (st.valid & ZIP_STAT_COMP_METHOD) ? static_cast<std::uint16_t>(st.comp_method) : METHOD_STORE;
    info.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    info.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
    info.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, i, 0, &opsys, &attributes) == 0) {
      info.opsys = opsys;
      info.external_attributes = attributes;
    }
    zip_uint32_t comment_length = 0;
    const char* comment = zip_file_get_comment(archive_, i, &comment_length, 0);
    if (comment && comment_length) info.comment.assign(comment, comment_length);
    // The position is taken before push_back, so it is the slot this entry is about to fill. The
    // name must also be used before info is moved away.
    if (!by_name_.emplace(info.name, entries_.size()).second) {
      throw BadZipFile("Duplicate entry name in the archive: " + info.name);
    }
    entries_.push_back(std::move(info));
  }
}

std::vector<std::string> ZipReader::names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& entry : entries_) out.push_back(entry.name);
  return out;
}

// The pointer leads into entries_, so it must not be used after the reader is destroyed or
// assigned over.
const EntryInfo* ZipReader::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

// The suffix test is case-sensitive: a name ending in .XML gets the general limit.
std::uint64_t ZipReader::entry_cap(const EntryInfo& entry) const {
  return ends_with(entry.name, ".xml") ? limits_.max_xml_entry_bytes : limits_.max_entry_bytes;
}

std::string ZipReader::read(std::string_view name) const {
  const EntryInfo* entry = find(name);
  if (!entry) throw errors::KeyError("There is no item named '" + std::string(name) + "' in the archive");
  return read(*entry);
}

std::string ZipReader::read(const EntryInfo& entry) const { return read(entry, entry_cap(entry)); }

// The effective cap is the smallest of the caller's limit, the entry's own limit and what is left
// of the total. Although the method is const, it updates total_read_ and refused_, so threads
// sharing one reader need a lock around it.
std::string ZipReader::read(const EntryInfo& entry, std::uint64_t max_bytes) const {
  // Yields 0 instead of wrapping when the budget is used up. From then on only empty entries can
  // be read.
  std::uint64_t remaining_total = limits_.max_total_bytes > total_read_ ? limits_.max_total_bytes - total_read_ : 0;
  std::uint64_t cap = std::min({max_bytes, entry_cap(entry), remaining_total});
  auto too_large = [&] {
    return EntryTooLarge(std::string(ENTRY_TOO_LARGE) + entry.name,
                         "Entry " + entry.name + " inflates to more than " + std::to_string(cap) + " bytes");
  };
  require_listed(entries_, entry);
  // An entry that already declares too much is refused without inflating a byte and without being
  // recorded.
  if (entry.size > cap) throw too_large();
  // An entry refused after inflating is refused again at once, as it was the first time.
  if (auto found = refused_.find(entry.index); found != refused_.end()) {
    const Refusal& refusal = found->second;
    if (refusal.damaged) throw BadZipFile(refusal.message, refusal.detail);
    // An entry refused at a cap of 100 is refused again at 100 or 50, with the first message. At
    // 200 it might fit, so it is inflated anew. Damage, by contrast, does not depend on the cap.
    if (cap <= refusal.cap) throw EntryTooLarge(refusal.message, refusal.detail);
  }
  const OpenEntry file = open_entry(archive_, entry);
  std::string out;
  // The declared size is only a hint; the cap decides how far inflation may go.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, 1 << 24)));
  std::string chunk(READ_CHUNK, '\0');
  for (;;) {
    // Ask for at most one byte past the cap, so that an overrun shows without inflating more.
    std::uint64_t room = cap - out.size() + 1;
    auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(READ_CHUNK, room));
    zip_int64_t n = zip_fread(file.get(), chunk.data(), want);
    if (n < 0) {
      BadZipFile damaged = bad_data(entry, file.get());
      refused_.insert_or_assign(entry.index, Refusal{.cap = cap, .damaged = true, .message = damaged.message(),
                                                     .detail = damaged.detail()});
      throw damaged;
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::uint64_t>(n) > cap) {
      // The bytes inflated before the refusal still count against the total, so repeated oversized
      // entries use up the budget too.
      total_read_ += out.size();
      EntryTooLarge refused = too_large();
      refused_.insert_or_assign(entry.index, Refusal{.cap = cap, .damaged = false, .message = refused.message(),
                                                     .detail = refused.detail()});
      throw refused;
    }
    out.append(chunk.data(), static_cast<std::size_t>(n));
  }
  total_read_ += out.size();
  return out;
}

// Returns the first bytes of an entry without applying the entry's size cap. An earlier refusal
// for size does not matter here, only one for damage. Reading stops once the prefix is full, so
// damage further along does not show.
std::string ZipReader::read_prefix(const EntryInfo& entry, std::size_t max_bytes) const {
  require_listed(entries_, entry);
  if (auto found = refused_.find(entry.index); found != refused_.end() && found->second.damaged)
    throw BadZipFile(found->second.message, found->second.detail);
  const OpenEntry file = open_entry(archive_, entry);
  // When the total budget is nearly used up, the prefix comes back shorter instead of raising an
  // error.
  const std::uint64_t remaining_total = limits_.max_total_bytes > total_read_ ? limits_.max_total_bytes - total_read_ : 0;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, remaining_total));
  std::string out(wanted, '\0');
  std::size_t filled = 0;
  // zip_fread may deliver less than asked, so the loop goes on until the prefix is full or the
  // entry ends.
  while (filled < wanted) {
    const zip_int64_t n = zip_fread(file.get(), out.data() + filled, static_cast<zip_uint64_t>(wanted - filled));
    if (n < 0) throw bad_data(entry, file.get());
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  total_read_ += filled;
  return out;
}

// Only absence gives nullopt; an entry that exists but is too large, encrypted or damaged still
// throws.
std::optional<std::string> ZipReader::read_if_present(std::string_view name) const {
  const EntryInfo* entry = find(name);
  if (!entry) return std::nullopt;
  return read(*entry);
}

std::string ZipReader::archive_comment() const {
  int length = 0;
  const char* comment = zip_get_archive_comment(archive_, &length, 0);
  return comment && length > 0 ? std::string(comment, static_cast<std::size_t>(length)) : std::string();
}

// ---------------------------------------------------------------------------------------------
// ZipWriter

struct ZipWriter::Pending {
  // For a raw copy the index in info refers to the source archive. For new data the index is not
  // used.
  EntryInfo info;
  bool raw = false;
  zip* source = nullptr;  // for raw copies
  std::string data;       // for new data
  // When false, libzip's default attributes stay in place and no comment is written.
  bool keep_attributes = false;
};

ZipWriter::ZipWriter() = default;
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
// The special members are defined here, where Pending is a complete type, as destroying the queued
// objects requires.
ZipWriter::~ZipWriter() = default;

// Reserves the name for the slot the caller is about to push, so it must run before push_back. A
// duplicate throws before anything is queued.
void ZipWriter::remember(const std::string& name) {
  if (name.empty()) throw errors::ValueError("An archive entry needs a name");
  if (!names_.emplace(name, pending_.size()).second) {
    throw errors::ValueError("Duplicate entry name: " + name);
  }
}

bool ZipWriter::contains(std::string_view name) const { return names_.find(name) != names_.end(); }

// Queues a reference to the source archive, not its bytes. The archive behind the handle must stay
// open until the commit has finished.
void ZipWriter::copy_raw(const ZipReader& source, const EntryInfo& entry) {
  if (entry.index >= source.entries().size() || source.entries()[entry.index].name != entry.name) {
    throw errors::KeyError("There is no item named '" + entry.name + "' in the archive");
  }
  remember(entry.name);
  auto pending = std::make_unique<Pending>();
  // The reader's own record is taken, so changes the caller made to its copy of the entry have no
  // effect.
  pending->info = source.entries()[entry.index];
  pending->raw = true;
  pending->source = source.handle();
  pending->keep_attributes = true;
  pending_.push_back(std::move(pending));
}

// Keeps the name, time, attributes and comment of an existing entry but gives it new content. The
// old size and checksum in info are not passed on, as libzip works them out from the data.
void ZipWriter::add_with_info(const EntryInfo& info, std::string data) {
  remember(info.name);
  auto pending = std::make_unique<Pending>();
  pending->info = info;
  // Only storing and deflating are written, so an entry that used another method comes out
  // deflated.
  if (pending->info.method != METHOD_STORE) pending->info.method = METHOD_DEFLATE;
  pending->data = std::move(data);
  pending->keep_attributes = true;
  pending_.push_back(std::move(pending));
}

void ZipWriter::add(const std::string& name, std::string data, std::uint16_t method, std::time_t mtime) {
  remember(name);
  auto pending = std::make_unique<Pending>();
  pending->info.name = name;
  pending->info.method = method == METHOD_STORE ? METHOD_STORE : METHOD_DEFLATE;
  // A time of 0 stands for the current time.
  pending->info.mtime = mtime != 0 ? mtime : std::time(nullptr);
  pending->data = std::move(data);
  pending_.push_back(std::move(pending));
}

namespace {

// Entries for an archive that has none: libzip removes such a file instead of writing it.
const std::string EMPTY_ARCHIVE("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);

void check(int rc, zip* target, const std::string& what) {
  if (rc != 0) throw BadZipFile(what + ": " + libzip_message(zip_get_error(target)));
}

}  // namespace

// Registers the queued entries in order. No content is compressed yet: libzip reads the sources
// during zip_close, so pending_ must stay unchanged until that call returns.
void ZipWriter::write_to(zip* target) {
  for (auto& pending : pending_) {
    const EntryInfo& info = pending->info;
    zip_source_t* source = nullptr;
    if (pending->raw) {
      // Hands over the compressed bytes as they are, from offset 0 to the end (-1), without
      // inflating them.
      source = zip_source_zip(target, pending->source, info.index, ZIP_FL_COMPRESSED, 0, -1);
    } else {
      // libzip gets a pointer and no copy. Each Pending is a separate heap object, so its data
      // keeps its address.
      source = zip_source_buffer(target, pending->data.data(), pending->data.size(), 0);
    }
    if (!source) throw BadZipFile("Cannot prepare entry " + info.name + ": " + libzip_message(zip_get_error(target)));
    zip_int64_t index = zip_file_add(target, info.name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      // zip_file_add owns the source only on success, so a failed call leaves it to be freed here.
      zip_source_free(source);
      throw BadZipFile("Cannot add entry " + info.name + ": " + libzip_message(zip_get_error(target)));
    }
    auto at = static_cast<zip_uint64_t>(index);
    // The method must be named even for raw copies: libzip would otherwise recompress a stored entry.
    check(zip_set_file_compression(target, at, static_cast<zip_int32_t>(info.method), 0), target,
          "Cannot set the method of " + info.name);
    check(zip_file_set_mtime(target, at, info.mtime, 0), target, "Cannot set the time of " + info.name);
    if (pending->keep_attributes) {
      check(zip_file_set_external_attributes(target, at, 0, info.opsys, info.external_attributes), target,
            "Cannot set the attributes of " + info.name);
      if (!info.comment.empty()) {
        check(zip_file_set_comment(target, at, info.comment.data(), static_cast<zip_uint16_t>(info.comment.size()),
                                   ZIP_FL_ENC_GUESS),
              target, "Cannot set the comment of " + info.name);
      }
    }
  }
}

// On success the writer is reset and can be filled again. When an exception leaves this method,
// the queued entries are still there.
void ZipWriter::commit(const std::filesystem::path& path) {
  if (pending_.empty()) {
    // The temporary file sits beside the target, so the rename stays within one file system and
    // readers do not see a half-written archive.
    auto temp = path;
    temp += ".~tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(EMPTY_ARCHIVE.data(), static_cast<std::streamsize>(EMPTY_ARCHIVE.size()));
      if (!out) throw output_file::SaveFailure(errno != 0 ? errno : EIO, path);
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
      std::filesystem::remove(temp, ec);
      throw output_file::SaveFailure(ec.value(), path);
    }
    *this = ZipWriter();
    return;
  }
  int error_code = 0;
  // libzip writes to a temporary file in the target folder and renames it over the target on close.
  zip* target = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error_code);
  if (!target) {
    // zip_open reports only a number, which is wrapped in an error object to obtain its text.
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    std::string message = libzip_message(&error);
    zip_error_fini(&error);
    throw errors::OSError("Cannot create " + path.string() + ": " + message);
  }
  try {
    write_to(target);
  } catch (...) {
    // Discarding drops the registered entries without writing, so an existing file at the path
    // stays as it was.
    zip_discard(target);
    throw;
  }
  if (zip_close(target) != 0) {
    // A failed zip_close leaves the archive open. The error belongs to it, so text and codes are
    // copied before the discard below.
    zip_error_t* error = zip_get_error(target);
    std::string message = libzip_message(error);
    int code = zip_error_code_zip(error);
    const int system = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
    zip_discard(target);
    // A full disk shows as a failed seek or tell on the temporary file as often as a failed write.
    if (code == ZIP_ER_WRITE || code == ZIP_ER_TMPOPEN || code == ZIP_ER_RENAME || code == ZIP_ER_CLOSE ||
        code == ZIP_ER_OPEN || code == ZIP_ER_REMOVE || code == ZIP_ER_SEEK || code == ZIP_ER_TELL) {
      // Failures of the file operations become a SaveFailure, with EIO when libzip gives no errno.
      // Other failures, such as unreadable data in a raw copy, are reported as a bad archive.
      throw output_file::SaveFailure(system != 0 ? system : EIO, path);
    }
    throw BadZipFile("Cannot write " + path.string() + ": " + message);
  }
  *this = ZipWriter();
}

std::string ZipWriter::commit_to_bytes() {
  if (pending_.empty()) return EMPTY_ARCHIVE;
  zip_error_t error;
  zip_error_init(&error);
  // An empty source without initial data, which libzip enlarges as it writes the archive into it.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) {
    zip_error_fini(&error);
    throw std::bad_alloc();
  }
  zip* target = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!target) {
    std::string message = libzip_message(&error);
    zip_error_fini(&error);
    zip_source_free(buffer);
    throw BadZipFile("Cannot create an archive in memory: " + message);
  }
  zip_error_fini(&error);
  // The opened archive owns one reference and drops it on close or discard. This second one keeps
  // the buffer alive for reading back, and release gives it up on every way out.
  zip_source_keep(buffer);
  struct BufferRelease {
    zip_source_t* b;
    ~BufferRelease() { zip_source_free(b); }
  } release{buffer};
  try {
    write_to(target);
  } catch (...) {
    zip_discard(target);
    throw;
  }
  if (zip_close(target) != 0) {
    std::string message = libzip_message(zip_get_error(target));
    zip_discard(target);
    throw BadZipFile("Cannot write the archive: " + message);
  }
  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  // The finished size is known only after zip_close, and the source must be opened before it can
  // be read.
  if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0) {
    throw BadZipFile("Cannot read back the archive written in memory");
  }
  out.resize(static_cast<std::size_t>(st.size));
  zip_int64_t n = zip_source_read(buffer, out.data(), st.size);
  zip_source_close(buffer);
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) throw BadZipFile("Cannot read back the archive written in memory");
  *this = ZipWriter();
  return out;
}

// ---------------------------------------------------------------------------------------------
// Package rewrite

namespace {

// Walks the source in its own order, so kept and replaced entries hold their places and new ones
// follow at the end. Removal wins over replacement, and a replacement is written only if the
// source has that name.
void fill_writer(ZipWriter& writer, const ZipReader& source, const PackageChanges& changes) {
  auto removed = [&](const std::string& name) {
    return std::find(changes.remove.begin(), changes.remove.end(), name) != changes.remove.end();
  };
  // Holds pointers into changes to avoid copying contents at this stage; the data is copied when
  // it is handed to the writer.
  std::map<std::string, const std::string*, std::less<>> replacements;
  for (const auto& [name, data] : changes.replace) replacements[name] = &data;
  std::vector<const std::pair<std::string, std::string>*> appended;
  for (const auto& item : changes.add) {
    // Adding a name that exists replaces that entry in place, overriding an item in
    // changes.replace. If the name is also removed, the old entry is dropped and the new one goes
    // to the end. Without this split the writer would reject the name as a duplicate.
    if (source.contains(item.first) && !removed(item.first)) {
      replacements[item.first] = &item.second;
    } else {
      appended.push_back(&item);
    }
  }
  for (const auto& entry : source.entries()) {
    if (removed(entry.name)) continue;
    auto it = replacements.find(entry.name);
    if (it != replacements.end()) {
      writer.add_with_info(entry, *it->second);
    } else {
      writer.copy_raw(source, entry);
    }
  }
  for (const auto* item : appended) writer.add(item->first, item->second);
}

}  // namespace

void rewrite_package(const ZipReader& source, const std::filesystem::path& output, const PackageChanges& changes) {
  std::error_code ec;
  // Raw copies are read from the source while the output is being written, so the two must not be
  // the same file. equivalent compares the files themselves and also recognises links. A source
  // without a path has nothing to compare.
  if (!source.path().empty() && std::filesystem::exists(output, ec) &&
      std::filesystem::equivalent(source.path(), output, ec)) {
    throw errors::ValueError("The output would overwrite the source package: " + output.string());
  }
  ZipWriter writer;
  fill_writer(writer, source, changes);
  writer.commit(output);
}

// No overwrite check is needed, because the result is built in memory and the source file is only
// read.
std::string rewrite_package_to_bytes(const ZipReader& source, const PackageChanges& changes) {
  ZipWriter writer;
  fill_writer(writer, source, changes);
  return writer.commit_to_bytes();
}

}  // namespace tessaly::zip_archive
