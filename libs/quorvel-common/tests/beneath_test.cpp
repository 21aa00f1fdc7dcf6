/*
 * Tests opening and creating paths below a folder descriptor, with symbolic links as the main
 * hazard. The fixture builds a root with a real folder, an outside folder next to it and three
 * links; each test opens the root and passes relative paths to the functions. Refusals are checked
 * by errno value, such as ELOOP for links and EXDEV for climbing out with "..".
 */
#include "quorvel/beneath.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class Beneath : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart.
    base_ = fs::temp_directory_path() / ("quorvel-beneath-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_ / "root" / "a");
    fs::create_directories(base_ / "outside");
    std::ofstream(base_ / "root" / "a" / "f.txt") << "in";
    std::ofstream(base_ / "outside" / "f.txt") << "out";
    fs::create_directory_symlink(base_ / "outside", base_ / "root" / "out-link");
    // This link is relative and stays inside the root, yet it must be refused like out-link: the
    // rule is about links, not where they lead.
    fs::create_directory_symlink("a", base_ / "root" / "in-link");
    fs::create_symlink("a/f.txt", base_ / "root" / "file-link");
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path base_;
};

// The openat2 path and the walk agree: nothing through a link, nothing above the folder.
TEST_F(Beneath, OpenAndWalkAgreeOnLinksEscapesAndMissingNames) {
  auto root = quorvel::open_folder(base_ / "root");
  ASSERT_TRUE(root);
  // An empty rel opens the root folder itself.
  const struct {
    const char* rel;
    int flags;
    int error;  // 0: opens
  } cases[] = {
      {"a/f.txt", O_RDONLY, 0},        {"a", O_PATH | O_DIRECTORY, 0},   {"", O_PATH | O_DIRECTORY, 0},
      {"out-link/f.txt", O_RDONLY, ELOOP}, {"in-link/f.txt", O_RDONLY, ELOOP}, {"file-link", O_RDONLY, ELOOP},
      {"../outside/f.txt", O_RDONLY, EXDEV}, {"a/missing", O_RDONLY, ENOENT},
      {"in-link", O_RDONLY | O_DIRECTORY, ELOOP}, {"out-link", O_PATH | O_DIRECTORY, ELOOP},
      {"a/f.txt/x", O_RDONLY, ENOTDIR},
  };
  for (const auto& c : cases) {
    auto opened = quorvel::open_beneath(root->get(), c.rel, c.flags);
    auto walked = quorvel::open_beneath_by_walk(root->get(), c.rel, c.flags);
    // Success is mapped to 0, so one comparison covers both outcomes.
    EXPECT_EQ(opened ? 0 : opened.error(), c.error) << c.rel;
    EXPECT_EQ(walked ? 0 : walked.error(), c.error) << c.rel << " (walk)";
  }
}

TEST_F(Beneath, FoldersAreMadeBelowButNeverThroughALink) {
  auto root = quorvel::open_folder(base_ / "root");
  ASSERT_TRUE(root);
  ASSERT_TRUE(quorvel::make_folders_beneath(root->get(), "a/b/c"));
  EXPECT_TRUE(fs::is_directory(base_ / "root" / "a" / "b" / "c"));
  auto through = quorvel::make_folders_beneath(root->get(), "out-link/new");
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error(), ELOOP);
  // The error alone would not show that nothing was created on the far side of the link.
  EXPECT_FALSE(fs::exists(base_ / "outside" / "new"));
  EXPECT_EQ(quorvel::beneath_error(ELOOP).message, "path escapes data root");
}

}  // namespace
