#include "app/dispatcher/async_runtime.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <map>
#include <mutex>
#include <string>

namespace quorvel::app {

struct AsyncRuntime::Impl {
  boost::asio::thread_pool workers{4};
  boost::asio::thread_pool blocking{4};
  boost::asio::thread_pool lanes{2};
  // Its own thread: the MCP lanes may wait for minutes.
  boost::asio::thread_pool chat_listing{1};
  using Strand = boost::asio::strand<boost::asio::thread_pool::executor_type>;
  Strand mcp_oauth{boost::asio::make_strand(lanes)};
  // One strand per MCP stdio session, over a pool of their own: each may wait its full reply
  // time, so enough threads that several waiting sessions leave the others running.
  boost::asio::thread_pool mcp_sessions{8};
  std::mutex mcp_stdio_mutex;
  std::map<std::string, Strand, std::less<>> mcp_stdio;

  Strand& mcp_stdio_lane(std::string_view key) {
    std::lock_guard lock(mcp_stdio_mutex);
    auto it = mcp_stdio.find(key);
    if (it == mcp_stdio.end()) it = mcp_stdio.emplace(std::string(key), boost::asio::make_strand(mcp_sessions)).first;
    return it->second;
  }
};

AsyncRuntime::AsyncRuntime() : impl_(std::make_unique<Impl>()) {}

AsyncRuntime::~AsyncRuntime() {
  impl_->chat_listing.join();
  impl_->mcp_sessions.join();
  impl_->lanes.join();
  impl_->blocking.join();
  impl_->workers.join();
}

void AsyncRuntime::spawn(std::function<void()> task) { boost::asio::post(impl_->workers, std::move(task)); }

void AsyncRuntime::spawn_blocking(std::function<void()> task) { boost::asio::post(impl_->blocking, std::move(task)); }

void AsyncRuntime::post_on_lane(Lane lane, std::function<void()> task, std::string_view key) {
  switch (lane) {
    case Lane::mcp_stdio:
      boost::asio::post(impl_->mcp_stdio_lane(key), std::move(task));
      return;
    case Lane::mcp_oauth:
      boost::asio::post(impl_->mcp_oauth, std::move(task));
      return;
    case Lane::chat_listing:
      boost::asio::post(impl_->chat_listing, std::move(task));
      return;
    case Lane::event_loop:
      task();
      return;
  }
}

}  // namespace quorvel::app
