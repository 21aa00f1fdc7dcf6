// What a command body sees: its arguments, already read and checked by the dispatcher
// in the catalogue's order, the application handle and the managed states.
// Area glue files (src/app/commands/*_commands.cpp) bind bodies and record readers here.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvel/result.hpp"
#include "shell/app_handle.hpp"
#include "shell/invoke.hpp"

namespace quorvel::app {

using Json = nlohmann::ordered_json;
using CommandResult = quorvel::Result<Json>;
using shell::AppHandle;
using shell::Channel;

using TextMap = std::map<std::string, std::string>;
// The value of one argument after reading; monostate means an absent optional argument.
using ArgValue = std::variant<std::monostate, std::string, bool, std::int64_t, std::uint64_t, std::int32_t,
                              std::vector<std::string>, TextMap, Json, std::any, Channel>;

class CommandCall {
 public:
  CommandCall(std::string command, std::shared_ptr<const AppHandle> app, std::map<std::string, ArgValue> args)
      : command_(std::move(command)), app_(std::move(app)), args_(std::move(args)) {}

  const std::string& command() const { return command_; }
  const AppHandle& app() const { return *app_; }
  // For work that outlives the call (it must not keep the application alive).
  std::weak_ptr<const AppHandle> app_weak() const { return app_; }

  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  std::optional<std::string> optional_text(std::string_view key) const { return optional<std::string>(key); }
  bool boolean(std::string_view key) const { return get<bool>(key); }
  std::optional<bool> optional_boolean(std::string_view key) const { return optional<bool>(key); }
  std::int64_t i64(std::string_view key) const { return get<std::int64_t>(key); }
  std::uint64_t u64(std::string_view key) const { return get<std::uint64_t>(key); }
  std::optional<std::int32_t> optional_i32(std::string_view key) const { return optional<std::int32_t>(key); }
  const std::vector<std::string>& texts(std::string_view key) const { return get<std::vector<std::string>>(key); }
  std::optional<std::vector<std::string>> optional_texts(std::string_view key) const {
    return optional<std::vector<std::string>>(key);
  }
  const TextMap& text_map(std::string_view key) const { return get<TextMap>(key); }
  const Json& json(std::string_view key) const { return get<Json>(key); }
  Channel channel(std::string_view key) const { return get<Channel>(key); }
  template <typename T>
  const T& record(std::string_view key) const {
    return *std::any_cast<std::shared_ptr<T>>(get<std::any>(key));
  }
  // A managed state; the dispatcher has checked that it is registered before the body runs.
  template <typename T>
  T& state() const {
    return *app_->states().try_get<T>();
  }

 private:
  template <typename T>
  const T& get(std::string_view key) const {
    return std::get<T>(args_.find(std::string(key))->second);
  }
  template <typename T>
  std::optional<T> optional(std::string_view key) const {
    auto it = args_.find(std::string(key));
    if (it == args_.end() || std::holds_alternative<std::monostate>(it->second)) return std::nullopt;
    return std::get<T>(it->second);
  }

  std::string command_;
  std::shared_ptr<const AppHandle> app_;
  std::map<std::string, ArgValue> args_;
};

using CommandBody = std::function<CommandResult(CommandCall&)>;
// Runs on the calling thread as a call of a lane command arrives, before the call waits its
// turn on its lane: for a command that must take effect before the calls queued ahead of it
// end (a stop that ends the request it would otherwise wait behind). `lane_key` is the
// call's session id. Must not block.
using ArrivalHook = std::function<void(const AppHandle& app, std::string_view lane_key)>;
// Reads a record argument; the result holds a std::shared_ptr<T>.
using RecordReader = std::function<quorvel::Result<std::any>(const Json&)>;

// The bodies of the catalogue's commands, bound by name. Filled once at start-up.
class CommandBodies {
 public:
  void bind(std::string command, CommandBody body) { bodies_[std::move(command)] = std::move(body); }
  void on_arrival(std::string command, ArrivalHook hook) { arrivals_[std::move(command)] = std::move(hook); }

  template <typename T>
  void record_reader(std::string command, std::string key,
                     std::function<quorvel::Result<T>(const Json&)> reader) {
    readers_[{std::move(command), std::move(key)}] = [reader = std::move(reader)](const Json& v)
        -> quorvel::Result<std::any> {
      auto r = reader(v);
      if (!r.ok()) return r.error();
      return std::any(std::make_shared<T>(std::move(r).value()));
    };
  }

  const CommandBody* body(std::string_view command) const {
    auto it = bodies_.find(std::string(command));
    return it == bodies_.end() ? nullptr : &it->second;
  }
  const ArrivalHook* arrival(std::string_view command) const {
    auto it = arrivals_.find(command);
    return it == arrivals_.end() ? nullptr : &it->second;
  }
  const RecordReader* reader(std::string_view command, std::string_view key) const {
    auto it = readers_.find({std::string(command), std::string(key)});
    return it == readers_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, CommandBody, std::less<>> bodies_;
  std::map<std::string, ArrivalHook, std::less<>> arrivals_;
  std::map<std::pair<std::string, std::string>, RecordReader> readers_;
};

}  // namespace quorvel::app
