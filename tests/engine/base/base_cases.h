#pragma once
#include "engine/base/json.h"
#include "support/docx_builder.h"

namespace tessaly::testing {
// Expected values produced once by data/generate_base_cases.py.
inline const json::Value& base_cases() {
  static const json::Value cases = json::loads(read_file(source_dir() / "tests/engine/base/data/base_cases.json"));
  return cases;
}
}  // namespace tessaly::testing
