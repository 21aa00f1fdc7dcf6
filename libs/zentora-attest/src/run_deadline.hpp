// The time limit of one endpoint verification run (private to the library).
//
// A run reaches up to four services in turn (the edge, the code host or the maker's site, AMD's
// or Intel's collateral service); each request has its own time-out, but together they could
// hold a run for many minutes. `bounded_environment` returns a copy of the run's environment
// whose every request and wait stays within what is left of the run's limit; a request that
// would start after it fails at once as a transport failure with the client text "verification
// did not finish within {n} s", which its caller reports as usual (e.g. "http: GET {url}: ...").
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/result.hpp"
#include "zentora_attest/verify.hpp"

namespace zentora_attest::detail {

class RunDeadline {
 public:
  RunDeadline(SteadyClock clock, std::chrono::seconds limit);

  // Time left, or "verification did not finish within {n} s" when none is.
  quorvel::Result<std::chrono::milliseconds> remaining() const;

 private:
  SteadyClock clock_;
  std::chrono::seconds limit_;
  std::chrono::steady_clock::time_point end_;
};

VerifyEnvironment bounded_environment(const VerifyEnvironment& env, std::shared_ptr<const RunDeadline> deadline);

}  // namespace zentora_attest::detail
