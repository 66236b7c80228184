/*
 * Checks number formatting and the JSON reader and writer against the way Python behaves.
 * Rounding, number texts and the writer's options run through groups of the shared base_cases
 * table, where each entry holds the input beside the expected result. Key order, the nesting limit
 * and truth values use cases written out here.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base_cases.h"
#include "engine/base/errors.h"
#include "engine/base/json.h"
#include "engine/base/json_depth.h"
#include "engine/base/numbers.h"

namespace tessaly {
namespace {

TEST(Numbers, RoundHalfEvenOnTheBinaryValue) {
  for (const auto& c : testing::base_cases()["rounds"]) {
    double x = c[0].get<double>();
    int n = c[1].get<int>();
    EXPECT_EQ(numbers::round_half_even(x, n), c[2].get<double>()) << c.dump();
  }
}

TEST(Numbers, ReprAndGeneralForm) {
  for (const auto& c : testing::base_cases()["reprs"])
    EXPECT_EQ(numbers::repr(c[0].get<double>()), c[1].get<std::string>()) << c.dump();
  for (const auto& c : testing::base_cases()["g"]) {
    // Entries without a third element use 6 digits, the default precision of the g format.
    int precision = c.size() > 2 ? c[2].get<int>() : 6;
    EXPECT_EQ(numbers::format_g(c[0].get<double>(), precision), c[1].get<std::string>()) << c.dump();
  }
  EXPECT_EQ(numbers::general(28.0), "28");
  // The double nearest to 2.675 lies slightly below it, so it rounds down. Rounding the decimal
  // text would give 2.68.
  EXPECT_EQ(numbers::format_fixed(2.675, 2), "2.67");
  EXPECT_EQ(numbers::repr(std::nan("")), "nan");
}

TEST(Json, WriterMatchesPythonDumps) {
  for (const auto& c : testing::base_cases()["json"]) {
    // Each call below switches on one option alone, so a mismatch points straight at that option.
    const auto& v = c["value"];
    EXPECT_EQ(json::dumps(v), c["default"].get<std::string>());
    EXPECT_EQ(json::dumps(v, {.ensure_ascii = true}), c["ascii"].get<std::string>());
    EXPECT_EQ(json::dumps(v, {.sort_keys = true}), c["sorted"].get<std::string>());
    EXPECT_EQ(json::dumps(v, {.compact = true}), c["compact"].get<std::string>());
    EXPECT_EQ(json::dumps(v, {.indent = 2}), c["indent"].get<std::string>());
  }
}

TEST(Json, RoundTripKeepsOrderAndIntegers) {
  // The keys are not in alphabetical order and 2.0 has a whole value, so a sorting container or a
  // float turned into an integer would change the text.
  std::string text = R"({"z": 1, "a": 2.0, "m": [3, 4.5], "中": "文"})";
  auto v = json::loads(text);
  EXPECT_EQ(json::dumps(v), text);
  EXPECT_TRUE(v["z"].is_number_integer());
  EXPECT_TRUE(v["a"].is_number_float());
  EXPECT_THROW(json::loads("{bad"), errors::ValueError);
}

// Text nested deeper than MAX_DEPTH is refused with a Chinese message before it is parsed, however
// deep (a value nested 300,000 deep would take the stack of whoever copies it); brackets inside
// strings count for nothing; accept agrees with loads.
TEST(Json, DeepNestingIsRefusedWithAChineseMessage) {
  // Repeats open, puts a 1 in the middle and repeats close: depth 2 with brackets gives [[1]].
  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  // The limit counts arrays and objects together: one array around MAX_DEPTH - 1 objects is just
  // accepted. The mixed case opens two levels per repeat and so reaches twice the limit. In the
  // last case the escaped quote must not end the string, or the 5000 braces after it would count
  // as nesting.
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"arrays at the limit", nested(json::MAX_DEPTH, "[", "]"), true},
      {"objects at the limit", "[" + nested(json::MAX_DEPTH - 1, "{\"k\":", "}") + "]", true},
      {"one array too deep", nested(json::MAX_DEPTH + 1, "[", "]"), false},
      {"mixed, too deep", nested(json::MAX_DEPTH, "{\"k\":[", "]}"), false},
      {"300,000 deep", nested(300000, "[", "]"), false},
      {"300,000 deep, never closed", std::string(300000, '['), false},
      {"brackets inside strings", "[\"" + std::string(5000, '[') + "\\\"" + std::string(5000, '{') + "\"]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::accept(c.text), c.accepted);
    if (c.accepted) {
      EXPECT_NO_THROW(json::loads(c.text));
      continue;
    }
    try {
      json::loads(c.text);
      // Reached only if loads did not throw.
      ADD_FAILURE() << "loads took it";
    } catch (const errors::ValueError& error) {
      EXPECT_EQ(std::string(error.what()), json::TOO_DEEP_MESSAGE);
    }
  }
  // Shallow text that is merely unfinished is refused as well.
  EXPECT_FALSE(json::accept("[1,"));
}

// Only zero, null, false and empty values count as false. A non-empty string is true whatever it
// says, even "否", which means no.
TEST(Json, Truthiness) {
  struct Case {
    json::Value value;
    bool expected;
  } cases[] = {
      {nullptr, false}, {false, false}, {true, true}, {0, false}, {0.0, false}, {3, true},
      {"", false},      {"否", true},   {json::Value::array(), false}, {json::Value::object(), false},
      {json::Value::array({1}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(json::truthy(c.value), c.expected) << c.value.dump();
  // Display text uses Python's spelling, not that of JSON: True and None instead of true and null.
  EXPECT_EQ(json::to_display_text(true), "True");
  EXPECT_EQ(json::to_display_text(nullptr), "None");
  EXPECT_EQ(json::to_display_text(2.0), "2.0");
  EXPECT_EQ(json::to_display_text("x"), "x");
}

}  // namespace
}  // namespace tessaly
