// The run's time limit, applied to every request and wait of the run's environment.
#include "run_deadline.hpp"

#include <algorithm>
#include <thread>


namespace zentora_attest::detail {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Whole seconds, rounded up (a request limit of 0 would mean "no limit" to the HTTP client).
long whole_seconds(milliseconds ms) { return static_cast<long>((ms.count() + 999) / 1000); }

// An empty clock function means the real steady clock, which does not jump when the system time is
// changed.
std::chrono::steady_clock::time_point now_of(const SteadyClock& clock) {
  return clock ? clock() : std::chrono::steady_clock::now();
}

// The returned function shares ownership of the deadline, so it stays usable after the caller has
// let go of its own pointer.
HttpGet bounded_get(HttpGet inner, std::shared_ptr<const RunDeadline> deadline) {
  return [inner = std::move(inner), deadline](const HttpGetRequest& request) -> quorvel::Result<HttpResponse> {
    auto left = deadline->remaining();
    if (!left) return left.error();
    HttpGetRequest bounded = request;
    const long cap = whole_seconds(*left);
    // The shorter limit wins, and a request without one gets all that is left. With 2300 ms left
    // the cap is 3, so a request of 10 s, or of 0, goes out with 3 s.
    bounded.timeout_seconds = bounded.timeout_seconds > 0 ? std::min(bounded.timeout_seconds, cap) : cap;
    return inner ? inner(bounded) : curl_http_get(bounded);
  };
}

}  // namespace

// `end_` is computed from `clock_`, which works because `clock_` is declared first in the class.
// The limit starts running at construction.
RunDeadline::RunDeadline(SteadyClock clock, seconds limit)
    : clock_(std::move(clock)), limit_(limit), end_(now_of(clock_) + limit) {}

quorvel::Result<milliseconds> RunDeadline::remaining() const {
  // The cast drops fractions, so less than one millisecond left counts as none.
  const auto left = duration_cast<milliseconds>(end_ - now_of(clock_));
  if (left.count() > 0) return left;
  return quorvel::make_error("verification did not finish within " + std::to_string(limit_.count()) + " s");
}

VerifyEnvironment bounded_environment(const VerifyEnvironment& env, std::shared_ptr<const RunDeadline> deadline) {
  VerifyEnvironment out = env;
  out.manifest.http = bounded_get(env.manifest.http, deadline);
  out.kds.http = bounded_get(env.kds.http, deadline);
  // A wait that would end after the limit is not waited: the request after it fails at once.
  out.kds.sleep = [inner = env.kds.sleep, deadline](seconds wait) {
    auto left = deadline->remaining();
    // A wait has no way to return an error, so it just ends early and leaves the reporting to the
    // next request.
    if (!left || *left <= wait) return;
    if (inner) inner(wait);
    else std::this_thread::sleep_for(wait);
  };
  out.post = [inner = env.post, deadline](const HttpPostRequest& request) -> quorvel::Result<HttpPostAnswer> {
    auto left = deadline->remaining();
    if (!left) return left.error();
    HttpPostRequest bounded = request;
    bounded.timeout = std::min(bounded.timeout, seconds(whole_seconds(*left)));
    return inner ? inner(bounded) : curl_http_post(bounded);
  };
  out.sgx_collateral = [inner = env.sgx_collateral, deadline](std::span<const std::uint8_t> quote) -> quorvel::Result<SgxCollateral> {
    auto left = deadline->remaining();
    if (!left) return left.error();
    if (inner) return inner(quote);
    PcsOptions options;
    // Each GET of the fetch asks for the remaining time anew, so a slow first answer shortens the
    // limit of the later ones.
    options.http = bounded_get({}, deadline);
    return fetch_pcs_collateral(quote, options);
  };
  return out;
}

}  // namespace zentora_attest::detail
