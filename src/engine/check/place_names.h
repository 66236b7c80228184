#pragma once
// The place-name matcher: finds names of administrative divisions (and their short names) in a
// piece of text, leaves out the places the user allows, and reports a name that several
// divisions share only when the text before it tells which one is meant.
//
// The matcher tables are built from the process's place-name database on first use (never during
// static initialisation); the check engine asks for them when it is built, so a missing or damaged
// data file fails the engine's construction with the load message. A failed load is retried at the
// next use. The tables are immutable and shared by every thread.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::place_name_database {
class PlaceNameDatabase;
}

namespace tessaly::place_names {

// A name or alias as it stands in a text; offsets in code points, end exclusive.
class PlaceMention {
 public:
  PlaceMention(std::string name, long long start, long long end) : name_(std::move(name)), start_(start), end_(end) {}
  const std::string& name() const noexcept { return name_; }
  long long start() const noexcept { return start_; }
  long long end() const noexcept { return end_; }
  bool operator==(const PlaceMention&) const = default;

 private:
  std::string name_;
  long long start_;
  long long end_;
};

// The terms of a user's list: split at every run of ",", "，", "、", ";", "；" and white space
// (line breaks included), trimmed, empty ones dropped.
std::vector<std::string> split_user_terms(std::string_view text);

// Every name and alias of the database, without repeats, longest first, names of one length by
// code point. Read through the object; the first read builds the tables (and may throw the load
// error).
struct PlaceNameList {
  const std::vector<std::string>& get() const;
  const std::vector<std::string>& operator*() const { return get(); }
  const std::vector<std::string>* operator->() const { return &get(); }
};
inline constexpr PlaceNameList PLACE_NAMES{};

// The name, its canonical name (the name that lists it as an alias, else itself) and every alias
// of every record of the canonical name; empty texts dropped.
std::set<std::string> place_aliases(std::string_view name);

// The place names in the text that are not allowed and whose division the text makes clear, in
// text order. At each position only the longest name there is looked at, and the scan goes on
// behind it.
std::vector<PlaceMention> find_place_mentions(std::string_view text, const std::vector<std::string>& allowed = {});

// The names find_place_mentions finds with an empty allow-list, each once, in order of first
// appearance.
std::vector<std::string> extract_places_from_text(std::string_view text);

// Every alias of each place named in the project name and of each term of the allowed locations
// (a term that names no place stands for itself); empty texts dropped.
std::set<std::string> build_allowed_places(std::string_view project_name = "", std::string_view allowed_locations = "");

// The length of the longest place name, alias or name without its level ("河南" of 河南省, "嘉定" of
// 嘉定区) of two characters or more that `text` begins with, whatever its context; 0 for none.
std::size_t place_name_at(std::u32string_view text);

// Builds the tables now (the check engine calls this when it is built); throws the load error.
void ensure_place_names_loaded();

// Where the tables come from: the data file at `path`, or DATA_PATH when none is given (the
// default). The next use builds the tables from there.
void use_place_name_data_file(const std::optional<std::filesystem::path>& path);

}  // namespace tessaly::place_names
