// The list-numbering facts of every body paragraph (numbering part, level overrides, label
// rendering) of a document that opens.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "engine/check/word_checker.h"
#include "engine/docx/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly;
  const auto& path = fuzz::write_input(data, size);
  const auto doc = fuzz::open_accepted(path);
  if (!doc) return 0;
  (void)word_checker::auto_number_info_by_paragraph(path.string(), *doc);
  return 0;
}
