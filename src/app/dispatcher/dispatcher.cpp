#include "app/dispatcher/dispatcher.hpp"

#include "app/dispatcher/argument_reader.hpp"
#include "app/dispatcher/catalogue.hpp"

#include <string>
#include <variant>

namespace quorvel::app {

std::string not_available_text(std::string_view command) {
  return std::string(command) + " is not available in this build";
}

namespace {

void run_command_body(const CommandSpec& spec, const CommandBodies& bodies, shell::InvokeRequest& call) {
  std::map<std::string, ArgValue> args;
  for (const auto& param : spec.params) {
    if (param.kind == ArgKind::app_handle) continue;
    if (param.kind == ArgKind::managed_state) {
      if (!call.app || !call.app->states().has(param.key)) {
        call.reply->reject("state not managed for field `state` on command `" + std::string(spec.name) +
                           "`. The state must be registered before this command is used.");
        return;
      }
      continue;
    }
    auto read = read_argument(spec.name, param, call.payload, call.channels, bodies.reader(spec.name, param.key));
    if (auto* failure = std::get_if<ArgumentFailure>(&read)) {
      call.reply->reject(std::move(failure->reply_text));
      return;
    }
    args.emplace(std::string(param.key), std::move(std::get<ArgValue>(read)));
  }
  const CommandBody* body = bodies.body(spec.name);
  if (body == nullptr) {
    call.reply->reject(not_available_text(spec.name));
    return;
  }
  CommandCall command_call(std::string(spec.name), call.app, std::move(args));
  CommandResult result = make_error("command failed unexpectedly");
  try {
    result = (*body)(command_call);
  } catch (const std::exception&) {
    // A body that breaks its contract must not take the process down with it; the
    // exception's text is not forwarded, it may carry request data.
  }
  if (result.ok()) {
    // A text that is not valid UTF-8 (a hand-edited chat file, say) is carried with U+FFFD in
    // place of the bad bytes rather than failing the whole answer.
    call.reply->resolve(result.value().dump(-1, ' ', false, Json::error_handler_t::replace));
  } else {
    call.reply->reject(result.error_message());
  }
}

}  // namespace

void run_command(const CommandSpec& spec, const CommandBodies& bodies, shell::InvokeRequest& call) {
  try {
    run_command_body(spec, bodies, call);
  } catch (const std::exception&) {
    // Reading an argument or answering must not end a runtime worker, nor leave the call waiting.
    call.reply->reject("command failed unexpectedly");
  }
}

namespace {

// The session a call belongs to, for lanes kept per session: its "sessionId" text argument.
std::string lane_key(const shell::InvokeRequest& call) {
  const auto* args = std::get_if<shell::Json>(&call.payload);
  if (args == nullptr || !args->is_object()) return {};
  const auto it = args->find("sessionId");
  return it != args->end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool InvokeDispatcher::operator()(shell::InvokeRequest call) const {
  const CommandSpec* spec = find_command(call.command);
  if (spec == nullptr) return false;
  auto bodies = bodies_;
  switch (spec->exec) {
    case ExecKind::sync:
      if (spec->lane == Lane::event_loop) {
        run_command(*spec, *bodies, call);
      } else {
        const std::string key = lane_key(call);
        if (const ArrivalHook* arrived = bodies->arrival(spec->name); arrived != nullptr && call.app) {
          try {
            (*arrived)(*call.app, key);
          } catch (const std::exception&) {
            // Only a head start: the body still runs in its turn.
          }
        }
        runtime_->post_on_lane(
            spec->lane, [spec, bodies, call = std::move(call)]() mutable { run_command(*spec, *bodies, call); }, key);
      }
      return true;
    case ExecKind::async:
      runtime_->spawn([spec, bodies, call = std::move(call)]() mutable { run_command(*spec, *bodies, call); });
      return true;
    case ExecKind::async_blocking:
      // The body's verification is the blocking step; the task on the blocking pool answers.
      runtime_->spawn_blocking([spec, bodies, call = std::move(call)]() mutable { run_command(*spec, *bodies, call); });
      return true;
  }
  return false;
}

bool invoke_dispatcher_once(const InvokeDispatcher& dispatcher, shell::InvokeRequest call) {
  return dispatcher(std::move(call));
}

}  // namespace quorvel::app
