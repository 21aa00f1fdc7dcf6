/*
 * Checks the queue that carries replies and channel messages to the page. Senders add items from
 * any thread, a callback signals that something is waiting, and drain() hands over the whole
 * backlog as one JSON array.
 */
#include <gtest/gtest.h>

#include <thread>

#include "shell/outbound_queue.hpp"

namespace quorvel::shell {
namespace {

TEST(OutboundQueue, NumbersChannelMessagesAndKeepsEverythingInOrder) {
  int wakes = 0;
  // Counts the wake-ups: the four items below cause just one, and the next comes only after the
  // queue has been drained.
  auto queue = std::make_shared<OutboundQueue>([&] { ++wakes; });
  queue->send(4, R"({"event":"started"})");
  queue->push_reply(9, false, "chat not found");
  queue->send(4, R"("x\u2028")");
  queue->send(5, "1");
  EXPECT_EQ(wakes, 1);
  // A channel message is [1, channel, sequence, text] and a reply is [0, id, ok, text]. Sequence
  // numbers count per channel: channel 4 gets 0 and 1, while channel 5 starts at 0 again.
  EXPECT_EQ(queue->drain(),
            R"([[1,4,0,"{\"event\":\"started\"}"],[0,9,false,"chat not found"],[1,4,1,"\"x\\u2028\""],[1,5,0,"1"]])");
  // With nothing queued the result is an empty string, not an empty array.
  EXPECT_EQ(queue->drain(), "");
  queue->push_reply(1, true, "null");
  EXPECT_EQ(wakes, 2);
}

TEST(OutboundQueue, ConcurrentSendersGetGaplessSequenceNumbers) {
  auto queue = std::make_shared<OutboundQueue>([] {});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) queue->send(1, "0");
    });
  }
  for (auto& t : threads) t.join();
  auto items = nlohmann::json::parse(queue->drain());
  ASSERT_EQ(items.size(), 1000u);
  // Marks each sequence number found. 1000 items that fill all 1000 places leave no room for a
  // duplicate or a gap.
  std::vector<bool> seen(1000);
  for (const auto& item : items) seen[item[2].get<std::size_t>()] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 1000);
}

}  // namespace
}  // namespace quorvel::shell
