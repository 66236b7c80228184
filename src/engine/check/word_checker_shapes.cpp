// The native shape format phase.
//
// Until their checks land, these phases append no result.
#include "engine/check/word_checker.h"

namespace tessaly::word_checker {

void DuroZozWordChecker::check_native_shape_format() {}

}  // namespace tessaly::word_checker
