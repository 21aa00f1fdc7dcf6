// Certificate path checks of the SGX appraisal, and how long their outcome holds (private to
// the library).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "openssl_handles.hpp"
#include "quorvel/result.hpp"

namespace zentora_attest::detail {

// The seconds strictly between the latest start and the earliest end of the validity periods
// of a verified path's certificates and CRLs. Inside it, checking the same path again gives the
// same outcome; at its ends and outside it, OpenSSL checks again.
struct TimeWindow {
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  std::int64_t before = std::numeric_limits<std::int64_t>::max();

  bool holds(std::int64_t now) const { return after < now && now < before; }
  void narrow_to(const X509* cert);
  void narrow_to(const X509_CRL* crl);
};

struct VerifiedPath {
  UniqueX509Stack chain;  // leaf first, up to the trust anchor
  TimeWindow window;
};

// Verifies `leaf` up to `anchor` through `intermediates` (self-issued certificates among them
// are dropped: only the anchor is trusted), with CRLs checked for every certificate below the
// anchor, at `now`. `anchor` is the pinned root, or (with `anchor_is_verified_ca`) a CA already
// verified up to the pinned root with its revocation, which then ends the path. Errors: "{what}: {OpenSSL's text}".
quorvel::Result<VerifiedPath> verify_path(X509* leaf, const std::vector<X509*>& intermediates, X509* anchor,
                                          std::initializer_list<X509_CRL*> crls, std::int64_t now,
                                          std::string_view what, bool anchor_is_verified_ca = false);

// A path check whose success is kept for the time window it holds in; a failure is not kept.
// Any thread may call.
class WindowedCheck {
 public:
  template <typename Verify>  // Verify: () -> quorvel::Result<TimeWindow>
  quorvel::Status at(std::int64_t now, Verify&& verify) {
    {
      std::lock_guard lock(mutex_);
      if (window_ && window_->holds(now)) return {};
    }
    auto window = verify();
    if (!window) return window.error();
    std::lock_guard lock(mutex_);
    window_ = *window;
    return {};
  }

 private:
  std::mutex mutex_;
  std::optional<TimeWindow> window_;
};

}  // namespace zentora_attest::detail
