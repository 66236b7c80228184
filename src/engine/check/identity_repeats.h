#pragma once
// The names a document has already given away, searched in every text of it: once a label, a
// form cell or a legal suffix has told who wrote it, every later mention of that unit or person
// is one too, in whatever short form the document uses. Plain text in, no state; offsets in code
// points, end exclusive.
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaly::identity_repeats {

enum class NameKind { person, unit };

// One form under which a found name may stand again.
struct SearchForm {
  std::u32string text;
  std::string repeats;  // the found name it stands for
  NameKind kind = NameKind::person;
  // Characters may stand apart ("胡  国  斌"): blanks between them are passed over.
  bool spaced = false;
  // A short form that could be part of a longer word: no ordinary word may run over its edges.
  bool guard_edges = false;
};

// The forms of a unit found with high confidence: its name, and its short forms: the legal
// suffix dropped (有限公司, 股份有限公司, 集团有限公司), the region dropped or moved behind the brand
// ("<品牌><省>公司", "<省><品牌>", "<品牌>集团公司"), the brand with its first trade words, and the
// brand alone when it is no ordinary word.
std::vector<SearchForm> unit_forms(std::string_view name);

// The forms of a person found with high confidence: the name with or without blanks between its
// characters. None for a name that is an ordinary word as well.
std::vector<SearchForm> person_forms(std::string_view name);

// The forms surname + title ("王工", "李经理") of the found persons, each title once per surname;
// a form that more than one found person shares names them all.
std::vector<SearchForm> titled_forms(const std::vector<std::string>& persons);

struct Repeat {
  long long start = 0;
  long long end = 0;
  std::string value;  // the text found, blanks removed
  const SearchForm* form = nullptr;
};

// The forms by their first character, built once for the texts of a document.
class FormIndex {
 public:
  explicit FormIndex(const std::vector<SearchForm>& forms);
  bool empty() const noexcept { return by_first_.empty(); }
  // Every occurrence of the forms in the text, the longest first where they overlap, none
  // overlapping another; in text order.
  std::vector<Repeat> find(std::string_view text) const;

 private:
  std::unordered_map<char32_t, std::vector<const SearchForm*>> by_first_;
};

// FormIndex(forms).find(text).
std::vector<Repeat> find_repeats(std::string_view text, const std::vector<SearchForm>& forms);

// The other names of the lists that names found in the text stand in ("其中甲、乙、丙、丁负责…",
// items separated by "、" within a clause): once at least one item is a found name and most
// items read as names, every item of two or three ideographs with a known surname that is no
// word is a name too, the last one up to the word behind it. `found` are the spans of the names
// found in the text; the spans returned are the others.
std::vector<std::pair<long long, long long>> list_mates(std::string_view text,
                                                        const std::vector<std::pair<long long, long long>>& found);

}  // namespace tessaly::identity_repeats
