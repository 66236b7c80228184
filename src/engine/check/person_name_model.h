#pragma once
// The person-name model of the identity check: Chinese surnames (single and two-character) with the
// number of names they begin, given-name characters with the number of names that hold them, and
// ordinary words with their frequencies. The build derives it from jieba's dictionary
// (scripts/data/build_person_name_model.py) into the data folder beside the place names; it is
// read once and immutable from then on.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tessaly::person_name_model {

inline constexpr std::string_view MODEL_FILE_NAME = "person_name_model.txt";

// How well a text of ideographs reads as a person's name, weakest first.
enum class NameVerdict {
  word,     // an ordinary word (全过程, 权限, 说明): never a name
  unknown,  // no known surname, or a character no name holds
  likely,   // a known surname and given-name characters that names hold
  strong,   // a common surname and common given-name characters
};

class PersonNameModel {
 public:
  // Reads the model text (the lines of the model file). Lines it does not know are skipped.
  static PersonNameModel parse(std::string_view text);

  // The verdict on `name` (white space inside is ignored): two to four ideographs, a surname
  // (two-character ones first) and one to three given-name characters (three only behind a
  // single surname, as in a joined double surname).
  NameVerdict judge(std::u32string_view name) const;
  NameVerdict judge(std::string_view name) const;

  // The frequency of an ordinary word of two to four ideographs, 0 for none.
  long long word_frequency(std::u32string_view word) const;
  // True for an ordinary word that the dictionary tags as a noun (a name of a thing, a place or an
  // organisation, an abbreviation), not a verb, adjective or function word.
  bool is_noun(std::u32string_view word) const;
  // True for a frequent ordinary word that the dictionary also tags as a name (须知, 齐全, 明白):
  // a word first, a name only where a form says so.
  bool is_word_also_name(std::u32string_view word) const;
  // True for a frequent ordinary word that is neither a noun nor a name (承诺, 提前, 许多).
  bool is_frequent_non_noun(std::u32string_view word) const;
  // The length of the surname `name` begins with: 2, 1 or 0 for none.
  std::size_t surname_length(std::u32string_view name) const;
  // The number of names the surname begins (0 for none) and that hold the given-name character.
  int surname_count(std::u32string_view surname) const;
  int given_count(char32_t character) const;
  // A surname common enough to read a name without a form around it.
  bool is_common_surname(char32_t surname) const;
  // A frequent single-character function word (和, 于, 已, 的).
  bool is_function_word(char32_t character) const { return function_words_.count(character) > 0; }

  bool empty() const noexcept { return surnames_.empty(); }

 private:
  std::unordered_map<char32_t, int> surnames_;
  std::unordered_map<char32_t, int> surname_shares_;
  std::unordered_set<char32_t> function_words_;
  std::unordered_map<std::u32string, int> compound_surnames_;
  std::unordered_map<char32_t, int> given_;
  // Ordinary words in code point order: their UTF-8 text one after the other, each's offset and
  // frequency.
  std::string word_text_;
  std::vector<std::uint32_t> word_offsets_;
  std::vector<std::uint32_t> word_frequencies_;
  std::vector<bool> word_is_name_;  // a word tagged as a name as well
  std::vector<bool> word_is_noun_;

  // The index of the word, or the number of words for none.
  std::size_t word_index(std::u32string_view word) const;
};

// The installed model: person_name_model.txt in the data folder of the place-name data, read on
// the first call. Fails with errors::ValueError "无法读取人名模型：" and the path when the file
// is missing or holds no surnames. Safe to call from several threads.
const PersonNameModel& installed_model();

}  // namespace tessaly::person_name_model
