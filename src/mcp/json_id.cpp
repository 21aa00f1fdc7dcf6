/*
 * Compares two JSON values recursively. Numbers are sorted into kinds before the general type
 * check, because the library can store the same integer under a signed or an unsigned type; other
 * values must have matching types before their contents are compared.
 */
#include "json_id.hpp"

namespace quorvel::mcp {
namespace {

using Json = nlohmann::ordered_json;

enum class NumberKind { non_negative_integer, negative_integer, floating };

NumberKind kind_of(const Json& v) {
  if (v.is_number_float()) return NumberKind::floating;
  if (v.is_number_unsigned()) return NumberKind::non_negative_integer;
  // A signed type can still hold a non-negative value: 5 built from an int is signed, 5 parsed
  // from text is unsigned, and both must land in the same kind.
  return v.get<std::int64_t>() < 0 ? NumberKind::negative_integer : NumberKind::non_negative_integer;
}

bool numbers_equal(const Json& a, const Json& b) {
  const auto ka = kind_of(a);
  if (ka != kind_of(b)) return false;
  switch (ka) {
    case NumberKind::floating:
      return a.get<double>() == b.get<double>();
    case NumberKind::negative_integer:
      return a.get<std::int64_t>() == b.get<std::int64_t>();
    case NumberKind::non_negative_integer:
      // Read as unsigned so that values above the signed 64-bit maximum keep their value.
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  }
  return false;
}

}  // namespace

bool json_ids_equal(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return numbers_equal(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::null:
      return true;
    case Json::value_t::boolean:
      return a.get<bool>() == b.get<bool>();
    case Json::value_t::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!json_ids_equal(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      // Equal sizes let one pass over the first object suffice: with unique keys, finding each of
      // them in the other leaves no room for an extra member there.
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || !json_ids_equal(it.value(), *other)) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

}  // namespace quorvel::mcp
