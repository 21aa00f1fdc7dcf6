/*
 * Checks json_ids_equal on pairs of JSON texts, comparing each pair in both orders so that the
 * result cannot depend on which side comes first.
 */
#include "json_id.hpp"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

struct IdCase {
  const char* name;
  const char* a;
  const char* b;
  bool equal;
};

TEST(McpJsonId, DeepEquality) {
  // The member order case needs more than the library's own comparison, because ordered_json keeps
  // members in insertion order and compares them in that order.
  const IdCase cases[] = {
      {"same integer", "1", "1", true},
      {"integer vs float", "1", "1.0", false},
      {"integer vs text", "1", "\"1\"", false},
      {"negative integers", "-3", "-3", true},
      {"floats", "2.5", "2.5", true},
      {"null", "null", "null", true},
      {"null vs 0", "null", "0", false},
      {"texts byte for byte", "\"a\"", "\"A\"", false},
      {"arrays", "[1,\"x\"]", "[1,\"x\"]", true},
      {"arrays of other number kinds", "[1]", "[1.0]", false},
      {"objects ignore member order", "{\"a\":1,\"b\":2}", "{\"b\":2,\"a\":1}", true},
      {"objects with other members", "{\"a\":1}", "{\"a\":1,\"b\":2}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorvel::mcp::json_ids_equal(Json::parse(c.a), Json::parse(c.b)), c.equal);
    EXPECT_EQ(quorvel::mcp::json_ids_equal(Json::parse(c.b), Json::parse(c.a)), c.equal);
  }
  // A signed integer built in code equals the same non-negative number read from text.
  EXPECT_TRUE(quorvel::mcp::json_ids_equal(Json(std::int64_t{7}), Json::parse("7")));
}

}  // namespace
