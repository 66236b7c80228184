#include "engine/check/person_name_model.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <mutex>
#include <numeric>
#include <sstream>
#include <unordered_set>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/check/place_name_database.h"

namespace tessaly::person_name_model {

namespace {

// A surname of at least this many names, which make at least this share (per cent) of the words
// beginning with it, and no frequent function word (和, 于, 向) is a common one.
constexpr int COMMON_SURNAME = 30;
constexpr int COMMON_SURNAME_SHARE = 25;
// A given-name character that at least this many names hold is a common one; below LIKELY_GIVEN
// it is one that names hardly hold (的, 是).
constexpr int COMMON_GIVEN = 10;
constexpr int LIKELY_GIVEN = 2;
// An ordinary word this frequent is a word first.
constexpr long long FREQUENT_WORD = 5000;
// A verb, adverb or function word this frequent (承诺, 许多, 提前) begins no common name, nor
// makes its given part.
constexpr long long FREQUENT_NON_NOUN = 1000;

bool all_ideographs(std::u32string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char32_t c) { return text::is_cjk_ideograph(c); });
}

std::u32string without_spaces(std::u32string_view text) {
  std::u32string out;
  for (char32_t c : text)
    if (!text::is_space(c)) out += c;
  return out;
}

}  // namespace

PersonNameModel PersonNameModel::parse(std::string_view text) {
  PersonNameModel model;
  struct Word {
    std::string text;
    std::uint32_t frequency;
    bool name_tagged;
    bool noun;
  };
  std::vector<Word> words;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const auto first = line.find('\t');
    const auto second = first == std::string_view::npos ? first : line.find('\t', first + 1);
    if (first != 1 || second == std::string_view::npos) continue;
    const std::string_view key = line.substr(first + 1, second - first - 1);
    auto number = [](std::string_view digits) {
      long long value = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') break;
        value = std::min<long long>(value * 10 + (c - '0'), 0x7fffffff);
      }
      return value;
    };
    const std::string_view rest = line.substr(second + 1);
    const long long count = number(rest);
    const auto third = rest.find('\t');
    const long long share = third == std::string_view::npos ? 100 : number(rest.substr(third + 1));
    const std::u32string wide = text::to_u32(key);
    switch (line[0]) {
      case 'S':
        if (wide.size() == 1) {
          model.surnames_[wide[0]] = static_cast<int>(count);
          model.surname_shares_[wide[0]] = static_cast<int>(share);
        }
        break;
      case 'F':
        if (wide.size() == 1) model.function_words_.insert(wide[0]);
        break;
      case 'C':
        if (wide.size() == 2) model.compound_surnames_[wide] = static_cast<int>(count);
        break;
      case 'G':
        if (wide.size() == 1) model.given_[wide[0]] = static_cast<int>(count);
        break;
      case 'W':
      case 'N':
        words.push_back({std::string(key), static_cast<std::uint32_t>(count), line[0] == 'N',
                         third != std::string_view::npos && rest.substr(third + 1) == "n"});
        break;
      default:
        break;
    }
  }
  std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.text < b.text; });
  model.word_offsets_.reserve(words.size() + 1);
  model.word_frequencies_.reserve(words.size());
  for (const auto& word : words) {
    model.word_offsets_.push_back(static_cast<std::uint32_t>(model.word_text_.size()));
    model.word_text_ += word.text;
    model.word_frequencies_.push_back(word.frequency);
    model.word_is_name_.push_back(word.name_tagged);
    model.word_is_noun_.push_back(word.noun);
  }
  model.word_offsets_.push_back(static_cast<std::uint32_t>(model.word_text_.size()));
  return model;
}

long long PersonNameModel::word_frequency(std::u32string_view word) const {
  const std::size_t at = word_index(word);
  return at < word_frequencies_.size() ? word_frequencies_[at] : 0;
}

bool PersonNameModel::is_noun(std::u32string_view word) const {
  const std::size_t at = word_index(word);
  return at < word_is_noun_.size() && word_is_noun_[at];
}

bool PersonNameModel::is_word_also_name(std::u32string_view word) const {
  const std::size_t at = word_index(word);
  return at < word_is_name_.size() && word_is_name_[at];
}

bool PersonNameModel::is_frequent_non_noun(std::u32string_view word) const {
  const std::size_t i = word_index(word);
  return i < word_frequencies_.size() && !word_is_name_[i] && !word_is_noun_[i] && word_frequencies_[i] >= FREQUENT_NON_NOUN;
}

std::size_t PersonNameModel::word_index(std::u32string_view word) const {
  const std::string key = text::from_u32(word);
  const std::size_t count = word_frequencies_.size();
  auto text_of = [&](std::size_t i) {
    return std::string_view(word_text_).substr(word_offsets_[i], word_offsets_[i + 1] - word_offsets_[i]);
  };
  std::size_t low = 0, high = count;
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (text_of(mid) < key) low = mid + 1;
    else high = mid;
  }
  return low < count && text_of(low) == key ? low : count;
}

std::size_t PersonNameModel::surname_length(std::u32string_view name) const {
  if (name.size() >= 3 && compound_surnames_.count(std::u32string(name.substr(0, 2)))) return 2;
  if (!name.empty() && surnames_.count(name[0])) return 1;
  return 0;
}

int PersonNameModel::surname_count(std::u32string_view surname) const {
  if (surname.size() == 1) {
    const auto it = surnames_.find(surname[0]);
    return it == surnames_.end() ? 0 : it->second;
  }
  const auto it = compound_surnames_.find(std::u32string(surname));
  return it == compound_surnames_.end() ? 0 : it->second;
}

bool PersonNameModel::is_common_surname(char32_t surname) const {
  const auto count = surnames_.find(surname);
  const auto share = surname_shares_.find(surname);
  return count != surnames_.end() && count->second >= COMMON_SURNAME && share != surname_shares_.end() &&
         share->second >= COMMON_SURNAME_SHARE && !function_words_.count(surname);
}

int PersonNameModel::given_count(char32_t character) const {
  const auto it = given_.find(character);
  return it == given_.end() ? 0 : it->second;
}

NameVerdict PersonNameModel::judge(std::string_view name) const { return judge(text::to_u32(name)); }

NameVerdict PersonNameModel::judge(std::u32string_view raw) const {
  const std::u32string name = without_spaces(raw);
  if (name.size() < 2 || name.size() > 4 || !all_ideographs(name)) return NameVerdict::unknown;
  // A frequent word that is also a name (李强) reads as a name only where a form says so.
  const std::size_t word = word_index(name);
  const bool also_name = word < word_frequencies_.size() && word_is_name_[word];
  if (word < word_frequencies_.size() && !also_name) return NameVerdict::word;
  const std::size_t surname = surname_length(name);
  if (surname == 0) return NameVerdict::unknown;
  const std::u32string_view given = std::u32string_view(name).substr(surname);
  if (given.empty() || given.size() > 3 || (given.size() == 3 && surname == 2)) return NameVerdict::unknown;
  int weakest = std::numeric_limits<int>::max();
  for (char32_t c : given) weakest = std::min(weakest, given_count(c));
  if (weakest < LIKELY_GIVEN) return NameVerdict::unknown;
  // A four-character name behind a single surname holds no ordinary word ("高层正职").
  if (name.size() == 4 && surname == 1 &&
      (word_frequency(name.substr(1, 2)) > 0 || word_frequency(name.substr(2, 2)) > 0))
    return NameVerdict::unknown;
  const bool common_surname = surname == 2 || is_common_surname(name[0]);
  // A given name that is a frequent word (建设, 胜利) needs a form to be read as a name.
  const bool word_given = given.size() == 2 && word_frequency(given) >= FREQUENT_WORD;
  // Nor does a title word whose first two characters are a frequent word that is no noun and no
  // name (承诺书, 申请表); nouns stay names (王国华, 高山峰).
  const bool word_head = name.size() == 3 && surname == 1 && is_frequent_non_noun(name.substr(0, 2));
  return common_surname && weakest >= COMMON_GIVEN && given.size() <= 2 && !also_name && !word_given && !word_head
             ? NameVerdict::strong
                                                                                        : NameVerdict::likely;
}

const PersonNameModel& installed_model() {
  static std::once_flag once;
  static std::unique_ptr<PersonNameModel> model;
  static std::string failure;
  std::call_once(once, [] {
    const std::filesystem::path path =
        place_name_database::DATA_PATH.get().parent_path() / std::string(MODEL_FILE_NAME);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    if (in) content << in.rdbuf();
    auto parsed = std::make_unique<PersonNameModel>(PersonNameModel::parse(content.str()));
    if (parsed->empty()) failure = "无法读取人名模型：" + path.string();
    else model = std::move(parsed);
  });
  if (!model) throw errors::ValueError(failure);
  return *model;
}

}  // namespace tessaly::person_name_model
