#pragma once
// Documents with comments, handed to the warm office as a copy without their comment anchors.
//
// LibreOffice 7.4 installed without its user interface files (the "nogui" packages) aborts as soon
// as it makes the side-pane window of a comment (the window's interface description is missing),
// and it makes those windows for every document loaded over its API, once the office's own thread
// runs. A command-line conversion closes its document before that happens. A comment's anchors
// (range start, range end and the reference mark) hold no printed character, and comments are not
// printed, so a copy without them has the same lines on the same pages; only the spacing inside a
// line where an anchor split a stretch of text can move by a fraction of a point. Internal to the
// layout folder.
#include <filesystem>

namespace tessaly::layout::comment_anchors {

// Writes to `copy` the package at `source` with every comment anchor removed from its story
// parts (main text, headers, footers, footnotes and endnotes); every other entry is copied as it
// is. Returns false, writing nothing, when no story part holds an anchor. Throws what reading the
// package or parsing a part throws, and errors::OSError when the copy cannot be written.
bool write_copy_without_comments(const std::filesystem::path& source, const std::filesystem::path& copy);

}  // namespace tessaly::layout::comment_anchors
