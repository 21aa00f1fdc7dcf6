// The command dispatcher installed as the shell's invoke handler. Selects a command of the
// catalogue by exact name, reads its arguments in order, runs its body where the catalogue
// says and answers the call exactly once.
//
// Returns false (without answering) for a name outside the catalogue; the shell then answers
// "Command {} not found". Synchronous commands are answered before the call returns (those on
// a lane are answered from the lane); asynchronous ones from a runtime task.
#pragma once

#include <memory>

#include "app/dispatcher/async_runtime.hpp"
#include "app/dispatcher/command_body.hpp"
#include "shell/invoke.hpp"

namespace quorvel::app {

class InvokeDispatcher {
 public:
  InvokeDispatcher(std::shared_ptr<const CommandBodies> bodies, std::shared_ptr<AsyncRuntime> runtime)
      : bodies_(std::move(bodies)), runtime_(std::move(runtime)) {}

  bool operator()(shell::InvokeRequest call) const;

 private:
  std::shared_ptr<const CommandBodies> bodies_;
  std::shared_ptr<AsyncRuntime> runtime_;
};

// The one-shot entry: takes ownership of the call and runs the same logic.
bool invoke_dispatcher_once(const InvokeDispatcher& dispatcher, shell::InvokeRequest call);

// Reads the arguments and runs the body on the calling thread, answering the call.
// Exposed for the dispatcher's own tasks and for tests.
void run_command(const CommandSpec& spec, const CommandBodies& bodies, shell::InvokeRequest& call);

// The text of a command whose body is not part of this build.
std::string not_available_text(std::string_view command);

}  // namespace quorvel::app
