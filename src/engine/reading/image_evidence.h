#pragma once
// The picture evidence the package scanner finds: a media entry and the XML part whose picture
// uses it. Check results carry these records as they are (models::ImageEvidence).
#include <string>

namespace tessaly::word_utils {

struct ImageEvidence {
  std::string package_part{};  // under word/media/
  std::string source_part{};   // e.g. "word/document.xml"
  bool operator==(const ImageEvidence&) const = default;
};

}  // namespace tessaly::word_utils
