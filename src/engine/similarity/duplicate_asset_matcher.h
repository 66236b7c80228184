#pragma once
// Tables, pictures, headers and footers that two documents share: identical ones (grade "A") by
// their signature hash, picture bytes or compact text, then similar ones (grade "B") among the
// items still free, scored and assigned greedily one to one, best score first. Pure functions of
// the two documents; a is the first document of the pair.
#include <string_view>
#include <vector>

#include "engine/similarity/duplicate_models.h"

namespace tessaly::duplicate_asset_matcher {

inline constexpr double DEFAULT_TABLE_THRESHOLD = 0.85;
inline constexpr double DEFAULT_IMAGE_THRESHOLD = 0.85;
inline constexpr double DEFAULT_REGION_THRESHOLD = 0.9;

// Numbers in table cells: sign, digits of any script, decimals, percent sign.
inline constexpr std::string_view NUMBER_PATTERN = "[-+]?\\d+(?:\\.\\d+)?%?";
// Cells shown joined with "｜".
inline constexpr std::string_view CELL_DISPLAY_JOINER = "\xEF\xBD\x9C";

struct AssetOptions {
  double table_threshold = DEFAULT_TABLE_THRESHOLD;
  double image_threshold = DEFAULT_IMAGE_THRESHOLD;
  double region_threshold = DEFAULT_REGION_THRESHOLD;
};

struct AssetMatches {
  std::vector<duplicate_models::AssetMatch> tables;
  std::vector<duplicate_models::AssetMatch> images;
  std::vector<duplicate_models::AssetMatch> header_footer;  // footers before headers
};

AssetMatches match_assets(const duplicate_models::ExtractedDocument& a, const duplicate_models::ExtractedDocument& b,
                          const AssetOptions& options = {});

// How alike two tables are: similarity = 0.8 x content + 0.2 x structure; the numbers only feed
// the summary.
struct TableComparison {
  double similarity = 0.0;
  double content = 0.0;    // sequence ratio of the normalised cells joined with "␟"
  double structure = 0.0;  // 1.0 for equal shapes, else the ratio of the smaller size to the larger
  long long common_numbers = 0;
  long long total_numbers = 0;
  bool operator==(const TableComparison&) const = default;
};
TableComparison table_comparison(const duplicate_models::TableData& left, const duplicate_models::TableData& right);

// 1 - differing bits / (4 x digits) of two hexadecimal hashes of one length; 0.0 when either is
// empty or not hexadecimal or the lengths differ.
double image_similarity(std::string_view left, std::string_view right);

}  // namespace tessaly::duplicate_asset_matcher
