/*
 * Checks the nesting limit for JSON text: where it trips, what counts as a level, and that very
 * deep input is refused.
 */
#include "quorvel/json_depth.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Opens arrays at even levels and objects at odd ones, then closes in reverse: nested(3) is
// [{"k":[1]}].
std::string nested(int levels, std::string_view inner = "1") {
  std::string s;
  for (int i = 0; i < levels; ++i) s += i % 2 ? "{\"k\":" : "[";
  s += inner;
  for (int i = levels - 1; i >= 0; --i) s += i % 2 ? "}" : "]";
  return s;
}

TEST(JsonDepth, AllowsTheLimitAndRefusesOneLevelMoreWithItsPosition) {
  EXPECT_TRUE(quorvel::check_json_depth(nested(quorvel::kMaxJsonDepth)).ok());
  const auto deep = quorvel::check_json_depth(nested(quorvel::kMaxJsonDepth + 1));
  ASSERT_FALSE(deep.ok());
  // 64 "[" and 64 "{\"k\":" before the bracket that opens level 129.
  EXPECT_EQ(deep.error_message(), "recursion limit exceeded at line 1 column " + std::to_string(64 + 64 * 5 + 1));
  EXPECT_EQ(quorvel::check_json_depth("{\n \"a\":\n  [[[", 3).error_message(),
            "recursion limit exceeded at line 3 column 5");
}

TEST(JsonDepth, SiblingsDoNotAddUpAndBracketsInStringsDoNotCount) {
  std::string wide = "[";
  for (int i = 0; i < 10000; ++i) wide += "[[]],";
  wide += "1]";
  EXPECT_TRUE(quorvel::check_json_depth(wide, 3).ok());
  EXPECT_TRUE(quorvel::check_json_depth(R"(["[[[[", "\"[[[[", {"{{{{": "\\"}])", 2).ok());
  // The escaped backslash does not escape the closing quote, so the brackets after it count and
  // reach level 3.
  EXPECT_FALSE(quorvel::check_json_depth(R"(["\\", [[1]]])", 2).ok());
}

TEST(JsonDepth, AHundredThousandLevelsAreRefusedWithoutRecursion) {
  EXPECT_FALSE(quorvel::check_json_depth(std::string(120000, '[')).ok());
}

}  // namespace
