// The whole check of a package, every check on, page location off. The page-layout phases run
// their algorithms over the scripted layout backend (paging by explicit breaks), so no office is
// started. The checker may refuse the package at construction (the gate's message, a main
// document that does not open); once it is built, check() contains the failure of each phase and
// must return.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "engine/base/errors.h"
#include "engine/check/word_checker.h"
#include "engine/layout/scripted_backend.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly;
  static layout::ScriptedBackend backend;
  const auto& rules = fuzz::every_check_on();
  const auto& path = fuzz::write_input(data, size);
  if (!fuzz::accepted_by_gate(path)) return 0;

  const page_locator::LocatorOptions locator{.backend = &backend, .probe_folder = path.parent_path()};
  auto shared = std::make_shared<page_locator::SharedPageLayout>(path.string(), locator);
  word_checker::CheckerOptions options;
  options.page_map_builder = [shared](const std::string&, const word_checker::PageLocationTargets* targets) {
    return shared->page_map(targets);
  };
  options.page_layout_inspector = [shared](const std::string&) {
    return page_layout_inspector::inspect_word_page_layout(*shared);
  };
  std::unique_ptr<word_checker::DuroZozWordChecker> checker;
  try {
    checker = std::make_unique<word_checker::DuroZozWordChecker>(path.string(), rules, std::move(options));
  } catch (const errors::Error&) {
    return 0;
  }
  (void)checker->check();
  return 0;
}
