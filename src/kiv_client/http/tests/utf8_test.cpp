/*
 * Checks how scan_utf8 splits a byte string into a valid prefix and a first fault, and above all
 * how it tells broken bytes from a character that is merely cut off at the end.
 */
#include "kiv_client/http/utf8.hpp"

#include <gtest/gtest.h>

namespace quorvel::kiv_client {
namespace {

// error_length is empty both for valid text and for a cut-off tail; a tail shows by valid_up_to
// being below the size, as in "a\xE2" with 1 of 2.
struct ScanCase {
  const char* name;
  std::string bytes;
  std::size_t valid_up_to;
  std::optional<std::size_t> error_length;
};

class ScanUtf8 : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanUtf8, PrefixAndFault) {
  const Utf8Scan scan = scan_utf8(GetParam().bytes);
  EXPECT_EQ(scan.valid_up_to, GetParam().valid_up_to);
  EXPECT_EQ(scan.error_length, GetParam().error_length);
}

// The fault length covers the bytes that could still begin a character: E2 82 28 fails at the
// third byte and gives 2, E2 28 fails at the second and gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanUtf8,
    ::testing::Values(ScanCase{"ascii", "abc", 3, std::nullopt}, ScanCase{"empty", "", 0, std::nullopt},
                      ScanCase{"euro_whole", "a\xE2\x82\xAC", 4, std::nullopt},
                      ScanCase{"euro_cut_after_one", "a\xE2", 1, std::nullopt},
                      ScanCase{"euro_cut_after_two", "a\xE2\x82", 1, std::nullopt},
                      ScanCase{"emoji_cut_after_three", "\xF0\x9F\x98", 0, std::nullopt},
                      ScanCase{"stray_continuation", "ab\x80z", 2, 1}, ScanCase{"overlong_c0", "\xC0\xAF", 0, 1},
                      ScanCase{"surrogate", "\xED\xA0\x80", 0, 1}, ScanCase{"bad_second", "x\xE2\x28\xA1", 1, 1},
                      ScanCase{"bad_third", "\xE2\x82\x28", 0, 2}, ScanCase{"above_max", "\xF5\x80\x80\x80", 0, 1},
                      ScanCase{"ff", "\xFF", 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::kiv_client
