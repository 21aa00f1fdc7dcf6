// The page's call messages as the window reads them.
#include "shell/page_call.hpp"

#include "quorvel/json_depth.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using quorvel::shell::BytePayload;
using quorvel::shell::Json;
using quorvel::shell::read_page_call;

std::string nested_args(int levels) {
  return R"({"id":7,"cmd":"mcp_stdio_rpc","args":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

TEST(PageCall, ReadsIdCommandAndArgumentsOrBytes) {
  auto call = read_page_call(R"({"id":3,"cmd":"c","args":{"a":[1]}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 3u);
  EXPECT_EQ(call->command, "c");
  EXPECT_EQ(std::get<Json>(call->payload), Json::parse(R"({"a":[1]})"));
  EXPECT_TRUE(call->error.empty());

  auto bytes = read_page_call(R"({"id":4,"cmd":"b","bytes":[0,255,256]})");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<BytePayload>(bytes->payload), (BytePayload{0, 255, 0}));
}

TEST(PageCall, AnswersWhatItCanAndDropsWhatHasNoId) {
  for (const char* text : {"", "[]", "not json", R"({"cmd":"c"})", R"({"id":-1,"cmd":"c"})", R"({"id":"1"})"})
    EXPECT_FALSE(read_page_call(text)) << text;
  EXPECT_EQ(read_page_call(R"({"id":1})")->error, "invalid call: missing command name");
  // A byte that is not a number used to throw out of the window's message handler.
  EXPECT_EQ(read_page_call(R"({"id":1,"cmd":"b","bytes":["x"]})")->error, "invalid call: bytes must be integers");
}

TEST(PageCall, ArgumentsNestedTooDeeplyAreRefusedButStillAnswered) {
  EXPECT_TRUE(read_page_call(nested_args(quorvel::kMaxJsonDepth))->error.empty());
  for (int levels : {quorvel::kMaxJsonDepth + 1, 120000}) {
    auto call = read_page_call(nested_args(levels));
    ASSERT_TRUE(call) << levels;
    EXPECT_EQ(call->id, 7u);
    EXPECT_EQ(call->command, "mcp_stdio_rpc");
    EXPECT_EQ(call->error, "recursion limit exceeded at line 1 column 166");
  }
}

}  // namespace
