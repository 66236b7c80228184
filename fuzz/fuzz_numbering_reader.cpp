// The list-numbering facts of every body paragraph (numbering part, level overrides, label
// rendering) of a document that opens.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "engine/base/errors.h"
#include "engine/check/word_checker.h"
#include "engine/docx/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly;
  const auto& path = fuzz::write_input(data, size);
  if (!fuzz::accepted_by_gate(path)) return 0;
  std::unique_ptr<docx::Document> doc;
  try {
    doc = docx::Document::open(path);
  } catch (const errors::Error&) {
    return 0;
  }
  (void)word_checker::auto_number_info_by_paragraph(path.string(), *doc);
  return 0;
}
