// Phases of heading formats and numbering continuity.
//
// Until their checks land, these phases append no result.
#include "engine/check/word_checker.h"

namespace tessaly::word_checker {

void DuroZozWordChecker::check_headings() {}

void DuroZozWordChecker::check_numbering_continuity() {}

}  // namespace tessaly::word_checker
