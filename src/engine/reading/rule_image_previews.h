#pragma once
// Thumbnails of the pictures a finding points at, read from the document under check.
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaly::rule_image_previews {

inline constexpr int PREVIEW_MAX_WIDTH = 220;
inline constexpr int PREVIEW_MAX_HEIGHT = 120;

// A PNG thumbnail of one picture of the package at `path`: the part name with "\" read as "/",
// accepted only inside "word/media/" and without a ".." segment; read through the zip reader's
// inflate caps, decoded under an allocation limit, turned upright by its EXIF orientation,
// converted to RGBA and shrunk (never enlarged) with the Lanczos filter until it fits the
// maximum size, keeping its aspect ratio. The package is opened read-only. Any failure (no such
// file, no zip archive, no such entry, no picture that decodes) gives empty bytes; never throws.
std::string load_rule_image_preview(const std::filesystem::path& path, std::string_view package_part,
                                    int max_width = PREVIEW_MAX_WIDTH, int max_height = PREVIEW_MAX_HEIGHT);

// The part name as the package names it ("\" turned into "/"), or empty when it lies outside
// "word/media/" or has a ".." segment.
std::string media_part_name(std::string_view package_part);

}  // namespace tessaly::rule_image_previews
