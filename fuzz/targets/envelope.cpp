// The envelope reader: any JSON text from the network; a read envelope serialises, reads
// back and serialises the same.
#include "fuzz_util.hpp"
#include "kiv/envelope/envelope.hpp"
#include "kiv/envelope/json.hpp"

namespace env = kiv::envelope;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto json = env::parse_json(quorvel::fuzz::as_text(data, size));
  if (!json) return 0;
  (void)json->dump();  // what was read can be written (no nesting past the bound)
  auto envelope = env::visit_envelope(*json);
  if (!envelope) return 0;
  const std::string text = env::serialize_envelope(*envelope);
  auto again = env::parse_json(text);
  if (!again) quorvel::fuzz::fail("serialised envelope does not parse: " + again.error() + "\n" + text);
  auto envelope_again = env::visit_envelope(*again);
  if (!envelope_again) quorvel::fuzz::fail("serialised envelope does not read: " + envelope_again.error());
  if (env::serialize_envelope(*envelope_again) != text) quorvel::fuzz::fail("envelope changed:\n" + text);
  return 0;
}
