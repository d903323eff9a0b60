// The motion step's scroll-position watchers and its settle countdowns.
#include "runtime/scroll/watch.h"

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "el/handler_set.h"
#include "live/source.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/value.h"
#include "runtime/motion/live_values.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/scroll.h"
#include "runtime/state/scrolling.h"
#include "runtime/state/stack.h"
#include "runtime/state/types.h"

namespace quarl::runtime {

namespace scroll_watch {
namespace {
// Per thread: set only while the watchers of the running frame are called.
thread_local std::optional<Marker> g_current;
}  // namespace

std::optional<Marker> current() { return g_current; }

// The initialiser copies the previous marker before the body overwrites it, so nested scopes on
// one thread unwind to the outer marker and the outermost one unwinds to none.
Scope::Scope(const Marker& marker) : saved_(g_current) { g_current = marker; }
Scope::~Scope() { g_current = saved_; }

bool count_down_settles(ScrollingState& scrolling) {
  bool settling = false;
  for (auto& [id, s] : scrolling.scrolls) {
    // Tested before the decrement: a countdown of 2 reports settling and drops to 1, while a
    // countdown of 1 drops to 0 and no longer counts.
    settling |= s.settle > 1;
    if (s.settle > 0) --s.settle;
  }
  for (auto& [id, stack] : scrolling.stacks) stack.step_measure = 0;
  return settling;
}

WatchersFed feed_scroll_watchers(ScrollingState& scrolling, MotionState& motion,
                                 LayoutState& layout, bool committed) {
  WatchersFed fed;
  const std::vector<types::Node>& nodes = layout.nodes;
  if (nodes.empty()) return fed;
  auto& scrolls = scrolling.scrolls;
  quarl_motion::scene::Scene& scene = motion.scene;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    const types::Node& n = nodes[i];
    if (n.handlers.is_none() || !n.handlers->reports ||
        n.handlers->reports->scroll_watchers.empty())
      continue;
    const auto st = scrolls.find(n.id.value);
    if (st == scrolls.end()) continue;
    types::ScrollState& s = st->second;
    // The drawn offset wins where it is off the stored one by more than a twentieth of a point.
    std::array<double, 2> offset{s.offset_x, s.offset_y};
    if (const auto shown =
            scene.get<quarl_motion::value::Vec2>(n.id, quarl_motion::scene::kScroll)) {
      // Each axis is judged alone: with 120 stored, a drawn 120.03 still reports 120, while a
      // drawn 118.5 reports 118.5.
      if (std::abs(shown->x - offset[0]) > 0.05) offset[0] = shown->x;
      if (std::abs(shown->y - offset[1]) > 0.05) offset[1] = shown->y;
    }
    // A scroller with no record yet is measured against offset 0, so its first record at the
    // origin does not count as moved.
    const std::array<double, 2> before = s.sent ? s.sent->offset : std::array<double, 2>{};
    const bool moved =
        std::abs(offset[0] - before[0]) > 0.01 || std::abs(offset[1] - before[1]) > 0.01;
    const double w = n.rect.w, h = n.rect.h;
    // Content size is the viewport plus the scroll range: a height of 400 with max_y 600 reports
    // 1000.
    const el::scroll::Position record{
        offset, {w + s.max_x, h + s.max_y}, {w, h}, s.user_scroll && moved};
    // Consumed even when nothing moved or no watcher gets called, so an old user scroll cannot
    // mark a later programmatic move as the user's.
    s.user_scroll = false;
    const std::vector<el::scroll::Watcher>& watchers = n.handlers->reports->scroll_watchers;
    // Both must match, so a changed watcher list hears the current record even if the scroller
    // stayed put.
    if (s.sent == record && s.sent_to == watchers) continue;
    s.sent = record;
    s.sent_to = watchers;
    const Scope marker({record.user, committed, motion.motion_clock});
    for (const el::scroll::Watcher& watcher : s.sent_to) watcher(record);
    fed.called = true;
  }
  if (!fed.called) return fed;
  // Pending live values are taken only while the wake is armed and visible; otherwise take_pending
  // is not called.
  if (motion.wake_armed && motion.live_wake && motion.live_wake->is_visible())
    fed.live = frames::latch_live(motion, layout, motion.live_wake->take_pending());
  // Read after the latch above, so these values describe the store once watchers and live values
  // have had their effect.
  fed.delayed_start = scene.store().waiting_until();
  fed.tracks = scene.store().running() && !fed.delayed_start;
  scene.present();
  return fed;
}

}  // namespace scroll_watch

}  // namespace quarl::runtime
