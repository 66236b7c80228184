#pragma once
// How a test prints an identity candidate's fields when an expectation fails (found by
// argument-dependent lookup).
#include <ostream>

#include "engine/check/anonymity_candidates.h"

namespace tessaly::anonymity_candidates {

inline void PrintTo(const Candidate::Fields& f, std::ostream* os) {
  *os << f.kind << "|" << f.value << "|" << f.confidence << "|" << f.start << "-" << f.end;
}

}  // namespace tessaly::anonymity_candidates
