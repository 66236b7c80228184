#pragma once
// Whether project wording ("…工程", "…项目", "…标段") names a project of its own: the words before
// the suffix must name it (a place, a unit, a code or a name of the project's kind), not say what
// is done with some project ("负责项目", "完成项目", "软件工程", "审核项目"). Plain text in.
#include <optional>
#include <string_view>

namespace tessaly::project_names {

// The offset (code points) in `match` at which the project's name starts, or nothing when the
// match names no project. `match` is a run of text that ends with 工程, 项目 or 标段 (and an optional
// section designation). The name starts behind the last joining word, mark or verb of the run,
// at the first place or unit it names; it is kept when it is at least four characters long, does
// not begin with 本, 该, 此, 各, 其, 这, 那 or 上述, and names a place or a unit, ends with a code
// (letters or digits), or is at least six characters long and ends with a word of a project's kind
// (建设, 改造, 大楼, 道路, 一期, ...).
std::optional<std::size_t> named_project_start(std::u32string_view match);

}  // namespace tessaly::project_names
