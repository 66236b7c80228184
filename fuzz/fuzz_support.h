#pragma once
// What the harnesses share: the fuzz input as a file (the engine reads documents by path), the
// package gate, the rule set with every check on, and a deep walk over the object model.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "engine/base/json.h"

namespace tessaly::docx {
class Document;
}

namespace tessaly::fuzz {

// Writes the input to this process's input file (a .docx under the temporary folder, removed at
// exit) and returns its path. Every call overwrites the previous input.
const std::filesystem::path& write_input(const std::uint8_t* data, std::size_t size);

// True when the input gate accepts the package at `path` (what every engine reader expects).
bool accepted_by_gate(const std::filesystem::path& path);

// The object model of the package at `path`, or null when the gate refuses it or opening it fails
// with the engine's typed errors (no main document, a main document that does not parse).
std::unique_ptr<docx::Document> open_accepted(const std::filesystem::path& path);

// The default rule set with every switch on. Points the place-name tables at the source tree's
// data file on first use.
const json::Value& every_check_on();

// Visits everything the object model offers about the document: blocks, paragraphs, runs and
// their formats and styles, tables down to nested cells, sections with their headers and
// footers, the numbering and theme parts and the core properties.
void walk_document(const docx::Document& doc);

}  // namespace tessaly::fuzz
