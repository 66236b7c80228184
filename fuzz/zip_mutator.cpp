// A libFuzzer mutator for .docx inputs. Byte mutations of a zip archive mostly break its deflate
// streams and CRCs, so they rarely reach the XML readers. Three times in four this mutator opens
// the archive, mutates the bytes of one XML or relationship part and writes the archive again
// (the other entries copied unchanged); otherwise, or when the input is no readable archive, it
// mutates the raw bytes as usual.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/base/zip_archive.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  using namespace tessaly;
  std::minstd_rand random(seed);
  if (random() % 4 == 0) return LLVMFuzzerMutate(data, size, max_size);
  try {
    auto reader = zip_archive::ZipReader::from_bytes(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<std::size_t> parts;
    for (std::size_t i = 0; i < reader.entries().size(); ++i) {
      const auto& name = reader.entries()[i].name;
      if (name.ends_with(".xml") || name.ends_with(".rels")) parts.push_back(i);
    }
    if (parts.empty()) return LLVMFuzzerMutate(data, size, max_size);
    const std::size_t chosen = parts[random() % parts.size()];
    std::string part = reader.read(reader.entries()[chosen]);
    const std::size_t old_size = part.size();
    part.resize(old_size + old_size / 8 + 64);
    part.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(part.data()), old_size, part.size()));

    zip_archive::ZipWriter writer;
    for (std::size_t i = 0; i < reader.entries().size(); ++i) {
      if (i == chosen)
        writer.add_with_info(reader.entries()[i], std::move(part));
      else
        writer.copy_raw(reader, reader.entries()[i]);
    }
    const std::string bytes = writer.commit_to_bytes();
    if (bytes.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, bytes.data(), bytes.size());
    return bytes.size();
  } catch (const std::exception&) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
}
