// The argument readers as one table: every kind, missing key, null, wrong type, range,
// byte payloads, channel texts.
#include <gtest/gtest.h>

#include "app/dispatcher/argument_reader.hpp"

namespace quorvel::app {
namespace {

// Feeds the rows of one table through read_argument and compares each outcome with the row's
// expected text, character for character. A row carries the parameter to read, the payload to read
// it from and the outcome; the single parameterised test builds the payload, calls the reader and
// checks which alternative of the result it holds. Successes are first turned into text by
// value_as_json, failures are compared through their reply_text. Rewording a reader message
// therefore means changing the rows that quote it. The rows share no state, so they can be added,
// removed or run alone in any order.
struct Case {
  const char* name;
  ParamSpec param;
  const char* payload;  // JSON text; nullptr means a byte payload
  bool ok;
  const char* reply;  // failure text, or the expected value as JSON for successes
};

// Turns whichever alternative is held into one string, so that a single comparison serves the
// whole table. Texts keep their JSON quotes: the text c1 becomes "c1" with quotes, and a text
// reading absent could not be mistaken for the bare word absent that marks an empty value. A
// record yields only the word record, so its fields are not checked here.
std::string value_as_json(const ArgValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        // With if constexpr the branches not taken are discarded for each type, so the JSON
        // conversion at the end is compiled only for the alternatives that the earlier branches
        // leave over.
        if constexpr (std::is_same_v<T, std::monostate>) return "absent";
        else if constexpr (std::is_same_v<T, std::any>) return "record";
        else if constexpr (std::is_same_v<T, shell::Channel>) return "channel " + std::to_string(x.id());
        else return Json(x).dump();
      },
      v);
}

// Neighbouring rows mark the edges. 9223372036854775808 is one above the largest i64 and fails as
// an invalid value, while 1.5 and 1e3 fail as an invalid type, because an exponent makes a number
// floating point even when it is whole. Channel id 4294967295 is accepted and 4294967296 refused.
// Optional kinds read a missing key and null alike as absent, but any_json keeps null as a value
// and fails only on a missing key. A byte payload fails even for an optional key. Row names become
// test names, so they must be unique and use letters, digits and underscores.
const Case kCases[] = {
    {"text", {ArgKind::text, "chatId"}, R"({"chatId":"c1","other":1})", true, R"("c1")"},
    {"text_missing",
     {ArgKind::text, "chatId"},
     R"({"chat_id":"c1"})",
     false,
     "invalid args `chatId` for command `cmd`: command cmd missing required key chatId"},
    {"text_null", {ArgKind::text, "chatId"}, R"({"chatId":null})", false,
     "invalid args `chatId` for command `cmd`: invalid type: null, expected a string"},
    {"text_number", {ArgKind::text, "chatId"}, R"({"chatId":5})", false,
     "invalid args `chatId` for command `cmd`: invalid type: integer `5`, expected a string"},
    {"text_in_array_payload", {ArgKind::text, "chatId"}, R"(["chatId"])", false,
     "invalid args `chatId` for command `cmd`: command cmd missing required key chatId"},
    {"key_case_matters", {ArgKind::text, "chatId"}, R"({"ChatId":"x"})", false,
     "invalid args `chatId` for command `cmd`: command cmd missing required key chatId"},
    {"optional_text_missing", {ArgKind::optional_text, "id"}, "{}", true, "absent"},
    {"optional_text_null", {ArgKind::optional_text, "id"}, R"({"id":null})", true, "absent"},
    {"optional_text_array_payload", {ArgKind::optional_text, "id"}, "[]", true, "absent"},
    {"optional_text_wrong", {ArgKind::optional_text, "id"}, R"({"id":true})", false,
     "invalid args `id` for command `cmd`: invalid type: boolean `true`, expected a string"},
    {"boolean", {ArgKind::boolean, "hub"}, R"({"hub":false})", true, "false"},
    {"boolean_string", {ArgKind::boolean, "hub"}, R"({"hub":"true"})", false,
     "invalid args `hub` for command `cmd`: invalid type: string \"true\", expected a boolean"},
    {"optional_boolean_false", {ArgKind::optional_boolean, "manual"}, R"({"manual":false})", true, "false"},
    {"i64", {ArgKind::i64, "timestamp"}, R"({"timestamp":-9223372036854775808})", true, "-9223372036854775808"},
    {"i64_float", {ArgKind::i64, "timestamp"}, R"({"timestamp":1.5})", false,
     "invalid args `timestamp` for command `cmd`: invalid type: floating point `1.5`, expected i64"},
    {"i64_exponent_is_float", {ArgKind::i64, "timestamp"}, R"({"timestamp":1e3})", false,
     "invalid args `timestamp` for command `cmd`: invalid type: floating point `1000.0`, expected i64"},
    {"i64_over", {ArgKind::i64, "timestamp"}, R"({"timestamp":9223372036854775808})", false,
     "invalid args `timestamp` for command `cmd`: invalid value: integer `9223372036854775808`, expected i64"},
    {"u64_max", {ArgKind::u64, "clientSession"}, R"({"clientSession":18446744073709551615})", true,
     "18446744073709551615"},
    {"u64_negative", {ArgKind::u64, "clientSession"}, R"({"clientSession":-1})", false,
     "invalid args `clientSession` for command `cmd`: invalid value: integer `-1`, expected u64"},
    {"i32_over", {ArgKind::optional_i32, "n"}, R"({"n":3000000000})", false,
     "invalid args `n` for command `cmd`: invalid value: integer `3000000000`, expected i32"},
    {"i32_min", {ArgKind::optional_i32, "n"}, R"({"n":-2147483648})", true, "-2147483648"},
    {"texts", {ArgKind::texts, "paths"}, R"({"paths":["a","b"]})", true, R"(["a","b"])"},
    {"texts_mixed", {ArgKind::texts, "paths"}, R"({"paths":["a",1]})", false,
     "invalid args `paths` for command `cmd`: invalid type: integer `1`, expected a string"},
    {"texts_object", {ArgKind::texts, "paths"}, R"({"paths":{}})", false,
     "invalid args `paths` for command `cmd`: invalid type: map, expected a sequence"},
    {"optional_texts_null", {ArgKind::optional_texts, "path"}, R"({"path":null})", true, "absent"},
    {"text_map", {ArgKind::text_map, "env"}, R"({"env":{"A":"1"}})", true, R"({"A":"1"})"},
    {"text_map_value", {ArgKind::text_map, "env"}, R"({"env":{"A":1}})", false,
     "invalid args `env` for command `cmd`: invalid type: integer `1`, expected a string"},
    {"any_json_null", {ArgKind::any_json, "message"}, R"({"message":null})", true, "null"},
    {"any_json_missing", {ArgKind::any_json, "message"}, "{}", false,
     "invalid args `message` for command `cmd`: command cmd missing required key message"},
    {"record_not_object", {ArgKind::record, "req", "KivHttpPostRequest"}, R"({"req":[1]})", false,
     "invalid args `req` for command `cmd`: invalid type: sequence, expected struct KivHttpPostRequest"},
    {"record_object", {ArgKind::record, "req", "KivHttpPostRequest"}, R"({"req":{}})", true, "record"},
    {"channel", {ArgKind::channel, "onEvent"}, R"({"onEvent":"__CHANNEL__:4294967295"})", true, "channel 4294967295"},
    {"channel_text", {ArgKind::channel, "onEvent"}, R"({"onEvent":"abc"})", false,
     "invalid channel value `abc`, expected a string in the `__CHANNEL__:ID` format"},
    {"channel_too_big", {ArgKind::channel, "onEvent"}, R"({"onEvent":"__CHANNEL__:4294967296"})", false,
     "invalid channel value `__CHANNEL__:4294967296`, expected a string in the `__CHANNEL__:ID` format"},
    {"channel_number", {ArgKind::channel, "onEvent"}, R"({"onEvent":7})", false,
     "invalid args `onEvent` for command `cmd`: invalid type: integer `7`, expected a string"},
    {"bytes_required", {ArgKind::text, "chatId"}, nullptr, false,
     "invalid args `chatId` for command `cmd`: command cmd expected a value for key chatId but the IPC call used a "
     "bytes payload"},
    {"bytes_optional", {ArgKind::optional_text, "id"}, nullptr, false,
     "invalid args `id` for command `cmd`: command cmd expected a value for key id but the IPC call used a bytes "
     "payload"},
};

// Needs no members: it only gives the test body and the table a common name and supplies GetParam.
class ArgumentReading : public ::testing::TestWithParam<Case> {};

TEST_P(ArgumentReading, ReadsOrReportsExactly) {
  const Case& c = GetParam();
  // The content of the two bytes does not matter, since the expected messages speak only of the
  // payload's kind. Malformed JSON in a row throws here, before the reader is reached.
  shell::Payload payload = c.payload ? shell::Payload(Json::parse(c.payload)) : shell::Payload(shell::BytePayload{1, 2});
  // The last two arguments are null for the whole table, so a row can only cover what is readable
  // without them; the channel rows meet that too.
  auto result = read_argument("cmd", c.param, payload, nullptr, nullptr);
  if (c.ok) {
    // ASSERT ends the row here when the wrong alternative is held, because the std::get below
    // would throw. The streamed text is evaluated only on failure and shows what the reader
    // replied.
    ASSERT_TRUE(std::holds_alternative<ArgValue>(result)) << std::get<ArgumentFailure>(result).reply_text;
    EXPECT_EQ(value_as_json(std::get<ArgValue>(result)), c.reply);
  } else {
    ASSERT_TRUE(std::holds_alternative<ArgumentFailure>(result));
    // reply_text is a std::string, so this compares characters and not pointers.
    EXPECT_EQ(std::get<ArgumentFailure>(result).reply_text, c.reply);
  }
}

// The generator replaces the default numeric suffix with the row's name, so a failing row can be
// picked out and run by that name.
INSTANTIATE_TEST_SUITE_P(Kinds, ArgumentReading, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::app
