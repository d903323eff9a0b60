#include "common/chan.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// The event descriptor is readable exactly while a value waits or every sender is gone.
TEST(Chan, EventDescriptorFollowsTheQueue) {
  auto [tx, rx] = oculet::chan::channel<std::string>();
  ASSERT_TRUE(tx.send("before"));
  const int fd = rx.event_fd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(rx.event_fd(), fd);
  EXPECT_TRUE(readable(fd));
  EXPECT_EQ(rx.try_recv(), "before");
  EXPECT_FALSE(rx.try_recv());
  EXPECT_FALSE(readable(fd));
  ASSERT_TRUE(tx.send("one"));
  ASSERT_TRUE(tx.send("two"));
  EXPECT_TRUE(readable(fd));
  EXPECT_EQ(rx.try_recv(), "one");
  EXPECT_EQ(rx.try_recv(), "two");
  EXPECT_FALSE(rx.try_recv());
  EXPECT_FALSE(readable(fd));
  tx.close();
  EXPECT_TRUE(readable(fd));
  EXPECT_EQ(rx.try_recv().error(), oculet::chan::RecvError::closed);
  EXPECT_TRUE(readable(fd));
}

// A full bounded channel holds its sender until the receiver takes a value, in order; a receiver
// that leaves lets a waiting sender go with false.
TEST(Chan, ABoundedChannelHoldsItsSenderWhileFull) {
  auto [tx, rx] = oculet::chan::bounded<int>(2);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  std::atomic<bool> sent{false};
  std::thread third([&, &tx = tx] {
    EXPECT_TRUE(tx.send(3));
    sent = true;
  });
  EXPECT_EQ(rx.recv(), 1);
  third.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 3);

  ASSERT_TRUE(tx.send(4));
  ASSERT_TRUE(tx.send(5));
  std::thread waiting([&, &tx = tx] { EXPECT_FALSE(tx.send(6)); });
  // The waiting sender sees the receiver go, whenever it started waiting.
  rx.close();
  waiting.join();
}

}  // namespace
