/*
 * Tests the parts of the HTTP commands that need no network: reading requests from JSON, clamping
 * the limits, writing responses and filtering the content type. The reader tests are tables of
 * JSON texts with the exact error expected, run through expect_read_outcome. The remaining tests
 * compare values or whole JSON texts, so key order and error wording count as part of the
 * interface.
 */
#include <gtest/gtest.h>

#include "kiv_client/http/kiv_http.hpp"
#include "kiv_client/testing/read_outcome.hpp"

namespace quorvel::kiv_client {
namespace {

// Shared by the tables for the POST and the GET request.
struct ReaderCase {
  const char* name;
  const char* json;
  const char* error;  // empty: reads
};

class PostRequestReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(PostRequestReader, Outcome) {
  testing::expect_read_outcome(read_kiv_http_post_request(Json::parse(GetParam().json)), GetParam().error);
}

// A record may be an object or an array with the fields in order. Unknown keys are ignored, and
// with several fields missing the first one, url, is named. All three fields are required, and
// null does not stand in for a string. An empty array is not accepted as an empty header map.
INSTANTIATE_TEST_SUITE_P(
    Cases, PostRequestReader,
    ::testing::Values(
        ReaderCase{"full", R"({"url":"http://a/","headers":{"A":"1"},"body":"x","extra":[]})", ""},
        ReaderCase{"array", R"(["http://a/",{},""])", ""},
        ReaderCase{"missing_all", R"({})", "missing field `url`"},
        ReaderCase{"missing_headers", R"({"url":"u","body":""})", "missing field `headers`"},
        ReaderCase{"missing_body", R"({"url":"u","headers":{}})", "missing field `body`"},
        ReaderCase{"url_number", R"({"url":1,"headers":{},"body":""})", "invalid type: integer `1`, expected a string"},
        ReaderCase{"headers_array", R"({"url":"u","headers":[],"body":""})",
                   "invalid type: sequence, expected a map"},
        ReaderCase{"header_value_number", R"({"url":"u","headers":{"A":2},"body":""})",
                   "invalid type: integer `2`, expected a string"},
        ReaderCase{"body_null", R"({"url":"u","headers":{},"body":null})", "invalid type: null, expected a string"},
        ReaderCase{"short_array", R"(["u",{}])", "invalid length 2, expected struct KivHttpPostRequest with 3 elements"},
        ReaderCase{"not_a_record", R"(true)", "invalid type: boolean `true`, expected struct KivHttpPostRequest"}),
    [](const auto& info) { return std::string(info.param.name); });

class GetRequestReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(GetRequestReader, Outcome) {
  testing::expect_read_outcome(read_kiv_http_get_request(Json::parse(GetParam().json)), GetParam().error);
}

// Only url is required, and null counts as absent for the others. The array form still needs all
// five places, so four fail although the last one could be null. Numbers must be whole in their
// written form: 1e3 is refused as the floating point value 1000.0, while -1 has the right type but
// is out of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetRequestReader,
    ::testing::Values(
        ReaderCase{"url_only", R"({"url":"https://a/"})", ""},
        ReaderCase{"nulls", R"({"url":"u","maxBytes":null,"timeoutMs":null,"allowPrivate":null,"headers":null})", ""},
        ReaderCase{"array_five", R"(["u",null,null,null,null])", ""},
        ReaderCase{"array_four", R"(["u",null,null,null])",
                   "invalid length 4, expected struct KivHttpGetRequest with 5 elements"},
        ReaderCase{"missing_url", R"({"maxBytes":1})", "missing field `url`"},
        ReaderCase{"negative_max", R"({"url":"u","maxBytes":-1})", "invalid value: integer `-1`, expected u64"},
        ReaderCase{"fraction_timeout", R"({"url":"u","timeoutMs":1.5})",
                   "invalid type: floating point `1.5`, expected u64"},
        ReaderCase{"exponent_timeout", R"({"url":"u","timeoutMs":1e3})",
                   "invalid type: floating point `1000.0`, expected u64"},
        ReaderCase{"allow_private_text", R"({"url":"u","allowPrivate":"yes"})",
                   "invalid type: string \"yes\", expected a boolean"},
        ReaderCase{"headers_text", R"({"url":"u","headers":"x"})", "invalid type: string \"x\", expected a map"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GetRequestReader, KeepsValuesAndHeaderOrder) {
  auto r = read_kiv_http_get_request(
      Json::parse(R"({"url":"u","maxBytes":9000,"timeoutMs":2500,"allowPrivate":true,"headers":{"B":"2","A":"1"}})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->max_bytes, 9000u);
  EXPECT_EQ(r->timeout_ms, 2500u);
  EXPECT_EQ(r->allow_private, true);
  ASSERT_TRUE(r->headers.has_value());
  // B was written first and must stay first; a reader that sorted the keys would put A here.
  EXPECT_EQ((*r->headers)[0].first, "B");
  EXPECT_EQ((*r->headers)[1].first, "A");
}

// Inputs and results for both limits, paired in one row to save a second table; the two are
// computed independently.
struct ClampCase {
  std::optional<std::uint64_t> max_bytes;
  std::uint64_t expected_bytes;
  std::optional<std::uint64_t> timeout;
  std::uint64_t expected_timeout;
};

// Values out of range are moved to the nearest bound: 0 bytes becomes 8,192 and 20,000,000 becomes
// 16,000,000, while 500 ms becomes 2,000 and 60,000 becomes 30,000. Absent values get defaults of
// 8,388,608 bytes and 15,000 ms. The last row lies within the bounds, its time-out exactly on the
// lower one, and comes back unchanged.
TEST(GetLimits, ClampedNeverRefused) {
  const ClampCase cases[] = {
      {0, 8'192, 500, 2'000},
      {20'000'000, 16'000'000, 60'000, 30'000},
      {std::nullopt, 8'388'608, std::nullopt, 15'000},
      {10'000, 10'000, 2'000, 2'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(effective_max_bytes(c.max_bytes), c.expected_bytes);
    EXPECT_EQ(effective_timeout_ms(c.timeout), c.expected_timeout);
  }
}

// Compared as text because the order of the keys matters. A missing content type is written as
// null and its key is not left out.
TEST(ResponseRecords, KeyOrderAndNullContentType) {
  KivHttpPostResponse post{404, std::nullopt, "x"};
  EXPECT_EQ(to_json(post).dump(), R"({"status":404,"contentType":null,"body":"x"})");
  KivHttpGetResponse get{200, "text/plain", "eA=="};
  EXPECT_EQ(to_json(get).dump(), R"({"status":200,"contentType":"text/plain","bodyBase64":"eA=="})");
}

// One byte outside the permitted set, such as E9 or the control character 7F, discards the whole
// value and not just that byte. An empty header stays an empty string, distinct from an absent
// one.
TEST(ContentTypeRule, PrintableAsciiAndTabOnly) {
  EXPECT_EQ(page_content_type(std::nullopt), std::nullopt);
  EXPECT_EQ(page_content_type("text/plain; charset=utf-8"), "text/plain; charset=utf-8");
  EXPECT_EQ(page_content_type("a\tb"), "a\tb");
  EXPECT_EQ(page_content_type("text/\xE9"), std::nullopt);
  EXPECT_EQ(page_content_type("text/\x7F"), std::nullopt);
  EXPECT_EQ(page_content_type(""), "");
}

}  // namespace
}  // namespace quorvel::kiv_client
