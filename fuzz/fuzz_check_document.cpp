// The whole check of a package, every check on, page location off. The checker may refuse the
// package at construction (the gate's message, a main document that does not open); once it is
// built, check() contains the failure of each phase and must return.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "engine/base/errors.h"
#include "engine/check/word_checker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly;
  const auto& rules = fuzz::every_check_on();
  const auto& path = fuzz::write_input(data, size);
  if (!fuzz::accepted_by_gate(path)) return 0;
  std::unique_ptr<word_checker::DuroZozWordChecker> checker;
  try {
    checker = std::make_unique<word_checker::DuroZozWordChecker>(path.string(), rules);
  } catch (const errors::Error&) {
    return 0;
  }
  (void)checker->check();
  return 0;
}
