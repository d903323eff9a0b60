// The accessibility link across threads: the bridge's handlers, called from two threads of their
// own, only fill the inbox and wake the loop, which takes everything in arrival order while it
// keeps sending updates to the bridge. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "a11y/bridge.h"
#include "a11y/link.h"
#include "a11y/mirror.h"

namespace a11y_threads_test {

namespace bridge = quarl::a11y::bridge;

// A one-node tree whose window label counts the updates.
bridge::TreeUpdate window_update(int n, bool initial) {
  bridge::TreeUpdate u;
  bridge::Node window;
  window.role = bridge::Role::Window;
  window.label = std::to_string(n);
  u.nodes.emplace_back(1, std::move(window));
  if (initial) u.tree = bridge::TreeInfo{1, "Quarl", "0.0.1"};
  return u;
}

TEST(A11yThreads, TwoThreadsRequestsReachTheLoopInArrivalOrder) {
  std::mutex m;
  std::condition_variable cv;
  int wakes = 0;
  quarl::a11y::mirror::View view;
  std::optional<quarl::a11y::Adapter> adapter = quarl::a11y::Adapter::create(view, [&] {
    const std::lock_guard lock(m);
    ++wakes;
    cv.notify_one();
  });
  ASSERT_TRUE(adapter);
  quarl::a11y::mirror::Mirror& mirror = *view.bridge;

  constexpr std::uint64_t kEach = 200;
  const auto client = [&](std::uint64_t base, bool activates) {
    if (activates) mirror.request_tree();
    for (std::uint64_t k = 0; k < kEach; ++k)
      mirror.perform({bridge::Action::Click, base + k, bridge::data::Value{"x"}});
  };
  std::thread first(client, 1000, true);
  std::thread second(client, 5000, false);

  std::vector<std::uint64_t> seen;
  bool activated = false;
  int turns = 0;
  while (seen.size() < 2 * kEach || !activated) {
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return wakes > 0; });
      wakes = 0;
    }
    const quarl::a11y::Inbox inbox = adapter->link().take();
    activated |= inbox.activated;
    for (const auto& r : inbox.actions) seen.push_back(r.target);
    // The loop sends while the clients keep asking.
    ++turns;
    adapter->send(window_update(turns, turns == 1));
    adapter->focus(turns % 2 == 0);
  }
  first.join();
  second.join();

  // Each thread's requests stay in the order it made them.
  std::uint64_t next_first = 1000, next_second = 5000;
  for (std::uint64_t id : seen) {
    if (id < 5000) {
      EXPECT_EQ(id, next_first++);
    } else {
      EXPECT_EQ(id, next_second++);
    }
  }
  EXPECT_EQ(next_first, 1000 + kEach);
  EXPECT_EQ(next_second, 5000 + kEach);
  EXPECT_TRUE(mirror.faults().empty());
  EXPECT_EQ(mirror.updates(), static_cast<std::size_t>(turns));
  EXPECT_EQ(mirror.focus_calls().size(), static_cast<std::size_t>(turns));
  const auto tree = mirror.tree();
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->nodes.front().second.label, std::optional<std::string>(std::to_string(turns)));
  EXPECT_TRUE(adapter->link().take().actions.empty());
}

// The bridge's checks: a child missing, a node with two parents, a run outside its element and a
// first update without tree information are faults; unreachable nodes are dropped.
TEST(A11yThreads, TheMirrorChecksEachUpdate) {
  quarl::a11y::mirror::View view;
  auto adapter = quarl::a11y::Adapter::create(view, [] {});
  ASSERT_TRUE(adapter);
  quarl::a11y::mirror::Mirror& mirror = *view.bridge;
  const auto node = [](std::vector<bridge::NodeId> children) {
    bridge::Node n;
    n.children = std::move(children);
    return n;
  };

  adapter->send(window_update(0, false));
  ASSERT_EQ(mirror.faults().size(), 1u);
  EXPECT_EQ(mirror.faults()[0], "update 1: no initial tree");

  bridge::TreeUpdate sound = window_update(1, true);
  sound.nodes[0].second.children = {0x10000, 0x20000};
  sound.nodes.emplace_back(0x10000, node({0x10001}));
  sound.nodes.emplace_back(0x10001, node({}));
  sound.nodes.emplace_back(0x20000, node({}));
  sound.focus = 0x10001;
  adapter->send(sound);
  EXPECT_EQ(mirror.faults().size(), 1u);

  // The second element leaves; only the window's children list says so.
  bridge::TreeUpdate drop;
  drop.nodes.emplace_back(1, node({0x10000}));
  adapter->send(drop);
  EXPECT_EQ(mirror.faults().size(), 1u);
  EXPECT_EQ(mirror.tree()->nodes.size(), 3u);

  bridge::TreeUpdate bad;
  bad.nodes.emplace_back(1, node({0x10000, 0x30000, 0x20000}));
  bad.nodes.emplace_back(0x20000, node({0x10000}));
  bad.nodes.emplace_back(0x10000, node({0x40001}));
  bad.nodes.emplace_back(0x40001, node({}));
  bad.focus = 0x50000;
  adapter->send(bad);
  const auto faults = mirror.faults();
  EXPECT_EQ(faults, (std::vector<std::string>{"update 1: no initial tree",
                                              "update 4: child 196608 of 1 missing",
                                              "update 4: node 65536 has two parents",
                                              "update 4: sub-node 262145 outside its element 65536",
                                              "update 4: focus 327680 missing"}));
}

}  // namespace a11y_threads_test
