// Work handed to the window's main loop (the thread that iterates GLib's default main context)
// from any thread.
#pragma once

#include <functional>

namespace quorvel::shell {

// Runs `task` once on the default main context's thread, at default priority: beside input
// and the web view's messages, ahead of redraws and idle work. A window that keeps redrawing
// (an animation on a slow display) never leaves the loop idle, so work posted at idle priority
// could wait there for as long as the animation runs. Safe from any thread.
void post_to_main_loop(std::function<void()> task);

}  // namespace quorvel::shell
