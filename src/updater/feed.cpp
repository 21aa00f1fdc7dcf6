// The update feed: which version is offered, and the artifact for this platform.
#include <nlohmann/json.hpp>

#include <charconv>
#include <vector>

#include "quorvel/codec.hpp"
#include "updater/updater.hpp"

namespace quorvel::updater {
namespace {

// "1.2.3" (a leading "v" allowed, a "-pre" or "+build" tail ignored) as numbers.
std::optional<std::vector<long>> version_parts(std::string_view text) {
  // One leading "v" goes first, then everything from the first '-' or '+' on, so "v1.2.3-rc.1+5"
  // is reduced to "1.2.3" before any number is read.
  if (text.starts_with('v')) text.remove_prefix(1);
  text = text.substr(0, text.find_first_of("-+"));
  std::vector<long> parts;
  while (true) {
    long value = 0;
    const auto* begin = text.data();
    const auto* end = text.data() + text.size();
    auto [next, ec] = std::from_chars(begin, end, value);
    // An empty component ends here because from_chars finds no digits: "", "1..2" and "1." all
    // yield nullopt. A number too large for long sets ec and is refused as well.
    if (ec != std::errc() || next == begin || value < 0) return std::nullopt;
    parts.push_back(value);
    text.remove_prefix(static_cast<std::size_t>(next - begin));
    if (text.empty()) break;
    if (text.front() != '.') return std::nullopt;
    text.remove_prefix(1);
  }
  if (parts.size() > 4) return std::nullopt;
  // Padding to four places lets versions of different length compare by index: "1.2" becomes {1,
  // 2, 0, 0}, the same as "1.2.0".
  parts.resize(4, 0);
  return parts;
}

// A SHA-256 written out: 64 hexadecimal digits of either case.
bool is_sha256_hex(std::string_view text) {
  const auto digest = codec::hex_decode(text);
  return digest && digest->size() == 32;
}

}  // namespace

// Returns -1, 0 or 1, or nullopt when either side does not parse. The first differing place
// decides numerically, so "1.10.0" against "1.9.3" gives 1 because 10 > 9. Since tails are
// dropped, "1.2.0-beta" and "1.2.0" compare equal.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto left = version_parts(a);
  const auto right = version_parts(b);
  if (!left || !right) return std::nullopt;
  for (std::size_t i = 0; i < left->size(); ++i) {
    if ((*left)[i] != (*right)[i]) return (*left)[i] < (*right)[i] ? -1 : 1;
  }
  return 0;
}

// There are three outcomes: an error for an unusable feed, an empty optional when nothing newer is
// offered, and a filled offer. The version is judged before the platform entry, so a feed that is
// not newer gives the empty result even if it lacks this platform.
Result<std::optional<UpdateOffer>> parse_update_feed(std::string_view json_text, std::string_view platform_key,
                                                     std::string_view current_version) {
  // The false argument turns parse exceptions off; bad input comes back as a discarded value
  // instead.
  const auto feed = nlohmann::json::parse(json_text, nullptr, false);
  if (feed.is_discarded() || !feed.is_object()) return make_error("update feed is not valid JSON");
  const auto version = feed.find("version");
  // The comparison with "0" serves only as a syntax check; its result is ignored unless it is
  // nullopt.
  if (version == feed.end() || !version->is_string() || !compare_versions(version->get<std::string>(), "0")) {
    return make_error("update feed has no valid version");
  }
  const auto newer = compare_versions(version->get<std::string>(), current_version);
  // A current_version that does not parse also ends here, as no offer rather than an error.
  if (!newer || *newer <= 0) return std::optional<UpdateOffer>();

  const std::string key(platform_key);
  const auto platforms = feed.find("platforms");
  // contains() has to come before the [] lookups: on a const json object, [] with a missing key is
  // undefined behaviour.
  if (platforms == feed.end() || !platforms->is_object() || !platforms->contains(key) ||
      !(*platforms)[key].is_object()) {
    return make_error("update feed has no entry for " + key);
  }
  const auto& entry = (*platforms)[key];
  // A missing field and one of the wrong type both become an empty string, so the completeness
  // check below needs to test only for emptiness.
  const auto text_of = [&](const char* name) -> std::string {
    const auto it = entry.find(name);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  UpdateOffer offer;
  offer.version = version->get<std::string>();
  if (auto it = feed.find("pub_date"); it != feed.end() && it->is_string()) offer.date = it->get<std::string>();
  if (auto it = feed.find("notes"); it != feed.end() && it->is_string()) offer.body = it->get<std::string>();
  offer.url = text_of("url");
  offer.signature = text_of("signature");
  offer.sha256_hex = text_of("sha256");
  const auto size = entry.find("size");
  // The type test precedes get(), so a negative, fractional or quoted size is refused instead of
  // converted.
  if (offer.url.empty() || offer.signature.empty() || !is_sha256_hex(offer.sha256_hex) || size == entry.end() ||
      !size->is_number_unsigned() || size->get<std::uint64_t>() == 0) {
    return make_error("update feed entry for " + key + " is incomplete");
  }
  offer.size = size->get<std::uint64_t>();
  if (!offer.url.starts_with("https://")) return make_error("update artifact address must be https");
  offer.raw_json = std::string(json_text);
  return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace quorvel::updater
