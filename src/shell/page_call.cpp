#include "shell/page_call.hpp"

#include <cctype>
#include <charconv>

#include "quorvel/json_depth.hpp"

namespace quorvel::shell {
namespace {

// The id of a message the JSON reader refused: the bridge script writes every call as
// {"id":n,... so the id can still be read from the front and the call answered.
std::optional<std::uint64_t> leading_call_id(std::string_view text) {
  std::size_t at = 0;
  const auto skip_blanks = [&] {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  };
  const auto take = [&](std::string_view token) {
    skip_blanks();
    if (text.substr(at, token.size()) != token) return false;
    at += token.size();
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) return std::nullopt;
  skip_blanks();
  std::uint64_t id = 0;
  const char* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), id);
  if (error != std::errc{} || end == first) return std::nullopt;
  at += static_cast<std::size_t>(end - first);
  skip_blanks();
  if (at >= text.size() || (text[at] != ',' && text[at] != '}')) return std::nullopt;
  return id;
}

// The reader's reason without its internal prefix and without the text it last read (that
// is the page's own data and says nothing the page does not know).
std::string parse_failure_reason(std::string_view text) {
  // Reads without building anything, so a deeply nested text costs no more than its length.
  struct Reader : nlohmann::json_sax<Json> {
    std::string reason = "unexpected text";
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
      std::string_view what = error.what();
      if (const auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
      if (const auto last = what.find("; last read"); last != std::string_view::npos) what = what.substr(0, last);
      reason = std::string(what);
      return false;
    }
  } reader;
  Json::sax_parse(text.begin(), text.end(), &reader);
  return reader.reason;
}

}  // namespace

std::optional<PageCall> read_page_call(std::string_view text) {
  // The call's arguments sit one level below the message itself.
  const Status depth = check_json_depth(text, kMaxJsonDepth + 1);
  // Too deep: read the message with everything below the bound left out, to answer its id.
  const Json::parser_callback_t shallow = [](int level, Json::parse_event_t, Json&) {
    return level <= kMaxJsonDepth;
  };
  Json message = Json::parse(text.begin(), text.end(), depth.ok() ? nullptr : shallow, false);
  if (message.is_discarded()) {
    // Not JSON text (a lone surrogate escape, say): answered with the reason when the id can
    // be read, so the page's call does not wait forever.
    const auto id = leading_call_id(text);
    if (!id) return std::nullopt;
    PageCall call;
    call.id = *id;
    call.error = "invalid call: the call is not valid JSON text (" + parse_failure_reason(text) + ")";
    return call;
  }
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
