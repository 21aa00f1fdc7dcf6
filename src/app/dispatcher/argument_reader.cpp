/*
 * Turns one entry of a call's JSON payload into a typed argument, or into the text that explains
 * why it cannot. read_argument finds the value by its key, settles the missing and null cases, and
 * picks a reader by the parameter's kind. The small readers return either a value or a bare
 * reason, and read_argument alone adds the key and command around that reason. Channel arguments
 * take one more step, from text to number to sender.
 */
#include "app/dispatcher/argument_reader.hpp"

#include <charconv>
#include <limits>

namespace quorvel::app {
namespace {

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// For a value of the wrong JSON kind. invalid_value below is for the right kind out of range, so
// 5.5 for an i64 is an invalid type and -1 for a u64 is an invalid value.
std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// A type of its own keeps a failure text apart from a successful argument, which may itself be a
// string.
struct Reason {
  std::string text;
};
using Read = std::variant<ArgValue, Reason>;

Read read_text(const Json& v) {
  if (!v.is_string()) return Reason{invalid_type(v, "a string")};
  return ArgValue{v.get<std::string>()};
}

Read read_boolean(const Json& v) {
  if (!v.is_boolean()) return Reason{invalid_type(v, "a boolean")};
  return ArgValue{v.get<bool>()};
}

// Integral JSON numbers only; a fraction or exponent makes a floating-point number.
template <typename T>
Read read_integer(const Json& v, std::string_view expected) {
  // This test holds for signed and unsigned integers alike, so the unsigned case has to be split
  // off next and compared as an unsigned number.
  if (!v.is_number_integer()) return Reason{invalid_type(v, expected)};
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // The comparison is made in 64 unsigned bits before the cast, so nothing wraps. For i32 the
    // limit is 2147483647, and 2147483648 is refused.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return Reason{invalid_value(v, expected)};
    return ArgValue{static_cast<T>(u)};
  }
  const auto s = v.get<std::int64_t>();
  // Only numbers held as signed get here. An unsigned target needs just the sign test, while a
  // signed one needs both ends, because a negative number may lie below the minimum of i32.
  if constexpr (std::is_unsigned_v<T>) {
    if (s < 0) return Reason{invalid_value(v, expected)};
  } else {
    if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        s > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
      return Reason{invalid_value(v, expected)};
  }
  return ArgValue{static_cast<T>(s)};
}

Read read_texts(const Json& v) {
  if (!v.is_array()) return Reason{invalid_type(v, "a sequence")};
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    // One wrong item fails the whole list, and the reason describes that item, not the list. An
    // empty array is valid and gives an empty list.
    if (!item.is_string()) return Reason{invalid_type(item, "a string")};
    out.push_back(item.get<std::string>());
  }
  return ArgValue{std::move(out)};
}

Read read_text_map(const Json& v) {
  if (!v.is_object()) return Reason{invalid_type(v, "a map")};
  TextMap out;
  for (const auto& [key, item] : v.items()) {
    // The same rule as for lists: a single value that is not a string refuses the whole map, and
    // the reason does not name its key.
    if (!item.is_string()) return Reason{invalid_type(item, "a string")};
    out[key] = item.get<std::string>();
  }
  return ArgValue{std::move(out)};
}

// An object is required before the reader sees it. Without a reader the JSON is copied into a
// shared pointer inside the std::any, so whoever takes it out must ask for exactly that type. A
// reader's own error text becomes the reason and is wrapped later like the others.
Read read_record(const Json& v, const ParamSpec& param, const RecordReader* reader) {
  if (!v.is_object()) return Reason{invalid_type(v, "struct " + std::string(param.record_type))};
  if (reader == nullptr) return ArgValue{std::any(std::make_shared<Json>(v))};
  auto record = (*reader)(v);
  if (!record.ok()) return Reason{record.error_message()};
  return ArgValue{std::move(record).value()};
}


}  // namespace

std::optional<std::uint32_t> parse_channel_number(std::string_view text) {
  // substr shortens itself when the text is shorter than the prefix, so a short text simply
  // compares unequal.
  if (text.substr(0, kChannelPrefix.size()) != kChannelPrefix) return std::nullopt;
  const auto digits = text.substr(kChannelPrefix.size());
  if (digits.empty()) return std::nullopt;
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // Both tests are needed: "__CHANNEL__:7" gives 7, "__CHANNEL__:7x" stops before the end, and
  // "__CHANNEL__:4294967296" is out of range for 32 bits.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return out;
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // dump() adds the quotes and escapes, so control characters in the page's text stay readable
      // in the reply.
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

ArgumentResult read_argument(std::string_view command, const ParamSpec& param, const shell::Payload& payload,
                             const std::shared_ptr<shell::ChannelSink>& channels, const RecordReader* reader) {
  const auto wrap = [&](std::string_view reason) {
    return ArgumentFailure{invalid_args_text(param.key, command, reason)};
  };
  // Bytes have no keys, so this fails even for an optional parameter.
  if (std::holds_alternative<shell::BytePayload>(payload)) {
    return wrap("command " + std::string(command) + " expected a value for key " + std::string(param.key) +
                " but the IPC call used a bytes payload");
  }
  const Json& body = std::get<Json>(payload);
  // Stays null both when the key is absent and when the body is not an object, so the two cases
  // get the same answer below.
  const Json* value = nullptr;
  if (body.is_object()) {
    auto it = body.find(std::string(param.key));
    if (it != body.end()) value = &*it;
  }
  const bool optional = param.kind == ArgKind::optional_text || param.kind == ArgKind::optional_boolean ||
                        param.kind == ArgKind::optional_i32 || param.kind == ArgKind::optional_texts;
  if (value == nullptr) {
    if (optional) return ArgValue{};
    return wrap("command " + std::string(command) + " missing required key " + std::string(param.key));
  }
  // For optional kinds an explicit null counts as absent. A required any_json parameter is not
  // caught here, so null is a valid value for it.
  if (optional && value->is_null()) return ArgValue{};

  // Starts as a failure, so a kind that no case handles would be refused and not passed on as an
  // empty argument.
  Read read = Reason{};
  switch (param.kind) {
    case ArgKind::text:
    case ArgKind::optional_text:
    case ArgKind::channel:
      read = read_text(*value);
      break;
    case ArgKind::boolean:
    case ArgKind::optional_boolean:
      read = read_boolean(*value);
      break;
    case ArgKind::i64:
      read = read_integer<std::int64_t>(*value, "i64");
      break;
    case ArgKind::u64:
      read = read_integer<std::uint64_t>(*value, "u64");
      break;
    case ArgKind::optional_i32:
      read = read_integer<std::int32_t>(*value, "i32");
      break;
    case ArgKind::texts:
    case ArgKind::optional_texts:
      read = read_texts(*value);
      break;
    case ArgKind::text_map:
      read = read_text_map(*value);
      break;
    case ArgKind::any_json:
      read = ArgValue{*value};
      break;
    case ArgKind::record:
      read = read_record(*value, param, reader);
      break;
    case ArgKind::app_handle:
    case ArgKind::managed_state:
      return ArgValue{};  // injected; never read from the payload
  }
  if (auto* reason = std::get_if<Reason>(&read)) return wrap(reason->text);
  ArgValue out = std::move(std::get<ArgValue>(read));
  // A value that is not a string has already failed above with a wrapped reason; only a string of
  // the wrong form reaches the bare message here.
  if (param.kind == ArgKind::channel) {
    const auto& text = std::get<std::string>(out);
    auto id = parse_channel_number(text);
    if (!id) {
      return ArgumentFailure{"invalid channel value `" + text + "`, expected a string in the `" +
                             std::string(kChannelPrefix) + "ID` format"};
    }
    return ArgValue{shell::Channel(*id, channels)};
  }
  return out;
}

}  // namespace quorvel::app
