// Which clean-up actions change a drawing they do not name: for every corpus document and every
// action that rewrites the package (the two layout refreshes left out), the action runs on its
// own and the output is compared with the source. A drawing part (media, embeddings, charts,
// diagrams, drawings) must be byte-identical where it is kept, and every drawing object of a kept
// WordprocessingML part (w:drawing, w:pict, w:object; a text box's paragraphs left out, which the
// text actions own) must be as it was. The actions that name drawings (deleting pictures, their
// metadata, embedded objects and linked pictures, picture hyperlinks) are counted apart. Prints
// per action the documents run, the documents with a drawing changed and the parts and objects.
//
//   bench_cleanup_drawings [folder]   (default: ../shared/corpus beside the source tree)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../bench_arguments.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/cleanup/cleanup_action_table.h"
#include "engine/cleanup/cleanup_actions.h"
#include "engine/rules/rule_parser.h"
#include "support/docx_builder.h"

namespace {

namespace fs = std::filesystem;
namespace ca = tessaly::cleanup_actions;
using tessaly::zip_archive::ZipReader;

bool is_drawing_part(const std::string& name) {
  for (const char* prefix : {"word/media/", "word/embeddings/", "word/charts/", "word/diagrams/", "word/drawings/"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

bool is_text_part(const std::string& name) {
  return name.rfind("word/", 0) == 0 && name.ends_with(".xml") && !is_drawing_part(name);
}

std::map<std::string, std::string> entries(const fs::path& path) {
  std::map<std::string, std::string> out;
  ZipReader reader(path);
  for (const auto& entry : reader.entries()) out.emplace(entry.name, reader.read(entry));
  return out;
}

// The drawing objects of a part in document order, each without its text boxes' content.
std::vector<std::string> drawing_objects(const std::string& data, const std::string& name) {
  std::vector<std::string> found;
  try {
    auto doc = tessaly::xml::Document::parse(data, name);
    for (auto object : doc.select("//w:drawing[not(ancestor::w:drawing or ancestor::w:pict or ancestor::w:object)] | "
                                  "//w:pict[not(ancestor::w:drawing or ancestor::w:pict or ancestor::w:object)] | "
                                  "//w:object[not(ancestor::w:drawing or ancestor::w:pict or ancestor::w:object)]")) {
      for (auto box : object.descendants("w:txbxContent"))
        for (auto child : box.children()) child.remove();
      found.push_back(object.to_string());
    }
  } catch (const std::exception&) {
  }
  return found;
}

// Whether `part` is `whole` with some items left out.
bool is_subsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  std::size_t k = 0;
  for (const auto& item : whole)
    if (k < part.size() && part[k] == item) ++k;
  return k == part.size();
}

struct Tally {
  int documents = 0, changed_documents = 0, failed = 0;
  long long parts = 0, objects = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path(TESSALY_SOURCE_DIR) / "../shared/corpus";
  const std::set<std::string_view> naming = {ca::DELETE_IMAGES, ca::CLEAR_IMAGE_METADATA, ca::CLEAR_DOC_PROPERTIES,
                                             ca::CLEAR_HYPERLINKS};
  const auto handlers = ca::default_action_handlers();
  tessaly::testing::TempDir dir;
  std::map<std::string, Tally> tallies;
  const std::vector<fs::path> documents = tessaly::bench::documents_of({corpus}, true);
  int index = 0;
  for (const auto& path : documents) {
    std::map<std::string, std::string> before;
    try {
      before = entries(path);
    } catch (const std::exception&) {
      continue;
    }
    for (const auto& [id, handler] : handlers) {
      if (id == ca::UPDATE_TOC || id == ca::UPDATE_HEADING_NUMBERING) continue;
      Tally& tally = tallies[id];
      const fs::path output = dir / (std::to_string(++index) + ".docx");
      std::map<std::string, std::string> after;
      try {
        handler(path, output, *tessaly::rule_parser::DEFAULT_RULES, nullptr);
        after = entries(output);
      } catch (const std::exception&) {
        ++tally.failed;
        continue;
      }
      fs::remove(output);
      ++tally.documents;
      long long parts = 0, objects = 0;
      for (const auto& [name, data] : before) {
        const auto kept = after.find(name);
        if (kept == after.end()) continue;
        if (is_drawing_part(name) && kept->second != data) ++parts;
        if (!is_text_part(name) || kept->second == data) continue;
        const auto old_objects = drawing_objects(data, name);
        const auto new_objects = drawing_objects(kept->second, name);
        if (old_objects == new_objects) continue;
        // Accepting revisions removes the drawings of deleted content with it: that is its
        // action's own, so only the drawings that stay are compared.
        if (id == ca::ACCEPT_REVISIONS && new_objects.size() < old_objects.size() &&
            is_subsequence(new_objects, old_objects))
          continue;
        ++objects;
        if (naming.count(id)) continue;
        std::printf("  %s changed a drawing object in %s of %s (%zu objects, then %zu)\n", std::string(id).c_str(),
                    name.c_str(), path.filename().c_str(), old_objects.size(), new_objects.size());
        for (std::size_t k = 0; k < std::min(old_objects.size(), new_objects.size()); ++k) {
          if (old_objects[k] == new_objects[k]) continue;
          std::size_t at = 0;
          while (at < old_objects[k].size() && at < new_objects[k].size() && old_objects[k][at] == new_objects[k][at]) ++at;
          const std::size_t from = at > 60 ? at - 60 : 0;
          std::printf("    was: %s\n    now: %s\n", old_objects[k].substr(from, 160).c_str(),
                      new_objects[k].substr(from, 160).c_str());
          break;
        }
      }
      tally.parts += parts;
      tally.objects += objects;
      if (parts + objects > 0) ++tally.changed_documents;
    }
  }
  std::printf("%-26s %9s %8s %9s %12s %7s\n", "action", "documents", "changed", "parts", "text parts", "failed");
  for (const auto& [id, t] : tallies)
    std::printf("%-26s %9d %8d %9lld %12lld %7d%s\n", id.c_str(), t.documents, t.changed_documents, t.parts, t.objects,
                t.failed, naming.count(id) ? "  (names drawings)" : "");
  return 0;
}
