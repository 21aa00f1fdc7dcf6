// Reads one argument from a call's payload by its kind, producing the exact reply texts
// the page sees on failure. Readers never change the payload.
#pragma once

#include <string>
#include <string_view>

#include "app/dispatcher/catalogue.hpp"
#include "app/dispatcher/command_body.hpp"

namespace quorvel::app {

// How a failed argument is reported: most reasons are wrapped as
// "invalid args `{key}` for command `{command}`: {reason}"; a malformed channel text is sent bare.
struct ArgumentFailure {
  std::string reply_text;
};

using ArgumentResult = std::variant<ArgValue, ArgumentFailure>;

// Reads the payload parameter `param` of `command`. `channels` turns a channel number into a
// sender; `reader` reads a record argument (null: the record is kept as its JSON value).
ArgumentResult read_argument(std::string_view command, const ParamSpec& param, const shell::Payload& payload,
                             const std::shared_ptr<shell::ChannelSink>& channels, const RecordReader* reader);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// The number of a channel argument ("__CHANNEL__:<n>"), or nullopt when the text is not one.
std::optional<std::uint32_t> parse_channel_number(std::string_view text);

// Describes a JSON value the way the reason texts name it: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe_json_value(const Json& value);

}  // namespace quorvel::app
