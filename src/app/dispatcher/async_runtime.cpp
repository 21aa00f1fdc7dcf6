#include "app/dispatcher/async_runtime.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

namespace quorvel::app {

struct AsyncRuntime::Impl {
  boost::asio::thread_pool workers{4};
  boost::asio::thread_pool blocking{4};
  boost::asio::thread_pool lanes{2};
  // Its own thread: the MCP lanes may wait for minutes.
  boost::asio::thread_pool chat_listing{1};
  boost::asio::strand<boost::asio::thread_pool::executor_type> mcp_stdio{boost::asio::make_strand(lanes)};
  boost::asio::strand<boost::asio::thread_pool::executor_type> mcp_oauth{boost::asio::make_strand(lanes)};
};

AsyncRuntime::AsyncRuntime() : impl_(std::make_unique<Impl>()) {}

AsyncRuntime::~AsyncRuntime() {
  impl_->chat_listing.join();
  impl_->lanes.join();
  impl_->blocking.join();
  impl_->workers.join();
}

void AsyncRuntime::spawn(std::function<void()> task) { boost::asio::post(impl_->workers, std::move(task)); }

void AsyncRuntime::spawn_blocking(std::function<void()> task) { boost::asio::post(impl_->blocking, std::move(task)); }

void AsyncRuntime::post_on_lane(Lane lane, std::function<void()> task) {
  switch (lane) {
    case Lane::mcp_stdio:
      boost::asio::post(impl_->mcp_stdio, std::move(task));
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
