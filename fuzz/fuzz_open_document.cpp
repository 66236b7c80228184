// Opening the object model of a package the gate accepts, then walking all of it. Opening may
// refuse the package with the engine's typed errors (no main document, XML that does not parse);
// anything else escaping, or a sanitizer report, is a fault.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "engine/base/errors.h"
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
  fuzz::walk_document(*doc);
  return 0;
}
