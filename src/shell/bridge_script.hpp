// The page-side half of the bridge, injected before any page script runs. It defines
// window.__QUORVEL_SHELL__ (invoke, createChannel) and window.__QUORVEL_DESKTOP__.
#pragma once

#include <string_view>

namespace quorvel::shell {

// `handler` is the name of the web view's script message handler that carries calls.
std::string_view bridge_script();
inline constexpr std::string_view kBridgeMessageHandler = "quorvelInvoke";

}  // namespace quorvel::shell
