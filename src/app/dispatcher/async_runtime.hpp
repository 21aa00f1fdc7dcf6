// The async runtime: worker threads for asynchronous commands, a blocking pool for long
// CPU or I/O work they hand off, and serial lanes for synchronous commands that may wait
// long (so the event-loop thread never waits on them). Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/dispatcher/catalogue.hpp"

namespace quorvel::app {

class AsyncRuntime {
 public:
  AsyncRuntime();
  ~AsyncRuntime();  // waits for running tasks
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // A detached task on a worker.
  void spawn(std::function<void()> task);
  // A detached task on the blocking pool, for long CPU or I/O work.
  void spawn_blocking(std::function<void()> task);
  // Runs `task` on the lane: one at a time, in the order they were posted. The MCP stdio
  // lane is one lane per `key` (the session id): tasks of one session run in order, and a
  // session that waits long holds up no other session.
  void post_on_lane(Lane lane, std::function<void()> task, std::string_view key = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::app
