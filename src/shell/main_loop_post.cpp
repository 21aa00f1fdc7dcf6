/*
 * Moves the task to the heap so that it outlives the caller; GLib runs it, then frees it through
 * the destroy callback.
 */
#include "shell/main_loop_post.hpp"

#include <glib.h>

namespace quorvel::shell {

void post_to_main_loop(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removing the source keeps the task from running again.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quorvel::shell
