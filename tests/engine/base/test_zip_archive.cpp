/*
 * Exercises ZIP reading and writing on archives built in memory, in temporary folders and from the
 * corpus. build() writes fixtures through libzip, lie_about_sizes() and replace_all() falsify
 * their bytes, and compressed_data() fetches the stored streams through libzip again, so raw
 * copies are judged without ZipReader. The reader tests cover listing, caps on inflated bytes and
 * damaged data; the writer tests cover copied, replaced, removed and added entries. A ZipReader
 * carries its byte total and its refusals from one read to the next, so the order of reads within
 * a test matters.
 */
#include "engine/base/zip_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <functional>
#include <map>

#include "support/docx_builder.h"

namespace tessaly {
namespace {

using namespace zip_archive;
using testing::TempDir;

constexpr std::uint64_t MiB = 1048576;

// One entry of a fixture archive written directly with libzip, with full control of its record.
struct Spec {
  // The defaults let a fixture give just a name and data. Attributes keep the Unix mode in their
  // upper 16 bits: 0100644, a regular file with rw-r--r--, is 0x81A4 and becomes 0x81A40000.
  Spec(std::string name_, std::string data_, std::int32_t method_ = ZIP_CM_DEFLATE, std::uint32_t level_ = 0,
       std::time_t mtime_ = 1600000000, std::uint8_t opsys_ = ZIP_OPSYS_UNIX, std::uint32_t attributes_ = 0100644u << 16,
       std::string comment_ = "")
      : name(std::move(name_)), data(std::move(data_)), method(method_), level(level_), mtime(mtime_), opsys(opsys_),
        attributes(attributes_), comment(std::move(comment_)) {}
  std::string name;
  std::string data;
  std::int32_t method;
  std::uint32_t level;  // 0: libzip's default
  // ZIP's basic time field counts in steps of two seconds. The fixtures use even values, so a time
  // read back can be compared exactly; an odd one could come back changed.
  std::time_t mtime;
  // Tells how the attributes are to be read: as a Unix mode in the upper half, or as DOS flags in
  // the low byte such as 0x10 for a directory.
  std::uint8_t opsys;
  std::uint32_t attributes;
  std::string comment;
};

// Builds the archive in a growable libzip buffer and returns its bytes. Entry names must not be
// empty, as back() is called on them. The entry data is not copied: libzip reads it from specs
// during zip_close(), so specs has to live until then.
std::string build(const std::vector<Spec>& specs, const std::string& archive_comment = "") {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  // zip_close() drops the archive's reference to the buffer. This extra one keeps the buffer alive
  // for reading the result, and zip_source_free() at the end releases it.
  zip_source_keep(buffer);
  for (const auto& s : specs) {
    zip_source_t* src = zip_source_buffer(za, s.data.data(), s.data.size(), 0);
    // A name ending in a slash makes a directory entry. The slash is cut off here because
    // zip_dir_add() puts one on itself.
    zip_int64_t i = s.name.back() == '/' ? zip_dir_add(za, s.name.substr(0, s.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8)
                                         : zip_file_add(za, s.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    // zip_file_add() takes over the source when it succeeds, but zip_dir_add() never receives it,
    // so it has to be freed here.
    if (s.name.back() == '/') zip_source_free(src);
    EXPECT_GE(i, 0) << s.name;
    auto at = static_cast<zip_uint64_t>(i);
    zip_set_file_compression(za, at, s.method, s.level);
    zip_file_set_mtime(za, at, s.mtime, 0);
    zip_file_set_external_attributes(za, at, 0, s.opsys, s.attributes);
    if (!s.comment.empty()) zip_file_set_comment(za, at, s.comment.data(), static_cast<zip_uint16_t>(s.comment.size()), 0);
  }
  if (!archive_comment.empty()) zip_set_archive_comment(za, archive_comment.data(), static_cast<zip_uint16_t>(archive_comment.size()));
  // Compression and writing happen here, so methods, times, attributes and comments must all be
  // set before this call. It also frees za, which must not be used afterwards.
  EXPECT_EQ(zip_close(za), 0);
  zip_stat_t st;
  zip_source_stat(buffer, &st);
  std::string out(st.size, '\0');
  zip_source_open(buffer);
  zip_source_read(buffer, out.data(), st.size);
  zip_source_close(buffer);
  zip_source_free(buffer);
  return out;
}

// Each entry's compressed bytes exactly as stored, read past any inflation.
std::map<std::string, std::string> compressed_data(const std::string& archive) {
  std::map<std::string, std::string> out;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
  EXPECT_NE(za, nullptr);
  // ASSERT macros need a function returning void, so the helper records the failure with EXPECT
  // and returns an empty map by hand.
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    // ZIP_FL_COMPRESSED hands out the stream as it is stored. Without it libzip would inflate, and
    // a recompressed entry would look the same as a copied one.
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
    std::string data(st.comp_size, '\0');
    zip_int64_t n = st.comp_size ? zip_fread(f, data.data(), st.comp_size) : 0;
    EXPECT_EQ(n, static_cast<zip_int64_t>(st.comp_size));
    zip_fclose(f);
    out[st.name] = data;
  }
  // Closes the archive without writing anything back, and frees src with it.
  zip_discard(za);
  return out;
}

// Copies the value in the host's byte order, so the result is little-endian on a little-endian
// host. Four bytes must exist from at onwards.
void set_le32(std::string& s, std::size_t at, std::uint32_t v) { std::memcpy(s.data() + at, &v, 4); }

// Rewrites the declared uncompressed size (and optionally the CRC) of every entry, in both the
// local and the central headers: a lying archive.
std::string lie_about_sizes(std::string bytes, std::uint32_t size, std::optional<std::uint32_t> crc = std::nullopt) {
  // In a local header the CRC lies at offset 14 and the uncompressed size at 22; in a central
  // header they lie at 16 and 24. The compressed size stays true and no length changes, so the
  // archive's offsets still hold. The scan goes by signature alone, so fixture data must not
  // contain one.
  for (std::size_t at = bytes.find(std::string("PK\x03\x04", 4)); at != std::string::npos;
       at = bytes.find(std::string("PK\x03\x04", 4), at + 4)) {
    set_le32(bytes, at + 22, size);
    if (crc) set_le32(bytes, at + 14, *crc);
  }
  for (std::size_t at = bytes.find(std::string("PK\x01\x02", 4)); at != std::string::npos;
       at = bytes.find(std::string("PK\x01\x02", 4), at + 4)) {
    set_le32(bytes, at + 24, size);
    if (crc) set_le32(bytes, at + 16, *crc);
  }
  return bytes;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // Goes on after the inserted text, so a replacement that contains from is not replaced again.
  // from must not be empty. In archive bytes both strings need the same length, or the recorded
  // offsets no longer fit.
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

std::string text_of(std::size_t bytes) {
  std::string out;
  // The multiplier spreads the numbers: 0, 7919, 5831 and so on, with no repeat in the first 10007
  // paragraphs. The text is the same on each run and compresses well, but not down to almost
  // nothing.
  for (std::size_t i = 0; out.size() < bytes; ++i) out += "<w:p><w:r><w:t>段落 " + std::to_string(i * 7919 % 10007) + "</w:t></w:r></w:p>";
  // Cuts to the exact length, possibly inside a tag or a Chinese character, so the result is good
  // as bytes but need not be well-formed.
  out.resize(bytes);
  return out;
}

TEST(ZipReader, ListsTheCentralDirectoryAsStored) {
  std::string bytes = build(
      {
          {"[Content_Types].xml", "<Types/>", ZIP_CM_STORE},
          {"word/", "", ZIP_CM_STORE, 0, 1500000000, ZIP_OPSYS_DOS, 0x10},
          {"word/document.xml", text_of(5000), ZIP_CM_DEFLATE, 0, 1600000002, ZIP_OPSYS_DOS, 0x20, "注释"},
          {"word/media/图片.png", std::string(300, '\x89'), ZIP_CM_STORE},
      },
      "archive comment");
  ZipReader reader = ZipReader::from_bytes(bytes);
  ASSERT_EQ(reader.names(), (std::vector<std::string>{"[Content_Types].xml", "word/", "word/document.xml", "word/media/图片.png"}));
  const auto& e = reader.entries();
  EXPECT_EQ(e[0].method, METHOD_STORE);
  // "<Types/>" has eight characters, and a stored entry takes the same space in the archive.
  EXPECT_EQ(e[0].size, 8u);
  EXPECT_EQ(e[0].compressed_size, 8u);
  EXPECT_TRUE(e[1].is_directory());
  EXPECT_EQ(e[1].opsys, ZIP_OPSYS_DOS);
  EXPECT_EQ(e[1].external_attributes, 0x10u);
  EXPECT_EQ(e[2].method, METHOD_DEFLATE);
  EXPECT_EQ(e[2].size, 5000u);
  EXPECT_LT(e[2].compressed_size, 5000u);
  EXPECT_EQ(e[2].mtime, 1600000002);
  EXPECT_EQ(e[2].comment, "注释");
  EXPECT_EQ(e[2].index, 2u);
  EXPECT_EQ(reader.archive_comment(), "archive comment");
  EXPECT_EQ(reader.read("word/document.xml"), text_of(5000));
  EXPECT_EQ(reader.read("word/media/图片.png"), std::string(300, '\x89'));
  EXPECT_EQ(reader.find("word/Document.xml"), nullptr);  // letter case counts
  EXPECT_FALSE(reader.read_if_present("missing.xml").has_value());
  EXPECT_THROW(reader.read("missing.xml"), errors::KeyError);
  // 5000 bytes of document and 300 of picture. Listing the entries and asking for missing names
  // add nothing.
  EXPECT_EQ(reader.total_read(), 5300u);

  TempDir dir;
  testing::write_file(dir / "a.docx", bytes);
  ZipReader from_file(dir / "a.docx");
  EXPECT_EQ(from_file.names(), reader.names());
  EXPECT_EQ(from_file.path(), dir / "a.docx");
}

TEST(ZipReader, RefusesWhatIsNotASoundArchive) {
  // With no archive comment, the end record is the last 22 bytes of this string; the cases below
  // cut it off and reuse it on that basis.
  std::string good = build({{"a.xml", "<a/>"}, {"b.xml", "<b/>"}});
  // In the third case the record speaks of a directory with two headers of at least 46 + 5 bytes
  // each, but only 30 bytes precede it. The last case drops the final 8 bytes of the directory and
  // keeps the record. The renamed entry works because "a.xml" is as long as "b.xml".
  struct Case {
    const char* label;
    std::string bytes;
    bool has_end_record;
  } cases[] = {
      {"empty", "", false},
      {"text", "just some text that is long enough to hold a record", false},
      {"end record without directory", std::string(30, 'x') + good.substr(good.size() - 22), false},
      {"duplicate names", replace_all(good, "b.xml", "a.xml"), true},
      {"directory cut off", good.substr(0, good.size() - 30) + good.substr(good.size() - 22), true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THROW(ZipReader::from_bytes(c.bytes), BadZipFile);
    testing::write_file(dir / "x.zip", c.bytes);
    EXPECT_THROW(ZipReader{dir / "x.zip"}, BadZipFile);
    // The quick test is weaker than opening: it accepts the duplicate names and the cut directory,
    // both of which ZipReader refuses. A true result is therefore no promise that the constructor
    // succeeds.
    EXPECT_EQ(is_zip_bytes(c.bytes), c.has_end_record);
    EXPECT_EQ(is_zipfile(dir / "x.zip"), c.has_end_record);
  }
  try {
    ZipReader reader(dir / "missing.zip");
    FAIL() << "opened a missing file";
  } catch (const ArchiveOpenError& error) {
    // A file that cannot be opened has an exception of its own, which carries the system's error
    // number, and is kept apart from a file that opens but is no archive.
    EXPECT_EQ(error.error_code(), ENOENT);
  }
  EXPECT_THROW(ZipReader{dir.path()}, ArchiveOpenError);  // a folder
}

TEST(ZipReader, InflatesNoMoreThanTheCapsWhateverTheHeadersSay) {
  // 90 MiB of zeros deflate to a few dozen KiB; the headers then claim 1000 bytes.
  std::string zeros(90 * MiB, '\0');
  // Only the declared size is false. The compressed size stays right, so the archive opens and the
  // excess shows up while inflating.
  std::string bomb = lie_about_sizes(build({{"word/document.xml", zeros}}), 1000);
  zeros.clear();
  // clear() alone keeps the 90 MiB allocated; shrink_to_fit() asks for it to be given back before
  // the reader starts inflating.
  zeros.shrink_to_fit();
  ZipReader reader = ZipReader::from_bytes(bomb);
  EXPECT_EQ(reader.entries()[0].size, 1000u);
  EXPECT_THROW(reader.read("word/document.xml"), EntryTooLarge);
  // Inflation stopped at the 80 MiB cap of an XML part.
  EXPECT_LE(reader.total_read(), 80 * MiB);

  struct Read {
    std::string name;
    std::optional<std::uint64_t> cap;  // an explicit lower cap
    bool too_large;
  };
  struct Case {
    const char* label;
    // The order is the cap for an XML entry, the cap for other entries, then the archive's total.
    // With {1000, 100000, 100000}, a.xml of 1001 bytes is refused although the second figure would
    // allow it.
    ReadLimits limits;
    std::vector<Spec> entries;
    bool lie;  // headers claim 10 bytes
    // Run in order on one reader, so earlier reads use up the total: 600 bytes pass under a total
    // of 1000, and the next 600 would make 1200. In the last case a refusal at cap 599 does not
    // stand in the way of a read at 600.
    std::vector<Read> reads;
  } cases[] = {
      {"non-XML entry with a lying header", {100, 1000, 100000}, {{"word/media/a.bin", std::string(5000, 'a')}}, true,
       {{"word/media/a.bin", {}, true}}},
      {"XML entry exactly at its cap", {1000, 10, 100000}, {{"a.xml", std::string(1000, 'a')}}, false,
       {{"a.xml", {}, false}}},
      {"XML entry one byte over its cap", {1000, 100000, 100000}, {{"a.xml", std::string(1001, 'a')}}, false,
       {{"a.xml", {}, true}}},
      {"declared size over the cap is refused before inflating", {100, 100, 100000}, {{"b.bin", std::string(101, 'b')}},
       false, {{"b.bin", {}, true}}},
      {"stored entry with a lying header", {100, 100, 100000}, {{"s.bin", std::string(4000, 's'), ZIP_CM_STORE}}, true,
       {{"s.bin", {}, true}}},
      {"the archive's total counts every read", {1000, 1000, 1000},
       {{"a.bin", std::string(600, 'a')}, {"b.bin", std::string(600, 'b')}}, false,
       {{"a.bin", {}, false}, {"b.bin", {}, true}}},
      {"an explicit cap below the default", {1000, 1000, 100000}, {{"a.bin", std::string(600, 'a')}}, false,
       {{"a.bin", 599, true}, {"a.bin", 600, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = build(c.entries);
    if (c.lie) bytes = lie_about_sizes(bytes, 10);
    ZipReader r = ZipReader::from_bytes(bytes, c.limits);
    for (const auto& read : c.reads) {
      const EntryInfo* entry = r.find(read.name);
      ASSERT_NE(entry, nullptr);
      auto run = [&] { return read.cap ? r.read(*entry, *read.cap) : r.read(*entry); };
      if (read.too_large) {
        EXPECT_THROW(run(), EntryTooLarge) << read.name;
      } else {
        std::string data;
        EXPECT_NO_THROW(data = run()) << read.name;
        // Cases with lying headers all expect a refusal, so the declared size is the true one
        // whenever this line is reached.
        EXPECT_EQ(data.size(), r.entries()[entry->index].size);
      }
    }
  }
}

TEST(ZipReader, DamagedDataIsABadZipFile) {
  std::string text = text_of(20000);
  std::string good = build({{"word/document.xml", text}, {"raw.bin", text, ZIP_CM_STORE}});
  // Finds the end of the name in the local header, since local headers come before the central
  // directory. The data follows directly if there is no extra field; the tests step a further 10
  // or 100 bytes in to land inside it.
  auto data_start = [&](const std::string& name) { return good.find(name) + name.size(); };
  // The CRC cases pass the true length, 20000, to lie_about_sizes(), so the checksum is the only
  // field that is wrong.
  struct Case {
    const char* label;
    std::string bytes;
    std::string entry;
  } cases[] = {
      {"wrong CRC on a deflated entry", lie_about_sizes(good, static_cast<std::uint32_t>(text.size()), 0x12345678u),
       "word/document.xml"},
      {"wrong CRC on a stored entry", lie_about_sizes(good, static_cast<std::uint32_t>(text.size()), 0x12345678u),
       "raw.bin"},
      {"broken deflate stream",
       [&] {
         std::string b = good;
         // Overwrites 64 bytes from the tenth onwards, leaving the beginning of the stream and
         // both headers as they were.
         for (std::size_t i = 0; i < 64; ++i) b[data_start("word/document.xml") + 10 + i] = '\xFF';
         return b;
       }(),
       "word/document.xml"},
      {"stored data changed",
       [&] {
         std::string b = good;
         // Flips a single bit. The length still agrees and there is no deflate stream to break, so
         // the CRC is what gives the change away.
         b[data_start("raw.bin") + 100] ^= 1;
         return b;
       }(),
       "raw.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Opening succeeds in each case because the directory is intact; the damage comes to light
    // when the entry is read.
    ZipReader reader = ZipReader::from_bytes(c.bytes);
    std::string first;
    try {
      reader.read(c.entry);
    } catch (const BadZipFile& error) {
      // Stays empty if the read succeeds, which the check below turns into a failure.
      first = error.what();
    }
    EXPECT_FALSE(first.empty());
    // The entry is refused again, with the same words.
    try {
      reader.read(c.entry);
      ADD_FAILURE() << "read twice";
    } catch (const BadZipFile& error) {
      EXPECT_EQ(error.what(), first);
    }
  }
}

TEST(ZipReader, AnEntryRefusedWhileInflatingIsRefusedAgainAtOnce) {
  // The central directory claims 1 KB; the data inflates to 90 MiB of zeros.
  std::string zeros(90 * MiB, '\0');
  // Both entries now claim 1024 bytes, including word/styles.xml, which really holds 11. It must
  // still read correctly further down.
  const std::string bomb = lie_about_sizes(build({{"word/document.xml", zeros}, {"word/styles.xml", "<w:styles/>"}}), 1024);
  zeros.clear();
  zeros.shrink_to_fit();
  ZipReader reader = ZipReader::from_bytes(bomb);
  std::string first;
  try {
    reader.read("word/document.xml");
  } catch (const EntryTooLarge& error) {
    first = error.what();
  }
  ASSERT_FALSE(first.empty());
  const std::uint64_t inflated = reader.total_read();
  // Bytes inflated before a refusal count towards the total. That makes the total a measure of
  // work done, and the reads below use it to show that none is repeated.
  EXPECT_GT(inflated, 70 * MiB);
  // A second reader of the same open archive: the same refusal, nothing inflated.
  const EntryInfo* entry = reader.find("word/document.xml");
  ASSERT_NE(entry, nullptr);
  for (int again = 0; again < 2; ++again) {
    try {
      reader.read(*entry);
      ADD_FAILURE() << "read again";
    } catch (const EntryTooLarge& error) {
      EXPECT_EQ(error.what(), first);
    }
  }
  EXPECT_EQ(reader.total_read(), inflated);
  // A read under a lower cap is refused by that cap; other entries read as before.
  EXPECT_THROW(reader.read(*entry, 512), EntryTooLarge);
  EXPECT_EQ(reader.read("word/styles.xml"), "<w:styles/>");
  // The memory moves with the reader.
  ZipReader moved = std::move(reader);
  // Read by name, since entry was obtained from the reader that has been moved from.
  EXPECT_THROW(moved.read("word/document.xml"), EntryTooLarge);
  // The 11 bytes are "<w:styles/>". The sum also shows that neither the read at cap 512 nor the
  // one through the moved reader inflated anything.
  EXPECT_EQ(moved.total_read(), inflated + 11);
}

TEST(ZipWriter, RewriteCopiesUnchangedEntriesRawAndKeepsEveryRecord) {
  std::string text = text_of(200000);
  // Level 1 deflate: recompressing with any other level would give other bytes.
  std::vector<Spec> specs = {
      {"[Content_Types].xml", "<Types/>", ZIP_CM_STORE, 0, 1400000000, ZIP_OPSYS_DOS, 0x20},
      {"word/document.xml", text, ZIP_CM_DEFLATE, 1, 1500000000, ZIP_OPSYS_UNIX, 0100600u << 16, "正文"},
      {"word/styles.xml", text.substr(0, 50000), ZIP_CM_DEFLATE, 1, 1500000100},
      {"word/settings.xml", "<stored/>", ZIP_CM_STORE, 0, 1500000200, ZIP_OPSYS_DOS, 0x01},
      {"word/comments.xml", "<gone/>"},
      {"word/media/", "", ZIP_CM_STORE, 0, 1500000300, ZIP_OPSYS_UNIX, 040755u << 16},
      {"word/media/image1.png", std::string(1000, '\x89'), ZIP_CM_STORE, 0, 1500000400},
  };
  std::string source_bytes = build(specs, "dropped comment");
  // If level 1 and the default level gave the same stream, the raw-copy check below would pass
  // even for a writer that recompresses.
  ASSERT_NE(compressed_data(source_bytes).at("word/document.xml"),
            compressed_data(build({{"word/document.xml", text}})).at("word/document.xml"))
      << "the fixture must tell a raw copy from a recompression";

  TempDir dir;
  testing::write_file(dir / "source.docx", source_bytes);
  ZipReader source(dir / "source.docx");
  PackageChanges changes;
  changes.replace["word/settings.xml"] = "<changed>stays stored</changed>";
  changes.replace["word/styles.xml"] = "<changed>stays deflated</changed>";
  changes.remove = {"word/comments.xml"};
  // An added name that already exists takes the old entry's place: [Content_Types].xml stays first
  // with its new content, while word/new.xml goes to the end.
  changes.add = {{"word/new.xml", "<new/>"}, {"[Content_Types].xml", "<Types changed=\"1\"/>"}};
  rewrite_package(source, dir / "out.docx", changes);

  std::string out_bytes = testing::read_file(dir / "out.docx");
  ZipReader out = ZipReader::from_bytes(out_bytes);
  ASSERT_EQ(out.names(), (std::vector<std::string>{"[Content_Types].xml", "word/document.xml", "word/styles.xml",
                                                   "word/settings.xml", "word/media/", "word/media/image1.png",
                                                   "word/new.xml"}));
  auto before = compressed_data(source_bytes);
  auto after = compressed_data(out_bytes);
  // The entries that changes does not mention. Equal compressed bytes mean that they were not
  // inflated and packed again.
  for (const char* name : {"word/document.xml", "word/media/", "word/media/image1.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(after.at(name), before.at(name));
  }
  for (const auto& entry : out.entries()) {
    SCOPED_TRACE(entry.name);
    const EntryInfo* original = source.find(entry.name);
    // Absent from the source means newly added. Such an entry has no record to inherit and is
    // deflated.
    if (!original) {
      EXPECT_EQ(entry.method, METHOD_DEFLATE);
      continue;
    }
    // Replaced entries are held to this as well: word/settings.xml stays stored and keeps its DOS
    // attributes although its content is new.
    EXPECT_EQ(entry.method, original->method);
    EXPECT_EQ(entry.mtime, original->mtime);
    EXPECT_EQ(entry.opsys, original->opsys);
    EXPECT_EQ(entry.external_attributes, original->external_attributes);
    EXPECT_EQ(entry.comment, original->comment);
  }
  EXPECT_EQ(out.read("word/settings.xml"), "<changed>stays stored</changed>");
  EXPECT_EQ(out.read("word/styles.xml"), "<changed>stays deflated</changed>");
  EXPECT_EQ(out.read("[Content_Types].xml"), "<Types changed=\"1\"/>");
  EXPECT_EQ(out.read("word/document.xml"), text);
  EXPECT_EQ(out.archive_comment(), "");
  // The source file is untouched.
  EXPECT_EQ(testing::read_file(dir / "source.docx"), source_bytes);
}

TEST(ZipWriter, RefusesToOverwriteItsSourceAndRepeatedNames) {
  TempDir dir;
  auto path = testing::DocxBuilder().write(dir / "a.docx");
  std::string original = testing::read_file(path);
  ZipReader source(path);
  EXPECT_THROW(rewrite_package(source, path, {}), errors::ValueError);
  // The same file under another spelling, so comparing the two paths as plain strings would not be
  // enough.
  EXPECT_THROW(rewrite_package(source, dir / "." / "a.docx", {}), errors::ValueError);
  // The refusal has to come before the target is opened for writing, as the source would otherwise
  // be lost already.
  EXPECT_EQ(testing::read_file(path), original);

  ZipWriter writer;
  writer.add("a.xml", "1");
  EXPECT_THROW(writer.add("a.xml", "2"), errors::ValueError);
  writer.copy_raw(source, *source.find("word/document.xml"));
  // add(), copy_raw() and add_with_info() share one set of names, so an entry copied raw blocks a
  // later one that carries content.
  EXPECT_THROW(writer.add_with_info(*source.find("word/document.xml"), "x"), errors::ValueError);
}

TEST(ZipWriter, EmptyArchivesAreStillArchives) {
  TempDir dir;
  ZipWriter writer;
  // Nothing was added, so the file holds no entries but must still have an end record. libzip
  // itself removes the file when it closes an archive without entries.
  writer.commit(dir / "empty.zip");
  EXPECT_TRUE(is_zipfile(dir / "empty.zip"));
  EXPECT_EQ(ZipReader(dir / "empty.zip").size(), 0u);

  ZipReader source = ZipReader::from_bytes(build({{"only.xml", "<a/>"}}));
  PackageChanges changes;
  changes.remove = {"only.xml"};
  // The same result by another road: the only entry is removed while copying.
  EXPECT_EQ(ZipReader::from_bytes(rewrite_package_to_bytes(source, changes)).size(), 0u);
}

TEST(ZipWriter, CopiesEveryCorpusPackageByteForByte) {
  for (const auto& path : testing::corpus_files()) {
    SCOPED_TRACE(path.string());
    std::string source_bytes = testing::read_file(path);
    try {
      ZipReader source(path);
      std::string copy = rewrite_package_to_bytes(source, {});
      ZipReader reread = ZipReader::from_bytes(copy);
      // ASSERT, because the loop below uses one index for both readers and needs equal counts. It
      // also covers entry order, which the maps compared next cannot show.
      ASSERT_EQ(reread.names(), source.names());
      EXPECT_EQ(compressed_data(copy), compressed_data(source_bytes));
      for (std::size_t i = 0; i < source.size(); ++i) {
        EXPECT_EQ(reread.entries()[i].method, source.entries()[i].method);
        EXPECT_EQ(reread.entries()[i].crc, source.entries()[i].crc);
        EXPECT_EQ(reread.entries()[i].mtime, source.entries()[i].mtime);
        EXPECT_EQ(reread.entries()[i].external_attributes, source.entries()[i].external_attributes);
      }
    } catch (const BadZipFile& error) {
      // Each corpus package must open and copy here; one that is refused counts as a failure.
      ADD_FAILURE() << error.what();
    }
  }
}

}  // namespace
}  // namespace tessaly
