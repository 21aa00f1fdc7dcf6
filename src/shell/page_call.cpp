#include "shell/page_call.hpp"

#include "quorvel/json_depth.hpp"

namespace quorvel::shell {

std::optional<PageCall> read_page_call(std::string_view text) {
  // The call's arguments sit one level below the message itself.
  const Status depth = check_json_depth(text, kMaxJsonDepth + 1);
  // Too deep: read the message with everything below the bound left out, to answer its id.
  const Json::parser_callback_t shallow = [](int level, Json::parse_event_t, Json&) {
    return level <= kMaxJsonDepth;
  };
  Json message = Json::parse(text.begin(), text.end(), depth.ok() ? nullptr : shallow, false);
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return std::nullopt;
  PageCall call;
  call.id = id->get<std::uint64_t>();
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    call.error = "invalid call: missing command name";
    return call;
  }
  call.command = cmd->get<std::string>();
  if (!depth.ok()) {
    call.error = depth.error_message();
    return call;
  }
  if (auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_array()) {
    BytePayload data;
    data.reserve(bytes->size());
    for (const auto& b : *bytes) {
      if (!b.is_number_integer()) {
        call.error = "invalid call: bytes must be integers";
        return call;
      }
      data.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>() & 0xff));
    }
    call.payload = std::move(data);
  } else if (auto args = message.find("args"); args != message.end()) {
    call.payload = std::move(*args);
  }
  return call;
}

}  // namespace quorvel::shell
