// The attestation record readers (challenge response, manifests, release) over any body;
// the first byte picks the reader.
#include "fuzz_util.hpp"
#include "zentora_attest/records.hpp"

namespace za = zentora_attest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body = quorvel::fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: (void)za::read_attestation_challenge_response(body); break;
    case 1: (void)za::read_zentora_edge_manifest(body); break;
    case 2: (void)za::read_ceremony_manifest(body); break;
    case 3: (void)za::read_golden_digests_manifest(body); break;
    default: (void)za::read_github_release(body); break;
  }
  return 0;
}
