// One instance per data folder: a second claim on the same folder asks the holder to show its
// window; another folder, or the same one after the holder is gone, is claimed afresh.
#include "shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

namespace quorvel::shell {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public testing::Test {
 protected:
  SingleInstanceTest() {
    dir_ = fs::temp_directory_path() / ("qv-instance-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  ~SingleInstanceTest() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SingleInstanceTest, ALaterClaimAsksTheHolderForItsWindow) {
  auto first = claim_instance(dir_ / "data");
  ASSERT_TRUE(first.ok()) << first.error_message();
  ASSERT_TRUE(first->hold);
  EXPECT_FALSE(first->forwarded);

  // The holder's loop: wait for the request and answer it.
  std::atomic<bool> asked{false};
  std::thread holder([&] {
    pollfd p{first->hold->listener.get(), POLLIN, 0};
    if (::poll(&p, 1, 10000) == 1) asked = accept_activation(first->hold->listener.get());
  });
  auto second = claim_instance(dir_ / "data");
  holder.join();
  ASSERT_TRUE(second.ok()) << second.error_message();
  EXPECT_FALSE(second->hold);
  EXPECT_TRUE(second->forwarded);
  EXPECT_TRUE(asked);

  // Another data folder is another instance.
  auto other = claim_instance(dir_ / "other");
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(other->hold);

  // Once the holder is gone, the folder is claimed again (its socket replaced).
  first->hold.reset();
  auto again = claim_instance(dir_ / "data");
  ASSERT_TRUE(again.ok()) << again.error_message();
  EXPECT_TRUE(again->hold);
}

TEST_F(SingleInstanceTest, ARequestThatIsNotAnActivationIsIgnored) {
  auto first = claim_instance(dir_ / "data");
  ASSERT_TRUE(first.ok() && first->hold);
  std::thread peer([&] {
    const std::string path = (dir_ / "data" / "instance.sock").string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
      (void)!::write(fd, "quit\n", 5);
    ::close(fd);
  });
  pollfd p{first->hold->listener.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  EXPECT_FALSE(accept_activation(first->hold->listener.get()));
  peer.join();
}

}  // namespace
}  // namespace quorvel::shell
