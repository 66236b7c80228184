#pragma once
// Rule sets shared by the tests and the benchmarks.
#include "engine/base/json.h"

namespace tessaly::testing {

// The default rule set with every switch on, completed so that the rule-set gate accepts it: the
// checks that compare against a white list or a value get sample ones.
json::Value all_checks_on_rules();

}  // namespace tessaly::testing
