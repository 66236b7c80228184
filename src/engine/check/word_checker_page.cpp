// Phases of page setup, the final page layout, headers, footers and page numbers.
//
// Until their checks land, these phases append no result.
#include "engine/check/word_checker.h"

namespace tessaly::word_checker {

void DuroZozWordChecker::check_page_setup() {}

void DuroZozWordChecker::check_page_layout() {}

void DuroZozWordChecker::check_headers_footers_page_numbers() {}

}  // namespace tessaly::word_checker
