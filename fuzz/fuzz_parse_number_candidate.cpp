// The number recogniser over arbitrary text. The input holds up to three fields separated by
// 0x00: the paragraph text, the user's sample and the automatic label. Bytes that are not UTF-8
// decode as U+FFFD, so any input is a text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/check/numbering_depth_checker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view fields[3];
  for (auto& field : fields) {
    const auto end = rest.find('\0');
    field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  (void)numbering_depth_checker::parse_number_candidate(fields[0]);
  (void)numbering_depth_checker::parse_number_candidate(fields[0], fields[1], fields[2]);
  return 0;
}
