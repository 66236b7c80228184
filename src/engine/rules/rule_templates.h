#pragma once
// Migration of rule sets written by earlier versions into the current complete form.
#include "engine/base/json.h"

namespace tessaly::rule_templates {

// A complete rule set in canonical order built from a raw (possibly older) set: known keys
// replace the defaults, everything else is dropped, legacy heading samples and bold values are
// rewritten and settings that older sets lacked are derived from the ones they had. Not yet
// validated; a value that is not a mapping gives a copy of DEFAULT_RULES. Never throws.
json::Value normalize_rules(const json::Value& raw);

}  // namespace tessaly::rule_templates
