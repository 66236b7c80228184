// The readable-text scan of a package the gate accepts, without and with an open object model.
// The scan never throws for content: every damaged part becomes a warning.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "engine/docx/document.h"
#include "engine/reading/docx_text_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly;
  const auto& path = fuzz::write_input(data, size);
  if (!fuzz::accepted_by_gate(path)) return 0;
  (void)docx_text_scanner::collect_readable_texts(path);
  if (const auto doc = fuzz::open_accepted(path)) (void)docx_text_scanner::collect_readable_texts(path, doc.get());
  return 0;
}
