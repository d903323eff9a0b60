#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "core/change_monitor.h"
#include "core/layer_hash.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/quartz/layer.h"
#include "platform/switches.h"

namespace {

namespace foundation = platform::foundation;
namespace quartz = platform::quartz;
namespace switches = platform::switches;
using Oculet::ChangeMonitor;
using Oculet::Hasher;

// A monitor on the main run loop with a clock the test moves, and a ticking timer that keeps the
// loop going through its passes.
class HarnessChangeMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    switches::resetAll();
    ticker = foundation::Timer::make(0.005, true, [](foundation::Timer&) {});
    foundation::RunLoop::main().addTimer(ticker, foundation::commonRunLoopModes);
    // Counts the loop's passes; runs before the monitor's observer.
    passCounter = foundation::RunLoopObserver::make(
        foundation::runLoopBeforeWaiting, true, 0,
        [this](foundation::RunLoopObserver&, foundation::RunLoopActivity) { ++passes; });
    foundation::RunLoop::main().addObserver(passCounter, foundation::commonRunLoopModes);
    monitor = std::make_shared<ChangeMonitor>(
        [this] {
          ++checks;
          return value;
        },
        [this] { ++changes; }, [this] { return now; });
  }
  void TearDown() override {
    monitor->stop();
    ticker->invalidate();
    switches::resetAll();
  }

  // Runs the main loop for a few more passes.
  void spinPasses(int count = 5) {
    const int target = passes + count;
    ASSERT_TRUE(switches::spinUntil([&] { return passes >= target; }));
  }
  // Moves the clock past the interval and runs the loop until the next check.
  void check() {
    now += 0.25;
    const int target = checks + 1;
    ASSERT_TRUE(switches::spinUntil([&] { return checks >= target; }));
  }

  std::shared_ptr<foundation::Timer> ticker;
  std::shared_ptr<foundation::RunLoopObserver> passCounter;
  std::shared_ptr<ChangeMonitor> monitor;
  std::optional<std::int64_t> value = 5;
  double now = 1000;
  int passes = 0;
  int checks = 0;
  int changes = 0;
};

TEST_F(HarnessChangeMonitor, FirstSignatureIsABaseline) {
  value = 9;
  monitor->start();
  check();
  EXPECT_EQ(changes, 0);
  value = 10;
  check();
  EXPECT_EQ(changes, 1);
  check();
  EXPECT_EQ(changes, 1);
}

TEST_F(HarnessChangeMonitor, MissingSignaturesAreSkipped) {
  monitor->start();
  check();
  for (std::optional<std::int64_t> next :
       {std::optional<std::int64_t>(), std::optional<std::int64_t>(5)}) {
    value = next;
    check();
  }
  EXPECT_EQ(changes, 0);
  value = std::nullopt;
  check();
  value = 6;
  check();
  EXPECT_EQ(changes, 1);
}

TEST_F(HarnessChangeMonitor, AtMostOneCheckPerIntervalAndTheLastChangeIsSeen) {
  monitor->start();
  check();
  // Within the interval: passes schedule one delayed check and run none themselves. (Steps of
  // the clock are sums without rounding.)
  now += 0.0625;
  value = 6;
  spinPasses();
  value = 7;
  spinPasses();
  EXPECT_EQ(checks, 1);
  // The delayed check runs once its wait is over, with the last value of the burst.
  now += 0.0625;
  ASSERT_TRUE(switches::spinUntil([&] { return checks == 2; }));
  EXPECT_EQ(changes, 1);
  spinPasses();
  EXPECT_EQ(checks, 2);
}

TEST_F(HarnessChangeMonitor, ChangeAndUndoWithinAnIntervalIsNotReported) {
  monitor->start();
  check();
  now += 0.0625;
  value = 6;
  spinPasses();
  value = 5;
  now += 0.0625;
  ASSERT_TRUE(switches::spinUntil([&] { return checks == 2; }));
  EXPECT_EQ(changes, 0);
}

TEST_F(HarnessChangeMonitor, StopAndStartKeepTheLastSignature) {
  monitor->start();
  monitor->start();  // no second observer
  check();
  monitor->stop();
  // A delayed check scheduled before the stop still runs.
  now += 1;
  ASSERT_TRUE(switches::spinUntil(
      [] { return !platform::dispatch::detail::mainQueueNextDelayed().has_value(); }));
  const int before = checks;
  value = 8;
  now += 1;
  spinPasses();
  EXPECT_EQ(checks, before);
  monitor->start();
  check();
  EXPECT_EQ(changes, 1);
}

TEST_F(HarnessChangeMonitor, RunsAfterEveryOtherObserver) {
  std::vector<std::string> order;
  auto late = foundation::RunLoopObserver::make(
      foundation::runLoopBeforeWaiting, true, std::numeric_limits<std::int64_t>::max() - 1,
      [&](foundation::RunLoopObserver&, foundation::RunLoopActivity) { order.push_back("other"); });
  foundation::RunLoop::main().addObserver(late, foundation::commonRunLoopModes);
  monitor = std::make_shared<ChangeMonitor>(
      [&]() -> std::optional<std::int64_t> {
        order.push_back("monitor");
        return 1;
      },
      [] {}, [this] { return now; });
  monitor->start();
  ASSERT_TRUE(switches::spinUntil([&] { return order.size() >= 2; }));
  EXPECT_EQ(order[0], "other");
  EXPECT_EQ(order[1], "monitor");
  late->invalidate();
}

std::int64_t hashOf(const quartz::Layer& layer, int budget = 100, int depth = 0) {
  Hasher hasher;
  Oculet::hashLayerTree(layer, hasher, depth, budget);
  return hasher.finish();
}

std::shared_ptr<quartz::Layer> layer(double width, double x = 0) {
  auto l = quartz::Layer::make();
  l->setBounds(platform::cg::Rect::make(0, 0, width, 20));
  l->setPosition({x, 5});
  return l;
}

TEST(HarnessLayerHash, BudgetAndVisibility) {
  const std::int64_t nothing = Hasher().finish();
  auto root = layer(100);
  auto child = layer(50, 3);
  root->addSublayer(child);

  int budget = 0;
  Hasher none;
  Oculet::hashLayerTree(*root, none, 0, budget);
  EXPECT_EQ(none.finish(), nothing);

  // A budget of one feeds the layer alone.
  EXPECT_EQ(hashOf(*root, 1), hashOf(*layer(100)));

  // Hidden or transparent: nothing of it or below it, and no budget spent.
  for (const auto& hide : std::vector<std::function<void(quartz::Layer&)>>{
           [](quartz::Layer& l) { l.setHidden(true); },
           [](quartz::Layer& l) { l.setOpacity(0.01f); }}) {
    auto hidden = layer(100);
    hidden->addSublayer(layer(50, 3));
    hide(*hidden);
    budget = 10;
    Hasher h;
    Oculet::hashLayerTree(*hidden, h, 0, budget);
    EXPECT_EQ(h.finish(), nothing);
    EXPECT_EQ(budget, 10);
  }

  // Narrower than 4 points: feeds nothing of its own, costs a unit, and its sublayers count.
  auto narrow = layer(2);
  narrow->addSublayer(layer(10, 7));
  budget = 10;
  Hasher h;
  Oculet::hashLayerTree(*narrow, h, 0, budget);
  EXPECT_EQ(budget, 8);
  EXPECT_EQ(h.finish(), hashOf(*layer(10, 7)));
}

TEST(HarnessLayerHash, DepthLimit) {
  auto deep = layer(10, 1);
  deep->addSublayer(layer(10, 2));
  // At depth 63 the layer is fed; its sublayers, at 64, are not.
  EXPECT_EQ(hashOf(*deep, 100, 63), hashOf(*layer(10, 1)));
  EXPECT_EQ(hashOf(*deep, 100, 64), Hasher().finish());
}

TEST(HarnessLayerHash, WhatChangesTheHash) {
  auto at = [](double x) { return hashOf(*layer(100, x)); };
  EXPECT_EQ(at(10.0), at(10.4));
  EXPECT_NE(at(10.4), at(10.5));
  auto faded = [](float opacity) {
    auto l = layer(100);
    l->setOpacity(opacity);
    return hashOf(*l);
  };
  EXPECT_EQ(faded(0.50f), faded(0.54f));
  EXPECT_NE(faded(0.50f), faded(0.56f));

  auto shown = layer(100);
  auto image = std::make_shared<foundation::Object>();
  shown->setContents(image);
  const std::int64_t before = hashOf(*shown);
  EXPECT_EQ(hashOf(*shown), before);  // the same contents object, whatever it holds
  shown->setContents(std::make_shared<foundation::Object>());
  EXPECT_NE(hashOf(*shown), before);

  auto text = quartz::TextLayer::make();
  text->setBounds(platform::cg::Rect::make(0, 0, 100, 20));
  text->setString(std::string("one"));
  const std::int64_t one = hashOf(*text);
  text->setString(std::string("two"));
  EXPECT_NE(hashOf(*text), one);
  // Attributed text is not fed.
  text->setString(foundation::AttributedString{"one"});
  const std::int64_t attributed = hashOf(*text);
  text->setString(foundation::AttributedString{"two"});
  EXPECT_EQ(hashOf(*text), attributed);

  // Geometry without an integer form still hashes, the same way each time.
  auto odd = layer(std::numeric_limits<double>::infinity(), std::nan(""));
  EXPECT_EQ(hashOf(*odd), hashOf(*odd));
  EXPECT_NE(hashOf(*layer(1e300)), hashOf(*layer(-1e300)));
}

TEST(HarnessHasher, NeighbouringStringsDoNotRunTogether) {
  Hasher a;
  a.feed(std::string_view("ab"));
  a.feed(std::string_view("c"));
  Hasher b;
  b.feed(std::string_view("a"));
  b.feed(std::string_view("bc"));
  EXPECT_NE(a.finish(), b.finish());
}

}  // namespace
