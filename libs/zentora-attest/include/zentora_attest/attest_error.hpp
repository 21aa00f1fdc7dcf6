// AttestError: the error of the attestation verifier.
// A failure is a quorvel::Error whose message is the display text: the kind's prefix
// ("http: ", "tls: ", "manifest: ", "challenge: ", "quote: ", "policy: ", "io: ")
// followed by the message. Callers pass the text on unchanged; `attest_error_kind`
// recovers the kind from a display text when a caller needs to branch on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/result.hpp"

namespace zentora_attest {

enum class AttestErrorKind { Http, Tls, Manifest, Challenge, Quote, Policy, Io };

// The display prefix of a kind, e.g. "quote: ".
std::string_view attest_error_prefix(AttestErrorKind kind);

// A quorvel::Error carrying "<prefix><message>".
quorvel::Error make_attest_error(AttestErrorKind kind, std::string_view message);

// The kind whose prefix starts the display text, if any.
std::optional<AttestErrorKind> attest_error_kind(std::string_view display_text);

// The message without its kind prefix (the whole text when it carries none).
std::string_view attest_error_message(std::string_view display_text);

}  // namespace zentora_attest
