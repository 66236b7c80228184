// The input gate over arbitrary bytes: it reads only the file entry and the zip central
// directory and must never throw, whatever the bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "engine/reading/word_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& path = tessaly::fuzz::write_input(data, size);
  (void)tessaly::word_utils::validate_docx_file(path);
  return 0;
}
