#include "common/chan.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>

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

}  // namespace
