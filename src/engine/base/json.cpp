/*
 * Writes JSON values as text, parses text into values, and offers Python-like truth and display
 * forms. dumps hands a value to a Writer, which walks it recursively and appends to a single
 * string, leaving strings and floats to helpers of their own. loads and accept measure the bracket
 * nesting first, so text that is too deep is turned away before the parser sees it.
 * to_display_text words the simple types itself and falls back on dumps for the others.
 */
#include "engine/base/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/json_depth.h"
#include "engine/base/numbers.h"
#include "engine/base/text.h"

namespace tessaly::json {

namespace {

void write_hex4(std::string& out, unsigned v) {
  // Backslash, u, four digits and the terminator take 7 bytes; the mask is what holds the number
  // to four digits.
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xFFFF);
  out += buf;
}

void write_string(std::string& out, const std::string& s, bool ensure_ascii) {
  out += '"';
  std::size_t pos = 0;
  while (pos < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      ++pos;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          // JSON forbids raw control characters below 0x20. DEL is allowed, so it is escaped only
          // when ensure_ascii asks for it.
          if (c < 0x20 || (c == 0x7F && ensure_ascii))
            write_hex4(out, c);
          else
            out += static_cast<char>(c);
      }
      continue;
    }
    std::size_t before = pos;
    char32_t cp = text::decode_next(s, pos);
    if (!ensure_ascii) {
      // Source bytes are copied as they stand unless decoding gave REPLACEMENT for something other
      // than its own encoding, EF BF BD; then the replacement is written in place of those bytes.
      if (cp == text::REPLACEMENT && !(pos - before == 3 && s.compare(before, 3, "\xEF\xBF\xBD") == 0))
        text::append_utf8(out, cp);
      else
        out.append(s, before, pos - before);
    } else if (cp >= 0x10000) {
      // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give
      // D83D and whose lower ten give DE00.
      char32_t v = cp - 0x10000;
      write_hex4(out, 0xD800 + static_cast<unsigned>(v >> 10));
      write_hex4(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    } else {
      write_hex4(out, static_cast<unsigned>(cp));
    }
  }
  out += '"';
}

// NaN and the infinities are spelled as Python spells them. They lie outside the JSON grammar, so
// loads does not take them back.
void write_float(std::string& out, double v) {
  if (std::isnan(v))
    out += "NaN";
  else if (std::isinf(v))
    out += v < 0 ? "-Infinity" : "Infinity";
  else
    out += numbers::repr(v);
}

struct Writer {
  const WriteOptions& options;
  std::string out;

  void newline(int level) {
    // The indent is the total for the level: 2 spaces at level 3 write 6, and an indent of 0
    // writes bare line breaks.
    out += '\n';
    out.append(static_cast<std::size_t>(options.indent * level), ' ');
  }

  // When pretty printing, a line break follows each comma, so a space there would only trail.
  const char* item_sep() const { return options.indent >= 0 ? "," : (options.compact ? "," : ", "); }
  const char* key_sep() const { return options.compact ? ":" : ": "; }

  void write(const Value& v, int level) {
    switch (v.type()) {
      case Value::value_t::null: out += "null"; break;
      case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
      case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
      case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
      case Value::value_t::number_float: write_float(out, v.get<double>()); break;
      case Value::value_t::string: write_string(out, v.get_ref<const std::string&>(), options.ensure_ascii); break;
      case Value::value_t::array: {
        // Handled apart so that an empty array stays "[]" on one line even when pretty printing.
        if (v.empty()) {
          out += "[]";
          break;
        }
        out += '[';
        bool first = true;
        for (const auto& item : v) {
          if (!first) out += item_sep();
          first = false;
          if (options.indent >= 0) newline(level + 1);
          write(item, level + 1);
        }
        if (options.indent >= 0) newline(level);
        out += ']';
        break;
      }
      case Value::value_t::object: {
        if (v.empty()) {
          out += "{}";
          break;
        }
        // Collects pointers into the object, which stays unchanged during the walk; sorting then
        // rearranges indices alone, with no keys or values copied.
        std::vector<const std::string*> keys;
        std::vector<const Value*> values;
        for (auto it = v.begin(); it != v.end(); ++it) {
          keys.push_back(&it.key());
          values.push_back(&it.value());
        }
        std::vector<std::size_t> order(keys.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // std::string compares bytes as unsigned, and for valid UTF-8 that order equals code point
        // order.
        if (options.sort_keys)
          std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return *keys[a] < *keys[b]; });
        out += '{';
        bool first = true;
        for (std::size_t i : order) {
          if (!first) out += item_sep();
          first = false;
          if (options.indent >= 0) newline(level + 1);
          write_string(out, *keys[i], options.ensure_ascii);
          out += key_sep();
          write(*values[i], level + 1);
        }
        if (options.indent >= 0) newline(level);
        out += '}';
        break;
      }
      // Binary and discarded values have no JSON form; null keeps the surrounding text well
      // formed.
      case Value::value_t::binary: out += "null"; break;
      case Value::value_t::discarded: out += "null"; break;
    }
  }
};

// The deepest nesting of arrays and objects in `text`, counted outside strings; stops counting
// once past `limit`. Brackets that do not match are left to the parser.
int nesting_depth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Steps over the escaped character, so an escaped quote does not end the string and expose
      // brackets inside it to the count.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closing bracket at depth 0 is ignored; a negative depth would make later nesting look
      // shallower than it is.
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::string dumps(const Value& value, const WriteOptions& options) {
  Writer w{options, {}};
  w.write(value, 0);
  // The move is needed because a member of a local object is not moved implicitly on return.
  return std::move(w.out);
}

Value loads(std::string_view text) {
  // Besides sparing the parser, this limits how deep Writer::write recurses on a freshly loaded
  // value.
  if (nesting_depth(text, MAX_DEPTH) > MAX_DEPTH) throw errors::ValueError(std::string(TOO_DEEP_MESSAGE));
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // Translated so that callers meet the same error type for bad text as for text nested too
    // deeply.
    throw errors::ValueError(e.what());
  }
}

bool accept(std::string_view text) {
  return nesting_depth(text, MAX_DEPTH) <= MAX_DEPTH && Value::accept(text.begin(), text.end());
}

bool truthy(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: return false;
    case Value::value_t::boolean: return value.get<bool>();
    case Value::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case Value::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    // As in Python, -0.0 counts as false and NaN as true, since NaN differs from every number.
    case Value::value_t::number_float: return value.get<double>() != 0.0;
    case Value::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Value::value_t::array:
    case Value::value_t::object: return !value.empty();
    case Value::value_t::binary: return !value.get_binary().empty();
    case Value::value_t::discarded: return false;
  }
  return false;
}

std::string to_display_text(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: return "None";
    case Value::value_t::boolean: return value.get<bool>() ? "True" : "False";
    case Value::value_t::string: return value.get<std::string>();
    case Value::value_t::number_float: {
      double v = value.get<double>();
      // Python's str() uses lower case here, unlike the "NaN" that dumps writes.
      if (std::isnan(v)) return "nan";
      return numbers::repr(v);
    }
    // Inside an array or object the JSON spelling applies: a null on its own reads "None", but
    // [null] stays "[null]".
    default: return dumps(value);
  }
}

}  // namespace tessaly::json
