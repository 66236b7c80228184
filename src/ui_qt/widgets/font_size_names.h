#pragma once
// The Chinese font-size names (初号 … 八号) and the two adapters by which a size combo box shows a
// stored point text as a name and reads a shown name back as points.
#include <array>
#include <string>
#include <string_view>

#include "engine/base/json.h"

namespace tessaly::font_size_names {

struct ChineseFontSize {
  std::string_view name;
  std::string_view points;  // normalised point text
};
// The 16 names in their order, from the largest size down.
inline constexpr std::array<ChineseFontSize, 16> CHINESE_FONT_SIZES{{
    {"初号", "42"}, {"小初", "36"}, {"一号", "26"}, {"小一", "24"}, {"二号", "22"}, {"小二", "18"},
    {"三号", "16"}, {"小三", "15"}, {"四号", "14"}, {"小四", "12"}, {"五号", "10.5"}, {"小五", "9"},
    {"六号", "7.5"}, {"小六", "6.5"}, {"七号", "5.5"}, {"八号", "5"},
}};

inline constexpr char CUSTOM_SIZE_PREFIX[] = "自定义（";
inline constexpr char CUSTOM_SIZE_SUFFIX[] = "磅）";

// A point value in its normal text: the value as text (null and false give ""), stripped,
// lower-cased, one trailing "pt" removed and stripped again; a decimal number is then written in
// plain positional notation without trailing zeros ("10.50" -> "10.5", "12.0" -> "12",
// "1E+1" -> "10", "-0" -> "0"), decimal text throughout, never through a binary float. Anything
// else is returned lower-cased as it is.
std::string normalize_points(const json::Value& value);

// A stored size as shown: its name for a point text of the table, else "自定义（…磅）" with the
// normalised text; empty stays empty.
std::string pt_to_chinese_size(const json::Value& value);

// A shown size as stored: a name gives its points, "自定义（…磅）" the normalised text inside, any
// other text its normalised form; empty stays empty.
std::string chinese_size_to_pt(const json::Value& value);

}  // namespace tessaly::font_size_names
