#include <gtest/gtest.h>
#include <glib.h>

#include <memory>
#include <thread>
#include <vector>

#include "shell/main_loop_post.hpp"

namespace quorvel::shell {
namespace {

// A window that keeps redrawing: a source at the toolkit's redraw priority that is ready on
// every turn of the loop, as it is while the page animates on a display that falls behind.
class ContinuousRedraw {
 public:
  ContinuousRedraw()
      : id_(g_idle_add_full(
            G_PRIORITY_HIGH_IDLE + 20,
            +[](gpointer count) -> gboolean {
              ++*static_cast<int*>(count);
              return G_SOURCE_CONTINUE;
            },
            &frames_, nullptr)) {}
  ~ContinuousRedraw() { g_source_remove(id_); }
  int frames() const { return frames_; }

 private:
  int frames_ = 0;
  guint id_;
};

// Turns the default main context until `done` or `turns` have passed; the number of turns taken.
int turn_loop_until(const bool& done, int turns) {
  int taken = 0;
  while (!done && taken < turns) {
    g_main_context_iteration(nullptr, FALSE);
    ++taken;
  }
  return taken;
}

// The tasks below hold what they write by shared pointer: one that did not run before its test
// ended may still run in a later test's turns.
TEST(PostToMainLoop, RunsBetweenRedrawsOfAWindowThatNeverIdles) {
  ContinuousRedraw redraw;
  auto ran = std::make_shared<bool>(false);
  post_to_main_loop([ran] { *ran = true; });
  turn_loop_until(*ran, 50);
  EXPECT_TRUE(*ran) << "held back behind " << redraw.frames() << " redraws";
}

TEST(PostToMainLoop, WorkPostedFromAnotherThreadRunsOnTheLoopThreadInOrder) {
  ContinuousRedraw redraw;
  struct Seen {
    std::vector<int> order;
    bool on_loop_thread = true;
    bool done = false;
  };
  auto seen = std::make_shared<Seen>();
  const auto loop_thread = std::this_thread::get_id();
  std::thread poster([seen, loop_thread] {
    for (int i = 0; i < 3; ++i) {
      post_to_main_loop([seen, loop_thread, i] {
        seen->order.push_back(i);
        seen->on_loop_thread = seen->on_loop_thread && std::this_thread::get_id() == loop_thread;
      });
    }
  });
  poster.join();
  post_to_main_loop([seen] { seen->done = true; });
  turn_loop_until(seen->done, 50);
  EXPECT_EQ(seen->order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(seen->on_loop_thread);
}

}  // namespace
}  // namespace quorvel::shell
