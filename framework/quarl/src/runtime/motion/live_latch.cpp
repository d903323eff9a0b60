/*
 * Keeps one subscription per live source in use by marking and sweeping: the existing ones are
 * marked inactive, those that a node in the scene still needs are marked active again or created,
 * and the rest are erased. Changing the waker empties the list first and then runs the same pass.
 */
#include "runtime/motion/live_latch.h"

#include <algorithm>

#include "el/text_spec.h"
#include "live/bound.h"
#include "live/source.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/selection.h"
#include "runtime/state/types.h"

namespace quarl::runtime::live_latch {

void subscribe_live(MotionState& motion, const LayoutState& layout) {
  const std::vector<types::Node>& nodes = layout.nodes;
  // Bindings are attached for nodes outside the scene too; the scene test applies to subscriptions
  // alone.
  for (const types::Node& n : nodes) {
    if (n.cold.is_none() || !n.cold->live) continue;
    for (live::Bound& bound : *n.cold->live) bound.attach(motion.live_token, motion.now);
  }
  auto& live_subscriptions = motion.live_subscriptions;
  for (const auto& s : live_subscriptions) s->active.store(0);
  const auto keep = [&](const std::shared_ptr<live::Source>& source) {
    if (!source) return;
    const auto hold = std::ranges::find_if(
        live_subscriptions, [&](const auto& s) { return s->source_id == source->id(); });
    if (hold != live_subscriptions.end()) {
      (*hold)->active.store(1);
    } else {
      live_subscriptions.push_back(source->subscribe(motion.live_wake));
    }
  };
  bool bound_in_scene = false;
  for (const types::Node& n : nodes) {
    const bool bound = n.cold.is_some() && n.cold->live && !n.cold->live->empty();
    const bool text = n.text && (*n.text)->live;
    const bool image = n.paint.visual.is_some() && n.paint.visual->image;
    if (!(bound || text || image) || !motion.scene.contains(n.id)) continue;
    // Images are left out: a node with nothing but a live image gets its subscription without
    // setting `live_pending`.
    bound_in_scene = bound_in_scene || bound || text;
    if (bound) {
      for (const live::Bound& b : *n.cold->live) keep(b.source());
    }
    if (text) keep((*n.text)->live->source());
    if (image) keep(n.paint.visual->image->source());
  }
  std::erase_if(live_subscriptions, [](const auto& s) { return s->active.load() == 0; });
  motion.live_pending = bound_in_scene;
}

}  // namespace quarl::runtime::live_latch

namespace quarl::runtime {

void set_live_waker(MotionState& motion, LayoutState& layout, std::function<void()> waker) {
  // Subscriptions made so far hold the old wake: every source is subscribed again with the new one.
  const bool visible = !motion.live_wake || motion.live_wake->is_visible();
  motion.live_wake = live::Wake::create(std::move(waker));
  motion.live_wake->visible(visible);
  // Without this, `subscribe_live` would find each source by its id and keep the subscription tied
  // to the old wake. Visibility was read above, before the old wake was replaced.
  motion.live_subscriptions.clear();
  live_latch::subscribe_live(motion, layout);
}

}  // namespace quarl::runtime
