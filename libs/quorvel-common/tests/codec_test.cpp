/*
 * Checks base64, base64url and hex against fixed vectors and lists inputs that the strict decoders
 * must refuse.
 */
#include <gtest/gtest.h>

#include "quorvel/codec.hpp"

using namespace quorvel::codec;

namespace {

struct Vector {
  const char* name;
  std::string raw;
  const char* b64;
  const char* b64url;
};

class CodecVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(CodecVectors, RoundTrips) {
  const auto& v = GetParam();
  EXPECT_EQ(base64_encode(as_bytes(v.raw)), v.b64);
  EXPECT_EQ(base64url_encode(as_bytes(v.raw)), v.b64url);
  auto d1 = base64_decode(v.b64);
  ASSERT_TRUE(d1);
  EXPECT_EQ(std::string(d1->begin(), d1->end()), v.raw);
  auto d2 = base64url_decode(v.b64url);
  ASSERT_TRUE(d2);
  EXPECT_EQ(std::string(d2->begin(), d2->end()), v.raw);
  auto hx = hex_decode(hex_encode(as_bytes(v.raw)));
  ASSERT_TRUE(hx);
  EXPECT_EQ(std::string(hx->begin(), hx->end()), v.raw);
}

// Raw lengths from 0 to 4 bytes cover each padding case; FB FF FE splits into the values 62, 63,
// 63, 62, the two characters in which the alphabets differ.
INSTANTIATE_TEST_SUITE_P(
    Rfc4648, CodecVectors,
    ::testing::Values(Vector{"empty", "", "", ""}, Vector{"f", "f", "Zg==", "Zg"}, Vector{"fo", "fo", "Zm8=", "Zm8"},
                      Vector{"foo", "foo", "Zm9v", "Zm9v"}, Vector{"foob", "foob", "Zm9vYg==", "Zm9vYg"},
                      Vector{"urlchars", std::string("\xfb\xff\xfe", 3), "+//+", "-__-"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Codec, RejectsMalformedInput) {
  // Covers wrong padding, foreign characters and stray bits: in Zh== the h is 33, binary 100001,
  // whose last four bits belong to no byte and must be zero.
  const char* bad_std[] = {"Zg=", "Zg", "Z===", "Zh==", "Zm9v!", "-_-_"};
  for (const char* s : bad_std) EXPECT_FALSE(base64_decode(s)) << s;
  // Here padding itself is an error, and a lone Z carries six bits, too few for a byte.
  const char* bad_url[] = {"Zg==", "Z", "Zh", "+/+/", "Zm 9v"};
  for (const char* s : bad_url) EXPECT_FALSE(base64url_decode(s)) << s;
  EXPECT_FALSE(hex_decode("abc"));
  EXPECT_FALSE(hex_decode("zz"));
  EXPECT_EQ(hex_encode(*hex_decode("ABcd")), "abcd");
}

}  // namespace
