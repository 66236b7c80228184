// Opening the object model of a package the gate accepts, then walking all of it. Opening may
// refuse the package with the engine's typed errors (no main document, XML that does not parse);
// anything else escaping, or a sanitizer report, is a fault.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "engine/docx/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly;
  const auto& path = fuzz::write_input(data, size);
  const auto doc = fuzz::open_accepted(path);
  if (!doc) return 0;
  fuzz::walk_document(*doc);
  return 0;
}
