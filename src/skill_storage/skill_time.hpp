// RFC 3339 text for the drafts' `updated_at`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::skill_storage {

// "2025-03-04T09:15:02.120+00:00" ("...:02+00:00" for a whole second); nullopt outside
// the years 1 to 9999.
std::optional<std::string> format_updated_at(std::int64_t ms);

// Any RFC 3339 date-time (offset "Z" or +hh:mm), in milliseconds; nullopt when it does not parse.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace quorvel::skill_storage
