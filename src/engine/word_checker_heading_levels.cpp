// List-numbering facts of the body paragraphs, read once when the engine is built.
//
// Until the numbering reader lands, no paragraph has list-numbering facts.
#include "engine/word_checker.h"

namespace tessaly::word_checker {

AutoNumberInfo auto_number_info_by_paragraph(const std::string& /*docx_path*/, const docx::Document& /*doc*/) {
  return {};
}

}  // namespace tessaly::word_checker
