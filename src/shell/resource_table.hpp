// Handles the page holds on host-side objects (an update found by the updater, ...): a number
// names each; "plugin:resources|close" releases one. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace quorvel::shell {

class ResourceTable {
 public:
  // Keeps `value` and answers its handle (never 0).
  std::uint32_t add(std::shared_ptr<void> value) {
    std::lock_guard lock(mutex_);
    const std::uint32_t rid = next_++;
    values_[rid] = std::move(value);
    return rid;
  }
  // The value behind `rid`, or null when it was closed or never existed.
  template <typename T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(rid);
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  void close(std::uint32_t rid) {
    std::lock_guard lock(mutex_);
    values_.erase(rid);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<void>> values_;
  std::uint32_t next_ = 1;
};

}  // namespace quorvel::shell
