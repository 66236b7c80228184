// Anonymity phases: sensitive words, identity candidates, scan warnings, place names and project names.
//
// Until their checks land, these phases append no result.
#include "engine/check/word_checker.h"

namespace tessaly::word_checker {

void DuroZozWordChecker::check_sensitive_words() {}

void DuroZozWordChecker::check_identity_candidates() {}

void DuroZozWordChecker::check_readable_text_scan_warnings() {}

void DuroZozWordChecker::check_locations() {}

void DuroZozWordChecker::check_project_residuals() {}

}  // namespace tessaly::word_checker
