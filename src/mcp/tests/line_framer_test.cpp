/*
 * Feeds LineFramer output cut into pieces and checks the lines it hands to the callback, along
 * with the step it returns: more wanted, line too long, or stopped by the callback.
 */
#include "line_framer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvel::mcp::LineFramer;

TEST(McpLineFramer, SplitsPiecesOfAnySizeIntoLines) {
  const std::string output = "one\ntwo\r\n\nthree without end";
  // Trying each piece length puts the cuts before, inside and after the line ends, and the lines
  // must come out the same.
  for (std::size_t piece = 1; piece <= output.size(); ++piece) {
    LineFramer framer(64);
    std::vector<std::string> lines;
    const LineFramer::Deliver keep = [&](std::string line) {
      lines.push_back(std::move(line));
      return true;
    };
    for (std::size_t at = 0; at < output.size(); at += piece)
      ASSERT_EQ(framer.feed(std::string_view(output).substr(at, piece), keep), LineFramer::Step::kMore);
    framer.finish(keep);
    // The carriage return stays, since the framer splits at line feeds alone. The unfinished last
    // line appears only through finish.
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two\r", "", "three without end"})) << piece;
  }
}

TEST(McpLineFramer, StopsAtALineLongerThanTheBoundWithoutGrowingPastIt) {
  LineFramer framer(10);
  std::vector<std::string> lines;
  const LineFramer::Deliver keep = [&](std::string line) {
    lines.push_back(std::move(line));
    return true;
  };
  // The four bytes after the line feed stay pending; six more make ten, still allowed.
  EXPECT_EQ(framer.feed("0123456789\n0123", keep), LineFramer::Step::kMore);  // exactly the bound
  EXPECT_EQ(framer.feed("456789", keep), LineFramer::Step::kMore);
  EXPECT_EQ(framer.feed("A", keep), LineFramer::Step::kTooLong);  // 11 bytes and no end yet
  EXPECT_EQ(lines, std::vector<std::string>{"0123456789"});

  LineFramer whole_piece(10);
  EXPECT_EQ(whole_piece.feed("ok\n0123456789AB\nnext\n", keep), LineFramer::Step::kTooLong);
  // The line ahead of the long one is delivered, and "next" after it is not.
  EXPECT_EQ(lines.back(), "ok");

  LineFramer stopping(10);
  EXPECT_EQ(stopping.feed("a\nb\n", [](std::string) { return false; }), LineFramer::Step::kStopped);
}

}  // namespace
