// Phases of the normal appearance and the text colour of the whole document.
//
// Until their checks land, these phases append no result.
#include "engine/check/word_checker.h"

namespace tessaly::word_checker {

void DuroZozWordChecker::check_full_document_normal_appearance() {}

void DuroZozWordChecker::check_full_document_color() {}

}  // namespace tessaly::word_checker
