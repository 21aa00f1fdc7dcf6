// Managed states: process-wide values kept by type, at most one per type, registered
// once and handed to the commands that declare them. Registration happens on the
// event-loop thread (or before the loop runs); lookups may come from any thread.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

namespace quorvel::shell {

class StateRegistry {
 public:
  // Registers `value` under its type and a display name (the name the command table uses).
  // Returns false (and keeps the first value) when the type is already registered.
  template <typename T>
  bool manage(std::string name, std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    if (by_type_.count(std::type_index(typeid(T))) != 0) return false;
    by_type_.emplace(std::type_index(typeid(T)), value);
    by_name_.emplace(std::move(name), std::type_index(typeid(T)));
    return true;
  }

  // The registered value of type T, or nullptr.
  template <typename T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = by_type_.find(std::type_index(typeid(T)));
    if (it == by_type_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  bool has(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return by_name_.find(std::string(name)) != by_name_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::any> by_type_;
  std::map<std::string, std::type_index, std::less<>> by_name_;
};

}  // namespace quorvel::shell
