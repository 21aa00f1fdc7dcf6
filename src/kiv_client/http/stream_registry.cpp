/*
 * Keeps the cancel signals of open streams by id and remembers cancels that came too early.
 * Registering uses up such an early cancel or stores the sending half of a new signal, and
 * cancelling takes that half out and fires it.
 */
#include "kiv_client/http/stream_registry.hpp"

#include <memory>

namespace quorvel::kiv_client {

std::optional<CancelReceiver> StreamRegistry::register_stream(const std::string& id) {
  auto cell = std::make_shared<CancelCell>();
  std::optional<CancelSender> replaced;  // released after the locks
  {
    std::lock_guard pending(pending_mutex_);
    if (pending_stream_cancels_.erase(id) > 0) return std::nullopt;
    std::lock_guard active(active_mutex_);
    auto it = active_streams_.find(id);
    if (it != active_streams_.end()) {
      // The older stream with this id loses its sender here; it is destroyed once both locks are
      // released.
      replaced.emplace(std::move(it->second));
      it->second = CancelSender(cell);
    } else {
      active_streams_.emplace(id, CancelSender(cell));
    }
  }
  return CancelReceiver(cell);
}

void StreamRegistry::unregister_stream(const std::string& id) {
  std::optional<CancelSender> removed;
  {
    std::lock_guard active(active_mutex_);
    auto it = active_streams_.find(id);
    if (it != active_streams_.end()) {
      removed.emplace(std::move(it->second));
      active_streams_.erase(it);
    }
  }
  {
    std::lock_guard pending(pending_mutex_);
    // A second cancel can arrive after the first has removed the entry and so be noted as pending;
    // left there, it would abort the next stream with this id.
    pending_stream_cancels_.erase(id);
  }
}

void StreamRegistry::cancel(const std::string& id) {
  std::optional<CancelSender> removed;
  {
    std::lock_guard pending(pending_mutex_);
    std::lock_guard active(active_mutex_);
    auto it = active_streams_.find(id);
    if (it != active_streams_.end()) {
      removed.emplace(std::move(it->second));
      active_streams_.erase(it);
    } else {
      pending_stream_cancels_.insert(id);
    }
  }
  // Fired after both locks are released, so whatever the signal wakes does not wait for them.
  if (removed) removed->cancel();
}

bool StreamRegistry::is_registered(const std::string& id) {
  std::lock_guard active(active_mutex_);
  return active_streams_.count(id) != 0;
}

bool StreamRegistry::is_pending(const std::string& id) {
  std::lock_guard pending(pending_mutex_);
  return pending_stream_cancels_.count(id) != 0;
}

StreamRegistry& stream_registry() {
  static StreamRegistry registry;
  return registry;
}

}  // namespace quorvel::kiv_client
