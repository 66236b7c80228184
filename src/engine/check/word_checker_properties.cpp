// Phases of document properties, special symbols, hyperlinks and hidden content.
//
// Until their checks land, these phases append no result.
#include "engine/check/word_checker.h"

namespace tessaly::word_checker {

void DuroZozWordChecker::check_doc_properties() {}

void DuroZozWordChecker::check_special_symbols() {}

void DuroZozWordChecker::check_hyperlinks() {}

void DuroZozWordChecker::check_hidden_content() {}

}  // namespace tessaly::word_checker
