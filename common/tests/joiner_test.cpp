#include "common/joiner.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;

TEST(Joiner, JoinsWhatFinishedAndNamesItsThreads) {
  oculet::Joiner joiner(10s);
  std::promise<std::string> named;
  ASSERT_TRUE(joiner.start("a-name-longer-than-fifteen", [&] {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    named.set_value(name);
  }));
  EXPECT_EQ(named.get_future().get(), "a-name-longer-t");
  EXPECT_TRUE(joiner.join_for(10s));
  EXPECT_EQ(joiner.running(), 0u);
}

// A thread that has not finished is waited for as long as asked, then kept; once it finishes the
// joiner's end joins it, its work's captures gone with it.
TEST(Joiner, WaitsBoundedAndJoinsAtItsEnd) {
  auto captured = std::make_shared<int>(0);
  std::promise<void> release;
  {
    oculet::Joiner joiner(10s);
    ASSERT_TRUE(joiner.start(
        "held", [held = captured, go = release.get_future()]() mutable { go.wait(); }));
    EXPECT_FALSE(joiner.join_for(1ms));
    EXPECT_EQ(joiner.running(), 1u);
    release.set_value();
  }
  EXPECT_EQ(captured.use_count(), 1);
}

// A thread stuck past the joiner's end holds up nothing, still finishes its work later, and is
// joined then.
TEST(Joiner, AStuckThreadIsKeptPastItsEnd) {
  std::promise<void> release;
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  const auto start = std::chrono::steady_clock::now();
  {
    oculet::Joiner joiner(1ms);
    ASSERT_TRUE(joiner.start("stuck", [finished, go = release.get_future()]() mutable {
      go.wait();
      finished->set_value();
    }));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  release.set_value();
  EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(oculet::Joiner::join_kept_for(10s));
}

}  // namespace
