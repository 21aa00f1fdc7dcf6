// Canonical JSON as tables: key order, number forms, escapes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kiv/envelope/canonical.hpp"
#include "kiv/envelope/json.hpp"
#include "kiv/envelope/signing.hpp"

namespace kiv::envelope {
namespace {

// Takes text through the reader and the canonical writer in one go, so each table row tests both.
// The message reads error() only when parsing failed.
std::string canon_of_text(const std::string& json_text) {
  auto parsed = parse_json(json_text);
  EXPECT_TRUE(parsed) << json_text << ": " << (parsed ? "" : parsed.error());
  auto bytes = canonical_json(*parsed);
  EXPECT_TRUE(bytes);
  return *bytes;
}

struct Row {
  const char* input;     // JSON text as read
  const char* expected;  // canonical bytes
};

TEST(Canonical, NumberForms) {
  const Row rows[] = {
      {"1", "1"},
      {"1.0", "1.0"},
      {"1e2", "100.0"},
      {"-0.0", "-0"},
      {"-0", "-0"},  // not below zero, so a double
      {"0", "0"},
      {"0.0", "0.0"},
      {"0.1", "0.1"},
      {"0.5", "0.5"},
      {"100.0", "100.0"},
      {"123.456", "123.456"},
      {"1e15", "1000000000000000.0"},
      {"1e16", "1e+16"},
      {"100000000000000000000", "1e+20"},  // too large for 64 bits: a double
      {"123456.789e3", "123456789.0"},
      {"1e-5", "0.00001"},
      {"0.00123", "0.00123"},
      {"1e-6", "1e-6"},
      {"0.000001", "1e-6"},
      {"1.5e-7", "1.5e-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"-42", "-42"},
      {"-1.5", "-1.5"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"5e-324", "5e-324"},
      {"2.2250738585072014e-308", "2.2250738585072014e-308"},
      {"9007199254740993.0", "9007199254740992.0"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"12345678901234567.0", "1.2345678901234568e+16"},
  };
  // The input is added to the failure message, since all rows share this one line.
  for (const Row& row : rows) EXPECT_EQ(canon_of_text(row.input), row.expected) << row.input;
}

TEST(Canonical, NumberKindsOfTheReader) {
  // The library stores integers without a minus sign as unsigned and those with one as signed.
  // describe_unexpected() and the canonical writer depend on this kind.
  EXPECT_TRUE(parse_json("1")->is_number_unsigned());
  EXPECT_TRUE(parse_json("-1")->is_number_integer());
  EXPECT_TRUE(parse_json("1.0")->is_number_float());
  EXPECT_TRUE(parse_json("-0")->is_number_float());
  // The sign bit is tested because -0.0 == 0.0 is true, so a comparison would not notice a lost
  // sign.
  EXPECT_TRUE(std::signbit(parse_json("-0")->get<double>()));
  // This is 2^64, one more than the largest unsigned 64-bit integer.
  EXPECT_TRUE(parse_json("18446744073709551616")->is_number_float());
  // "-0" inside strings is left alone; "-0" tokens nested anywhere are rewritten.
  EXPECT_EQ(canon_of_text(R"({"a":"-0","b":[-0,-0.5,-0e1,"x\"-0"],"c":-0})"),
            R"({"a":"-0","b":[-0,-0.5,-0,"x\"-0"],"c":-0})");
  // A leading zero stays an error: the rewriting must not turn this into -0.01.
  EXPECT_FALSE(parse_json("-01"));
  // An exponent's sign is not a number's: "1e-0" is the double 1, not "1e-0.0".
  for (const char* text : {"1e-0", "1E-0", "[2.5e-0,-0]", "-0e-0", "1e-00"}) {
    // In "-0e-0" neither minus is rewritten: the first zero is followed by an exponent, and the
    // second minus belongs to that exponent.
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
  }
  EXPECT_EQ(parse_json("1e-0")->get<double>(), 1.0);
  EXPECT_EQ(canon_of_text("[2.5e-0,-0]"), "[2.5,-0]");
}

TEST(Canonical, ReaderRefusesNestingPastTheBound) {
  // Exactly 128 levels are still accepted, which fixes the bound from below.
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json(ok));
  const std::string deep = "\n" + std::string(120000, '[') + std::string(120000, ']');
  auto parsed = parse_json(deep);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "recursion limit exceeded at line 2 column 129");
}

// Values made in code skip the reader, so this tests the writer alone, at the limits of double and
// of both 64-bit integer types.
TEST(Canonical, DoublesBuiltInCode) {
  EXPECT_EQ(canonical_double(1e21), "1e+21");
  EXPECT_EQ(canonical_double(-1e-7), "-1e-7");
  EXPECT_EQ(canonical_double(std::numeric_limits<double>::max()), "1.7976931348623157e+308");
  EXPECT_EQ(canonical_double(std::numeric_limits<double>::denorm_min()), "5e-324");
  EXPECT_EQ(*canonical_json(Json(-0.0)), "-0");
  EXPECT_EQ(*canonical_json(Json(2.0)), "2.0");
  EXPECT_EQ(*canonical_json(Json(std::int64_t{-5})), "-5");
  EXPECT_EQ(*canonical_json(Json(std::uint64_t{18446744073709551615u})), "18446744073709551615");
  EXPECT_EQ(*canonical_json(Json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
}

TEST(Canonical, NonFiniteNumbersFail) {
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    // The bad number sits behind a valid element inside an array, so the error has to travel out
    // of the nested write. None of these values can be had from JSON text.
    auto r = canonical_json(Json::array({1, Json(d)}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EnvelopeError::Kind::CanonicalizationFailure);
    EXPECT_EQ(r.error().display(), "canonicalization error: non-finite number");
    // The payload hash builds on the canonical form and has to pass the same error on unchanged.
    auto hash = compute_payload_hash(Json{{"x", d}});
    ASSERT_FALSE(hash);
    EXPECT_EQ(hash.error().display(), "canonicalization error: non-finite number");
  }
}

// Keys compare byte by byte: capitals come before small letters, and a key comes before a longer
// one that starts with it, as "a" before "ab". Sorting applies at each level of nesting, arrays
// keep their order, and whitespace between tokens is dropped.
TEST(Canonical, KeyOrderByUtf8Bytes) {
  const Row rows[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"ab":2,"Z":3,"B":4})", R"({"B":4,"Z":3,"a":1,"ab":2})"},
      {R"({"é":1,"z":2,"~":3})", R"({"z":2,"~":3,"é":1})"},               // U+00E9 after every ASCII key
      {R"({"😀":1,"":2})", R"({"":2,"😀":1})"},                 // EE 80 80 before F0 9F 98 80
      {R"({"b":{"d":1,"c":[{"f":1,"e":2}]},"a":[3,2,1]})", R"({"a":[3,2,1],"b":{"c":[{"e":2,"f":1}],"d":1}})"},
      {R"({})", R"({})"},
      {R"([])", R"([])"},
      {R"([{}, [], null, true, false])", R"([{},[],null,true,false])"},
      {" { \"a\" : [ 1 , 2 ] } ", R"({"a":[1,2]})"},
  };
  for (const Row& row : rows) EXPECT_EQ(canon_of_text(row.input), row.expected) << row.input;
}

TEST(Canonical, StringEscapes) {
  const Row rows[] = {
      {R"("plain")", R"("plain")"},
      {R"("q\"b\\s")", R"("q\"b\\s")"},
      {R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
      {R"("\u0000\u0001\u000b\u001f")", R"("\u0000\u0001\u000b\u001f")"},
      {R"("\u007f")", R"("\u007f")"},
      {R"("\u0080\u0085\u009f")", R"("\u0080\u0085\u009f")"},
      {R"("\u00a0")", "\"\xC2\xA0\""},                 // U+00A0 is not escaped
      {R"("a\/b")", R"("a/b")"},                      // solidus as itself
      {R"("\u2028\u2029")", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
      {R"("\u00e9")", "\"\xC3\xA9\""},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
  };
  for (const Row& row : rows) EXPECT_EQ(canon_of_text(row.input), row.expected) << row.input;
  std::string out;
  // This literal holds a real tab character, while the raw string below expects a backslash and a
  // t.
  write_canonical_string("tab\there", out);
  EXPECT_EQ(out, R"("tab\there")");
}

// A SHA-256 digest has 256 bits, and at 6 bits a character that takes 43 characters without
// padding. The alphabet below therefore has no '=', and it has '-' and '_' in place of '+' and
// '/'.
TEST(Canonical, PayloadHashIs43Base64UrlCharacters) {
  for (const char* text : {"null", "{}", R"({"model":"m","messages":[{"role":"user","content":"hi"}]})", "1.5"}) {
    auto hash = compute_payload_hash(*parse_json(text));
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->size(), 43u);
    EXPECT_EQ(hash->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
  }
  // SHA-256("null") = 74234e98afe7498fb5daf1f36ac2d78acc339464f950703b8c019892f982b90b
  EXPECT_EQ(*compute_payload_hash(Json()), "dCNOmK_nSY-12vHzasLXiswzlGT5UHA7jAGYkvmCuQs");
  // Member order does not matter.
  EXPECT_EQ(*compute_payload_hash(*parse_json(R"({"a":1,"b":2})")),
            *compute_payload_hash(*parse_json(R"({"b":2,"a":1})")));
  // The canonical bytes are "1" and "1.0", so the number's kind is part of the hash.
  EXPECT_NE(*compute_payload_hash(*parse_json("1")), *compute_payload_hash(*parse_json("1.0")));
}

// These texts differ from the canonical form on purpose in two rows: 1e16 has no plus sign, and
// negative zero is "-0.0" instead of "-0".
TEST(JsonWords, DescribeUnexpectedInTheDeserialisersWords) {
  EXPECT_EQ(describe_unexpected(Json()), "null");
  EXPECT_EQ(describe_unexpected(Json(true)), "boolean `true`");
  EXPECT_EQ(describe_unexpected(*parse_json("5")), "integer `5`");
  EXPECT_EQ(describe_unexpected(*parse_json("-3")), "integer `-3`");
  EXPECT_EQ(describe_unexpected(*parse_json("1.5")), "floating point `1.5`");
  EXPECT_EQ(describe_unexpected(*parse_json("2.0")), "floating point `2.0`");
  EXPECT_EQ(describe_unexpected(*parse_json("1e16")), "floating point `1e16`");
  EXPECT_EQ(describe_unexpected(*parse_json("-0")), "floating point `-0.0`");
  // Parsing yields a real quote and a real line break, which the description has to escape again.
  EXPECT_EQ(describe_unexpected(*parse_json(R"("a\"b\n")")), R"(string "a\"b\n")");
  EXPECT_EQ(describe_unexpected(*parse_json("[1]")), "sequence");
  EXPECT_EQ(describe_unexpected(*parse_json("{}")), "map");
  EXPECT_EQ(invalid_type_text(*parse_json("5"), "a string"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(invalid_value_text(*parse_json("-1"), "u32"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(invalid_length_text(15, "struct Envelope with 16 elements"),
            "invalid length 15, expected struct Envelope with 16 elements");
  EXPECT_EQ(missing_field_text("nonce"), "missing field `nonce`");
  EXPECT_EQ(duplicate_field_text("seq"), "duplicate field `seq`");
}

}  // namespace
}  // namespace kiv::envelope
