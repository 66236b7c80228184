// Phases of pictures and graphic objects.
//
// Until their checks land, these phases append no result.
#include "engine/check/word_checker.h"

namespace tessaly::word_checker {

void DuroZozWordChecker::check_forbidden_objects() {}

void DuroZozWordChecker::check_picture_residual() {}

void DuroZozWordChecker::check_picture_review() {}

void DuroZozWordChecker::check_picture_format() {}

void DuroZozWordChecker::check_graphic_region() {}

}  // namespace tessaly::word_checker
