// One call message of the page's bridge script: {"id": n, "cmd": name, "args": value} or,
// for byte payloads, {"id": n, "cmd": name, "bytes": [...]}. The text comes from the page,
// so it is read with a nesting bound before anything else touches it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/invoke.hpp"

namespace quorvel::shell {

struct PageCall {
  std::uint64_t id = 0;
  std::string command;
  Payload payload = Json::object();
  // Not empty: the call is answered with this error and not run.
  std::string error;
};

// std::nullopt when the text carries no call id (there is nobody to answer).
std::optional<PageCall> read_page_call(std::string_view text);

}  // namespace quorvel::shell
