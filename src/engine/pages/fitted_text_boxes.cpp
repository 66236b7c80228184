// Header and footer text boxes fixed in size in the layout copy (see the header).
#include "engine/pages/fitted_text_boxes.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/docx/package.h"
#include "engine/docx/part_names.h"

namespace tessaly::page_locator {

namespace {

// In lower case, as the names and part bytes compared with it are lowered first.
constexpr std::string_view FIT_PROPERTY = "mso-fit-shape-to-text";

// The style without its fit-to-text declaration; nullopt when it has none that is on.
std::optional<std::string> without_fit(const std::string& style) {
  std::vector<std::string> kept;
  bool found = false;
  for (const auto& declaration : text::split(style, ";")) {
    // Without a colon the whole declaration becomes the name, and the test below keeps it as
    // ordinary text.
    const auto colon = declaration.find(':');
    const std::string name = text::lower(text::strip(declaration.substr(0, colon)));
    if (name == FIT_PROPERTY && colon != std::string::npos) {
      const std::string value = text::lower(text::strip(declaration.substr(colon + 1)));
      // Only "t" and "true" count as on; a declaration with another value is kept.
      // "width:90pt;mso-fit-shape-to-text:t" becomes "width:90pt".
      if (value == "t" || value == "true") {
        found = true;
        continue;
      }
    }
    if (!text::strip(declaration).empty()) kept.push_back(declaration);
  }
  // Nullopt means nothing to change, while an empty string means that the fit declaration was all
  // the style held.
  if (!found) return std::nullopt;
  return text::join(kept, ";");
}

// The header and footer parts the main part's relationships name, once each.
std::set<std::string> header_footer_parts(const zip_archive::ZipReader& archive) {
  std::set<std::string> parts;
  const auto bytes = archive.read_if_present(docx::parts::DOCUMENT_RELATIONSHIPS);
  if (!bytes) return parts;
  std::optional<xml::Document> relationships;
  try {
    relationships = xml::Document::parse(*bytes, std::string(docx::parts::DOCUMENT_RELATIONSHIPS));
  } catch (const xml::XmlError&) {
    return parts;
  }
  for (const auto& relationship : relationships->root().element_children()) {
    // An external target lies outside the package, so there is no part to change.
    if (text::lower(relationship.attribute_or("TargetMode")) == "external") continue;
    const std::string type = relationship.attribute_or("Type");
    const auto slash = type.rfind('/');
    // Only the last segment of the type URI is compared, so the transitional and strict forms both
    // match.
    const std::string kind = slash == std::string::npos ? type : type.substr(slash + 1);
    if (kind != "header" && kind != "footer") continue;
    const std::string part = docx::resolve_target(docx::parts::DOCUMENT, relationship.attribute_or("Target"));
    if (!part.empty() && archive.contains(part)) parts.insert(part);
  }
  return parts;
}

}  // namespace

std::size_t fix_fitted_text_boxes(const zip_archive::ZipReader& archive, zip_archive::PackageChanges& changes) {
  std::size_t fixed = 0;
  for (const auto& part : header_footer_parts(archive)) {
    // A part that already has a replacement is left alone: the archive still holds its old bytes,
    // and writing from them would undo that change.
    if (changes.replace.count(part)) continue;
    const std::string bytes = archive.read(part);
    // Most parts hold no such box: only those that name the property are parsed.
    if (!text::contains(text::lower(bytes), FIT_PROPERTY)) continue;
    std::optional<xml::Document> document;
    try {
      document = xml::Document::parse(bytes, part);
    } catch (const xml::XmlError&) {
      // A part that does not parse stays as it is, and the others are still handled.
      continue;
    }
    std::size_t in_part = 0;
    for (auto& box : document->root().descendants("v:textbox")) {
      const auto style = box.attribute("style");
      if (!style) continue;
      const auto changed = without_fit(*style);
      if (!changed) continue;
      // A style with nothing left is removed rather than written as an empty attribute.
      if (changed->empty())
        box.remove_attribute("style");
      else
        box.set_attribute("style", *changed);
      ++in_part;
    }
    // The property can be named but switched off, or stand on another element. Such a part is not
    // serialized again and keeps its bytes.
    if (in_part == 0) continue;
    changes.replace.insert_or_assign(part, document->serialize());
    fixed += in_part;
  }
  return fixed;
}

}  // namespace tessaly::page_locator
