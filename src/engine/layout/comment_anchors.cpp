/*
 * Reads the story parts of a package, drops their comment anchor elements and writes the copy from
 * the parts that changed. A plain text search picks the parts worth parsing, and the collected
 * replacements decide whether a copy is written at all.
 */
#include "engine/layout/comment_anchors.h"

#include <array>
#include <string>
#include <string_view>

#include "engine/base/regex.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"

namespace tessaly::layout::comment_anchors {

namespace {

constexpr std::array<std::string_view, 3> ANCHORS = {"commentRangeStart", "commentRangeEnd", "commentReference"};

// The parts whose text the layout shows.
bool is_story_part(const std::string& name) {
  // The whole name must match, so word/header2.xml passes and word/_rels/document.xml.rels does
  // not.
  static const regex::Regex story(R"(word/(document|header\d*|footer\d*|footnotes|endnotes)\.xml)");
  return story.fullmatch(name).has_value();
}

bool holds_anchor(std::string_view xml) {
  for (const auto anchor : ANCHORS)
    if (xml.find(anchor) != std::string_view::npos) return true;
  return false;
}

}  // namespace

bool write_copy_without_comments(const std::filesystem::path& source, const std::filesystem::path& copy) {
  zip_archive::ZipReader archive(source);
  zip_archive::PackageChanges changes;
  for (const auto& entry : archive.entries()) {
    if (entry.is_directory() || !is_story_part(entry.name)) continue;
    const std::string data = archive.read(entry);
    // The search also hits these words in ordinary text, which costs a needless parse; `removed`
    // then keeps such a part out of the changes, so it is not serialized again.
    if (!holds_anchor(data)) continue;
    xml::Document part = xml::Document::parse(data, entry.name);
    bool removed = false;
    if (part.root())
      for (const auto anchor : ANCHORS)
        for (auto node : part.root().descendants("w:" + std::string(anchor))) {
          node.remove();
          removed = true;
        }
    if (removed) changes.replace.emplace(entry.name, part.serialize());
  }
  if (changes.replace.empty()) return false;
  zip_archive::rewrite_package(archive, copy, changes);
  return true;
}

}  // namespace tessaly::layout::comment_anchors
