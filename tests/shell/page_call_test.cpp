// The page's call messages as the window reads them.
#include "shell/page_call.hpp"

#include "quorvel/json_depth.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using quorvel::shell::BytePayload;
using quorvel::shell::Json;
using quorvel::shell::read_page_call;

// Builds a call whose arguments are the given number of arrays, one inside the other. The text in
// front of the first bracket is 37 characters long.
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

  // Each number is reduced to one byte, so 256 wraps round to 0 and is not refused.
  auto bytes = read_page_call(R"({"id":4,"cmd":"b","bytes":[0,255,256]})");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<BytePayload>(bytes->payload), (BytePayload{0, 255, 0}));
}

TEST(PageCall, AnswersWhatItCanAndDropsWhatHasNoId) {
  // Without an id that is a non-negative integer there is nobody to answer, so these texts give no
  // call at all, even where they are valid JSON.
  for (const char* text : {"", "[]", "not json", R"({"cmd":"c"})", R"({"id":-1,"cmd":"c"})", R"({"id":"1"})"})
    EXPECT_FALSE(read_page_call(text)) << text;
  // Once the id is known, a faulty message still gives a call, with the reason in its error field.
  EXPECT_EQ(read_page_call(R"({"id":1})")->error, "invalid call: missing command name");
  // A byte that is not a number used to throw out of the window's message handler.
  EXPECT_EQ(read_page_call(R"({"id":1,"cmd":"b","bytes":["x"]})")->error, "invalid call: bytes must be integers");
}

TEST(PageCall, TextTheReaderRefusesIsAnsweredWhenItsIdCanBeRead) {
  // These texts fail to parse as a whole, yet the id at their start can still be read. Spaces
  // around it do no harm, and the largest 64-bit value is accepted.
  struct Row {
    const char* text;
    std::uint64_t id;
    const char* reason;
  } rows[] = {
      // A lone surrogate escape, as JSON.stringify writes one.
      {R"({"id":12,"cmd":"desktop_add_chat_message","args":{"content":"a\ud800b"}})", 12, "surrogate U+D800..U+DBFF"},
      {R"({"id":13,"cmd":"c","args":{"content":"\udc00"}})", 13, "surrogate U+DC00..U+DFFF"},
      {R"( { "id" : 14 , "cmd":"c","args":{)", 14, "syntax error"},
      {R"({"id":18446744073709551615,"cmd":"c","args":[)", 18446744073709551615u, "syntax error"},
  };
  for (const auto& row : rows) {
    auto call = read_page_call(row.text);
    ASSERT_TRUE(call) << row.text;
    EXPECT_EQ(call->id, row.id);
    EXPECT_TRUE(call->error.starts_with("invalid call: the call is not valid JSON text (")) << call->error;
    EXPECT_NE(call->error.find(row.reason), std::string::npos) << call->error;
    // The page's own text is not echoed back.
    EXPECT_EQ(call->error.find("last read"), std::string::npos) << call->error;
  }
  // When parsing fails, the id is recovered only if it is the first key and a complete number in
  // range. Here it comes second, is one above the 64-bit maximum, runs into a letter, is negative
  // or is missing.
  for (const char* no_id : {R"({"cmd":"c","id":1,"args":"\ud800"})", R"({"id":18446744073709551616,"cmd":"c",)",
                            R"({"id":1x,"cmd":"c",)", R"({"id":-1,"cmd":"c",)", "{\"id\":"})
    EXPECT_FALSE(read_page_call(no_id)) << no_id;
  // A well-formed pair and an escaped backslash before "ud800" are ordinary text.
  auto pair = read_page_call(R"({"id":2,"cmd":"c","args":{"t":"\ud83d\ude00 \\ud800"}})");
  ASSERT_TRUE(pair);
  EXPECT_TRUE(pair->error.empty()) << pair->error;
  // The two escapes join into one character, U+1F600, which takes four bytes in UTF-8. The doubled
  // backslash turns into a single one, followed by plain letters and digits.
  EXPECT_EQ(std::get<Json>(pair->payload)["t"], "\xF0\x9F\x98\x80 \\ud800");
}

TEST(PageCall, ArgumentsNestedTooDeeplyAreRefusedButStillAnswered) {
  // The greatest permitted depth is still accepted; one level more is refused below.
  EXPECT_TRUE(read_page_call(nested_args(quorvel::kMaxJsonDepth))->error.empty());
  // Both lengths must fail at the same place. Column 166 is the 129th character after the 37 in
  // front of the arguments, so reading stops at the limit however many levels follow, and the id
  // and command are still known.
  for (int levels : {quorvel::kMaxJsonDepth + 1, 120000}) {
    auto call = read_page_call(nested_args(levels));
    ASSERT_TRUE(call) << levels;
    EXPECT_EQ(call->id, 7u);
    EXPECT_EQ(call->command, "mcp_stdio_rpc");
    EXPECT_EQ(call->error, "recursion limit exceeded at line 1 column 166");
  }
}

}  // namespace
