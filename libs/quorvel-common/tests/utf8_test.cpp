/*
 * Tests the UTF-8 functions with tables of named byte strings, and with a sweep over short
 * sequences that compares decode with is_valid. Each table loop sets SCOPED_TRACE to the row's
 * name, so a failure tells which row broke. The rows concentrate on limits: first and last values
 * of a length, overlong forms, surrogates, truncated input and stray continuation bytes. They also
 * fix what trimming, splitting and counting do with ill-formed text, which those functions accept.
 */
#include "quorvel/utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// In valid rows lossy repeats bytes, so repair must leave well-formed text unchanged.
struct ValidityCase {
  const char* name;
  std::string bytes;
  bool valid;
  std::string lossy;
};

TEST(Utf8, ValidityAndLossyRepair) {
  // Repair writes one U+FFFD (EF BF BD) per maximal ill-formed part. E2 82 is a good start cut
  // short and gives one; in F4 90 80 80 the 90 is already out of range after F4, so the four bytes
  // fail separately and give four.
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

// code_point and length are compared only when decoding succeeds; rows that must fail hold 0
// there.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::size_t pos;
  bool ok;
  char32_t code_point;
  std::size_t length;
};

TEST(Utf8, DecodesOneCodePoint) {
  // Rows test both sides of a limit: E0 A0 80 builds up 0, 0x20, 0x800 and is accepted, while E0
  // 9F BF would be 0x7FF, which fits in two bytes, and is refused. A position inside a sequence or
  // at the end of the text fails too.
  const DecodeCase cases[] = {
      {"ascii", "a", 0, true, U'a', 1},
      {"nul", std::string(1, '\0'), 0, true, 0, 1},
      {"two byte", "\xC3\xA9", 0, true, 0xE9, 2},
      {"smallest two byte", "\xC2\x80", 0, true, 0x80, 2},
      {"three byte", "\xE2\x82\xAC", 0, true, 0x20AC, 3},
      {"smallest three byte", "\xE0\xA0\x80", 0, true, 0x800, 3},
      {"last before surrogates", "\xED\x9F\xBF", 0, true, 0xD7FF, 3},
      {"first after surrogates", "\xEE\x80\x80", 0, true, 0xE000, 3},
      {"four byte", "\xF0\x9F\x98\x80", 0, true, 0x1F600, 4},
      {"smallest four byte", "\xF0\x90\x80\x80", 0, true, 0x10000, 4},
      {"largest code point", "\xF4\x8F\xBF\xBF", 0, true, 0x10FFFF, 4},
      {"at an offset", "ab\xC3\xA9", 2, true, 0xE9, 2},
      {"ignores what follows", "\xC3\xA9\x80", 0, true, 0xE9, 2},
      {"lone continuation", "\x80", 0, false, 0, 0},
      {"inside a sequence", "\xC3\xA9", 1, false, 0, 0},
      {"overlong two byte C0", "\xC0\xAF", 0, false, 0, 0},
      {"overlong two byte C1", "\xC1\xBF", 0, false, 0, 0},
      {"overlong three byte", "\xE0\x9F\xBF", 0, false, 0, 0},
      {"overlong four byte", "\xF0\x8F\xBF\xBF", 0, false, 0, 0},
      {"high surrogate", "\xED\xA0\x80", 0, false, 0, 0},
      {"low surrogate", "\xED\xBF\xBF", 0, false, 0, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, false, 0, 0},
      {"lead F5", "\xF5\x80\x80\x80", 0, false, 0, 0},
      {"lead FF", "\xFF", 0, false, 0, 0},
      {"truncated two byte", "\xC3", 0, false, 0, 0},
      {"truncated four byte", "\xF0\x9F\x98", 0, false, 0, 0},
      {"bad continuation", "\xE2\x28\xA1", 0, false, 0, 0},
      {"past the end", "a", 1, false, 0, 0},
      {"empty", "", 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = quorvel::utf8::decode(c.bytes, c.pos);
    ASSERT_EQ(d.has_value(), c.ok);
    if (d) {
      EXPECT_EQ(static_cast<std::uint32_t>(d->code_point), static_cast<std::uint32_t>(c.code_point));
      EXPECT_EQ(d->length, c.length);
    }
  }
}

TEST(Utf8, DecodeAgreesWithIsValidOnEveryShortSequence) {
  // Every one- and two-byte string, and every three-byte string starting with E0..F4:
  // a string is valid exactly when decoding from the start consumes all of it.
  const auto whole = [](const std::string& s) {
    // True when one code point fills the whole string; is_valid also accepts several in a row.
    const auto d = quorvel::utf8::decode(s, 0);
    return d && d->length == s.size();
  };
  for (int a = 0; a < 256; ++a) {
    const std::string one(1, static_cast<char>(a));
    ASSERT_EQ(whole(one), quorvel::utf8::is_valid(one)) << a;
    for (int b = 0; b < 256; ++b) {
      const std::string two = one + static_cast<char>(b);
      // Below C0 the two questions part: "ab" is valid text, yet decode takes just its first byte.
      // From C0 up, a valid two-byte string has to be a single sequence.
      if (a >= 0xC0) {
        ASSERT_EQ(whole(two), quorvel::utf8::is_valid(two)) << a << ' ' << b;
      }
      if (a < 0xE0 || a > 0xF4) continue;
      for (int c = 0x80; c < 0xC0; ++c) {
        const std::string three = two + static_cast<char>(c);
        // A lead from E0 to EF needs exactly two more bytes, so a valid three-byte string is again
        // one sequence; this makes 16 * 256 * 64 = 262144 comparisons.
        if (a < 0xF0) {
          ASSERT_EQ(whole(three), quorvel::utf8::is_valid(three)) << a << ' ' << b << ' ' << c;
        }
      }
    }
  }
}

struct PerByteCase {
  const char* name;
  std::string bytes;
  std::string repaired;
};

TEST(Utf8, LossyPerByteRepair) {
  const std::string r = "\xEF\xBF\xBD";
  // A truncated sequence gets one mark per byte, so F0 9F 98 before "!" gives three. The literal
  // before "A" is split because the hex escape would otherwise take the A as a further digit.
  const PerByteCase cases[] = {
      {"empty", "", ""},
      {"ascii", "abc", "abc"},
      {"well-formed kept", "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a" + r + "z"},
      {"overlong", "\xC0\xAF", r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"truncated at end: one per byte", "x\xE2\x82", "x" + r + r},
      {"truncated before ascii", "\xE2\x82" "A", r + r + "A"},
      {"truncated four byte", "\xF0\x9F\x98!", r + r + r + "!"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"lead FF", "\xFF", r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorvel::utf8::to_valid_lossy_per_byte(c.bytes), c.repaired);
  }
  // The two repairs differ only in how many U+FFFD a bad sequence becomes.
  EXPECT_EQ(quorvel::utf8::to_valid_lossy("x\xE2\x82"), "x" + r);
}

TEST(Utf8, WhiteSpaceProperty) {
  // Holds both ends of the ranges 09 to 0D and 2000 to 200A, and each single value that
  // is_white_space lists.
  const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2005,
                             0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Includes direct neighbours of the spaces, such as 08, 0E, 84, 86 and 200B, so a range widened
  // by one fails.
  const char32_t others[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x9F,   0x180E,
                             0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF, 0x3001, 0x1F600, 0x10FFFF};
  for (char32_t c : spaces) EXPECT_TRUE(quorvel::utf8::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : others) EXPECT_FALSE(quorvel::utf8::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

struct TrimCase {
  const char* name;
  std::string text;
  std::string start;  // trim_white_space_start
  std::string end;    // trim_white_space_end
  std::string both;   // trim_white_space
};

TEST(Utf8, TrimsEachSide) {
  // In the row with 80 between two spaces, the end trim drops the last space, then steps back over
  // 80 to the first space. That decodes to one byte and ends at 1, not 2, so the trim stops and
  // the stray byte stays.
  const TrimCase cases[] = {
      {"empty", "", "", "", ""},
      {"only spaces", " \t\n", "", "", ""},
      {"ascii", "  a b \t\n", "a b \t\n", "  a b", "a b"},
      {"nothing to trim", "abc", "abc", "abc", "abc"},
      {"ideographic and no-break space", "\xE3\x80\x80x\xC2\xA0", "x\xC2\xA0", "\xE3\x80\x80x", "x"},
      {"NEL and line separator", "\xC2\x85y\xE2\x80\xA8", "y\xE2\x80\xA8", "\xC2\x85y", "y"},
      {"zero width space stays", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B",
       "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
      {"BOM stays", "\xEF\xBB\xBF a ", "\xEF\xBB\xBF a ", "\xEF\xBB\xBF a", "\xEF\xBB\xBF a"},
      {"ill-formed byte stops trimming", " \xFF ", "\xFF ", " \xFF", "\xFF"},
      {"stray continuation after space", " \x80 ", "\x80 ", " \x80", "\x80"},
      {"truncated sequence at the end is kept", "a \xE3\x80", "a \xE3\x80", "a \xE3\x80", "a \xE3\x80"},
      {"continuation after a space at the end", "a\xE3\x80\x80\x80", "a\xE3\x80\x80\x80", "a\xE3\x80\x80\x80",
       "a\xE3\x80\x80\x80"},
      {"four-byte letter at the end", " \xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80 ", " \xF0\x9F\x98\x80",
       "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorvel::utf8::trim_white_space_start(c.text), c.start);
    EXPECT_EQ(quorvel::utf8::trim_white_space_end(c.text), c.end);
    EXPECT_EQ(quorvel::utf8::trim_white_space(c.text), c.both);
  }
}

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> pieces;
};

TEST(Utf8, SplitsAtWhiteSpaceRuns) {
  // A run of separators, mixed or at the edges, yields no empty piece. E2 80 83 decodes to U+2003,
  // within U+2000 to U+200A, and separates; E2 80 8B is U+200B, just past that range, and stays in
  // the word.
  const SplitCase cases[] = {
      {"empty", "", {}},
      {"only spaces", " \t \xE3\x80\x80 ", {}},
      {"one word", "word", {"word"}},
      {"ascii runs", "  a  b\tc\n", {"a", "b", "c"}},
      {"unicode separators", "x\xC2\xA0y\xE2\x80\x83z", {"x", "y", "z"}},
      {"zero width space is not a separator", "a\xE2\x80\x8B" "b c", {"a\xE2\x80\x8B" "b", "c"}},
      {"multi-byte letters", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", {"\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80"}},
      {"ill-formed bytes stay in words", "a\xFF b \x80", {"a\xFF", "b", "\x80"}},
      {"truncated separator is a word", "a\xE3\x80", {"a\xE3\x80"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = quorvel::utf8::split_white_space(c.text);
    // The results are views into c.text; copies as strings can be compared with the expected
    // pieces.
    const std::vector<std::string> pieces(got.begin(), got.end());
    EXPECT_EQ(pieces, c.pieces);
  }
}

struct CountCase {
  const char* name;
  std::string text;
  std::size_t count;
};

TEST(Utf8, CountsCodePoints) {
  // Lead bytes are counted without validation: the mixed row has 61, C3, E2 and F0, hence 4, while
  // two lone 80 bytes give 0.
  const CountCase cases[] = {
      {"empty", "", 0},
      {"ascii", "abc", 3},
      {"mixed widths", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 4},
      {"chinese", "\xE4\xB8\xAD\xE6\x96\x87", 2},
      {"lone continuation bytes are not counted", "\x80\x80", 0},
      {"lead byte without continuation counts", "a\xE2", 2},
      {"lead FF counts", "\xFF", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorvel::utf8::count_code_points(c.text), c.count);
  }
}

struct PrefixCase {
  const char* name;
  std::string text;
  std::size_t n;
  std::string prefix;
};

TEST(Utf8, TakesFirstCodePoints) {
  // The cut falls before the first lead byte past n. In the row that must not split a sequence,
  // leads stand at 0, 2 and 5, so n = 2 keeps bytes 0 to 4.
  const PrefixCase cases[] = {
      {"empty", "", 3, ""},
      {"zero", "abc", 0, ""},
      {"ascii", "abcdef", 3, "abc"},
      {"exactly all", "abc", 3, "abc"},
      {"more than all", "abc", 10, "abc"},
      {"never splits a sequence", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 2, "\xC3\xA9\xE2\x82\xAC"},
      {"four byte at the end", "a\xF0\x9F\x98\x80", 2, "a\xF0\x9F\x98\x80"},
      {"leading continuation bytes ride along", "\x80\x80" "ab", 1, "\x80\x80" "a"},
      {"zero keeps leading continuation bytes", "\x80" "a", 0, "\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view got = quorvel::utf8::first_code_points(c.text, c.n);
    EXPECT_EQ(got, c.prefix);
    // Ties the two functions together: the prefix counts n code points, or as many as the text has
    // when n is larger.
    EXPECT_EQ(quorvel::utf8::count_code_points(got), std::min(c.n, quorvel::utf8::count_code_points(c.text)));
  }
}

}  // namespace
