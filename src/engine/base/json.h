#pragma once
// Ordered JSON values and the one writer for every JSON form the system stores, logs or sends.
// The writer follows Python's json.dumps: keys kept in order or sorted by code point,
// ", "/": " or ","/":" separators, non-ASCII kept or escaped as \uXXXX (surrogate pairs above
// U+FFFF), floats in their shortest round-trip text with ".0" on integral values.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tessaly::json {

using Value = nlohmann::ordered_json;

struct WriteOptions {
  bool sort_keys = false;
  bool ensure_ascii = false;
  bool compact = false;  // "," and ":" instead of ", " and ": "
  int indent = -1;       // >= 0: pretty print with this many spaces (item separator ",")
};

std::string dumps(const Value& value, const WriteOptions& options = {});
// Shorthands for the common forms.
inline std::string dumps_compact(const Value& value) { return dumps(value, {false, false, true, -1}); }

// Parses JSON text; throws errors::ValueError with the parser's message for bad text.
Value loads(std::string_view text);

// Python's truthiness of a JSON value: not null, not false, not 0, not empty.
bool truthy(const Value& value);

// The text of a JSON string, or the JSON text of anything else (Python's str() of the value
// for numbers and booleans: "True"/"False", "None").
std::string to_display_text(const Value& value);

}  // namespace tessaly::json
