#pragma once
// The depth limit of every JSON the program reads. json::loads (json.h) and json::accept refuse
// text nested deeper than MAX_DEPTH before it is parsed, so that nothing that copies, compares or
// walks a value read from a file, a database, a child process or the network can run out of stack
// or time. Every form the program stores or exchanges nests a few levels.
#include <string_view>

namespace tessaly::json {

inline constexpr int MAX_DEPTH = 128;
// The message of errors::ValueError for text nested deeper.
inline constexpr std::string_view TOO_DEEP_MESSAGE = "JSON 内容嵌套超过 128 层，已拒绝读取。";

// Whether `text` is one well-formed JSON value nested at most MAX_DEPTH deep (without building it).
bool accept(std::string_view text);

}  // namespace tessaly::json
