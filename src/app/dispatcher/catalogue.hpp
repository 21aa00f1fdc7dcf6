// The fixed catalogue of the 65 commands the page may call: name, parameters in
// reading order (injected host values first), and where the body runs.
#pragma once

#include <span>
#include <string_view>

namespace quorvel::app {

enum class ArgKind {
  // Injected by the host, never read from the payload.
  app_handle,
  managed_state,
  // Read from the payload by key.
  text,
  optional_text,
  boolean,
  optional_boolean,
  i64,
  u64,
  optional_i32,
  texts,
  optional_texts,
  text_map,
  any_json,
  record,
  channel,
};

enum class ExecKind {
  sync,            // on the event-loop thread, inside the dispatch call
  async,           // a task on the async runtime's workers
  async_blocking,  // a task whose work runs on the runtime's blocking pool
};

// Where a synchronous command whose body may wait a long time runs instead of the
// event-loop thread, so the window keeps painting. Calls on one lane run one at a time,
// in the order they arrived.
enum class Lane { event_loop, mcp_stdio, mcp_oauth, chat_listing };

struct ParamSpec {
  ArgKind kind;
  // The payload key; for a managed state, the state's name; for a record, the key.
  std::string_view key;
  // For a record: the record type's name (used in the type-mismatch text).
  std::string_view record_type = {};
};

struct CommandSpec {
  std::string_view name;
  ExecKind exec;
  std::span<const ParamSpec> params;
  Lane lane = Lane::event_loop;
};

// All 64 entries, in catalogue order.
std::span<const CommandSpec> command_catalogue();

// The entry with exactly this name (byte for byte), or nullptr.
const CommandSpec* find_command(std::string_view name);

}  // namespace quorvel::app
