/*
 * Exercises LineChannel, a bounded queue between a sending and a receiving side. The tests cover
 * which lines are given up when a bound is passed, what a receiver gets from an open, closed or
 * empty channel, and how a sender learns that nobody receives.
 */
#include "line_channel.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using quorvel::mcp::LineChannel;

TEST(McpLineChannel, DropsTheOldestLinesPastEitherBound) {
  LineChannel by_count(3, 1 << 20);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(by_count.send("line" + std::to_string(i)));
  EXPECT_EQ(by_count.queued_lines(), 3u);
  // Ten sent and three kept: line0 to line6 are gone, so line7 is the oldest left.
  EXPECT_EQ(by_count.dropped_lines(), 7u);
  std::string line;
  ASSERT_EQ(by_count.receive_until(LineChannel::Clock::now(), line), LineChannel::Receive::line);
  EXPECT_EQ(line, "line7");

  LineChannel by_bytes(100, 10);
  by_bytes.send("12345");
  by_bytes.send("67890");
  by_bytes.send("abcdefghijklmnop");  // larger than the bound alone: kept, the others go
  EXPECT_EQ(by_bytes.queued_lines(), 1u);
}

TEST(McpLineChannel, ClosedOnlyOnceDrainedAndTimeoutOtherwise) {
  LineChannel channel(16, 1 << 20);
  std::string line;
  EXPECT_EQ(channel.receive_until(LineChannel::Clock::now() + std::chrono::milliseconds(1), line),
            LineChannel::Receive::timeout);
  channel.send("last");
  channel.close_sender();
  // The deadline is already due, yet a queued line still comes out before the close is reported.
  EXPECT_EQ(channel.receive_until(LineChannel::Clock::now(), line), LineChannel::Receive::line);
  EXPECT_EQ(channel.receive_until(LineChannel::Clock::now(), line), LineChannel::Receive::closed);
}

TEST(McpLineChannel, SenderLearnsThatTheReceiverIsGone) {
  LineChannel channel(16, 1 << 20);
  channel.close_receiver();
  EXPECT_FALSE(channel.send("x"));
}

TEST(McpLineChannel, WakesAWaitingReceiver) {
  LineChannel channel(16, 1 << 20);
  std::thread sender([&] { channel.send("hello"); });
  std::string line;
  // The ten seconds are just an upper bound; the result is the same whether the send or the wait
  // happens first.
  EXPECT_EQ(channel.receive_until(LineChannel::Clock::now() + std::chrono::seconds(10), line),
            LineChannel::Receive::line);
  EXPECT_EQ(line, "hello");
  sender.join();
}

}  // namespace
