#pragma once
// Regular expressions with Python 3 `re` semantics on UTF-8 text, over PCRE2 (UTF + UCP):
// \d is any Unicode decimal digit, \w and \b treat CJK ideographs as word characters, \s is
// Unicode white space including U+001C-U+001F. Offsets are code points. A compiled Regex is
// immutable and may be used from several threads at once.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::regex {

enum Flags : unsigned {
  NONE = 0,
  IGNORECASE = 1u << 0,
  MULTILINE = 1u << 1,
  DOTALL = 1u << 2,
  VERBOSE = 1u << 3,
};

class Match {
 public:
  // Text of a group; an unmatched group gives "".
  std::string group(std::size_t index = 0) const;
  std::string group(std::string_view name) const;
  bool matched(std::size_t index) const;
  // Code-point offsets of a group; -1 when the group did not take part.
  long long start(std::size_t index = 0) const;
  long long end(std::size_t index = 0) const;
  std::size_t group_count() const { return groups_.size() - 1; }  // without group 0
  // Byte offsets into the subject of group 0.
  std::size_t byte_start() const { return groups_[0].byte_start; }
  std::size_t byte_end() const { return groups_[0].byte_end; }

 private:
  friend class Regex;
  struct Group {
    bool matched = false;
    std::size_t byte_start = 0, byte_end = 0;
    long long cp_start = -1, cp_end = -1;
    std::string text;
  };
  std::vector<Group> groups_;
  std::shared_ptr<const std::vector<std::pair<std::string, std::size_t>>> names_;
};

class Regex {
 public:
  // Throws errors::ValueError for a pattern that does not compile.
  explicit Regex(std::string_view pattern, unsigned flags = NONE);
  ~Regex();
  Regex(const Regex&);
  Regex& operator=(const Regex&);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // `pos` is a code-point offset into `subject`.
  std::optional<Match> search(std::string_view subject, std::size_t pos = 0) const;
  std::optional<Match> match(std::string_view subject, std::size_t pos = 0) const;
  std::optional<Match> fullmatch(std::string_view subject) const;
  bool contains_match(std::string_view subject) const { return search(subject).has_value(); }
  std::vector<Match> finditer(std::string_view subject) const;
  // Python's findall(): whole matches without groups, group 1 with one group, else each group joined
  // is not offered; callers with several groups use finditer.
  std::vector<std::string> findall(std::string_view subject) const;
  // Replacement templates use Python's syntax: \1, \g<1>, \g<name>, \n, \t, \\.
  std::string sub(std::string_view repl, std::string_view subject, std::size_t count = 0) const;
  std::string sub(const std::function<std::string(const Match&)>& repl, std::string_view subject,
                  std::size_t count = 0) const;
  // Python's re.split: captured groups are part of the result (unmatched ones as "").
  std::vector<std::string> split(std::string_view subject, std::size_t maxsplit = 0) const;

  const std::string& pattern() const { return pattern_; }
  unsigned flags() const { return flags_; }
  std::size_t group_count() const;

 private:
  struct Impl;
  std::string pattern_;
  unsigned flags_;
  std::shared_ptr<const Impl> impl_;
  std::optional<Match> run(std::string_view subject, std::size_t byte_pos, long long cp_pos,
                           unsigned options) const;
  template <class F>
  void for_each_match(std::string_view subject, std::size_t count, F&& f) const;
};

// re.escape(): a backslash before every character that has a meaning in a pattern.
std::string escape(std::string_view text);

}  // namespace tessaly::regex
