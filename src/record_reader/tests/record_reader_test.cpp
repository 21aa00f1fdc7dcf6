/*
 * Checks the reader's error wording and its order of checks on JSON text parsed at run time. Three
 * groups build on each other: how a value is described, how integers are bounded, and how a whole
 * record is walked. The record cases share one shape, kShape, and one visitor, visit_all, so they
 * differ just in input and expected text. The texts are compared in full, so a changed word in the
 * reader fails here.
 */
#include "record_reader/record_reader.hpp"

#include <gtest/gtest.h>

namespace quorvel::record_reader {
namespace {

struct DescribeCase {
  const char* name;
  const char* json;
  const char* expected;
};

class DescribeJsonValue : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeJsonValue, UsesTheReaderWording) {
  EXPECT_EQ(describe_json_value(Json::parse(GetParam().json)), GetParam().expected);
}

// The text case uses raw literals on both sides: the JSON escapes \" and \n must come back as
// escapes in the description, not as a bare quote and a line break. The last argument names each
// case, and gtest accepts just letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Values, DescribeJsonValue,
    ::testing::Values(DescribeCase{"null", "null", "null"}, DescribeCase{"true", "true", "boolean `true`"},
                      DescribeCase{"unsigned", "5", "integer `5`"}, DescribeCase{"negative", "-5", "integer `-5`"},
                      DescribeCase{"fraction", "1.5", "floating point `1.5`"},
                      DescribeCase{"integral_float", "1.0", "floating point `1.0`"},
                      DescribeCase{"text", R"("a\"b\n")", R"(string "a\"b\n")"},
                      DescribeCase{"array", "[1]", "sequence"}, DescribeCase{"object", "{}", "map"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordReaderIntegers, RangeAndKind) {
  // 4294967295 is 2^32 - 1, the largest u32; the next line adds one and must get an invalid value,
  // not a wrapped 0.
  EXPECT_EQ(read_u32(Json::parse("4294967295")).value(), 4294967295u);
  EXPECT_EQ(read_u32(Json::parse("4294967296")).error_message(),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(read_u32(Json::parse("-1")).error_message(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(read_u64(Json::parse("-1")).error_message(), "invalid value: integer `-1`, expected u64");
  // A fraction part makes it a type error even when the number is whole, as with 2.0.
  EXPECT_EQ(read_u64(Json::parse("2.0")).error_message(), "invalid type: floating point `2.0`, expected u64");
  EXPECT_EQ(read_u64(Json::parse("\"7\"")).error_message(), "invalid type: string \"7\", expected u64");
  EXPECT_EQ(read_u64(Json::parse("18446744073709551615")).value(), 18446744073709551615ull);
}

constexpr RecordField kFields[] = {{"a", true}, {"b", true}, {"c", false}};
// The minimum of 2 covers the required a and b, so an array may leave out c.
constexpr RecordShape kShape{"Thing", kFields, 2};

// Accepts null for each field and otherwise wants text; the index is ignored, so a failure carries
// the text of read_text unchanged.
Status visit_all(std::size_t, const Json& v) {
  if (v.is_null()) return {};
  auto t = read_text(v);
  if (!t.ok()) return t.error();
  return {};
}

struct RecordCase {
  const char* name;
  const char* json;
  const char* error;  // empty: succeeds
};

class ReadRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ReadRecord, Outcome) {
  auto st = read_record(Json::parse(GetParam().json), kShape, visit_all);
  if (std::string(GetParam().error).empty()) {
    EXPECT_TRUE(st.ok()) << st.error_message();
  } else {
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error_message(), GetParam().error);
  }
}

// In {"b":1} the field a is missing too, but the visitor fails on b first and ends the walk before
// missing fields are looked for. The array_short text names all 3 fields although 2 elements would
// be enough.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ReadRecord,
    ::testing::Values(
        RecordCase{"object", R"({"a":"x","b":"y","zz":1})", ""},
        RecordCase{"first_missing_in_field_order", R"({"c":"x"})", "missing field `a`"},
        RecordCase{"type_error_before_missing", R"({"b":1})", "invalid type: integer `1`, expected a string"},
        RecordCase{"array_full", R"(["x","y","z"])", ""}, RecordCase{"array_min", R"(["x","y"])", ""},
        RecordCase{"array_short", R"(["x"])", "invalid length 1, expected struct Thing with 3 elements"},
        RecordCase{"array_long", R"(["x","y","z","w"])", "invalid length 4, expected fewer elements in array"},
        RecordCase{"not_a_record", R"("x")", "invalid type: string \"x\", expected struct Thing"},
        RecordCase{"null_record", "null", "invalid type: null, expected struct Thing"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::record_reader
