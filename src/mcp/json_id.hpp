// Deep equality of JSON-RPC ids: same kind of value, texts byte for byte, arrays element
// by element, objects member by member (order ignored); numbers are equal only when both
// are non-negative integers, both negative integers or both floating-point, with equal values.
#pragma once

#include <nlohmann/json.hpp>

namespace quorvel::mcp {

bool json_ids_equal(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

}  // namespace quorvel::mcp
