/*
 * Fills the caller's buffer from the Linux getrandom call and aborts the process on failure, so no
 * caller has to handle an error.
 */
#include "kiv/mlkem/system_random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kiv {

void system_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "kiv: fatal: the system random generator failed (errno %d)\n", errno);
      std::abort();
    }
    // getrandom may return fewer bytes than asked for, so the loop requests the remainder.
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace kiv
