#include "quorvel/utf8.hpp"

#include <gtest/gtest.h>

namespace {

struct ValidityCase {
  const char* name;
  std::string bytes;
  bool valid;
  std::string lossy;
};

TEST(Utf8, ValidityAndLossyRepair) {
  const ValidityCase cases[] = {
      {"ascii", "abc", true, "abc"},
      {"two byte", "\xC3\xA9", true, "\xC3\xA9"},
      {"four byte", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", false, "a\xEF\xBF\xBDz"},
      {"overlong", "\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"truncated at end", "x\xE2\x82", false, "x\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorvel::utf8::is_valid(c.bytes), c.valid);
    EXPECT_EQ(quorvel::utf8::to_valid_lossy(c.bytes), c.lossy);
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  using quorvel::utf8::trim_white_space;
  EXPECT_EQ(trim_white_space("  a b \t\n"), "a b");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80x\xC2\xA0"), "x");  // U+3000, U+00A0
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // U+200B is not White_Space
  EXPECT_EQ(trim_white_space(" \n "), "");
  EXPECT_EQ(trim_white_space("\xEF\xBB\xBF---"), "\xEF\xBB\xBF---");  // a BOM stays
}

}  // namespace
