// The system random generator (getrandom(2)), for key material of the envelope
// protocol. Blocks until the kernel generator is seeded. A failure is an unrecoverable
// internal error: the process aborts; no weaker source is ever used.
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kiv {

void system_random(std::span<std::uint8_t> out);

}  // namespace kiv
